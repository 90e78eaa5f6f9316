// What the commands find out, as results rather than printed lines: the
// tool prints them, the Python module hands them to its caller.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class CCliSession;
class CMonitorChannel;
struct CliOptions;

// "info --json": the identity and settings read from the connected monitor.
nlohmann::json InfoJson(CCliSession& session);

struct PortsOptions {
    bool probe = false;
    bool all = false;
    std::vector<std::string> paths;
};
// "ports": each line of the listing (or, probing, each monitor found as it
// answers) goes to `out` without its line end; failures are said on stderr.
// Returns the tool's exit code.
int ListPorts(const PortsOptions& p, const CliOptions& options,
              const std::function<void(const std::string&)>& out);

// A statistics run counts pulses in the energy-type modes, else time.
bool IsPulseStatsMode(CMonitorChannel& ch);
struct StatsRun {
    bool engineTimed = false;  // the engine ends the run itself
    double limit = 0;          // seconds to wait for it at most (0: no limit)
};
// Starts a statistics run of `seconds` or `pulses` (0: open-ended) once the
// live values arrive, as the Statistics page does.
StatsRun StartStatsRun(CMonitorChannel& ch, double seconds, int pulses);
bool StatsRunning(CMonitorChannel& ch);
// The run's figures, as "stats --json" gives them; `text` gets them as the
// Statistics display writes them.
nlohmann::json StatsResult(CMonitorChannel& ch, std::string& text);
