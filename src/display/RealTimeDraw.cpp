/*
 * Paints one channel's current reading from a snapshot: the value in large type, a notice, a bar
 * with its scale, and a status line for some head families. The helpers derive texts, row,
 * fraction and positions from that snapshot, and DrawRealTime places them. A fixed range, when it
 * applies, governs both the value text and the bar. The ratio band borrows the font sizing, so
 * equal areas get equal type.
 */
#include "display/RealTimeDraw.h"

#include <algorithm>

#include <QPainter>
#include <cmath>

#include "display/DisplayFont.h"
#include "display/DisplayFormat.h"
#include "display/TabDialog.h"
#include "widgets/LookColors.h"

namespace {

// The table row to show in when the range is fixed and no correction or
// conversion applies (the ranges count in the raw unit, not per cm^2).
bool UsesFixedRange(const SRealTimeState& s) {
    const bool perArea = s.mode == 7 || s.mode == 8;  // fluence, irradiance
    // The comparisons are exact: a multiplier or offset only slightly off 1 or 0 already turns the
    // fixed range off.
    return s.fixedRange >= 0 && s.multiplier == 1.0f && s.offset == 0.0f && !s.bDbm && !perArea;
}

bool IsWaterCooled(int family) { return family == 5 || family == 6; }

// For the value text, water-cooled heads ignore lowestRange and start at row 0.
int StartRow(const SRealTimeState& s) { return IsWaterCooled(s.family) ? 0 : s.lowestRange; }

void DrawCentred(QPainter& painter, const QRect& r, const QString& text) {
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}

// A GDI-style rectangle: right and bottom are exclusive.
QRect GdiRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// The working rectangle of the status lines.
QRect StatusRect(const QRect& area, float s) {
    // s is the area's height over 787. At 787 pixels s is 1, and the box starts 360 pixels down
    // and stays 100 clear of the sides and the bottom.
    return QRect(QPoint(area.left() + static_cast<int>(100 * s),
                        area.top() + static_cast<int>(10 + 350 * s)),
                 QPoint(area.right() + 1 - static_cast<int>(100 * s),
                        area.bottom() + 1 - static_cast<int>(100 * s)));
}

}  // namespace

QString RealTimeValueText(const SRealTimeState& s) {
    SValueText text = UsesFixedRange(s)
                          ? DisplayFormatFixedRange(s.fixedRange, s.value, s.digits)
                          : DisplayFormatValue(StartRow(s), s.value, s.digits, s.unit);
    return JoinValueText(text, s.unit);
}

bool RealTimeShowsBar(const QRect& area) {
    int w = area.width(), h = area.height();
    // An area of 1000 x 600 (ratio 1.67) shows the bar, one of 1400 x 600 (2.33) is too wide. The
    // height test comes first, so the division never meets a zero height.
    return h > 500 && w > 165 && static_cast<double>(w) / h < 2.3;
}

int RealTimeScaleRow(const SRealTimeState& s) {
    return UsesFixedRange(s) ? s.fixedRange : DisplayFindRange(s.value, s.lowestRange);
}

float RealTimeBarFraction(const SRealTimeState& s) {
    float full = DisplayRangeLimit(RealTimeScaleRow(s));
    float f = s.value / full;
    if (s.value > 0 && s.value > full) f = 1.0f;
    // Written as a negation to catch NaN as well as negative values; RealTimeFillEnd casts a
    // product of this fraction to int.
    if (!(f >= 0.0f)) f = 0.0f;
    return f;
}

int RealTimeFillEnd(const SRealTimeState& s) {
    int right = s.area.right() + 1;
    // With the area ending at 1000 and a fraction of 0.5 this is 960 * 0.5 + 20 = 500. A fraction
    // of 0 gives 20, the bar's left edge.
    return static_cast<int>((right - 40) * RealTimeBarFraction(s) + 20);
}

