// "set", "zero", "turbo" and "settings": change the monitor's measurement
// settings, zero its offset, switch the binary stream, and save, load or
// re-read the settings snapshot of its head.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "cli/RunSettings.h"
#include "cli/SetCommand.h"
#include "cli/Turbo.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/CommandExchange.h"
#include "monitor/MeasureModes.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"
#include "monitor/Snapshot.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

namespace {

// Shows "Zeroing... N s" on a terminal's stderr, once a second, while it lives.
class CElapsedNotice {
public:
    // When stderr is not a terminal no thread is started, so a redirected log gets none of these
    // lines. The thread is started in the body, once the members it reads through "this" have all
    // been built.
    explicit CElapsedNotice(std::string what) : m_what(std::move(what)) {
        if (!isatty(STDERR_FILENO)) return;
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            for (int s = 0; !m_done; ++s) {
                std::fprintf(stderr, "\r%s... %d s", m_what.c_str(), s);
                // Each pass rewrites the same terminal line through "\r". The wait gives up the
                // lock while it sleeps and ends early once m_done is set, so the destructor need
                // not sit out the rest of a second. A notice that lives 2.5 s shows 0 s, 1 s and 2
                // s, then "done".
                m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_done; });
            }
            std::fprintf(stderr, "\r%s... done\n", m_what.c_str());
        });
    }
    // Stops the thread in three steps: set the flag under the lock, wake the waiter, join. The
    // inner block lets go of the lock before the join, because the thread must take it again to
    // leave its wait; joining while holding it would hang.
    ~CElapsedNotice() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        // The thread is not joinable when the constructor returned early for want of a terminal.
        // When it did run, the join keeps the members alive until its last line is printed, and
        // puts "done" ahead of whatever the caller prints next.
        if (m_thread.joinable()) m_thread.join();
    }
    CElapsedNotice(const CElapsedNotice&) = delete;
    CElapsedNotice& operator=(const CElapsedNotice&) = delete;

private:
    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_cv;
    // Read and written under m_lock, so that a change cannot slip in between the thread's test of
    // it and its sleep.
    bool m_done = false;
    std::thread m_thread;
};

// Passes everything to the tool's own user interface, with the answers of
// the analog-output dialogs given on the command line.
class CAnsweringUi : public CUserInterface {
public:
    // Keeps a reference and takes no ownership: the inner interface must outlive this object.
    explicit CAnsweringUi(CUserInterface& inner) : m_inner(inner) {}
    void MessageBox(const std::string& text) override { m_inner.MessageBox(text); }
    void WaitBegin(const std::string& title, const std::string& text) override {
        m_inner.WaitBegin(title, text);
    }
    void WaitSetText(const std::string& text) override { m_inner.WaitSetText(text); }
    void WaitSetProgress(int percent) override { m_inner.WaitSetProgress(percent); }
    // Ctrl-C counts as pressing Cancel, so a long operation that polls this ends without the inner
    // interface knowing of the signal.
    bool WaitCancelled() override { return CCliSession::s_bInterrupted || m_inner.WaitCancelled(); }
    void WaitEnd() override { m_inner.WaitEnd(); }
    void PumpMessages() override { m_inner.PumpMessages(); }
    // Answers with the first value whatever the title asks for, and does not use it up, so a
    // second question gets the same number. With no answers given the question goes to the inner
    // interface.
    bool AskNumber(const std::string& title, float& value) override {
        if (m_answers.empty()) return m_inner.AskNumber(title, value);
        value = m_answers[0];
        return true;
    }
    // Needs the pair in the order measurement, voltage. With a single answer, as --full-scale
    // leaves, the question is passed on rather than half answered.
    bool AskAnalogOut(float& maxMeasurement, float& maxVoltage) override {
        if (m_answers.size() < 2) return m_inner.AskAnalogOut(maxMeasurement, maxVoltage);
        maxMeasurement = m_answers[0];
        maxVoltage = m_answers[1];
        return true;
    }
    // What the analog-output dialogs answer, given on the command line.
    std::vector<float> m_answers;
    bool AskBeamDiameter(float& diameter, bool irradiance) override {
        return m_inner.AskBeamDiameter(diameter, irradiance);
    }

private:
    CUserInterface& m_inner;
};

