/*
 * Plots one channel's stored samples against time, with axis labels and optional lines for
 * minimum, mean and maximum. CopyScopeSeries thins the series to at most 1501 entries under the
 * caller's lock, and the drawing then works on that copy alone. ScopeY maps values for the trace
 * and the statistics lines alike, and its users clamp the result before it becomes a pixel. The
 * axis limits, unit and statistics are not part of the copy and come from the caller.
 */
#include "display/ScopeDraw.h"

#include <QPainter>
#include <algorithm>

#include "display/GraphFrame.h"
#include "display/TabDialog.h"
#include "widgets/LookColors.h"

namespace {
const QColor kMinimumLine(57, 181, 74);
const QColor kMeanLine(255, 226, 38);
const QColor kMaximumLine(237, 28, 36);

// One past the last pixel, whereas QRect::right() and bottom() give the last pixel itself.
int Edge(const QRect& r, bool right) { return right ? r.left() + r.width() : r.top() + r.height(); }
}  // namespace

// 1499 gives 1, 1500 gives 2 and 3000 gives 3. The result is never 0 for n >= 0, so the copying
// loop always advances.
int ScopeStep(int n) { return n / 1500 + 1; }

void CopyScopeSeries(const CScopeGraph& graph, SScopeState& s) {
    const int count = static_cast<int>(graph.m_samples.size());
    s.sampleCount = count;
    s.drawnCount = graph.m_nDrawnCount;
    s.sampleCounter = graph.m_nSampleCounter;
    s.trace.clear();
    // With no samples the two times keep their old values; the empty trace is what stops the
    // drawing.
    if (count == 0) return;
    const int n = count - 1;
    const int step = ScopeStep(n);
    s.trace.reserve(static_cast<size_t>(n / step + 2));
    // Sample 0 goes in twice: ScopeTracePoints puts the first entry on the left edge itself and
    // keeps the others at least one pixel inside.
    s.trace.push_back(graph.m_samples[0]);
    // The last sample is included only when n is a multiple of step: n = 3001 with step 3 ends at
    // 3000. lastTime still comes from the true last sample.
    for (int i = 0; i <= n; i += step) s.trace.push_back(graph.m_samples[static_cast<size_t>(i)]);
    s.firstTime = graph.m_samples.front().m_fTime;
    s.lastTime = graph.m_samples.back().m_fTime;
}

float ScopeY(const SScopeState& s, float v) {
    const float T = static_cast<float>(s.plot.top());
    const float h = static_cast<float>(s.plot.height());
    const float B = T + h;
    if (s.yMaximum == s.yMinimum) return T + h / 2.0f;
    // With limits 0 and 10, top 0 and height 100, the value 5 gives 100 - 1 - 50 = 49. The maximum
    // gives -1, just above the plot, hence the clamping by the callers.
    return B - 1.0f - (v - s.yMinimum) / (s.yMaximum - s.yMinimum) * h;
}

std::vector<QPoint> ScopeTracePoints(const SScopeState& s) {
    std::vector<QPoint> points;
    if (s.trace.empty()) return points;
    const int L = s.plot.left(), T = s.plot.top();
    const int R = Edge(s.plot, true), B = Edge(s.plot, false);
    const float w = static_cast<float>(s.plot.width());
    auto clampY = [&](float y) {
        // The clamp must come before the cast: converting NaN, or a float outside the range of
        // int, to int is undefined.
        if (!(y >= static_cast<float>(T + 1))) return T + 1;  // NaN too
        if (y > static_cast<float>(B - 1)) return B - 1;
        return static_cast<int>(y);
    };
    const float t0 = s.firstTime;
    const float dt = s.lastTime - s.firstTime;
    points.reserve(s.trace.size());
    points.emplace_back(L, clampY(ScopeY(s, s.trace.front().m_fValue)));
    for (size_t i = 1; i < s.trace.size(); ++i) {
        // A single sample (no time span) stays at the left edge.
        float x = dt > 0.0f ? (s.trace[i].m_fTime - t0) / dt * w + static_cast<float>(L)
                            : static_cast<float>(L);
        int xi;
        if (!(x >= static_cast<float>(L + 1))) xi = L + 1;
        else if (x > static_cast<float>(R - 1)) xi = R - 1;
        else xi = static_cast<int>(x);
        points.emplace_back(xi, clampY(ScopeY(s, s.trace[i].m_fValue)));
    }
    return points;
}

