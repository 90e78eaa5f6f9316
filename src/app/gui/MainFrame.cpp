#include "app/gui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/core/BrokerPublishing.h"
#include "app/core/Disconnect.h"
#include "app/core/FrameDispatch.h"
#include "app/core/MonitorSession.h"
#include "app/core/Reconnect.h"
#include "app/core/StatisticsCommands.h"
#include "app/core/TransportDispatch.h"
#include "app/core/WorkQueue.h"
#include "app/gui/AboutDlg.h"
#include "app/gui/BleDongle.h"
#include "app/gui/IPServerDlg.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "app/gui/SelectBTInterfaceDlg.h"
#include "display/BitmapCapture.h"
#include "display/ChannelSelection.h"
#include "display/DisplayGlobals.h"
#include "display/TabAveraging.h"
#include "display/TabHistogram.h"
#include "display/TabNeedle.h"
#include "display/TabRealTime.h"
#include "display/TabScope.h"
#include "display/TabStat.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "panels/SettingsPages.h"
#include "panels/TabSetAcquisition.h"
#include "panels/TabSetDisplay.h"
#include "panels/TabSetMeasure.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "transport/EthernetSocket.h"
#include "transport/SerialAdapter.h"
#include "widgets/Images.h"
#include "widgets/QtUserInterface.h"
#include "widgets/Resource.h"
#include "widgets/UiWait.h"
#include "widgets/WaitDialog.h"

namespace {
constexpr int kApplicationLook = 217;  // the silver look

QSettings Profile() { return QSettings("Local AppWizard-Generated Applications", "PC-Kestrava"); }

CMonitorChannel& Current() { return ShownChannel(); }

// What a session's bus handles itself: the stream and the link's own news.
// Everything else its pages and tabs send is the window's.
bool IsSessionMessage(uint32_t msg) {
    switch (msg) {
        case WM_SAMPLE_ARRIVED:
        case WM_STATUS_SAMPLE_ARRIVED:
        case WM_BINARY_SAMPLE:
        case WM_BINARY_SAMPLE_PLAIN:
        case WM_BINARY_SAMPLE_BATCH:
        case WM_SOCKET_DATA:
        case WM_SOCKET_CLOSED:
        case WM_ETHERNET_VALUE_LINE:
        case WM_BLE_VALUE_LINE:
        case WM_BLE_ADC_LINE:
        case WM_LINK_LOST:
        case WM_LINK_STALLED:
        case WM_LINK_RESUMED: return true;
        default: return false;
    }
}
}  // namespace

struct CMainFrame::SMonitorSlot {
    CMonitorChannel* channel = nullptr;
    std::unique_ptr<CMonitorSession> session;  // null for the main channel
    CTransportDispatch* transport = nullptr;   // its TCP and Bluetooth side
    std::string tcpHost;                       // where its TCP link went ("" for none)
    unsigned tcpPort = 0;
    // Reconnect-and-resume: armed at each serial or TCP connection, run on
    // a worker after a loss, finished on the window's thread.
    std::string reconnectPath;
    std::unique_ptr<SerialAdapterId> adapter;
    std::unique_ptr<CReconnect> reconnect;
    std::thread worker;
    std::atomic<bool> done{true};
    int outcome = 0;
    // The worker of the window's exchanges with this monitor (last: it ends
    // before anything it uses).
    std::unique_ptr<CWorkQueue> exchanges;
    bool ending = false;  // its disconnection after a loss is running
};

CMainFrame::CMainFrame(CFrameBus& bus, CQtUserInterface& ui, CClock* clock, QWidget* parent)
    : QMainWindow(parent),
      m_bus(bus),
      m_ui(ui),
      m_pDispatch(std::make_unique<CFrameDispatch>(clock)),
      m_pTransport(std::make_unique<CTransportDispatch>(*m_pDispatch, clock)) {
    setObjectName("mainFrame");
    // The window's own bus and dispatch serve the main channel; every further
    // monitor has a session with its own.
    m_pDispatch->BindChannel(&MainChannel());
    m_slots.push_back(std::make_unique<SMonitorSlot>());
    MainSlot().channel = &MainChannel();
    MainSlot().transport = m_pTransport.get();
    ShowNoticesOf(MainChannel());
    m_pOwnBle = std::make_unique<CBleDongle>(*m_pTransport);
    m_pBle = m_pOwnBle.get();
    {
        QSettings profile = Profile();
        (void)profile.value("ApplicationLook", kApplicationLook).toInt();
        profile.setValue("ApplicationLook", kApplicationLook);
    }
    // The caption is always the application title, whatever the document.
    setWindowTitle("PC-Kestrava");
    m_ui.SetMainWindow(this);
    RequestApplicationQuit(false);

    m_pSerialDlg = new CMonitorBySerialPortDlg(this);
    CreateRibbon();
    m_pView = new CPCKestravaView(this);
    setCentralWidget(m_pView);
    CreateDisplayBar();

    // Publishing to a broker, when the user switched it on.
    m_pPublishing = std::make_unique<CBrokerPublishing>();
    m_pPublishing->m_onNotice = [this](const std::string& text, bool failure) {
        std::fprintf(stderr, "%s\n", text.c_str());
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(text), failure] {
                m_strBrokerNotice = text;
                if (failure && !m_bClosing) m_ui.MessageBox(text.toStdString());
            },
            Qt::QueuedConnection);
    };
    ApplyBrokerChoice(SBrokerChoice::Load());

    m_pExchangeWait = new QTimer(this);
    m_pExchangeWait->setSingleShot(true);
    m_pExchangeWait->setInterval(CUiWaitClock::kWaitDialogDelayMs);
    connect(m_pExchangeWait, &QTimer::timeout, this, [this] {
        // Not over a question the exchange asks (a number, a beam diameter).
        if (m_nExchanges > 0 && !m_bClosing && !QApplication::activeModalWidget()) m_ui.BeginBusyWait();
    });

    m_pIdleTimer = new QTimer(this);
    m_pIdleTimer->setInterval(100);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
    m_pIdleTimer->start();
    SetIdleHandler([this] { UpdateCommandUi(); });
    UpdateCommandUi();

    // Worker threads reach the frame through the bus. The stream's values are
    // processed on the thread that read them and never wait for this one: a
    // repaint is only requested, and this thread paints when it gets to it.
    m_pDispatch->m_onRepaint = [this] {
        ++m_nRepaints;
        QMetaObject::invokeMethod(this, [this] {
            ++m_nRepaintsDone;
            InvalidateDisplays();
        }, Qt::QueuedConnection);
    };
    CFrameDispatch::MarkStreamDirect(m_bus);
    InstallProcessingHandlers(
        *m_pDispatch, [] { return g_nDisplayKind.load(); }, SelectedIndex);
    m_pDispatch->SetHandler(WM_SHOW_DISPLAY_PANEL, [this](uintptr_t, intptr_t) -> intptr_t {
        m_pView->SetActiveTab(1);
        return 0;
    });
    m_pDispatch->SetHandler(WM_SAVE_DISPLAY_BITMAP, [this](uintptr_t, intptr_t) -> intptr_t {
        // Only the graphs of the Scope, Averaging and Histogram tabs are saved.
        const int kind = g_nDisplayKind;
        if (kind == DISPLAY_SCOPE || kind == DISPLAY_AVERAGING || kind == DISPLAY_HISTOGRAM)
            SaveTabBitmap(m_tabs[kind], m_ui);
        return 0;
    });
    m_pDispatch->SetHandler(WM_CLEAR_DISPLAY_DATA, [this](uintptr_t w, intptr_t) -> intptr_t {
        OnClearDisplayData(w != 0);
        return 0;
    });
    m_pTransport->Install();
    // A peer close marks the channel lost; WM_LINK_LOST below disconnects,
    // once any exchange running on this thread has ended.
    m_pTransport->m_onSocketClosed = [] {};
    m_pDispatch->SetHandler(WM_LINK_LOST, [this](uintptr_t, intptr_t) -> intptr_t {
        RunWhenUiIdle(this, [this] { OnLinkLost(); });
        return 0;
    });
    m_pDispatch->SetHandler(WM_LINK_STALLED, [this](uintptr_t, intptr_t) -> intptr_t {
        RunWhenUiIdle(this, [this] { OnLinkStalled(); });
        return 0;
    });
    m_pDispatch->SetHandler(WM_LINK_RESUMED, [this](uintptr_t, intptr_t) -> intptr_t {
        RunWhenUiIdle(this, [this] { OnLinkResumed(); });
        return 0;
    });
    m_pDispatch->SetHandler(WM_CANCEL_RECONNECT, [this](uintptr_t index, intptr_t) -> intptr_t {
        CancelReconnect(static_cast<int>(index));
        return 0;
    });
    m_pDispatch->SetHandler(WM_SELECT_CHANNEL, [this](uintptr_t index, intptr_t) -> intptr_t {
        // After the click's own handling: the commit of a field may run an exchange.
        QMetaObject::invokeMethod(this, [this, index] { SelectMonitor(static_cast<int>(index)); },
                                  Qt::QueuedConnection);
        return 0;
    });
    // Connection workers finish on their own threads; the window refreshes on its own.
    m_pTransport->m_onConnected = [this] {
        QMetaObject::invokeMethod(this, [this] {
            RefreshAfterConnect(MainSlot());
            update();
            InvalidateDisplays();
        }, Qt::QueuedConnection);
    };
    // A disconnection runs on the monitor's worker: the window follows on its own thread.
    m_pTransport->m_onDisconnected = [this] {
        OnFrameThread([this] {
            SetDisplaysConnected();
            RelayoutDisplays();
            ApplyAcquisitionPanel();
        });
    };
    m_bus.SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) { return OnFrameMessage(msg, w, l); });
    // Messages wait for the end of an exchange that runs on this thread, so
    // that no handler cuts into it.
    m_bus.AttachDispatcher([this] {
        QMetaObject::invokeMethod(
            this, [this] { RunWhenUiIdle(this, [this] { m_bus.Pump(0); }); }, Qt::QueuedConnection);
    });
}

