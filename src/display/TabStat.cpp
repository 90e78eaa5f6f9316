/*
 * Paints a strip of statistics per channel, each from a snapshot copied under the channel's lock,
 * or the disconnected notice when the selected channel has no open link.
 */
#include "display/TabStat.h"

#include <QPainter>

#include "display/ChannelSelection.h"
#include "monitor/ChannelProcessing.h"

CTabStat::CTabStat(QWidget* parent) : CTabDialog(DISPLAY_STATISTICS, parent) {
    m_nToolBarKind = 3;
    m_nImageMask = 10;
}

SStatisticsState CTabStat::CollectState(int i) const {
    SStatisticsState s;
    const int n = static_cast<int>(g_channels.size());
    // Set before the index check, so a bad index still gets a strip. Channel 1 of 3 in 600 pixels
    // starts at 200.
    s.strip = ChannelBand(i, n, width(), height(), false);
    s.highlight = s.strip;
    if (i < 0 || i >= n) return s;
    CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == SelectedIndex());
    s.headName = BandName(ch);
    UpdateStatisticsKind(ch);
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CStatistics& st = Processing(ch).m_statistics;
    st.m_nChannelIndex = i;
    // The strip's geometry is also stored in the channel's statistics, under the same lock as the
    // copy.
    st.m_nStripLeft = s.strip.left();
    st.m_nStripTop = s.strip.top();
    st.m_nStripWidth = s.strip.width();
    st.m_nStripHeight = s.strip.height();
    CopyStatistics(st, ch.m_nRealTimeStyle, s);
    return s;
}

void CTabStat::PaintContent(QPainter& painter) {
    if (!SelectedChannelConnected()) {
        PaintDisconnected(painter);
        return;
    }
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) DrawStatistics(painter, CollectState(i));
}
