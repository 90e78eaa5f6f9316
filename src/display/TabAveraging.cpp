/*
 * Copies one channel's averaging graph into a state object under that channel's lock and draws
 * from the copy after the lock is released, so painting doesn't hold the lock.
 */
#include "display/TabAveraging.h"

#include <QPainter>

#include "display/GraphFrame.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

CTabAveraging::CTabAveraging(QWidget* parent) : CTabDialog(DISPLAY_AVERAGING, parent) {
    m_nToolBarKind = 4;
    m_nImageMask = 7;
}

SAveragingState CTabAveraging::CollectState(int i) const {
    SAveragingState s;
    CMonitorChannel* channel = CollectGraphBand(i, s);
    if (!channel) return s;
    CMonitorChannel& ch = *channel;
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    auto& g = Processing(ch).m_average;
    // The channel number and unit are stored in the graph before CopyAveraging takes its data from
    // it.
    g.m_nChannelIndex = i;
    g.m_strUnit = s.unit.toStdString();
    s.plot = GraphPlotArea(s.band, g.m_nMarginLeft, g.m_nMarginTop, g.m_nMarginRight, g.m_nMarginBottom);
    CopyAveraging(g, s);
    return s;
}

void CTabAveraging::PaintContent(QPainter& painter) {
    PaintGraphBands(painter, [&](int i) { DrawAveraging(painter, CollectState(i)); });
}
