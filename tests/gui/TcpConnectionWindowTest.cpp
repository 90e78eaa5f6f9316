// Connections through "IP Selection" to a simulated monitor behind TCP, on a
// fresh window, after a serial connection and after a disconnect: each shows
// the monitor's own settings and values and changes none of them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "GuiTestSupport.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "display/DisplayGlobals.h"
#include "display/RealTimeDraw.h"
#include "display/TabRealTime.h"
#include "panels/TabSetMeasure.h"
#include "sim/TcpSimulator.h"
#include "widgets/Resource.h"

namespace {

using M = CTabSetMeasure;

bool Received(const CSimMonitor& monitor, const std::string& prefix) {
    for (const SimLogEntry& e : monitor.Log())
        if (e.command.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(TcpConnection, EveryConnectionShowsTheMonitorsSettingsAndChangesNone) {
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN, "power");
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    options.level = 1.5;
    options.clock = &fx.m_clock;
    CTcpSimulator tcp(options);
    ASSERT_TRUE(tcp.Start());
    const SimState initial = tcp.Monitor().State();
    ASSERT_TRUE(initial.autoRange);
    fx.Frame().SetEthernetTarget(0x7F000001, tcp.Port());
    fx.Frame().SetAutoConfirmDialogs(true);
    fx.Frame().View()->SetActiveTab(0);
    auto* page = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
    ASSERT_NE(page, nullptr);
    auto* realTime = static_cast<CTabRealTime*>(fx.Frame().DisplayTab(DISPLAY_REAL_TIME));
    CMonitorChannel& ch = MainChannel();
    // The opening sequence at its real pace (a TALVEN waits 3 s before its
    // settings are read): the window's timers run many times meanwhile.
    CScaledClock realPace(1.0);
    ch.m_pClock = &realPace;

    auto connectByIp = [&] {
        tcp.Monitor().ClearLog();
        fx.Frame().OnCommand(ID_BUTTON12);
        WaitForExchanges(fx.Frame());
        ASSERT_TRUE(PumpUntil(
            [&] {
                return ch.IsConnected() && ch.OverTcp() && !ch.m_bEthernetBusy &&
                       tcp.Monitor().State().streaming;
            },
            20000));
        // Values arrive and the page's idle updates run over the open link.
        ASSERT_TRUE(PumpUntil([&] { return ch.m_fLastValue > 1.0f; }, 10000));
        PumpUntil([] { return false; }, 500);

        const SimState now = tcp.Monitor().State();
        EXPECT_FALSE(Received(tcp.Monitor(), "*SCS"));
        EXPECT_EQ(now.autoRange, initial.autoRange);
        EXPECT_EQ(now.range, initial.range);
        EXPECT_EQ(ch.CurrentWavelength(), initial.wavelength);
        EXPECT_EQ(page->Edit(M::IDC_WAVELENGTH)->text(), QString::number(initial.wavelength));
        EXPECT_EQ(page->List(M::IDC_RANGE_LIST)->currentIndex(), 0) << "automatic range";
        const QString shown = RealTimeValueText(realTime->CollectState(0));
        EXPECT_TRUE(shown.endsWith(" W")) << shown.toStdString();
        fx.Frame().ToggleConnection();
        WaitForExchanges(fx.Frame());
        ASSERT_FALSE(ch.IsConnected());
    };

    {
        SCOPED_TRACE("on a fresh window");
        connectByIp();
    }
    ch.m_pClock = &fx.m_clock;
    {
        SCOPED_TRACE("after a disconnect");
        connectByIp();
    }
    {
        SCOPED_TRACE("after a serial connection");
        fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
        WaitForExchanges(fx.Frame());
        ASSERT_TRUE(PumpUntil([&] { return ch.IsConnected(); }, 10000));
        PumpUntil([] { return false; }, 300);
        fx.Frame().ToggleConnection();
        WaitForExchanges(fx.Frame());
        ASSERT_FALSE(ch.IsConnected());
        connectByIp();
    }
    tcp.Stop();
}

}  // namespace

namespace {

// A TCP monitor that drops and listens again is found again by the window
// (after its back-off), and its values go on.
TEST(TcpConnection, AMonitorThatDropsIsFoundAgain) {
    CFrameFixture fx;
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    options.clock = &fx.m_clock;
    CTcpSimulator tcp(options);
    ASSERT_TRUE(tcp.Start());
    fx.Frame().SetEthernetTarget(0x7F000001, tcp.Port());
    fx.Frame().SetAutoConfirmDialogs(true);
    CMonitorChannel& ch = MainChannel();
    // The channel counts values over the whole process.
    const uint64_t before = ch.m_nValuesProcessed;
    fx.Frame().OnCommand(ID_BUTTON12);
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(PumpUntil([&] { return ch.IsConnected() && !ch.m_bEthernetBusy && ch.m_nValuesProcessed > before + 3; },
                          20000));
    ASSERT_TRUE(tcp.Unplug());
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 20000));
    ASSERT_TRUE(tcp.Replug());
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 30000));
    ASSERT_TRUE(ch.IsConnected() && ch.OverTcp()) << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_NE(fx.m_ui.Messages().join("|").toStdString().find("without values"), std::string::npos)
        << fx.m_ui.Messages().join("|").toStdString();
    const uint64_t values = ch.m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return ch.m_nValuesProcessed > values + 3; }, 10000));
    fx.Frame().ToggleConnection();
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(ch.IsConnected());
}

}  // namespace
