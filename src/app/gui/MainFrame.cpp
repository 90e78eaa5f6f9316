#include "app/gui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/core/BrokerPublishing.h"
#include "app/core/Disconnect.h"
#include "app/core/Reconnect.h"
#include "app/core/FrameDispatch.h"
#include "app/core/StatisticsCommands.h"
#include "app/core/TransportDispatch.h"
#include "app/gui/AboutDlg.h"
#include "app/gui/BleDongle.h"
#include "app/gui/IPServerDlg.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "app/gui/SelectBTInterfaceDlg.h"
#include "display/BitmapCapture.h"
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

CMonitorChannel& Current() {
    int index = g_nCurrentChannel;
    if (index >= 0 && index < static_cast<int>(g_channels.size())) return *g_channels[index];
    return MainChannel();
}
}  // namespace

CMainFrame::CMainFrame(CFrameBus& bus, CQtUserInterface& ui, CClock* clock, QWidget* parent)
    : QMainWindow(parent),
      m_bus(bus),
      m_ui(ui),
      m_pDispatch(std::make_unique<CFrameDispatch>(clock)),
      m_pTransport(std::make_unique<CTransportDispatch>(*m_pDispatch, clock)) {
    setObjectName("mainFrame");
    MainChannel();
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
    InstallProcessingHandlers(*m_pDispatch, [] { return g_nDisplayKind.load(); });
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
    m_pDispatch->SetHandler(WM_CANCEL_RECONNECT, [this](uintptr_t, intptr_t) -> intptr_t {
        CancelReconnect();
        return 0;
    });
    // Connection workers finish on their own threads; the window refreshes on its own.
    m_pTransport->m_onConnected = [this] {
        QMetaObject::invokeMethod(this, [this] {
            RefreshAfterConnect();
            update();
            InvalidateDisplays();
        }, Qt::QueuedConnection);
    };
    m_pTransport->m_onDisconnected = [this] {
        SetDisplaysConnected();
        RelayoutDisplays();
        ApplyAcquisitionPanel();
    };
    m_bus.SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) { return OnFrameMessage(msg, w, l); });
    // Messages wait for the end of an exchange that runs on this thread, so
    // that no handler cuts into it.
    m_bus.AttachDispatcher([this] {
        QMetaObject::invokeMethod(
            this, [this] { RunWhenUiIdle(this, [this] { m_bus.Pump(0); }); }, Qt::QueuedConnection);
    });
}

CMainFrame::~CMainFrame() {
    // The last statuses go to the broker while the channels are still there.
    m_pPublishing.reset();
    JoinEthernetWorker();
    // A monitor still waited for is given up without a word.
    m_bClosing = true;
    CancelReconnect();
    JoinReconnectWorker();
    if (m_pReconnect) Current().m_bReconnecting = false;
    m_pReconnect.reset();
    // The channel outlives the window: nothing waits for its monitor any more.
    Current().m_bHoldOnLoss = false;
    Current().m_bHoldOnStall = false;
    m_ui.EndBusyWait();
    m_pOwnBle.reset();
    SetIdleHandler({});
    m_bus.SetHandler({});
    m_bus.DetachDispatcher();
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
    const bool connected = ch.IsConnected();
    // A monitor waited for keeps its name, and Disconnect stops the wait.
    const bool away = !connected && m_pReconnect;

    CRibbonButton* status = m_pRibbon->FindButton(ID_DEVICE_STATUS);
    status->SetCaption(connected ? QString::fromStdString(ch.m_strModelName) + "\t  Connected"
                       : away    ? QString::fromStdString(m_pReconnect->Name()) + QString::fromUtf8("\t  Reconnecting\u2026")
                                 : QString("NO DEVICE Connected"));
    status->SetLargeImage(connected || away ? 3 : 2);

    CRibbonButton* connect = m_pRibbon->FindButton(ID_AUTO_CONNECT);
    connect->SetCaption(connected || away ? "Disconnect" : "Connect");
    connect->SetLargeImage(connected || away ? 4 : 5);

    // Turbo and Zero talk to the monitor: without a link they are off,
    // whatever mode the channel kept from its last connection.
    CRibbonButton* turbo = m_pRibbon->FindButton(ID_TURBO);
    turbo->SetCommandEnabled(connected && ch.m_bBinaryCapable);
    turbo->setChecked(connected && ch.m_bBinaryCapable && ch.m_bBinaryStream);

    CRibbonButton* zero = m_pRibbon->FindButton(ID_ZERO);
    const int mode = ch.m_nMode;
    const bool zeroDisabled = !connected || ch.m_bIrradiance || ch.m_bFluence ||
                              (!ch.m_bAveragingRun && mode != MODE_POWER && mode != MODE_MOVING_AVERAGE);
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
        case ID_TURBO: OnTurbo(); break;
        case ID_ZERO: OnZero(); break;
        case ID_BUTTON32771: OnZeroAllChannels(); break;
        case ID_START_ACQUISITION:
            // An entry the page refused starts nothing; a stop always goes through.
            if (!ApplyAcquisitionPanel() && !Current().m_bRecording) break;
            ToggleAcquisition(Current(), g_nCurrentChannel);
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
        case ID_SAVE_SETTINGS: SaveAllSnapshots(); break;
        case ID_LOAD_SETTINGS:
        case ID_BUTTON2: {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            LoadAllSnapshots([this] {
                InvalidateDisplays();
                if (auto* page = qobject_cast<CTabSetDisplayRealTime*>(m_pView->Page(SETTINGS_DISPLAY)))
                    page->OnSnapshotLoaded();
            });
            if (auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION)))
                page->ShowChannelSettings();
            QApplication::restoreOverrideCursor();
            break;
        }
        case ID_BUTTON3: RefreshFromDevice(); break;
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
    if (m_pDispatch->RepaintDisplays()) m_bZeroState = m_pDispatch->m_bZeroState;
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
    ClearDisplayData(g_channels, g_nCurrentChannel, all, g_nDisplayKind);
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

