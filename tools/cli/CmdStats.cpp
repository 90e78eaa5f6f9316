// "stats": one statistics run over the monitor's values, printed as the
// Statistics display writes it, or as JSON.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/core/StatisticsCommands.h"
#include "cli/CliResults.h"
#include "cli/CliSession.h"
#include "cli/RunSettings.h"
#include "cli/SeveralMonitors.h"
#include "monitor/ChannelProcessing.h"
#include "app/core/StatisticsJson.h"
#include "monitor/MonitorChannel.h"

namespace {
struct StatsOptions {
    double seconds = 0;
    int pulses = 0;
    bool json = false;
    bool zero = false;
    RunSettings run;
};

int StatsSeveral(CliOptions& options, const StatsOptions& s);

// The labels and the value column side by side, one statistic per line.
std::string SideBySide(const std::string& labels, const std::string& values) {
    std::string out;
    size_t a = 0, b = 0;
    while (a < labels.size() || b < values.size()) {
        const size_t ea = labels.find("\r\n", a), eb = values.find("\r\n", b);
        const std::string label = labels.substr(a, ea == std::string::npos ? std::string::npos : ea - a);
        const std::string value = values.substr(b, eb == std::string::npos ? std::string::npos : eb - b);
        if (label.empty() && value.empty()) break;
        char line[256];
        std::snprintf(line, sizeof line, "%-18s %s\n", label.c_str(), value.c_str());
        out += line;
        a = ea == std::string::npos ? labels.size() : ea + 2;
        b = eb == std::string::npos ? values.size() : eb + 2;
    }
    return out;
}

const CCliCommand kStats([](CLI::App& app, CliOptions& options, int& exitCode) {
    static StatsOptions s;
    auto* cmd = app.add_subcommand("stats", "Run statistics over the monitor's values and print them");
    auto* seconds = cmd->add_option("--seconds", s.seconds, "Length of the run in seconds (2.5, 1m30s, 0:1:30)")
                        ->check(SecondsValidator());
    cmd->add_option("--pulses", s.pulses,
                    "Length of the run in pulses (energy-type modes; a run of N pulses gives N - 1 points: the "
                    "first pulse starts it)")
        ->check(CLI::Range(1, 1000000))
        ->excludes(seconds);
    cmd->add_flag("--json", s.json, "Print JSON (with several monitors, an array of objects, each with its \"monitor\")");
    cmd->add_flag("--zero", s.zero, "Zero the monitor after connecting, then run the statistics");
    AddRunSettingOptions(cmd, s.run);
    cmd->callback([&options, &exitCode] {
        if (SeveralMonitors(options)) {
            exitCode = StatsSeveral(options, s);
            return;
        }
        CCliSession session(options);
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        CMonitorChannel& ch = session.Channel();
        if (const int refused = ApplyRunSettings(s.run, ch); refused != EXIT_OK) {
            session.Disconnect();
            exitCode = refused;
            return;
        }
        const bool pulseMode = IsPulseStatsMode(ch);
        if (s.pulses > 0 && !pulseMode) {
            std::fprintf(stderr, "The monitor measures %s: a run is counted in seconds (--seconds).\n",
                         ch.GetModeName().c_str());
            session.Disconnect();
            exitCode = EXIT_USAGE;
            return;
        }
        if (s.zero) ZeroMonitor(ch);
        // The run counts only values measured after it starts: it starts once
        // the values queued while the link opened have passed.
        if (!WaitForLiveValues(ch, kFirstValueSeconds)) {
            if (!CCliSession::s_bInterrupted)
                std::fprintf(stderr, "The monitor sent no value in %.0f s.\n", kFirstValueSeconds);
            session.Disconnect();
            exitCode = CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_NO_VALUES;
            return;
        }
        const double limit = StartStatsRun(ch, s.seconds, s.pulses).limit;
        auto running = [&ch] { return StatsRunning(ch); };
        // A run of a known length shows how far it is on a terminal, as a recording does.
        const auto started = std::chrono::steady_clock::now();
        auto fraction = [&]() -> float {
            if (s.pulses > 0) {
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                return static_cast<float>(Processing(ch).m_statistics.m_nPulseCount) / std::max(1, s.pulses - 1);
            }
            return static_cast<float>(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / s.seconds);
        };
        bool done = false;
        {
            CProgressBar progress(true);
            done = WaitUntil(
                [&] {
                    const bool over = !running() || session.LinkLost() || session.Stalled();
                    if (!over && (s.pulses > 0 || s.seconds > 0)) progress.Show(fraction());
                    return over;
                },
                limit);
        }
        // A lost link or a silent monitor ends the run where it stands: what it counted is printed.
        const bool lost = session.LinkLost();
        const bool stalled = !lost && session.Stalled();
        if (running()) StopAllStatistics({&ch});

        std::string text;
        const nlohmann::json j = StatsResult(ch, text);
        if (lost) exitCode = session.EndOnLinkLost();
        else if (stalled) exitCode = session.EndOnStall();
        else session.Disconnect();
        if (s.json)
            std::printf("%s\n", j.dump().c_str());
        else
            std::printf("%s", text.c_str());
        std::fflush(stdout);
        if (!lost && !stalled && !done && (s.seconds > 0 || s.pulses > 0)) exitCode = EXIT_INTERRUPTED;
    });
});

// "stats" over several monitors: one run each, side by side over the same
// time; a monitor lost or silent in the middle ends its own run where it
// stands while the others go on. Printed per monitor, in the order given.
int StatsSeveral(CliOptions& options, const StatsOptions& s) {
    CMonitorSet set(options);
    if (const int result = set.Connect(); result != EXIT_OK) return result;
    const size_t n = set.Size();
    for (size_t i = 0; i < n; ++i) {
        CMonitorChannel& ch = set.Channel(i);
        if (const int refused = ApplyRunSettings(s.run, ch); refused != EXIT_OK) {
            set.DisconnectAll();
            return refused;
        }
        if (s.pulses > 0 && !IsPulseStatsMode(ch)) {
            std::fprintf(stderr, "%s measures %s: a run is counted in seconds (--seconds).\n", set.Name(i).c_str(),
                         ch.GetModeName().c_str());
            set.DisconnectAll();
            return EXIT_USAGE;
        }
    }
    if (s.zero)
        for (size_t i = 0; i < n; ++i) ZeroMonitor(set.Channel(i));
    // Each run counts only values measured after it starts.
    for (size_t i = 0; i < n; ++i) {
        if (WaitForLiveValues(set.Channel(i), kFirstValueSeconds)) continue;
        if (!CCliSession::s_bInterrupted)
            std::fprintf(stderr, "%s: the monitor sent no value in %.0f s.\n", set.Name(i).c_str(),
                         kFirstValueSeconds);
        set.DisconnectAll();
        return CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_NO_VALUES;
    }
    double limit = 0;
    for (size_t i = 0; i < n; ++i) {
        const double own = StartStatsRun(set.Channel(i), s.seconds, s.pulses).limit;
        limit = i == 0 ? own : (own <= 0 || limit <= 0 ? 0 : std::max(limit, own));
    }
    // What each run counted, taken as it ends.
    std::vector<std::string> texts(n);
    std::vector<nlohmann::json> results(n);
    std::vector<bool> taken(n, false);
    auto take = [&](size_t i) {
        CMonitorChannel& ch = set.Channel(i);
        if (StatsRunning(ch)) StopAllStatistics({&ch});
        results[i] = StatsResult(ch, texts[i]);
        taken[i] = true;
    };
    auto endMonitor = [&](size_t i, bool lost) {
        // A lost link or a silent monitor ends its run where it stands: what it counted is printed.
        take(i);
        set.SetLostCode(lost ? set.Session(i).EndOnLinkLost() : set.Session(i).EndOnStall());
    };
    const auto started = std::chrono::steady_clock::now();
    auto fraction = [&]() -> float {
        if (s.pulses > 0) {
            float least = 1;
            for (size_t i = 0; i < n; ++i) {
                if (set.Ended(i)) continue;
                CMonitorChannel& ch = set.Channel(i);
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                least = std::min(least, static_cast<float>(Processing(ch).m_statistics.m_nPulseCount) /
                                            std::max(1, s.pulses - 1));
            }
            return least;
        }
        return static_cast<float>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / s.seconds);
    };
    bool done = false;
    {
        CProgressBar progress(true);
        done = WaitUntil(
            [&] {
                set.CheckLinks(endMonitor);
                bool over = true;
                for (size_t i = 0; i < n; ++i) {
                    if (set.Ended(i)) continue;
                    if (!StatsRunning(set.Channel(i))) set.MarkEnded(i);
                    else over = false;
                }
                if (!over && (s.pulses > 0 || s.seconds > 0)) progress.Show(fraction());
                return over;
            },
            limit);
    }
    for (size_t i = 0; i < n; ++i)
        if (!taken[i]) take(i);
    set.DisconnectAll();
    nlohmann::json all = nlohmann::json::array();
    for (size_t i = 0; i < n; ++i) {
        if (s.json) {
            nlohmann::json j = results[i];
            j["monitor"] = set.Name(i);
            all.push_back(j);
        } else {
            std::printf("%sMonitor: %s\n%s", i > 0 ? "\n" : "", set.Name(i).c_str(), texts[i].c_str());
        }
    }
    if (s.json) std::printf("%s\n", all.dump().c_str());
    std::fflush(stdout);
    if (set.LostCode() != EXIT_OK) return set.LostCode();
    if (!done && (s.seconds > 0 || s.pulses > 0)) return EXIT_INTERRUPTED;
    return EXIT_OK;
}
}  // namespace

