#include <gtest/gtest.h>

#include <cmath>

#include "ManualClock.h"
#include "processing/AverageGraph.h"
#include "processing/FilterRing.h"
#include "processing/HistogramGraph.h"
#include "processing/ScopeGraph.h"

TEST(ScopeGraph, TrimByCountKeepsLimitAndNeverBelowFour) {
    CManualClock clock;
    CScopeGraph scope(&clock);
    for (int i = 0; i < 1500; ++i) scope.AddSample(static_cast<float>(i));
    scope.Trim(false, clock.GetTickCount());
    ASSERT_EQ(scope.m_samples.size(), 1000u);
    EXPECT_EQ(scope.m_samples.front().m_fValue, 500.0f);
    EXPECT_EQ(scope.m_nDrawnCount, 1000);
    scope.m_nPointLimit = 1;
    scope.Trim(false, clock.GetTickCount());
    EXPECT_EQ(scope.m_samples.size(), 3u);  // trimming stops once 3 samples remain
}

TEST(ScopeGraph, TrimByTimeAndClipping) {
    CManualClock clock;
    CScopeGraph scope(&clock);
    const uint32_t tabStart = clock.GetTickCount();
    scope.m_fTimeWindow = 5.0f;
    for (int i = 0; i < 20; ++i) {
        scope.AddSample(i == 3 ? 1e9f : (i == 4 ? -1e9f : 1.0f));
        clock.AdvanceMs(1000);
    }
    EXPECT_EQ(scope.m_samples[3].m_fValue, 3e8f);
    EXPECT_EQ(scope.m_samples[4].m_fValue, -3e8f);
    scope.Trim(true, tabStart);
    // Now is 20 s; samples older than 5 s are gone: times 15..19 remain.
    ASSERT_EQ(scope.m_samples.size(), 5u);
    EXPECT_FLOAT_EQ(scope.m_samples.front().m_fTime, 15.0f);
    scope.Reset();
    EXPECT_TRUE(scope.m_samples.empty());
    EXPECT_EQ(scope.m_nSampleCounter, 0);
}

TEST(ScopeGraph, MemoryStaysBoundedAtHugeWindows) {
    CManualClock clock;
    CScopeGraph scope(&clock);
    scope.m_fTimeWindow = 3000000.0f;
    const int total = 5 * static_cast<int>(CScopeGraph::kMaxStored);
    for (int i = 0; i < total; ++i) {
        scope.AddSample(1.0f);
        if (i % 5 == 0) clock.AdvanceMs(1);
    }
    scope.Trim(true, 0);
    EXPECT_LT(scope.m_samples.size(), CScopeGraph::kMaxStored);
    EXPECT_GE(scope.m_samples.size(), CScopeGraph::kMaxStored / 2);
    EXPECT_EQ(scope.Decimation(), 8);
    EXPECT_EQ(scope.m_nSampleCounter, total);
    // The oldest and newest times still span the whole run.
    EXPECT_LT(scope.m_samples.front().m_fTime, 0.01f);
    EXPECT_GT(scope.m_samples.back().m_fTime, total / 5000.0f - 0.01f);
}

TEST(AverageGraph, PeriodsOnAFixedGridAndFiftyPoints) {
    CManualClock clock;
    CAverageGraph graph(&clock);
    graph.Reset();
    // Values every 500 ms; the first point comes with the first value more than 10 s after the reset.
    int points = 0;
    for (int i = 1; i <= 21; ++i) {
        clock.AdvanceMs(500);
        graph.AddSample(static_cast<float>(i), 3e8f);
        if (graph.m_nPointCount != points) {
            points = graph.m_nPointCount;
            EXPECT_EQ(i, 21);
        }
    }
    ASSERT_EQ(graph.m_points.size(), 1u);
    EXPECT_FLOAT_EQ(graph.m_points[0].m_fTime, 10.5f);
    EXPECT_FLOAT_EQ(graph.m_points[0].m_fMinimum, 1.0f);
    EXPECT_FLOAT_EQ(graph.m_points[0].m_fMaximum, 21.0f);
    EXPECT_FLOAT_EQ(graph.m_points[0].m_fMean, 11.0f);
    EXPECT_FLOAT_EQ(graph.m_fYMaximum, 21.0f);
    // After a long pause every value ends a period until the grid catches up.
    clock.AdvanceMs(35000);
    graph.AddSample(1.0f, 3e8f);
    graph.AddSample(1.0f, 3e8f);
    graph.AddSample(1.0f, 3e8f);
    graph.AddSample(1.0f, 3e8f);
    EXPECT_EQ(graph.m_nPointCount, 4);
    // The 51st point pushes out the first.
    for (int i = 0; i < 60; ++i) {
        clock.AdvanceMs(10001);
        graph.AddSample(2e9f, 0.3f);  // beyond the table: drawn at the given full scale
    }
    EXPECT_EQ(graph.m_points.size(), 50u);
    EXPECT_FLOAT_EQ(graph.m_points.back().m_fMaximum, 0.3f);
}

