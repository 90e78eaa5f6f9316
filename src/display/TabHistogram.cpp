/*
 * Copies one channel's histogram into a state object while holding that channel's lock, then draws
 * from the copy with the lock released.
 */
#include "display/TabHistogram.h"

#include <QPainter>

#include "display/GraphFrame.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

CTabHistogram::CTabHistogram(QWidget* parent) : CTabDialog(DISPLAY_HISTOGRAM, parent) {
    // Kind 4 creates save, settings and reset buttons; mask 7 supplies their three images in that
    // order.
    m_nToolBarKind = 4;
    m_nImageMask = 7;
}

SHistogramState CTabHistogram::CollectState(int i) const {
    SHistogramState s;
    CMonitorChannel* channel = CollectGraphBand(i, s);
    if (!channel) return s;
    CMonitorChannel& ch = *channel;
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    auto& g = Processing(ch).m_histogram;
    // The graph receives its channel number and unit before CopyHistogram reads it.
    g.m_nChannelIndex = i;
    g.m_strUnit = s.unit.toStdString();
    s.plot = GraphPlotArea(s.band, g.m_nMarginLeft, g.m_nMarginTop, g.m_nMarginRight, g.m_nMarginBottom);
    CopyHistogram(g, s);
    return s;
}

void CTabHistogram::PaintContent(QPainter& painter) {
    PaintGraphBands(painter, [&](int i) { DrawHistogram(painter, CollectState(i)); });
}
