// What the Measure page offers a monitor: the modes of its head, which of
// them the program computes rather than the monitor, and whether enhanced
// filtering is available and where it runs. The page and the command-line
// tool decide with the same functions.
#pragma once

#include <string>
#include <vector>

class CMonitorChannel;

struct CMeasureModeEntry {
    const char* label;  // as the page lists it, "Power (W)"
    int mode;           // MODE_…
};

// The page's mode list for a head type (HEAD_…) of a family (FAMILY_…), in
// its order; empty for an unrecognised head.
std::vector<CMeasureModeEntry> MeasureModeList(int family, int headType);
bool IsMeasureModeOffered(int family, int headType, int mode);
// The labels of the list joined by ", " ("Power (W), SSE (J), …").
std::string MeasureModeLabels(int family, int headType);

// Modes the program computes from the monitor's values (moving average,
// fluence, irradiance, dBm): they live in the program, not in the monitor,
// and end with the program.
bool IsProgramComputedMode(int mode);

// Enhanced filtering is available: TALVEN power heads from firmware
// "Version 1.04.18" on outside single-shot energy, otherwise a power head
// outside the single-shot modes. `version` is the monitor's version reply.
bool EnhancedFilteringAvailable(int family, int headType, int mode, const std::string& version);
// The same for the channel in its current mode.
bool EnhancedFilteringAvailable(const CMonitorChannel& channel);
// The program's filter ring length for a family (1: no filtering).
int SoftwareFilterLength(int family);
// True when the monitor itself filters (TALVEN where available); otherwise
// the program's filter ring does.
bool EnhancedFilteringInMonitor(const CMonitorChannel& channel);
// Applies the choice as the page does: the monitor's filter command, or the
// program's ring of the family's length (emptied).
// False when the monitor's command could not be sent.
bool ApplyEnhancedFiltering(CMonitorChannel& channel, bool on);
