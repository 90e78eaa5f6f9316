// Drawing of one channel on the Needle tab: the 101 ticks, the 11 numbered
// divisions, the unit, the minimum and maximum markers and the needle, from
// a copy of the channel's gauge.
#pragma once

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

#include "monitor/DisplayState.h"

class QPainter;

struct SNeedleState {
    CNeedleGauge gauge;  // copied under the channel's lock
    bool bSelected = false;
    QString headName = "N/A";
    QString unit = "W";  // the channel's unit: the gauge holds the converted quantity
    int digits = 0;      // the selected channel's digit setting
};

// Needle angle for a value: 0.7854 at the scale minimum (left) to 2.3562 at full scale (right).
float NeedleAngle(const CNeedleGauge& gauge, float value);
// A point of the dial at an angle and a distance from the centre, with the offsets.
QPoint NeedlePoint(const CNeedleGauge& gauge, float angle, float distance);
// The five points of the needle (or of a marker) for a value.
QPolygon NeedlePolygon(const CNeedleGauge& gauge, float value);
// The row of the unit table that gives the prefix, and the prefix scale.
int NeedlePrefixRow(const CNeedleGauge& gauge);
// "%.1f" of the k-th division (k = 0: full scale at the right end), "-0.0" written "0.0".
QString NeedleDivisionText(const CNeedleGauge& gauge, int k, bool logarithmic = false);
// Prefix and unit ("mW").
QString NeedleUnitText(const SNeedleState& state);
// The text of a marker: number, blank, prefix and unit ("Out" for a maximum of 3e8 or more).
QString NeedleMarkerText(const SNeedleState& state, float marker, bool maximum);

// Whether the last value was over range (the dial then says "Out").
bool NeedleShowsOut(const CNeedleGauge& gauge);

void DrawNeedle(QPainter& painter, const SNeedleState& state);