// Connects, lets the action run with its messages counted, disconnects. A
// shown message makes the exit code EXIT_COMMAND unless the action chose one:
// the settings operations report a failed command only that way.
template <typename Action>
void RunOnChannel(CliOptions& options, int& exitCode, Action action, std::vector<float> answers = {}) {
    // The session owns the link and the channel; everything hung on the channel below is local to
    // this function and has to be taken off again before it returns.
    CCliSession session(options);
    CMonitorChannel& channel = session.Channel();
    // Installed before the link opens: the reader thread reads them from then on.
    CUserInterface* previous = channel.m_pUi;
    CAnsweringUi ui(*previous);
    ui.m_answers = std::move(answers);
    channel.m_pUi = &ui;
    // Atomic because notices can arrive on another thread than the one that runs the action and
    // reads the count.
    std::atomic<int> messages{0};
    const NoticeSink shown = channel.CurrentNoticeSink();
    // The new sink wraps the old one: it counts messages and still hands every notice on, so
    // nothing disappears from the screen. It holds the counter by reference, which is why the old
    // sink must be back before this function ends.
    channel.SetNoticeSink([&messages, shown](const ChannelNotice& notice) {
        if (notice.kind == ChannelNotice::Kind::Message) ++messages;
        shown(notice);
    });
    exitCode = session.Connect();
    if (exitCode == EXIT_OK) {
        exitCode = action(session, channel);
        // Only an EXIT_OK is overruled, so a more exact code from the action survives. The count
        // began before Connect, so a message shown while connecting also turns a successful
        // command into EXIT_COMMAND.
        if (exitCode == EXIT_OK && messages > 0) exitCode = EXIT_COMMAND;
    }
    // Runs after a failed Connect too. The link is closed before the sink and the interface are
    // put back, so what is shown while closing still goes through the local objects while they
    // exist.
    session.Disconnect();
    channel.SetNoticeSink(shown);
    channel.m_pUi = previous;
}

// Prints what the channel object holds now and sends no query of its own, so the values are as
// fresh as the last read or set that updated the channel.
void PrintSettings(CMonitorChannel& c) {
    std::printf("Mode:         %s (%s)\n", c.GetModeName().c_str(), c.m_strUnit.Get().c_str());
    const int range = c.GetScaleIndex();
    // A negative index stands for the automatic range. The label is a temporary string, but it
    // lives until the end of the whole printf call, so its c_str() stays valid here.
    std::printf("Range:        %s\n",
                range < 0 ? "automatic" : (FormatRangeLabel(range) + c.m_strUnit).c_str());
    std::printf("Wavelength:   %s\n", c.GetWavelengthText().c_str());
    std::printf("Multiplier:   %g\n", static_cast<double>(c.m_fMultiplier.load()));
    std::printf("Offset:       %s\n", c.GetOffsetText().c_str());
    std::printf("Trigger:      %s\n", c.GetTriggerText().c_str());
    std::printf("Anticipation: %s\n", c.m_bAnticipation ? "on" : "off");
    std::printf("Attenuator:   %s\n", c.m_bAttenuator ? "on" : "off");
    // The monitor's own filter is named first: with both flags on, the line says "monitor".
    std::printf("Filter:       %s\n",
                c.m_bDeviceFilter ? "monitor" : (c.m_bSoftwareFilter ? "software" : "off"));
}

// ---- set ----

int RunSet(const SetOptions& s, CMonitorChannel& c) {
    // The whole request is checked before the first setting is sent, so a bad --trigger next to a
    // good --wavelength leaves the monitor untouched.
    if (const std::string refused = SetRefusal(s, c); !refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return EXIT_USAGE;
    }
    std::string failure;
    const int result = ApplySet(s, c, failure);
    // The text and the code are separate: ApplySet can fail with an empty text, as it does for the
    // sample rate, and then only the exit code tells of it here.
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    if (result != EXIT_OK) return result;
    PrintSettings(c);
    return EXIT_OK;
}

