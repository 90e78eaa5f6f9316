// The five graph displays drawn offscreen: pixels probed at the positions
// their layouts give, label texts and their order, and the tabs fed by the
// channel's processing.
#include <gtest/gtest.h>

#include <QAction>
#include <QPainter>
#include <cmath>

#include "GuiTestSupport.h"
#include "app/core/StatisticsCommands.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "display/AveragingDraw.h"
#include "display/GraphFrame.h"
#include "display/HistogramDraw.h"
#include "display/NeedleDraw.h"
#include "display/RealTimeDraw.h"
#include "display/ScopeDraw.h"
#include "display/StatisticsDraw.h"
#include "display/TabAveraging.h"
#include "display/TabHistogram.h"
#include "display/TabNeedle.h"
#include "display/TabRealTime.h"
#include "display/TabScope.h"
#include "display/TabStat.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/Snapshot.h"
#include "processing/UnitRanges.h"
#include "widgets/ColoredToolBar.h"
#include "widgets/Images.h"
#include "widgets/LookColors.h"
#include "widgets/Resource.h"

namespace {

const QRgb kWhite = 0xFFFFFF;
const QRgb kNavy = 0x000D19;
const QRgb kBlue = 0x00AEEF;
const QRgb kYellow = 0xFFE226;
const QRgb kRowBlue = 0x008BBF;

// Pixels of text (antialiased) near a colour, inside a rectangle.
int CountNear(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 150)
                ++n;
        }
    return n;
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// Whether the colour is found within d pixels of (x, y).
bool Near(const QImage& image, int x, int y, QRgb colour, int d = 1) {
    for (int dy = -d; dy <= d; ++dy)
        for (int dx = -d; dx <= d; ++dx)
            if (image.rect().contains(x + dx, y + dy) && At(image, x + dx, y + dy) == (colour & 0xFFFFFF))
                return true;
    return false;
}

template <typename Draw>
QImage Render(int w, int h, Draw draw) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(DisplayBackground());
    QPainter painter(&image);
    draw(painter);
    return image;
}

// The plot of a 760 × 600 band with the Scope's margins (120, 120, 75, 35).
const QRect kPlot = EdgeRect(120, 120, 760 - 75, 600 - 35);

SScopeState ScopeOf(const std::vector<CGraphData>& samples) {
    SScopeState s;
    s.band = QRect(0, 0, 760, 600);
    s.plot = kPlot;
    s.headName = "KP30";
    s.yMinimum = 0.0f;
    s.yMaximum = 10.0f;
    s.drawnCount = static_cast<int>(samples.size());
    s.sampleCount = static_cast<int>(samples.size());
    s.sampleCounter = s.sampleCount;
    const int n = s.sampleCount - 1;
    if (n >= 0) {
        s.trace.push_back(samples[0]);
        for (int i = 0; i <= n; i += ScopeStep(n)) s.trace.push_back(samples[i]);
        s.firstTime = samples.front().m_fTime;
        s.lastTime = samples.back().m_fTime;
    }
    return s;
}

TEST(ScopeDisplay, TraceGridAndLabelsWhereTheLayoutPutsThem) {
    std::vector<CGraphData> samples;
    for (int i = 0; i <= 100; ++i) samples.push_back({i * 0.1f, (i % 20) * 0.5f});
    SScopeState s = ScopeOf(samples);
    QImage image = Render(760, 600, [&](QPainter& p) { DrawScope(p, s); });

    // Sample 40 (t = 4 s, value 0) and sample 50 (t = 5 s, value 5): x = t / 10 × w + L.
    const int w = kPlot.width(), h = kPlot.height(), L = kPlot.left(), T = kPlot.top(), B = T + h;
    const int x50 = static_cast<int>(5.0f / 10.0f * w + L);
    EXPECT_TRUE(Near(image, x50, static_cast<int>(ScopeY(s, 5.0f)), kBlue));
    EXPECT_FLOAT_EQ(ScopeY(s, 5.0f), B - 1 - 0.5f * h);
    // The frame is white; the grid lines are dotted: about every other pixel white.
    EXPECT_EQ(At(image, L, T + 50), kWhite);
    const int gx = FifthX(kPlot, 3);
    int white = 0;
    for (int y = T + 1; y < T + 101; ++y) white += At(image, gx, y) == kWhite;
    EXPECT_GE(white, 35);
    EXPECT_LE(white, 65);
    // Labels in order, below the plot and left of it.
    std::vector<QString> x, y;
    for (auto& [pos, text] : ScopeXLabels(s)) x.push_back(text);
    for (auto& [pos, text] : ScopeYLabels(s)) y.push_back(text);
    EXPECT_EQ(x, (std::vector<QString>{"0.0 sec", "2.0 sec", "4.0 sec", "6.0 sec", "8.0 sec", "10.0 sec"}));
    EXPECT_EQ(y, (std::vector<QString>{"10.00 W", "8.000 W", "6.000 W", "4.000 W", "2.000 W", "0.0000 pW"}));
    EXPECT_GT(CountNear(image, QRect(L - 30, B + 6, 60, 14), Qt::white), 10);
    EXPECT_GT(CountNear(image, QRect(0, T - 7, L - 3, 14), Qt::white), 10);
    EXPECT_EQ(CountPixels(image, QRect(L - 2, T - 20, 2, h), kWhite), 0);  // right-aligned 3 px left of L
}

