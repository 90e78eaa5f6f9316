// The window when the monitor goes away under it (the port hangs up, as an
// unplugged adapter): the monitor is waited for, its band says so and offers
// to cancel; the same monitor that comes back is resumed. Cancelled, the user
// is told which monitor was lost, the ribbon is back to "NO DEVICE
// Connected", the displays say so, Zero and Turbo are off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/gui/RibbonBar.h"
#include "display/TabRealTime.h"
#include "monitor/ChannelProcessing.h"
#include "panels/SettingsPages.h"
#include "panels/TabSetMeasure.h"
#include "app/gui/PCKestravaView.h"
#include "widgets/Resource.h"

namespace {

namespace fs = std::filesystem;

// A folder that stands in for /dev/serial/by-id for the test's duration.
struct ByIdFolder {
    ByIdFolder() : path(fs::temp_directory_path() / ("kestrava-window-by-id-" + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
        old = qgetenv("KESTRAVA_SERIAL_BY_ID");
        qputenv("KESTRAVA_SERIAL_BY_ID", QByteArray::fromStdString(path.string()));
    }
    ~ByIdFolder() {
        if (old.isEmpty()) qunsetenv("KESTRAVA_SERIAL_BY_ID");
        else qputenv("KESTRAVA_SERIAL_BY_ID", old);
        fs::remove_all(path);
    }
    fs::path path;
    QByteArray old;
};

// Clicks "(Cancel)" in the notice of the Real Time band of channel 0.
void ClickCancelOnTheBand(CMainFrame& frame) {
    auto* tab = static_cast<CTabRealTime*>(frame.DisplayTab(0));
    const SRealTimeState state = tab->CollectState(0);
    ASSERT_EQ(RealTimeNotice(state).toStdString(), "Reconnecting\u2026 (Cancel)");
    const QRect notice = RealTimeNoticeRect(state);
    QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(notice.right() - 4, notice.center().y()));
}

TEST(LostLinkWindow, HangUpIsWaitedForAndCancelReturnsTheWindowToItsDisconnectedState) {
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_QUILLON);
    CRibbonBar* ribbon = fx.Frame().Ribbon();
    ribbon->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    const std::string port = fx.Sim().SlavePath();
    ASSERT_TRUE(PumpUntil([&] { return ch.m_fLastValue != 0.0f; }, 20000));
    EXPECT_TRUE(ribbon->FindButton(ID_ZERO)->CommandEnabled());

    fx.Sim().Monitor().CloseAfterValues(5);
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    // Waiting: the band and the ribbon say so; what talks to the monitor is off.
    EXPECT_FALSE(ch.IsConnected());
    const std::string status = ribbon->FindButton(ID_DEVICE_STATUS)->Caption().toStdString();
    EXPECT_EQ(status.rfind("QUILLON ", 0), 0u) << status;
    EXPECT_NE(status.find("\t  Reconnecting\u2026"), std::string::npos) << status;
    EXPECT_EQ(ribbon->FindButton(ID_AUTO_CONNECT)->Caption(), "Disconnect");
    EXPECT_FALSE(ribbon->FindButton(ID_ZERO)->CommandEnabled());
    EXPECT_TRUE(fx.m_ui.Messages().isEmpty()) << fx.m_ui.Messages().join("|").toStdString();

    ClickCancelOnTheBand(fx.Frame());
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting() && !fx.m_ui.Messages().isEmpty(); }, 10000));
    EXPECT_EQ(fx.m_ui.Messages().last().toStdString(),
              "The connection to the monitor QUILLON (" + port + ") was lost.");
    EXPECT_EQ(ribbon->FindButton(ID_DEVICE_STATUS)->Caption(), "NO DEVICE Connected");
    EXPECT_EQ(ribbon->FindButton(ID_AUTO_CONNECT)->Caption(), "Connect");
    EXPECT_FALSE(ribbon->FindButton(ID_ZERO)->CommandEnabled());
    EXPECT_FALSE(ribbon->FindButton(ID_TURBO)->isEnabled());
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    EXPECT_FALSE(Processing(ch).m_realTime.m_bConnected);  // the Real Time tab shows "Disconnected"
}