const CCliCommand kSet([](CLI::App& app, CliOptions& options, int& exitCode) {
    // Static because CLI11 keeps references to these fields and fills them while parsing, long
    // after this registering lambda has returned. It also lets the inner lambda use s without
    // capturing it.
    static SetOptions s;
    auto* cmd = app.add_subcommand("set", "Change measurement settings of the monitor");
    cmd->add_option("--wavelength", s.wavelength, "Wavelength in nm");
    cmd->add_option("--range", s.range, "'auto' or a row of the range table (0..41)");
    cmd->add_option("--mode", s.mode,
                    "The monitor's mode, as the Measure page offers it for the head: power, energy, sse or ssp "
                    "(moving-average, dbm, fluence and irradiance are computed by this program: see stream)");
    cmd->add_option("--multiplier", s.multiplier, "User multiplier");
    cmd->add_option("--offset", s.offset, "User offset");
    cmd->add_option("--trigger", s.trigger, "Trigger level in percent (0.1..99.9)");
    // The parser can check on/off words by itself. Mode, range and the numeric limits depend on
    // the connected monitor and its head, so they wait for SetRefusal.
    const auto onOff = CLI::IsMember({"on", "off"});
    cmd->add_option("--anticipation", s.anticipation, "on or off")->check(onOff);
    cmd->add_option("--attenuator", s.attenuator, "on or off")->check(onOff);
    cmd->add_option("--filter", s.filter, "Enhanced filtering in the monitor (TALVEN), on or off")->check(onOff);
    cmd->add_option("--beam-diameter", s.beamDiameter,
                    "Refused: the beam diameter is the program's (use it with stream, record or stats)");
    cmd->add_option("--rate", s.rate, "Samples per second (QUILLON-ZR)");
    cmd->callback([&options, &exitCode] {
        RunOnChannel(options, exitCode, [](CCliSession&, CMonitorChannel& c) { return RunSet(s, c); });
    });
});

// ---- zero ----

const CCliCommand kZero([](CLI::App& app, CliOptions& options, int& exitCode) {
    static bool clear = false;
    auto* cmd = app.add_subcommand("zero", "Zero the detector offset (or clear it)");
    cmd->add_flag("--clear", clear, "Clear the zero offset instead of setting it");
    cmd->callback([&options, &exitCode] {
        RunOnChannel(options, exitCode, [](CCliSession&, CMonitorChannel& c) {
            // As the ribbon.
            const bool set = !clear || c.m_nFamily == FAMILY_MONOBOX || c.m_nFamily == FAMILY_HQZ;
            {
                // Zeroing takes up to several seconds: a terminal sees it go on.
                const CElapsedNotice notice("Zeroing");
                c.ZeroAfterSettingsRead(set);
                // The stream is running again before anything else is sent.
                c.PauseAfter(PauseStep::ZeroReread);
            }
            // Tested after the notice has closed, so an interrupted zeroing does not claim that
            // the offset was set or cleared.
            if (CCliSession::s_bInterrupted) return EXIT_INTERRUPTED;
            std::printf("Zero offset %s\n", set ? "set" : "cleared");
            return EXIT_OK;
        });
    });
});

// ---- turbo ----

