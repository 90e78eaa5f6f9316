#include "monitor/MeasureModes.h"

#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

std::vector<CMeasureModeEntry> MeasureModeList(int family, int headType) {
    switch (headType) {
        case HEAD_POWER:
            // The family tests come before the general list because each returns its own shorter
            // one; a family not named here gets the four entries at the end.
            if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ)
                return {{"Power (W)", MODE_POWER}, {"Moving Average", MODE_MOVING_AVERAGE}};
            if (family == FAMILY_VOSKA_250)
                return {{"SSP (W)", MODE_SINGLE_SHOT_POWER},
                        {"Moving Average", MODE_MOVING_AVERAGE}};
            if (family == FAMILY_VOSKA_PLUS)
                return {{"CWP (W)", MODE_POWER},
                        {"SSP (W)", MODE_SINGLE_SHOT_POWER},
                        {"SSE (J)", MODE_SINGLE_SHOT_ENERGY}};
            return {{"Power (W)", MODE_POWER},
                    {"SSE (J)", MODE_SINGLE_SHOT_ENERGY},
                    {"Moving Average", MODE_MOVING_AVERAGE},
                    {"Irradiance", MODE_IRRADIANCE}};
        case HEAD_ENERGY:
            return {{"Energy (J)", MODE_ENERGY}, {"Fluence (J/cm2)", MODE_FLUENCE}};
        case HEAD_POWER_DBM:
            return {{"Power (W)", MODE_POWER},
                    {"dBm (dBm)", MODE_DBM},
                    {"Moving Average", MODE_MOVING_AVERAGE}};
        case HEAD_POWER_RANGED:
            return {{"Power (W)", MODE_POWER}, {"Moving Average", MODE_MOVING_AVERAGE}};
        default:
            return {};
    }
}

bool IsMeasureModeOffered(int family, int headType, int mode) {
    for (const CMeasureModeEntry& entry : MeasureModeList(family, headType))
        if (entry.mode == mode) return true;
    return false;
}

std::string MeasureModeLabels(int family, int headType) {
    std::string labels;
    for (const CMeasureModeEntry& entry : MeasureModeList(family, headType)) {
        if (!labels.empty()) labels += ", ";
        labels += entry.label;
    }
    return labels;
}

bool IsProgramComputedMode(int mode) {
    return mode == MODE_MOVING_AVERAGE || mode == MODE_FLUENCE || mode == MODE_IRRADIANCE ||
           mode == MODE_DBM;
}

bool EnhancedFilteringAvailable(int family, int headType, int mode, const std::string& version) {
    if (family == FAMILY_TALVEN && headType == HEAD_POWER && mode != MODE_SINGLE_SHOT_ENERGY &&
        !version.empty() && version.compare("Version 1.04.18") >= 0)
        return true;
    return mode != MODE_SINGLE_SHOT_ENERGY && mode != MODE_SINGLE_SHOT_POWER &&
           headType == HEAD_POWER;
}

bool EnhancedFilteringAvailable(const CMonitorChannel& ch) {
    return EnhancedFilteringAvailable(ch.m_nFamily, ch.m_nHeadType, ch.Mode().code,
                                      ch.m_strVersion);
}

int SoftwareFilterLength(int family) {
    switch (family) {
        case FAMILY_QUILLON:
        case FAMILY_ZEFIR:
        case FAMILY_DUOBOX:
            return 12;
        case FAMILY_MONOBOX:
            return 20;
        case FAMILY_HQZ:
        case FAMILY_ZEFIR_HQZ:
            return 47;
        // A family without an entry gets 1, so switching the filter on for it leaves its values
        // unfiltered.
        default:
            return 1;
    }
}

bool EnhancedFilteringInMonitor(const CMonitorChannel& ch) {
    return ch.m_nFamily == FAMILY_TALVEN && EnhancedFilteringAvailable(ch);
}

bool ApplyEnhancedFiltering(CMonitorChannel& ch, bool on) {
    int length = 1;
    bool sent = true;
    if (EnhancedFilteringInMonitor(ch)) {
        ch.m_bDeviceFilter = on;
        ch.m_bSoftwareFilter = false;
        sent = ch.SetEnhancedFilter(on);
    } else {
        ch.m_bDeviceFilter = false;
        ch.m_bSoftwareFilter = on;
        if (on) {
            length = SoftwareFilterLength(ch.m_nFamily);
            ch.PauseAfter(PauseStep::SoftwareFilter);
        }
    }
    SetSoftwareFilterLength(ch, length);
    return sent;
}
