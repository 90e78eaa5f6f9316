#include "processing/ScopeGraph.h"

#include "platform/Clock.h"

CScopeGraph::CScopeGraph(CClock* clock) : m_pClock(clock) { m_dwStartTick = Clock().GetTickCount(); }

void CScopeGraph::SetClock(CClock* clock) {
    m_pClock = clock;
    m_dwStartTick = Clock().GetTickCount();
}

CClock& CScopeGraph::Clock() const { return m_pClock ? *m_pClock : DefaultClock(); }

void CScopeGraph::AddSample(float value) {
    const uint32_t elapsedMs = Clock().GetTickCount() - m_dwStartTick;
    const float time = static_cast<float>(elapsedMs) / 1000.0f;
    float stored = value;
    if (!(value < 3e8f && value > -3e8f)) stored = value < 0 ? -3e8f : 3e8f;
    ++m_nSampleCounter;
    if (m_nArrivals++ % m_nDecimation != 0) return;
    m_samples.push_back({time, stored});
    if (m_samples.size() >= kMaxStored) {
        // Halve the resolution: keep every other sample, newest included.
        std::deque<CGraphData> kept;
        const size_t n = m_samples.size();
        for (size_t i = (n - 1) % 2; i < n; i += 2) kept.push_back(m_samples[i]);
        m_samples.swap(kept);
        m_nDecimation *= 2;
    }
}

void CScopeGraph::Trim(bool byTime, uint32_t tabStartTick) {
    if (m_samples.size() > 2) {
        size_t drop = 0;
        const size_t n = m_samples.size();
        if (byTime) {
            const float now = static_cast<float>(Clock().GetTickCount() - tabStartTick) / 1000.0f;
            while (n - drop > 3 && now - m_samples[drop].m_fTime > m_fTimeWindow) ++drop;
        } else {
            const int64_t limit = m_nPointLimit;
            while (n - drop > 3 && static_cast<int64_t>(n - drop) * m_nDecimation > limit) ++drop;
        }
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<long>(drop));
    }
    m_nDrawnCount = static_cast<int>(m_samples.size());
}

void CScopeGraph::Reset() {
    m_dwStartTick = Clock().GetTickCount();
    m_nSampleCounter = 0;
    m_samples.clear();
    m_samples.shrink_to_fit();
    m_nDecimation = 1;
    m_nArrivals = 0;
}