const CCliCommand kTurbo([](CLI::App& app, CliOptions& options, int& exitCode) {
    static std::string state;
    static double seconds = 1.0;
    static bool fixedRange = false;
    auto* cmd = app.add_subcommand(
        "turbo", "Switch the binary stream on (for a while, counting its values) or off");
    cmd->add_option("state", state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    cmd->add_option("--seconds", seconds, "How long to receive in turbo mode")
        ->check(SecondsValidator());
    cmd->add_flag("--fixed-range", fixedRange,
                  "Leave the automatic range first, keeping the current range (turbo on does it anyway, "
                  "with a notice)");
    cmd->callback([&options, &exitCode] {
        RunOnChannel(options, exitCode, [](CCliSession& session, CMonitorChannel& c) {
            const bool on = state == "on";
            if (!on) {
                // Switching off tests the capability here to give a plain message; for switching
                // on, TurboOn does the refusing and supplies the exit code.
                if (!c.m_bBinaryCapable) {
                    std::fprintf(stderr, "This monitor has no binary stream\n");
                    return EXIT_COMMAND;
                }
                if (!TurboOff(c)) {
                    std::fprintf(stderr, "The monitor did not take the turbo command\n");
                    return EXIT_COMMAND;
                }
                std::printf("Turbo off\n");
                return EXIT_OK;
            }
            // A lambda without a declared return type needs the same type from every return, hence
            // the casts of int results to CliExit.
            if (const int refused = TurboOn(c); refused != EXIT_OK) return static_cast<CliExit>(refused);
            std::atomic<int> values{0};
            {
                std::lock_guard<std::recursive_mutex> lock(c.m_processLock);
                // Counts one per sample and ignores both arguments. The callback refers to the
                // local counter, so it must be removed on the way out, before any of the returns
                // below.
                c.m_onSample = [&values](float, float) { ++values; };
            }
            const auto begun = std::chrono::steady_clock::now();
            // Ends early on a lost link or a silent monitor as well as at the time limit. A false
            // result is reported as an interruption at the end.
            const bool finished =
                WaitUntil([&session] { return session.LinkLost() || session.Stalled(); }, seconds);
            // The time the values were counted over, also when Ctrl-C ended it early.
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            {
                std::lock_guard<std::recursive_mutex> lock(c.m_processLock);
                c.m_onSample = nullptr;
            }
            // The lost link is tested before the silence, so when both hold the user is told of
            // the link, the more exact reason.
            if (session.LinkLost()) {
                std::printf("Turbo on: %d values before the link was lost\n", values.load());
                return static_cast<CliExit>(session.EndOnLinkLost());
            }
            if (session.Stalled()) {
                std::printf("Turbo on: %d values before the monitor fell silent\n", values.load());
                return static_cast<CliExit>(session.EndOnStall());
            }
            // A full run is reported as no longer than was asked: with --seconds 2 and a measured
            // 2.08 s it prints 2.0 s, not 2.1 s. A run cut short prints its real length.
            std::printf("Turbo on: %d values in %.1f s\n", values.load(), finished ? std::min(took, seconds) : took);
            return finished ? EXIT_OK : EXIT_INTERRUPTED;
        });
    });
});

// ---- analog output ----

const CCliCommand kAnalogOut([](CLI::App& app, CliOptions& options, int& exitCode) {
    // Optional rather than zero by default, because 0 is a valid maximum measurement and a valid
    // maximum voltage and must be told apart from an option not given.
    static std::optional<float> fullScale, maxMeasurement, maxVoltage;
    auto* cmd = app.add_subcommand("analog-out", "Set the analog output of a MONOBOX or DUOBOX");
    auto* full = cmd->add_option("--full-scale", fullScale,
                                 "MONOBOX: the measurement that gives 2.0475 V at the output");
    auto* measurement = cmd->add_option("--max-measurement", maxMeasurement,
                                        "DUOBOX: the measurement that gives the maximum voltage (0..100000)");
    auto* voltage = cmd->add_option("--max-voltage", maxVoltage, "DUOBOX: the maximum voltage (0..2)");
    // These rules let through either --full-scale alone or the other two together. The code below
    // relies on that: once maxMeasurement is present it reads maxVoltage without testing for it.
    full->excludes(measurement)->excludes(voltage);
    measurement->needs(voltage);
    voltage->needs(measurement);
    cmd->callback([&options, &exitCode] {
        // The options given decide which kind of output is meant; whether the monitor is of that
        // kind can be checked only after connecting, inside the action.
        const bool monobox = fullScale.has_value();
        if (!monobox && !maxMeasurement) {
            std::fprintf(stderr, "Give --full-scale (MONOBOX) or --max-measurement and --max-voltage (DUOBOX)\n");
            exitCode = EXIT_USAGE;
            return;
        }
        // The dialogs' limits (a full scale is a measurement above 0).
        if (monobox ? !(std::isfinite(*fullScale) && *fullScale > 0.0f)
                    : !(std::isfinite(*maxMeasurement) && *maxMeasurement >= 0.0f && *maxMeasurement <= 100000.0f)) {
            std::fprintf(stderr, monobox ? "Enter a number above 0.\n" : "Enter a number between 0 and 100000.\n");
            exitCode = EXIT_USAGE;
            return;
        }
        if (!monobox && !(std::isfinite(*maxVoltage) && *maxVoltage >= 0.0f && *maxVoltage <= 2.0f)) {
            std::fprintf(stderr, "Enter a number between 0 and 2.\n");
            exitCode = EXIT_USAGE;
            return;
        }
        // The order is the one CAnsweringUi reads: one value for AskNumber, or measurement then
        // voltage for AskAnalogOut.
        std::vector<float> answers = monobox ? std::vector<float>{*fullScale}
                                             : std::vector<float>{*maxMeasurement, *maxVoltage};
        RunOnChannel(
            options, exitCode,
            [monobox](CCliSession&, CMonitorChannel& c) {
                const int family = c.m_nFamily;
                if (family != (monobox ? FAMILY_MONOBOX : FAMILY_DUOBOX)) {
                    std::fprintf(stderr, "These options are for a %s; this monitor is a %s.\n",
                                 monobox ? "MONOBOX" : "DUOBOX", c.m_strModelName.Get().c_str());
                    return EXIT_USAGE;
                }
                c.SetAnalogOutput();
                std::printf("Analog output set\n");
                return EXIT_OK;
            },
            std::move(answers));
    });
});

// ---- settings snapshots ----

const CCliCommand kSnapshot([](CLI::App& app, CliOptions& options, int& exitCode) {
    static std::string action;
    auto* cmd = app.add_subcommand(
        "settings", "Save or load the settings snapshot of the head, or read the settings again");
    cmd->add_option("action", action, "save, load or refresh")
        ->required()
        ->check(CLI::IsMember({"save", "load", "refresh"}));
    cmd->callback([&options, &exitCode] {
        RunOnChannel(options, exitCode, [](CCliSession&, CMonitorChannel& c) {
            const std::string path = SnapshotPath(c);
            if (action == "save") {
                std::string failure;
                // Without a connection SaveSnapshot is not called and the text stays empty, which
                // is when the general message is printed.
                if (!c.IsConnected() || !SaveSnapshot(c, &failure)) {
                    std::fprintf(stderr, "%s\n",
                                 failure.empty() ? "The settings were not saved" : failure.c_str());
                    return EXIT_FAILURE_GENERAL;
                }
                std::printf("Your settings has been saved.\n%s\n", path.c_str());
                return EXIT_OK;
            }
            if (action == "load") {
                if (!LoadSnapshot(c)) {
                    std::fprintf(stderr, "No settings loaded from %s\n", path.c_str());
                    return EXIT_COMMAND;
                }
                std::printf("Loaded %s\n", path.c_str());
            } else {
                RefreshFromDevice(c);
                // RefreshFromDevice is judged by this flag rather than by a return value.
                if (!c.m_bSettingsRead) {
                    // The reason was printed; what is shown may be stale.
                    PrintSettings(c);
                    return EXIT_COMMAND;
                }
            }
            PrintSettings(c);
            return EXIT_OK;
        });
    });
});

}  // namespace

