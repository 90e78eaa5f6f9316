// Several monitors in one window: every connection adds a monitor while the
// others stay connected, each has a band on every display tab, a click on a
// band selects it, the pages and the ribbon act on the selected one, the
// "All Channels" commands reach every monitor, and a monitor that goes away
// ends alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>

#include "GuiTestSupport.h"
#include "app/core/StatisticsCommands.h"
#include "app/gui/AboutDlg.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "display/ChannelSelection.h"
#include "display/TabRealTime.h"
#include "panels/SettingsPages.h"
#include "panels/TabSetAcquisition.h"
#include "panels/TabSetMeasure.h"
#include "widgets/Resource.h"

namespace {

// Within 5 % of the level.
bool Near(double value, double level) { return std::abs(value - level) <= 0.05 * level; }

QString Status(CMainFrame& frame) {
    frame.UpdateCommandUi();
    return frame.Ribbon()->FindButton(ID_DEVICE_STATUS)->Caption();
}

// Clicks the middle of the Real Time band of registry entry i.
void ClickBand(CMainFrame& frame, int i) {
    auto* tab = static_cast<CTabRealTime*>(frame.DisplayTab(DISPLAY_REAL_TIME));
    const QRect band = tab->RealTimeArea(i);
    QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, band.center());
}

