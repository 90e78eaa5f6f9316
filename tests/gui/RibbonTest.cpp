// The ribbon's layout, and its states before and after connecting to a
// simulated monitor through the serial dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>

#include "GuiTestSupport.h"
#include "sim/TcpSimulator.h"
#include "app/gui/RibbonBar.h"
#include "display/ChannelSelection.h"
#include "monitor/ChannelProcessing.h"
#include "widgets/Resource.h"

namespace {

// The table below is the whole expected layout: ids are compared as complete vectors, so their
// order inside a panel counts, and a button added, dropped or moved in the ribbon needs the same
// change here.
TEST(Ribbon, LayoutHasThePanelsButtonsAndDropDowns) {
    CFrameFixture fx;
    CRibbonBar* ribbon = fx.Frame().Ribbon();
    EXPECT_EQ(fx.Frame().windowTitle(), "PC-Kestrava");
    EXPECT_EQ(ribbon->CategoryName(), "PC-Kestrava");

    const std::vector<std::pair<QString, std::vector<int>>> panels = {
        {"CONNECTION", {ID_DEVICE_STATUS, ID_AUTO_CONNECT}},
        {"CONTROLS", {ID_TURBO, ID_ZERO, ID_START_ACQUISITION, ID_DISPLAY_PLAY}},
        {"STARTUP CONFIG", {ID_SAVE_SETTINGS, ID_LOAD_SETTINGS}},
        {"HELP", {ID_APP_ABOUT}}};
    // Fatal on purpose: the loop uses one index for both the ribbon and the table, so the counts
    // must agree before it starts.
    ASSERT_EQ(ribbon->PanelCount(), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(ribbon->PanelCaption(p), panels[p].first);
        std::vector<int> ids;
        for (CRibbonButton* b : ribbon->PanelButtons(p)) ids.push_back(b->Id());
        EXPECT_EQ(ids, panels[p].second) << panels[p].first.toStdString();
    }

    // Each row gives the button that owns the drop-down, the id of the item and its text. The text
    // is compared letter for letter, so "Start All Channels" and "Start all Channels" are
    // different labels.
    const std::vector<std::tuple<int, int, QString>> items = {
        {ID_AUTO_CONNECT, ID_BUTTON11, "Select your device (com port)"},
        {ID_AUTO_CONNECT, ID_BUTTON20, "Select your device (BT Inteface)"},
        {ID_AUTO_CONNECT, ID_BUTTON12, "Select you device (IP address)"},
        {ID_ZERO, ID_BUTTON32771, "All Channels"},
        {ID_START_ACQUISITION, ID_BUTTON_ALL_CHANNEL, "Start All Channels"},
        {ID_START_ACQUISITION, ID_STOP_AQUIS_ALL_CHANNEL, "Stop All Channels"},
        {ID_DISPLAY_PLAY, ID_BUTTON_STAT_SELECTED_CHANNEL, "Start all Channels"},
        {ID_DISPLAY_PLAY, ID_BUTTON_STOP_ALL_CHANNEL, "Stop all channels"},
        {ID_LOAD_SETTINGS, ID_BUTTON2, "From File"},
        {ID_LOAD_SETTINGS, ID_BUTTON3, "From Device"}};
    for (const auto& [button, id, text] : items) {
        QAction* action = ribbon->FindSubItem(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), text);
        // FindSubItem looks the item up by its id alone; this check ties it to the menu of the
        // right button.
        EXPECT_TRUE(ribbon->FindButton(button)->menu()->actions().contains(action));
    }
    QStringList appItems;
    for (QAction* a : ribbon->ApplicationButton()->menu()->actions())
        if (!a->isSeparator()) appItems << a->text();
    EXPECT_EQ(appItems, QStringList({"&About", "&Help", "E&xit"}));  // no recent file yet
    EXPECT_EQ(ribbon->FindButton(ID_SAVE_SETTINGS)->Caption(), "Save Settings");
    EXPECT_EQ(ribbon->FindButton(ID_APP_ABOUT)->LargeImage(), 11);
}

