// What the Real Time and Needle displays draw, kept per channel and updated by
// the per-sample processing. Drawing lives with the window code; these hold
// state only and are guarded by the channel's processing lock.
#pragma once

#include <array>
#include <string>

class CMonitorChannel;

struct CDisplayRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct CDisplayPoint {
    int x = 0, y = 0;
};

// A processed value as the Real Time display shows it in the channel's unit:
// divided by the beam area in fluence and irradiance, in dBm when dBm is on.
float DisplayedValue(const CMonitorChannel& channel, float value);

class CRealTimeDisplay {
public:
    // Takes a processed value: unit, fixed range and unit conversion from the channel.
    void SetValue(const CMonitorChannel& channel, float value);
    // Water-cooled heads: the power, water temperature, flow and CTin of a status line.
    void SetWaterStatus(const CMonitorChannel& channel, float power, float temperature, float flow,
                        float ctin);

    int m_nChannelIndex = 0;
    float m_fFlow = 0.0f;
    float m_fTemperature = 0.0f;
    float m_fCtin = 0.0f;
    bool m_bStable = false;
    bool m_bTemperatureWarning = false;
    bool m_bFlowWarning = false;
    CDisplayRect m_area;
    std::string m_strUnit;
    float m_fValue = 0.0f;
    int m_nFixedRange = -1;
    bool m_bConnected = false;
};

// The allowed flow span (l/min) of a water-cooled head by its power class in kW.
void WaterFlowSpan(int headKw, float& lower, float& upper);

class CNeedleGauge {
public:
    void SetValue(const CMonitorChannel& channel, float value);
    // Reset button: both markers at the current value.
    void ResetMarkers() { m_fMaximumMarker = m_fMinimumMarker = m_fValue; }
    // Turning a marker on or off. The first change of each marker since
    // start-up also starts it at the current value (the minimum one only once
    // a value has arrived; until then its first change stays pending).
    void SetShowMinimum(bool on);
    void SetShowMaximum(bool on);
    // The dial's geometry and tick points for channel index of channels on
    // a Needle tab of width × height (the dial needs a tab wider than 250).
    void Layout(int width, int height, int channels, int index);

    int m_nChannelIndex = 0;
    int m_nMediumInset = 0, m_nShortInset = 0, m_nOuterExtent = 0;
    int m_nVerticalBase = 0;
    int m_nNeedleBaseRadius = 0, m_nNeedleShoulderRadius = 0, m_nNeedleTipRadius = 0;
    int m_nRadius = 0;
    float m_fFullScale = 1.0f;
    float m_fScaleMinimum = 0.0f;  // 0, or -full scale for a negative value
    float m_fValue = 0.0f;
    CDisplayRect m_unitRect;
    std::string m_strUnit;
    bool m_bShowMinimum = false, m_bShowMaximum = false;
    float m_fMaximumMarker = 0.0f, m_fMinimumMarker = 0.0f;
    bool m_bAutomaticScale = true;
    bool m_bNoValueYet = true;
    int m_nFixedRange = 0;
    // The unit-table row of the full scale: its prefix labels the dial.
    int m_nScaleRow = 24;
    int m_nOffsetX = 150, m_nOffsetY = 0;
    CDisplayRect m_band;
    std::array<CDisplayPoint, 101> m_tickOuter{}, m_tickInner{};
    bool m_bMinimumFirstChange = true, m_bMaximumFirstChange = true;
};