QString RealTimeScaleLabel(const SRealTimeState& s) {
    QString label = DisplayRangeLabel(RealTimeScaleRow(s)) + s.unit;
    if (label.contains("300 MW")) label = "OUT";
    return label;
}

int RealTimeValueFontSize(const SRealTimeState& s) {
    int w = s.area.width(), h = s.area.height();
    // Height and width each propose a size: 400 high and 1000 wide both propose 900. fontDelta is
    // added after the choice, so it shifts the result whichever side decided.
    return s.fontDelta + SmallerFontSize(static_cast<int>(2.25 * h), static_cast<int>(0.9 * w));
}

QString RealTimeNotice(const SRealTimeState& s) {
    // Only one notice shows at a time: a lost link hides the stale time, which in turn hides an
    // unknown unit.
    if (s.bReconnecting) return QString::fromUtf8("Reconnecting\u2026 (Cancel)");
    if (s.bStale) return "No value since " + s.staleSince;
    if (s.bUnitUnknown) return "Unit unknown: settings not read";
    return {};
}

QRect RealTimeNoticeRect(const SRealTimeState& s) {
    // Must be the font DrawRealTime has set when it draws the notice, or the box and the text no
    // longer match.
    const QFontMetrics fm(DisplayFont(90));
    const QString notice = RealTimeNotice(s);
    return QRect(s.area.left() + 8, s.area.top() + 8 + fm.height(), fm.horizontalAdvance(notice), fm.height());
}

void DrawRealTime(QPainter& painter, const SRealTimeState& s) {
    const QRect& area = s.area;
    const int R = area.right() + 1, B = area.bottom() + 1, T = area.top();
    const int w = area.width(), h = area.height();
    painter.save();
    if (s.bSelected) CTabDialog::DrawSelectionFrame(painter, area);

    painter.setPen(DisplayForeground());
    if (!s.bConnected) {
        painter.setFont(DisplayFont(RealTimeValueFontSize(s)));
        DrawCentred(painter, area, "Disconnected");
        // This early return needs its own restore() to balance the save() above.
        painter.restore();
        return;
    }

    // Channel label (head name) in the top-left corner, clear of the
    // selection frame.
    painter.setFont(DisplayFont(90));
    painter.drawText(QPoint(area.left() + 8, T + 8 + QFontMetrics(painter.font()).ascent()), s.headName);
    const QString notice = RealTimeNotice(s);
    if (!notice.isEmpty()) {
        // Under the head name, in the warning colour (the tab's tool buttons
        // take the top-right corner).
        painter.save();
        painter.setPen(QColor(255, 140, 0));
        const QRect box = RealTimeNoticeRect(s);
        painter.drawText(QPoint(box.left(), box.top() + QFontMetrics(painter.font()).ascent()), notice);
        painter.restore();
    }

    painter.setFont(DisplayFont(RealTimeValueFontSize(s)));
    DrawCentred(painter, area, RealTimeValueText(s));

    if (RealTimeShowsBar(area)) {
        QPen white(DisplayForeground(), 3);
        white.setJoinStyle(Qt::MiterJoin);
        painter.setPen(white);
        painter.setBrush(DisplayForeground());
        // The whole bar is filled in the foreground colour first; the part up to the value is
        // painted over it after the scale is drawn.
        painter.drawRect(GdiRect(20, B - 160, R - 21, B - 50));
        // Integer division can lose up to 7 pixels: with R = 1005 the step is 965 / 8 = 120, and
        // an eighth step would land on 980. The last tick is therefore drawn separately, at R - 22
        // = 983.
        int step = (R - 40) / 8;
        for (int k = 0; k <= 7; ++k) {
            int end = (k == 0 || k == 4) ? B - 12 : (k % 2 == 1) ? B - 30 : B - 20;
            painter.drawLine(20 + k * step, B - 50, 20 + k * step, end);
        }
        painter.drawLine(R - 22, B - 50, R - 22, B - 12);

        painter.setFont(DisplayFont(150));
        painter.setPen(DisplayForeground());
        QFontMetrics fm(painter.font());
        // Under the short ticks, above the bottom edge, and clear of the
        // long first and last ticks.
        const int baseline = std::min(B - 26 + fm.ascent(), B - 4 - fm.descent());
        painter.drawText(QPoint(28, baseline), "0");
        const QString full = RealTimeScaleLabel(s);
        // Right-aligned by its measured width, so it ends 8 pixels before the last tick.
        painter.drawText(QPoint(R - 22 - 8 - fm.horizontalAdvance(full), baseline), full);

        painter.setPen(white);
        painter.setBrush(DisplayRealTimeBar());
        painter.drawRect(GdiRect(20, B - 160, RealTimeFillEnd(s), B - 50));
    }
    painter.setBrush(Qt::NoBrush);
    (void)w;
    (void)h;

    // The status helpers leave their own font and pen set; the restore() below undoes that.
    if (IsWaterCooled(s.family)) {
        DrawWaterStatus(painter, s);
    } else if (s.family == 8 || s.family == 9) {
        DrawReadyStatus(painter, s);
    }
    painter.restore();
}