// One row holds what the simulator is started with (family, head) and what the ribbon must then
// show (model, Turbo, Zero). The two rows used below are opposites: a power head gives Zero
// without Turbo, an energy head Turbo without Zero.
struct ConnectCase {
    int family;
    const char* head;
    QString model;
    bool turboEnabled;
    bool zeroEnabled;
};

class RibbonConnect : public ::testing::TestWithParam<ConnectCase> {};

// Walks one monitor through disconnected, connected and disconnected again. The button pointers
// are fetched once, so the ribbon must update its buttons in place and not rebuild them when the
// connection changes.
TEST_P(RibbonConnect, StatesFollowTheConnection) {
    const ConnectCase& c = GetParam();
    CFrameFixture fx;
    CRibbonBar* ribbon = fx.Frame().Ribbon();
    auto status = ribbon->FindButton(ID_DEVICE_STATUS);
    auto connect = ribbon->FindButton(ID_AUTO_CONNECT);
    auto turbo = ribbon->FindButton(ID_TURBO);
    auto zero = ribbon->FindButton(ID_ZERO);

    EXPECT_EQ(status->Caption(), "NO DEVICE Connected");
    EXPECT_EQ(status->LargeImage(), 2);
    EXPECT_EQ(connect->Caption(), "Connect");
    EXPECT_EQ(connect->LargeImage(), 5);
    EXPECT_FALSE(turbo->isEnabled());
    // Zero is asked for CommandEnabled, not isEnabled: the widget stays enabled without a link so
    // that its drop-down can still be opened.
    EXPECT_FALSE(zero->CommandEnabled());

    fx.StartSimulator(c.family, c.head);
    ribbon->Trigger(ID_BUTTON11);  // the serial dialog lists the monitor and confirms
    // The exchange may still be running when Trigger returns, so the states are read only after
    // this wait.
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    // The tab and the two spaces belong to the caption: the first row expects "TALVEN", a tab, two
    // spaces, then "Connected".
    EXPECT_EQ(status->Caption(), c.model + "\t  Connected");
    EXPECT_EQ(status->LargeImage(), 3);
    EXPECT_EQ(connect->Caption(), "Disconnect");
    EXPECT_EQ(connect->LargeImage(), 4);
    EXPECT_EQ(turbo->isEnabled(), c.turboEnabled);
    EXPECT_EQ(zero->CommandEnabled(), c.zeroEnabled);
    EXPECT_TRUE(fx.m_ui.Messages().isEmpty()) << fx.m_ui.Messages().join("|").toStdString();

    // Values reach the Real Time state through the frame.
    ASSERT_TRUE(PumpUntil([&] {
        // The lock is taken anew for each poll and released between polls, so both values are read
        // under one hold without keeping the lock while events are pumped.
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        return Processing(ch).m_realTime.m_bConnected && ch.m_fLastValue != 0.0f;
    }));

    // Emptied just before the disconnection, so that a "*CSU" found below cannot be one sent while
    // connecting.
    fx.Sim().Monitor().ClearLog();
    ribbon->Trigger(ID_AUTO_CONNECT);  // disconnect
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_EQ(status->Caption(), "NO DEVICE Connected");
    EXPECT_EQ(connect->Caption(), "Connect");
    EXPECT_EQ(ch.m_strModelName, "NO MONITOR");
    bool sawStop = false;
    for (const SimLogEntry& e : fx.Sim().Monitor().Log()) sawStop |= e.command == "*CSU";
    EXPECT_TRUE(sawStop);
}

INSTANTIATE_TEST_SUITE_P(Families, RibbonConnect,
                         ::testing::Values(ConnectCase{FAMILY_TALVEN, "power", "TALVEN", false, true},
                                           ConnectCase{FAMILY_QUILLON, "energy", "QUILLON", true, false}),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) {
                             // The model becomes the last part of the test's name. GoogleTest
                             // wants such names unique and without characters such as hyphens or
                             // spaces, so "TALVEN" works but a hyphenated model would need
                             // converting first.
                             return info.param.model.toStdString();
                         });