TEST(ScopeDisplay, EdgeCases) {
    // One sample: a point at the left edge, the same time at both ends.
    SScopeState one = ScopeOf({{3.0f, 2.0f}});
    for (const QPoint& p : ScopeTracePoints(one)) EXPECT_LE(p.x(), kPlot.left() + 1);
    EXPECT_EQ(ScopeXLabels(one).front().second, "3.0 sec");
    EXPECT_EQ(ScopeXLabels(one).back().second, "3.0 sec");

    // All samples equal with automatic Y: a horizontal line in the middle.
    std::vector<CGraphData> flat;
    for (int i = 0; i < 10; ++i) flat.push_back({i * 1.0f, 4.0f});
    SScopeState equal = ScopeOf(flat);
    equal.yMinimum = equal.yMaximum = 4.0f;
    for (const QPoint& p : ScopeTracePoints(equal)) EXPECT_EQ(p.y(), kPlot.top() + kPlot.height() / 2);
    QImage image = Render(760, 600, [&](QPainter& p) { DrawScope(p, equal); });
    EXPECT_TRUE(Near(image, kPlot.center().x(), kPlot.top() + kPlot.height() / 2, kBlue));

    // Pulse numbers: 1000 samples, counter 4000.
    equal.bPulseDisplay = true;
    equal.sampleCount = 1000;
    equal.sampleCounter = 4000;
    std::vector<QString> pulses;
    for (auto& [pos, text] : ScopeXLabels(equal)) pulses.push_back(text);
    EXPECT_EQ(pulses, (std::vector<QString>{"3000", "3200", "3400", "3600", "3800", "4000"}));

    // A first sample at 0.4 s is labelled 0.0 sec.
    SScopeState late = ScopeOf({{0.4f, 1.0f}, {5.4f, 1.0f}});
    EXPECT_EQ(ScopeXLabels(late).front().second, "0.0 sec");
    // Values far outside the Y range stay inside the plot.
    late.trace[1].m_fValue = 1e9f;
    for (const QPoint& p : ScopeTracePoints(late)) EXPECT_TRUE(kPlot.adjusted(0, 0, 0, 0).contains(p));
}

TEST(ScopeDisplay, AMillionSamplesAreDrawnAsAboutFifteenHundredSegments) {
    CManualClock clock;
    CScopeGraph graph(&clock);
    graph.m_fTimeWindow = 1e6f;
    for (int i = 0; i < 1000000; ++i) {
        graph.AddSample(static_cast<float>(i % 1000));
        if (i % 100 == 0) clock.Advance(1);
    }
    SScopeState s;
    CopyScopeSeries(graph, s);
    EXPECT_LE(s.trace.size(), 1502u);
    EXPECT_GE(s.trace.size(), 1400u);
    // Extremes and mean kept along the way equal those of the stored samples.
    EXPECT_EQ(graph.Largest(), 999.0f);
    EXPECT_EQ(graph.Smallest(), 0.0f);
    EXPECT_NEAR(graph.Mean(), 499.5f, 1e-3);
    graph.m_nPointLimit = 10;
    graph.Trim(false, 0);
    EXPECT_EQ(graph.Largest(), 999.0f);
    EXPECT_EQ(graph.Smallest(), 990.0f);
    EXPECT_NEAR(graph.Mean(), 994.5f, 1e-3);
}

TEST(ScopeDisplay, StatisticsLinesInTheirColours) {
    std::vector<CGraphData> samples;
    for (int i = 0; i <= 10; ++i) samples.push_back({i * 1.0f, i * 1.0f});
    SScopeState s = ScopeOf(samples);
    s.bShowStatistics = true;
    s.mean = 5.0f;
    s.minimum = 0.0f;
    s.maximum = 10.0f;
    QImage image = Render(760, 600, [&](QPainter& p) { DrawScope(p, s); });
    const int x = kPlot.left() + 30;
    EXPECT_TRUE(Near(image, x, static_cast<int>(ScopeY(s, 5.0f)), kYellow));
    EXPECT_TRUE(Near(image, x, static_cast<int>(ScopeY(s, 0.0f)), qRgb(57, 181, 74)));
    EXPECT_TRUE(Near(image, x, kPlot.top(), qRgb(237, 28, 36)));
    // Their values to the right of the plot, in the same colours.
    const int R = kPlot.left() + kPlot.width();
    EXPECT_GT(CountNear(image, QRect(R + 3, static_cast<int>(ScopeY(s, 5.0f)) - 7, 70, 14), QColor(255, 226, 38)), 10);
}

// ---------------------------------------------------------------- needle

CNeedleGauge LaidOutGauge(float value, float fullScale) {
    CNeedleGauge g;
    g.Layout(760, 600, 1, 0);
    g.m_fValue = value;
    g.m_fFullScale = fullScale;
    g.m_bAutomaticScale = true;
    g.m_bNoValueYet = false;
    g.m_nScaleRow = FindUnitRange(fullScale * 0.999f, 0);
    return g;
}

TEST(NeedleDisplay, GeometryTicksAndNeedleAngle) {
    CNeedleGauge g = LaidOutGauge(1.5f, 3.0f);
    // x = 760 - 250 = 510: radius = trunc(300 × 510 / 640) = 239.
    EXPECT_EQ(g.m_nRadius, 239);
    EXPECT_EQ(g.m_nOuterExtent, 47);
    EXPECT_EQ(g.m_nOffsetY, 150);
    // Tick 50 straight up, all ticks end at radius + outer extent.
    const int cx = g.m_nMediumInset + g.m_nRadius + 150;
    const int cy = g.m_nVerticalBase + g.m_nRadius - 80 + 150;
    EXPECT_NEAR(g.m_tickOuter[50].x, cx, 1);
    EXPECT_NEAR(g.m_tickOuter[50].y, cy - 286, 1);
    EXPECT_NEAR(g.m_tickInner[50].y, cy - 239, 1);
    EXPECT_NEAR(g.m_tickInner[55].y, cy - 239 - g.m_nMediumInset, 2);
    // Half scale points straight up; a quarter at 67.5°.
    EXPECT_NEAR(NeedleAngle(g, 1.5f), 1.5708f, 1e-4);
    EXPECT_NEAR(NeedleAngle(g, 0.75f), 0.7854f + 0.3927f, 1e-4);
    EXPECT_FLOAT_EQ(NeedleAngle(g, 5.0f), 2.3562f);  // above full scale: right end
    EXPECT_FLOAT_EQ(NeedleAngle(g, -1.0f), 0.7854f);  // below 0: left end

    SNeedleState s;
    s.gauge = g;
    QImage image = Render(760, 600, [&](QPainter& p) { DrawNeedle(p, s); });
    // The needle's body, straight up at half scale, is white; so is the tick ring.
    const QPoint mid = NeedlePoint(g, 1.5708f, (g.m_nNeedleBaseRadius + g.m_nNeedleTipRadius) / 2.0f + 20);
    EXPECT_EQ(At(image, mid.x(), mid.y()), kWhite);
    const QPoint side = NeedlePoint(g, 1.2f, (g.m_nNeedleBaseRadius + g.m_nNeedleTipRadius) / 2.0f + 20);
    EXPECT_EQ(At(image, side.x(), side.y()), kNavy);
    EXPECT_EQ(At(image, g.m_tickOuter[0].x - 1, g.m_tickOuter[0].y), kWhite);
}

