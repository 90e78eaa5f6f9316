// "stream": processed values with time stamps, as text, CSV or JSON lines.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>

#include "cli/CliSession.h"
#include "cli/RunSettings.h"
#include "cli/Turbo.h"
#include "monitor/DisplayState.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/TimeText.h"

namespace {
struct StreamOptions {
    int count = 0;
    double seconds = 0;
    std::string format = "text";
    bool zero = false;
    bool turbo = false;
    std::string time = "rel";
    RunSettings run;
};

const CCliCommand kStream([](CLI::App& app, CliOptions& options, int& exitCode) {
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
    cmd->callback([&options, &exitCode] {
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
        const std::string unit = channel.m_strUnit;
        CClock& clock = *channel.m_pClock;
        std::atomic<int> printed{0};
        // Output that cannot be written (a full disk, a closed pipe) ends the
        // stream: nothing is lost without a word.
        std::atomic<int> writeError{0};
        auto flushed = [&writeError] {
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                int expected = 0;
                writeError.compare_exchange_strong(expected, errno ? errno : EIO);
            }
        };
        if (s.format == "csv") std::printf("t,value,raw,unit\n");
        flushed();
        // Values arrive on the reader thread, under the channel's processing lock.
        std::atomic<int> received{0};
        int64_t start = 0;  // the first live value's time; the reader thread alone uses it
        auto print = [&](float processed, float raw) {
            ++received;
            // In the unit the window shows: per beam area, or in dBm.
            const float value = DisplayedValue(channel, processed);
            if (s.count > 0 && printed >= s.count) return;
            const int64_t now = clock.QueryPerformanceCounter();
            if (printed == 0) start = now;
            // The time stamp as the format wants it: a number, or an ISO text (a string in JSON).
            std::string t;
            if (s.time == "iso") {
                t = FormatIsoLocalTime(std::chrono::system_clock::now());
            } else if (s.time == "unix") {
                t = FormatUnixSeconds(std::chrono::system_clock::now());
            } else {
                const CLocaleC cNumbers;
                char text[32];
                std::snprintf(text, sizeof text, s.format == "text" ? "%10.3f" : "%.6f",
                              CounterSeconds(clock, start, now));
                t = text;
            }
            if (s.format == "json") {
                // JSON has no NaN or infinity: such a number is null.
                auto number = [](float v) { return std::isfinite(v) ? ShortestFloatText(v) : std::string("null"); };
                const std::string stamp = s.time == "iso" ? "\"" + t + "\"" : t;
                std::printf("{\"t\":%s,\"value\":%s,\"raw\":%s,\"unit\":\"%s\"}\n", stamp.c_str(),
                            number(value).c_str(), number(raw).c_str(), unit.c_str());
            } else if (s.format == "csv") {
                std::printf("%s,%s,%s,%s\n", t.c_str(), ShortestFloatText(value).c_str(),
                            ShortestFloatText(raw).c_str(), unit.c_str());
            } else {
                std::printf("%s%s  %s%s\n", t.c_str(), s.time == "rel" ? " s" : "", ShortestFloatTextSI(value).c_str(),
                            unit.c_str());
            }
            flushed();
            ++printed;
        };
        // The stream starts at the first live value, as a recording does: the
        // values queued while the link opened were measured before now.
        const double firstWait = s.seconds > 0 ? std::min(s.seconds, kFirstValueSeconds) : kFirstValueSeconds;
        if (!WaitForLiveValues(channel, firstWait, print)) {
            if (session.LinkLost()) {
                exitCode = session.EndOnLinkLost();
                return;
            }
            const std::string hint = StreamHint(channel, 0);
            endTurbo();
            session.Disconnect();
            if (CCliSession::s_bInterrupted) {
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
                if ((s.count > 0 && printed >= s.count) || session.LinkLost() || session.Stalled() || writeError)
                    return true;
                silent = printed == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - begun)
                                                 .count() >= kFirstValueSeconds;
                return silent;
            },
            s.seconds);
        {
            std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
            channel.m_onSample = nullptr;
        }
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
        if (session.Stalled() && !(s.count > 0 && printed >= s.count)) {
            endTurbo();
            exitCode = session.EndOnStall();
            return;
        }
        // Checked before the disconnection, which forgets the monitor's kind.
        const std::string hint = StreamHint(channel, received);
        endTurbo();
        session.Disconnect();
        if (!finished && (s.count > 0 || s.seconds > 0)) {
            exitCode = EXIT_INTERRUPTED;
        } else if (silent || (s.count > 0 && printed < s.count)) {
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
}  // namespace