TEST(HistogramGraph, SpanAndBinsGrowWithTheFirstValues) {
    CHistogramGraph h;
    h.AddSample(5.0f);
    EXPECT_FLOAT_EQ(h.m_fValueMinimum, 4.9995f);
    EXPECT_FLOAT_EQ(h.m_fValueMaximum, 5.0005f);
    EXPECT_EQ(h.m_bins.size(), 1u);
    h.AddSample(5.0f);
    EXPECT_EQ(h.m_bins.size(), 2u);
    for (int i = 0; i < 20; ++i) h.AddSample(5.0f);
    EXPECT_EQ(h.m_bins.size(), 10u);
    int total = 0;
    for (const auto& b : h.m_bins) total += b.m_nCount;
    EXPECT_EQ(total, 22);
    EXPECT_FLOAT_EQ(h.m_fYMaximum, 22.0f);  // every 5.0 lands in one bin
}

TEST(HistogramGraph, MinusOneSpanPeriodAndWidening) {
    CHistogramGraph minus;
    minus.AddSample(-1.0f);
    EXPECT_FLOAT_EQ(minus.m_fValueMinimum, -1.0002f);
    EXPECT_FLOAT_EQ(minus.m_fValueMaximum, -1.0f);
    EXPECT_EQ(minus.m_samples[0].m_nBin, 0);

    CHistogramGraph h;
    h.m_nPeriod = 100;
    for (int i = 0; i < 100; ++i) h.AddSample(static_cast<float>(i % 10));
    const int firstBin = h.m_samples.front().m_nBin;
    const int before = h.m_bins[firstBin].m_nCount;
    h.AddSample(5.0f);  // inside the span: the 101st value drops the first one's count
    EXPECT_EQ(h.m_samples.size(), 100u);
    EXPECT_EQ(h.m_bins[firstBin].m_nCount, before - (firstBin == h.m_samples.back().m_nBin ? 0 : 1));
    h.AddSample(50.0f);  // widens the span: everything is counted again
    int total = 0;
    for (const auto& b : h.m_bins) total += b.m_nCount;
    EXPECT_EQ(total, 100);
    EXPECT_GT(h.m_fValueMaximum, 50.0f);
    h.AddSample(std::nanf(""));  // counted nowhere, harms nothing
    EXPECT_EQ(h.m_samples.back().m_nBin, -1);
    h.Reset();
    EXPECT_TRUE(h.m_samples.empty());
    EXPECT_EQ(h.m_bins.size(), 10u);
}

TEST(HistogramGraph, NaNNeverSpansNorCounts) {
    CHistogramGraph h;
    h.Reset();
    h.AddSample(std::nanf(""));  // the first value after a reset
    h.AddSample(2.0f);
    h.AddSample(3.0f);
    h.AddSample(std::nanf(""));
    EXPECT_TRUE(std::isfinite(h.m_fValueMinimum));
    EXPECT_TRUE(std::isfinite(h.m_fValueMaximum));
    EXPECT_LT(h.m_fValueMinimum, 2.0f);
    EXPECT_GT(h.m_fValueMaximum, 3.0f);
    int total = 0;
    for (const auto& b : h.m_bins) total += b.m_nCount;
    EXPECT_EQ(total, 2);
    EXPECT_EQ(h.m_samples.size(), 4u);
}

TEST(FilterRing, EnhancedFilteringTwelve) {
    CFilterRing ring;
    ring.SetLength(12);
    EXPECT_FLOAT_EQ(ring.Apply(12.0f), 1.0f);  // missing values count as zero
    for (int i = 0; i < 11; ++i) ring.Apply(12.0f);
    EXPECT_FLOAT_EQ(ring.Average(), 12.0f);
    // Once full, the ring holds the last 12 values.
    for (int i = 0; i < 12; ++i) ring.Apply(24.0f);
    EXPECT_FLOAT_EQ(ring.Average(), 24.0f);
    ring.Apply(0.0f);
    EXPECT_FLOAT_EQ(ring.Average(), 22.0f);
    CFilterRing off;
    EXPECT_EQ(off.Apply(7.0f), 7.0f);
}
