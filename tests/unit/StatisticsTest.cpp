/*
 * Feeds samples to a CStatistics and checks its running figures, then the texts and the
 * tab-separated record made from them. Started sets the kind, resets and starts, in that order,
 * and a sample added before Start is not counted. AddSample updates the numeric fields at once,
 * while the strings change when BuildTexts or BuildRecord is called. Time comes from a manual
 * clock, so no time passes unless a test advances it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ManualClock.h"
#include "processing/Statistics.h"

namespace {
// The returned object goes on using the caller's clock, so the clock has to outlive it.
CStatistics Started(CManualClock& clock, int kind = STAT_KIND_TIME) {
    CStatistics s(&clock);
    s.m_nKind = kind;
    s.ResetStatistics();
    s.Start();
    return s;
}
}  // namespace

TEST(Statistics, ValuesOneTwoThree) {
    CManualClock clock;
    CStatistics s = Started(clock);
    for (float v : {1.0f, 2.0f, 3.0f}) s.AddSample(v);
    EXPECT_DOUBLE_EQ(s.m_dMean, 2.0);
    // (1 + 4 + 9) / 3 = 14/3, and less the squared mean, 4, this leaves the variance 2/3. The
    // divisor is the number of points, not one less.
    EXPECT_NEAR(s.m_dMeanSquares, 14.0 / 3.0, 1e-12);
    EXPECT_NEAR(s.m_fStdDeviation, std::sqrt(2.0 / 3.0), 1e-5);
    // Both stabilities are percentages of the mean: (3 - 1) / 2 gives 100 %, and 0.8165 / 2 gives
    // 40.82 %.
    EXPECT_FLOAT_EQ(s.m_fPtpStability, 100.0f);
    EXPECT_NEAR(s.m_fRmsStability, 40.8248, 1e-3);
    EXPECT_EQ(s.m_fMinimum, 1.0f);
    EXPECT_EQ(s.m_fMaximum, 3.0f);
    EXPECT_EQ(s.m_nPointCount, 3);

    s.BuildRecord(0);
    EXPECT_EQ(s.m_strValues, "2.000 W\r\n3.00 W\r\n1.00 W\r\n40.82 %\r\n100.0 %\r\n0.816 W\r\n");
    // The record has the same order as the lines above, mean, maximum, minimum, RMS, peak-to-peak,
    // deviation, but plain numbers without units, each followed by a tab, the last one too.
    EXPECT_EQ(s.m_strRecord, "2\t3\t1\t40.8248\t100\t0.816497\t");
    EXPECT_EQ(s.m_strPoints, "3 points");
}

// A large mean with a small spread: the deviation must not cancel to 0 (nor
// the stabilities with it) while the peak-to-peak shows the spread.
TEST(Statistics, LargeMeanSmallSpreadKeepsItsDeviation) {
    struct Case {
        float base, step;
        int count;
    };
    // At 1.0e6 the squares are near 1e12, where doubles lie about 0.00012 apart, while the
    // variance is about 0.375. Taking the squared mean from the mean of squares would miss the
    // tolerance used below.
    for (const Case c : {Case{1000.0f, 0.001f, 50}, Case{1.0e6f, 0.125f, 1000}, Case{12.5f, 1e-5f, 20000},
                         Case{-250.0f, 0.002f, 300}}) {
        CManualClock clock;
        CStatistics s = Started(clock);
        std::vector<float> values;
        for (int i = 1; i <= c.count; ++i) {
            // A sawtooth, so the values repeat over a long run as a real signal's do.
            values.push_back(c.base + c.step * static_cast<float>(i % 17));
            s.AddSample(values.back());
        }
        long double sum = 0;
        for (float v : values) sum += v;
        // The reference takes two passes, first the mean and then the deviations from it, so no
        // large squares are subtracted from each other.
        const long double mean = sum / values.size();
        long double squares = 0;
        for (float v : values) squares += (v - mean) * (v - mean);
        const double reference = static_cast<double>(std::sqrt(squares / values.size()));
        SCOPED_TRACE(testing::Message() << "base " << c.base << ", step " << c.step);
        ASSERT_GT(reference, 0.0);
        EXPECT_NEAR(s.m_dMean, static_cast<double>(mean), std::fabs(static_cast<double>(mean)) * 1e-12);
        EXPECT_NEAR(s.m_fStdDeviation, reference, reference * 1e-5);
        // Stabilities are magnitudes, percent of the mean.
        const double rms = std::fabs(reference / static_cast<double>(mean) * 100.0);
        EXPECT_NEAR(s.m_fRmsStability, rms, rms * 1e-5);
        EXPECT_GT(s.m_fMaximum - s.m_fMinimum, 0.0f);
        s.BuildRecord(3);
        // A figure that had collapsed to zero would stand in the record as a lone 0 between two
        // tabs.
        EXPECT_EQ(s.m_strRecord.find("\t0\t"), std::string::npos) << s.m_strRecord;
    }
}

TEST(Statistics, SingleValueAndStoppedAccumulator) {
    CManualClock clock;
    CStatistics s = Started(clock);
    s.AddSample(5.0f);
    EXPECT_EQ(s.m_fStdDeviation, 0.0f);
    EXPECT_EQ(s.m_fPtpStability, 0.0f);
    EXPECT_EQ(s.m_fRmsStability, 0.0f);

    CStatistics idle(&clock);
    idle.AddSample(5.0f);
    EXPECT_EQ(idle.m_nPointCount, 0);
    EXPECT_EQ(idle.m_fMinimum, 0.0f);  // sentinels only after a reset
    EXPECT_EQ(idle.m_fMaximum, 0.0f);
}

TEST(Statistics, PulseKindCountsRateAndEnergyTexts) {
    CManualClock clock;
    CStatistics s = Started(clock, STAT_KIND_PULSE);
    s.m_strUnit = "J";
    for (int i = 0; i < 10; ++i) {
        // The clock moves before each sample, so ten pulses span 1000 ms and the rate is 10 Hz.
        // Ten pulses of 2 mJ in that second make 20 mW.
        clock.AdvanceMs(100);
        s.AddSample(0.002f);
    }
    EXPECT_EQ(s.m_nPulseCount, 10);
    EXPECT_NEAR(s.m_fRepRate, 10.0f, 1e-3);
    EXPECT_NEAR(s.m_fAveragePower, 0.02f, 1e-6);
    s.BuildRecord(0);
    EXPECT_EQ(s.m_strRepRate, "10.0 Hz");
    // Seven statistics lines plus the standard deviation, the average power in W.
    EXPECT_NE(s.m_strValues.find("10.0 Hz\r\n20.0 mW\r\n"), std::string::npos) << s.m_strValues;
    EXPECT_EQ(s.m_strRecord, "0.002\t0.002\t0.002\t0\t0\t10\t0.02\t0\t");
}

TEST(Statistics, OutTextsAndRecordFields) {
    CManualClock clock;
    CStatistics s = Started(clock);
    // 1e9 lies beyond the largest display range, so the mean, maximum and minimum are all written
    // as "Out".
    s.AddSample(1e9f);
    s.BuildRecord(0);
    EXPECT_EQ(s.m_strValues.substr(0, 5), "Out\r\n");
    EXPECT_EQ(s.m_strRecord.substr(0, 12), "Out\tOut\tOut\t");
    // Zero mean: stabilities are NaN, written "Out".
    CStatistics z = Started(clock);
    z.AddSample(0.0f);
    z.BuildTexts(0);
    EXPECT_EQ(z.m_strRms, "Out");
    // No elapsed time: the repetition rate is infinite and shown "Out".
    CStatistics r = Started(clock);
    r.AddSample(1.0f);
    r.BuildTexts(0);
    EXPECT_EQ(r.m_strRepRate, "Out");
}

TEST(Statistics, ResetSentinelsAndStart) {
    CManualClock clock;
    CStatistics s = Started(clock);
    s.AddSample(2.0f);
    s.m_strRecord = "x";
    s.ResetStatistics();
    // A reset counts one more run and leaves the accumulator running. Start sets the counter back
    // to 0 and empties the record.
    EXPECT_EQ(s.m_nRunCounter, 1);
    // With the extremes at the opposite ends of the float range, the first sample replaces both.
    EXPECT_EQ(s.m_fMinimum, 3.4028235e38f);
    EXPECT_EQ(s.m_fMaximum, -3.4028235e38f);
    EXPECT_EQ(s.m_nPointCount, 0);
    EXPECT_TRUE(s.m_bRunning);
    s.Start();
    EXPECT_EQ(s.m_nRunCounter, 0);
    EXPECT_TRUE(s.m_strRecord.empty());
}

TEST(Statistics, MovingWindowGrowsThenSlides) {
    CManualClock clock;
    CStatistics s = Started(clock);
    s.m_bWindowEnabled = true;
    for (float v : {1.0f, 2.0f, 3.0f}) s.AddSample(v);
    EXPECT_DOUBLE_EQ(s.m_dWindowAverage, 2.0);
    // Marking the window full by hand fixes its size at three values. From then on each sample
    // overwrites the one at the index, starting with the oldest.
    s.m_bWindowFull = true;
    s.m_nWindowIndex = 0;
    s.AddSample(10.0f);  // replaces the 1
    // (10 + 2 + 3) / 3 = 5, and after the next sample (10 + 10 + 3) / 3 = 23/3.
    EXPECT_DOUBLE_EQ(s.m_dWindowAverage, 5.0);
    s.AddSample(10.0f);  // replaces the 2
    EXPECT_DOUBLE_EQ(s.m_dWindowAverage, 23.0 / 3.0);
    EXPECT_EQ(s.m_nWindowCount, 3);
    // Long sliding keeps the running sum equal to the window's exact sum.
    for (int i = 0; i < 100000; ++i) s.AddSample(0.1f * (i % 7));
    // Summed afresh from the stored values, to show rounding errors that a sum corrected 100000
    // times could have gathered.
    double exact = 0;
    for (float v : s.m_window) exact += v;
    EXPECT_NEAR(s.m_dWindowAverage, exact / 3.0, 1e-9);
}
