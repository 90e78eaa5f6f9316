// Drawing of one channel on the Real Time tab, from a snapshot of what the
// channel and its real-time state hold, so that the layout can be checked
// without a monitor.
#pragma once

#include <optional>

#include <QRect>
#include <QString>

class QPainter;

struct SRealTimeState {
    QRect area;
    bool bSelected = false;
    bool bConnected = false;
    QString headName;
    QString unit;
    float value = 0.0f;
    int fixedRange = -1;  // row of the unit table, -1: automatic
    float multiplier = 1.0f;
    float offset = 0.0f;
    bool bDbm = false;
    int lowestRange = 0;
    int digits = 0;
    int family = 11;
    int fontDelta = 0;
    // Water-cooled heads.
    float flow = 0.0f, temperature = 0.0f, ctin = 0.0f;
    bool bStable = true, bTemperatureWarning = false, bFlowWarning = false;
    // Single-shot power.
    bool bIrradiance = false, bFluence = false, bAveragingRun = false;
    int mode = 9;
    bool bSspArmed = false;
    // A monitor fallen silent: the value shown is its last one, from this time.
    bool bStale = false;
    bool bReconnecting = false;  // the link is gone, the monitor is waited for
    QString staleSince;  // "HH:MM:SS"
    // The settings (and so the unit) could not be read.
    bool bUnitUnknown = false;
};

// The notice over a value that cannot be trusted as it stands, or empty.
QString RealTimeNotice(const SRealTimeState& state);
// Where the notice is drawn (under the head name); a click there on
// "Reconnecting… (Cancel)" stops the wait.
QRect RealTimeNoticeRect(const SRealTimeState& state);

// The value text: number, prefix and unit ("12.35 mW"), or "Out".
QString RealTimeValueText(const SRealTimeState& state);
// Whether the area is large enough for the bar.
bool RealTimeShowsBar(const QRect& area);
// Row giving the bar's full scale, and the bar's fraction 0..1.
int RealTimeScaleRow(const SRealTimeState& state);
float RealTimeBarFraction(const SRealTimeState& state);
// x where the bar's green fill ends.
int RealTimeFillEnd(const SRealTimeState& state);
// The label under the right end of the scale ("300 mW", or "OUT" at the top row).
QString RealTimeScaleLabel(const SRealTimeState& state);
// The font size of the value, tenths of a point.
int RealTimeValueFontSize(const SRealTimeState& state);

void DrawRealTime(QPainter& painter, const SRealTimeState& state);

// A band of the Real Time tab that shows the ratio of two monitors.
struct SRatioState {
    QRect area;
    QString label;                // "Ratio TALVEN 215678 / QUILLON 204518"
    std::optional<double> ratio;  // none yet, or no value of B near the last of A
    bool bPercent = false;        // in % rather than as a plain ratio
    int fontDelta = 0;
};
// "0.2500 ratio", "25.00 %", or "---" without a ratio.
QString RatioValueText(const SRatioState& state);
void DrawRatio(QPainter& painter, const SRatioState& state);
void DrawWaterStatus(QPainter& painter, const SRealTimeState& state);
void DrawReadyStatus(QPainter& painter, const SRealTimeState& state);
