// "stream": processed values with time stamps, as text, CSV or JSON lines.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/CliSession.h"
#include "cli/MonitorNames.h"
#include "processing/RatioPairing.h"
#include "cli/RunSettings.h"
#include "cli/SeveralMonitors.h"
#include "cli/Turbo.h"
#include "monitor/DisplayState.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/TimeText.h"

namespace {
// Streams live values to standard output as text, CSV or JSON lines, from one monitor or several.
// The subcommand's callback connects, applies settings, zeroes and starts turbo where asked, then
// hands a printing callback to WaitForLiveValues. Rows are written inside that callback on reader
// threads, while the command's own thread sits in WaitUntil watching atomic counters, the link and
// write errors. After that wait the callback is removed under the processing lock, and only then
// are turbo and the session ended and the exit code chosen. StreamSeveral follows the same course
// per monitor, with one lock around rows and ratio pairing.
struct StreamOptions {
    // Zero means no limit was given: the option itself accepts 1 and up, so the tests below read
    // count > 0 as "asked for".
    int count = 0;
    double seconds = 0;
    std::string format = "text";
    bool zero = false;
    bool turbo = false;
    std::string time = "rel";
    RunSettings run;
    std::vector<std::string> ratios;  // "A/B", several monitors only
};

// Declared ahead because the callback below calls it before its definition.
int StreamSeveral(CliOptions& options, const StreamOptions& s);

const CCliCommand kStream([](CLI::App& app, CliOptions& options, int& exitCode) {
    // Static, since the options write into it and the callback reads it after this lambda has
    // returned.
    static StreamOptions s;
    auto* cmd = app.add_subcommand("stream", "Print the monitor's processed values as they arrive");
    cmd->add_option("--count", s.count, "Stop after this many values")->check(CLI::Range(1, 0x7FFFFFFF));
    cmd->add_option("--seconds", s.seconds, "Stop after this many seconds")->check(SecondsValidator());
    cmd->add_flag("--zero", s.zero, "Zero the monitor after connecting, then stream");
    cmd->add_option("--format", s.format, "Output format")->check(CLI::IsMember({"text", "csv", "json"}));
    cmd->add_option("--time", s.time,
                    "Time stamps: rel (seconds from the first value), iso (local date and time with its UTC "
                    "offset, 2026-12-16T14:02:11.123+01:00) or unix (seconds since 1970 UTC)")
        ->check(CLI::IsMember({"rel", "iso", "unix"}));
    AddRunSettingOptions(cmd, s.run);
    cmd->add_flag("--turbo", s.turbo,
                  "Stream the binary (turbo) stream, every value of it; turbo is switched off at the end");
    cmd->add_option("--ratio", s.ratios,
                    "With several monitors: rows of the ratio A/B as well (A and B by name, \"TALVEN 215678\", "
                    "or by their place on the command line, 1/2): each value of A over the value of B nearest "
                    "in time, within A's period; may be given again");
    cmd->callback([&options, &exitCode] {
        if (SeveralMonitors(options)) {
            exitCode = StreamSeveral(options, s);
            return;
        }
        // Refused before any connection is opened, as a ratio needs a second monitor.
        if (!s.ratios.empty()) {
            std::fprintf(stderr, "--ratio takes two monitors or more (--port, --tcp, --demo given again)\n");
            exitCode = EXIT_USAGE;
            return;
        }
        CCliSession session(options);
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        CMonitorChannel& channel = session.Channel();
        if (const int refused = ApplyRunSettings(s.run, channel); refused != EXIT_OK) {
            session.Disconnect();
            exitCode = refused;
            return;
        }
        if (s.zero) ZeroMonitor(channel);
        if (s.turbo) {
            if (const int refused = TurboOn(channel); refused != EXIT_OK) {
                session.Disconnect();
                exitCode = refused;
                return;
            }
        }
        // Turbo goes off however the stream ends, while the link is there to take it.
        auto endTurbo = [&] {
            if (s.turbo && !session.LinkLost() && !TurboOff(channel))
                std::fprintf(stderr, "The monitor did not take the command that ends turbo\n");
        };
        // A copy taken once, so the rows written on the reader thread don't read the channel's own
        // string.
        const std::string unit = channel.m_strUnit;
        CClock& clock = *channel.m_pClock;
        // Raised on the reader thread and read by the wait below on this thread, hence atomic.
        std::atomic<int> printed{0};
        // Output that cannot be written (a full disk, a closed pipe) ends the
        // stream: nothing is lost without a word.
        std::atomic<int> writeError{0};
        auto flushed = [&writeError] {
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                int expected = 0;
                // Only the first failure is kept: if a full disk is followed by another error, the
                // exchange finds a non-zero value and leaves it. EIO stands in when errno is 0, so
                // that a failure can't look like "no error".
                writeError.compare_exchange_strong(expected, errno ? errno : EIO);
            }
        };
        if (s.format == "csv") std::printf("t,value,raw,unit\n");
        // Flushing the header at once shows an unwritable output before the first value arrives.
        flushed();
        // Values arrive on the reader thread, under the channel's processing lock.
        std::atomic<int> received{0};
        int64_t start = 0;  // the first live value's time; the reader thread alone uses it
        auto print = [&](float processed, float raw) {
            // Counted before the --count cut-off, so received can exceed printed; StreamHint is
            // given this number.
            ++received;
            // In the unit the window shows: per beam area, or in dBm.
            const float value = DisplayedValue(channel, processed);
            // The callback stays installed until the wait has noticed that the count is reached,
            // so surplus values can still arrive. With --count 3 a fourth value makes received 4
            // and leaves printed at 3.
            if (s.count > 0 && printed >= s.count) return;
            const int64_t now = clock.QueryPerformanceCounter();
            // The first row printed sets the origin, so its relative time is 0.
            if (printed == 0) start = now;
            // The time stamp as the format wants it: a number, or an ISO text (a string in JSON).
            std::string t;
            if (s.time == "iso") {
                t = FormatIsoLocalTime(std::chrono::system_clock::now());
            } else if (s.time == "unix") {
                t = FormatUnixSeconds(std::chrono::system_clock::now());
            } else {
                // The decimal mark of %f depends on the C library's locale. A comma there would
                // split a CSV field and make the JSON number invalid, so cNumbers has to live
                // until snprintf is done.
                const CLocaleC cNumbers;
                char text[32];
                // Text pads to ten characters to line up the column, while CSV and JSON take six
                // decimals without padding: 1.5 s gives "1.500" after five spaces, or "1.500000".
                std::snprintf(text, sizeof text, s.format == "text" ? "%10.3f" : "%.6f",
                              CounterSeconds(clock, start, now));
                t = text;
            }
            if (s.format == "json") {
                // JSON has no NaN or infinity: such a number is null.
                auto number = [](float v) { return std::isfinite(v) ? ShortestFloatText(v) : std::string("null"); };
                // Only the ISO form needs quotes; rel and unix stamps are plain JSON numbers.
                const std::string stamp = s.time == "iso" ? "\"" + t + "\"" : t;
                std::printf("{\"t\":%s,\"value\":%s,\"raw\":%s,\"unit\":\"%s\"}\n", stamp.c_str(),
                            number(value).c_str(), number(raw).c_str(), unit.c_str());
            } else if (s.format == "csv") {
                std::printf("%s,%s,%s,%s\n", t.c_str(), ShortestFloatText(value).c_str(),
                            ShortestFloatText(raw).c_str(), unit.c_str());
            } else {
                // Text rows leave the raw value out. The " s" belongs to relative stamps alone.
                std::printf("%s%s  %s%s\n", t.c_str(), s.time == "rel" ? " s" : "", ShortestFloatTextSI(value).c_str(),
                            unit.c_str());
            }
            // Flushed per row, so that a reader on a pipe gets each value as it comes and a failed
            // write is noticed at the row it hits.
            flushed();
            // Raised last: once the waiting thread sees the count reached, the final row has
            // already been written and flushed.
            ++printed;
        };
        // The stream starts at the first live value, as a recording does: the
        // values queued while the link opened were measured before now.
        const double firstWait = s.seconds > 0 ? std::min(s.seconds, kFirstValueSeconds) : kFirstValueSeconds;
        // The first wait is cut to --seconds when that is shorter than kFirstValueSeconds, so a
        // short run doesn't outlast its own limit waiting for a value.
        if (!WaitForLiveValues(channel, firstWait, print)) {
            if (session.LinkLost()) {
                exitCode = session.EndOnLinkLost();
                return;
            }
            const std::string hint = StreamHint(channel, 0);
            endTurbo();
            session.Disconnect();
            if (CCliSession::s_bInterrupted) {
                // Interrupting is the ordinary way to end an open-ended stream and counts as
                // success; with --count or --seconds the run was cut short.
                exitCode = s.count > 0 || s.seconds > 0 ? EXIT_INTERRUPTED : EXIT_OK;
                return;
            }
            std::fprintf(stderr, "The monitor sent no value in %g s.\n", firstWait);
            if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
            exitCode = EXIT_NO_VALUES;
            return;
        }
        // A monitor that sends nothing ends the stream instead of leaving it waiting.
        const auto begun = std::chrono::steady_clock::now();
        bool silent = false;
        const bool finished = WaitUntil(
            [&] {
                // A reached count, a lost link, a stall or a write error ends the wait before the
                // silence test is looked at.
                if ((s.count > 0 && printed >= s.count) || session.LinkLost() || session.Stalled() || writeError)
                    return true;
                // Applies only while no row has been printed; the time runs from the end of the
                // first wait, not from the connection.
                silent = printed == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - begun)
                                                 .count() >= kFirstValueSeconds;
                return silent;
            },
            s.seconds);
        {
            // Values are delivered under this lock, so taking it waits for a print in progress.
            // After the reset no further call can reach the local variables that print holds by
            // reference.
            std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
            channel.m_onSample = nullptr;
        }
        // The endings are tested in order of precedence: a write error decides the exit code even
        // if the link was lost as well.
        if (writeError) {
            endTurbo();
            session.Disconnect();
            std::fprintf(stderr, "Cannot write the values to standard output: %s\n", std::strerror(writeError));
            exitCode = EXIT_FAILURE_GENERAL;
            return;
        }
        if (session.LinkLost()) {
            exitCode = session.EndOnLinkLost();
            return;
        }
        // A monitor that falls silent after delivering the last value asked for has done its job
        // and is not reported as stalled.
        if (session.Stalled() && !(s.count > 0 && printed >= s.count)) {
            endTurbo();
            exitCode = session.EndOnStall();
            return;
        }
        // Checked before the disconnection, which forgets the monitor's kind.
        const std::string hint = StreamHint(channel, received);
        endTurbo();
        session.Disconnect();
        // The wait's false result is taken as an interruption, and matters only when a limit was
        // given. Otherwise a shortfall is reported: --count 100 --seconds 5 with 60 rows printed
        // says 60 of the 100 values in 5 s and ends with EXIT_NO_VALUES.
        if (!finished && (s.count > 0 || s.seconds > 0)) {
            exitCode = EXIT_INTERRUPTED;
        } else if (silent || (s.count > 0 && printed < s.count)) {
            // The time named is the one that ran out: kFirstValueSeconds if the silence test ended
            // the wait, --seconds if the run's own limit came first.
            if (printed == 0)
                std::fprintf(stderr, "The monitor sent no value in %.0f s.\n", silent ? kFirstValueSeconds : s.seconds);
            else
                std::fprintf(stderr, "The monitor sent %d of the %d values asked for in %g s.\n", printed.load(),
                             s.count, s.seconds);
            exitCode = EXIT_NO_VALUES;
        }
        if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
    });
});