TEST(NeedleDisplay, DivisionLabelsUnitAndMarkers) {
    CNeedleGauge g = LaidOutGauge(0.0015f, 0.003f);
    SNeedleState s;
    s.gauge = g;
    s.unit = "W";
    EXPECT_EQ(NeedleDivisionText(g, 0), "3.0");
    EXPECT_EQ(NeedleDivisionText(g, 5), "1.5");
    EXPECT_EQ(NeedleDivisionText(g, 10), "0.0");
    EXPECT_EQ(NeedleUnitText(s), "mW");
    s.gauge.m_fMaximumMarker = 0.002f;
    EXPECT_EQ(NeedleMarkerText(s, 0.002f, true), "2.0 mW");
    s.digits = 2;
    EXPECT_EQ(NeedleMarkerText(s, 0.001f, false), "1.000 mW");
    EXPECT_EQ(NeedleMarkerText(s, 4e8f, true), "Out mW");

    // Markers drawn as needles in their colours.
    s.gauge.m_bShowMaximum = true;
    s.gauge.m_bShowMinimum = true;
    s.gauge.m_fMinimumMarker = 0.0005f;
    QImage image = Render(760, 600, [&](QPainter& p) { DrawNeedle(p, s); });
    const float r = (g.m_nNeedleBaseRadius + g.m_nNeedleTipRadius) / 2.0f + 20;
    const QPoint maxPoint = NeedlePoint(g, NeedleAngle(g, 0.002f), r);
    const QPoint minPoint = NeedlePoint(g, NeedleAngle(g, 0.0005f), r);
    EXPECT_TRUE(Near(image, maxPoint.x(), maxPoint.y(), qRgb(237, 28, 36)));
    EXPECT_TRUE(Near(image, minPoint.x(), minPoint.y(), qRgb(57, 181, 74)));
}

TEST(NeedleDisplay, FirstChangeOfAMarkerStartsItAtTheCurrentValue) {
    CNeedleGauge g;
    g.SetShowMinimum(true);  // no value yet: the first change stays pending
    EXPECT_TRUE(g.m_bMinimumFirstChange);
    g.m_fValue = 2.0f;
    g.m_bNoValueYet = false;
    g.SetShowMaximum(true);
    EXPECT_EQ(g.m_fMaximumMarker, 2.0f);
    g.SetShowMinimum(false);
    EXPECT_EQ(g.m_fMinimumMarker, 2.0f);
    g.m_fValue = 5.0f;
    g.SetShowMinimum(true);  // later changes keep the markers
    g.SetShowMaximum(false);
    EXPECT_EQ(g.m_fMinimumMarker, 2.0f);
    EXPECT_EQ(g.m_fMaximumMarker, 2.0f);
}

// ---------------------------------------------------------------- histogram

SHistogramState HistogramOf(const std::vector<int>& counts) {
    SHistogramState s;
    s.band = QRect(0, 0, 760, 600);
    s.plot = EdgeRect(75, 120, 760 - 75, 600 - 35);
    s.bHasSamples = true;
    int largest = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        s.bins.push_back({1.0f + i * 0.1f, 1.1f + i * 0.1f, counts[i]});
        largest = std::max(largest, counts[i]);
    }
    s.largestCount = static_cast<float>(largest);
    s.yMaximum = s.largestCount;
    return s;
}

TEST(HistogramDisplay, BarHeightsFollowTheCounts) {
    SHistogramState s = HistogramOf({2, 0, 8, 4, 1, 0, 0, 3, 6, 5});
    QImage image = Render(760, 600, [&](QPainter& p) { DrawHistogram(p, s); });
    const int L = s.plot.left(), T = s.plot.top(), h = s.plot.height(), B = T + h;
    const int bw = s.plot.width() / 10;
    const float scale = h / 8.0f;
    for (int i : {0, 2, 3, 8}) {
        const int count = s.bins[i].m_nCount;
        const int x = L + i * bw + bw / 2 + 1;
        const int top = static_cast<int>(B - count * scale + 1);
        EXPECT_EQ(At(image, x, top + 2), kBlue) << i;
        EXPECT_EQ(At(image, x, B - 2), kBlue) << i;
        if (top - 3 > T) {
            EXPECT_NE(At(image, x, top - 3), kBlue) << i;
        }
    }
    // The tallest bar reaches the top of the plot area with automatic Y.
    EXPECT_EQ(HistogramBar(s, 2).top(), T + 1);
    // A bin of count 0 leaves the grid visible: its column holds no bar colour.
    EXPECT_EQ(CountPixels(image, QRect(L + bw + 3, T, bw - 3, h), kBlue), 0);
    EXPECT_TRUE(HistogramBar(s, 1).isEmpty());
    // Labels: counts on the left, values below in SI units.
    std::vector<QString> y, x;
    for (auto& [pos, text] : HistogramYLabels(s)) y.push_back(text);
    for (auto& [pos, text] : HistogramXLabels(s)) x.push_back(text);
    EXPECT_EQ(y, (std::vector<QString>{"8", "6", "5", "3", "2", "0"}));
    EXPECT_EQ(x.front(), "1.000 W");
    EXPECT_EQ(x.back(), "2.000 W");
}