void CMainFrame::RefreshAfterConnect() {
    SetDisplaysConnected();
    // A link opened again for a monitor waited for: its runs and displays go on.
    if (m_pReconnect) return;
    ArmReconnect();
    for (CMonitorChannel* ch : g_channels) {
        ch->ClassifyHead();
        if (ch->m_nFamily != FAMILY_TALVEN) {
            int headType = ch->ClassifyHead();
            ch->m_bDeviceFilter = false;
            const int mode = ch->m_nMode;
            const bool singleShot = !ch->m_bIrradiance && !ch->m_bFluence && !ch->m_bAveragingRun &&
                                    (mode == MODE_SINGLE_SHOT_ENERGY || mode == MODE_SINGLE_SHOT_POWER);
            ch->m_bSoftwareFilter = headType == HEAD_POWER && !singleShot;
        }
    }
    m_bus.SendMessage(WM_CLEAR_DISPLAY_DATA, 1, 1);
    RepaintDisplays();
    InvalidateDisplays();
}

void CMainFrame::ConnectSerial() {
    if (m_pSerialDlg->exec() != QDialog::Accepted) return;
    const CMonitorBySerialPortDlg::Entry* entry = m_pSerialDlg->SelectedEntry();
    if (!entry) return;
    CMonitorChannel& ch = Current();
    if (ch.IsConnected() && ch.m_nFamily != FAMILY_NONE) return;

    m_ui.WaitBegin("Please wait...", "Wait for me to do my stuff...");
    m_ui.WaitSetText("Connecting...");
    QString path = CMonitorBySerialPortDlg::PortPath(*entry);
    if (!ch.OpenSerialChannel(path.toStdString(), entry->baud)) {
        std::string text = "Can not init the communication with the monitor. Please disconnect, connect and try again.";
        if (ch.LastOpenError() == SerialOpenError::AccessDenied)
            text += "\n\n" + DescribeSerialOpenError(SerialOpenError::AccessDenied, path.toStdString());
        m_ui.MessageBox(text);
    } else if (ch.m_nFamily == FAMILY_NONE) {
        // Nothing on the port said it is a monitor: it was sent nothing more, and is let go.
        m_pTransport->Disconnect();
        m_ui.MessageBox("No monitor answered on " + path.toStdString() +
                        " (nothing was sent but the identification request). Check the cable and the baud rate.");
    }
    m_ui.WaitSetText("Initialize informations from the monitor.");
    m_ui.WaitEnd();

    RefreshAfterConnect();
    update();
    InvalidateDisplays();
    RelayoutDisplays();
}