void CMainFrame::OnFrameThread(std::function<void()> fn) {
    if (IsUiThread()) fn();
    else QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CMainFrame::RunExchange(CMonitorChannel& channel, ExchangeWork work, ExchangeThen then) {
    SMonitorSlot* slot = SlotOf(channel);
    if (!slot) {
        // Not a monitor of this window (a channel of a test): nothing to wait for.
        const int result = work ? work(channel) : 0;
        if (then) then(result);
        return;
    }
    if (!slot->exchanges) slot->exchanges = std::make_unique<CWorkQueue>();
    if (m_nExchanges++ == 0) m_pExchangeWait->start();
    BeginUiExchange();
    CMonitorChannel* ch = &channel;
    const bool queued = slot->exchanges->Post([this, ch, work = std::move(work), then = std::move(then)] {
        const int result = work ? work(*ch) : 0;
        QMetaObject::invokeMethod(this, [this, result, then] {
            // The exchange is over: what follows it sees the window idle,
            // unless it asks for another exchange (which then holds the window
            // on, without a gap for input).
            EndUiExchange();
            if (--m_nExchanges == 0) {
                m_pExchangeWait->stop();
                m_ui.EndBusyWait();
            }
            if (then) then(result);
            UpdateCommandUi();
        }, Qt::QueuedConnection);
    });
    if (!queued) {
        EndUiExchange();
        if (--m_nExchanges == 0) m_pExchangeWait->stop();
    }
}

void CMainFrame::DrainExchanges() {
    // Only at the window's end, when something closed it in the middle of an
    // exchange: the workers may be waiting for an answer of this thread.
    QEventLoop loop;
    while (m_nExchanges > 0) {
        bool running = false;
        for (const auto* list : {&m_slots, &m_retired})
            for (const auto& slot : *list)
                if (slot->exchanges && slot->exchanges->Pending() > 0) running = true;
        if (running) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        // Every result is posted: they run now, or never will.
        QCoreApplication::sendPostedEvents();
        break;
    }
}

CMainFrame::~CMainFrame() {
    DrainExchanges();
    // The ratio of two monitors stops listening before any monitor goes.
    static_cast<CTabRealTime*>(m_tabs[DISPLAY_REAL_TIME])->HideRatio();
    // The last statuses go to the broker while the channels are still there.
    m_pPublishing.reset();
    JoinEthernetWorker();
    // A monitor still waited for is given up without a word.
    m_bClosing = true;
    for (auto& slot : m_slots) {
        if (slot->reconnect) slot->reconnect->Cancel();
        JoinReconnectWorker(*slot);
        if (slot->reconnect) slot->channel->m_bReconnecting = false;
        slot->reconnect.reset();
    }
    // The main channel outlives the window: nothing waits for its monitor any more.
    MainChannel().m_bHoldOnLoss = false;
    MainChannel().m_bHoldOnStall = false;
    m_ui.EndBusyWait();
    // The further monitors go with the window: their stream is stopped, at
    // the process clock's pace (nothing is painted any more).
    while (m_slots.size() > 1) {
        std::unique_ptr<SMonitorSlot> slot = std::move(m_slots.back());
        m_slots.pop_back();
        UnregisterShownChannel(*slot->channel);
        slot->channel->m_pClock = &DefaultClock();
        slot->channel->m_bHoldOnLoss = false;
        slot->channel->m_bHoldOnStall = false;
        slot->transport->m_onConnected = nullptr;
        slot->transport->m_onDisconnected = nullptr;
        slot->session->Close(DisconnectSteps::Needed);
        slot->session.reset();
    }
    m_retired.clear();
    m_pOwnBle.reset();
    SetIdleHandler({});
    m_bus.SetHandler({});
    m_bus.DetachDispatcher();
    // The main channel outlives the window: its notices go to its own user interface again.
    MainChannel().SetNoticeSink(nullptr);
    m_ui.SetMainWindow(nullptr);
}

// ---------------------------------------------------------------- ribbon

void CMainFrame::CreateRibbon() {
    m_pRibbon = new CRibbonBar(this);
    m_pRibbon->AddApplicationItem(ID_APP_ABOUT, "&About");
    m_pRibbon->AddApplicationItem(ID_HELP, "&Help");
    m_pRibbon->AddApplicationItem(ID_APP_EXIT, "E&xit");
    // The framework's recent-file list, kept in the profile.
    QStringList recent;
    {
        QSettings profile = Profile();
        for (int i = 1; i <= 4; ++i) {
            const QString file = profile.value(QString("Recent File List/File%1").arg(i)).toString();
            if (!file.isEmpty()) recent << file;
        }
    }
    m_pRibbon->SetRecentFileList("Kestrava", recent, 300);

    int connection = m_pRibbon->AddPanel("CONNECTION");
    m_pRibbon->AddButton(connection, ID_DEVICE_STATUS, "NO DEVICE connected", 2);
    m_pRibbon->AddButton(connection, ID_AUTO_CONNECT, "Disconnected", 5);
    m_pRibbon->AddSubItem(ID_AUTO_CONNECT, ID_BUTTON11, "Select your device (com port)");
    m_pRibbon->AddSubItem(ID_AUTO_CONNECT, ID_BUTTON20, "Select your device (BT Inteface)");
    m_pRibbon->AddSubItem(ID_AUTO_CONNECT, ID_BUTTON12, "Select you device (IP address)");
    m_pRibbon->AddSubItem(ID_AUTO_CONNECT, ID_MQTT_PUBLISH, "Publish to an MQTT Broker...");
    m_pRibbon->AddSubItem(ID_AUTO_CONNECT, ID_DISCONNECT_ALL, "Disconnect All Monitors");

    int controls = m_pRibbon->AddPanel("CONTROLS");
    m_pRibbon->AddButton(controls, ID_TURBO, "Turbo", 18)->setCheckable(true);
    m_pRibbon->AddButton(controls, ID_ZERO, "Zero", 6)->setCheckable(true);
    m_pRibbon->AddSubItem(ID_ZERO, ID_BUTTON32771, "All Channels");
    m_pRibbon->AddButton(controls, ID_START_ACQUISITION, "Start Acquisition", 9);
    m_pRibbon->AddSubItem(ID_START_ACQUISITION, ID_BUTTON_ALL_CHANNEL, "Start All Channels");
    m_pRibbon->AddSubItem(ID_START_ACQUISITION, ID_STOP_AQUIS_ALL_CHANNEL, "Stop All Channels");
    m_pRibbon->AddButton(controls, ID_DISPLAY_PLAY, "Start Statistics", 7);
    m_pRibbon->AddSubItem(ID_DISPLAY_PLAY, ID_BUTTON_STAT_SELECTED_CHANNEL, "Start all Channels");
    m_pRibbon->AddSubItem(ID_DISPLAY_PLAY, ID_BUTTON_STOP_ALL_CHANNEL, "Stop all channels");

    int startup = m_pRibbon->AddPanel("STARTUP CONFIG");
    m_pRibbon->AddButton(startup, ID_SAVE_SETTINGS, "Save Settings", 0);
    m_pRibbon->AddButton(startup, ID_LOAD_SETTINGS, "Load Settings", 1);
    m_pRibbon->AddSubItem(ID_LOAD_SETTINGS, ID_BUTTON2, "From File");
    m_pRibbon->AddSubItem(ID_LOAD_SETTINGS, ID_BUTTON3, "From Device");

    int help = m_pRibbon->AddPanel("HELP");
    m_pRibbon->AddButton(help, ID_APP_ABOUT, "About", 11);

    setMenuWidget(m_pRibbon);
    connect(m_pRibbon, &CRibbonBar::CommandTriggered, this, &CMainFrame::OnCommand);
}

bool CMainFrame::ChannelZeroState(CMonitorChannel& ch) const {
    return CFrameDispatch::ChannelZeroState(ch);
}

void CMainFrame::UpdateCommandUi() {
    if (m_pPublishing) m_pPublishing->Follow(g_channels);
    CMonitorChannel& ch = Current();
    const SMonitorSlot& slot = SelectedSlot();
    // A monitor waited for (its link gone, or open on a silent monitor that is
    // opened anew) keeps its name, Disconnect stops the wait, and nothing else
    // talks to it meanwhile: the wait's worker has the link.
    const bool away = slot.reconnect != nullptr;
    const bool connected = ch.IsConnected() && !away;

    // With several monitors the ribbon names the selected one and its place.
    const int count = MonitorCount();
    QString name = QString::fromStdString(connected ? std::string(ch.m_strModelName)
                                          : away    ? slot.reconnect->Name()
                                                    : std::string());
    if (count > 1 && (connected || away)) {
        if (connected) name = QString::fromStdString(CReconnect::MonitorName(ch));
        name += QString(" (%1 of %2)").arg(SelectedIndex() + 1).arg(count);
    }
    CRibbonButton* status = m_pRibbon->FindButton(ID_DEVICE_STATUS);
    status->SetCaption(connected ? name + "\t  Connected"
                       : away    ? name + QString::fromUtf8("\t  Reconnecting\u2026")
                                 : QString("NO DEVICE Connected"));
    status->SetLargeImage(connected || away ? 3 : 2);
    if (QAction* all = m_pRibbon->FindSubItem(ID_DISCONNECT_ALL)) all->setEnabled(count > 0);

    CRibbonButton* connect = m_pRibbon->FindButton(ID_AUTO_CONNECT);
    connect->SetCaption(connected || away ? "Disconnect" : "Connect");
    connect->SetLargeImage(connected || away ? 4 : 5);

    // Turbo and Zero talk to the monitor: without a link they are off,
    // whatever mode the channel kept from its last connection.
    CRibbonButton* turbo = m_pRibbon->FindButton(ID_TURBO);
    turbo->SetCommandEnabled(connected && ch.m_bBinaryCapable);
    turbo->setChecked(connected && ch.m_bBinaryCapable && ch.m_bBinaryStream);

    CRibbonButton* zero = m_pRibbon->FindButton(ID_ZERO);
    const MeasureModeState now = ch.Mode();
    const int mode = now.code;
    const bool zeroDisabled =
        !connected || now.irradiance || now.fluence ||
        (!now.averagingRun && mode != MODE_POWER && mode != MODE_MOVING_AVERAGE);
    zero->SetCommandEnabled(!zeroDisabled);
    if (!zeroDisabled) {
        m_bZeroState = ChannelZeroState(ch);
        zero->setChecked(m_bZeroState);
    } else {
        zero->setChecked(false);
    }

    CRibbonButton* acquisition = m_pRibbon->FindButton(ID_START_ACQUISITION);
    acquisition->SetCaption(ch.m_bRecording ? "Stop Acquisition" : "Start Acquisition");
    acquisition->SetLargeImage(ch.m_bRecording ? 8 : 9);

    CRibbonButton* statistics = m_pRibbon->FindButton(ID_DISPLAY_PLAY);
    const bool running = StatisticsRunning(ch);
    statistics->SetCaption(running ? "Stop Statistics" : "Start Statistics");
    statistics->SetLargeImage(running ? 8 : 7);
}

void CMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_AUTO_CONNECT: ToggleConnection(); break;
        case ID_BUTTON11: ConnectSerial(); break;
        case ID_BUTTON20: OnSelectBluetooth(); break;
        case ID_BUTTON12: OnSelectEthernet(); break;
        case ID_MQTT_PUBLISH: OnBrokerSettings(); break;
        case ID_DISCONNECT_ALL: DisconnectAll(); break;
        case ID_TURBO: OnTurbo(); break;
        case ID_ZERO: OnZero(); break;
        case ID_BUTTON32771: OnZeroAllChannels(); break;
        case ID_START_ACQUISITION:
            // An entry the page refused starts nothing; a stop always goes through.
            if (!ApplyAcquisitionPanel() && !Current().m_bRecording) break;
            ToggleAcquisition(Current(), SelectedIndex());
            break;
        case ID_BUTTON_ALL_CHANNEL:
            if (!ApplyAcquisitionPanel()) break;
            StartAllAcquisitions(g_channels);
            break;
        case ID_STOP_AQUIS_ALL_CHANNEL: StopAllAcquisitions(g_channels); break;
        case ID_DISPLAY_PLAY:
            // As Start Acquisition: the page's choices apply first (its
            // statistics file goes with the run).
            if (!ApplyAcquisitionPanel() && !StatisticsRunning(Current())) break;
            ToggleStatistics();
            break;
        case ID_BUTTON_STAT_SELECTED_CHANNEL: StartAllStatistics(g_channels); break;
        case ID_BUTTON_STOP_ALL_CHANNEL: StopAllStatistics(g_channels); break;
        case ID_SAVE_SETTINGS: {
            // The selected monitor's settings (each monitor's file is its head's).
            CMonitorChannel& ch = Current();
            if (!ch.IsConnected()) break;
            auto failure = std::make_shared<std::string>();
            RunExchange(ch, [failure](CMonitorChannel& c) { return SaveSnapshot(c, failure.get()) ? 1 : 0; },
                        [this, failure](int saved) {
                            m_ui.MessageBox(saved ? std::string("Your settings has been saved.") : *failure);
                        });
            break;
        }
        case ID_LOAD_SETTINGS:
        case ID_BUTTON2: {
            // The pages follow the loaded blocks once the exchange is over.
            RunExchange(Current(), [](CMonitorChannel& c) { return LoadSnapshot(c, {}) ? 1 : 0; }, [this](int) {
                InvalidateDisplays();
                if (auto* page = qobject_cast<CTabSetDisplayRealTime*>(m_pView->Page(SETTINGS_DISPLAY)))
                    page->OnSnapshotLoaded();
                if (auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION)))
                    page->ShowChannelSettings();
            });
            break;
        }
        case ID_BUTTON3: {
            // As the entry of the registry's first monitor says.
            if (g_channels.empty() || !g_channels[0]->IsConnected()) break;
            RunExchange(Current(), [](CMonitorChannel& c) {
                RefreshFromDevice(c);
                return 0;
            }, {});
            break;
        }
        case ID_APP_ABOUT: OnAbout(); break;
        case ID_APP_EXIT: OnExit(); break;
        case ID_HELP:
        case ID_DEVICE_STATUS:
        default: break;
    }
    UpdateCommandUi();
}

