/*
 * Condenses the samples of a channel into one point per averaging period. Each sample goes into
 * the period statistics; once the period is over, they become a point, are restarted, and the axis
 * limits are refreshed. Clock ticks decide when a period ends, but only when a sample arrives, so
 * silence produces no points.
 */
#include "processing/AverageGraph.h"

#include "platform/Clock.h"

CAverageGraph::CAverageGraph(CClock* clock) : m_statistics(clock, true), m_pClock(clock) {
    m_dwStartTick = Clock().GetTickCount();
}

void CAverageGraph::SetClock(CClock* clock) {
    m_pClock = clock;
    m_statistics.SetClock(clock);
    // Ticks of two clocks are not comparable, so the start is taken again from the new one.
    m_dwStartTick = Clock().GetTickCount();
}

CClock& CAverageGraph::Clock() const { return m_pClock ? *m_pClock : DefaultClock(); }

void CAverageGraph::AddSample(float value, float fullScale) {
    m_statistics.AddSample(value);
    const uint32_t now = Clock().GetTickCount();
    // The tick holds the start of the running period, and the unsigned difference survives a
    // counter wrap. With period 10 and start 5000, a sample at 15000 does not end it, one at 15001
    // does, and the next start is 15000.
    const double sincePeriod = static_cast<double>(now - m_dwNextPeriodTick) / 1000.0;
    if (!(sincePeriod > static_cast<double>(m_nAveragingPeriod))) return;
    // The grid of periods stays fixed: after a pause, consecutive values each
    // end a period until the grid has caught up.
    m_dwNextPeriodTick += static_cast<uint32_t>(m_nAveragingPeriod) * 1000u;

    CAverageGraphData point;
    point.m_fTime = static_cast<float>(now - m_dwStartTick) / 1000.0f;
    point.m_fMinimum = m_statistics.m_fMinimum;
    point.m_fMean = static_cast<float>(m_statistics.m_dMean);
    point.m_fMaximum = m_statistics.m_fMaximum >= 3e8f ? fullScale : m_statistics.m_fMaximum;
    m_points.push_back(point);
    m_statistics.ResetStatistics();

    // Drops the oldest points from the front.
    if (static_cast<int>(m_points.size()) > kMaxPoints)
        m_points.erase(m_points.begin(), m_points.end() - kMaxPoints);
    m_nPointCount = static_cast<int>(m_points.size());

    // The limits follow the points still kept, so they narrow again when an extreme drops out.
    if (m_bAutoY && !m_points.empty()) {
        float high = m_points.front().m_fMaximum, low = m_points.front().m_fMinimum;
        for (const auto& p : m_points) {
            if (p.m_fMaximum > high) high = p.m_fMaximum;
            if (p.m_fMinimum < low) low = p.m_fMinimum;
        }
        m_fDataMaximum = high;
        m_fDataMinimum = low;
        m_fYMaximum = high;
        m_fYMinimum = low;
    }
}

void CAverageGraph::Reset() {
    const uint32_t now = Clock().GetTickCount();
    m_dwStartTick = now;
    m_dwNextPeriodTick = now;
    m_statistics.ResetStatistics();
    m_points.clear();
    m_nPointCount = 0;
}