TEST(Ribbon, TurboWithAutomaticRangeShowsTheMessageAndStaysOff) {
    CFrameFixture fx;
    CMonitorChannel& ch = MainChannel();
    // Both flags are set before the first attempt, so the lack of a link is what keeps that
    // attempt silent; the second attempt differs only in the link.
    ch.m_bBinaryCapable = true;
    ch.m_bAutoScale = true;
    // Without a link Turbo does nothing at all.
    fx.Frame().OnCommand(ID_TURBO);
    WaitForExchanges(fx.Frame());
    EXPECT_TRUE(fx.m_ui.Messages().isEmpty());
    ch.m_linkKind = LinkKind::Tcp;  // a link, as far as the ribbon can tell
    fx.Frame().OnCommand(ID_TURBO);
    WaitForExchanges(fx.Frame());
    // Taken back before the checks. These are EXPECTs, which do not leave the test on failure, so
    // the resets at the end run as well.
    ch.m_linkKind = LinkKind::None;
    EXPECT_FALSE(ch.m_bBinaryStream);
    // The whole list is compared: two Turbo commands, exactly one message.
    EXPECT_EQ(fx.m_ui.Messages(),
              QStringList({"In order to enable the turbo mode please remove the automatic range"}));
    ch.m_bBinaryCapable = false;
    ch.m_bAutoScale = false;
}

// "IP Selection" beside a serial monitor adds the TCP monitor as a second
// one; Disconnect then ends the selected (TCP) monitor alone.
TEST(Ribbon, IpSelectionWhileASerialMonitorIsConnectedAddsTheTcpMonitorBesideIt) {
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN);
    fx.Frame().OnCommand(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(MainChannel().IsConnected());
    SimOptions options;
    options.family = FAMILY_QUILLON;
    options.clock = &fx.m_clock;
    CTcpSimulator tcp(options);
    ASSERT_TRUE(tcp.Start());
    // The port is read after Start has succeeded, and the target is set before the command that
    // connects to it.
    fx.Frame().SetEthernetTarget(0x7F000001, tcp.Port());
    fx.Frame().SetAutoConfirmDialogs(true);
    fx.Frame().OnCommand(ID_BUTTON12);
    WaitForExchanges(fx.Frame());
    // The size is tested first, so index 1 is not touched until the second channel exists. More
    // than 3 values means at least four have been processed, which shows a running stream and not
    // just an open link.
    ASSERT_TRUE(PumpUntil([] { return g_channels.size() == 2 && g_channels[1]->IsConnected() &&
                                      g_channels[1]->m_nValuesProcessed > 3; }, 20000))
        << fx.m_ui.Messages().join("|").toStdString();
    CMonitorChannel& second = *g_channels[1];
    EXPECT_TRUE(second.OverTcp());
    EXPECT_FALSE(MainChannel().OverTcp());
    // The newly added monitor is the selected one, which is why the Disconnect below ends it and
    // leaves the serial one.
    EXPECT_EQ(SelectedIndex(), 1);
    fx.Frame().OnCommand(ID_AUTO_CONNECT);
    WaitForExchanges(fx.Frame());
    // The second channel leaves the list altogether, so the reference to it must not be used from
    // here on. The main channel, by contrast, stays in place when disconnected and shows "NO
    // MONITOR".
    EXPECT_EQ(g_channels.size(), 1u);
    EXPECT_TRUE(MainChannel().IsConnected());
    tcp.Stop();
}

}  // namespace