TEST(HistogramDisplay, FewerValuesThanBarsGiveWiderBars) {
    CHistogramGraph g;
    g.AddSample(5.0f);
    g.AddSample(5.0f);
    g.AddSample(5.0f);
    SHistogramState s;
    s.plot = EdgeRect(75, 120, 685, 565);
    CopyHistogram(g, s);
    ASSERT_EQ(s.bins.size(), 3u);
    EXPECT_EQ(HistogramXLabels(s).front().second, "5.000 W");
    // Three values of 5.0 in the middle of three bins: one bar a third of the plot wide, full height.
    EXPECT_TRUE(HistogramBar(s, 0).isEmpty());
    const QRect bar = HistogramBar(s, 1);
    EXPECT_EQ(bar.width(), s.plot.width() / 3 - 3);
    EXPECT_EQ(bar.top(), s.plot.top() + 1);
}

// ---------------------------------------------------------------- averaging

SAveragingState AveragingOf(const std::vector<CAverageGraphData>& points) {
    SAveragingState s;
    s.band = QRect(0, 0, 760, 600);
    s.plot = EdgeRect(120, 120, 685, 565);
    s.points = points;
    s.period = 10;
    float low = points.front().m_fMinimum, high = points.front().m_fMaximum;
    for (auto& p : points) {
        low = std::min(low, p.m_fMinimum);
        high = std::max(high, p.m_fMaximum);
    }
    s.yMinimum = low;
    s.yMaximum = high;
    return s;
}

TEST(AveragingDisplay, ColumnsAndTheMeanLine) {
    std::vector<CAverageGraphData> points;
    for (int i = 0; i < 5; ++i) points.push_back({10.0f * (i + 1), 1.0f + i, 2.0f + i, 3.0f + i});
    SAveragingState s = AveragingOf(points);
    QImage image = Render(760, 600, [&](QPainter& p) { DrawAveraging(p, s); });
    const int T = s.plot.top(), B = T + s.plot.height();
    for (int i = 0; i < 5; ++i) {
        const QRect range = AveragingRangeColumn(s, i);
        const int x = range.left() + 5;
        // White from the bottom up to the minimum, blue from the minimum to the maximum.
        if (i > 0) {
            EXPECT_EQ(At(image, x, B - 3), kWhite) << i;
        }
        const int yMin = static_cast<int>(AveragingY(s, points[i].m_fMinimum));
        const int yMax = static_cast<int>(AveragingY(s, points[i].m_fMaximum));
        EXPECT_EQ(At(image, x, (yMin + yMax) / 2 + 8), kBlue) << i;
        if (yMax - 4 > T) {
            EXPECT_NE(At(image, x, yMax - 4), kBlue) << i;
        }
        const QPoint mean = AveragingMeanPoint(s, i);
        EXPECT_TRUE(Near(image, mean.x(), mean.y(), kYellow)) << i;
    }
    // The highest maximum touches the top, the lowest minimum the bottom.
    EXPECT_EQ(AveragingRangeColumn(s, 4).top(), T + 1);
    EXPECT_TRUE(AveragingMinimumColumn(s, 0).isEmpty());
    std::vector<QString> x;
    for (auto& [pos, text] : AveragingXLabels(s)) x.push_back(text);
    EXPECT_EQ(x, (std::vector<QString>{"0.0 sec", "10.0 sec", "20.0 sec", "30.0 sec", "40.0 sec", "50.0 sec"}));
    EXPECT_EQ(AveragingYLabels(s).front().second, "7.000 W");
}

TEST(AveragingDisplay, OnePointSpansThePlotAndEqualLimitsStayInside) {
    SAveragingState s = AveragingOf({{12.0f, 2.0f, 2.0f, 2.0f}});
    const QRect column = AveragingRangeColumn(s, 0);
    EXPECT_EQ(column.left(), s.plot.left() + 3);
    EXPECT_EQ(column.right(), s.plot.right());
    EXPECT_EQ(AveragingMeanPoint(s, 0).y(), s.plot.top() + s.plot.height() / 2);
    EXPECT_EQ(AveragingXLabels(s).front().second, "2.0 sec");
    QImage image = Render(760, 600, [&](QPainter& p) { DrawAveraging(p, s); });
    // Equal limits put the values at mid-height: white below, blue above it up to nothing.
    EXPECT_EQ(At(image, s.plot.center().x(), s.plot.top() + s.plot.height() * 3 / 4), kWhite);
    EXPECT_EQ(At(image, s.plot.center().x(), s.plot.top() + s.plot.height() / 4), kNavy);
}

// ---------------------------------------------------------------- statistics

TEST(StatisticsDisplay, StatusTextsAndFontFromTheStripSize) {
    SStatisticsState s;
    s.strip = QRect(0, 0, 300, 200);
    EXPECT_EQ(StatisticsFontSize(s), 90);
    s.strip = QRect(0, 0, 760, 600);
    EXPECT_EQ(StatisticsFontSize(s), 229);  // ceil of the single-precision 760 × 0.3
    EXPECT_EQ(StatisticsStatusText(s), "Ready!");
    s.bDone = true;
    EXPECT_EQ(StatisticsStatusText(s), "Done!");
    s.bRunning = true;
    s.runSeconds = 90061;
    EXPECT_EQ(StatisticsStatusText(s), "Running since 1:01:01:01");
    s.runSeconds = 3723;
    EXPECT_EQ(StatisticsStatusText(s), "Running since 0:01:02:03");
    s.kind = 2;
    s.pulseCount = 42;
    EXPECT_EQ(StatisticsStatusText(s), "Running 42 pulses");
}

