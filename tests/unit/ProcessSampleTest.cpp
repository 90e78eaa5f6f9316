/*
 * Values go into a channel one at a time through ProcessSample, and the results are read back from
 * the channel and from the statistics, moving average and displays that Processing(ch) returns. In
 * the fixture tests time moves only when Feed advances the manual clock, so a run can be made to
 * end on an exact millisecond. Mode and run length are set before ToggleStatistics starts a run.
 * The last test uses a scaled clock and a second thread, and holds m_processLock while it touches
 * the processing state directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ManualClock.h"
#include "app/core/StatisticsCommands.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"

namespace {
struct ChannelFixture : ::testing::Test {
    ChannelFixture() {
        ch.m_pClock = &clock;
        ch.m_pUi = &ui;
        ch.m_linkKind = LinkKind::Tcp;  // counts as connected; nothing is sent
        ch.m_nFamily = FAMILY_TALVEN;
        ch.m_strUnit = "W";
        // Comes after m_pClock is set, so the processing state is first reached with the manual
        // clock in place.
        Processing(ch);  // time stamps on the manual clock
    }
    CStatistics& Stats() { return Processing(ch).m_statistics; }
    // The clock moves before each value, so the first one arrives stepMs after the previous event.
    // With the default of 0 all values share one time.
    void Feed(float v, int times = 1, double stepMs = 0) {
        for (int i = 0; i < times; ++i) {
            clock.AdvanceMs(stepMs);
            ch.ProcessSample(v);
        }
    }

    // Clock and user interface come before the channel, so they outlive the pointers it holds to
    // them.
    CManualClock clock;
    CRecordingUserInterface ui;
    CMonitorChannel ch;
};
}  // namespace

TEST_F(ChannelFixture, PulseRunOfTenCoversNineValues) {
    ch.SetModeCode(MODE_ENERGY);
    ch.m_nStatPulses = 10;
    ASSERT_TRUE(ToggleStatistics(ch));
    EXPECT_EQ(Stats().m_nKind, STAT_KIND_PULSE);
    Feed(1.0f, 9, 10);
    EXPECT_TRUE(Stats().m_bRunning);
    Feed(100.0f, 1, 10);  // the 10th ends the run and is not counted
    EXPECT_FALSE(Stats().m_bRunning);
    EXPECT_EQ(Stats().m_nPointCount, 9);
    // Still 1.0: the 100 that ended the run left no trace in the accumulators.
    EXPECT_EQ(Stats().m_fMaximum, 1.0f);
}

// With a limit of 4 the run covers three values of 2.0 and the fourth ends it. Although the run is
// continuous, it stops once its record is written.
TEST_F(ChannelFixture, SavedContinuousRunWithoutFileStopsAfterItsRecord) {
    ch.SetModeCode(MODE_ENERGY);
    ch.m_nStatPulses = 4;
    ch.m_bStatEnergyContinuous = true;
    ch.m_bStatEnergySave = true;
    ch.m_strStatEnergyFile = "stats.acq";
    ch.m_bEnergyMeasurement = false;  // no acquisition follows the statistics
    ToggleStatistics(ch);
    Feed(2.0f, 4, 10);
    EXPECT_FALSE(Stats().m_bRunning);
    EXPECT_EQ(Stats().m_strRecord.substr(0, 6), "2\t2\t2\t");
    EXPECT_EQ(Stats().m_nPointCount, 0);  // the restart cleared the accumulators
}

// With no duration set, a run is over as soon as a value arrives. Each run therefore holds one
// value, which is also its mean.
TEST_F(ChannelFixture, ZeroSecondRunsEndWithEveryValue) {
    ch.SetModeCode(MODE_POWER);
    ch.m_nStatMinutes = 0;
    ch.m_bStatPowerContinuous = true;
    ToggleStatistics(ch);
    for (int i = 1; i <= 5; ++i) {
        Feed(static_cast<float>(i), 1, 10);
        EXPECT_EQ(Stats().m_nPointCount, 1);
        EXPECT_EQ(Stats().m_dMean, i);
    }
    EXPECT_EQ(Stats().m_nRunCounter, 5);
    // Clearing the flag takes effect at the next value: it ends the current run and no new one
    // starts.
    ch.m_bStatPowerContinuous = false;
    Feed(9.0f);
    EXPECT_FALSE(Stats().m_bRunning);
}

TEST_F(ChannelFixture, HundredDayRunEndsOnTimeAndRunsFollowTheSeriesGrid) {
    ch.SetModeCode(MODE_POWER);
    ch.m_nStatDays = 100;
    ch.m_nStatMinutes = 0;
    ToggleStatistics(ch);
    // 100 days are 8640000000 ms, and this step stops 1 ms short. The span is longer than a 32-bit
    // millisecond count can hold (about 49.7 days), so a wrapped tick difference would end the run
    // at the wrong time.
    Feed(1.0f, 1, 8639999999.0);
    EXPECT_TRUE(Stats().m_bRunning);
    Feed(1.0f, 1, 1.0);
    EXPECT_FALSE(Stats().m_bRunning);
    EXPECT_EQ(Stats().m_nLastRunLength, 8640000);

    // Continuous one-minute runs end at series start + k minutes, whatever the delays.
    ch.m_nStatDays = 0;
    ch.m_nStatMinutes = 1;
    ch.m_bStatPowerContinuous = true;
    ToggleStatistics(ch);
    Feed(1.0f, 1, 59000);
    Feed(1.0f, 1, 2000);  // 61 s: first run ends
    EXPECT_EQ(Stats().m_nRunCounter, 1);
    Feed(1.0f, 1, 58000);  // 119 s
    EXPECT_EQ(Stats().m_nRunCounter, 1);
    // The first run ended late, at 61 s. Were the second timed from there, it would last until 121
    // s and this value would not end it.
    Feed(1.0f, 1, 1000);  // 120 s: second run ends
    EXPECT_EQ(Stats().m_nRunCounter, 2);
}

TEST_F(ChannelFixture, MovingAverageWindowFreezesAfterThePeriod) {
    ch.SetModeCode(MODE_POWER);
    SetMovingAverage(ch, true, 10);
    EXPECT_TRUE(ch.Mode().averagingRun);
    // 60 values 200 ms apart span 12 s, more than the 10 s window. The window holds 50 values, or
    // 51 if both of its ends count.
    for (int i = 0; i < 60; ++i) Feed(static_cast<float>(i), 1, 200);  // 5 values per second
    CStatistics& ma = Processing(ch).m_movingAverage;
    EXPECT_TRUE(ma.m_bWindowFull);
    EXPECT_GE(ma.m_nWindowCount, 50);
    EXPECT_LE(ma.m_nWindowCount, 51);
    const int frozen = ma.m_nWindowCount;
    for (int i = 0; i < 100; ++i) Feed(1.0f, 1, 200);
    EXPECT_EQ(ma.m_nWindowCount, frozen);  // the ring slides at a fixed length
    // After 100 ones every older value has left the ring, so the average is exactly 1.
    EXPECT_FLOAT_EQ(ch.m_fLastValue, 1.0f);
    EXPECT_FLOAT_EQ(ch.m_fLastRawValue, 1.0f);
    SetMovingAverage(ch, false, 0);
    EXPECT_FALSE(ch.Mode().averagingRun);
    Feed(7.0f);
    EXPECT_FLOAT_EQ(ch.m_fLastValue, 7.0f);
}

TEST_F(ChannelFixture, EnhancedFilteringAndTheSampleCallback) {
    SetSoftwareFilterLength(ch, 12);
    float seen = 0, raw = 0;
    ch.m_onSample = [&](float v, float r) { seen = v, raw = r; };
    Feed(6.0f);
    // The ring of 12 counts missing values as zero: 6 / 12 = 0.5. The callback gets the filtered
    // value first, then the raw one.
    EXPECT_FLOAT_EQ(ch.m_fLastValue, 0.5f);
    EXPECT_FLOAT_EQ(seen, 0.5f);
    EXPECT_FLOAT_EQ(raw, 6.0f);
    // Without this reset the next result would be (6 + 12) / 12 = 1.5 instead of 1.0.
    ResetSoftwareFilter(ch);
    Feed(12.0f);
    EXPECT_FLOAT_EQ(ch.m_fLastValue, 1.0f);
}

TEST_F(ChannelFixture, DisplaysTakeTheValue) {
    ch.SetModeCode(MODE_SINGLE_SHOT_POWER);
    ch.m_bSspArmed = true;
    ch.m_regs.Set<int32_t>(6, 20);  // range 10 m
    Feed(0.004f);
    CChannelProcessing& p = Processing(ch);
    EXPECT_FALSE(ch.m_bSspArmed);
    EXPECT_EQ(p.m_realTime.m_nFixedRange, 20);
    EXPECT_FLOAT_EQ(p.m_realTime.m_fValue, 0.004f);
    EXPECT_EQ(p.m_scope.m_samples.size(), 1u);
    // The needle's full scale follows the range register: 10 m is 0.01.
    EXPECT_FLOAT_EQ(p.m_needle.m_fFullScale, 0.01f);
    EXPECT_EQ(p.m_histogram.m_samples.size(), 1u);
    Feed(0.0f);  // zero leaves the needle alone
    EXPECT_FLOAT_EQ(p.m_needle.m_fValue, 0.004f);

    ch.UpdateMode([](MeasureModeState& m) { m.dbm = true; });
    // A negative power has no logarithm, so the display gets the lowest finite float. 0.001 W is 1
    // mW, which is 0 dBm.
    Feed(-1.0f);
    EXPECT_EQ(p.m_realTime.m_fValue, -3.4028235e38f);
    Feed(0.001f);
    EXPECT_NEAR(p.m_realTime.m_fValue, 0.0f, 1e-5);

    // All three parts change in one UpdateMode call, so no reader meets the fluence code without
    // its flag.
    ch.UpdateMode([](MeasureModeState& m) {
        m.dbm = false;
        m.code = MODE_FLUENCE;
        m.fluence = true;
    });
    // A diameter of 2 gives an area of pi, so a value of pi is shown as 1.
    ch.m_fBeamDiameter = 2.0f;
    Feed(3.14159265f);
    EXPECT_NEAR(p.m_realTime.m_fValue, 1.0f, 1e-5);
}

TEST_F(ChannelFixture, ClearDisplayDataAndToggleAll) {
    ChannelList channels{&ch};
    ch.SetModeCode(MODE_POWER);
    ToggleStatistics(ch);
    Feed(1.0f, 5, 100);
    CChannelProcessing& p = Processing(ch);
    // With false only the named display is cleared, and the real-time display has nothing to
    // clear. With true, as further down, histogram and statistics go too, whichever display is
    // named.
    ClearDisplayData(channels, 0, false, DISPLAY_REAL_TIME);  // changes nothing
    EXPECT_EQ(p.m_scope.m_samples.size(), 5u);
    EXPECT_EQ(p.m_statistics.m_nPointCount, 5);
    ClearDisplayData(channels, 0, false, DISPLAY_SCOPE);
    EXPECT_TRUE(p.m_scope.m_samples.empty());
    EXPECT_EQ(p.m_histogram.m_samples.size(), 5u);
    ClearDisplayData(channels, 0, true, DISPLAY_REAL_TIME);
    EXPECT_TRUE(p.m_histogram.m_samples.empty());
    EXPECT_EQ(p.m_statistics.m_nPointCount, 0);

    // Acts only when the statistics display is the one named. The run is still on, so the clearing
    // above emptied its values without stopping it.
    EXPECT_FALSE(ToggleStatisticsAll(channels, 0, DISPLAY_SCOPE));
    EXPECT_TRUE(p.m_statistics.m_bRunning);
    EXPECT_TRUE(ToggleStatisticsAll(channels, 0, DISPLAY_STATISTICS));
    EXPECT_FALSE(p.m_statistics.m_bRunning);
    EXPECT_TRUE(p.m_statistics.m_bDone);
    StartAllStatistics(channels);
    EXPECT_TRUE(p.m_statistics.m_bRunning);
    StopAllStatistics(channels);
    EXPECT_FALSE(p.m_statistics.m_bRunning);

    ch.m_linkKind = LinkKind::None;  // no link: the ribbon command does nothing, nor the tab's button
    EXPECT_FALSE(ToggleStatistics(ch));
    EXPECT_FALSE(p.m_statistics.m_bRunning);
    EXPECT_FALSE(ToggleStatisticsAll(channels, 0, DISPLAY_STATISTICS));
    EXPECT_FALSE(p.m_statistics.m_bRunning);
}

// Values arrive on a reader thread while the user-interface thread reads,
// resets and toggles: the processing lock keeps them apart (run under TSan).
TEST(ProcessSampleThreads, ReaderAndUserInterfaceShareTheChannel) {
    CScaledClock clock(1.0);
    CRecordingUserInterface ui;
    CMonitorChannel ch;
    ch.m_pClock = &clock;
    ch.m_pUi = &ui;
    ch.m_linkKind = LinkKind::Tcp;
    ch.SetModeCode(MODE_POWER);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int i = 0; !stop; ++i) ch.ProcessSample(static_cast<float>(i % 100) * 0.01f);
    });
    ChannelList channels{&ch};
    for (int i = 0; i < 200; ++i) {
        {
            // The reader changes these containers with every value, so direct access needs the
            // lock. The inner block releases it before the commands below run.
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            CChannelProcessing& p = Processing(ch);
            p.m_scope.Trim(true, 0);
            p.m_statistics.BuildTexts(1);
            // The volatile keeps the compiler from dropping a read whose result is unused.
            volatile size_t n = p.m_histogram.m_bins.size();
            (void)n;
        }
        if (i % 20 == 0) ClearDisplayData(channels, 0, true, DISPLAY_STATISTICS);
        if (i % 50 == 0) ToggleStatistics(ch);
        // Runs at every 30th pass: on at multiples of 60, off at the passes between.
        if (i % 30 == 0) SetMovingAverage(ch, i % 60 == 0, 1);
        std::this_thread::yield();
    }
    // Must come before join, because the reader loops until it sees the flag.
    stop = true;
    reader.join();
    // No values are compared; reaching this line without a crash or deadlock is the result.
    SUCCEED();
}
