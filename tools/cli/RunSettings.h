// The settings that live in this program rather than in the monitor: the
// program-computed modes (moving average, fluence, irradiance, dBm) with the
// moving-average period and the beam diameter, and the enhanced filter where
// the program's ring does it. They last as long as the program runs, so
// "stream", "record" and "stats" take them for their own run; "set" refuses
// them and says where they work.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

class CMonitorChannel;

struct RunSettings {
    std::string mode;
    std::optional<int> averageSeconds;
    std::optional<float> beamDiameter;
    std::string filter;  // "on", "off" or empty
};

// Adds --mode, --average-seconds, --beam-diameter and --filter to a command.
void AddRunSettingOptions(CLI::App* command, RunSettings& settings);

// Holds the settings to what the Measure page offers the connected monitor;
// prints the reason and returns EXIT_USAGE when refused, else applies them
// as the page does and returns EXIT_OK. Nothing is changed when refused.
int ApplyRunSettings(const RunSettings& settings, CMonitorChannel& channel);

// The words of a mode for messages ("moving average", "fluence", …).
std::string ModeWords(int mode);
// "<what> is computed by this program, not the monitor: use it with stream,
// record or stats (<option>)".
std::string ProgramSettingMessage(const std::string& what, const std::string& option);