// ---------------------------------------------------------------- display bar

void CMainFrame::CreateDisplayBar() {
    m_pDock = new QDockWidget("Displays", this);
    m_pDock->setObjectName("Outlook Bar");
    m_pDock->setFeatures(QDockWidget::DockWidgetMovable);
    m_pDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_pDisplayBar = new COutlookBar(m_pDock);
    m_pDock->setWidget(m_pDisplayBar);

    struct TabSpec {
        CTabDialog* tab;
        const char* caption;
        int toolBarKind;
        int imageMask;
        bool detachable;
    };
    m_tabs[0] = new CTabRealTime(m_pDisplayBar);
    m_tabs[1] = new CTabScope(m_pDisplayBar);
    m_tabs[2] = new CTabNeedle(m_pDisplayBar);
    m_tabs[3] = new CTabAveraging(m_pDisplayBar);
    m_tabs[4] = new CTabHistogram(m_pDisplayBar);
    m_tabs[5] = new CTabStat(m_pDisplayBar);
    const TabSpec specs[] = {{m_tabs[0], "Real Time", 1, 2, true},   {m_tabs[1], "Scope", 4, 7, true},
                             {m_tabs[2], "Needle", 2, 3, false},     {m_tabs[3], "Averaging", 4, 7, false},
                             {m_tabs[4], "Histogram", 4, 7, false},  {m_tabs[5], "Statistics", 3, 10, false}};
    int image = 0;
    for (const TabSpec& spec : specs) {
        spec.tab->SetToolBarKind(spec.toolBarKind);
        spec.tab->SetImageMask(spec.imageMask);
        spec.tab->CreateTabToolBar();
        spec.tab->SetFrameSender([this](uint32_t msg, uintptr_t w, intptr_t l) {
            return m_bus.SendMessage(msg, w, l);
        });
        m_pDisplayBar->AddPage(spec.tab, spec.caption, DisplayPageImage(image), spec.detachable);
        ++image;
    }
    m_pDisplayBar->SetAnimation(Profile().value("OutlookAnimation", 1).toInt() != 0);
    // The current display is the one the user last selected (a detached tab
    // paints on its own and says nothing of it). The pages follow the kinds.
    g_nDisplayKind = m_pDisplayBar->ActivePage();
    connect(m_pDisplayBar, &COutlookBar::ActivePageChanged, this,
            [](int index) { g_nDisplayKind = index; });
    addDockWidget(Qt::LeftDockWidgetArea, m_pDock);
    // Below this the displays and the settings pages stop being usable (a
    // VGA screen still takes the whole window).
    setMinimumSize(kMinSettingsWidth + kMinDisplayWidth, 480);
    resize(1280, 820);
    resizeDocks({m_pDock}, {760}, Qt::Horizontal);
    // The window placement and the bar layout of the last run, fitted to
    // the screen the window is on now.
    QSettings profile = Profile();
    restoreGeometry(profile.value("Workspace/Geometry").toByteArray());
    restoreState(profile.value("Workspace/State").toByteArray());
    m_fDisplayShare =
        std::clamp(profile.value("Workspace/DisplayShare", m_fDisplayShare).toDouble(), 0.1, 0.9);
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        if (width() > available.width() || height() > available.height())
            resize(std::min(width(), available.width()), std::min(height(), available.height()));
    }
    ApplyDisplayShare();

    m_pScopeTimer = new QTimer(m_tabs[1]);
    m_pScopeTimer->setInterval(100);
    connect(m_pScopeTimer, &QTimer::timeout, static_cast<CTabScope*>(m_tabs[1]), &CTabScope::OnTrimTimer);
    m_pScopeTimer->start();

    m_pTimer0 = new QTimer(this);
    m_pTimer0->setInterval(1000);
    connect(m_pTimer0, &QTimer::timeout, this, &CMainFrame::RepaintDisplays);
    m_pTimer0->start();
}

