// "record": an acquisition file exactly as the desktop application writes it,
// of the power or energy kind by the monitor's mode; progress on stderr.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "app/core/StatisticsCommands.h"
#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "cli/RecordCommand.h"
#include "cli/MonitorNames.h"
#include "cli/RunSettings.h"
#include "cli/SeveralMonitors.h"
#include "cli/Turbo.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"

namespace {
// A length of time of the Acquisition or Statistics page: "D:H:M:S" with
// each field within the page's limits, or any other form ParseTimeLength
// reads, in whole seconds (the page and the file's header count whole
// seconds). Empty when accepted, else why not.
std::string ParsePageDuration(const std::string& option, const std::string& text, int out[4]) {
    // The result doubles as status: an empty string means accepted and out filled, anything else
    // is the message for the user.
    const auto seconds = ParseTimeLength(text);
    if (!seconds)
        return option + " wants " + kTimeLengthForms + ", at most 365 days; not '" + text + "'";
    if (*seconds != std::floor(*seconds))
        return option + " counts whole seconds, as the Acquisition and Statistics pages do: not '" + text +
               "'";
    // Fields written with colons are kept as typed, not carried over: 0:24:0:0 stays 24 hours and
    // does not become one day.
    if (text.find(':') != std::string::npos) {
        if (ParseDuration(text, out) && IsDurationAccepted(out[0], out[1], out[2], out[3])) return {};
        return option + " written D:H:M:S has days 0..365, hours 0..24, minutes and seconds 0..60; not '" + text +
               "'";
    }
    // Other forms are split into fields by division. 1h30m is 5400 s: 5400 / 86400 = 0 days, 5400
    // / 3600 % 24 = 1 hour, 5400 / 60 % 60 = 30 minutes, 5400 % 60 = 0 seconds. The limit of 365
    // days is 31536000 s, which fits a 32-bit long.
    const long whole = static_cast<long>(*seconds);
    out[0] = static_cast<int>(whole / 86400), out[1] = static_cast<int>(whole / 3600 % 24);
    out[2] = static_cast<int>(whole / 60 % 60), out[3] = static_cast<int>(whole % 60);
    return {};
}

bool IsZero(const int duration[4]) { return !duration[0] && !duration[1] && !duration[2] && !duration[3]; }

// Declared ahead because the callback below calls it, while its body comes after the command.
int RecordSeveral(CliOptions& options, const RecordOptions& r, const RecordGiven& given, const int durationFields[4],
                  const int statsRun[4]);

const CCliCommand kRecord([](CLI::App& app, CliOptions& options, int& exitCode) {
    // Static: the options bind to its fields now, and the parser and the callback use them after
    // this lambda has returned.
    static RecordOptions r;
    auto* cmd = app.add_subcommand("record", "Record an acquisition file (power or energy by the monitor's mode)");
    cmd->add_option("--file", r.file,
                    "Acquisition file to create (.acq, .csv or .txt); with several monitors one each, the "
                    "monitor's name before the suffix (run_TALVEN_215678.acq)")
        ->required();
    // The option pointers are kept because a value in r does not tell whether it was typed or is
    // the default; count() does, and CheckRecordingOnMonitor needs to know. The range here is the
    // general one, and the monitor's own limit is checked once it is connected.
    auto* rate = cmd->add_option("--rate", r.rate, "Power: lines per time unit (1..1000, at most the monitor's own rate)")
                     ->check(CLI::Range(1, 1000));
    auto* per = cmd->add_option("--per", r.per, "Power: time unit of the rate")
                    ->check(CLI::IsMember({"second", "minute", "hour", "day"}));
    // No check is attached: the text stays as typed until CheckRecordOptions splits it into days,
    // hours, minutes and seconds.
    auto* duration = cmd->add_option("--duration", r.duration,
                                     "Power: total duration in whole seconds: 90, 1h30m, 45s, 2m30s, 1d2h, or D:H:M:S "
                                     "(days 0..365, hours 0..24, minutes and seconds 0..60)")
                         ->capture_default_str();
    auto* every = cmd->add_option("--every", r.every, "Energy: one line every N pulses")
                      ->check(CLI::Range(kPulseDecimation.nMin, kPulseDecimation.nMax));
    auto* pulses = cmd->add_option("--pulses", r.pulses, "Energy: pulses to record")
                       ->check(CLI::Range(kPulseTotal.nMin, kPulseTotal.nMax));
    cmd->add_flag("--index", r.index, "Write the Index column");
    cmd->add_flag("--date", r.date, "Write the Date column");
    cmd->add_flag("--second", r.second, "Write the Second column");
    cmd->add_flag("--stats", r.stats, "Append a statistics record after every statistics run");
    auto* statsRunOption = cmd->add_option("--stats-run", r.statsRun, "Power: length of a statistics run, written as --duration")
                               ->capture_default_str();
    auto* statsPulses = cmd->add_option("--stats-pulses", r.statsPulses, "Energy: pulses per statistics run (a run of N pulses gives N - 1 points: the first pulse starts it)")
                            ->check(CLI::Range(kStatisticsPulses.nMin, kStatisticsPulses.nMax));
    cmd->add_flag("--zero", r.zero, "Zero the monitor after connecting, then record");
    AddRunSettingOptions(cmd, r.run);
    cmd->add_flag("--turbo", r.turbo,
                  "Record the binary (turbo) stream, a line for every value; turbo is switched off at the end");
    cmd->add_flag("--overwrite", r.overwrite,
                  "Replace an existing --file without asking (else a terminal is asked, and a script is refused)");
    // Runs for one monitor in a fixed order: check options, ask about the file, connect, apply
    // settings, check against the monitor, configure, start turbo, wait for a value, record,
    // close. The option pointers are captured by value, since the variables holding them end with
    // the outer lambda.
    cmd->callback([&options, &exitCode, rate, per, duration, every, pulses, statsRunOption, statsPulses] {
        // Everything that can be checked is checked before the link opens.
        int durationFields[4], statsRun[4];
        std::string refusal;
        if (const int refused = CheckRecordOptions(r, durationFields, statsRun, refusal); refused != EXIT_OK) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            exitCode = refused;
            return;
        }
        // Branches off before the question about replacing r.file, because with several monitors
        // that name is only the pattern for the real files.
        if (SeveralMonitors(options)) {
            // Filled by position, and each entry is a bool expression, so two swapped entries
            // would still compile. Keep the order the same as in RecordGiven, here and in the
            // single-monitor path below.
            const RecordGiven given{rate->count() > 0,  per->count() > 0,   duration->count() > 0,
                                    every->count() > 0, pulses->count() > 0, statsRunOption->count() > 0,
                                    statsPulses->count() > 0};
            exitCode = RecordSeveral(options, r, given, durationFields, statsRun);
            return;
        }
        // Asked before the session exists, so a "no" leaves the monitor untouched. Ctrl-C at the
        // question gives its own exit code.
        if (!MayReplaceFile(r.file, r.overwrite)) {
            exitCode = CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_FAILURE_GENERAL;
            return;
        }
        CCliSession session(options);
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        CMonitorChannel& ch = session.Channel();
        InstallProcessingHandlers(session.Dispatch(), nullptr, nullptr);
        // Comes before the check below, which reads the kind of recording and the rate limits from
        // the channel as the run settings leave it.
        if (const int refused = ApplyRunSettings(r.run, ch); refused != EXIT_OK) {
            session.Disconnect();
            exitCode = refused;
            return;
        }
        const RecordGiven given{rate->count() > 0,  per->count() > 0,   duration->count() > 0,
                                every->count() > 0, pulses->count() > 0, statsRunOption->count() > 0,
                                statsPulses->count() > 0};
        if (const int refused = CheckRecordingOnMonitor(ch, r, given, refusal); refused != EXIT_OK) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            session.Disconnect();
            exitCode = refused;
            return;
        }
        const int kind = GetAcquisitionKind(ch);
        if (r.zero) ZeroMonitor(ch);
        // Must come before ToggleAcquisition, so that the recording starts with this command's
        // file, columns and length.
        ConfigureRecording(ch, r, durationFields, statsRun);

        if (r.turbo) {
            if (const int refused = TurboOn(ch); refused != EXIT_OK) {
                session.Disconnect();
                exitCode = refused;
                return;
            }
        }
        // Turbo goes off however the recording ends, once no more lines are written,
        // while the link is there to take it.
        auto endTurbo = [&] {
            // The link is tested first, so no command is sent over a lost one. A failure is only
            // reported and leaves the exit code alone.
            if (r.turbo && !session.LinkLost() && !TurboOff(ch))
                std::fprintf(stderr, "The monitor did not take the command that ends turbo\n");
        };

        // The recording starts with a value of the monitor's, not before one has come.
        if (!WaitForLiveValues(ch, kFirstValueSeconds)) {
            if (!CCliSession::s_bInterrupted)
                std::fprintf(stderr, "The monitor sent no value in %.0f s: nothing recorded.\n", kFirstValueSeconds);
            endTurbo();
            session.Disconnect();
            exitCode = CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_NO_VALUES;
            return;
        }
        // The same call starts and stops a recording, so its result alone is not enough:
        // m_bRecording must also show that one is now running.
        if (!ToggleAcquisition(ch) || !ch.m_bRecording) {
            endTurbo();
            session.Disconnect();
            exitCode = EXIT_FAILURE_GENERAL;
            return;
        }
        std::fprintf(stderr, "Recording %s to %s\n", kind == ACQ_POWER ? "power" : "energy",
                     r.file.c_str());
        bool completed = false;
        {
            // The inner block ends the progress bar's life before any later message is written.
            CProgressBar progress;
            // True here means that the condition held, which is also so for a lost link or a
            // stall. Those two are therefore handled first below, and only then is completed read:
            // false stands for Ctrl-C.
            completed = WaitUntil(
                [&] {
                    progress.Show(ch.m_fAcqProgress);
                    return !ch.m_bRecording || session.LinkLost() || session.Stalled();
                },
                0);
        }
        if (session.LinkLost()) {
            // The file ends at its last real line; the message says when it stopped.
            exitCode = session.EndOnLinkLost();
            Processing(ch).m_recorder.StopWriter();
            return;
        }
        // Unlike a lost link, a silent one may still take a command, so turbo is ended before
        // EndOnStall.
        if (session.Stalled()) {
            // The lines written during the silence are gone; the message says when it stopped.
            endTurbo();
            exitCode = session.EndOnStall();
            Processing(ch).m_recorder.StopWriter();
            return;
        }
        // Still recording at this point means the wait was interrupted. The test is essential: on
        // a recording that has ended by itself, the toggle would start a new one.
        if (ch.m_bRecording) ToggleAcquisition(ch);  // Ctrl-C: stop; every line is on disk
        // The writer is stopped before the file is closed, and Failed() is asked after both, so
        // that an error on the last lines counts too.
        Processing(ch).m_recorder.StopWriter();
        CloseAcquisitionFile(ch);
        const bool failed = Processing(ch).m_recorder.Failed();
        endTurbo();
        session.Disconnect();
        // A failed write outranks an interruption. With neither, exitCode keeps the EXIT_OK that
        // Connect gave it.
        if (failed)
            exitCode = EXIT_FAILURE_GENERAL;
        else if (!completed)
            exitCode = EXIT_INTERRUPTED;
    });
});

