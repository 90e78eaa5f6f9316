/*
 * Lays out one dial per channel and paints each from a snapshot. The gauges live in the channels'
 * processing state, so every access here takes that channel's m_processLock. A resize lays all of
 * them out again, and CollectState makes up a missing layout while painting. Without an open link
 * on the selected channel, only the disconnected notice is drawn.
 */
#include "display/TabNeedle.h"

#include <QPainter>

#include "display/ChannelSelection.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

CTabNeedle::CTabNeedle(QWidget* parent) : CTabDialog(DISPLAY_NEEDLE, parent) {
    m_nToolBarKind = 2;
    m_nImageMask = 3;
}

void CTabNeedle::LayoutChannels() {
    const int n = static_cast<int>(g_channels.size());
    for (int i = 0; i < n; ++i) {
        CMonitorChannel& ch = *g_channels[i];
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        Processing(ch).m_needle.Layout(width(), height(), n, i);
    }
}

void CTabNeedle::resizeEvent(QResizeEvent* event) {
    CTabDialog::resizeEvent(event);
    LayoutChannels();
}

int CTabNeedle::HeaderBottom() const {
    if (g_channels.empty()) return CTabDialog::HeaderBottom();
    CMonitorChannel& ch = *g_channels[0];
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    const CNeedleGauge& g = Processing(ch).m_needle;
    // A radius of 0 or less counts as not laid out, so the ticks are not read. With the middle
    // tick's outer end at y = 90, the result is 70.
    if (g.m_nRadius <= 0) return CTabDialog::HeaderBottom();
    // The top label stands 20 pixels above the outer end of the middle tick.
    return g.m_tickOuter[50].y - 20;
}

SNeedleState CTabNeedle::CollectState(int i) const {
    SNeedleState s;
    const int n = static_cast<int>(g_channels.size());
    if (i < 0 || i >= n) return s;
    CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == SelectedIndex());
    s.headName = BandName(ch);
    s.unit = QString::fromStdString(ch.m_strUnit);
    // The digits come from the selected channel, not from channel i, so all dials share one
    // precision.
    if (CMonitorChannel* selected = SelectedChannel()) s.digits = selected->m_nRealTimeStyle;
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CNeedleGauge& g = Processing(ch).m_needle;
    // A channel that joined after the last size change gets its layout now.
    if (g.m_nRadius == 0 && width() > 250) g.Layout(width(), height(), n, i);
    g.m_strUnit = s.unit.toStdString();
    // The gauge is copied whole because DrawNeedle runs after the lock is released.
    s.gauge = g;
    return s;
}

void CTabNeedle::PaintContent(QPainter& painter) {
    if (!SelectedChannelConnected()) {
        PaintDisconnected(painter);
        return;
    }
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) DrawNeedle(painter, CollectState(i));
}