bool IsPulseStatsMode(CMonitorChannel& ch) {
    const MeasureModeState now = ch.Mode();
    const int mode = now.code;
    return now.Plain() && (mode == MODE_ENERGY || mode == MODE_SINGLE_SHOT_ENERGY ||
                           mode == MODE_SINGLE_SHOT_POWER);
}

StatsRun StartStatsRun(CMonitorChannel& ch, double seconds, int pulses) {
    const bool pulseMode = IsPulseStatsMode(ch);
    ch.m_bStatPowerSave = ch.m_bStatEnergySave = false;
    ch.m_bStatPowerContinuous = ch.m_bStatEnergyContinuous = false;
    if (pulses > 0) ch.m_nStatPulses = pulses;
    // A run over time of whole seconds is timed by the engine, as on the
    // Statistics page; any other run is ended by the caller when its time is up.
    const bool engineTimed = seconds > 0 && !pulseMode && seconds == std::floor(seconds);
    if (engineTimed) {
        const long whole = static_cast<long>(seconds);
        ch.m_nStatDays = static_cast<int>(whole / 86400);
        ch.m_nStatHours = static_cast<int>(whole / 3600 % 24);
        ch.m_nStatMinutes = static_cast<int>(whole / 60 % 60);
        ch.m_nStatSeconds = static_cast<int>(whole % 60);
    } else if (!pulseMode) {
        ch.m_nStatDays = 365;  // open-ended: until its time is up or Ctrl-C
        ch.m_nStatHours = ch.m_nStatMinutes = ch.m_nStatSeconds = 0;
    } else if (pulses == 0) {
        ch.m_nStatPulses = 0x7FFFFFFF;  // counted by time or until Ctrl-C
    }
    ToggleStatistics(ch);
    // The engine ends its run at the first value past its time: a moment's grace.
    // In fluence and irradiance nothing checks the run's length: the time given ends it.
    const MeasureModeState now = ch.Mode();
    const bool endsItself = !now.fluence && !now.irradiance;
    return {engineTimed, engineTimed && endsItself ? seconds + 1.0 : seconds};
}

bool StatsRunning(CMonitorChannel& ch) {
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    return Processing(ch).m_statistics.m_bRunning;
}

nlohmann::json StatsResult(CMonitorChannel& ch, std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CStatistics& st = Processing(ch).m_statistics;
    const nlohmann::json j = StatisticsJson(st, ch.m_nRealTimeStyle);
    const bool energy = st.m_nKind == STAT_KIND_PULSE;
    text = SideBySide(energy ? st.m_strLabelsEnergy : st.m_strLabelsPower, st.m_strValues) + st.m_strPoints + "\n";
    return j;
}
