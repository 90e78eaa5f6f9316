// Per-channel processing state (filter ring, statistics, series, display
// state). Guarded by the channel's m_processLock.
#pragma once

#include <vector>

class CChannelProcessing {
public:
    // Software filter ring: no values, position 0, average 0.
    void ResetFilterRing() {
        m_filterRing.clear();
        m_nFilterPos = 0;
        m_fFilterAverage = 0.0f;
    }

    // Water-cooled head status handed on with each HQZ line.
    void SetWaterStatus(float power, float temperature, float flow, float inletTemperature) {
        m_fWaterPower = power;
        m_fWaterTemperature = temperature;
        m_fWaterFlow = flow;
        m_fWaterInletTemperature = inletTemperature;
    }

    float m_fWaterPower = 0, m_fWaterTemperature = 0, m_fWaterFlow = 0, m_fWaterInletTemperature = 0;
    std::vector<float> m_filterRing;
    int m_nFilterWindow = 1;
    int m_nFilterPos = 0;
    float m_fFilterAverage = 0.0f;
};