// Every value is held to the Measure panel's limits before anything is sent;
// the first one refused is reported with the panel's message.
std::string SetOptionsFromJson(const std::string& text, SetOptions& s) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object, so it gets the same answer as an array or a bare number. An empty object is refused
    // as well, since it would set nothing.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.empty())
        return "A set command is a JSON object of settings, e.g. {\"wavelength\": 1064, \"range\": \"auto\"}";
    // One helper serves the optional fields by converting to the type each one holds. A number in
    // quotes, such as "1.5", is refused.
    auto number = [](const nlohmann::json& v, const std::string& key, auto& out) -> std::string {
        if (!v.is_number()) return "The value of " + key + " must be a number";
        out = v.template get<typename std::decay_t<decltype(out)>::value_type>();
        return "";
    };
    auto onOff = [](const nlohmann::json& v, const std::string& key, std::string& out) -> std::string {
        // Takes true and false as well as the two words and stores the word, so later code sees
        // the same text as from the command line. A 1 or 0 is refused.
        if (v.is_boolean()) out = v.get<bool>() ? "on" : "off";
        else if (v.is_string() && (v == "on" || v == "off")) out = v.get<std::string>();
        else return "The value of " + key + " must be on or off";
        return "";
    };
    // The fields are filled while the keys are walked, so after a refusal s may already hold some
    // of the new values; a caller should use s only when the returned text is empty. The library
    // keeps keys sorted, so with both offset and wavelength wrong, offset is the one reported.
    for (const auto& [key, v] : j.items()) {
        std::string why;
        if (key == "wavelength") {
            // The test is on how the number is written: 1064 passes, 1064.0 is a floating-point
            // value and is refused.
            if (!v.is_number_integer()) return "The value of wavelength must be a whole number of nm";
            s.wavelength = v.get<int>();
        } else if (key == "range") {
            // A row given as a number becomes text, so 12 and "12" take the same path. Whether the
            // row exists is left to SetRefusal.
            if (v.is_number_integer()) s.range = std::to_string(v.get<long long>());
            else if (v.is_string()) s.range = v.get<std::string>();
            else return "The value of range must be \"auto\" or a row of the range table";
        } else if (key == "mode") {
            if (!v.is_string()) return "The value of mode must be a text (power, energy, sse or ssp)";
            s.mode = v.get<std::string>();
        } else if (key == "multiplier") why = number(v, key, s.multiplier);
        else if (key == "offset") why = number(v, key, s.offset);
        else if (key == "trigger") why = number(v, key, s.trigger);
        else if (key == "beam_diameter") why = number(v, key, s.beamDiameter);
        else if (key == "anticipation") why = onOff(v, key, s.anticipation);
        else if (key == "attenuator") why = onOff(v, key, s.attenuator);
        else if (key == "filter") why = onOff(v, key, s.filter);
        else if (key == "rate") {
            if (!v.is_number_integer()) return "The value of rate must be a whole number of samples per second";
            s.rate = v.get<int>();
        } else {
            // A misspelt key stops the command instead of being skipped. beam_diameter is missing
            // from this list although it is parsed above, because SetRefusal turns it down with a
            // message of its own.
            return "Unknown setting '" + key + "' (the settings are wavelength, range, mode, multiplier, offset, trigger, "
                   "anticipation, attenuator, filter and rate)";
        }
        if (!why.empty()) return why;
    }
    return "";
}