void CMainFrame::ToggleConnection() {
    if (m_pReconnect) {
        CancelReconnect();
        return;
    }
    CMonitorChannel& current = Current();
    if (!current.IsConnected()) {
        if (!(m_pBle && m_pBle->IsDongleOpen())) ConnectSerial();
        return;
    }
    // Stop the stream, turbo off, close the link, reset the identity; the
    // transport relayouts the displays and applies the acquisition panel.
    m_pTransport->Disconnect();
    InvalidateDisplays();
}

void CMainFrame::OnLinkLost() {
    CMonitorChannel& ch = Current();
    if (m_pReconnect || !ch.m_bLinkLost || !ch.IsConnected()) return;
    if (ch.m_bHoldOnLoss) {
        StartReconnect(ch, false);
        return;
    }
    EndOnLinkLost(ch, false, true);
}

void CMainFrame::EndOnLinkLost(CMonitorChannel& ch, bool stalled, bool tell) {
    // The acquisition and statistics end at their last real (or measured)
    // value, the disconnect sequence runs as far as it can, then the user is told.
    ch.m_bHoldOnLoss = false;
    ch.m_bHoldOnStall = false;
    ch.m_bAway = false;
    if (stalled) ch.m_bStalled = true;
    else ch.m_bLinkLost = true;
    const std::string text = stalled ? EndRunsOnStall(ch) : EndRunsOnLinkLost(ch);
    if (ch.IsConnected()) {
        m_pTransport->Disconnect();
    } else {
        // The link was already closed while the monitor was waited for.
        DisconnectChannel(ch, DisconnectSteps::Needed);
        SetDisplaysConnected();
        RelayoutDisplays();
        ApplyAcquisitionPanel();
    }
    UpdateCommandUi();
    InvalidateDisplays();
    if (tell) m_ui.MessageBox(text);
}

// ---------------------------------------------------------------- reconnect

void CMainFrame::ArmReconnect() {
    if (m_pReconnect) return;
    CMonitorChannel& ch = Current();
    const bool serial = ch.m_hComPort != INVALID_HANDLE_VALUE;
    const bool tcp = ch.m_bEthernet && !m_strIpAddress.isEmpty();
    ch.m_bHoldOnLoss = m_bReconnectOnLoss && ch.m_nFamily != FAMILY_NONE && (serial || tcp);
    ch.m_bHoldOnStall = bool(ch.m_bHoldOnLoss);
    if (!ch.m_bHoldOnLoss) return;
    if (serial) {
        // The port and the USB adapter behind it, found again should the
        // adapter come back under another name.
        m_strReconnectPath = std::string(ch.m_strPortPath);
        m_pReconnectAdapter = std::make_unique<SerialAdapterId>(IdentifySerialAdapter(m_strReconnectPath));
    } else {
        m_strReconnectPath.clear();
        m_pReconnectAdapter.reset();
    }
}

void CMainFrame::StartReconnect(CMonitorChannel& ch, bool stalled) {
    ReconnectTarget target;
    target.tcp = ch.m_bEthernet;
    if (target.tcp) {
        const std::string host = m_strIpAddress.toStdString();
        const unsigned port = static_cast<unsigned>(m_nIpPort);
        target.tcpAddress = host + ":" + std::to_string(port);
        CMonitorChannel* channel = &ch;
        target.reopenTcp = [this, channel, host, port] {
            // Nothing is tried (and no refusal shown) while nothing listens there.
            if (!TcpListening(host, port)) return false;
            if (!m_pTransport->ConnectEthernet(host, port) || channel->m_nFamily == FAMILY_NONE) {
                // Closed again for the next try; the window's own disconnection
                // (displays, pages) is not run from this worker.
                channel->StopStallWatch();
                if (channel->m_pSocket) channel->m_pSocket->Close();
                channel->m_pSocket.reset();
                channel->m_bEthernet = false;
                return false;
            }
            return true;
        };
    } else {
        target.serialPath = m_strReconnectPath.empty() ? std::string(ch.m_strPortPath) : m_strReconnectPath;
        if (m_pReconnectAdapter) target.adapter = *m_pReconnectAdapter;
    }
    m_pReconnect = std::make_unique<CReconnect>(ch, std::move(target), stalled);
    m_pReconnect->DropLink();
    ch.m_bReconnecting = true;
    UpdateCommandUi();
    InvalidateDisplays();
    // The wait and the monitor's return run on a worker; the window stays
    // free, and its thread finishes what the worker found.
    JoinReconnectWorker();
    m_bReconnectDone = false;
    CReconnect* reconnect = m_pReconnect.get();
    m_reconnectWorker = std::thread([this, reconnect] {
        m_nReconnectOutcome = static_cast<int>(reconnect->Run(0));
        m_bReconnectDone = true;
        QMetaObject::invokeMethod(this, [this] { FinishReconnect(true); }, Qt::QueuedConnection);
    });
}

