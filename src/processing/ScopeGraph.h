// The scope series of a channel: (seconds since the scope start, value)
// pairs in arrival order, trimmed to a time window or a point count.
//
// Memory is bounded whatever the settings: once kMaxStored samples are held,
// the series halves its resolution (every other stored sample is dropped and
// from then on only every 2^k-th value is stored), so a window of days at
// thousands of values per second still fits in a few megabytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class CClock;

struct CGraphData {
    float m_fTime;   // seconds since the scope start
    float m_fValue;
};
static_assert(sizeof(CGraphData) == 8);

class CScopeGraph {
public:
    explicit CScopeGraph(CClock* clock = nullptr);
    void SetClock(CClock* clock);
    CClock& Clock() const;

    // Appends (seconds since the start tick, v clipped to ±3e8).
    void AddSample(float value);
    // Removes the oldest samples while the condition holds (more than 3 remain),
    // then sets the drawn count. By time: (now − the Scope tab's start tick) / 1000
    // − oldest time > time window; by count: stored values > point limit.
    void Trim(bool byTime, uint32_t tabStartTick);
    // Start tick = now, sample counter 0, samples emptied, full resolution again.
    void Reset();

    // The number of values each stored sample stands for (1 until the cap is hit).
    int Decimation() const { return m_nDecimation; }

    // Largest and smallest stored value and the mean of the stored values,
    // kept as samples come and go so that a paint costs the same whatever
    // the number of stored samples. Only meaningful while samples are stored.
    float Largest() const;
    float Smallest() const;
    float Mean() const;

    bool m_bAutoYEffective = true;
    bool m_bAutoY = true;
    bool m_bAutoX = true;
    float m_fYMaximum = 1.0f, m_fYMinimum = 0.0f;
    float m_fXMaximum = 10.0f, m_fXMinimum = 0.0f;
    std::deque<CGraphData> m_samples;
    int m_nDrawnCount = 0;
    float m_fTimeWindow = 60.0f;
    int m_nPointLimit = 1000;
    int m_nChannelIndex = -1;
    float m_fMean = 0.0f, m_fMinimum = 0.0f, m_fMaximum = 0.0f;
    std::string m_strUnit = "W";
    int m_nLabelStartRow = 0;
    int m_nMarginLeft = 120, m_nMarginTop = 120, m_nMarginRight = 75, m_nMarginBottom = 35;
    bool m_bShowStatistics = false;
    uint32_t m_dwStartTick = 0;
    int m_nSampleCounter = 0;
    bool m_bPulseDisplay = false;

    static constexpr size_t kMaxStored = 1u << 20;  // 8 MB of samples per channel

private:
    struct Extreme {
        int64_t sequence;  // position in the series since the last reset
        float value;
    };
    void PushAggregates(float value);
    void PopAggregates(float value);
    void RebuildAggregates();

    CClock* m_pClock;
    // Candidates for the largest / smallest value in arrival order (monotonic queues).
    std::deque<Extreme> m_largest, m_smallest;
    int64_t m_nFirstSequence = 0;  // sequence of m_samples.front()
    double m_dSum = 0.0;
    size_t m_nInRange = 0;          // stored samples that are not over range
    size_t m_nRemovedSinceSum = 0;  // the sum is recomputed once this many were subtracted
    int m_nDecimation = 1;
    int64_t m_nArrivals = 0;  // values offered since the last reset
};
