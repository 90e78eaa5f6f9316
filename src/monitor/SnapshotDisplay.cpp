// Blocks 4 to 7 of a settings snapshot: the Scope, Needle, Averaging and
// Histogram settings, kept in the channel's display series.
#include <mutex>

#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"

SnapshotDisplayBlocks CaptureDisplayBlocks(CMonitorChannel& channel) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    CChannelProcessing& p = Processing(channel);
    SnapshotDisplayBlocks b;
    b.bScopeShowStatistics = p.m_scope.m_bShowStatistics;
    b.fScopeTimeWindow = p.m_scope.m_fTimeWindow;
    b.bNeedleShowMaximum = p.m_needle.m_bShowMaximum;
    b.bNeedleShowMinimum = p.m_needle.m_bShowMinimum;
    b.nAveragingPeriod = p.m_average.m_nAveragingPeriod;
    b.nHistogramBars = p.m_histogram.m_nBars;
    b.nHistogramPeriod = p.m_histogram.m_nPeriod;
    return b;
}

void ApplyDisplayBlocks(CMonitorChannel& channel, const SnapshotDisplayBlocks& b) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    CChannelProcessing& p = Processing(channel);
    p.m_scope.m_bShowStatistics = b.bScopeShowStatistics;
    p.m_scope.m_fTimeWindow = b.fScopeTimeWindow;
    p.m_scope.m_nMarginRight = b.bScopeShowStatistics ? 120 : 75;

    // A marker never turned on since start-up starts at the current value.
    p.m_needle.SetShowMaximum(b.bNeedleShowMaximum);
    p.m_needle.SetShowMinimum(b.bNeedleShowMinimum);

    p.m_average.m_nAveragingPeriod = b.nAveragingPeriod;
    // The bins follow at the next reset or rebin.
    p.m_histogram.m_nBars = b.nHistogramBars;
    p.m_histogram.m_nPeriod = b.nHistogramPeriod;
}