// Returns the reason for the first setting refused, or an empty text when all may be applied. It
// changes no setting; it compares the request with the channel's present state and, where settings
// affect each other, with the rest of the same request.
std::string SetRefusal(const SetOptions& s, CMonitorChannel& c) {
    auto refuse = [](const std::string& message) { return message; };
    const int family = c.m_nFamily;
    const bool waterCooled = family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ;
    const int head = c.ClassifyHead();
    int mode = -1;  // none given
    if (!s.mode.empty()) {
        const std::optional<int> parsed = ParseMode(s.mode);
        if (!parsed)
            return refuse("Unknown mode '" + s.mode +
                          "' (power, energy, moving-average, sse, ssp, dbm, fluence, irradiance or a code 0..8)");
        mode = *parsed;
        if (!IsMeasureModeOffered(family, head, mode))
            return refuse("This monitor's head offers " + MeasureModeLabels(family, head) + ", not " +
                          ModeWords(mode) + ".");
        // The monitor would not keep it: it ends with this command.
        if (IsProgramComputedMode(mode)) return refuse(ProgramSettingMessage(ModeWords(mode), "--mode"));
    }
    if (s.beamDiameter) return refuse(ProgramSettingMessage("the beam diameter", "--beam-diameter"));
    if (!s.filter.empty()) {
        // A mode in the same command counts as already set: "--mode power --filter on" is judged
        // as power mode even while the monitor is in energy mode.
        const int effective = mode >= 0 ? mode : c.EffectiveMode();
        if (effective != MODE_POWER || !EnhancedFilteringAvailable(family, head, effective, c.m_strVersion))
            return refuse("Enhanced filtering is offered in power mode on a power head only.");
        // Only TALVEN filters in the monitor; the others in this program's ring.
        if (family != FAMILY_TALVEN) return refuse(ProgramSettingMessage("the enhanced filter of this monitor", "--filter"));
    }
    if (s.wavelength) {
        // The wavelength limits depend on the attenuator, so a new attenuator state in the same
        // command takes precedence over the present one.
        const bool attenuator = s.attenuator.empty() ? c.m_bAttenuator.load() : ParseOnOff(s.attenuator);
        const CIntLimits limits = WavelengthLimits(c, attenuator);
        if (!limits.Contains(*s.wavelength)) return refuse(BetweenMessage(limits));
    }
    if (!s.range.empty()) {
        if (waterCooled) return refuse("This monitor has no range to choose");
        if (s.range == "auto") {
            if (c.m_bBinaryStream) return refuse("The automatic range is unavailable in turbo mode");
        } else {
            int current = 0, lowest = 0, highest = 0;
            c.GetScaleLimits(current, lowest, highest);
            char* end = nullptr;
            const long index = std::strtol(s.range.c_str(), &end, 10);
            // The whole text must be a number: end still at the start means no digits were read,
            // and a leftover character refuses "7.5" or "12x". A number too big for long is
            // clamped by strtol and then falls outside the limits.
            if (end == s.range.c_str() || *end != '\0' || index < lowest || index > highest)
                return refuse(StrPrintf("A range is 'auto' or a row of the range table from %i to %i", lowest,
                                        highest));
        }
    }
    if (s.multiplier && !IsMultiplierAccepted(family, *s.multiplier)) {
        float minimum = 0, maximum = 0;
        MultiplierLimits(family, minimum, maximum);
        return refuse(StrPrintf("Please enter a value between %f and %f", static_cast<double>(minimum),
                                static_cast<double>(maximum)));
    }
    if (s.offset && !IsOffsetAccepted(*s.offset)) return refuse("Please enter a value between -10000 and 10000");
    if (s.trigger && !IsTriggerLevelAccepted(*s.trigger)) return refuse("Please enter a value between 0.1 and 99.9");
    if (s.rate) {
        if (family != FAMILY_QUILLON_ZR) return refuse("This monitor has no sample rate to set (QUILLON-ZR only)");
        // The ceiling follows the stream in use: a rate of 1000 is accepted while the binary
        // stream is on and refused when it is off.
        const int highest = c.m_bBinaryStream ? 5000 : 200;
        if (*s.rate < 1 || *s.rate > highest) return refuse(StrPrintf("Please enter a value between 1 and %i", highest));
    }
    return {};
}

