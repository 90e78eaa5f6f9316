/*
 * Turns a copied snapshot of an averaging graph into labels, columns and a mean line on a painter.
 * CopyAveraging fills the snapshot, and the geometry functions then work from it alone, mapping
 * values to rows through AveragingY and clamping them with ToPixel. DrawAveraging puts these
 * together and relies on the shared band drawing for the frame, grid and label font. The column
 * functions need at least one point, since they divide the plot width by the number of points.
 */
#include "display/AveragingDraw.h"

#include <QPainter>

#include "display/GraphFrame.h"
#include "display/TabDialog.h"
#include "widgets/LookColors.h"

namespace {
// The first row below the rectangle, one more than QRect::bottom(): top 20 and height 200 give
// 220, not 219.
int Bottom(const QRect& r) { return r.top() + r.height(); }

int ColumnLeft(const SAveragingState& s, int i) {
    // Integer division leaves the remainder unused at the right: 500 pixels for 7 points give
    // columns of 71 and 3 spare pixels. The 3 added to the left edge separates neighbouring
    // columns.
    const int cw = s.plot.width() / static_cast<int>(s.points.size());
    return s.plot.left() + i * cw + 3;
}
int ColumnRight(const SAveragingState& s, int i) {
    const int cw = s.plot.width() / static_cast<int>(s.points.size());
    return s.plot.left() + (i + 1) * cw;
}
int NotAbove(int y, int top) { return y < top ? top : y; }
int ToPixel(float y, int top, int bottom) {
    // Written as a negation so that NaN also ends at the top. Clamping comes before the cast
    // because converting a float outside the range of int is undefined.
    if (!(y >= static_cast<float>(top))) return top;
    if (y > static_cast<float>(bottom)) return bottom;
    return static_cast<int>(y);
}
}  // namespace

// Leaves band, plot, selection, head name and unit as they were. The point count is limited to the
// vector's size, so the copy cannot run past its end.
void CopyAveraging(const CAverageGraph& g, SAveragingState& s) {
    s.labelStartRow = g.m_nLabelStartRow;
    s.period = g.m_nAveragingPeriod;
    s.bAutoX = g.m_bAutoX;
    s.xMinimum = g.m_fXMinimum;
    s.xMaximum = g.m_fXMaximum;
    s.yMinimum = g.m_fYMinimum;
    s.yMaximum = g.m_fYMaximum;
    s.points.assign(g.m_points.begin(), g.m_points.begin() + std::min<size_t>(g.m_points.size(),
                                                                                static_cast<size_t>(g.m_nPointCount)));
}

// Does not clamp: a value outside the limits gives a row outside the plot. With top 100, height
// 200 and limits 0 to 10, the value 2.5 gives 300 - 2.5 × 200 / 10 = 250.
float AveragingY(const SAveragingState& s, float v) {
    const float h = static_cast<float>(s.plot.height());
    if (s.yMaximum == s.yMinimum) return static_cast<float>(s.plot.top()) + h / 2.0f;
    return static_cast<float>(Bottom(s.plot)) - (v - s.yMinimum) * h / (s.yMaximum - s.yMinimum);
}

std::vector<std::pair<int, QString>> AveragingXLabels(const SAveragingState& s) {
    std::vector<std::pair<int, QString>> labels;
    float t0 = s.xMinimum, t1 = s.xMaximum;
    if (s.bAutoX && !s.points.empty()) {
        // A point's time is taken as the end of its period, so the axis starts one period earlier.
        // Points at 10 to 50 with a period of 10 label the axis 0 to 50; a start below 1, negative
        // ones included, becomes 0.
        t0 = s.points.front().m_fTime - static_cast<float>(s.period);
        if (t0 < 1.0f) t0 = 0.0f;
        t1 = s.points.back().m_fTime;
    }
    labels.emplace_back(s.plot.left(), QString::asprintf("%.1f sec", t0));
    for (int k = 1; k <= 4; ++k)
        labels.emplace_back(FifthX(s.plot, k), QString::asprintf("%.1f sec", t0 + k * (t1 - t0) / 5.0f));
    labels.emplace_back(s.plot.left() + s.plot.width(), QString::asprintf("%.1f sec", t1));
    return labels;
}

