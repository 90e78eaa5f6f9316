/*
 * Decides whether a setting lies within the limits of a monitor and works out the limits that
 * depend on it. Some follow from the family alone, others from the head's registers or the
 * channel's stream rate, so they can change when a head is exchanged. The functions keep no state
 * and change nothing in the channel. Snapshot.cpp uses them to refuse a file that does not suit
 * the connected monitor.
 */
#include "monitor/SettingLimits.h"

#include <cmath>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"

CIntLimits WavelengthLimits(const CMonitorChannel& channel, bool attenuator) {
    switch (channel.m_nFamily.load()) {
        case FAMILY_MONOBOX:
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS:
        case FAMILY_HQZ:
        case FAMILY_ZEFIR_HQZ:
            return {193, 10600};
        default:
            break;
    }
    const CRegisterImage& regs = channel.m_regs;
    // Maximum in registers 14-15 and minimum in 16-17; with the attenuator 22-23 and 24-25.
    const int maximum = regs.Get<int32_t>(attenuator ? 22 : 14);
    const int minimum = regs.Get<int32_t>(attenuator ? 24 : 16);
    // A head that reports no limits of its own: what any head could measure.
    if (maximum <= 0 || minimum > maximum) return {100, 250000};
    return {minimum, maximum};
}

void MultiplierLimits(int family, float& minimum, float& maximum) {
    if (family == FAMILY_VOSKA_250 || family == FAMILY_VOSKA_PLUS) {
        minimum = 0.5f, maximum = 2.5f;
    } else {
        minimum = 0.000199f, maximum = 5000.0f;
    }
}

bool IsMultiplierAccepted(int family, float multiplier) {
    float minimum = 0, maximum = 0;
    MultiplierLimits(family, minimum, maximum);
    return std::isfinite(multiplier) && multiplier >= minimum && multiplier <= maximum;
}

bool IsOffsetAccepted(float offset) {
    return std::isfinite(offset) && offset >= -10000.0f && offset <= 10000.0f;
}

bool IsTriggerLevelAccepted(float percent) {
    if (!std::isfinite(percent) || percent <= 0.0f || percent >= 100.0f) return false;
    // Truncation moves the edges: 0.05 % gives 0 tenths and is refused, while 99.95 % gives 999
    // and is accepted.
    const int tenths = static_cast<int>(percent * 10.0f);
    return tenths > 0 && tenths < 1000;
}

int MaxSamplesPerSecond(const CMonitorChannel& channel) {
    switch (channel.m_nFamily.load()) {
        case FAMILY_QUILLON:
        case FAMILY_ZEFIR:
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS:
            return 6;
        case FAMILY_QUILLON_ZR:
            return channel.m_nMaxRate;
        case FAMILY_HQZ:
            return 9;
        default:
            return 10;
    }
}

CIntLimits AcquisitionRateLimits(const CMonitorChannel& channel, int unitSeconds) {
    // The product is formed in 64 bits because a high stream rate times 86400 seconds can exceed
    // an int. A VOSKA 250 counted per minute gets 6 * 60 = 360. The result is held to at least 1,
    // so the range is never empty.
    const long long maximum = static_cast<long long>(MaxSamplesPerSecond(channel)) * unitSeconds;
    return {1, static_cast<int>(maximum > 0x7FFFFFFF ? 0x7FFFFFFF : (maximum < 1 ? 1 : maximum))};
}

bool IsDurationAccepted(int days, int hours, int minutes, int seconds) {
    return kDurationDays.Contains(days) && kDurationHours.Contains(hours) &&
           kDurationMinutes.Contains(minutes) && kDurationSeconds.Contains(seconds);
}

bool IsPlainText(const std::string& text) {
    if (text.size() > 4096) return false;
    // The unsigned type matters: bytes of UTF-8 sequences are 0x80 and above, and as signed
    // characters they would fall below 0x20 and be refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return text.find("\xEF\xBF\xBD") == std::string::npos;  // U+FFFD
}

std::string BetweenMessage(const CIntLimits& limits) {
    return StrPrintf("Please enter a value between %i and %i", limits.nMin, limits.nMax);
}