TEST(StatisticsDisplay, TableOfAKnownRunInPowerAndEnergyMode) {
    CManualClock clock;
    CStatistics st(&clock);
    st.m_strUnit = "W";
    st.ResetStatistics();
    st.Start();
    for (float v : {1.0f, 2.0f, 3.0f}) st.AddSample(v);
    SStatisticsState s;
    s.strip = QRect(0, 0, 760, 600);
    s.highlight = s.strip;
    CopyStatistics(st, 0, s);
    const QStringList values = StatisticsValueLines(s);
    ASSERT_EQ(values.size(), 6);
    EXPECT_EQ(values[0], "2.000 W");
    EXPECT_EQ(values[1], "3.00 W");
    EXPECT_EQ(values[2], "1.00 W");
    EXPECT_EQ(StatisticsLabels(1).size(), 6);
    EXPECT_EQ(StatisticsLabels(2).size(), 8);

    QImage power = Render(760, 600, [&](QPainter& p) { DrawStatistics(p, s); });
    const int lh = StatisticsLineHeight(s);
    auto bandAt = [&](const QImage& image, int line) { return At(image, 380, 120 + line * lh + lh / 2); };
    for (int line = 0; line < 8; ++line) {
        const bool highlighted = line % 2 == 0 && line < 6;
        EXPECT_EQ(bandAt(power, line) == kRowBlue, highlighted) << line;
    }
    s.kind = 2;
    QImage energy = Render(760, 600, [&](QPainter& p) { DrawStatistics(p, s); });
    for (int line = 0; line < 8; ++line) EXPECT_EQ(bandAt(energy, line) == kRowBlue, line % 2 == 0) << line;
    // Labels start at the left margin, values end at the right one.
    EXPECT_GT(CountNear(power, QRect(7, 120, 60, lh), Qt::white), 10);
    EXPECT_GT(CountNear(power, QRect(760 - 7 - 60, 120, 60, lh), Qt::white), 10);
}

// ---------------------------------------------------------------- the tabs

// The process channel with an open link for the duration of a test.
// A tab of the frame sized for a test: the pages sit in holders laid out by
// the display bar, so the holders take the size too.
void SizeTab(QWidget* tab, int width, int height) {
    for (QWidget* w = tab->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<COutlookBar*>(w)) break;
        w->resize(width, height);
    }
    tab->resize(width, height);
}

struct SConnectedChannel {
    SConnectedChannel() {
        CMonitorChannel& ch = MainChannel();
        ch.m_linkKind = LinkKind::Tcp;
        ch.SetModeCode(MODE_POWER);
        ch.m_strUnit = "W";
        ch.m_nFamily = FAMILY_TALVEN;
        SetSoftwareFilterLength(ch, 1);
        ClearDisplayData(g_channels, 0, true, -1);
        // The needle's markers as at start-up (other tests turn them on and off).
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CNeedleGauge& needle = Processing(ch).m_needle;
        needle.m_bShowMinimum = needle.m_bShowMaximum = false;
        needle.m_bMinimumFirstChange = needle.m_bMaximumFirstChange = true;
    }
    ~SConnectedChannel() { MainChannel().m_linkKind = LinkKind::None; }
};

TEST(GraphTabs, EachTabDrawsTheChannelsValues) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    for (int i = 0; i < 200; ++i) ch.ProcessSample(0.001f * (1 + i % 7));
    static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE))->OnTrimTimer();
    for (int kind = 1; kind <= 5; ++kind) {
        CTabDialog* tab = fx.Frame().DisplayTab(kind);
        SizeTab(tab, 760, 600);
        QImage image = tab->grab().toImage();
        // Something besides white and navy is drawn in the plot (trace, bars,
        // needle, rows), and the value header is there.
        int coloured = 0;
        for (int y = 130; y < 560; y += 2)
            for (int x = 130; x < 680; x += 2) {
                const QRgb c = At(image, x, y);
                coloured += c != kNavy;
            }
        EXPECT_GT(coloured, 100) << kind;
        EXPECT_GT(CountNear(image, QRect(100, 30, 560, 80), Qt::white), 200) << kind;
    }
    auto* scope = static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE));
    SScopeState s = scope->CollectState(0);
    EXPECT_EQ(s.sampleCount, 200);
    EXPECT_FLOAT_EQ(s.yMaximum, 0.007f);
    EXPECT_FLOAT_EQ(s.yMinimum, 0.001f);
    EXPECT_EQ(s.plot, EdgeRect(120, 120, 760 - 75, 600 - 35));
}

TEST(GraphTabs, SnapshotDisplayBlocksChangeWhatTheTabsDraw) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    for (int i = 0; i < 20; ++i) ch.ProcessSample(0.002f + 0.001f * (i % 3));
    SnapshotDisplayBlocks blocks = CaptureDisplayBlocks(ch);
    blocks.bScopeShowStatistics = true;
    blocks.bNeedleShowMaximum = true;
    blocks.nHistogramBars = 20;
    ApplyDisplayBlocks(ch, blocks);
    auto* scope = static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE));
    SizeTab(scope, 760, 600);
    scope->OnTrimTimer();  // the series is drawn once a trim has counted it
    SScopeState s = scope->CollectState(0);
    EXPECT_TRUE(s.bShowStatistics);
    EXPECT_EQ(s.plot.left() + s.plot.width(), 760 - 120);  // right margin 120 with the statistics
    EXPECT_FLOAT_EQ(s.maximum, 0.004f);
    QImage image = scope->grab().toImage();
    const int meanY = static_cast<int>(ScopeY(s, s.mean));
    EXPECT_GT(CountNear(image, QRect(760 - 117, meanY - 8, 100, 16), QColor(255, 226, 38)), 10);

    auto* needle = static_cast<CTabNeedle*>(fx.Frame().DisplayTab(DISPLAY_NEEDLE));
    SNeedleState n = needle->CollectState(0);
    EXPECT_TRUE(n.gauge.m_bShowMaximum);
    EXPECT_FLOAT_EQ(n.gauge.m_fMaximumMarker, 0.003f);  // started at the current value
    // The bars follow at the next reset.
    ClearDisplayData(g_channels, 0, false, DISPLAY_HISTOGRAM);
    for (int i = 0; i < 50; ++i) ch.ProcessSample(0.001f * i);
    auto* histogram = static_cast<CTabHistogram*>(fx.Frame().DisplayTab(DISPLAY_HISTOGRAM));
    EXPECT_EQ(histogram->CollectState(0).bins.size(), 20u);
}

