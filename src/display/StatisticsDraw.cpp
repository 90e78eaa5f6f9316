/*
 * Lays out one channel's statistics as a table, with labels on the left, values on the right and a
 * status line at the bottom. CopyStatistics takes what is needed from the live object, and the
 * drawing works from that copy. The strip's size gives the font size, the font gives the line
 * height, and the line height places rows and bands. Labels and values are separate lists, joined
 * only by row number.
 */
#include "display/StatisticsDraw.h"

#include <QPainter>
#include <QStringList>
#include <cmath>

#include "display/DisplayFont.h"
#include "display/GraphFrame.h"
#include "display/TabDialog.h"
#include "processing/Statistics.h"
#include "widgets/LookColors.h"

void CopyStatistics(CStatistics& st, int digits, SStatisticsState& s) {
    // Must run before the texts are read below; st is not const because of this call.
    st.BuildTexts(digits);
    s.kind = st.m_nKind;
    s.values = QString::fromStdString(st.m_strValues);
    s.averageWithUnit = QString::fromStdString(st.m_strAverage + st.m_strUnit);
    s.bRunning = st.m_bRunning;
    s.bDone = st.m_bDone;
    const double seconds = st.SecondsSinceRunStart();
    // Fractions of a second are cut off, and a time of zero or less counts as 0.
    s.runSeconds = seconds > 0 ? static_cast<long long>(seconds) : 0;
    s.pulseCount = st.m_nPulseCount;
    s.fontWidthFactor = st.m_fFontWidthFactor;
    s.fontHeightFactor = st.m_fFontHeightFactor;
    s.margin = st.m_nMargin;
}

int StatisticsFontSize(const SStatisticsState& s) {
    const int byWidth = static_cast<int>(std::ceil(static_cast<float>(s.strip.width()) * s.fontWidthFactor));
    const int byHeight = static_cast<int>(std::ceil(static_cast<float>(s.strip.height()) * s.fontHeightFactor));
    // The smaller size wins, so the tighter side decides: 160 by width and 200 by height give 160.
    return std::min(byWidth, byHeight);
}

QStringList StatisticsLabels(int kind) {
    // The order must match the lines in values, which are drawn beside these labels by index.
    if (kind == 2)
        return {"Average Value:", "Maximum Value:", "Minimum Value:", "RMS Stability:",
                "PTP Stability:", "Repetition Rate:", "Average Power:", "Std Deviation:"};
    return {"Average Value:", "Maximum Value:", "Minimum Value:", "RMS Stability:", "PTP Stability:",
            "Std Deviation:"};
}

QStringList StatisticsValueLines(const SStatisticsState& s) {
    QStringList lines = s.values.split("\r\n");
    // A closing line break leaves one empty piece at the end. Empty lines elsewhere stay, so the
    // rows after them keep their place.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString StatisticsStatusText(const SStatisticsState& s) {
    if (s.bRunning) {
        if (s.kind == 1) {
            const long long t = s.runSeconds;
            // Days, hours, minutes and seconds: 90061 seconds reads 1:01:01:01.
            return QString::asprintf("Running since %lld:%02lld:%02lld:%02lld", t / 86400, t / 3600 % 24,
                                     t / 60 % 60, t % 60);
        }
        if (s.kind == 2 || s.kind == 4) return QString::asprintf("Running %i pulses", s.pulseCount);
    }
    // A running kind other than 1, 2 and 4 also ends up here.
    return s.bDone ? "Done!" : "Ready!";
}

// One band for every second row: 4 for the eight labels of kind 2, 3 for the six of kinds 1 and 4.
int StatisticsBandCount(int kind) { return kind == 2 ? 4 : (kind == 1 || kind == 4) ? 3 : 0; }

int StatisticsLineHeight(const SStatisticsState& s) {
    return QFontMetrics(DisplayFont(StatisticsFontSize(s))).lineSpacing();
}

QRect StatisticsBand(const SStatisticsState& s, int j, int lh) {
    const int m = s.margin / 2;
    const int x = s.strip.left(), y = s.strip.top();
    // Bands lie behind rows 0, 2, 4 and so on: with lh = 30, band 1 runs from 60 to 90 pixels
    // below the top of row 0, which is row 2.
    return EdgeRect(x + m, y + 120 + 2 * j * lh, x + s.strip.width() - m, y + 120 + (2 * j + 1) * lh);
}

void DrawStatistics(QPainter& painter, const SStatisticsState& s) {
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    const int x = s.strip.left(), y = s.strip.top();
    const int width = s.strip.width(), height = s.strip.height();
    auto channelLabel = [&] {
        painter.setFont(DisplayFont(90));
        painter.setPen(DisplayForeground());
        // Inside the selection frame, as on Real Time.
        painter.drawText(QPoint(x + 8, y + 8 + painter.fontMetrics().ascent()), s.headName);
    };
    channelLabel();
    const int m = s.margin / 2;
    if (s.bSelected) {
        CTabDialog::DrawSelectionFrame(painter, s.highlight);
        // Repeated so that the label lies over the frame. It sets its own font, so the table's
        // font must be set after it.
        channelLabel();
    }
    const QFont font = DisplayFont(StatisticsFontSize(s));
    painter.setFont(font);
    const int lh = QFontMetrics(font).lineSpacing();
    // The bands come before the text, which a later fill would cover.
    for (int j = 0; j < StatisticsBandCount(s.kind); ++j)
        painter.fillRect(StatisticsBand(s, j, lh), DisplayAlternateRow());

    painter.setPen(DisplayForeground());
    const QStringList labels = StatisticsLabels(s.kind);
    for (int i = 0; i < labels.size(); ++i)
        painter.drawText(QRect(x + m, y + 118 + i * lh, width - 2 * m, lh),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, labels[i]);
    const QStringList values = StatisticsValueLines(s);
    for (int i = 0; i < values.size(); ++i)
        painter.drawText(QRect(x + m, y + 120 + i * lh, width - 2 * m, lh),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, values[i]);

    // Inside the selection frame (3 pixels, 1 in from the strip's edges).
    painter.drawText(QRect(x, y, width, height).adjusted(m, m, -m, -m),
                     Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip | Qt::TextSingleLine,
                     StatisticsStatusText(s));
    painter.restore();
}
