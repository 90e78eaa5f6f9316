// "info": the identity and settings read from the monitor.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "cli/CliResults.h"
#include "cli/CliSession.h"
#include "cli/SeveralMonitors.h"
#include "monitor/MonitorChannel.h"
#include "processing/UnitRanges.h"

// Takes the identity and settings of one or several monitors and prints them as labelled text or
// as JSON. The command's callback picks the path: a single monitor gets a session of its own,
// while several go through InfoSeveral, which walks a CMonitorSet and prints a section or collects
// an object for each. InfoJson and PrintInfo read the session's channel, so they run after Connect
// has succeeded. Both paths clear m_bStartStream, and m_bSettingsRead decides whether the exit
// code becomes EXIT_COMMAND after the values are printed.
nlohmann::json InfoJson(CCliSession& session) {
    CMonitorChannel& c = session.Channel();
    int current = 0, lowest = 0, highest = 0;
    c.GetScaleLimits(current, lowest, highest);
    nlohmann::json j;
    j["connection"] = session.ConnectionKind();
    j["port"] = c.m_strPortPath.Get();
    j["family"] = c.m_nFamily.load();
    j["model"] = c.m_strModelName;
    j["version"] = c.m_strVersion.Get();
    j["firmware"] = c.m_strFirmware.Get();
    j["head_name"] = c.GetHeadName();
    j["head_serial"] = c.GetHeadSerial();
    j["head_type"] = c.m_nHeadType.load();
    j["mode"] = static_cast<int>(c.Mode().code);
    j["mode_name"] = c.GetModeName();
    j["unit"] = c.m_strUnit;
    j["range"] = c.GetScaleIndex();
    j["range_min"] = lowest;
    j["range_max"] = highest;
    j["range_min_text"] = c.GetRangeMinText();
    j["range_max_text"] = c.GetRangeMaxText();
    j["auto_scale"] = c.m_bAutoScale.load();
    j["wavelength"] = c.CurrentWavelength();
    j["multiplier"] = c.m_fMultiplier.load();
    j["offset"] = c.m_fOffset.load();
    j["trigger_level"] = c.m_fTriggerLevel.load();
    j["trigger_available"] = c.m_bTriggerAvailable.load();
    j["anticipation"] = c.m_bAnticipation.load();
    j["attenuator"] = c.m_bAttenuator.load();
    j["binary_capable"] = c.m_bBinaryCapable.load();
    j["settings_read"] = c.m_bSettingsRead.load();
    return j;
}

namespace {
void PrintInfo(CCliSession& session) {
    CMonitorChannel& c = session.Channel();
    std::printf("Connection:   %s (%s)\n", session.ConnectionKind().c_str(), c.m_strPortPath.Get().c_str());
    std::printf("Model:        %s (family %d)\n", c.m_strModelName.Get().c_str(), c.m_nFamily.load());
    std::printf("Version:      %s\n", c.m_strVersion.Get().c_str());
    // The string is copied once, so the test and the print see the same text. The line is left out
    // when there is no firmware text.
    if (const std::string firmware = c.m_strFirmware; !firmware.empty())
        std::printf("Firmware:     %s\n", firmware.c_str());
    std::printf("Head:         %s, serial %s, type %d\n", c.GetHeadName().c_str(), c.GetHeadSerial().c_str(),
                c.m_nHeadType.load());
    std::printf("Mode:         %s (%s)\n", c.GetModeName().c_str(), c.m_strUnit.Get().c_str());
    // The label built for a fixed range is a temporary; it lives until the whole printf call ends,
    // so its c_str() stays valid here but must not be kept in a pointer beyond the statement.
    std::printf("Range:        %s (%s … %s)\n",
                c.m_bAutoScale ? "automatic" : (FormatRangeLabel(c.GetScaleIndex()) + c.m_strUnit).c_str(),
                c.GetRangeMinText().c_str(), c.GetRangeMaxText().c_str());
    std::printf("Wavelength:   %s\n", c.GetWavelengthText().c_str());
    std::printf("Multiplier:   %g\n", c.m_fMultiplier.load());
    std::printf("Offset:       %s\n", c.GetOffsetText().c_str());
    std::printf("Trigger:      %s\n", c.GetTriggerText().c_str());
    std::printf("Turbo:        %s\n", c.m_bBinaryCapable ? "available" : "not available");
}

// "info" over several monitors: a section each ("Monitor:" first, a blank
// line between), or a JSON array of the objects, each with its "monitor".
int InfoSeveral(CliOptions& options, bool json) {
    CMonitorSet set(options);
    // Identity and settings only: the monitors' streams stay stopped.
    if (const int result = set.Connect([](CCliSession& s) { s.Channel().m_bStartStream = false; });
        result != EXIT_OK)
        return result;
    // Made an array from the start: a default json value is null and would be dumped as "null" if
    // nothing were pushed.
    nlohmann::json all = nlohmann::json::array();
    // One monitor whose settings were not read is enough to change this, and a good one after it
    // does not set it back. The loop still prints them all.
    int exitCode = EXIT_OK;
    for (size_t i = 0; i < set.Size(); ++i) {
        if (json) {
            nlohmann::json j = InfoJson(set.Session(i));
            j["monitor"] = set.Name(i);
            all.push_back(j);
        } else {
            if (i > 0) std::printf("\n");
            std::printf("Monitor:      %s\n", set.Name(i).c_str());
            PrintInfo(set.Session(i));
        }
        // Settings not read whole (the reason was printed) are not the monitor's own.
        if (!set.Channel(i).m_bSettingsRead) exitCode = EXIT_COMMAND;
    }
    // Printed once after the loop, so that stdout holds a single JSON document and not one per
    // monitor.
    if (json) std::printf("%s\n", all.dump(2).c_str());
    std::fflush(stdout);
    set.DisconnectAll();
    return exitCode;
}

const CCliCommand kInfo([](CLI::App& app, CliOptions& options, int& exitCode) {
    auto* cmd = app.add_subcommand("info", "Print the identity and settings of the monitor");
    // Static because the parser writes to it and the callback reads it after this outer lambda has
    // returned; a local would be gone by then.
    static bool json = false;
    cmd->add_flag("--json", json, "One JSON object (with several monitors, an array of them)");
    cmd->callback([&options, &exitCode] {
        if (SeveralMonitors(options)) {
            exitCode = InfoSeveral(options, json);
            return;
        }
        CCliSession session(options);
        // Identity and settings only: the monitor's stream stays stopped.
        session.Channel().m_bStartStream = false;
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        const nlohmann::json j = InfoJson(session);
        if (json) {
            std::printf("%s\n", j.dump(2).c_str());
        } else {
            PrintInfo(session);
        }
        // The monitor answered, but what it said of its settings was not read
        // whole (the reason was printed): the settings above are not its own.
        if (!session.Channel().m_bSettingsRead) exitCode = EXIT_COMMAND;
        session.Disconnect();
    });
});
}  // namespace