namespace {

TEST(Ribbon, ZeroFollowsTheMode) {
    CFrameFixture fx;
    CMonitorChannel& ch = MainChannel();
    CRibbonButton* zero = fx.Frame().Ribbon()->FindButton(ID_ZERO);
    // No link: off whatever the mode, but its drop-down ("All Channels") stays reachable.
    ch.SetModeCode(MODE_POWER);
    fx.Frame().UpdateCommandUi();
    EXPECT_FALSE(zero->CommandEnabled());
    EXPECT_TRUE(zero->isEnabled());
    EXPECT_TRUE(fx.Frame().Ribbon()->FindSubItem(ID_BUTTON32771)->isEnabled());
    ch.m_linkKind = LinkKind::Tcp;  // a link, as far as the ribbon can tell
    struct Case { int mode; bool averaging, fluence, irradiance, enabled; };
    // Power and moving average allow Zero, energy only during an averaging run; fluence or
    // irradiance turns it off even in power mode.
    for (Case c : {Case{MODE_POWER, false, false, false, true}, Case{MODE_MOVING_AVERAGE, false, false, false, true},
                   Case{MODE_ENERGY, false, false, false, false}, Case{MODE_ENERGY, true, false, false, true},
                   Case{MODE_POWER, false, true, false, false}, Case{MODE_POWER, false, false, true, false}}) {
        // Every row writes all four fields, so nothing carries over from the row before.
        ch.UpdateMode([&](MeasureModeState& m) {
            m.code = c.mode;
            m.averagingRun = c.averaging;
            m.fluence = c.fluence;
            m.irradiance = c.irradiance;
        });
        fx.Frame().UpdateCommandUi();
        EXPECT_EQ(zero->CommandEnabled(), c.enabled) << c.mode << c.averaging << c.fluence << c.irradiance;
    }
    // With fluence set the command does nothing: the zero state stays as it was.
    ch.UpdateMode([](MeasureModeState& m) {
        m.code = MODE_POWER;
        m.irradiance = false;
        m.fluence = true;
    });
    // The link is still set here, so it is fluence that stops the command and not a missing
    // connection.
    const bool before = fx.Frame().ZeroState();
    fx.Frame().OnCommand(ID_ZERO);
    WaitForExchanges(fx.Frame());
    EXPECT_EQ(fx.Frame().ZeroState(), before);
    ch.m_linkKind = LinkKind::None;
    ch.UpdateMode([](MeasureModeState& m) {
        m.fluence = false;
        m.averagingRun = false;
        m.irradiance = false;
    });
}

}  // namespace

namespace {

// However narrow the window, no caption is cut: the buttons get smaller
// instead, and every button stays inside the bar.
TEST(Ribbon, NarrowWindowShrinksButtonsInsteadOfCuttingCaptions) {
    CFrameFixture fx;
    CRibbonBar* ribbon = fx.Frame().Ribbon();
    struct Case { QSize window; bool large; };
    for (Case c : {Case{{1280, 820}, true}, Case{{900, 600}, false}, Case{{640, 480}, false}}) {
        fx.Frame().resize(c.window);
        QCoreApplication::processEvents();
        // A second pass handles events posted while the first one was dealing with the resize, so
        // the sizes are measured after the layout has settled.
        QCoreApplication::processEvents();
        // Only large or not large is checked; which smaller size the bar picks at 900 or 640 is
        // left open.
        EXPECT_EQ(ribbon->ButtonSize() == CRibbonBar::SIZE_LARGE, c.large) << c.window.width();
        for (int panel = 0; panel < ribbon->PanelCount(); ++panel) {
            for (CRibbonButton* b : ribbon->PanelButtons(panel)) {
                const QString text = b->Caption();
                EXPECT_GE(b->width(), b->sizeHint().width()) << text.toStdString() << " at " << c.window.width();
                // Button positions are relative to their parent, so they are mapped to the bar
                // first. In a bar 640 wide, a button 60 wide at x = 600 would reach past the edge
                // and fail.
                const QRect inBar(b->mapTo(ribbon, QPoint(0, 0)), b->size());
                EXPECT_TRUE(ribbon->rect().contains(inBar)) << text.toStdString() << " at " << c.window.width();
                // A button reduced to its icon shows no caption, so the tooltip has to carry the
                // text.
                if (b->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                    EXPECT_EQ(b->toolTip(), b->text());
                }
            }
        }
        // The folder must exist before save, which does not create it. The result of save is not
        // checked, so a picture that cannot be written does not fail the test. The names follow
        // the window, such as main-window-900x600.png.
        QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
        fx.Frame().grab().save(QString(KESTRAVA_ARTIFACT_DIR) + QString("/main-window-%1x%2.png")
                                                                  .arg(c.window.width())
                                                                  .arg(c.window.height()));
    }
}

}  // namespace