TEST(SeveralMonitorsWindow, TwoMonitorsStreamSideBySideAndTheSelectionDecidesWhatActsOnWhich) {
    CFrameFixture fx;
    fx.Frame().SetReconnectOnLoss(false);
    CSimulatorBench bench(fx);
    bench.Add(FAMILY_TALVEN, 0.1);
    bench.Add(FAMILY_QUILLON, 0.4);
    bench.Connect(0);
    bench.Connect(1);
    ASSERT_EQ(g_channels.size(), 2u) << fx.m_ui.Messages().join("|").toStdString();
    CMonitorChannel* a = bench.Channel(0);
    CMonitorChannel* b = bench.Channel(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, &MainChannel());
    EXPECT_NE(a, b);

    // Each band shows its own monitor's values (a thermal head takes a
    // moment to settle).
    EXPECT_TRUE(PumpUntil([&] { return Near(a->m_fLastValue, 0.1) && Near(b->m_fLastValue, 0.4); }, 20000))
        << a->m_fLastValue << " " << b->m_fLastValue;
    // The last connected is selected, and the ribbon says which of how many.
    EXPECT_EQ(SelectedIndex(), 1);
    EXPECT_TRUE(Status(fx.Frame()).startsWith("QUILLON 300002 (2 of 2)\t")) << Status(fx.Frame()).toStdString();
    auto* tab = static_cast<CTabRealTime*>(fx.Frame().DisplayTab(DISPLAY_REAL_TIME));
    EXPECT_TRUE(tab->CollectState(0).headName.contains("TALVEN 300001"));
    EXPECT_TRUE(tab->CollectState(1).bSelected);

    // A wavelength typed for the second monitor and left unconfirmed goes to
    // it when the first monitor's band is clicked, and to no other.
    auto* measure = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(SETTINGS_MEASURE));
    ASSERT_NE(measure, nullptr);
    fx.Frame().View()->SetActiveTab(SETTINGS_MEASURE);
    bench.Sim(0).Monitor().ClearLog();
    bench.Sim(1).Monitor().ClearLog();
    QLineEdit* wavelength = measure->Edit(CTabSetMeasure::IDC_WAVELENGTH);
    wavelength->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(wavelength, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(wavelength, "1000");
    ClickBand(fx.Frame(), 0);
    ASSERT_TRUE(PumpUntil([&] { return SelectedIndex() == 0; }, 5000));
    // The typed value goes on the second monitor's worker.
    WaitForExchanges(fx.Frame());
    EXPECT_TRUE(PumpUntil([&] { return bench.Received(1, "*PWC01000"); }, 5000));
    EXPECT_FALSE(bench.Received(0, "*PWC01000"));
    EXPECT_TRUE(Status(fx.Frame()).startsWith("TALVEN 300001 (1 of 2)\t")) << Status(fx.Frame()).toStdString();
    // Nothing typed is pending any more: the page shows the first monitor's wavelength.
    EXPECT_FALSE(wavelength->isModified());
    measure->RefreshFromChannel();
    EXPECT_EQ(wavelength->text(), "1064");

    // Zero acts on the selected monitor; "All Channels" on both.
    bench.Sim(0).Monitor().ClearLog();
    bench.Sim(1).Monitor().ClearLog();
    fx.Frame().Ribbon()->Trigger(ID_ZERO);
    WaitForExchanges(fx.Frame());
    EXPECT_TRUE(bench.Received(0, "*SOU"));
    EXPECT_FALSE(bench.Received(1, "*SOU") || bench.Received(1, "*COU"));
    bench.Sim(0).Monitor().ClearLog();
    fx.Frame().Ribbon()->Trigger(ID_BUTTON32771);
    WaitForExchanges(fx.Frame());
    EXPECT_TRUE(bench.Received(0, "*COU") || bench.Received(0, "*SOU"));
    EXPECT_TRUE(bench.Received(1, "*SOU"));

    // The About box has a column for each monitor.
    {
        CAboutDlg about(&fx.Frame());
        EXPECT_EQ(about.MonitorsList()->columnCount(), 3);
    }

    // The first monitor's beam against the second's.
    tab->ShowRatio(*a, *b, false);
    // (The second's reading follows its new wavelength: the ratio is of what
    // the two bands show.)
    auto ratioRight = [&] {
        const auto reading = tab->RatioReading();
        return reading && reading->pairs > 5 && reading->ratio &&
               Near(*reading->ratio, a->m_fLastValue / b->m_fLastValue);
    };
    EXPECT_TRUE(PumpUntil(ratioRight, 20000));
    SRatioState ratio = tab->CollectRatioState();
    EXPECT_EQ(tab->BandCount(), 3);
    EXPECT_TRUE(ratio.label.contains("TALVEN 300001") && ratio.label.contains("QUILLON 300002"));
    EXPECT_TRUE(RatioValueText(ratio).endsWith(" ratio")) << RatioValueText(ratio).toStdString();
    ratio.bPercent = true;
    ratio.ratio = 0.25;  // the text of a known ratio
    EXPECT_EQ(RatioValueText(ratio), "25.00 %");

    // Recording on both; the second monitor goes away: it ends alone, named,
    // and the first goes on streaming and recording.
    QTemporaryDir dir;
    for (CMonitorChannel* ch : {a, b}) {
        ch->m_rateUnit = RateUnit::Second;
        ch->m_bAcqMeasurement = true;
        ch->m_nAcqRate = 10;
        ch->m_nAcqDays = ch->m_nAcqHours = ch->m_nAcqSeconds = 0;
        ch->m_nAcqMinutes = 10;
        const std::string file = dir.filePath(ch == a ? "a.csv" : "b.csv").toStdString();
        ch->m_strPowerFile = ch->m_strEnergyFile = file;
    }
    auto* acquisition = qobject_cast<CTabSetAcquisition*>(fx.Frame().View()->Page(SETTINGS_ACQUISITION));
    ASSERT_NE(acquisition, nullptr);
    acquisition->ShowChannelSettings();
    EXPECT_EQ(CTabSetAcquisition::DefaultRecordingName(*b), "QUILLON_300002.csv");
    fx.Frame().Ribbon()->Trigger(ID_BUTTON_ALL_CHANNEL);
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(a->m_bRecording && b->m_bRecording) << fx.m_ui.Messages().join("|").toStdString();
    const qsizetype before = fx.m_ui.Messages().size();
    bench.Sim(1).Monitor().CloseAfterValues(3);
    ASSERT_TRUE(PumpUntil([&] {
        return fx.m_ui.Messages().size() > before && fx.m_ui.Messages().last().startsWith("QUILLON 300002: ");
    }, 30000)) << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_EQ(fx.m_ui.Messages().last().toStdString(),
              "QUILLON 300002: The connection to the monitor QUILLON (" + bench.Sim(1).SlavePath() + ") was lost.");
    EXPECT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], a);
    EXPECT_EQ(SelectedIndex(), 0);
    EXPECT_FALSE(tab->ShowsRatio());  // its B went
    EXPECT_TRUE(a->m_bRecording);
    const uint64_t values = a->m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return a->m_nValuesProcessed > values + 5; }, 10000));
    EXPECT_TRUE(Status(fx.Frame()).startsWith("TALVEN\t")) << Status(fx.Frame()).toStdString();
    fx.Frame().Ribbon()->Trigger(ID_STOP_AQUIS_ALL_CHANNEL);
    WaitForExchanges(fx.Frame());
    EXPECT_FALSE(a->m_bRecording);
    QFile fileA(dir.filePath("a.csv")), fileB(dir.filePath("b.csv"));
    ASSERT_TRUE(fileA.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fileB.open(QIODevice::ReadOnly));
    EXPECT_GT(fileA.readAll().count('\n'), 5);
    EXPECT_GT(fileB.readAll().count('\n'), 0);
}

