/*
 * Turns a copied gauge into a painted dial. A value becomes an angle, the angle and a radius
 * become a point, and five points become the outline shared by the needle and both markers. The
 * texts take another path: the gauge's scale row picks one prefix and divisor for divisions, unit
 * and markers, so they agree. The state is only read, and the painter gets its settings back at
 * the end.
 */
#include "display/NeedleDraw.h"

#include <QPainter>
#include <cmath>

#include "display/DisplayFont.h"
#include "display/GraphFrame.h"
#include "display/TabDialog.h"
#include "processing/UnitRanges.h"
#include "widgets/LookColors.h"

namespace {
const QColor kMinimumMarker(57, 181, 74);
const QColor kMaximumMarker(237, 28, 36);

QRect UnitRect(const CNeedleGauge& g) {
    return EdgeRect(g.m_unitRect.left + g.m_nOffsetX, g.m_unitRect.top + g.m_nOffsetY,
                    g.m_unitRect.right + g.m_nOffsetX, g.m_unitRect.bottom + g.m_nOffsetY);
}
}  // namespace

float NeedleAngle(const CNeedleGauge& g, float v) {
    // The scale is a quarter turn, 45 to 135 degrees: on a scale of 0 to 10, the value 5 gives 5 *
    // 1.5708 / 10 + 0.7854 = 1.5708, straight up. Values beyond an end stop there, and with equal
    // ends these two tests keep any number away from the division by zero.
    if (v <= g.m_fScaleMinimum) return 0.7854f;
    if (v >= g.m_fFullScale) return 2.3562f;
    return (v - g.m_fScaleMinimum) * 1.5708f / (g.m_fFullScale - g.m_fScaleMinimum) + 0.7854f;
}

QPoint NeedlePoint(const CNeedleGauge& g, float angle, float distance) {
    const float cx = static_cast<float>(g.m_nMediumInset + g.m_nRadius);
    const float cy = static_cast<float>(g.m_nVerticalBase + g.m_nRadius - 80);
    // Angles count from the left, so the cosine is subtracted; the sine is too, because y grows
    // downwards. Adding the offsets after the cast keeps the rounding the same wherever the dial
    // is moved.
    return QPoint(static_cast<int>(cx - std::cos(angle) * distance) + g.m_nOffsetX,
                  static_cast<int>(cy - std::sin(angle) * distance) + g.m_nOffsetY);
}

QPolygon NeedlePolygon(const CNeedleGauge& g, float value) {
    const float a = NeedleAngle(g, value);
    const float base = static_cast<float>(g.m_nNeedleBaseRadius + 20);
    const float shoulder = static_cast<float>(g.m_nNeedleShoulderRadius + 20);
    const float tip = static_cast<float>(g.m_nNeedleTipRadius + 20);
    QPolygon polygon;
    // The corners lie 0.01309 radians, about 0.75 degrees, either side of the value's angle, with
    // the tip on it. The points go round the outline in order; another order would make the sides
    // cross.
    polygon << NeedlePoint(g, a + 0.01309f, base) << NeedlePoint(g, a + 0.01309f, shoulder)
            << NeedlePoint(g, a, tip) << NeedlePoint(g, a - 0.01309f, shoulder)
            << NeedlePoint(g, a - 0.01309f, base);
    return polygon;
}

// The prefix follows the full scale, so the labels always read in the
// dial's own range (an over-range value changes neither).
int NeedlePrefixRow(const CNeedleGauge& g) {
    // Callers index UnitRanges() with the result unchecked, so a row outside the table is replaced
    // by row 24.
    const int row = g.m_nScaleRow;
    return row >= 0 && row < UNIT_RANGE_COUNT ? row : 24;
}

namespace {
bool IsLogarithmic(const SNeedleState& s) { return IsLogarithmicUnit(s.unit.toStdString()); }
float PrefixScale(const SNeedleState& s) {
    // Dividing does not rescale a logarithmic value, so it keeps the divisor 1, and NeedleUnitText
    // must then leave out the prefix.
    return IsLogarithmic(s) ? 1.0f : UnitRanges()[NeedlePrefixRow(s.gauge)].scale;
}
}  // namespace

QString NeedleDivisionText(const CNeedleGauge& g, int k, bool logarithmic) {
    const float scale = logarithmic ? 1.0f : UnitRanges()[NeedlePrefixRow(g)].scale;
    // On a scale of 0 to 30, k = 3 gives 30 - 3 * 30 / 10 = 21, before the prefix scale divides
    // it.
    const float v = (g.m_fFullScale - k * (g.m_fFullScale - g.m_fScaleMinimum) / 10.0f) / scale;
    QString text = QString::asprintf("%.1f", v);
    // A small negative remainder such as -0.04 is printed as "-0.0".
    if (text == "-0.0") text = "0.0";
    return text;
}

