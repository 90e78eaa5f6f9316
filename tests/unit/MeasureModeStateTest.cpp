// The measurement mode of a channel is one value: what each mode switch
// leaves, and that a reader on another thread never sees a mode half-changed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ManualClock.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"

namespace {
// A channel without a link on a clock that sleeps at once: the modes below
// send no command, so nothing but the mode changes.
struct ModeChannel {
    ModeChannel() {
        ch.m_pClock = &clock;
        ch.m_pUi = &ui;
        ch.m_nFamily = FAMILY_QUILLON;
        ch.m_nHeadType = HEAD_ENERGY;
    }
    CManualClock clock;
    CRecordingUserInterface ui;
    CMonitorChannel ch;
};

// Every part set: a switch shows what it clears and what it keeps.
MeasureModeState AllParts(int code) {
    MeasureModeState m;
    m.code = static_cast<int16_t>(code);
    m.dbm = m.averagingRun = m.movingAverage = m.fluence = m.irradiance = m.derived = true;
    return m;
}
}  // namespace

TEST(MeasureModeState, EachSwitchClearsItsOwnParts) {
    const struct {
        int mode;
        int code;  // the code after the switch
        bool dbm, movingAverage, fluence, irradiance;
    } cases[] = {
        {MODE_POWER, MODE_POWER, false, false, false, false},
        {MODE_ENERGY, MODE_ENERGY, false, false, false, false},
        {MODE_MOVING_AVERAGE, MODE_MOVING_AVERAGE, false, true, false, false},
        {MODE_SINGLE_SHOT_ENERGY, MODE_SINGLE_SHOT_ENERGY, false, false, false, false},
        {MODE_SINGLE_SHOT_POWER, MODE_SINGLE_SHOT_POWER, true, false, false, false},  // keeps dBm
        {MODE_AVERAGE_POWER, MODE_AVERAGE_POWER, false, false, false, false},
        {MODE_DBM, MODE_DBM, true, false, false, false},
        {MODE_FLUENCE, MODE_FLUENCE, false, false, true, false},
        {MODE_IRRADIANCE, MODE_IRRADIANCE, false, false, false, true},
        // No mode: dBm and the averaging run end, the code and the rest stay.
        {MODE_NONE, MODE_ENERGY, false, true, true, true},
    };
    for (const auto& c : cases) {
        ModeChannel m;
        m.ch.SetMode(AllParts(MODE_ENERGY));
        m.ch.SetMeasureMode(c.mode, true);
        const MeasureModeState now = m.ch.Mode();
        EXPECT_EQ(now.code, c.code) << c.mode;
        EXPECT_EQ(now.dbm, c.dbm) << c.mode;
        EXPECT_FALSE(now.averagingRun) << c.mode;
        EXPECT_EQ(now.movingAverage, c.movingAverage) << c.mode;
        EXPECT_EQ(now.fluence, c.fluence) << c.mode;
        EXPECT_EQ(now.irradiance, c.irradiance) << c.mode;
        EXPECT_TRUE(now.derived) << c.mode;  // only the device's registers say so
    }
}

// A writer flips the channel between fluence and irradiance while another
// thread toggles a part of its own; the reader checks every mode it sees is
// one of the two whole modes, and no toggle is lost.
TEST(MeasureModeState, AReaderNeverSeesAHalfChangedMode) {
    constexpr int kFlips = 4000;
    constexpr int kToggles = 20000;
    ModeChannel m;
    CMonitorChannel& ch = m.ch;
    ch.SetMeasureMode(MODE_FLUENCE, true);
    std::atomic<int> running{2};
    std::atomic<int> mixed{0};
    std::atomic<long> reads{0};

    std::thread reader([&] {
        // At least a few thousand looks, and on until both writers are done.
        for (long n = 0; n < 5000 || running.load() > 0; ++n) {
            const MeasureModeState now = ch.Mode();
            const bool fluence = now.code == MODE_FLUENCE && now.fluence && !now.irradiance;
            const bool irradiance = now.code == MODE_IRRADIANCE && now.irradiance && !now.fluence;
            if (!fluence && !irradiance) ++mixed;
            if (now.dbm || now.movingAverage) ++mixed;
            reads = n + 1;
        }
    });
    std::thread flipper([&] {
        for (int i = 0; i < kFlips; ++i)
            ch.SetMeasureMode(i % 2 ? MODE_FLUENCE : MODE_IRRADIANCE, true);
        --running;
    });
    std::thread toggler([&] {
        for (int i = 0; i < kToggles; ++i)
            ch.UpdateMode([](MeasureModeState& mode) { mode.derived = !mode.derived; });
        --running;
    });
    flipper.join();
    toggler.join();
    reader.join();

    EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads";
    const MeasureModeState last = ch.Mode();
    EXPECT_EQ(last.code, MODE_FLUENCE);  // the last flip
    EXPECT_TRUE(last.fluence);
    EXPECT_FALSE(last.derived);  // an even count of toggles, none lost to a flip
}