std::vector<std::pair<int, QString>> AveragingYLabels(const SAveragingState& s) {
    std::vector<std::pair<int, QString>> labels;
    labels.emplace_back(s.plot.top(), AxisValueText(s.labelStartRow, s.yMaximum, s.unit));
    // Rows grow downwards, so values fall with k: limits 0 and 10 give 8, 6, 4 and 2.
    for (int k = 1; k <= 4; ++k)
        labels.emplace_back(FifthY(s.plot, k),
                            AxisValueText(s.labelStartRow, s.yMaximum - k * (s.yMaximum - s.yMinimum) / 5.0f, s.unit));
    labels.emplace_back(Bottom(s.plot), AxisValueText(s.labelStartRow, s.yMinimum, s.unit));
    return labels;
}

QRect AveragingRangeColumn(const SAveragingState& s, int i) {
    const int T = s.plot.top(), B = Bottom(s.plot);
    // Clamping to T - 1 before adding 1 lets a maximum above the plot start at row T. The
    // rectangle reaches down to the bottom, not just to the minimum; the white column is painted
    // over its lower part.
    const int top = NotAbove(ToPixel(AveragingY(s, s.points[i].m_fMaximum), T - 1, B) + 1, T);
    return EdgeRect(ColumnLeft(s, i), top, ColumnRight(s, i), B - 1);
}

QRect AveragingMinimumColumn(const SAveragingState& s, int i) {
    const int T = s.plot.top(), B = Bottom(s.plot);
    const int top = NotAbove(ToPixel(AveragingY(s, s.points[i].m_fMinimum), T, B), T);
    // The bottom edge is exclusive, so the last filled row is B - 2 and the outline at B - 1 stays
    // visible.
    return EdgeRect(ColumnLeft(s, i), top, ColumnRight(s, i), B - 1);
}

QPoint AveragingMeanPoint(const SAveragingState& s, int i) {
    const int x = (ColumnLeft(s, i) + ColumnRight(s, i)) / 2;
    return QPoint(x, ToPixel(AveragingY(s, s.points[i].m_fMean), s.plot.top(), Bottom(s.plot)));
}

void DrawAveraging(QPainter& painter, const SAveragingState& s) {
    painter.save();
    DrawGraphBand(painter, s);
    const int n = static_cast<int>(s.points.size());
    if (n > 0 && s.plot.width() > 0) {
        // The grid drawing leaves its dotted pen set, so the pen is chosen again for the labels.
        painter.setPen(DisplayForeground());
        for (const auto& [x, text] : AveragingXLabels(s)) DrawLabelBelow(painter, x, Bottom(s.plot) + 6, text);
        for (const auto& [y, text] : AveragingYLabels(s)) DrawLabelLeftOf(painter, s.plot.left() - 3, y, text);
        QPolygon means;
        for (int i = 0; i < n; ++i) {
            const QRect range = AveragingRangeColumn(s, i);
            // Invalid when the value lies at the lower limit or when columns are 3 pixels wide or
            // less, as the gap then uses up the whole width.
            if (range.isValid()) painter.fillRect(range, DisplayBars());
            const QRect minimum = AveragingMinimumColumn(s, i);
            if (minimum.isValid()) painter.fillRect(minimum, DisplayForeground());
            means << AveragingMeanPoint(s, i);
        }
        // Drawn after the loop so that no column covers the line. A single point draws no line.
        QPen line(DisplayMeanLine(), 3);
        line.setJoinStyle(Qt::RoundJoin);
        line.setCapStyle(Qt::RoundCap);
        painter.setPen(line);
        painter.drawPolyline(means);
    }
    painter.restore();
}
