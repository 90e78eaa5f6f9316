// Drawing of one channel on the Statistics tab: the table of the running
// statistics (labels left, values right, every other row highlighted), the
// channel's name and the status line.
#pragma once

#include <QRect>
#include <QString>

class QPainter;
class CStatistics;

struct SStatisticsState {
    QRect strip;      // x, y, width, height of the channel's strip
    QRect highlight;  // frame of the selected channel
    bool bSelected = false;
    QString headName = "N/A";
    int kind = 1;                     // 1 time-based, 2 energy pulses, 4 single-shot power
    QString values;                   // the value column, "\r\n" after each line
    QString averageWithUnit;          // average text and unit (for the line height)
    bool bRunning = false, bDone = false;
    long long runSeconds = 0;         // whole seconds since the run start
    int pulseCount = 0;
    float fontWidthFactor = 0.3f, fontHeightFactor = 0.5f;
    int margin = 15;
};

// Copies what is drawn from the channel statistics after building their
// texts (call with the channel's lock held).
void CopyStatistics(CStatistics& statistics, int digits, SStatisticsState& state);
// Font size in tenths of a point: min(ceil(width × 0.3), ceil(height × 0.5)).
int StatisticsFontSize(const SStatisticsState& state);
// The labels of the kind, one per line.
QStringList StatisticsLabels(int kind);
QStringList StatisticsValueLines(const SStatisticsState& state);
// "Ready!", "Done!", "Running since 0:01:02:03" or "Running 12 pulses".
QString StatisticsStatusText(const SStatisticsState& state);
// The line height of the table in its font.
int StatisticsLineHeight(const SStatisticsState& state);
// Highlighted band j of the table.
QRect StatisticsBand(const SStatisticsState& state, int j, int lineHeight);
int StatisticsBandCount(int kind);

void DrawStatistics(QPainter& painter, const SStatisticsState& state);
