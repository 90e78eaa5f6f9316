/*
 * Draws the parts the graph displays have in common and holds the pixel arithmetic they share.
 * DrawGraphBand sets the label font, writes the head name, then fills and outlines the plot before
 * laying the grid over it. It leaves the painter changed, with the grid's dotted pen and opaque
 * text background, so a caller sets its own pen before drawing labels and saves the painter if it
 * needs the old state.
 */
#include "display/GraphFrame.h"

#include <QPainter>
#include <string>

#include "display/DisplayFont.h"
#include "display/TabDialog.h"
#include "processing/UnitRanges.h"
#include "widgets/LookColors.h"

QRect GraphPlotArea(const QRect& band, int left, int top, int right, int bottom) {
    // A band at (0, 0) of 600 × 300 with margins 80, 30, 20 and 40 gives a plot at (80, 30) of 500
    // × 230.
    return EdgeRect(band.left() + left, band.top() + top, band.left() + band.width() - right,
                    band.top() + band.height() - bottom);
}

void DrawGraphBand(QPainter& painter, const SGraphBand& s) {
    if (s.bSelected) CTabDialog::DrawSelectionFrame(painter, s.band);
    SetLabelFont(painter);
    painter.setPen(DisplayForeground());
    // Transparent and inside the selection frame, whose corner stays whole.
    painter.setBackgroundMode(Qt::TransparentMode);
    // drawText takes a point as the baseline, so the ascent is added to put the top of the text 8
    // pixels below the band's top.
    painter.drawText(QPoint(s.band.left() + 8, s.band.top() + 8 + painter.fontMetrics().ascent()),
                     s.headName);
    painter.setBackgroundMode(Qt::OpaqueMode);
    DrawPlotFrame(painter, s.plot);
    DrawPlotGrid(painter, s.plot);
}

QRect EdgeRect(int left, int top, int right, int bottom) {
    // QRect's corner constructor includes both corners, hence the - 1: edges 10, 20, 110 and 70
    // give 100 × 50 pixels.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void DrawPlotFrame(QPainter& painter, const QRect& plot) {
    painter.fillRect(plot, DisplayBackground());
    painter.setPen(QPen(DisplayForeground(), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel outline drawn by drawRect reaches one pixel past the rectangle's size, so it is
    // shrunk to stay inside the plot.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
}

int FifthX(const QRect& plot, int k) {
    // With a width of 503, k = 2 gives 201.2 and so 201. Grid and labels share this function,
    // which keeps each label on its line.
    return plot.left() + static_cast<int>(static_cast<float>(k) * static_cast<float>(plot.width()) / 5.0f);
}

int FifthY(const QRect& plot, int k) {
    return plot.top() + static_cast<int>(static_cast<float>(k) * static_cast<float>(plot.height()) / 5.0f);
}

void DrawPlotGrid(QPainter& painter, const QRect& plot) {
    QPen dotted(DisplayForeground(), 1);
    dotted.setDashPattern({1.0, 1.0});
    // Square caps, the default, would lengthen each dash and close the 1-pixel gaps.
    dotted.setCapStyle(Qt::FlatCap);
    painter.setPen(dotted);
    const int L = plot.left(), T = plot.top();
    const int R = L + plot.width(), B = T + plot.height();
    for (int k = 1; k <= 4; ++k) {
        const int x = FifthX(plot, k);
        painter.drawLine(x, T, x, B - 1);
        const int y = FifthY(plot, k);
        painter.drawLine(L, y, R - 1, y);
    }
}

void SetLabelFont(QPainter& painter) {
    painter.setFont(DisplayFont(90));
    painter.setBackground(DisplayBackground());
    painter.setBackgroundMode(Qt::OpaqueMode);
}

void DrawLabelBelow(QPainter& painter, int x, int y, const QString& text) {
    // The box is far larger than a label and centred on x, so the alignment flags place the text
    // without measuring it.
    painter.drawText(QRect(x - 1000, y, 2000, 1000), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     text);
}

void DrawLabelLeftOf(QPainter& painter, int x, int y, const QString& text) {
    // The box ends at x and extends 500 pixels above and below y, which puts the text's middle on
    // y.
    painter.drawText(QRect(x - 2000, y - 500, 2000, 1000),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void DrawLabelRightOf(QPainter& painter, int x, int y, const QString& text) {
    painter.drawText(QRect(x, y - 500, 2000, 1000), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
}

QString AxisValueText(int startRow, float value, const QString& unit) {
    return QString::fromStdString(FormatDisplayValueSI(startRow, value, 1, unit.toStdString()));
}