void CMainFrame::RepaintDisplays() {
    // The zero state shown is the selected monitor's.
    if (m_pDispatch->RepaintDisplays()) m_bZeroState = ChannelZeroState(Current());
}

void CMainFrame::InvalidateDisplays() {
    for (CTabDialog* tab : m_tabs) tab->update();
    update();
}

void CMainFrame::RelayoutDisplays() {
    // Every tab takes the size of the visible one (the only one the layout sizes).
    QWidget* visible = m_pDisplayBar->Page(m_pDisplayBar->ActivePage());
    const QSize size = visible ? visible->size() : m_tabs[0]->size();
    for (CTabDialog* tab : m_tabs) {
        if (tab != visible) tab->resize(size);
    }
}

// ---------------------------------------------------------------- messages

intptr_t CMainFrame::OnFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return m_pDispatch->Handle(msg, wParam, lParam);
}

void CMainFrame::OnClearDisplayData(bool all) {
    ClearDisplayData(g_channels, SelectedIndex(), all, g_nDisplayKind);
    if (auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION)))
        page->ShowChannelSettings();
    InvalidateDisplays();
}

// ---------------------------------------------------------------- connection

void CMainFrame::SetDisplaysConnected() {
    for (CMonitorChannel* ch : g_channels) {
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        Processing(*ch).m_realTime.m_bConnected = ch->IsConnected() || ch->m_bReconnecting;
    }
}

void CMainFrame::ShowDisplayPage(int kind) {
    if (m_pDisplayBar) m_pDisplayBar->SetActivePage(kind);
}

CMainFrame::SMonitorSlot* CMainFrame::SlotOf(const CMonitorChannel& channel) const {
    for (const auto& slot : m_slots) {
        if (slot->channel == &channel) return slot.get();
    }
    return nullptr;
}

bool CMainFrame::HasSlot(const SMonitorSlot* slot) const {
    for (const auto& each : m_slots) {
        if (each.get() == slot) return true;
    }
    return false;
}

CMainFrame::SMonitorSlot& CMainFrame::SelectedSlot() const {
    SMonitorSlot* slot = SlotOf(Current());
    return slot ? *slot : MainSlot();
}

int CMainFrame::MonitorCount() const {
    int count = 0;
    for (const auto& slot : m_slots) {
        if (slot->channel->IsConnected() || slot->reconnect) ++count;
    }
    return count;
}

bool CMainFrame::Reconnecting() const {
    for (const auto& slot : m_slots) {
        if (slot->reconnect) return true;
    }
    return false;
}

void CMainFrame::ShowNoticesOf(CMonitorChannel& channel) {
    // Every monitor's messages are shown as they are, without its name (the
    // window names a monitor only in what it says itself about a lost or
    // silent link). The user interface carries a notice from a worker or a
    // reader to the window's thread, and it outlives the window.
    CQtUserInterface* ui = &m_ui;
    channel.SetNoticeSink([ui](const ChannelNotice& notice) { ShowNotice(*ui, notice); });
}

std::string CMainFrame::Named(const CMonitorChannel& channel, const std::string& text) const {
    if (m_slots.size() <= 1 && MonitorCount() <= 1) return text;
    return CReconnect::MonitorName(channel) + ": " + text;
}

