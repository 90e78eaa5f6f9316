// Drawing of one channel on the Histogram tab: bars on a dotted grid, the
// value axis in SI units below, the counts on the left.
#pragma once

#include <QRect>
#include <QString>
#include <utility>
#include <vector>

#include "processing/HistogramGraph.h"

#include "display/GraphFrame.h"

class QPainter;

struct SHistogramState : SGraphBand {
    bool bHasSamples = false;
    bool bAutoX = true;
    float xMinimum = 0.0f, xMaximum = 10.0f;
    float yMinimum = 0.0f, yMaximum = 1.0f;
    float largestCount = 0.0f;
    std::vector<CHistogramGraphBins> bins;
};

// Copies what is drawn from a histogram (call with the series' lock held).
void CopyHistogram(const CHistogramGraph& graph, SHistogramState& state);
std::vector<std::pair<int, QString>> HistogramXLabels(const SHistogramState& state);
std::vector<std::pair<int, QString>> HistogramYLabels(const SHistogramState& state);
// The rectangle of bin i (empty when its count is 0).
QRect HistogramBar(const SHistogramState& state, int bin);

void DrawHistogram(QPainter& painter, const SHistogramState& state);
