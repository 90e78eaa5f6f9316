/*
 * Adds the per-run measurement options to a command, then checks them against the connected
 * monitor and applies them to its channel. CLI parsing fills a RunSettings, and ApplyRunSettings
 * later reads it together with the head's class and current mode. It works in two passes: every
 * check comes first and may refuse, and only then is the channel written, so a refused run leaves
 * it as it was.
 */
#include "cli/RunSettings.h"

#include <cmath>
#include <cstdio>

#include "app/core/StatisticsCommands.h"
#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "monitor/MeasureModes.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"

// The default text keeps a refusal readable for a code without words here: the sentence then ends
// in "not this mode."
std::string ModeWords(int mode) {
    switch (mode) {
        case MODE_POWER:
            return "power";
        case MODE_ENERGY:
            return "energy";
        case MODE_MOVING_AVERAGE:
            return "moving average";
        case MODE_SINGLE_SHOT_ENERGY:
            return "single shot energy (sse)";
        case MODE_SINGLE_SHOT_POWER:
            return "single shot power (ssp)";
        case MODE_AVERAGE_POWER:
            return "average power";
        case MODE_DBM:
            return "dBm";
        case MODE_FLUENCE:
            return "fluence";
        case MODE_IRRADIANCE:
            return "irradiance";
        default:
            return "this mode";
    }
}

std::string ProgramSettingMessage(const std::string& what, const std::string& option) {
    return what +
           " is computed by this program, not the monitor: use it with stream, record or stats (" +
           option + ")";
}

// CLI11 writes into `r` while parsing, so `r` must outlive the parse. The optionals stay empty
// unless their option is given, which is how ApplyRunSettings tells "not given" from a value.
void AddRunSettingOptions(CLI::App* cmd, RunSettings& r) {
    cmd->add_option(
        "--mode", r.mode,
        "Measure in this mode for this run, as the Measure page offers it for the head: "
        "moving-average, fluence, irradiance or dbm (computed by this program), or the monitor's "
        "current mode");
    cmd->add_option("--average-seconds", r.averageSeconds,
                    "Moving average: the period in seconds (1..100; default 10)");
    cmd->add_option("--beam-diameter", r.beamDiameter,
                    "Fluence and irradiance: the beam diameter in cm (default 1.129)");
    cmd->add_option("--filter", r.filter, "Enhanced filtering for this run (power mode), on or off")
        ->check(CLI::IsMember({"on", "off"}));
}

int ApplyRunSettings(const RunSettings& r, CMonitorChannel& ch) {
    // Each refusal returns through here before the first write to the channel; a new check belongs
    // above the block that applies the values.
    auto refuse = [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return EXIT_USAGE;
    };
    const int family = ch.m_nFamily;
    const int head = ch.ClassifyHead();
    int mode = -1;  // none given
    if (!r.mode.empty()) {
        const std::optional<int> parsed = ParseMode(r.mode);
        if (!parsed)
            return refuse("Unknown mode '" + r.mode +
                          "' (power, energy, moving-average, sse, ssp, dbm, fluence, irradiance or "
                          "a code 0..8)");
        mode = *parsed;
        if (!IsMeasureModeOffered(family, head, mode))
            return refuse("This monitor's head offers " + MeasureModeLabels(family, head) +
                          ", not " + ModeWords(mode) + ".");
        // A mode of the monitor is the monitor's setting: a run takes it as it is.
        if (!IsProgramComputedMode(mode) && mode != ch.EffectiveMode())
            return refuse(ModeWords(mode) +
                          " is a setting of the monitor: change it with set --mode " + r.mode +
                          " first.");
    }
    // The other options are judged against the mode the run will have, not just the current one:
    // --mode fluence --beam-diameter 2 passes on a monitor now in power mode, while
    // --beam-diameter 2 alone is refused there.
    const int effective = mode >= 0 ? mode : ch.EffectiveMode();
    if (r.averageSeconds) {
        if (effective != MODE_MOVING_AVERAGE)
            return refuse("--average-seconds is for the moving average (--mode moving-average).");
        if (!kMovingAverageSeconds.Contains(*r.averageSeconds))
            return refuse(BetweenMessage(kMovingAverageSeconds));
    }
    if (r.beamDiameter) {
        if (effective != MODE_FLUENCE && effective != MODE_IRRADIANCE)
            return refuse(
                "--beam-diameter is for fluence and irradiance (--mode fluence or irradiance).");
        // NaN <= 0 is false and infinity is above 0, so the comparison alone would let both
        // through.
        if (!std::isfinite(*r.beamDiameter) || *r.beamDiameter <= 0.0f)
            return refuse("Enter a number above 0.");
    }
    // "off" is held to the same condition as "on", and --mode dbm with --filter is refused even if
    // the monitor itself is in power mode.
    if (!r.filter.empty()) {
        // The page offers the choice in power mode only, where the head allows it.
        const bool available = effective == MODE_POWER &&
                               EnhancedFilteringAvailable(family, head, effective, ch.m_strVersion);
        if (!available)
            return refuse("Enhanced filtering is offered in power mode on a power head only.");
    }

    // All checks have passed. A monitor's own mode needs no switch, since it was accepted only
    // when already in effect.
    if (mode >= 0 && IsProgramComputedMode(mode)) {
        if (r.beamDiameter) ch.m_fBeamDiameter = *r.beamDiameter;
        ch.SetMeasureMode(mode, true);
        // Without --average-seconds the period the channel already holds is kept.
        if (mode == MODE_MOVING_AVERAGE)
            SetMovingAverage(ch, true,
                             r.averageSeconds ? *r.averageSeconds : ch.m_nAveragingSeconds.load());
    } else if (r.averageSeconds && ch.Mode().averagingRun) {
        // No --mode was needed: an average already running takes the new period.
        SetMovingAverage(ch, true, *r.averageSeconds);
    } else if (r.beamDiameter) {
        ch.m_fBeamDiameter = *r.beamDiameter;
    }
    if (!r.filter.empty()) ApplyEnhancedFiltering(ch, ParseOnOff(r.filter));
    return EXIT_OK;
}