CMainFrame::SMonitorSlot* CMainFrame::SlotForNewMonitor() {
    // A TCP connection still being opened may be taking the main channel.
    if (!m_bEthernetDone) return nullptr;
    SMonitorSlot& main = MainSlot();
    if (!main.channel->IsConnected() && !main.reconnect) return &main;
    if (MonitorCount() >= MAX_CHANNELS) {
        m_ui.MessageBox("Four monitors are connected: disconnect one before adding another.");
        return nullptr;
    }
    // A further monitor: a session of its own, painting and asking as the
    // main channel does, its pages' messages reaching this window.
    auto slot = std::make_unique<SMonitorSlot>();
    slot->session = std::make_unique<CMonitorSession>(MainChannel().m_pClock, &m_ui);
    CMonitorSession& session = *slot->session;
    slot->channel = &session.Channel();
    ShowNoticesOf(session.Channel());
    CFrameDispatch& dispatch = session.Dispatch();
    dispatch.m_onRepaint = m_pDispatch->m_onRepaint;
    InstallProcessingHandlers(
        dispatch, [] { return g_nDisplayKind.load(); }, SelectedIndex);
    session.Bus().SetHandler([this, &dispatch](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        if (IsSessionMessage(msg)) return dispatch.Handle(msg, w, l);
        return m_pDispatch->Handle(msg, w, l);
    });
    CFrameDispatch::MarkStreamDirect(session.Bus());
    CTransportDispatch& transport = session.Transport();
    slot->transport = &transport;
    SMonitorSlot* raw = slot.get();
    transport.m_onConnected = [this, raw] {
        QMetaObject::invokeMethod(this, [this, raw] {
            if (!HasSlot(raw)) return;
            RefreshAfterConnect(*raw);
            update();
            InvalidateDisplays();
        }, Qt::QueuedConnection);
    };
    transport.m_onDisconnected = [this] {
        OnFrameThread([this] {
            SetDisplaysConnected();
            RelayoutDisplays();
        });
    };
    const int id = session.Id();
    session.SetEventHandler([this, id](const SessionEvent& e) {
        if (e.kind == SessionEvent::Kind::Value || e.kind == SessionEvent::Kind::Done) return;
        QMetaObject::invokeMethod(this, [this, id] {
            RunWhenUiIdle(this, [this, id] { OnSessionEvent(id); });
        }, Qt::QueuedConnection);
    });
    m_slots.push_back(std::move(slot));
    return raw;
}

void CMainFrame::ReleaseSlot(SMonitorSlot& slot) {
    if (slot.channel->IsConnected() || slot.reconnect) return;
    slot.channel->m_bStallTold = false;
    static_cast<CTabRealTime*>(m_tabs[DISPLAY_REAL_TIME])->ForgetChannel(*slot.channel);
    const bool main = &slot == &MainSlot();
    // The main channel keeps its band while it is the only one.
    if (!main || MonitorCount() > 0) UnregisterShownChannel(*slot.channel);
    if (MonitorCount() == 0) TrimShownChannels();
    if (!main) {
        JoinReconnectWorker(slot);
        slot.transport->m_onConnected = nullptr;
        slot.transport->m_onDisconnected = nullptr;
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (it->get() != &slot) continue;
            std::unique_ptr<SMonitorSlot> gone = std::move(*it);
            m_slots.erase(it);
            // Publishing may still hold the channel (its last statuses go
            // out on its own thread): the session goes once that has run.
            if (m_pPublishing) m_pPublishing->Follow(g_channels);
            SMonitorSlot* raw = gone.get();
            CWorkQueue* exchanges = gone->exchanges.get();
            m_retired.push_back(std::move(gone));
            // Exchanges asked for before the disconnection still run (on a
            // closed link, they fail at once) and report: the session goes
            // once they and publishing are done with it.
            auto left = std::make_shared<int>(2);
            auto retire = [this, raw, left] {
                if (--*left > 0) return;
                for (auto r = m_retired.begin(); r != m_retired.end(); ++r) {
                    if (r->get() == raw) {
                        m_retired.erase(r);
                        break;
                    }
                }
            };
            auto later = [this, retire] { QMetaObject::invokeMethod(this, retire, Qt::QueuedConnection); };
            if (m_pPublishing) m_pPublishing->AfterPending(later);
            else retire();
            if (!exchanges || !exchanges->Post(later)) retire();
            break;
        }
    }
    SetDisplaysConnected();
    RelayoutDisplays();
    UpdateCommandUi();
    InvalidateDisplays();
}

void CMainFrame::DisconnectSlot(SMonitorSlot& slot) {
    if (slot.reconnect) {
        slot.reconnect->Cancel();
        return;
    }
    if (!slot.channel->IsConnected()) return;
    // Stop the stream, turbo off, close the link, reset the identity; the
    // transport relayouts the displays and applies the acquisition panel.
    CTransportDispatch* transport = &slot == &MainSlot() ? m_pTransport.get() : slot.transport;
    SMonitorSlot* raw = &slot;
    RunExchange(*slot.channel, [transport](CMonitorChannel&) {
        transport->Disconnect();
        return 0;
    }, [this, raw](int) {
        if (HasSlot(raw)) ReleaseSlot(*raw);
        InvalidateDisplays();
    });
}

void CMainFrame::DisconnectAll() {
    // The last connected first: the main channel ends last, and keeps its band.
    for (size_t i = m_slots.size(); i-- > 0;) {
        if (i < m_slots.size()) DisconnectSlot(*m_slots[i]);
    }
    UpdateCommandUi();
}

void CMainFrame::SelectMonitor(int index) {
    if (index < 0 || index >= static_cast<int>(g_channels.size()) || index == SelectedIndex())
        return;
    // What was typed and not confirmed belongs to the monitor shown so far.
    if (auto* page = qobject_cast<CTabSetMeasure*>(m_pView->Page(SETTINGS_MEASURE))) page->CommitTypedFields();
    if (QWidget* focused = QApplication::focusWidget(); focused && m_pView->isAncestorOf(focused))
        focused->clearFocus();
    if (index >= static_cast<int>(g_channels.size())) return;
    SelectIndex(index);
    if (auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION)))
        page->ShowChannelSettings();
    if (auto* page = qobject_cast<CTabSetDisplayRealTime*>(m_pView->Page(SETTINGS_DISPLAY)))
        page->OnSnapshotLoaded();
    UpdateCommandUi();
    InvalidateDisplays();
}

void CMainFrame::RefreshAfterConnect() { RefreshAfterConnect(SelectedSlot()); }

void CMainFrame::RefreshAfterConnect(SMonitorSlot& slot) {
    CMonitorChannel* ch = slot.channel;
    // A monitor that answered joins the bands, and is selected.
    if (ch->IsConnected() && RegistryIndex(*ch) < 0) {
        if (MonitorCount() <= 1) TrimShownChannels();
        if (RegistryIndex(*ch) < 0) RegisterChannel(*ch);
    }
    if (ch->IsConnected() && !slot.reconnect && RegistryIndex(*ch) >= 0)
        SelectIndex(RegistryIndex(*ch));
    SetDisplaysConnected();
    // A link opened again for a monitor waited for: its runs and displays go on.
    if (slot.reconnect) return;
    ch->m_bStallTold = false;
    ArmReconnect(slot);
    ch->ClassifyHead();
    if (ch->m_nFamily != FAMILY_TALVEN) {
        int headType = ch->ClassifyHead();
        ch->m_bDeviceFilter = false;
        const MeasureModeState now = ch->Mode();
        const bool singleShot = now.Plain() && (now.code == MODE_SINGLE_SHOT_ENERGY ||
                                                now.code == MODE_SINGLE_SHOT_POWER);
        ch->m_bSoftwareFilter = headType == HEAD_POWER && !singleShot;
    }
    // Only the new monitor's displays start afresh: the others' runs go on.
    ClearDisplayData({ch}, 0, true, -1);
    if (auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION)))
        page->ShowChannelSettings();
    RepaintDisplays();
    UpdateCommandUi();
    InvalidateDisplays();
}