TEST(GraphTabs, ScopeTimerTrimsWithoutRepainting) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    ch.SetModeCode(MODE_ENERGY);  // trimmed by count
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        Processing(ch).m_scope.m_nPointLimit = 10;
    }
    for (int i = 0; i < 50; ++i) ch.ProcessSample(0.001f);
    auto* scope = static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE));
    const int repaints = fx.Frame().RepaintCount();
    const int ticks = scope->TrimTicks();
    EXPECT_TRUE(PumpUntil([&] { return scope->TrimTicks() >= ticks + 2; }, 5000));
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    EXPECT_EQ(Processing(ch).m_scope.m_samples.size(), 10u);
    EXPECT_EQ(fx.Frame().RepaintCount(), repaints);
}

TEST(GraphTabs, ResetButtonsAndTheStatisticsButton) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    for (int i = 0; i < 30; ++i) ch.ProcessSample(0.001f);
    // The reset button of a tab acts on the visible display only.
    for (int kind : {DISPLAY_SCOPE, DISPLAY_HISTOGRAM}) {
        fx.Frame().DisplayBar()->SetActivePage(kind);
        CTabDialog* tab = fx.Frame().DisplayTab(kind);
        SizeTab(tab, 760, 600);
        tab->grab();  // painting makes it the current display
        tab->ToolBarAction(ID_TAB_RESET)->trigger();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        EXPECT_TRUE(Processing(ch).m_scope.m_samples.empty());
        EXPECT_TRUE(Processing(ch).m_histogram.m_samples.empty());
    }
    // Start/stop on the Statistics tab: the image follows the run at the next paint.
    auto* stat = fx.Frame().DisplayTab(DISPLAY_STATISTICS);
    fx.Frame().DisplayBar()->SetActivePage(DISPLAY_STATISTICS);
    SizeTab(stat, 760, 600);
    stat->grab();
    EXPECT_EQ(stat->ToolBarImage(ID_TAB_STATISTICS), TOOLBAR_PLAY);
    stat->ToolBarAction(ID_TAB_STATISTICS)->trigger();
    EXPECT_TRUE(StatisticsRunning(ch));
    stat->grab();
    EXPECT_EQ(stat->ToolBarImage(ID_TAB_STATISTICS), TOOLBAR_STOP);
    auto* statTab = static_cast<CTabStat*>(stat);
    EXPECT_TRUE(StatisticsStatusText(statTab->CollectState(0)).startsWith("Running since 0:00:00:0"));
    stat->ToolBarAction(ID_TAB_STATISTICS)->trigger();
    stat->grab();
    EXPECT_EQ(stat->ToolBarImage(ID_TAB_STATISTICS), TOOLBAR_PLAY);
    EXPECT_EQ(StatisticsStatusText(statTab->CollectState(0)), "Done!");
    // The gears button opens the Display page.
    fx.Frame().DisplayTab(DISPLAY_HISTOGRAM)->ToolBarAction(ID_TAB_SETTINGS)->trigger();
    EXPECT_EQ(fx.Frame().View()->ActiveTab(), 1);
}

// Every tab shows what Real Time shows: the converted quantity in the
// channel's unit, and no SI prefix on a logarithmic unit.
TEST(GraphTabs, ConvertedModesShowTheSameValueAndUnitOnEveryTab) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    struct Case {
        int mode;
        const char* unit;
        float raw;
        const char* shown;     // Real Time and the header
        const char* prefixed;  // prefix and unit on the axes, the dial and the table
    } cases[] = {
        // 2.54 mJ over a 5 mm beam: 12.94 mJ/cm^2.
        {MODE_FLUENCE, "J/cm^2", 0.00254f, "12.94 mJ/cm^2", "mJ/cm^2"},
        {MODE_IRRADIANCE, "W/cm^2", 0.00254f, "12.94 mW/cm^2", "mW/cm^2"},
        // 1.49 mW is 1.73 dBm.
        {MODE_DBM, "dBm", 0.00149f, "1.73 dBm", "dBm"},
    };
    const int digits = ch.m_nRealTimeStyle;
    const float diameter = ch.m_fBeamDiameter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        ch.UpdateMode([&](MeasureModeState& m) {
            m.code = static_cast<int16_t>(c.mode);
            m.dbm = c.mode == MODE_DBM;
            m.fluence = c.mode == MODE_FLUENCE;
            m.irradiance = c.mode == MODE_IRRADIANCE;
        });
        ch.m_fBeamDiameter = 0.5f;
        ch.m_strUnit = c.unit;
        ch.m_nRealTimeStyle = 1;
        ClearDisplayData(g_channels, 0, true, -1);
        {
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            Processing(ch).m_statistics.Start();
        }
        for (int i = 0; i < 20; ++i) ch.ProcessSample(c.raw);
        const float expected = DisplayQuantity(c.raw, c.mode, ch.Mode().dbm, 0.5f);

        auto* realTime = static_cast<CTabRealTime*>(fx.Frame().DisplayTab(DISPLAY_REAL_TIME));
        EXPECT_EQ(RealTimeValueText(realTime->CollectState(0)), c.shown);
        for (int kind = DISPLAY_SCOPE; kind <= DISPLAY_STATISTICS; ++kind)
            EXPECT_EQ(fx.Frame().DisplayTab(kind)->HeaderText(), c.shown) << kind;

        auto* scope = static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE));
        scope->OnTrimTimer();
        const SScopeState sc = scope->CollectState(0);
        EXPECT_NEAR(sc.yMaximum, expected, std::fabs(expected) * 1e-5f);
        const QString axis = AxisValueText(sc.labelStartRow, sc.yMaximum, sc.unit);
        EXPECT_TRUE(axis.endsWith(QString(" ") + c.prefixed)) << axis.toStdString();

        auto* needle = static_cast<CTabNeedle*>(fx.Frame().DisplayTab(DISPLAY_NEEDLE));
        const SNeedleState n = needle->CollectState(0);
        EXPECT_EQ(NeedleUnitText(n), c.prefixed);
        EXPECT_NEAR(n.gauge.m_fValue, expected, std::fabs(expected) * 1e-5f);
        EXPECT_GE(n.gauge.m_fFullScale, expected);

        auto* histogram = static_cast<CTabHistogram*>(fx.Frame().DisplayTab(DISPLAY_HISTOGRAM));
        const SHistogramState h = histogram->CollectState(0);
        ASSERT_FALSE(h.bins.empty());
        EXPECT_NEAR(h.bins.front().m_fLower, expected, std::fabs(expected) * 1e-3f);
        EXPECT_EQ(h.unit, c.unit);

        auto* stat = static_cast<CTabStat*>(fx.Frame().DisplayTab(DISPLAY_STATISTICS));
        const QStringList lines = StatisticsValueLines(stat->CollectState(0));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.front().startsWith(QString(c.shown).section(' ', 0, 0).left(4)))
            << lines.front().toStdString();
        EXPECT_TRUE(lines.front().endsWith(QString(" ") + c.prefixed))
            << lines.front().toStdString();
        EXPECT_FALSE(lines.join(' ').contains("mdB"));
    }
    ch.UpdateMode([](MeasureModeState& m) {
        m.code = MODE_POWER;
        m.dbm = m.fluence = m.irradiance = false;
    });
    ch.m_nRealTimeStyle = digits;
    ch.m_fBeamDiameter = diameter;
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    Processing(ch).m_statistics.Stop();
}

