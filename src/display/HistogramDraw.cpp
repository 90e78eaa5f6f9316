/*
 * Draws one channel's histogram from a copied snapshot. CopyHistogram fills the snapshot, the
 * label functions and HistogramBar derive texts and rectangles from it, and DrawHistogram paints
 * them over the shared band. Without samples the band's frame and grid appear alone.
 */
#include "display/HistogramDraw.h"

#include <QPainter>

#include "display/GraphFrame.h"
#include "display/TabDialog.h"
#include "widgets/LookColors.h"

// Band, plot, selection, head name and unit are not touched; they must be set separately.
void CopyHistogram(const CHistogramGraph& g, SHistogramState& s) {
    s.labelStartRow = g.m_nLabelStartRow;
    s.bHasSamples = !g.m_samples.empty();
    s.bAutoX = g.m_bAutoX;
    s.xMinimum = g.m_fXMinimum;
    s.xMaximum = g.m_fXMaximum;
    s.yMinimum = g.m_fYMinimum;
    s.yMaximum = g.m_fYMaximum;
    s.largestCount = g.m_fLargestCount;
    s.bins = g.m_bins;
}

std::vector<std::pair<int, QString>> HistogramXLabels(const SHistogramState& s) {
    std::vector<std::pair<int, QString>> labels;
    float x0 = s.xMinimum, x1 = s.xMaximum;
    // With automatic X the axis runs from the first bin's lower edge to the last bin's upper edge.
    // Before there are bins, the stored limits serve instead.
    if (s.bAutoX && !s.bins.empty()) {
        x0 = s.bins.front().m_fLower;
        x1 = s.bins.back().m_fUpper;
    }
    labels.emplace_back(s.plot.left(), AxisValueText(s.labelStartRow, x0, s.unit));
    for (int k = 1; k <= 4; ++k)
        labels.emplace_back(FifthX(s.plot, k), AxisValueText(s.labelStartRow, x0 + k * (x1 - x0) / 5.0f, s.unit));
    labels.emplace_back(s.plot.left() + s.plot.width(), AxisValueText(s.labelStartRow, x1, s.unit));
    return labels;
}

std::vector<std::pair<int, QString>> HistogramYLabels(const SHistogramState& s) {
    std::vector<std::pair<int, QString>> labels;
    labels.emplace_back(s.plot.top(), QString::asprintf("%.0f", s.yMaximum));
    // The largest value stands at the top: limits 0 and 50 give 40, 30, 20 and 10 going down.
    for (int k = 1; k <= 4; ++k)
        labels.emplace_back(FifthY(s.plot, k),
                            QString::asprintf("%.0f", s.yMaximum - k * (s.yMaximum - s.yMinimum) / 5.0f));
    labels.emplace_back(s.plot.top() + s.plot.height(), QString::asprintf("%.0f", s.yMinimum));
    return labels;
}

QRect HistogramBar(const SHistogramState& s, int i) {
    const int m = static_cast<int>(s.bins.size());
    // Also covers an empty bin list, where m is 0 and the division of the width below would fail.
    if (i < 0 || i >= m || s.bins[i].m_nCount <= 0) return {};
    const int L = s.plot.left(), T = s.plot.top();
    const int w = s.plot.width(), h = s.plot.height();
    const int B = T + h;
    const int bw = w / m;
    float largest = s.largestCount;
    // Bin i is known to hold a positive count here, so the fallback yields at least 1 and the
    // scale never divides by zero.
    if (!(largest > 0.0f)) {
        // Counts without a largest count (automatic Y off since start): scale by the bins.
        for (const auto& b : s.bins) largest = std::max(largest, static_cast<float>(b.m_nCount));
    }
    const float scale = static_cast<float>(h) / largest;
    // With T = 0, h = 200 and a largest count of 50 the scale is 4, so a count of 25 starts at 200
    // - 100 + 1 = 101.
    int top = static_cast<int>(static_cast<float>(B) - static_cast<float>(s.bins[i].m_nCount) * scale + 1.0f);
    // A count above the largest count would otherwise rise out of the plot.
    if (top < T) top = T;
    // 500 pixels for 30 bins give slots of 16: a gap of 3, a bar of 13, and 20 pixels left over at
    // the right. The bar stops above the plot's outline.
    return EdgeRect(L + i * bw + 3, top, L + (i + 1) * bw, B - 1);
}

void DrawHistogram(QPainter& painter, const SHistogramState& s) {
    painter.save();
    DrawGraphBand(painter, s);
    if (s.bHasSamples) {
        // Replaces the dotted pen left by the grid.
        painter.setPen(DisplayForeground());
        const int B = s.plot.top() + s.plot.height();
        for (const auto& [x, text] : HistogramXLabels(s)) DrawLabelBelow(painter, x, B + 6, text);
        for (const auto& [y, text] : HistogramYLabels(s)) DrawLabelLeftOf(painter, s.plot.left() - 3, y, text);
        for (int i = 0; i < static_cast<int>(s.bins.size()); ++i) {
            const QRect bar = HistogramBar(s, i);
            // Skips bins without counts, bars scaled to 2 pixels or less, and slots too narrow for
            // more than the gap.
            if (bar.isEmpty()) continue;
            painter.fillRect(bar, DisplayBars());
        }
    }
    painter.restore();
}