void CMainFrame::ConnectSerial() {
    if (m_pSerialDlg->exec() != QDialog::Accepted) return;
    const CMonitorBySerialPortDlg::Entry* entry = m_pSerialDlg->SelectedEntry();
    if (!entry) return;
    QString path = CMonitorBySerialPortDlg::PortPath(*entry);
    // A port already in use by a monitor of this window is not opened twice.
    for (const auto& other : m_slots) {
        const CMonitorChannel& ch = *other->channel;
        if ((ch.IsConnected() || other->reconnect) && ch.m_hComPort != INVALID_HANDLE_VALUE &&
            std::string(ch.m_strPortPath) == path.toStdString()) {
            m_ui.MessageBox(path.toStdString() + " is already in use by " + CReconnect::MonitorName(ch) + ".");
            return;
        }
    }
    SMonitorSlot* slot = SlotForNewMonitor();
    if (!slot) return;
    CMonitorChannel& ch = *slot->channel;

    m_ui.WaitBegin("Please wait...", "Wait for me to do my stuff...");
    m_ui.WaitSetText("Connecting...");
    const std::string port = path.toStdString();
    const int baud = entry->baud;
    CTransportDispatch* transport = slot->transport;
    enum { kOpened, kNotOpened, kNoMonitor };
    RunExchange(ch, [port, baud, transport](CMonitorChannel& c) {
        if (!c.OpenSerialChannel(port, baud)) return int(kNotOpened);
        if (c.m_nFamily != FAMILY_NONE) return int(kOpened);
        // Nothing on the port said it is a monitor: it was sent nothing more, and is let go.
        transport->Disconnect();
        return int(kNoMonitor);
    }, [this, slot, port](int result) {
        if (!HasSlot(slot)) return;
        CMonitorChannel& c = *slot->channel;
        if (result == kNotOpened) {
            std::string text =
                "Can not init the communication with the monitor. Please disconnect, connect and try again.";
            if (c.LastOpenError() == SerialOpenError::AccessDenied)
                text += "\n\n" + DescribeSerialOpenError(SerialOpenError::AccessDenied, port);
            m_ui.MessageBox(text);
        } else if (result == kNoMonitor) {
            m_ui.MessageBox("No monitor answered on " + port +
                            " (nothing was sent but the identification request). Check the cable and the baud rate.");
        }
        m_ui.WaitSetText("Initialize informations from the monitor.");
        m_ui.WaitEnd();
        if (c.IsConnected()) {
            RefreshAfterConnect(*slot);
        } else {
            ReleaseSlot(*slot);
            SetDisplaysConnected();
        }
        update();
        InvalidateDisplays();
        RelayoutDisplays();
    });
}

void CMainFrame::ToggleConnection() {
    SMonitorSlot& slot = SelectedSlot();
    if (slot.reconnect) {
        slot.reconnect->Cancel();
        return;
    }
    if (!slot.channel->IsConnected()) {
        if (!(m_pBle && m_pBle->IsDongleOpen())) ConnectSerial();
        return;
    }
    DisconnectSlot(slot);
    InvalidateDisplays();
}

void CMainFrame::OnSessionEvent(int session) {
    for (const auto& slot : m_slots) {
        if (slot->session && slot->session->Id() == session) {
            // The same checks as for the main channel: whatever changed is acted on.
            OnLinkLost();
            OnLinkStalled();
            OnLinkResumed();
            return;
        }
    }
}

void CMainFrame::OnLinkLost() {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        SMonitorSlot& slot = *m_slots[i];
        CMonitorChannel& ch = *slot.channel;
        if (slot.reconnect || slot.ending || !ch.m_bLinkLost || !ch.IsConnected()) continue;
        if (ch.m_bHoldOnLoss) StartReconnect(slot, false);
        else EndOnLinkLost(slot, false, true);
        return OnLinkLost();  // the slots may have changed: look again
    }
}

void CMainFrame::EndOnLinkLost(SMonitorSlot& slot, bool stalled, bool tell) {
    CMonitorChannel& ch = *slot.channel;
    // The acquisition and statistics end at their last real (or measured)
    // value, the disconnect sequence runs as far as it can, then the user is told.
    ch.m_bHoldOnLoss = false;
    ch.m_bHoldOnStall = false;
    ch.m_bAway = false;
    if (stalled) ch.m_bStalled = true;
    else ch.m_bLinkLost = true;
    const std::string text = Named(ch, stalled ? EndRunsOnStall(ch) : EndRunsOnLinkLost(ch));
    if (ch.IsConnected()) {
        // The disconnection runs on the monitor's worker; the slot goes, and
        // the user is told, once it has ended.
        if (slot.ending) return;
        slot.ending = true;
        CTransportDispatch* transport = slot.transport;
        SMonitorSlot* raw = &slot;
        RunExchange(ch, [transport](CMonitorChannel&) {
            transport->Disconnect();
            return 0;
        }, [this, raw, text, tell](int) {
            if (HasSlot(raw)) {
                raw->ending = false;
                ReleaseSlot(*raw);
            }
            UpdateCommandUi();
            InvalidateDisplays();
            if (tell && !m_bClosing) m_ui.MessageBox(text);
        });
        return;
    } else {
        // The link was already closed while the monitor was waited for.
        DisconnectChannel(ch, DisconnectSteps::Needed);
        SetDisplaysConnected();
        RelayoutDisplays();
        ApplyAcquisitionPanel();
    }
    ReleaseSlot(slot);
    UpdateCommandUi();
    InvalidateDisplays();
    if (tell) m_ui.MessageBox(text);
}

// ---------------------------------------------------------------- reconnect

void CMainFrame::ArmReconnect(SMonitorSlot& slot) {
    if (slot.reconnect) return;
    CMonitorChannel& ch = *slot.channel;
    const bool serial = ch.m_hComPort != INVALID_HANDLE_VALUE;
    if (&slot == &MainSlot()) {
        slot.tcpHost = ch.OverTcp() ? m_strIpAddress.toStdString() : std::string();
        slot.tcpPort = static_cast<unsigned>(m_nIpPort);
    }
    const bool tcp = ch.OverTcp() && !slot.tcpHost.empty();
    ch.m_bHoldOnLoss = m_bReconnectOnLoss && ch.m_nFamily != FAMILY_NONE && (serial || tcp);
    ch.m_bHoldOnStall = bool(ch.m_bHoldOnLoss);
    if (!ch.m_bHoldOnLoss) return;
    if (serial) {
        // The port and the USB adapter behind it, found again should the
        // adapter come back under another name.
        slot.reconnectPath = std::string(ch.m_strPortPath);
        slot.adapter = std::make_unique<SerialAdapterId>(IdentifySerialAdapter(slot.reconnectPath));
    } else {
        slot.reconnectPath.clear();
        slot.adapter.reset();
    }
}

void CMainFrame::StartReconnect(SMonitorSlot& slot, bool stalled) {
    CMonitorChannel& ch = *slot.channel;
    ReconnectTarget target;
    target.tcp = ch.OverTcp();
    if (target.tcp) {
        const std::string host = slot.tcpHost;
        const unsigned port = slot.tcpPort;
        target.tcpAddress = host + ":" + std::to_string(port);
        CMonitorChannel* channel = &ch;
        CTransportDispatch* transport = slot.transport;
        target.reopenTcp = [channel, transport, host, port] {
            // Nothing is tried (and no refusal shown) while nothing listens there.
            if (!TcpListening(host, port)) return false;
            if (!transport->ConnectEthernet(host, port) || channel->m_nFamily == FAMILY_NONE) {
                // Closed again for the next try; the window's own disconnection
                // (displays, pages) is not run from this worker.
                channel->StopStallWatch();
                if (channel->m_pSocket) channel->m_pSocket->Close();
                channel->m_pSocket.reset();
                channel->m_linkKind = LinkKind::None;
                return false;
            }
            return true;
        };
    } else {
        target.serialPath = slot.reconnectPath.empty() ? std::string(ch.m_strPortPath) : slot.reconnectPath;
        if (slot.adapter) target.adapter = *slot.adapter;
    }
    slot.reconnect = std::make_unique<CReconnect>(ch, std::move(target), stalled);
    slot.reconnect->DropLink();
    ch.m_bReconnecting = true;
    UpdateCommandUi();
    InvalidateDisplays();
    // The wait and the monitor's return run on a worker; the window stays
    // free, and its thread finishes what the worker found.
    JoinReconnectWorker(slot);
    slot.done = false;
    CReconnect* reconnect = slot.reconnect.get();
    SMonitorSlot* raw = &slot;
    slot.worker = std::thread([this, reconnect, raw] {
        raw->outcome = static_cast<int>(reconnect->Run(0));
        raw->done = true;
        QMetaObject::invokeMethod(this, [this, raw] {
            // Exit may have finished the wait (and let the slot go) already.
            if (HasSlot(raw)) FinishReconnect(*raw, true);
        }, Qt::QueuedConnection);
    });
}

