// The "set" command's values and their checks, for every caller that changes
// the monitor's measurement settings the way the Measure panel does.
#pragma once

#include <optional>
#include <string>

class CMonitorChannel;

struct SetOptions {
    std::optional<int> wavelength;
    std::string range;
    std::string mode;
    std::optional<float> multiplier, offset, trigger;
    std::string anticipation, attenuator, filter;
    std::optional<int> rate;
    std::optional<float> beamDiameter;  // refused: the program's, not the monitor's
};

// Holds every value to the Measure panel's limits before anything is sent:
// the panel's message for the first one refused, empty when all pass.
std::string SetRefusal(const SetOptions& s, CMonitorChannel& c);
// Sends the values (checked by SetRefusal first). On failure returns the
// tool's exit code, with what failed in `failure` where there is a text.
int ApplySet(const SetOptions& s, CMonitorChannel& c, std::string& failure);
// The same values from a JSON object, as a remote "set" sends them:
// {"wavelength":1064,"range":"auto","anticipation":"on",…} (names as the
// options, beam_diameter for --beam-diameter; on/off also as true/false).
// The reason when the text is no such object, empty when it is.
std::string SetOptionsFromJson(const std::string& text, SetOptions& s);
