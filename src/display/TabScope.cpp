/*
 * Paints each channel's sample series from a snapshot and trims the series on a timer tick.
 * Although CollectState is const, it writes the scale and statistics back into the channel's
 * graph, so it holds m_processLock from there until the series is copied. Drawing then works on
 * the copy alone.
 */
#include "display/TabScope.h"

#include <QPainter>

#include "display/GraphFrame.h"

#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

CTabScope::CTabScope(QWidget* parent) : CTabDialog(DISPLAY_SCOPE, parent) {
    m_nToolBarKind = 4;
    m_nImageMask = 7;
}

SScopeState CTabScope::CollectState(int i) const {
    SScopeState s;
    CMonitorChannel* channel = CollectGraphBand(i, s);
    if (!channel) return s;
    CMonitorChannel& ch = *channel;
    s.bPulseDisplay = ch.m_bScopeEnergy;
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CScopeGraph& g = Processing(ch).m_scope;
    g.m_nChannelIndex = i;
    g.m_strUnit = ch.m_strUnit;
    g.m_bPulseDisplay = s.bPulseDisplay;
    g.m_bAutoYEffective = g.m_bAutoY;
    const bool any = !g.m_samples.empty();
    // An empty series has no extremes, so the previous Y limits stay in place until samples
    // arrive.
    if (g.m_bAutoY && any) {
        g.m_fYMaximum = g.Largest();
        g.m_fYMinimum = g.Smallest();
    }
    // The statistics are worked out only while they are shown; otherwise the copy carries the last
    // stored figures.
    if (g.m_bShowStatistics && any) {
        g.m_fMaximum = g.Largest();
        g.m_fMinimum = g.Smallest();
        g.m_fMean = g.Mean();
    }
    s.plot = GraphPlotArea(s.band, g.m_nMarginLeft, g.m_nMarginTop, g.m_nMarginRight, g.m_nMarginBottom);
    s.labelStartRow = g.m_nLabelStartRow;
    s.yMaximum = g.m_fYMaximum;
    s.yMinimum = g.m_fYMinimum;
    s.bShowStatistics = g.m_bShowStatistics;
    s.mean = g.m_fMean;
    s.minimum = g.m_fMinimum;
    s.maximum = g.m_fMaximum;
    CopyScopeSeries(g, s);
    return s;
}

void CTabScope::OnTrimTimer() {
    ++m_nTrimTicks;
    for (CMonitorChannel* ch : g_channels) {
        const MeasureModeState mode = ch->Mode();
        // Only plain energy mode is trimmed by count; every other mode, including energy with a
        // modifier, is trimmed by time.
        const bool byCount = mode.code == MODE_ENERGY && mode.Plain();
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        // The window is measured from the series' own start, on the channel's
        // clock; every reset restarts both together.
        CScopeGraph& g = Processing(*ch).m_scope;
        g.Trim(!byCount, g.m_dwStartTick);
    }
}

void CTabScope::PaintContent(QPainter& painter) {
    PaintGraphBands(painter, [&](int i) { DrawScope(painter, CollectState(i)); });
}