void CMainFrame::CancelReconnect(int index) {
    for (const auto& slot : m_slots) {
        if (!slot->reconnect) continue;
        if (index >= 0 && RegistryIndex(*slot->channel) != index) continue;
        slot->reconnect->Cancel();
    }
}

void CMainFrame::JoinReconnectWorker(SMonitorSlot& slot) {
    if (!slot.worker.joinable()) return;
    // The worker may wait for this thread (messages of the reopened link):
    // keep them running.
    WaitOnUiThreadUntil([&slot] { return slot.done.load(); }, [this] {
        if (m_bus.IsDispatcherThread()) m_bus.Pump(0);
    });
    // What ran meanwhile may have joined it already.
    if (slot.worker.joinable()) slot.worker.join();
}

void CMainFrame::AbandonReconnects() {
    m_bClosing = true;  // nothing more is said about them
    for (size_t i = 0; i < m_slots.size(); ++i) {
        SMonitorSlot& slot = *m_slots[i];
        if (!slot.reconnect) continue;
        slot.reconnect->Cancel();
        JoinReconnectWorker(slot);
        FinishReconnect(slot, false);
        i = static_cast<size_t>(-1);  // the slots may have changed: from the start
    }
}

void CMainFrame::FinishReconnect(SMonitorSlot& slot, bool tell) {
    if (!slot.reconnect || !slot.done) return;
    if (m_bClosing) tell = false;
    JoinReconnectWorker(slot);
    std::unique_ptr<CReconnect> reconnect = std::move(slot.reconnect);
    CMonitorChannel& ch = *slot.channel;
    ch.m_bReconnecting = false;
    const auto outcome = static_cast<CReconnect::Outcome>(slot.outcome);
    if (outcome == CReconnect::Outcome::Back) {
        // The runs go on: nothing is cleared, the bands show the monitor again.
        SetDisplaysConnected();
        ArmReconnect(slot);
        UpdateCommandUi();
        InvalidateDisplays();
        if (tell) m_ui.MessageBox(reconnect->GapText());
        return;
    }
    std::string why;
    if (outcome == CReconnect::Outcome::Different)
        why = "A different monitor (" + reconnect->OtherName() + ") answered on " + reconnect->AnsweredOn() +
              " instead of " + reconnect->Name() + ": it is not resumed.";
    else if (outcome == CReconnect::Outcome::NoValues)
        why = "Monitor " + reconnect->Name() + " came back but sent no value in " +
              CReconnect::SecondsText(CReconnect::kFirstValueSeconds) + ".";
    if (tell && !why.empty()) m_ui.MessageBox(why);
    EndOnLinkLost(slot, reconnect->Stalled(), tell);
}

void CMainFrame::OnLinkStalled() {
    for (const auto& each : m_slots) {
        SMonitorSlot& slot = *each;
        CMonitorChannel& ch = *slot.channel;
        if (slot.reconnect || !ch.m_bStalled || !ch.IsConnected() || ch.m_bStallTold) continue;
        // A silent serial or TCP monitor is opened anew, as one whose link went.
        if (ch.m_bHoldOnLoss && ch.m_bHoldOnStall) {
            StartReconnect(slot, true);
            return OnLinkStalled();
        }
        // The runs end at their last measured value; the link stays open, and the
        // displays show the last value as stale until values come again.
        ch.m_bStallTold = true;
        const std::string text = Named(ch, EndRunsOnStall(ch));
        UpdateCommandUi();
        InvalidateDisplays();
        m_ui.MessageBox(text);
        return OnLinkStalled();
    }
}

void CMainFrame::OnLinkResumed() {
    for (const auto& each : m_slots) {
        SMonitorSlot& slot = *each;
        CMonitorChannel& ch = *slot.channel;
        if (slot.reconnect || ch.m_bStalled || !ch.IsConnected() || !ch.m_bStallTold) continue;
        ch.m_bStallTold = false;
        UpdateCommandUi();
        InvalidateDisplays();
        m_ui.MessageBox(Named(ch, ch.ResumedText()));
        return OnLinkResumed();
    }
}

void CMainFrame::ToggleStatistics() {
    // A run that starts brings the Statistics tab and the Display page to front.
    if (::ToggleStatistics(Current(), SelectedIndex())) {
        m_pDisplayBar->SetActivePage(DISPLAY_STATISTICS);
        m_bus.SendMessage(WM_SHOW_DISPLAY_PANEL, 0, 0);
    }
    InvalidateDisplays();
}

bool CMainFrame::ApplyAcquisitionPanel() {
    CMonitorChannel& ch = Current();
    const MeasureModeState now = ch.Mode();
    if (now.irradiance || now.fluence) return true;
    const int mode = now.code;
    if (!now.averagingRun && !(mode >= MODE_POWER && mode <= MODE_SINGLE_SHOT_POWER) &&
        mode != MODE_DBM)
        return true;
    auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION));
    return page ? page->OnOK() : true;
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnTurbo() {
    CMonitorChannel& ch = Current();
    if (!ch.IsConnected()) return;
    const int family = ch.m_nFamily;
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ || ch.Mode().dbm || ch.m_bAutoScale) {
        m_ui.MessageBox("In order to enable the turbo mode please remove the automatic range");
        return;
    }
    if (ch.m_bBinaryCapable) {
        bool on = !ch.m_bBinaryStream;
        ch.m_bBinaryStream = on;
        RunExchange(ch, [on](CMonitorChannel& c) { return c.SetBinaryStream(on) ? 1 : 0; }, {});
    }
}

void CMainFrame::StartTurboForRun() {
    const std::vector<CMonitorChannel*> channels = g_channels;
    for (CMonitorChannel* ch : channels) {
        if (SlotOf(*ch)) StartTurboForRun(*ch);
    }
}

void CMainFrame::StartTurboForRun(CMonitorChannel& ch) {
    if (!ch.IsConnected() || ch.m_bBinaryStream) return;
    auto started = std::make_shared<TurboStart>();
    RunExchange(ch, [started](CMonitorChannel& c) {
        *started = c.StartTurbo();
        return 0;
    }, [this, started](int) { TellTurboStart(*started); });
}

void CMainFrame::TellTurboStart(const TurboStart& start) {
    if (!start.fixedRange.empty())
        std::fprintf(stderr, "Turbo needs a fixed range: the automatic range is off, the range stays at %s.\n",
                     start.fixedRange.c_str());
    switch (start.result) {
        case TurboStart::Result::On: break;
        case TurboStart::Result::AutoRangeOnly:
            m_ui.MessageBox("In order to enable the turbo mode please remove the automatic range");
            break;
        case TurboStart::Result::NoBinaryStream: m_ui.MessageBox("This monitor has no binary stream."); break;
        case TurboStart::Result::RangeRefused: m_ui.MessageBox("The range could not be set."); break;
        case TurboStart::Result::NotTaken: m_ui.MessageBox("The monitor did not take the turbo command."); break;
    }
    // The pages refresh on the settings read the switch marks.
    UpdateCommandUi();
}

namespace {
// The modes whose values a zero acts on.
bool ZeroAllowed(const MeasureModeState& now) {
    const int mode = now.code;
    return now.irradiance ||
           (!now.fluence && (now.averagingRun || mode == MODE_POWER || mode == MODE_MOVING_AVERAGE ||
                             mode == MODE_AVERAGE_POWER || mode == MODE_DBM || mode == MODE_IRRADIANCE));
}
}  // namespace

void CMainFrame::OnZero() {
    CMonitorChannel& ch = Current();
    if (!ch.IsConnected()) return;
    if (!ZeroAllowed(ch.Mode())) return;
    const int family = ch.m_nFamily;
    m_bZeroState = (family == FAMILY_MONOBOX || family == FAMILY_HQZ) ? true : !m_bZeroState;
    const bool set = m_bZeroState;
    RunExchange(ch, [set](CMonitorChannel& c) {
        c.ZeroAfterSettingsRead(set);
        return 0;
    }, {});
}

