// The averaging series of a channel: one point (time, minimum, mean, maximum)
// per averaging period on a fixed grid of periods, at most 50 points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/Statistics.h"

class CClock;

struct CAverageGraphData {
    float m_fTime;  // seconds since the averaging start, at the end of the period
    float m_fMinimum;
    float m_fMean;
    float m_fMaximum;
};
static_assert(sizeof(CAverageGraphData) == 16);

class CAverageGraph {
public:
    explicit CAverageGraph(CClock* clock = nullptr);
    void SetClock(CClock* clock);
    CClock& Clock() const;

    // Feeds the period statistics; ends a period when its time is up. A period
    // maximum of 3e8 or more is replaced by fullScale (the limit of the first
    // channel's highest range, or 3e8; see ProcessSample).
    void AddSample(float value, float fullScale);
    // Start tick = next period tick = now, period statistics restarted, points emptied.
    void Reset();

    static constexpr int kMaxPoints = 50;

    bool m_bAutoY = true;
    bool m_bAutoX = true;
    float m_fYMaximum = 1.0f, m_fYMinimum = 0.0f;
    float m_fXMaximum = 10.0f, m_fXMinimum = 0.0f;
    std::vector<CAverageGraphData> m_points;
    int m_nPointCount = 0;
    int m_nAveragingPeriod = 10;
    int m_nChannelIndex = -1;
    float m_fDataMaximum = 0.0f, m_fDataMinimum = 0.0f;
    std::string m_strUnit = "W";
    int m_nLabelStartRow = 0;
    int m_nMarginLeft = 120, m_nMarginTop = 120, m_nMarginRight = 75, m_nMarginBottom = 35;
    uint32_t m_dwNextPeriodTick = 50;
    uint32_t m_dwStartTick = 0;
    CStatistics m_statistics;

private:
    CClock* m_pClock;
};
