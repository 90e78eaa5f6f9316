// Pieces shared by the graph displays (Scope, Averaging, Histogram): the
// plot frame, the dotted grid at the fifths, and the axis labels.
#pragma once

#include <QRect>
#include <QString>

class QPainter;

// What every graph band holds whatever the display: its place in the tab,
// its plot area, whether its channel is the selected one, the head name, the
// unit and the first row of the axis labels.
struct SGraphBand {
    QRect band;
    QRect plot;
    bool bSelected = false;
    QString headName = "N/A";
    QString unit = "W";
    int labelStartRow = 0;
};

// The plot area of a band: the margins from the band's left, top, right and
// bottom edges.
QRect GraphPlotArea(const QRect& band, int left, int top, int right, int bottom);
// The band's selection frame (when selected), head name, plot frame and grid.
void DrawGraphBand(QPainter& painter, const SGraphBand& band);

// A rectangle given by its edges as the layouts state them: right and bottom
// are the first pixels outside.
QRect EdgeRect(int left, int top, int right, int bottom);

// The plot area filled with the background colour and outlined in white.
void DrawPlotFrame(QPainter& painter, const QRect& plot);
// White 1-pixel dotted lines at x = L + k w / 5 and y = T + k h / 5, k = 1..4.
void DrawPlotGrid(QPainter& painter, const QRect& plot);
// The x of the k-th fifth of the plot (single precision, truncated).
int FifthX(const QRect& plot, int k);
int FifthY(const QRect& plot, int k);

// The font of the axis labels and the channel labels.
void SetLabelFont(QPainter& painter);
// Text centred on x with its top at y.
void DrawLabelBelow(QPainter& painter, int x, int y, const QString& text);
// Text right-aligned to x and centred on y.
void DrawLabelLeftOf(QPainter& painter, int x, int y, const QString& text);
// Text starting at x, centred on y.
void DrawLabelRightOf(QPainter& painter, int x, int y, const QString& text);

// FormatValueSI from a start row with one decimal, followed by the unit.
QString AxisValueText(int startRow, float value, const QString& unit);