// The adapter comes back under another device name (its by-id name finds
// it): the same monitor gets its wavelength back and its values go on.
TEST(LostLinkWindow, TheSameMonitorComingBackIsResumed) {
    ByIdFolder byId;
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN, "power", nullptr,
                      (byId.path / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string());
    fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    ch.SetWavelength(1000);
    ASSERT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > 5; }, 20000));

    ASSERT_TRUE(fx.Sim().Unplug());
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    fx.Sim().Monitor().ClearLog();
    ASSERT_FALSE(fx.Sim().Replug().empty());
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 30000));
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    ASSERT_FALSE(fx.m_ui.Messages().isEmpty());
    EXPECT_NE(fx.m_ui.Messages().last().toStdString().find("without values"), std::string::npos)
        << fx.m_ui.Messages().join("|").toStdString();
    bool wavelength = false;
    for (const SimLogEntry& e : fx.Sim().Monitor().Log()) wavelength = wavelength || e.command == "*PWC01000";
    EXPECT_TRUE(wavelength);
    const uint64_t values = ch.m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > values + 5; }, 10000));
    EXPECT_EQ(fx.Frame().Ribbon()->FindButton(ID_AUTO_CONNECT)->Caption(), "Disconnect");
    fx.Frame().ToggleConnection();
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(ch.IsConnected());
}

// A monitor that falls silent without its link going is opened anew: while
// it stays silent it is waited for; when it answers again it is resumed.
TEST(LostLinkWindow, ASilentMonitorIsOpenedAgainAndResumed) {
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN);
    fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > 5; }, 20000));
    fx.Sim().Monitor().SetFrozen(true);
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    EXPECT_EQ(RealTimeNotice(static_cast<CTabRealTime*>(fx.Frame().DisplayTab(0))->CollectState(0)).toStdString(),
              "Reconnecting\u2026 (Cancel)");
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(fx.Frame().Reconnecting());
    // The wait opens the port again and again to ask for the monitor: while
    // it is open, nothing else talks to the monitor (the wait has the link),
    // and the ribbon and the Measure page say the monitor is waited for.
    auto* measure = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(SETTINGS_MEASURE));
    ASSERT_NE(measure, nullptr);
    QString caption;
    bool zero = true, wavelength = true;
    EXPECT_TRUE(PumpUntil([&] {
        if (!ch.IsConnected() || !fx.Frame().Reconnecting()) return false;
        fx.Frame().UpdateCommandUi();
        measure->OnIdleUpdate();
        caption = fx.Frame().Ribbon()->FindButton(ID_DEVICE_STATUS)->Caption();
        zero = fx.Frame().Ribbon()->FindButton(ID_ZERO)->CommandEnabled();
        wavelength = measure->Edit(CTabSetMeasure::IDC_WAVELENGTH)->isEnabled();
        return ch.IsConnected();
    }, 20000));
    EXPECT_TRUE(caption.endsWith("Reconnecting\u2026")) << caption.toStdString();
    EXPECT_FALSE(zero);
    EXPECT_FALSE(wavelength);
    fx.Sim().Monitor().SetFrozen(false);
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 30000));
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_NE(fx.m_ui.Messages().join("|").toStdString().find("without values"), std::string::npos)
        << fx.m_ui.Messages().join("|").toStdString();
    const uint64_t values = ch.m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > values + 5; }, 10000));
    EXPECT_FALSE(ch.m_bStalled);
    EXPECT_TRUE(fx.Frame().Ribbon()->FindButton(ID_ZERO)->CommandEnabled());
    EXPECT_TRUE(PumpUntil([&] { return measure->Edit(CTabSetMeasure::IDC_WAVELENGTH)->isEnabled(); }, 5000));
    fx.Frame().ToggleConnection();
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(ch.IsConnected());
}

// Another monitor answering where the lost one was is not resumed: the user
// is told, and the connection ends as a lost link.
TEST(LostLinkWindow, AnotherMonitorComingBackIsNotResumed) {
    ByIdFolder byId;
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN, "power", nullptr, (byId.path / "usb-Maker_Cable-if00-port0").string());
    fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > 5; }, 20000));
    fx.Sim().SetReturnSerial("999999");
    ASSERT_TRUE(fx.Sim().Unplug());
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    ASSERT_FALSE(fx.Sim().Replug().empty());
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 30000));
    WaitForExchanges(fx.Frame());
    const std::string messages = fx.m_ui.Messages().join("|").toStdString();
    EXPECT_NE(messages.find("A different monitor (TALVEN 999999)"), std::string::npos) << messages;
    EXPECT_NE(messages.find("was lost."), std::string::npos) << messages;
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_EQ(fx.Frame().Ribbon()->FindButton(ID_AUTO_CONNECT)->Caption(), "Connect");
}

}  // namespace