// Sends the settings one after another and stops at the first failure; those already sent stay in
// force, nothing is rolled back. It counts on SetRefusal having accepted s.
int ApplySet(const SetOptions& s, CMonitorChannel& c, std::string& failure) {
    auto fail = [&failure](const char* message, int code) {
        failure = message;
        return code;
    };
    // ParseMode is dereferenced without a test: an unknown word was refused beforehand.
    if (!s.mode.empty()) c.SetMeasureMode(*ParseMode(s.mode), true);
    if (s.wavelength && !c.SetWavelength(*s.wavelength)) {
        return fail("The wavelength could not be set", EXIT_COMMAND);
    }
    if (!s.range.empty()) {
        const std::optional<int> row = ParseRangeRow(s.range);
        if (!row) {
            return fail("A range is 'auto' or a row of the range table, 0 to 41", EXIT_USAGE);
        }
        // A negative row means "auto"; an empty result, handled above, means the text could not be
        // read.
        if (*row < 0) {
            // Unlike the failures around it, this case is reported and the remaining settings are
            // still applied.
            if (c.m_bBinaryStream) {
                c.Report("The automatic range is unavailable in turbo mode");
            } else if (!c.SetAutoScale(true)) {
                return fail("The automatic range could not be set", EXIT_COMMAND);
            }
        } else if (!c.SetScale(*row, true)) {
            return fail("The range could not be set", EXIT_COMMAND);
        }
    }
    if (s.multiplier) {
        // A multiplier of 1 changes nothing, so it switches the correction off; any other value
        // switches it on. The offset below does the same with 0.
        c.m_bMultiplierOn = *s.multiplier != 1.0f;
        c.SetMultiplier(*s.multiplier);
    }
    if (s.offset) {
        c.m_bOffsetOn = *s.offset != 0.0f;
        c.SetOffset(*s.offset);
    }
    if (s.trigger) {
        // As the panel: tenths of a percent, 0.1 to 99.9.
        const int tenths = static_cast<int>(*s.trigger * 10.0f);
        c.SetTriggerLevel(static_cast<float>(tenths) / 10.0f);
    }
    if (!s.anticipation.empty()) {
        // The channel's own flag is updated first and the command is sent from it, so
        // PrintSettings shows the new state afterwards.
        c.m_bAnticipation = ParseOnOff(s.anticipation);
        c.SetAnticipation(c.m_bAnticipation);
    }
    if (!s.attenuator.empty()) {
        c.m_bAttenuator = ParseOnOff(s.attenuator);
        c.SetAttenuator(c.m_bAttenuator ? 1 : 0);
    }
    if (!s.filter.empty() && !ApplyEnhancedFiltering(c, ParseOnOff(s.filter))) {
        return fail("The filter could not be set", EXIT_COMMAND);
    }
    // Leaves the failure text empty, so RunSet prints no line of its own for this case.
    if (s.rate && !c.SetSampleRate(*s.rate)) return EXIT_USAGE;
    return EXIT_OK;
}