void CMainFrame::OnZeroAllChannels() {
    for (CMonitorChannel* ch : g_channels) {
        if (!ch->IsConnected()) continue;
        if (!ZeroAllowed(ch->Mode())) continue;
        const bool set = ch->m_nFamily == FAMILY_HQZ ? true : !ChannelZeroState(*ch);
        RunExchange(*ch, [set](CMonitorChannel& c) {
            c.Zero(set, true);
            return 0;
        }, {});
    }
}

void CMainFrame::OnSelectBluetooth() {
    // The dongle serves one monitor at a time.
    if (m_pBle && m_pBle->IsDongleOpen()) {
        m_ui.MessageBox("The BT Interface is already open...");
        return;
    }
    SMonitorSlot* slot = SlotForNewMonitor();
    if (!slot) return;
    // The window's own dongle connects the monitor the dialog adds (a test's
    // stand-in keeps its own).
    if (m_pOwnBle && m_pBle == m_pOwnBle.get()) m_pOwnBle->SetTransport(*slot->transport);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CMonitorChannel* channel = slot->channel;
    CSelectBTInterfaceDlg dlg(m_pBle, [channel] { return channel->IsConnected(); }, this);
    dlg.SetAutoConfirm(m_bAutoConfirm);
    QApplication::restoreOverrideCursor();
    dlg.exec();
    // A further monitor that did not connect gives its place back.
    if (HasSlot(slot) && !slot->channel->IsConnected() && !slot->channel->m_bBluetoothBusy) ReleaseSlot(*slot);
}

void CMainFrame::OnSelectEthernet() {
    // A connection still being opened ends first.
    if (!m_bEthernetDone) return;
    SMonitorSlot* slot = SlotForNewMonitor();
    if (!slot) return;
    CIPServerDlg dlg(this);
    dlg.SetAddress(m_dwIpAddress);
    dlg.SetPort(m_nIpPort);
    if (m_bAutoConfirm) QTimer::singleShot(0, &dlg, [&dlg] { dlg.accept(); });
    if (dlg.exec() != QDialog::Accepted || !SlotOf(*slot->channel)) {
        if (SlotOf(*slot->channel)) ReleaseSlot(*slot);
        return;
    }
    m_dwIpAddress = dlg.Address();
    m_strIpAddress = CIPServerDlg::AddressText(m_dwIpAddress);
    m_nIpPort = dlg.Port();
    JoinEthernetWorker();
    const std::string host = m_strIpAddress.toStdString();
    const unsigned port = static_cast<unsigned>(m_nIpPort);
    slot->tcpHost = host;
    slot->tcpPort = port;
    m_bEthernetDone = false;
    CTransportDispatch* transport = slot->transport;
    CMonitorChannel* channel = slot->channel;
    m_ethernetWorker = std::thread([this, transport, channel, host, port] {
        const bool opened = transport->ConnectEthernet(host, port) && channel->m_nFamily != FAMILY_NONE;
        m_bEthernetDone = true;
        WakeUiThread();  // a join may be waiting for it
        // A further monitor that did not answer gives its place back.
        if (!opened) {
            QMetaObject::invokeMethod(this, [this, channel] {
                if (SMonitorSlot* slot = SlotOf(*channel)) ReleaseSlot(*slot);
            }, Qt::QueuedConnection);
        }
    });
    RelayoutDisplays();
}

void CMainFrame::SetDisplayShare(double share) {
    m_fDisplayShare = std::clamp(share, 0.1, 0.9);
    ApplyDisplayShare();
}

void CMainFrame::ApplyDisplayShare() {
    if (!m_pDock || m_pDock->isFloating()) return;
    const int w = width();
    int bar = static_cast<int>(m_fDisplayShare * w);
    // The settings pages keep their room first, then the displays theirs.
    bar = std::min(bar, w - kMinSettingsWidth);
    bar = std::max(bar, std::min(kMinDisplayWidth, w / 2));
    resizeDocks({m_pDock}, {bar}, Qt::Horizontal);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyDisplayShare();
}

bool CMainFrame::event(QEvent* event) {
    // A press that reaches the window itself and no child is on a separator.
    if (event->type() == QEvent::MouseButtonPress)
        m_bSeparatorDrag = !childAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    const bool handled = QMainWindow::event(event);
    // The end of a drag of the bar's edge sets the bar's new share.
    if (event->type() == QEvent::MouseButtonRelease && m_bSeparatorDrag) {
        m_bSeparatorDrag = false;
        if (m_pDock && !m_pDock->isFloating() && width() > 0)
            m_fDisplayShare = std::clamp(static_cast<double>(m_pDock->width()) / width(), 0.1, 0.9);
    }
    return handled;
}

void CMainFrame::SetDonglePath(const QString& path) {
    if (m_pOwnBle) m_pOwnBle->SetPortPath(path.toStdString());
}

void CMainFrame::SetEthernetTarget(uint32_t address, int port) {
    m_dwIpAddress = address;
    m_nIpPort = port;
}

void CMainFrame::JoinEthernetWorker() {
    if (!m_ethernetWorker.joinable()) return;
    // The worker may wait for this thread (wait dialog, messages): keep them running.
    WaitOnUiThreadUntil([this] { return m_bEthernetDone.load(); }, [this] {
        if (m_bus.IsDispatcherThread()) m_bus.Pump(0);
    });
    m_ethernetWorker.join();
}

void CMainFrame::OnAbout() {
    // A battery-powered monitor is asked its state of charge first, on its
    // worker; the box opens once every answer is in.
    auto left = std::make_shared<int>(1);
    auto open = [this, left] {
        if (--*left == 0) ShowAbout();
    };
    for (CMonitorChannel* ch : g_channels) {
        const int family = ch->m_nFamily;
        if (!ch->IsConnected() || !ch->OverBluetooth() || (family != FAMILY_ZEFIR_HQZ && family != FAMILY_ZEFIR))
            continue;
        ++*left;
        RunExchange(*ch, [](CMonitorChannel& c) {
            c.ReadStateOfCharge();
            return 0;
        }, [open](int) { open(); });
    }
    open();
}

void CMainFrame::ShowAbout() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CAboutDlg dlg(this);
    QApplication::restoreOverrideCursor();
    dlg.exec();
}

void CMainFrame::OnExit() {
    // A monitor still waited for is given up first.
    if (Reconnecting()) AbandonReconnects();
    DisconnectAll();
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Closing the window in any other way than Exit runs no disconnect
    // sequence; the channel sends "*CSU" when it is destroyed at the end.
    m_bClosing = true;
    // The wait dialog of the last exchange goes with the window, so that the
    // application ends with it.
    m_ui.EndBusyWait();
    QSettings profile = Profile();
    profile.setValue("Workspace/Geometry", saveGeometry());
    profile.setValue("Workspace/DisplayShare", m_fDisplayShare);
    profile.setValue("Workspace/State", saveState());
    RequestApplicationQuit();
    event->accept();
}

void CMainFrame::ApplyBrokerChoice(const SBrokerChoice& choice) {
    MqttSettings settings;
    QString why;
    if (choice.enabled && !choice.ToSettings(settings, why)) {
        m_strBrokerNotice = why;
        m_pPublishing->Configure(false, settings);
        return;
    }
    m_pPublishing->Configure(choice.enabled, settings);
}

void CMainFrame::OnBrokerSettings() {
    QString state = QString::fromStdString(m_pPublishing->StateText());
    if (!m_strBrokerNotice.isEmpty()) state += "\n" + m_strBrokerNotice;
    CBrokerDlg dlg(SBrokerChoice::Load(), state, this);
    if (dlg.exec() != QDialog::Accepted) return;
    dlg.Choice().Save();
    m_strBrokerNotice.clear();
    ApplyBrokerChoice(dlg.Choice());
}
