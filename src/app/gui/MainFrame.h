// The main window: the ribbon, the display bar with the six display tabs,
// the settings view, the frame's message handling and the ribbon commands.
// The frame owns no device link: connections live in the channel record.
#pragma once

#include <QMainWindow>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/BrokerDlg.h"
#include "panels/PanelHost.h"

class CAboutDlg;
class CBrokerPublishing;
class CBleDongleControl;
class CClock;
class CFrameDispatch;
class CTransportDispatch;
class CBleDongle;
class CFrameBus;
class CMonitorBySerialPortDlg;
class CMonitorChannel;
class COutlookBar;
class CPCKestravaView;
class CQtUserInterface;
class CRibbonBar;
class CTabDialog;
class QDockWidget;
class QTimer;

class CReconnect;
struct TurboStart;
struct SerialAdapterId;

class CMainFrame : public QMainWindow, public CPanelHost {
    Q_OBJECT
public:
    // clock drives the repaint throttle (the process clock when null).
    CMainFrame(CFrameBus& bus, CQtUserInterface& ui, CClock* clock = nullptr,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    // ---- parts ----
    CRibbonBar* Ribbon() const { return m_pRibbon; }
    COutlookBar* DisplayBar() const { return m_pDisplayBar; }
    QDockWidget* DisplayDock() const { return m_pDock; }
    CPCKestravaView* View() const { return m_pView; }
    CTabDialog* DisplayTab(int kind) const { return m_tabs.at(kind); }
    CMonitorBySerialPortDlg* SerialDialog() const { return m_pSerialDlg; }
    CQtUserInterface& UserInterface() const { return m_ui; }

    // ---- messages from the worker threads ----
    intptr_t OnFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // ---- frame operations ----
    // Repaints the display tabs when more than 300 ms passed since the last repaint.
    void RepaintDisplays();
    // Invalidates the display tabs and the frame without the throttle.
    void InvalidateDisplays() override;
    // Repaints requested (from any thread), and those this thread has done.
    int RepaintCount() const { return m_nRepaints; }
    // Turbo for a run started from the command line (--turbo), on every
    // monitor: an automatic range is left at the range the monitor is in, as
    // the command-line tool does.
    void StartTurboForRun();
    void StartTurboForRun(CMonitorChannel& channel);
    // What a turbo started for a run left to say.
    void TellTurboStart(const TurboStart& start);
    int RepaintsDone() const { return m_nRepaintsDone; }
    CFrameDispatch& Dispatch() const { return *m_pDispatch; }
    void RelayoutDisplays();
    void RefreshAfterConnect() override;
    void ShowDisplayPage(int kind) override;
    // Runs work, an exchange with channel's monitor, on that monitor's
    // worker; then(result) runs on this thread once it has ended. This thread
    // stays in its event loop meanwhile: user input is held, the displays
    // paint, and a wait dialog shows when it takes longer than half a second.
    void RunExchange(CMonitorChannel& channel, ExchangeWork work, ExchangeThen then) override;
    // Exchanges queued or running on the monitors' workers.
    int ExchangesPending() const { return m_nExchanges; }
    // The Real Time states follow the channels' links.
    void SetDisplaysConnected();
    // Adds a monitor through the serial dialog: into the main channel when it
    // is free, else into a channel of its own (up to four monitors at once).
    void ConnectSerial();
    // Connects a monitor when the selected one is not, else disconnects it.
    void ToggleConnection();
    // Disconnects every monitor (and stops waiting for any).
    void DisconnectAll();
    // Selects the monitor of registry entry index (a click on its band): a
    // field typed into is committed to the monitor it belonged to, then the
    // pages, the ribbon and the value headers follow the new selection.
    void SelectMonitor(int index);
    // The monitors connected or waited for.
    int MonitorCount() const;
    // WM_LINK_LOST: the monitor went away under the connected channel.
    void OnLinkLost();
    // WM_LINK_STALLED / WM_LINK_RESUMED: the monitor's stream fell silent, or came back.
    void OnLinkStalled();
    void OnLinkResumed();
    // A serial or TCP monitor whose link went is waited for until it comes
    // back or the user cancels ("Reconnecting… (Cancel)" on its band, or
    // Disconnect); off, a lost link ends the connection at once.
    void SetReconnectOnLoss(bool on) { m_bReconnectOnLoss = on; }
    bool Reconnecting() const;
    // Stops waiting for every monitor waited for (or for registry entry
    // index): its connection ends as a lost link.
    void CancelReconnect(int index = -1);
    void ToggleStatistics();
    // The OK action of the Acquisition page; false when it refused an entry.
    bool ApplyAcquisitionPanel();
    bool ZeroState() const { return m_bZeroState; }
    void OnClearDisplayData(bool all);

    // ---- ribbon ----
    void OnCommand(int id);
    // Enable, check, caption and image of every ribbon button, from the channel.
    void UpdateCommandUi();

    // ---- links ----
    CTransportDispatch& Transport() const { return *m_pTransport; }
    // The dongle the Bluetooth dialog works with (replaceable for tests).
    void SetBleDongle(CBleDongleControl* dongle) { m_pBle = dongle; }
    CBleDongleControl* BleDongle() const { return m_pBle; }
    // The Ethernet connection worker of the last OK in "IP Selection".
    void JoinEthernetWorker();
    // A TCP connection is being opened on its worker.
    bool ConnectionPending() const { return !m_bEthernetDone || m_nExchanges > 0; }
    // The dongle's port when enumeration cannot see it (an emulated dongle).
    void SetDonglePath(const QString& path);
    // What "IP Selection" offers at its next opening.
    void SetEthernetTarget(uint32_t address, int port);
    // Publishing to an MQTT broker: the dialog's choice (kept between runs),
    // or a broker for this run alone (the command line's --mqtt).
    void OnBrokerSettings();
    void ApplyBrokerChoice(const SBrokerChoice& choice);
    CBrokerPublishing& Publishing() const { return *m_pPublishing; }
    // The last thing the publishing said (shown in the dialog).
    QString BrokerNotice() const { return m_strBrokerNotice; }
    // Scripted runs: the Bluetooth dialog takes the first monitor it sees and
    // "IP Selection" confirms its address.
    void SetAutoConfirmDialogs(bool on) { m_bAutoConfirm = on; }

    // The share of the window's width the display bar takes; it changes
    // when the user drags the bar's edge.
    double DisplayShare() const { return m_fDisplayShare; }
    void SetDisplayShare(double share);
    // The narrowest the settings pages and the displays become.
    static constexpr int kMinSettingsWidth = 240;
    static constexpr int kMinDisplayWidth = 400;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateRibbon();
    void CreateDisplayBar();
    bool ChannelZeroState(CMonitorChannel& channel) const;
    void OnZero();
    void OnZeroAllChannels();
    void OnTurbo();
    void OnSelectBluetooth();
    void OnSelectEthernet();

    // One monitor of the window: its channel and, for every monitor but the
    // main channel's, the session that owns it; the TCP target it was
    // connected to, and the wait for it after a loss.
    struct SMonitorSlot;
    SMonitorSlot& MainSlot() const { return *m_slots.front(); }
    SMonitorSlot* SlotOf(const CMonitorChannel& channel) const;
    SMonitorSlot& SelectedSlot() const;
    // The slot a new connection goes into (a new session when the main
    // channel is busy); null, and the user told, when four monitors are there.
    SMonitorSlot* SlotForNewMonitor();
    // After a connection attempt or a disconnection: a slot without a monitor
    // leaves the registry (the main channel stays when it is the only one)
    // and a session's slot is destroyed.
    void ReleaseSlot(SMonitorSlot& slot);
    void DisconnectSlot(SMonitorSlot& slot);
    void RefreshAfterConnect(SMonitorSlot& slot);
    // What a session's threads said (link lost, stalled, resumed), on this thread.
    void OnSessionEvent(int session);
    // The message of a monitor ended by a loss, named when there are several.
    std::string Named(const CMonitorChannel& channel, const std::string& text) const;
    // Shows what a monitor's channel reports as this window's message boxes and wait dialog.
    void ShowNoticesOf(CMonitorChannel& channel);
    bool HasSlot(const SMonitorSlot* slot) const;
    std::vector<std::unique_ptr<SMonitorSlot>> m_slots;
    // Sessions let go of while publishing may still hold their channel.
    std::vector<std::unique_ptr<SMonitorSlot>> m_retired;
    void OnAbout();
    void ShowAbout();
    void OnExit();

    CFrameBus& m_bus;
    CQtUserInterface& m_ui;
    CRibbonBar* m_pRibbon = nullptr;
    QDockWidget* m_pDock = nullptr;
    double m_fDisplayShare = 760.0 / 1280.0;
    bool m_bSeparatorDrag = false;
    // Lays the display bar out at its share of the window, within the limits.
    void ApplyDisplayShare();
    COutlookBar* m_pDisplayBar = nullptr;
    CPCKestravaView* m_pView = nullptr;
    std::array<CTabDialog*, 6> m_tabs{};
    CMonitorBySerialPortDlg* m_pSerialDlg = nullptr;
    std::unique_ptr<CFrameDispatch> m_pDispatch;
    std::unique_ptr<CTransportDispatch> m_pTransport;
    std::unique_ptr<CBleDongle> m_pOwnBle;
    CBleDongleControl* m_pBle = nullptr;
    std::thread m_ethernetWorker;
    std::atomic<bool> m_bEthernetDone{true};
    // Reconnect-and-resume: armed at each serial or TCP connection, run on a
    // worker after a loss, finished on this thread.
    void ArmReconnect(SMonitorSlot& slot);
    void StartReconnect(SMonitorSlot& slot, bool stalled);
    // tell: the outcome is said in a message box (not at Exit).
    void FinishReconnect(SMonitorSlot& slot, bool tell);
    // Ends the connection of a monitor that went (stalled: that fell silent).
    void EndOnLinkLost(SMonitorSlot& slot, bool stalled, bool tell);
    void JoinReconnectWorker(SMonitorSlot& slot);
    // Gives up every wait without a word (Exit, the window's end).
    void AbandonReconnects();
    bool m_bReconnectOnLoss = true;
    QTimer* m_pTimer0 = nullptr;     // 1000 ms repaint
    QTimer* m_pIdleTimer = nullptr;  // ribbon state update
    QTimer* m_pScopeTimer = nullptr;

    std::unique_ptr<CBrokerPublishing> m_pPublishing;
    QString m_strBrokerNotice;
    bool m_bZeroState = false;
    std::atomic<int> m_nRepaints{0};
    int m_nRepaintsDone = 0;
    uint32_t m_dwIpAddress = 0;
    QString m_strIpAddress;
    int m_nIpPort = 5000;
    bool m_bClosing = false;
    bool m_bAutoConfirm = false;
    int m_nExchanges = 0;
    QTimer* m_pExchangeWait = nullptr;  // the wait dialog of a long exchange
    // Lets the exchanges still running end (their last calls to this thread
    // answered) before the workers go.
    void DrainExchanges();
    // Runs fn on this window's thread: at once there, else queued.
    void OnFrameThread(std::function<void()> fn);
};
