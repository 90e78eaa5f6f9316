// Drawing of one channel on the Averaging tab: one column per averaging
// period (white up to the minimum, blue from the minimum to the maximum) and
// a yellow line through the period means.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <utility>
#include <vector>

#include "processing/AverageGraph.h"

#include "display/GraphFrame.h"

class QPainter;

struct SAveragingState : SGraphBand {
    int period = 10;  // seconds
    bool bAutoX = true;
    float xMinimum = 0.0f, xMaximum = 10.0f;
    float yMinimum = 0.0f, yMaximum = 1.0f;
    std::vector<CAverageGraphData> points;
};

void CopyAveraging(const CAverageGraph& graph, SAveragingState& state);
// y(v) = B - (v - Ymin) × h / (Ymax - Ymin); the middle of the plot when the limits are equal.
float AveragingY(const SAveragingState& state, float value);
std::vector<std::pair<int, QString>> AveragingXLabels(const SAveragingState& state);
std::vector<std::pair<int, QString>> AveragingYLabels(const SAveragingState& state);
// Column i: the blue part (minimum to maximum) and the white part (bottom to minimum).
QRect AveragingRangeColumn(const SAveragingState& state, int i);
QRect AveragingMinimumColumn(const SAveragingState& state, int i);
QPoint AveragingMeanPoint(const SAveragingState& state, int i);

void DrawAveraging(QPainter& painter, const SAveragingState& state);