TEST(SeveralMonitorsWindow, FourMonitorsAtOnceAFifthIsRefusedAndDisconnectActsOnTheSelectedOne) {
    CFrameFixture fx;
    CSimulatorBench bench(fx);
    const int families[] = {FAMILY_TALVEN, FAMILY_QUILLON, FAMILY_TALVEN, FAMILY_QUILLON, FAMILY_TALVEN};
    for (int i = 0; i < 5; ++i) bench.Add(families[i], 0.1 * (1 + i));
    for (size_t i = 0; i < 4; ++i) bench.Connect(i);
    ASSERT_EQ(g_channels.size(), 4u) << fx.m_ui.Messages().join("|").toStdString();
    for (size_t i = 0; i < 4; ++i) ASSERT_NE(bench.Channel(i), nullptr) << i;
    // Each monitor's values reach its own channel.
    EXPECT_TRUE(PumpUntil([&] {
        for (size_t i = 0; i < 4; ++i)
            if (!Near(bench.Channel(i)->m_fLastValue, 0.1 * (1 + i))) return false;
        return true;
    }, 30000));
    bench.Connect(4);
    EXPECT_EQ(g_channels.size(), 4u);
    EXPECT_EQ(fx.m_ui.Messages().last().toStdString(),
              "Four monitors are connected: disconnect one before adding another.");

    // Disconnect ends the selected monitor only; the selection stays on the
    // registry entry before it.
    CMonitorChannel* third = bench.Channel(2);
    CMonitorChannel* second = bench.Channel(1);
    ClickBand(fx.Frame(), 2);
    ASSERT_TRUE(PumpUntil([&] { return SelectedIndex() == 2; }, 5000));
    fx.Frame().Ribbon()->Trigger(ID_AUTO_CONNECT);
    WaitForExchanges(fx.Frame());
    EXPECT_EQ(g_channels.size(), 3u);
    EXPECT_EQ(bench.Channel(2), nullptr);
    EXPECT_EQ(g_channels[static_cast<size_t>(SelectedIndex())], second);
    (void)third;
    // The main channel's monitor goes too: the others keep their bands.
    fx.Frame().SelectMonitor(0);
    WaitForExchanges(fx.Frame());
    fx.Frame().Ribbon()->Trigger(ID_AUTO_CONNECT);
    WaitForExchanges(fx.Frame());
    EXPECT_EQ(g_channels.size(), 2u);
    EXPECT_FALSE(MainChannel().IsConnected());
    for (CMonitorChannel* ch : g_channels) EXPECT_TRUE(ch->IsConnected());
    // A new monitor takes the main channel again, at the end of the bands.
    bench.Connect(4);
    ASSERT_EQ(g_channels.size(), 3u) << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_EQ(g_channels[2], &MainChannel());
    EXPECT_EQ(SelectedIndex(), 2);

    fx.Frame().Ribbon()->Trigger(ID_DISCONNECT_ALL);
    WaitForExchanges(fx.Frame());
    EXPECT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], &MainChannel());
    EXPECT_FALSE(MainChannel().IsConnected());
    EXPECT_EQ(Status(fx.Frame()), "NO DEVICE Connected");
}

}  // namespace

namespace {

// One of two monitors falls silent: it alone is waited for (its band says
// so), the other streams on, and it is resumed when it answers again.
TEST(SeveralMonitorsWindow, ASilentMonitorIsWaitedForAloneAndResumed) {
    CFrameFixture fx;
    CSimulatorBench bench(fx);
    bench.Add(FAMILY_TALVEN, 0.1);
    bench.Add(FAMILY_TALVEN, 0.2);
    bench.Connect(0);
    bench.Connect(1);
    ASSERT_EQ(g_channels.size(), 2u) << fx.m_ui.Messages().join("|").toStdString();
    CMonitorChannel* a = bench.Channel(0);
    CMonitorChannel* b = bench.Channel(1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(PumpUntil([&] { return a->m_nValuesProcessed > 5 && b->m_nValuesProcessed > 5; }, 20000));

    bench.Sim(1).Monitor().SetFrozen(true);
    ASSERT_TRUE(PumpUntil([&] { return fx.Frame().Reconnecting(); }, 30000));
    auto* tab = static_cast<CTabRealTime*>(fx.Frame().DisplayTab(DISPLAY_REAL_TIME));
    EXPECT_EQ(RealTimeNotice(tab->CollectState(1)).toStdString(), "Reconnecting\u2026 (Cancel)");
    EXPECT_TRUE(RealTimeNotice(tab->CollectState(0)).isEmpty());
    EXPECT_TRUE(a->IsConnected());
    const uint64_t values = a->m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return a->m_nValuesProcessed > values + 5; }, 10000));
    EXPECT_EQ(g_channels.size(), 2u);

    bench.Sim(1).Monitor().SetFrozen(false);
    ASSERT_TRUE(PumpUntil([&] { return !fx.Frame().Reconnecting(); }, 30000));
    ASSERT_TRUE(b->IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    EXPECT_NE(fx.m_ui.Messages().join("|").toStdString().find("without values"), std::string::npos)
        << fx.m_ui.Messages().join("|").toStdString();
    const uint64_t resumed = b->m_nValuesProcessed;
    EXPECT_TRUE(PumpUntil([&] { return b->m_nValuesProcessed > resumed + 5; }, 10000));
    EXPECT_EQ(g_channels.size(), 2u);
}

}  // namespace