QString NeedleUnitText(const SNeedleState& s) {
    if (IsLogarithmic(s)) return s.unit;
    return QString::fromUtf8(UnitRanges()[NeedlePrefixRow(s.gauge)].prefix) + s.unit;
}

QString NeedleMarkerText(const SNeedleState& s, float marker, bool maximum) {
    static const char* const kFormats[] = {"%0.1f", "%0.2f", "%0.3f", "%0.4f"};
    const float scale = PrefixScale(s);
    QString number;
    // Both tests use the marker before the prefix scale divides it. The digit check below keeps
    // the index inside kFormats; other settings leave the number empty.
    if ((maximum && marker >= 3e8f) || IsOverRangeValue(marker))
        number = "Out";
    else if (s.digits >= 0 && s.digits <= 3) number = QString::asprintf(kFormats[s.digits], marker / scale);
    return number + " " + NeedleUnitText(s);
}

bool NeedleShowsOut(const CNeedleGauge& g) {
    return !g.m_bNoValueYet && IsOverRangeValue(g.m_fValue);
}

void DrawNeedle(QPainter& painter, const SNeedleState& s) {
    const CNeedleGauge& g = s.gauge;
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    QRect band = EdgeRect(g.m_band.left, g.m_band.top, g.m_band.right, g.m_band.bottom);
    if (s.bSelected) CTabDialog::DrawSelectionFrame(painter, band);
    painter.setFont(DisplayFont(90));
    painter.setPen(DisplayForeground());
    painter.drawText(QPoint(band.left() + 8, band.top() + 8 + painter.fontMetrics().ascent()),
                     s.headName);

    // The scale: 101 ticks, every tenth 2 pixels wide.
    for (int i = 0; i <= 100; ++i) {
        QPen pen(DisplayForeground(), i % 10 == 0 ? 2 : 1);
        painter.setPen(pen);
        painter.drawLine(QPoint(g.m_tickInner[i].x, g.m_tickInner[i].y),
                         QPoint(g.m_tickOuter[i].x, g.m_tickOuter[i].y));
    }
    painter.setPen(DisplayForeground());
    painter.setFont(DisplayFont(100));
    const QFontMetrics labels = painter.fontMetrics();
    for (int k = 0; k <= 10; ++k) {
        // Tick 0 is the full-scale end, in step with k = 0 in NeedleDivisionText. The box reaches
        // 500 pixels to each side, which centres the text on the tick.
        const CDisplayPoint p = g.m_tickOuter[10 * k];
        painter.drawText(QRect(p.x - 500, p.y - 20, 1000, labels.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         NeedleDivisionText(g, k, IsLogarithmic(s)));
    }

    const QRect unitRect = UnitRect(g);
    painter.setFont(DisplayFont(140));
    painter.drawText(unitRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                     NeedleUnitText(s));
    if (NeedleShowsOut(g)) {
        // Under the unit, as Real Time says it; the needle stands at the right end.
        painter.setPen(DisplayWarning());
        // The height is that of the unit's font, which must still be set here.
        painter.drawText(unitRect.translated(0, painter.fontMetrics().height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         "Out");
        painter.setPen(DisplayForeground());
    }

    painter.setFont(DisplayFont(200));
    if (g.m_bShowMinimum) {
        painter.setPen(kMinimumMarker);
        painter.setBrush(kMinimumMarker);
        painter.drawPolygon(NeedlePolygon(g, g.m_fMinimumMarker));
        painter.drawText(unitRect.translated(-80, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         NeedleMarkerText(s, g.m_fMinimumMarker, false));
    }
    if (g.m_bShowMaximum) {
        painter.setPen(kMaximumMarker);
        painter.setBrush(kMaximumMarker);
        painter.drawPolygon(NeedlePolygon(g, g.m_fMaximumMarker));
        painter.drawText(unitRect.translated(80, 0),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         NeedleMarkerText(s, g.m_fMaximumMarker, true));
    }
    painter.setPen(DisplayForeground());
    painter.setBrush(DisplayForeground());
    // Drawn last, so the needle covers the markers where they meet.
    painter.drawPolygon(NeedlePolygon(g, g.m_fValue));
    painter.restore();
}
