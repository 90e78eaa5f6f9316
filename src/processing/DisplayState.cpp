/*
 * Works out what the real-time and needle displays show from a channel's value and settings. The
 * real-time value is converted to a density or to dBm, while the needle keeps the value as it
 * came. Both take a fixed range from register 6 unless the channel scales automatically or is
 * water-cooled; the needle has further exceptions.
 */
#include "processing/DisplayState.h"

#include <cmath>

#include "monitor/MonitorChannel.h"
#include "processing/UnitRanges.h"

namespace {
bool IsWaterCooled(int family) { return family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ; }

// The channel's current range row; a register value outside the table gives row 0.
int CurrentRangeRow(const CMonitorChannel& channel) {
    const int row = channel.m_regs.Get<int32_t>(6);
    return row >= 0 && row < 42 ? row : 0;
}
}  // namespace

void CRealTimeDisplay::SetValue(const CMonitorChannel& channel, float value) {
    m_strUnit = channel.m_strUnit;
    m_nFixedRange =
        (channel.m_bAutoScale || IsWaterCooled(channel.m_nFamily)) ? -1 : CurrentRangeRow(channel);
    const int mode = channel.m_nMode;
    if (!channel.m_bDbm) {
        if (mode == MODE_FLUENCE || mode == MODE_IRRADIANCE) {
            const float d = channel.m_fBeamDiameter;
            // Divides by the area of a circle of diameter d, as 0.785398 is pi/4. With d = 2 the
            // area is 3.1416, so 10 becomes 3.183.
            value = value / (d * 0.785398163398f * d);
        }
    } else {
        // A value of 1 gives 30 and 0.001 gives 0. Zero and negative values have no logarithm and
        // get the lowest float.
        value = value > 0.0f ? 10.0f * std::log10(value * 1000.0f) : -3.4028235e38f;
    }
    m_fValue = value;
}

void WaterFlowSpan(int headKw, float& lower, float& upper) {
    switch (headKw) {
        case 3:
        case 4: lower = 4; upper = 6; break;
        case 10:
        case 12: lower = 6; upper = 10; break;
        case 15: lower = 8; upper = 10; break;
        case 100: lower = 10; upper = 40; break;
        // An unlisted head gets a span so wide that ordinary flows raise no warning.
        default: lower = 0; upper = 1000; break;
    }
}

void CRealTimeDisplay::SetWaterStatus(const CMonitorChannel& channel, float power, float temperature,
                                      float flow, float ctin) {
    SetValue(channel, power);
    m_fCtin = ctin;
    m_fFlow = flow;
    m_fTemperature = temperature;
    // The limit is 5 % of the power plus 50: at a power of 1000, ctin has to stay below 100.
    m_bStable = 0.05f * std::fabs(power) + 50.0f > std::fabs(ctin);
    float lower, upper;
    WaterFlowSpan(channel.m_regs.Get<int32_t>(42), lower, upper);
    // Both ends of the span are still allowed: for 10, flows from 6 to 10 pass and 5.9 warns.
    m_bFlowWarning = flow > upper || flow < lower;
    m_bTemperatureWarning = temperature > 25.0f || temperature < 15.0f;
}

void CNeedleGauge::SetValue(const CMonitorChannel& channel, float value) {
    // Zero leaves the gauge as it was, with the previous value still shown.
    if (value == 0.0f) return;
    m_fValue = value;
    m_bNoValueYet = false;
    // Written as a negation so that NaN is caught too. Such a value is stored, but leaves the
    // markers, scale and unit alone.
    if (!(value < 3.40282e10f)) return;
    if (value > m_fMaximumMarker) m_fMaximumMarker = value;
    if (value < m_fMinimumMarker) m_fMinimumMarker = value;
    m_bAutomaticScale = IsWaterCooled(channel.m_nFamily) || channel.m_bDbm || channel.m_bAutoScale;
    // A multiplier or offset changes the value, so the range of the register no longer fits it and
    // the scale is looked up from the value.
    if (m_bAutomaticScale || channel.m_fMultiplier != 1.0f || channel.m_fOffset != 0.0f) {
        m_fFullScale = UnitRanges()[FindUnitRange(value, 0)].limit;
    } else {
        m_nFixedRange = CurrentRangeRow(channel);
        m_fFullScale = UnitRanges()[m_nFixedRange].limit;
    }
    m_strUnit = channel.m_strUnit;
}