// A field of a CSV row, quoted when it holds a comma or a quote.
std::string CsvField(const std::string& text) {
    // A line break also forces quotes, since it would otherwise end the row. Inner quotes are
    // doubled: A,"B" becomes "A,""B""".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// "stream" over several monitors: the rows of all of them as their values
// arrive, each naming its monitor, and the ratio rows asked for.
int StreamSeveral(CliOptions& options, const StreamOptions& s) {
    CMonitorSet set(options);
    if (const int result = set.Connect(); result != EXIT_OK) return result;
    const size_t n = set.Size();

    struct Ratio {
        // Positions of the two monitors in the set, filled in by ResolveRatio.
        size_t a = 0, b = 0;
        std::string name;  // "A/B" by the monitors' names
        CRatioPairing pairing;
        std::map<uint64_t, std::string> stamps;  // the time stamps of A's open values
    };
    std::vector<Ratio> ratios(s.ratios.size());
    for (size_t k = 0; k < s.ratios.size(); ++k) {
        std::string error;
        // Resolved after connecting, because the names to match come from the set, but before any
        // setting reaches a monitor, so a mistyped ratio changes nothing on them.
        if (!ResolveRatio(s.ratios[k], set.Names(), ratios[k].a, ratios[k].b, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            set.DisconnectAll();
            return EXIT_USAGE;
        }
        ratios[k].name = set.Name(ratios[k].a) + "/" + set.Name(ratios[k].b);
    }

    // Every monitor has to accept the settings before the first one is zeroed or put into turbo.
    for (size_t i = 0; i < n; ++i) {
        if (const int refused = ApplyRunSettings(s.run, set.Channel(i)); refused != EXIT_OK) {
            set.DisconnectAll();
            return refused;
        }
    }
    if (s.zero)
        for (size_t i = 0; i < n; ++i) ZeroMonitor(set.Channel(i));
    // Turbo goes off however the stream ends, while the link is there to take it.
    auto endTurbo = [&](size_t i) { set.EndTurbo(i); };
    auto endAllTurbo = [&] { set.EndAllTurbo(); };
    if (s.turbo) {
        for (size_t i = 0; i < n; ++i) {
            // A monitor is marked only after it took the command, so if the third refuses,
            // endAllTurbo has the first two on record to switch off.
            if (const int refused = TurboOn(set.Channel(i)); refused != EXIT_OK) {
                endAllTurbo();
                set.DisconnectAll();
                return refused;
            }
            set.MarkTurboOn(i);
        }
    }

    struct Counts {
        std::atomic<int> printed{0};
        std::atomic<int> received{0};
        std::string unit;
    };
    // Held by pointer because the atomics make Counts neither copyable nor movable, which a
    // growing vector would need.
    std::vector<std::unique_ptr<Counts>> counts;
    size_t width = 0;
    for (size_t i = 0; i < n; ++i) {
        counts.push_back(std::make_unique<Counts>());
        counts[i]->unit = set.Channel(i).m_strUnit;
        width = std::max(width, set.Name(i).size());
    }
    // Ratio rows share the name column, and "A/B" is longer than either name alone.
    for (const Ratio& r : ratios) width = std::max(width, r.name.size());
    // Each name as the format writes it, made once rather than for every row.
    std::map<std::string, std::string> written;
    // Fills the shared map on first use, so it must be called with outLock held, as row is. The
    // returned reference stays good when later names are added, since a map doesn't move its
    // entries.
    auto nameField = [&](const std::string& name) -> const std::string& {
        auto it = written.find(name);
        if (it == written.end())
            it = written.emplace(name, s.format == "json" ? nlohmann::json(name).dump() : CsvField(name)).first;
        return it->second;
    };
    // One clock times the values of all monitors; the pairing compares those times, so they need a
    // common origin.
    CClock& clock = *set.Channel(0).m_pClock;
    std::atomic<int> writeError{0};
    auto flushed = [&writeError] {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            int expected = 0;
            writeError.compare_exchange_strong(expected, errno ? errno : EIO);
        }
    };

    // The values of every monitor come on their own reader threads: a row is
    // written whole, and the ratios paired, under this lock.
    std::mutex outLock;
    // Not atomic: start, started and nextTag are touched on the reader threads only under outLock.
    int64_t start = 0;  // the first value's time, of any monitor
    bool started = false;
    uint64_t nextTag = 0;
    // Expects outLock to be held. An empty raw marks a ratio row, which has no raw value: JSON
    // writes null, CSV an empty field.
    auto row = [&](const std::string& t, const std::string& name, float value, std::optional<float> raw,
                   const std::string& unit) {
        if (s.format == "json") {
            auto number = [](float v) { return std::isfinite(v) ? ShortestFloatText(v) : std::string("null"); };
            const std::string stamp = s.time == "iso" ? "\"" + t + "\"" : t;
            std::printf("{\"t\":%s,\"monitor\":%s,\"value\":%s,\"raw\":%s,\"unit\":\"%s\"}\n", stamp.c_str(),
                        nameField(name).c_str(), number(value).c_str(),
                        raw ? number(*raw).c_str() : "null", unit.c_str());
        } else if (s.format == "csv") {
            std::printf("%s,%s,%s,%s,%s\n", t.c_str(), nameField(name).c_str(), ShortestFloatText(value).c_str(),
                        raw ? ShortestFloatText(*raw).c_str() : "", unit.c_str());
        } else {
            // A ratio is written without an SI prefix, as its unit is the word "ratio", and so
            // adds the separating space itself.
            const std::string number = raw ? ShortestFloatTextSI(value) : ShortestFloatText(value) + " ";
            std::printf("%s%s  %-*s  %s%s\n", t.c_str(), s.time == "rel" ? " s" : "", static_cast<int>(width),
                        name.c_str(), number.c_str(), unit.c_str());
        }
    };
    auto stampText = [&](int64_t now) {
        if (s.time == "iso") return FormatIsoLocalTime(std::chrono::system_clock::now());
        if (s.time == "unix") return FormatUnixSeconds(std::chrono::system_clock::now());
        const CLocaleC cNumbers;
        char text[32];
        std::snprintf(text, sizeof text, s.format == "text" ? "%10.3f" : "%.6f", CounterSeconds(clock, start, now));
        // Made a std::string explicitly, since all returns of a lambda with a deduced type must
        // agree.
        return std::string(text);
    };
    // Writes the ratios the pairing has decided, with the stamp of A's value rather than the
    // present time. A ratio row can therefore follow rows with later stamps.
    auto settle = [&](Ratio& r, const std::vector<CRatioPairing::Settled>& settled) {
        for (const CRatioPairing::Settled& v : settled) {
            const auto stamp = r.stamps.find(v.tag);
            if (stamp == r.stamps.end()) continue;
            // A value of A settled without a ratio gives no row, but its stamp is dropped all the
            // same, so the map holds only open values.
            if (v.ratio) row(stamp->second, r.name, static_cast<float>(*v.ratio), std::nullopt, "ratio");
            r.stamps.erase(stamp);
        }
    };
    auto printer = [&](size_t i) {
        return [&, i](float processed, float raw) {
            Counts& c = *counts[i];
            ++c.received;
            // In the unit the window shows: per beam area, or in dBm.
            const float value = DisplayedValue(set.Channel(i), processed);
            // Taken while the reader thread already holds its channel's processing lock. Code that
            // holds outLock must therefore not take a channel's lock, or two threads could wait
            // for each other.
            std::lock_guard<std::mutex> lock(outLock);
            // Read under the lock, so times go into the rows and the pairing in the order the
            // values are handled.
            const int64_t now = clock.QueryPerformanceCounter();
            if (!started) {
                start = now;
                started = true;
            }
            // The pairing works in seconds from the first value whatever --time says; the stamp is
            // text for output only.
            const double t = CounterSeconds(clock, start, now);
            // A monitor past its --count still gives the ratios its values as B.
            const bool shown = s.count <= 0 || c.printed < s.count;
            std::string stamp;
            if (shown) {
                stamp = stampText(now);
                row(stamp, set.Name(i), value, raw, c.unit);
                ++c.printed;
            }
            // One value can serve in both loops: with ratios 1/2 and 2/3, a value of monitor 2 is
            // B for the first and A for the second.
            for (Ratio& r : ratios)
                if (r.b == i) settle(r, r.pairing.AddB(t, value));
            for (Ratio& r : ratios) {
                // A value of A that gets no row of its own opens no ratio either, so --count
                // bounds the ratio rows too.
                if (r.a != i || !shown) continue;
                const uint64_t tag = nextTag++;
                // Stored before AddA, because settle skips a tag without a stamp and would lose a
                // ratio that AddA returned at once.
                r.stamps[tag] = stamp;
                settle(r, r.pairing.AddA(t, value, tag));
            }
            flushed();
        };
    };
    // The processing lock waits out a callback in progress; afterwards this monitor can't call
    // into the local variables here.
    auto stopValues = [&](size_t i) {
        CMonitorChannel& ch = set.Channel(i);
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        ch.m_onSample = nullptr;
    };
    auto stopAllValues = [&] {
        for (size_t i = 0; i < n; ++i) stopValues(i);
    };

    if (s.format == "csv") std::printf("t,monitor,value,raw,unit\n");
    flushed();
    // Each stream starts at its monitor's first live value, as with one monitor.
    const double firstWait = s.seconds > 0 ? std::min(s.seconds, kFirstValueSeconds) : kFirstValueSeconds;
    // The monitors are waited for in turn, while those already started go on printing. One that
    // sends nothing ends the whole command, not just its own stream.
    for (size_t i = 0; i < n; ++i) {
        CCliSession& session = set.Session(i);
        if (WaitForLiveValues(set.Channel(i), firstWait, printer(i))) continue;
        // Comes first on this path, as the other monitors may still be printing through callbacks
        // that refer to local variables.
        stopAllValues();
        if (session.LinkLost()) {
            const int code = session.EndOnLinkLost();
            endAllTurbo();
            set.DisconnectAll();
            return code;
        }
        const std::string hint = StreamHint(set.Channel(i), 0);
        endAllTurbo();
        set.DisconnectAll();
        if (CCliSession::s_bInterrupted) return s.count > 0 || s.seconds > 0 ? EXIT_INTERRUPTED : EXIT_OK;
        std::fprintf(stderr, "%s: the monitor sent no value in %g s.\n", set.Name(i).c_str(), firstWait);
        if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
        return EXIT_NO_VALUES;
    }

    // A monitor lost or silent in the middle ends on its own; the others go on.
    auto endMonitor = [&](size_t i, bool lost) {
        // Values stop before the session is ended. Turbo is switched off only over a link that
        // still exists, and is then forgotten so that endAllTurbo doesn't deal with this monitor
        // again.
        stopValues(i);
        if (!lost) endTurbo(i);
        set.ForgetTurbo(i);
        set.SetLostCode(lost ? set.Session(i).EndOnLinkLost() : set.Session(i).EndOnStall());
    };
    const auto begun = std::chrono::steady_clock::now();
    std::vector<bool> silent(n, false);
    const bool finished = WaitUntil(
        [&] {
            // All rows share one output, so a write error ends every stream at once.
            if (writeError) return true;
            set.CheckLinks(endMonitor);
            const bool late = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() >=
                              kFirstValueSeconds;
            bool all = true;
            for (size_t i = 0; i < n; ++i) {
                if (set.Ended(i)) continue;
                if (s.count > 0 && counts[i]->printed >= s.count) {
                    // Ended here only means no longer waited for: the callback stays installed, so
                    // the monitor can go on supplying B values. With --count 10, a monitor at 10
                    // is marked while another at 7 keeps the wait going.
                    set.MarkEnded(i);
                } else if (late && counts[i]->printed == 0) {
                    silent[i] = true;
                    set.MarkEnded(i);
                } else {
                    all = false;
                }
            }
            return all;
        },
        s.seconds);
    // Must precede Finish, so that no value reaches a pairing already closed. It takes the channel
    // locks before outLock is held, which keeps the lock order of the printers.
    stopAllValues();
    {
        // The ratios still open take what came.
        std::lock_guard<std::mutex> lock(outLock);
        for (Ratio& r : ratios) settle(r, r.pairing.Finish());
    }
    // Finish may have written rows after the last flush; this one lets the test below see their
    // errors too.
    flushed();
    if (writeError) {
        endAllTurbo();
        set.DisconnectAll();
        std::fprintf(stderr, "Cannot write the values to standard output: %s\n", std::strerror(writeError));
        return EXIT_FAILURE_GENERAL;
    }
    // A link lost right at the end is still said.
    if (finished) set.CheckLinks(endMonitor);
    // Checked before the disconnection, which forgets the monitor's kind.
    std::vector<std::string> hints(n);
    for (size_t i = 0; i < n; ++i) hints[i] = StreamHint(set.Channel(i), counts[i]->received);
    endAllTurbo();
    set.DisconnectAll();
    int code = set.LostCode();
    // An interruption of a limited run replaces even the code of a lost monitor.
    if (!finished && (s.count > 0 || s.seconds > 0)) {
        // Any other code from a lost monitor is kept, and the shortfalls are then not listed.
        code = EXIT_INTERRUPTED;
    } else if (code == EXIT_OK || code == EXIT_NO_VALUES) {
        for (size_t i = 0; i < n; ++i) {
            const int printed = counts[i]->printed;
            // Only monitors that fell short are named: with --count 10 --seconds 5 and 10 and 4
            // rows printed, the second alone is reported, as 4 of the 10 values in 5 s.
            if (!silent[i] && !(s.count > 0 && printed < s.count)) continue;
            if (printed == 0)
                std::fprintf(stderr, "%s: the monitor sent no value in %.0f s.\n", set.Name(i).c_str(),
                             silent[i] ? kFirstValueSeconds : s.seconds);
            else
                std::fprintf(stderr, "%s: the monitor sent %d of the %d values asked for in %g s.\n",
                             set.Name(i).c_str(), printed, s.count, s.seconds);
            code = EXIT_NO_VALUES;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (!hints[i].empty()) std::fprintf(stderr, "%s: %s\n", set.Name(i).c_str(), hints[i].c_str());
    return code;
}
}  // namespace
