#include "display/TabAveraging.h"

#include <QPainter>

#include "display/GraphFrame.h"
#include "monitor/MonitorChannel.h"
#include "processing/ChannelProcessing.h"

CTabAveraging::CTabAveraging(QWidget* parent) : CTabDialog(DISPLAY_AVERAGING, parent) {
    m_nToolBarKind = 4;
    m_nImageMask = 7;
}

SAveragingState CTabAveraging::CollectState(int i) const {
    SAveragingState s;
    const int n = static_cast<int>(g_channels.size());
    s.band = ChannelBand(i, n, width(), height(), true);
    if (i < 0 || i >= n) return s;
    CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == g_nCurrentChannel);
    s.headName = QString::fromStdString(ch.GetHeadName());
    s.unit = QString::fromStdString(ch.m_strUnit);
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    auto& g = Processing(ch).m_average;
    g.m_nChannelIndex = i;
    g.m_strUnit = s.unit.toStdString();
    const int top = s.band.top();
    const int bottom = s.band.top() + s.band.height();
    s.plot = EdgeRect(g.m_nMarginLeft, top + g.m_nMarginTop, width() - g.m_nMarginRight, bottom - g.m_nMarginBottom);
    CopyAveraging(g, s);
    return s;
}

void CTabAveraging::PaintContent(QPainter& painter) {
    if (!SelectedChannelConnected()) {
        PaintDisconnected(painter);
        return;
    }
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) DrawAveraging(painter, CollectState(i));
}
