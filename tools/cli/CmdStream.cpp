// "stream": processed values with time stamps, as text, CSV or JSON lines.
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>

#include "cli/CliSession.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "processing/UnitRanges.h"

namespace {
struct StreamOptions {
    int count = 0;
    double seconds = 0;
    std::string format = "text";
    bool zero = false;
};

const CCliCommand kStream([](CLI::App& app, CliOptions& options, int& exitCode) {
    static StreamOptions s;
    auto* cmd = app.add_subcommand("stream", "Print the monitor's processed values as they arrive");
    cmd->add_option("--count", s.count, "Stop after this many values")->check(CLI::Range(1, 0x7FFFFFFF));
    cmd->add_option("--seconds", s.seconds, "Stop after this many seconds")->check(SecondsValidator());
    cmd->add_flag("--zero", s.zero, "Zero the monitor after connecting, then stream");
    cmd->add_option("--format", s.format, "Output format")->check(CLI::IsMember({"text", "csv", "json"}));
    cmd->callback([&options, &exitCode] {
        CCliSession session(options);
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        CMonitorChannel& channel = session.Channel();
        if (s.zero) ZeroMonitor(channel);
        const std::string unit = channel.m_strUnit;
        CClock& clock = *channel.m_pClock;
        const int64_t start = clock.QueryPerformanceCounter();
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
        auto print = [&](float value, float raw) {
            ++received;
            if (s.count > 0 && printed >= s.count) return;
            const double t = CounterSeconds(clock, start, clock.QueryPerformanceCounter());
            if (s.format == "json") {
                // JSON has no NaN or infinity: such a number is null.
                auto number = [](float v) {
                    char text[32];
                    if (!std::isfinite(v)) return std::string("null");
                    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
                    return std::string(text);
                };
                std::printf("{\"t\":%.6f,\"value\":%s,\"raw\":%s,\"unit\":\"%s\"}\n", t, number(value).c_str(),
                            number(raw).c_str(), unit.c_str());
            } else if (s.format == "csv") {
                std::printf("%.6f,%.9g,%.9g,%s\n", t, value, raw, unit.c_str());
            } else {
                std::printf("%10.3f s  %s%s\n", t, FormatValueSI(value, 1).c_str(), unit.c_str());
            }
            flushed();
            ++printed;
        };
        {
            std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
            channel.m_onSample = print;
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
            exitCode = session.EndOnStall();
            return;
        }
        // Checked before the disconnection, which forgets the monitor's kind.
        const std::string hint = StreamHint(channel, received);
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
