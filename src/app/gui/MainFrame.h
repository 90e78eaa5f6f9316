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
    // Turbo for a run started from the command line (--turbo): an automatic
    // range is left at the range the monitor is in, as the command-line tool does.
    void StartTurboForRun();
    int RepaintsDone() const { return m_nRepaintsDone; }
    CFrameDispatch& Dispatch() const { return *m_pDispatch; }
    void RelayoutDisplays();
    void RefreshAfterConnect() override;
    void ShowDisplayPage(int kind) override;
    // The Real Time states follow the channels' links.
    void SetDisplaysConnected();
    void ConnectSerial();
    void ToggleConnection();
    // WM_LINK_LOST: the monitor went away under the connected channel.
    void OnLinkLost();
    // WM_LINK_STALLED / WM_LINK_RESUMED: the monitor's stream fell silent, or came back.
    void OnLinkStalled();
    void OnLinkResumed();
    // A serial or TCP monitor whose link went is waited for until it comes
    // back or the user cancels ("Reconnecting… (Cancel)" on its band, or
    // Disconnect); off, a lost link ends the connection at once.
    void SetReconnectOnLoss(bool on) { m_bReconnectOnLoss = on; }
    bool Reconnecting() const { return m_pReconnect != nullptr; }
    // Stops waiting: the connection ends as a lost link.
    void CancelReconnect();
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
    void OnAbout();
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
    void ArmReconnect();
    void StartReconnect(CMonitorChannel& channel, bool stalled);
    // tell: the outcome is said in a message box (not at Exit).
    void FinishReconnect(bool tell);
    // Ends the connection of a monitor that went (stalled: that fell silent).
    void EndOnLinkLost(CMonitorChannel& channel, bool stalled, bool tell);
    void JoinReconnectWorker();
    bool m_bReconnectOnLoss = true;
    std::string m_strReconnectPath;
    std::unique_ptr<SerialAdapterId> m_pReconnectAdapter;
    std::unique_ptr<CReconnect> m_pReconnect;
    std::thread m_reconnectWorker;
    std::atomic<bool> m_bReconnectDone{true};
    int m_nReconnectOutcome = 0;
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
};
