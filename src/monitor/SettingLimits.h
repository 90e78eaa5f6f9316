// The limits within which the settings pages accept a value: the Measure
// panel's wavelength, multiplier, offset, trigger level and moving-average
// period, the Acquisition page's rate, durations and pulse counts, the
// statistics durations and the display settings. Snapshots and the
// command-line tool hold values to the same limits.
#pragma once

#include <string>

class CMonitorChannel;

struct CIntLimits {
    int nMin = 0, nMax = 0;
    bool Contains(long long value) const { return value >= nMin && value <= nMax; }
};

// Wavelength in nm: 193..10600 for MONOBOX, VOSKA 250, VOSKA PLUS, HQZ and
// ZEFIR HQZ; the head's own limits (from its registers, those with the
// attenuator when `attenuator`) for the other families; 100..250000 for a
// head whose registers hold no limits.
CIntLimits WavelengthLimits(const CMonitorChannel& channel, bool attenuator);

// Multiplier: 0.000199..5000, or 0.5..2.5 on VOSKA 250 and VOSKA PLUS.
void MultiplierLimits(int family, float& minimum, float& maximum);
bool IsMultiplierAccepted(int family, float multiplier);
// Offset: -10000..10000.
bool IsOffsetAccepted(float offset);
// Trigger level in percent: its tenths, truncated, within 1..999.
bool IsTriggerLevelAccepted(float percent);

constexpr CIntLimits kMovingAverageSeconds{1, 100};
constexpr CIntLimits kDurationDays{0, 365}, kDurationHours{0, 24}, kDurationMinutes{0, 60},
    kDurationSeconds{0, 60};
constexpr CIntLimits kPulseDecimation{1, 1000000};
constexpr CIntLimits kPulseTotal{1, 10000000};
constexpr CIntLimits kStatisticsPulses{1, 1000000};
constexpr CIntLimits kScopeLength{5, 3000000};
constexpr CIntLimits kAveragingPeriod{1, 120};
constexpr CIntLimits kHistogramBars{10, 100}, kHistogramPeriod{10, 100000};
// The Real Time value's font size change, in tenths of a point, and its step.
constexpr CIntLimits kFontSizeDelta{-750, 1500};
constexpr int kFontSizeStep = 150;

// Highest acquisition samples per second of a family: QUILLON, ZEFIR,
// VOSKA 250, VOSKA PLUS 6; QUILLON-ZR its stream rate; HQZ 9; others 10.
int MaxSamplesPerSecond(const CMonitorChannel& channel);
// Samples per rate unit: 1 .. family maximum × the unit in seconds.
CIntLimits AcquisitionRateLimits(const CMonitorChannel& channel, int unitSeconds);

// The four duration fields each within their limits.
bool IsDurationAccepted(int days, int hours, int minutes, int seconds);

// Text as the pages hold it: no control characters, no replacement marks of
// undecodable text, at most 4096 bytes.
bool IsPlainText(const std::string& text);

// "Please enter a value between %i and %i".
std::string BetweenMessage(const CIntLimits& limits);