// "record" over several monitors: a file each (FilesForMonitors), all of
// them checked before any is written; the recordings run side by side, and
// a monitor lost or silent in the middle ends its own file at its last real
// line while the others go on.
int RecordSeveral(CliOptions& options, const RecordOptions& r, const RecordGiven& given, const int durationFields[4],
                  const int statsRun[4]) {
    CMonitorSet set(options);
    if (const int result = set.Connect(); result != EXIT_OK) return result;
    const size_t n = set.Size();
    // Built from set.Names(), so files[i] belongs to monitor i, the same index that the loops
    // below use for channels and kinds.
    const std::vector<std::string> files = FilesForMonitors(r.file, set.Names());
    // No file is replaced unless every one may be: nothing is recorded before.
    for (const std::string& file : files) {
        if (!MayReplaceFile(file, r.overwrite)) {
            set.DisconnectAll();
            return CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_FAILURE_GENERAL;
        }
    }
    // Kept from the checking loop for the message printed when each recording starts.
    std::vector<int> kinds(n);
    for (size_t i = 0; i < n; ++i) {
        CMonitorChannel& ch = set.Channel(i);
        InstallProcessingHandlers(set.Session(i).Dispatch(), nullptr, nullptr);
        if (const int refused = ApplyRunSettings(r.run, ch); refused != EXIT_OK) {
            set.DisconnectAll();
            return refused;
        }
        std::string refusal;
        // The first refusal ends the command for all monitors. With --rate given, two power
        // monitors and a third that measures energy, the third is refused with EXIT_USAGE and none
        // of them records.
        if (const int refused = CheckRecordingOnMonitor(ch, r, given, refusal); refused != EXIT_OK) {
            std::fprintf(stderr, "%s: %s\n", set.Name(i).c_str(), refusal.c_str());
            set.DisconnectAll();
            return refused;
        }
        kinds[i] = GetAcquisitionKind(ch);
    }
    // A second loop on purpose: no monitor is zeroed or configured until every one has passed the
    // checks above.
    for (size_t i = 0; i < n; ++i) {
        CMonitorChannel& ch = set.Channel(i);
        if (r.zero) ZeroMonitor(ch);
        // The options are shared and const, so each monitor gets a copy that differs in the file
        // name alone. ConfigureRecording uses that name for the statistics too.
        RecordOptions own = r;
        own.file = files[i];
        ConfigureRecording(ch, own, durationFields, statsRun);
    }
    // Turbo goes off however a recording ends, while the link is there to take it.
    auto endTurbo = [&](size_t i) { set.EndTurbo(i); };
    auto endAll = [&] {
        set.EndAllTurbo();
        set.DisconnectAll();
    };
    if (r.turbo) {
        for (size_t i = 0; i < n; ++i) {
            if (const int refused = TurboOn(set.Channel(i)); refused != EXIT_OK) {
                endAll();
                return refused;
            }
            // Marked only after TurboOn has succeeded. If monitor 2 refuses, monitors 0 and 1 are
            // marked when endAll runs, and monitor 2 is not.
            set.MarkTurboOn(i);
        }
    }
    // Each recording starts with a value of its monitor's.
    for (size_t i = 0; i < n; ++i) {
        // The waits run one after another, each with its own limit, so with n monitors the start
        // can be held up for as long as n times kFirstValueSeconds. One silent monitor keeps all
        // of them from recording.
        if (WaitForLiveValues(set.Channel(i), kFirstValueSeconds)) continue;
        if (!CCliSession::s_bInterrupted)
            std::fprintf(stderr, "%s: the monitor sent no value in %.0f s: nothing recorded.\n",
                         set.Name(i).c_str(), kFirstValueSeconds);
        endAll();
        return CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_NO_VALUES;
    }
    std::vector<bool> recording(n, false);
    for (size_t i = 0; i < n; ++i) {
        CMonitorChannel& ch = set.Channel(i);
        if (!ToggleAcquisition(ch) || !ch.m_bRecording) {
            // The recordings already started end as after Ctrl-C: every line is on disk.
            for (size_t j = 0; j < i; ++j) {
                CMonitorChannel& started = set.Channel(j);
                // A short recording may already have ended by itself, and toggling it then would
                // start another.
                if (started.m_bRecording) ToggleAcquisition(started);
                Processing(started).m_recorder.StopWriter();
                CloseAcquisitionFile(started);
            }
            endAll();
            return EXIT_FAILURE_GENERAL;
        }
        recording[i] = true;
        std::fprintf(stderr, "Recording %s from %s to %s\n", kinds[i] == ACQ_POWER ? "power" : "energy",
                     set.Name(i).c_str(), files[i].c_str());
    }
    std::vector<bool> cut(n, false);  // ended in the middle
    auto endMonitor = [&](size_t i, bool lost) {
        // The file ends at its last real line; the message says when it stopped.
        cut[i] = true;
        // A stalled monitor gets the turbo command before EndOnStall, while its link is still up;
        // a lost one gets none. ForgetTurbo follows in both cases, as this was the last chance to
        // send it.
        if (!lost) endTurbo(i);
        set.ForgetTurbo(i);
        // The code is stored in the set because the other monitors go on; it is looked at again
        // only when all have ended.
        set.SetLostCode(lost ? set.Session(i).EndOnLinkLost() : set.Session(i).EndOnStall());
        Processing(set.Channel(i)).m_recorder.StopWriter();
    };
    bool completed = false;
    {
        CProgressBar progress;
        completed = WaitUntil(
            [&] {
                // Links are checked before the count below, so a lost or silent monitor can be
                // wound up by endMonitor before its recording flag is read.
                set.CheckLinks(endMonitor);
                bool over = true;
                float least = 1;
                // One monitor still recording is enough to keep the wait going. The bar shows the
                // one that is furthest behind: with progress 0.8 and 0.5, least goes from 1 to 0.8
                // to 0.5.
                for (size_t i = 0; i < n; ++i) {
                    if (set.Ended(i)) continue;
                    CMonitorChannel& ch = set.Channel(i);
                    // Marked as ended so that later rounds skip it, both in the count and in the
                    // progress shown.
                    if (!ch.m_bRecording) {
                        set.MarkEnded(i);
                        continue;
                    }
                    over = false;
                    least = std::min(least, static_cast<float>(ch.m_fAcqProgress));
                }
                if (!over) progress.Show(least);
                return over;
            },
            0);
    }
    bool failed = false;
    // Monitors cut off in the middle were already wound up by endMonitor. The rest, finished or
    // interrupted, are closed here in the same order of steps as a single recording.
    for (size_t i = 0; i < n; ++i) {
        CMonitorChannel& ch = set.Channel(i);
        if (cut[i]) continue;  // its file ended at its last real line
        if (ch.m_bRecording) ToggleAcquisition(ch);  // Ctrl-C: stop; every line is on disk
        Processing(ch).m_recorder.StopWriter();
        CloseAcquisitionFile(ch);
        // Once one has failed, the short circuit skips only the question to the next recorders;
        // their files are still stopped and closed above.
        failed = failed || Processing(ch).m_recorder.Failed();
        endTurbo(i);
    }
    set.DisconnectAll();
    // The gravest result wins: a failed write, then a lost or silent monitor, then Ctrl-C. If one
    // monitor was lost and the other was stopped with Ctrl-C, the lost code is returned.
    if (failed) return EXIT_FAILURE_GENERAL;
    if (set.LostCode() != EXIT_OK) return set.LostCode();
    if (!completed) return EXIT_INTERRUPTED;
    return EXIT_OK;
}
}  // namespace