std::vector<std::pair<int, QString>> ScopeXLabels(const SScopeState& s) {
    std::vector<std::pair<int, QString>> labels;
    const int R = Edge(s.plot, true);
    if (s.bPulseDisplay) {
        // With 1200 values received and 1000 stored, the labels read 200, 400, 600, 800, 1000 and
        // 1200.
        const int first = s.sampleCounter - s.sampleCount;
        labels.emplace_back(s.plot.left(), QString::asprintf("%i", first));
        for (int k = 1; k <= 4; ++k)
            labels.emplace_back(FifthX(s.plot, k), QString::asprintf("%i", first + k * s.sampleCount / 5));
        labels.emplace_back(R, QString::asprintf("%i", s.sampleCounter));
    } else {
        // A start below one second is labelled 0.0 and the labels between are spread from there;
        // the trace itself still starts at firstTime.
        const float t0 = s.firstTime < 1.0f ? 0.0f : s.firstTime;
        const float t1 = s.lastTime;
        labels.emplace_back(s.plot.left(), QString::asprintf("%.1f sec", t0));
        for (int k = 1; k <= 4; ++k)
            labels.emplace_back(FifthX(s.plot, k), QString::asprintf("%.1f sec", t0 + k * (t1 - t0) / 5.0f));
        labels.emplace_back(R, QString::asprintf("%.1f sec", t1));
    }
    return labels;
}

std::vector<std::pair<int, QString>> ScopeYLabels(const SScopeState& s) {
    std::vector<std::pair<int, QString>> labels;
    const int B = Edge(s.plot, false);
    labels.emplace_back(s.plot.top(), AxisValueText(s.labelStartRow, s.yMaximum, s.unit));
    for (int k = 1; k <= 4; ++k) {
        // Counted down from the top: limits 10 and 0 give 8, 6, 4 and 2.
        const float v = s.yMaximum - k * (s.yMaximum - s.yMinimum) / 5.0f;
        labels.emplace_back(FifthY(s.plot, k), AxisValueText(s.labelStartRow, v, s.unit));
    }
    labels.emplace_back(B, AxisValueText(s.labelStartRow, s.yMinimum, s.unit));
    return labels;
}

void DrawScope(QPainter& painter, const SScopeState& s) {
    painter.save();
    DrawGraphBand(painter, s);

    // Without a trace only the band is drawn, with no labels.
    if (s.drawnCount > 0 && !s.trace.empty()) {
        // The 2-pixel trace as two 1-pixel polylines side by side: the same
        // pixels as a wide pen, without the cost of stroking a wide outline
        // around up to 1500 short segments.
        painter.setPen(QPen(DisplayBars(), 1));
        std::vector<QPoint> points = ScopeTracePoints(s);
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        for (QPoint& p : points) p.ry() += 1;
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));

        painter.setPen(DisplayForeground());
        const int B = Edge(s.plot, false);
        for (const auto& [x, text] : ScopeXLabels(s)) DrawLabelBelow(painter, x, B + 6, text);
        for (const auto& [y, text] : ScopeYLabels(s)) DrawLabelLeftOf(painter, s.plot.left() - 3, y, text);

        if (s.bShowStatistics) {
            const int L = s.plot.left(), R = Edge(s.plot, true), T = s.plot.top();
            auto lineY = [&](float v) {
                const float y = ScopeY(s, v);
                // A value off the scale, or NaN, rests on an edge of the plot, while its label
                // still gives the value itself.
                if (!(y >= static_cast<float>(T))) return T;
                return y > static_cast<float>(B) ? B : static_cast<int>(y);
            };
            const struct {
                float value;
                QColor colour;
            } lines[] = {{s.maximum, kMaximumLine}, {s.minimum, kMinimumLine}, {s.mean, kMeanLine}};
            // The maximum is drawn last, so it stays visible where lines coincide. The labels
            // below follow the array's own order.
            for (const auto& line : {lines[1], lines[2], lines[0]}) {
                QPen pen(line.colour, 2);
                // The pen's default square cap would extend the line past both ends.
                pen.setCapStyle(Qt::FlatCap);
                painter.setPen(pen);
                painter.drawLine(L, lineY(line.value), R - 1, lineY(line.value));
            }
            for (const auto& line : lines) {
                painter.setPen(line.colour);
                DrawLabelRightOf(painter, R + 3, lineY(line.value),
                                 AxisValueText(s.labelStartRow, line.value, s.unit));
            }
            painter.setPen(DisplayForeground());
        }
    }
    painter.restore();
}
