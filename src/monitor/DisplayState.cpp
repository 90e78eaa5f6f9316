#include "monitor/DisplayState.h"

#include <cmath>

#include "monitor/MonitorChannel.h"
#include "processing/UnitRanges.h"

namespace {
bool IsWaterCooled(int family) { return family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ; }

// The channel's current range row; a register value outside the table gives row 0.
int CurrentRangeRow(const CMonitorChannel& channel) {
    const int row = channel.m_regs.Get<int32_t>(6);
    // The result indexes UnitRanges() in the gauge, so it must stay within 0 to 41.
    return row >= 0 && row < 42 ? row : 0;
}
}  // namespace

void CRealTimeDisplay::SetValue(const CMonitorChannel& channel, float value) {
    m_strUnit = channel.m_strUnit;
    // -1 means that no fixed range applies.
    m_nFixedRange =
        (channel.m_bAutoScale || IsWaterCooled(channel.m_nFamily)) ? -1 : CurrentRangeRow(channel);
    m_fValue = DisplayedValue(channel, value);
}

float DisplayedValue(const CMonitorChannel& channel, float value) {
    const MeasureModeState mode = channel.Mode();
    return DisplayQuantity(value, mode.code, mode.dbm, channel.m_fBeamDiameter);
}

void WaterFlowSpan(int headKw, float& lower, float& upper) {
    switch (headKw) {
        case 3:
        case 4: lower = 4; upper = 6; break;
        case 10:
        case 12: lower = 6; upper = 10; break;
        case 15: lower = 8; upper = 10; break;
        case 100: lower = 10; upper = 40; break;
        // With other heads only a negative flow or one above 1000 raises the flow warning.
        default: lower = 0; upper = 1000; break;
    }
}

void CRealTimeDisplay::SetWaterStatus(const CMonitorChannel& channel, float power, float temperature,
                                      float flow, float ctin) {
    SetValue(channel, power);
    m_fCtin = ctin;
    m_fFlow = flow;
    m_fTemperature = temperature;
    // The tolerance is 5% of the power as passed in, before conversion, plus 50: at 1000 it is
    // 100, so a ctin of -90 is stable and 110 is not.
    m_bStable = 0.05f * std::fabs(power) + 50.0f > std::fabs(ctin);
    float lower, upper;
    WaterFlowSpan(channel.m_regs.Get<int32_t>(42), lower, upper);
    // A flow exactly on a limit gives no warning.
    m_bFlowWarning = flow > upper || flow < lower;
    m_bTemperatureWarning = temperature > 25.0f || temperature < 15.0f;
}

void CNeedleGauge::SetValue(const CMonitorChannel& channel, float value) {
    if (value == 0.0f) return;
    m_fValue = value;
    m_bNoValueYet = false;
    m_strUnit = channel.m_strUnit;
    // Over range pegs the needle and leaves the scale and the markers alone.
    if (IsOverRangeValue(value)) return;
    if (value > m_fMaximumMarker) m_fMaximumMarker = value;
    if (value < m_fMinimumMarker) m_fMinimumMarker = value;
    // The range registers count in the raw unit: a converted value, a
    // correction or an automatic range lets the scale follow the value.
    const MeasureModeState mode = channel.Mode();
    const bool converted = mode.dbm || mode.code == MODE_FLUENCE || mode.code == MODE_IRRADIANCE;
    m_bAutomaticScale = IsWaterCooled(channel.m_nFamily) || converted || channel.m_bAutoScale;
    if (m_bAutomaticScale || channel.m_fMultiplier != 1.0f || channel.m_fOffset != 0.0f) {
        m_nScaleRow = FindUnitRange(value, 0);
        m_fFullScale = UnitRanges()[m_nScaleRow].limit;
        // A negative value gets a dial symmetric about 0.
        m_fScaleMinimum = value < 0.0f ? -m_fFullScale : 0.0f;
    } else {
        m_nFixedRange = CurrentRangeRow(channel);
        m_nScaleRow = m_nFixedRange;
        m_fFullScale = UnitRanges()[m_nFixedRange].limit;
        m_fScaleMinimum = 0.0f;
    }
}

void CNeedleGauge::SetShowMinimum(bool on) {
    m_bShowMinimum = on;
    // The first call after a value has arrived starts the marker at that value; later calls keep
    // the minimum gathered since. Until then the flag stays set.
    if (m_bMinimumFirstChange && !m_bNoValueYet) {
        m_fMinimumMarker = m_fValue;
        m_bMinimumFirstChange = false;
    }
}

void CNeedleGauge::SetShowMaximum(bool on) {
    m_bShowMaximum = on;
    if (m_bMaximumFirstChange) {
        m_fMaximumMarker = m_fValue;
        m_bMaximumFirstChange = false;
    }
}

void CNeedleGauge::Layout(int width, int height, int channels, int index) {
    if (channels <= 0) channels = 1;
    // Sizes scale with the width less 250 pixels: a width of 890 gives x = 640 and a radius of
    // 300.
    const int x = width - 250;
    const int bh = height / channels;
    m_nRadius = static_cast<int>(300.0 * x / 640);
    m_nMediumInset = static_cast<int>(20.0 * x / 640);
    m_nShortInset = static_cast<int>(40.0 * x / 640);
    m_nOuterExtent = static_cast<int>(60.0 * x / 640);
    m_nVerticalBase = static_cast<int>(140.0 * x / 640);
    // The 40 is subtracted after scaling, so it stays 40 pixels at any width.
    m_nNeedleBaseRadius = static_cast<int>(301.71 * x / 640) - 40;
    m_nNeedleShoulderRadius = static_cast<int>(347.42 * x / 640) - 40;
    m_nNeedleTipRadius = static_cast<int>(374.85 * x / 640) - 40;
    m_nChannelIndex = index;
    m_nOffsetX = 150;
    // For height 600, two channels and index 1, bh is 300 and the offset 375.
    m_nOffsetY = index * bh + bh / 4;
    m_band = {0, index * bh, width, (index + 1) * bh};
    m_unitRect = {0, m_nShortInset + m_nVerticalBase - 80, width - 250, bh};

    // Tick i at 2.3562 - i x 0.015708 (accumulated in single precision).
    const float cx = static_cast<float>(m_nMediumInset + m_nRadius);
    const float cy = static_cast<float>(m_nVerticalBase + m_nRadius - 80);
    auto point = [&](float angle, float distance) {
        // Angle 0 points left and pi/2 up, so tick 0 lies at the upper right, tick 50 at the top
        // and tick 100 at the upper left.
        return CDisplayPoint{static_cast<int>(cx - std::cos(angle) * distance) + m_nOffsetX,
                             static_cast<int>(cy - std::sin(angle) * distance) + m_nOffsetY};
    };
    float angle = 2.3562f;
    for (int i = 0; i <= 100; ++i) {
        int inner = m_nRadius + m_nShortInset;
        // Tens are tested first because they are also multiples of five; at x = 640 the ticks are
        // 60, 40 and 20 long.
        if (i % 10 == 0) inner = m_nRadius;
        else if (i % 5 == 0) inner = m_nRadius + m_nMediumInset;
        m_tickInner[i] = point(angle, static_cast<float>(inner));
        m_tickOuter[i] = point(angle, static_cast<float>(m_nRadius + m_nOuterExtent));
        angle -= 0.015708f;
    }
}