// Needs no monitor, so it can run before connecting. On EXIT_OK both arrays are filled and refusal
// is empty; otherwise refusal holds the message to print and the arrays may be incomplete.
int CheckRecordOptions(const RecordOptions& r, int durationFields[4], int statsRun[4], std::string& refusal) {
    refusal = ParsePageDuration("--duration", r.duration, durationFields);
    // Parsed only if --duration was accepted, so that the message names the first bad option and
    // is not overwritten.
    if (refusal.empty()) refusal = ParsePageDuration("--stats-run", r.statsRun, statsRun);
    if (!refusal.empty()) return EXIT_USAGE;
    if (IsZero(durationFields)) {
        refusal = "A recording lasts at least one second (--duration).";
        return EXIT_USAGE;
    }
    if (r.file.empty()) {
        refusal = "Please select a file name for the acquisition.";
        return EXIT_USAGE;
    }
    std::error_code ec;
    // A bare name such as run.acq has an empty parent path and means the current folder, so there
    // is nothing to test. With the error code passed in, is_directory does not throw: a folder
    // that cannot be examined is reported like one that does not exist.
    const std::filesystem::path folder = std::filesystem::path(r.file).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        refusal = StrPrintf("The folder %s does not exist.", folder.string().c_str());
        return EXIT_FAILURE_GENERAL;
    }
    // Fluence and irradiance are not recorded (the page's start does nothing).
    if (const auto mode = ParseMode(r.run.mode); mode && (*mode == MODE_FLUENCE || *mode == MODE_IRRADIANCE)) {
        // Judges only the mode asked for on the command line. The mode the monitor is actually in
        // is judged by CheckRecordingOnMonitor after connecting.
        refusal = StrPrintf("%s is not recorded: record takes the other modes (--mode).",
                            *mode == MODE_FLUENCE ? "Fluence" : "Irradiance");
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

// Expects a connected channel with the run settings applied, because the kind and the rate limits
// come from its present state. It changes nothing on the channel, and it sets refusal only when it
// returns something other than EXIT_OK.
int CheckRecordingOnMonitor(CMonitorChannel& ch, const RecordOptions& r, const RecordGiven& given,
                            std::string& refusal) {
    const int kind = GetAcquisitionKind(ch);
    if (kind == ACQ_NONE) {
        refusal = StrPrintf("The monitor's mode (%s) is not recorded.", ch.GetModeName().c_str());
        return EXIT_FAILURE_GENERAL;
    }
    // Options of the other kind would be ignored for the whole recording: refused.
    const bool power = kind == ACQ_POWER;
    // Serves as both the flag and the first half of the message. Options that suit either kind,
    // such as --index or --stats, are in neither group.
    const char* misplaced = nullptr;
    if (power && (given.every || given.pulses || given.statsPulses))
        misplaced = "--every, --pulses and --stats-pulses count pulses";
    else if (!power && (given.rate || given.per || given.duration || given.statsRun))
        misplaced = "--rate, --per, --duration and --stats-run are for power";
    if (misplaced) {
        refusal = StrPrintf("%s, but the monitor measures %s: a %s recording.", misplaced,
                            ch.GetModeName().c_str(), power ? "power" : "pulse-by-pulse");
        return EXIT_USAGE;
    }
    if (power) {
        // The unit in seconds; the last branch is "second", as the parser admits only four words.
        // With --rate 60 --per minute the unit is 60, and 60 is compared with the lines this
        // monitor allows per minute.
        const int unit = r.per == "minute" ? 60 : r.per == "hour" ? 3600 : r.per == "day" ? 86400 : 1;
        const CIntLimits limits = AcquisitionRateLimits(ch, unit);
        if (!limits.Contains(r.rate)) {
            refusal = StrPrintf("%s (--rate per %s on this monitor)", BetweenMessage(limits).c_str(),
                                r.per.c_str());
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

// Copies the options into the channel fields that the recording uses. The settings of both kinds
// are written whatever the mode, but the file names go only to the kind the monitor is in now, so
// the mode must be settled before the call.
void ConfigureRecording(CMonitorChannel& ch, const RecordOptions& r, const int durationFields[4],
                        const int statsRun[4]) {
    // The same four words as in CheckRecordingOnMonitor, where they become seconds; a new unit has
    // to be added in both places and to the parser's list.
    ch.m_rateUnit = r.per == "minute" ? RateUnit::Minute
                    : r.per == "hour" ? RateUnit::Hour
                    : r.per == "day"  ? RateUnit::Day
                                      : RateUnit::Second;
    ch.m_nAcqRate = r.rate;
    ch.m_nAcqDays = durationFields[0], ch.m_nAcqHours = durationFields[1];
    ch.m_nAcqMinutes = durationFields[2], ch.m_nAcqSeconds = durationFields[3];
    ch.m_bAcqIndex = r.index, ch.m_bAcqDate = r.date, ch.m_bAcqSecond = r.second;
    ch.m_bAcqMeasurement = true;
    ch.m_nPulseDecimation = r.every;
    ch.m_nPulseTotal = r.pulses;
    // On as soon as one of the three columns is wanted: --date alone gives true here, with index
    // and second left off.
    ch.m_bEnergyTimeColumns = r.index || r.date || r.second;
    ch.m_bEnergyIndex = r.index, ch.m_bEnergyDate = r.date, ch.m_bEnergySecond = r.second;
    ch.m_bEnergyMeasurement = true;
    // One option drives both switches for both kinds: statistics are saved, and a new run follows
    // each finished one.
    ch.m_bStatPowerSave = ch.m_bStatEnergySave = r.stats;
    ch.m_bStatPowerContinuous = ch.m_bStatEnergyContinuous = r.stats;
    ch.m_nStatDays = statsRun[0], ch.m_nStatHours = statsRun[1];
    ch.m_nStatMinutes = statsRun[2], ch.m_nStatSeconds = statsRun[3];
    ch.m_nStatPulses = r.statsPulses;
    if (GetAcquisitionKind(ch) == ACQ_POWER) {
        ch.m_strPowerFile = r.file;
        // Statistics go to the same file as the recording, which is how the records end up
        // appended to it. Without --stats the name is cleared, so that no earlier one remains.
        ch.m_strStatPowerFile = r.stats ? r.file : std::string();
    } else {
        ch.m_strEnergyFile = r.file;
        ch.m_strStatEnergyFile = r.stats ? r.file : std::string();
    }
}