void DrawWaterStatus(QPainter& painter, const SRealTimeState& s) {
    const float scale = s.area.height() / 787.0f;
    QRect r = StatusRect(s.area, scale);
    painter.setFont(DisplayFont(s.fontDelta));
    painter.setPen(s.bFlowWarning ? DisplayWarning() : DisplayForeground());
    DrawCentred(painter, r, QString::asprintf("Flow: %.1f l/min", s.flow));
    // The text is centred in the box, so it moves half as far as the top edge: at scale 1 the top
    // drops by 70 and the line by 35.
    r.setTop(r.top() + static_cast<int>(20 + 50 * scale));
    painter.setPen(s.bTemperatureWarning ? DisplayWarning() : DisplayForeground());
    DrawCentred(painter, r, QString::asprintf("Temperature: %.1f C", s.temperature));
    if (!s.bStable) {
        // At scale 1 the top rises by 630 and the text by 315, which puts it above the flow line.
        r.setTop(r.top() - static_cast<int>(600 * scale + 30));
        painter.setPen(DisplayForeground());
        DrawCentred(painter, r, "Water temperature is not stable");
    }
}

void DrawReadyStatus(QPainter& painter, const SRealTimeState& s) {
    // The text belongs to mode 4 alone, with no irradiance, fluence or averaging active; in other
    // cases the painter is left untouched.
    if (s.bIrradiance || s.bFluence || s.bAveragingRun || s.mode != 4) return;
    const float scale = s.area.height() / 787.0f;
    QRect r = StatusRect(s.area, scale);
    painter.setFont(DisplayFont(s.fontDelta));
    painter.setPen(DisplayForeground());
    DrawCentred(painter, r, s.bSspArmed ? "Ready" : "Not Ready");
}

QString RatioValueText(const SRatioState& s) {
    if (!s.ratio) return "---";
    const double r = *s.ratio;
    if (s.bPercent) return QString::number(100.0 * r, 'f', 2) + " %";
    // Four significant digits, whatever the size.
    return QString::number(r, 'g', 4) + " ratio";
}

void DrawRatio(QPainter& painter, const SRatioState& s) {
    painter.save();
    painter.setPen(DisplayForeground());
    painter.setFont(DisplayFont(90));
    painter.drawText(QPoint(s.area.left() + 8, s.area.top() + 8 + QFontMetrics(painter.font()).ascent()), s.label);
    // A throwaway state: RealTimeValueFontSize reads only its area and fontDelta.
    SRealTimeState size;
    size.area = s.area;
    size.fontDelta = s.fontDelta;
    painter.setFont(DisplayFont(RealTimeValueFontSize(size)));
    DrawCentred(painter, s.area, RatioValueText(s));
    painter.restore();
}