// The over-range marker reads "Out" and never moves an axis, a scale or a bin.
TEST(GraphTabs, OverRangeIsOutAndNeverSetsAScale) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    ch.m_bAutoScale = true;
    for (int i = 0; i < 20; ++i) ch.ProcessSample(0.001f + 0.0001f * (i % 3));
    for (int i = 0; i < 5; ++i) ch.ProcessSample(3e8f);

    for (int kind = DISPLAY_SCOPE; kind <= DISPLAY_STATISTICS; ++kind)
        EXPECT_EQ(fx.Frame().DisplayTab(kind)->HeaderText(), "Out") << kind;

    auto* needle = static_cast<CTabNeedle*>(fx.Frame().DisplayTab(DISPLAY_NEEDLE));
    SizeTab(needle, 760, 600);
    const SNeedleState n = needle->CollectState(0);
    EXPECT_TRUE(NeedleShowsOut(n.gauge));
    EXPECT_FLOAT_EQ(n.gauge.m_fFullScale, 0.003f);
    EXPECT_EQ(NeedleDivisionText(n.gauge, 0), "3.0");
    EXPECT_EQ(NeedleUnitText(n), "mW");
    EXPECT_FLOAT_EQ(NeedleAngle(n.gauge, n.gauge.m_fValue), 2.3562f);  // pegged at the right end
    // "Out" in the warning colour under the unit.
    const QImage image = needle->grab().toImage();
    EXPECT_GT(CountNear(image, QRect(0, 130, 760, 470), QColor(255, 0, 0)), 20);

    auto* scope = static_cast<CTabScope*>(fx.Frame().DisplayTab(DISPLAY_SCOPE));
    scope->OnTrimTimer();
    const SScopeState sc = scope->CollectState(0);
    EXPECT_EQ(sc.sampleCount, 25);
    EXPECT_LT(sc.yMaximum, 0.0013f);
    EXPECT_FALSE(AxisValueText(sc.labelStartRow, sc.yMaximum, sc.unit).contains("M"));

    auto* histogram = static_cast<CTabHistogram*>(fx.Frame().DisplayTab(DISPLAY_HISTOGRAM));
    const SHistogramState h = histogram->CollectState(0);
    ASSERT_FALSE(h.bins.empty());
    EXPECT_LT(h.bins.back().m_fUpper, 0.0013f);
    int counted = 0;
    for (const auto& b : h.bins) counted += b.m_nCount;
    EXPECT_EQ(counted, 20);
    EXPECT_EQ(AxisValueText(0, 3e8f, "J"), "Out");
    ch.m_bAutoScale = false;
}

// A negative value (after a negative offset) gets a dial symmetric about 0
// labelled in the prefix of its own full scale.
TEST(GraphTabs, NegativeValuesGetASymmetricReadableDial) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    ch.m_fOffset = -1.0f;
    for (int i = 0; i < 5; ++i) ch.ProcessSample(-0.4f);
    auto* needle = static_cast<CTabNeedle*>(fx.Frame().DisplayTab(DISPLAY_NEEDLE));
    SizeTab(needle, 760, 600);
    const SNeedleState n = needle->CollectState(0);
    EXPECT_EQ(NeedleUnitText(n), "W");
    EXPECT_EQ(NeedleDivisionText(n.gauge, 0), "1.0");
    EXPECT_EQ(NeedleDivisionText(n.gauge, 5), "0.0");
    EXPECT_EQ(NeedleDivisionText(n.gauge, 10), "-1.0");
    const float a = NeedleAngle(n.gauge, -0.4f);
    EXPECT_GT(a, 0.7854f);
    EXPECT_LT(a, 1.5708f);
    ch.m_fOffset = 0.0f;
}