void CMainFrame::CancelReconnect() {
    if (m_pReconnect) m_pReconnect->Cancel();
}

void CMainFrame::JoinReconnectWorker() {
    if (!m_reconnectWorker.joinable()) return;
    // The worker may wait for this thread (messages of the reopened link):
    // keep them running.
    while (!m_bReconnectDone) {
        if (m_bus.IsDispatcherThread()) m_bus.Pump(0);
        WaitOnUiThread(5);
    }
    // What ran meanwhile may have joined it already.
    if (m_reconnectWorker.joinable()) m_reconnectWorker.join();
}

void CMainFrame::FinishReconnect(bool tell) {
    if (!m_pReconnect || !m_bReconnectDone) return;
    if (m_bClosing) tell = false;
    JoinReconnectWorker();
    std::unique_ptr<CReconnect> reconnect = std::move(m_pReconnect);
    CMonitorChannel& ch = Current();
    ch.m_bReconnecting = false;
    const auto outcome = static_cast<CReconnect::Outcome>(m_nReconnectOutcome);
    if (outcome == CReconnect::Outcome::Back) {
        // The runs go on: nothing is cleared, the bands show the monitor again.
        SetDisplaysConnected();
        ArmReconnect();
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
    EndOnLinkLost(ch, reconnect->Stalled(), tell);
}

void CMainFrame::OnLinkStalled() {
    CMonitorChannel& ch = Current();
    if (m_pReconnect || !ch.m_bStalled || !ch.IsConnected()) return;
    // A silent serial or TCP monitor is opened anew, as one whose link went.
    if (ch.m_bHoldOnLoss && ch.m_bHoldOnStall) {
        StartReconnect(ch, true);
        return;
    }
    // The runs end at their last measured value; the link stays open, and the
    // displays show the last value as stale until values come again.
    const std::string text = EndRunsOnStall(ch);
    UpdateCommandUi();
    InvalidateDisplays();
    m_ui.MessageBox(text);
}

void CMainFrame::OnLinkResumed() {
    CMonitorChannel& ch = Current();
    if (m_pReconnect || ch.m_bStalled || !ch.IsConnected()) return;
    UpdateCommandUi();
    InvalidateDisplays();
    m_ui.MessageBox(ch.ResumedText());
}

void CMainFrame::ToggleStatistics() {
    // A run that starts brings the Statistics tab and the Display page to front.
    if (::ToggleStatistics(Current(), g_nCurrentChannel)) {
        m_pDisplayBar->SetActivePage(DISPLAY_STATISTICS);
        m_bus.SendMessage(WM_SHOW_DISPLAY_PANEL, 0, 0);
    }
    InvalidateDisplays();
}

bool CMainFrame::ApplyAcquisitionPanel() {
    CMonitorChannel& ch = Current();
    if (ch.m_bIrradiance || ch.m_bFluence) return true;
    const int mode = ch.m_nMode;
    if (!ch.m_bAveragingRun && !(mode >= MODE_POWER && mode <= MODE_SINGLE_SHOT_POWER) && mode != MODE_DBM)
        return true;
    auto* page = qobject_cast<CTabSetAcquisition*>(m_pView->Page(SETTINGS_ACQUISITION));
    return page ? page->OnOK() : true;
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnTurbo() {
    CMonitorChannel& ch = Current();
    if (!ch.IsConnected()) return;
    const int family = ch.m_nFamily;
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ || ch.m_bDbm || ch.m_bAutoScale) {
        m_ui.MessageBox("In order to enable the turbo mode please remove the automatic range");
        return;
    }
    if (ch.m_bBinaryCapable) {
        bool on = !ch.m_bBinaryStream;
        ch.m_bBinaryStream = on;
        ch.SetBinaryStream(on);
    }
}

void CMainFrame::StartTurboForRun() {
    CMonitorChannel& ch = Current();
    if (!ch.IsConnected() || ch.m_bBinaryStream) return;
    const TurboStart start = ch.StartTurbo();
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

void CMainFrame::OnZero() {
    CMonitorChannel& ch = Current();
    if (!ch.IsConnected()) return;
    const int mode = ch.m_nMode;
    const bool allowed =
        ch.m_bIrradiance ||
        (!ch.m_bFluence && (ch.m_bAveragingRun || mode == MODE_POWER || mode == MODE_MOVING_AVERAGE ||
                            mode == MODE_AVERAGE_POWER || mode == MODE_DBM || mode == MODE_IRRADIANCE));
    if (!allowed) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int family = ch.m_nFamily;
    m_bZeroState = (family == FAMILY_MONOBOX || family == FAMILY_HQZ) ? true : !m_bZeroState;
    ch.Sleep(400);
    ch.ReadSettingsByTransport();
    ch.Sleep(400);
    ch.Zero(m_bZeroState, true);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OnZeroAllChannels() {
    for (CMonitorChannel* ch : g_channels) {
        if (!ch->IsConnected()) continue;
        const int mode = ch->m_nMode;
        const bool allowed = ch->m_bIrradiance ||
                             (!ch->m_bFluence &&
                              (ch->m_bAveragingRun || mode == MODE_POWER || mode == MODE_MOVING_AVERAGE ||
                               mode == MODE_AVERAGE_POWER || mode == MODE_DBM || mode == MODE_IRRADIANCE));
        if (!allowed) continue;
        bool set = ch->m_nFamily == FAMILY_HQZ ? true : !ChannelZeroState(*ch);
        ch->Zero(set, true);
    }
}

void CMainFrame::OnSelectBluetooth() {
    if (Current().IsConnected()) return;
    if (m_pBle && m_pBle->IsDongleOpen()) {
        m_ui.MessageBox("The BT Interface is already open...");
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CSelectBTInterfaceDlg dlg(m_pBle, [] { return Current().IsConnected(); }, this);
    dlg.SetAutoConfirm(m_bAutoConfirm);
    QApplication::restoreOverrideCursor();
    dlg.exec();
}

void CMainFrame::OnSelectEthernet() {
    if (Current().IsConnected()) return;
    g_nCurrentChannel = 0;
    CIPServerDlg dlg(this);
    dlg.SetAddress(m_dwIpAddress);
    dlg.SetPort(m_nIpPort);
    if (m_bAutoConfirm) QTimer::singleShot(0, &dlg, [&dlg] { dlg.accept(); });
    if (dlg.exec() != QDialog::Accepted) return;
    m_dwIpAddress = dlg.Address();
    m_strIpAddress = CIPServerDlg::AddressText(m_dwIpAddress);
    m_nIpPort = dlg.Port();
    JoinEthernetWorker();
    const std::string host = m_strIpAddress.toStdString();
    const unsigned port = static_cast<unsigned>(m_nIpPort);
    m_bEthernetDone = false;
    m_ethernetWorker = std::thread([this, host, port] {
        m_pTransport->ConnectEthernet(host, port);
        m_bEthernetDone = true;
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
    while (!m_bEthernetDone) {
        if (m_bus.IsDispatcherThread()) m_bus.Pump(0);
        WaitOnUiThread(5);
    }
    m_ethernetWorker.join();
}

void CMainFrame::OnAbout() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CAboutDlg dlg(this);
    QApplication::restoreOverrideCursor();
    dlg.exec();
}

void CMainFrame::OnExit() {
    // A monitor still waited for is given up first.
    if (m_pReconnect) {
        m_bClosing = true;  // nothing more is said about it
        CancelReconnect();
        JoinReconnectWorker();
        FinishReconnect(false);
    }
    if (Current().IsConnected()) ToggleConnection();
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
