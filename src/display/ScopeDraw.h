// Drawing of one channel on the Scope tab, from a copy of what its series
// holds (taken under the channel's processing lock by the tab).
#pragma once

#include <QRect>
#include <QString>
#include <utility>
#include <vector>

#include "processing/ScopeGraph.h"

#include "display/GraphFrame.h"

class QPainter;

struct SScopeState : SGraphBand {
    float yMinimum = 0.0f, yMaximum = 1.0f;
    int drawnCount = 0;
    int sampleCount = 0;    // samples stored
    int sampleCounter = 0;  // values received since the last reset
    bool bPulseDisplay = false;
    bool bShowStatistics = false;
    float mean = 0.0f, minimum = 0.0f, maximum = 0.0f;
    // Sample 0, then samples 0, s, 2s, ... up to the last index n (s = n / 1500 + 1).
    std::vector<CGraphData> trace;
    float firstTime = 0.0f, lastTime = 0.0f;
};

// The step between drawn samples for n + 1 stored samples.
int ScopeStep(int n);
// Copies the samples the trace draws, the extremes and the mean, from a
// series (call with the series' lock held).
void CopyScopeSeries(const CScopeGraph& graph, SScopeState& state);
// y of a value: B - 1 - (v - Ymin) / (Ymax - Ymin) × h, or the middle when the limits are equal.
float ScopeY(const SScopeState& state, float value);
// The trace's points in pixels, clamped inside the plot.
std::vector<QPoint> ScopeTracePoints(const SScopeState& state);
// The six X labels (positions and texts) and the six Y labels.
std::vector<std::pair<int, QString>> ScopeXLabels(const SScopeState& state);
std::vector<std::pair<int, QString>> ScopeYLabels(const SScopeState& state);

void DrawScope(QPainter& painter, const SScopeState& state);