// Like the ribbon's Start Statistics, the tab's play button starts no run
// without a monitor; the toolbar buttons say what they do.
TEST(GraphTabs, StatisticsButtonStartsNoRunWithoutAMonitorAndButtonsSayWhatTheyDo) {
    CFrameFixture fx;
    CMonitorChannel& ch = MainChannel();
    ASSERT_FALSE(ch.IsConnected());
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        Processing(ch).m_statistics.Stop();
    }
    auto* stat = fx.Frame().DisplayTab(DISPLAY_STATISTICS);
    fx.Frame().DisplayBar()->SetActivePage(DISPLAY_STATISTICS);
    SizeTab(stat, 760, 600);
    stat->grab();
    QAction* play = stat->ToolBarAction(ID_TAB_STATISTICS);
    EXPECT_FALSE(play->isEnabled());
    play->setEnabled(true);  // even if it were clicked
    play->trigger();
    EXPECT_FALSE(StatisticsRunning(ch));
    for (int kind = DISPLAY_REAL_TIME; kind <= DISPLAY_STATISTICS; ++kind) {
        for (QAction* action : fx.Frame().DisplayTab(kind)->ToolBar()->actions()) {
            bool number = false;
            action->toolTip().toInt(&number);
            EXPECT_FALSE(number) << kind;
            EXPECT_FALSE(action->toolTip().isEmpty()) << kind;
        }
    }
    EXPECT_EQ(stat->ToolBarAction(ID_TAB_SETTINGS)->toolTip(), "Display settings");
}

// The value header fits between y = 30 and the content of its tab, clear of
// the toolbar, from a small window to a very wide one.
TEST(GraphTabs, ValueHeaderNeverOverlapsThePlotTheTableOrTheDial) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    for (int i = 0; i < 20; ++i) ch.ProcessSample(0.0123f);
    for (QSize size : {QSize(640, 480), QSize(2000, 900), QSize(2000, 300)}) {
        for (int kind = DISPLAY_SCOPE; kind <= DISPLAY_STATISTICS; ++kind) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         " kind " + std::to_string(kind));
            CTabDialog* tab = fx.Frame().DisplayTab(kind);
            SizeTab(tab, size.width(), size.height());
            const QImage image = tab->grab().toImage();
            const QRect header = tab->HeaderRect();
            ASSERT_FALSE(header.isEmpty());
            EXPECT_GE(header.top(), 30);
            EXPECT_FALSE(header.intersects(tab->ToolBar()->geometry()));
            int contentTop = 120;  // the plots and the table
            if (kind == DISPLAY_NEEDLE) {
                const SNeedleState n = static_cast<CTabNeedle*>(tab)->CollectState(0);
                contentTop = n.gauge.m_tickOuter[50].y - 20;  // the top label of the dial
            } else if (kind == DISPLAY_STATISTICS) {
                contentTop = 118;  // the labels' column
            }
            EXPECT_LT(header.bottom(), contentTop);
            // The header's pixels are where it says.
            EXPECT_GT(CountNear(image, header, Qt::white), 20);
        }
    }
}

// The status line and the head name stay inside the selection frame.
TEST(StatisticsDisplay, StatusAndNameStayInsideTheSelectionFrame) {
    for (QSize size : {QSize(640, 480), QSize(255, 300)}) {
        for (const char* status : {"Ready!", "Done!"}) {
            SStatisticsState s;
            s.strip = QRect(QPoint(0, 0), size);
            s.highlight = s.strip;
            s.bSelected = true;
            s.bDone = QString(status) == "Done!";
            s.headName = "KP30";
            const QImage image =
                Render(size.width(), size.height(), [&](QPainter& p) { DrawStatistics(p, s); });
            // Just inside the frame's right and bottom lines: no text.
            const int w = size.width(), h = size.height();
            EXPECT_EQ(CountNear(image, QRect(w - 6, h / 2, 1, h / 2 - 6), Qt::white), 0) << status;
            EXPECT_EQ(CountNear(image, QRect(w / 2, h - 6, w / 2 - 6, 1), Qt::white), 0) << status;
            // The status itself is drawn, left of the frame.
            EXPECT_GT(CountNear(image, QRect(w - 80, h - 40, 74, 34), Qt::white), 10) << status;
            // The frame's top-left corner is whole.
            EXPECT_EQ(At(image, 2, 2), kWhite);
            EXPECT_EQ(At(image, 3, 20), kWhite);
            EXPECT_EQ(At(image, 20, 3), kWhite);
        }
    }
}

// A detached tab paints on its own; the current display stays the one the
// user selected, and a tab's own button acts on that tab.
TEST(GraphTabs, ADetachedTabLeavesTheSelectedDisplayCurrent) {
    CFrameFixture fx;
    SConnectedChannel connected;
    CMonitorChannel& ch = MainChannel();
    for (int i = 0; i < 30; ++i) ch.ProcessSample(0.001f);
    COutlookBar* bar = fx.Frame().DisplayBar();
    ASSERT_TRUE(bar->DetachPage(DISPLAY_SCOPE));
    bar->SetActivePage(DISPLAY_AVERAGING);
    EXPECT_EQ(g_nDisplayKind, DISPLAY_AVERAGING);
    CTabDialog* scope = fx.Frame().DisplayTab(DISPLAY_SCOPE);
    scope->repaint();
    scope->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(g_nDisplayKind, DISPLAY_AVERAGING);
    // The frame's reset acts on Averaging only.
    ClearDisplayData(g_channels, 0, false, g_nDisplayKind);
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        EXPECT_FALSE(Processing(ch).m_scope.m_samples.empty());
    }
    // The detached Scope's own reset button clears the Scope.
    scope->ToolBarAction(ID_TAB_RESET)->trigger();
    EXPECT_EQ(g_nDisplayKind, DISPLAY_SCOPE);
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        EXPECT_TRUE(Processing(ch).m_scope.m_samples.empty());
    }
    bar->AttachPage(DISPLAY_SCOPE);
}

}  // namespace
