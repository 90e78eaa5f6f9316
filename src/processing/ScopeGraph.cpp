/*
 * Keeps a time-stamped series of values together with its largest, smallest and mean value, so
 * that reading those never scans the series. AddSample clips a value, thins it by the decimation
 * and appends it; Trim takes old samples off the front. Both update the aggregates through
 * PushAggregates and PopAggregates, which track samples by sequence number, so the series and the
 * aggregates must change in step. Whenever the series is replaced as a whole, RebuildAggregates
 * starts the numbering again.
 */
#include "processing/ScopeGraph.h"

#include "platform/Clock.h"
#include "processing/UnitRanges.h"

CScopeGraph::CScopeGraph(CClock* clock) : m_pClock(clock) { m_dwStartTick = Clock().GetTickCount(); }

void CScopeGraph::SetClock(CClock* clock) {
    m_pClock = clock;
    m_dwStartTick = Clock().GetTickCount();
}

CClock& CScopeGraph::Clock() const { return m_pClock ? *m_pClock : DefaultClock(); }

void CScopeGraph::AddSample(float value) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps past zero.
    const uint32_t elapsedMs = Clock().GetTickCount() - m_dwStartTick;
    const float time = static_cast<float>(elapsedMs) / 1000.0f;
    float stored = value;
    // The negated test also catches NaN, which is stored as +3e8 because NaN < 0 is false.
    if (!(value < 3e8f && value > -3e8f)) stored = value < 0 ? -3e8f : 3e8f;
    ++m_nSampleCounter;
    // With a decimation of 4, arrivals 0, 4, 8 and so on are stored; the sample counter above
    // still counts every value.
    if (m_nArrivals++ % m_nDecimation != 0) return;
    m_samples.push_back({time, stored});
    // Must follow the push_back, because the sequence number is worked out from the new size.
    PushAggregates(stored);
    if (m_samples.size() >= kMaxStored) {
        // Halve the resolution: keep every other sample, newest included.
        std::deque<CGraphData> kept;
        const size_t n = m_samples.size();
        // Starting at (n - 1) % 2 makes the last index land on n - 1: for n = 6 it keeps 1, 3 and
        // 5.
        for (size_t i = (n - 1) % 2; i < n; i += 2) kept.push_back(m_samples[i]);
        m_samples.swap(kept);
        m_nDecimation *= 2;
        RebuildAggregates();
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
            // The limit counts arrived values, not stored samples: at a decimation of 4, a limit
            // of 1000 leaves 250 stored.
            const int64_t limit = m_nPointLimit;
            while (n - drop > 3 && static_cast<int64_t>(n - drop) * m_nDecimation > limit) ++drop;
        }
        // Oldest first and before the erase, since each call advances the first sequence number by
        // one.
        for (size_t i = 0; i < drop; ++i) PopAggregates(m_samples[i].m_fValue);
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<long>(drop));
        if (m_nRemovedSinceSum > m_samples.size()) {
            // Exact again after many subtractions (amortised over the removals).
            m_dSum = 0.0;
            for (const CGraphData& s : m_samples)
                if (!IsOverRangeValue(s.m_fValue)) m_dSum += s.m_fValue;
            m_nRemovedSinceSum = 0;
        }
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
    RebuildAggregates();
}

// The over-range marker is drawn at the plot's edge but never sets the
// Y range, the extremes or the mean.
void CScopeGraph::PushAggregates(float value) {
    if (IsOverRangeValue(value)) return;
    ++m_nInRange;
    // Over-range samples are not queued but still take up a sequence number, so numbers match
    // positions in the series.
    const int64_t sequence = m_nFirstSequence + static_cast<int64_t>(m_samples.size()) - 1;
    while (!m_largest.empty() && !(m_largest.back().value > value)) m_largest.pop_back();
    // An older value that is not larger can never be the maximum again, so it was dropped: 3, 1, 2
    // leaves 3, 2, and 2 takes over when 3 goes.
    m_largest.push_back({sequence, value});
    while (!m_smallest.empty() && !(m_smallest.back().value < value)) m_smallest.pop_back();
    m_smallest.push_back({sequence, value});
    m_dSum += value;
}

void CScopeGraph::PopAggregates(float value) {
    if (!m_largest.empty() && m_largest.front().sequence == m_nFirstSequence) m_largest.pop_front();
    if (!m_smallest.empty() && m_smallest.front().sequence == m_nFirstSequence) m_smallest.pop_front();
    ++m_nFirstSequence;
    if (IsOverRangeValue(value)) return;
    --m_nInRange;
    m_dSum -= value;
    ++m_nRemovedSinceSum;
}

void CScopeGraph::RebuildAggregates() {
    m_largest.clear();
    m_smallest.clear();
    m_dSum = 0.0;
    m_nInRange = 0;
    m_nRemovedSinceSum = 0;
    m_nFirstSequence = 0;
    std::deque<CGraphData> samples;
    // The samples are put back one at a time because PushAggregates numbers each by the current
    // size.
    samples.swap(m_samples);
    for (const CGraphData& s : samples) {
        m_samples.push_back(s);
        PushAggregates(s.m_fValue);
    }
}

// The front of the queue is the extreme; it is empty, giving 0, also when every stored sample is
// over range.
float CScopeGraph::Largest() const { return m_largest.empty() ? 0.0f : m_largest.front().value; }
float CScopeGraph::Smallest() const { return m_smallest.empty() ? 0.0f : m_smallest.front().value; }
float CScopeGraph::Mean() const {
    return m_nInRange == 0 ? 0.0f : static_cast<float>(m_dSum / static_cast<double>(m_nInRange));
}
