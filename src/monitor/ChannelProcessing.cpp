/*
 * Gives a channel its processing objects and the locked operations on them. Processing() is the
 * way in: it creates the set if needed and brings its owner and clock up to date before handing it
 * out. The returned reference outlives the lock taken inside, so the functions here hold
 * m_processLock themselves while they use it; that nested locking is why the mutex must be
 * recursive.
 */
#include "monitor/ChannelProcessing.h"

#include "monitor/MonitorChannel.h"

CChannelProcessing::CChannelProcessing(CClock* clock, CMonitorChannel* owner)
    : m_statistics(clock), m_movingAverage(clock), m_scope(clock), m_average(clock),
      m_pClock(clock), m_pOwner(owner) {}

void CChannelProcessing::SetWaterStatus(float power, float temperature, float flow, float ctin) {
    if (m_pOwner) {
        m_realTime.SetWaterStatus(*m_pOwner, power, temperature, flow, ctin);
        return;
    }
    // Without an owner only these three readings are stored; power is dropped.
    m_realTime.m_fFlow = flow;
    m_realTime.m_fTemperature = temperature;
    m_realTime.m_fCtin = ctin;
}

void CChannelProcessing::SetClock(CClock* clock) {
    m_pClock = clock;
    m_statistics.SetClock(clock);
    m_movingAverage.SetClock(clock);
    m_scope.SetClock(clock);
    m_average.SetClock(clock);
}

CChannelProcessing& Processing(CMonitorChannel& channel) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    if (!channel.m_pProcessing)
        channel.m_pProcessing = std::make_unique<CChannelProcessing>(channel.m_pClock, &channel);
    channel.m_pProcessing->m_pOwner = &channel;
    // Compared first, so the clock is passed on to the members only when the channel's has
    // changed.
    if (channel.m_pProcessing->Clock() != channel.m_pClock)
        channel.m_pProcessing->SetClock(channel.m_pClock);
    return *channel.m_pProcessing;
}

void DeriveStatisticsKind(const CMonitorChannel& channel, int& kind, std::string& unit) {
    // One snapshot serves all the tests below. The flags are tested before the mode code and win
    // over it: MODE_SINGLE_SHOT_POWER with averagingRun set gives STAT_KIND_TIME, not
    // STAT_KIND_SINGLE_SHOT.
    const MeasureModeState now = channel.Mode();
    const int mode = now.code;
    if (now.irradiance) {
        kind = STAT_KIND_TIME, unit = "W";
    } else if (now.fluence) {
        kind = STAT_KIND_PULSE, unit = "J";
    } else if (now.averagingRun) {
        kind = STAT_KIND_TIME, unit = "W";
    } else if (mode == MODE_POWER || mode == MODE_MOVING_AVERAGE || mode == MODE_DBM ||
               mode == MODE_IRRADIANCE) {
        kind = STAT_KIND_TIME, unit = "W";
    } else if (mode == MODE_SINGLE_SHOT_POWER) {
        kind = STAT_KIND_SINGLE_SHOT, unit = "W";
    } else {
        kind = STAT_KIND_PULSE, unit = "J";
    }
    // The statistics take the converted quantity of these modes.
    if (now.dbm || mode == MODE_FLUENCE || mode == MODE_IRRADIANCE) unit = channel.m_strUnit;
}

void UpdateStatisticsKind(CMonitorChannel& channel) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    CStatistics& s = Processing(channel).m_statistics;
    DeriveStatisticsKind(channel, s.m_nKind, s.m_strUnit);
}

void SetSoftwareFilterLength(CMonitorChannel& channel, int length) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    Processing(channel).m_filter.SetLength(length);
}

void ResetSoftwareFilter(CMonitorChannel& channel) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    Processing(channel).m_filter.Reset();
}

void ShowPendingMessages(CMonitorChannel& channel) {
    std::vector<std::string> messages;
    {
        std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
        messages = Processing(channel).m_recorder.TakeMessages();
    }
    // Reported from the local list once the block above has released the lock, so a slow Report
    // does not hold up sample processing.
    for (const auto& text : messages) channel.Report(text);
}

bool StatisticsRunning(CMonitorChannel& channel) {
    // The answer is a snapshot: the run may end as soon as the lock is released.
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    return Processing(channel).m_statistics.m_bRunning;
}
