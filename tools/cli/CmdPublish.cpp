// "publish": the monitor's values, status and statistics records to an MQTT
// broker, with remote "set" and "zero" when allowed.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

#include "app/core/StatisticsCommands.h"
#include "cli/CliResults.h"
#include "cli/CliSession.h"
#include "cli/RunSettings.h"
#include "cli/SetCommand.h"
#include "cli/Turbo.h"
#include "monitor/DisplayState.h"
#include "monitor/MonitorChannel.h"
#include "mqtt/MqttPublisher.h"
#include "platform/TimeText.h"

namespace {
// Targets of the command line options, with the values that hold when an option is not given. Zero
// `seconds` runs until Ctrl-C. Zero `statsSeconds` means no statistics records, and it cannot be
// typed, since --stats accepts 1 or more.
struct PublishOptions {
    std::string url;
    std::string topic = "kestrava";
    std::string passwordFile;
    std::string cafile, cert, key;
    double seconds = 0;
    int statsSeconds = 0;
    int queueMiB = 64;
    bool allowCommands = false;
    bool turbo = false;
    bool zero = false;
    RunSettings run;
};

// The broker's password: a file's first line, else KESTRAVA_MQTT_PASSWORD,
// else the address's. Empty `why` when it was found or not needed.
std::string ReadPassword(const PublishOptions& p, MqttSettings& settings, std::string& why) {
    // A password file that was named but cannot be read is an error and does not fall through to
    // the other sources. An empty file fails too, as getline finds no line, but a blank first line
    // is taken as an empty password.
    if (!p.passwordFile.empty()) {
        std::ifstream in(p.passwordFile);
        std::string line;
        if (!in || !std::getline(in, line)) {
            why = "Cannot read the password file " + p.passwordFile;
            return "";
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // The carriage return of a file with CRLF line ends is gone by now; spaces are kept as
        // part of the password.
        return line;
    }
    // A variable that is set but empty counts as not set, and the address is tried next.
    if (const char* env = std::getenv("KESTRAVA_MQTT_PASSWORD"); env && *env) return env;
    if (!settings.password.empty())
        std::fprintf(stderr,
                     "Note: a password in the broker's address can be read by other users of this machine; "
                     "--password-file FILE or KESTRAVA_MQTT_PASSWORD keep it out of sight.\n");
    return settings.password;
}

// The default branch takes in whatever is neither an authorization nor a TLS failure, None
// included, so callers must have ruled out success first.
int BrokerExit(MqttFailure failure) {
    switch (failure) {
    case MqttFailure::NotAuthorized: return EXIT_BROKER_REFUSED;
    case MqttFailure::Tls: return EXIT_BROKER_TLS;
    default: return EXIT_BROKER_UNREACHABLE;
    }
}

// Commands from the broker wait here for the thread that owns the monitor.
struct CommandQueue {
    // Held just long enough to add or take one item and not while a command runs, so the
    // publisher's callback never waits for an exchange with the monitor.
    std::mutex lock;
    // Kind and payload of each command, in the order of arrival; new ones go to the back and the
    // oldest is taken from the front.
    std::deque<std::pair<std::string, std::string>> items;
};

// Sent with each reply, also after a refusal, so the sender sees which settings the channel holds
// once the command has been dealt with.
nlohmann::json SettingsJson(CMonitorChannel& c) {
    nlohmann::json j;
    j["mode"] = c.GetModeName();
    j["unit"] = c.m_strUnit.Get();
    j["wavelength"] = c.CurrentWavelength();
    j["range"] = c.GetScaleIndex();
    j["auto_scale"] = c.m_bAutoScale.load();
    return j;
}

const CCliCommand kPublish([](CLI::App& app, CliOptions& options, int& exitCode) {
    // Static, since the options are bound to its fields and the callback reads them after this
    // lambda has returned.
    static PublishOptions p;
    auto* cmd = app.add_subcommand("publish", "Publish the monitor's values, status and statistics to an MQTT broker");
    cmd->add_option("--mqtt", p.url,
                    "The broker: mqtt://[USER[:PASSWORD]@]HOST[:PORT] (port 1883), or mqtts://... for TLS (8883)")
        ->required();
    cmd->add_option("--topic", p.topic,
                    "Topic prefix: the monitor publishes under PREFIX/MODEL_SERIAL/values, status, stats "
                    "(default kestrava)");
    cmd->add_option("--seconds", p.seconds, "Stop after this many seconds (default: until Ctrl-C)")
        ->check(SecondsValidator());
    cmd->add_option("--password-file", p.passwordFile,
                    "Read the broker's password from the first line of FILE (else KESTRAVA_MQTT_PASSWORD, else the "
                    "address)");
    cmd->add_option("--cafile", p.cafile, "mqtts: the authority that signed the broker's certificate (default: the "
                                          "system's authorities)");
    cmd->add_option("--cert", p.cert, "mqtts: a client certificate, for a broker that asks for one (with --key)");
    cmd->add_option("--key", p.key, "mqtts: the client certificate's private key");
    cmd->add_option("--stats", p.statsSeconds,
                    "Publish a statistics record every N seconds on .../stats (statistics runs one after the other)")
        ->check(CLI::Range(1, 86400));
    cmd->add_option("--queue-limit", p.queueMiB,
                    "MiB of messages kept while the broker is away (default 64); past it the oldest values go")
        ->check(CLI::Range(1, 4096));
    cmd->add_flag("--allow-commands", p.allowCommands,
                  "Take settings on .../set (the names of `set`, as JSON) and zeroing on .../zero; answers on .../reply");
    cmd->add_flag("--zero", p.zero, "Zero the monitor after connecting, then publish");
    cmd->add_flag("--turbo", p.turbo, "Publish every value of the binary (turbo) stream; turbo is switched off at the end");
    AddRunSettingOptions(cmd, p.run);
    cmd->callback([&options, &exitCode] {
        MqttSettings settings;
        // ParseBrokerUrl fills `settings` and returns an empty text on success. This and the
        // checks that follow need no monitor, so wrong options end the command before the link is
        // opened.
        if (const std::string why = ParseBrokerUrl(p.url, settings); !why.empty()) {
            std::fprintf(stderr, "--mqtt %s: %s\n", p.url.c_str(), why.c_str());
            exitCode = EXIT_USAGE;
            return;
        }
        if (const std::string why = CheckTopicPrefix(p.topic); !why.empty()) {
            std::fprintf(stderr, "--topic: %s\n", why.c_str());
            exitCode = EXIT_USAGE;
            return;
        }
        // Possible only after the address has been parsed, because the scheme decides `tls`.
        if (!settings.tls && (!p.cafile.empty() || !p.cert.empty() || !p.key.empty())) {
            std::fprintf(stderr, "--cafile, --cert and --key are for a TLS broker (mqtts://)\n");
            exitCode = EXIT_USAGE;
            return;
        }
        // The two differ exactly when one was given without the other.
        if (p.cert.empty() != p.key.empty()) {
            std::fprintf(stderr, "--cert and --key go together\n");
            exitCode = EXIT_USAGE;
            return;
        }
        std::string why;
        // The address's own password goes in with `settings` and is replaced by the one chosen, so
        // from here on the field holds the password in force.
        settings.password = ReadPassword(p, settings, why);
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            exitCode = EXIT_USAGE;
            return;
        }
        // Tested after the choice, so that a password from the file or the environment is held to
        // the same rule as one in the address.
        if (!settings.password.empty() && settings.user.empty()) {
            std::fprintf(stderr, "A password needs a user name: mqtt://USER@HOST\n");
            exitCode = EXIT_USAGE;
            return;
        }
        settings.cafile = p.cafile;
        settings.certfile = p.cert;
        settings.keyfile = p.key;
        settings.prefix = p.topic;
        settings.allowCommands = p.allowCommands;
        // The default of 64 MiB becomes 67108864 bytes. The cast has to come before the shift:
        // from 2048 MiB on, the result no longer fits an int.
        settings.queueLimitBytes = static_cast<size_t>(p.queueMiB) << 20;

        CCliSession session(options);
        exitCode = session.Connect();
        if (exitCode != EXIT_OK) return;
        CMonitorChannel& channel = session.Channel();
        // Settings go first, so that a zero asked for with --zero is taken with them in force.
        if (const int refused = ApplyRunSettings(p.run, channel); refused != EXIT_OK) {
            session.Disconnect();
            exitCode = refused;
            return;
        }
        if (p.zero) ZeroMonitor(channel);
        if (p.turbo) {
            if (const int refused = TurboOn(channel); refused != EXIT_OK) {
                session.Disconnect();
                exitCode = refused;
                return;
            }
        }
        // Has to run before Disconnect, because the command needs the link. When the link is lost,
        // the test order keeps TurboOff from being tried at all.
        auto endTurbo = [&] {
            if (p.turbo && !session.LinkLost() && !TurboOff(channel))
                std::fprintf(stderr, "The monitor did not take the command that ends turbo\n");
        };

        // The monitor's identity names its topics and goes with every status.
        const nlohmann::json info = InfoJson(session);
        // A subset of the full object: mode, unit and range can change during the run through
        // remote commands, while this text is fixed when the publisher is built.
        nlohmann::json identity;
        for (const char* key : {"model", "head_name", "head_serial", "family", "version", "firmware", "connection", "port"})
            identity[key] = info[key];
        const std::string name = MonitorTopicName(info["model"].get<std::string>(), info["head_serial"].get<std::string>());
        CMqttPublisher publisher(settings, name, identity.dump());
        // Both handlers are set before Start, so that no notice or command can arrive without one.
        publisher.m_onNotice = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
        CommandQueue commands;
        publisher.m_onCommand = [&commands](const std::string& kind, const std::string& payload) {
            std::lock_guard<std::mutex> lock(commands.lock);
            commands.items.emplace_back(kind, payload);
        };
        std::string failure;
        // A broker that cannot be reached within 10 seconds at the start ends the command. One
        // that goes away later is waited for while messages queue up.
        if (const MqttFailure failed = publisher.Start(10.0, failure); failed != MqttFailure::None) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            endTurbo();
            session.Disconnect();
            exitCode = BrokerExit(failed);
            return;
        }
        std::fprintf(stderr, "Publishing %s to %s under %s/%s/ (%s)\n", name.c_str(), BrokerText(settings).c_str(),
                     p.topic.c_str(), name.c_str(), p.seconds > 0 ? "for the time given" : "Ctrl-C ends");
        publisher.PublishStatus("connected");

        // The unit changes with a remote mode; the reader thread reads it under the processing lock.
        std::string unit = channel.m_strUnit.Get();
        // A value is stamped with the time at which it is handled here and is converted by
        // DisplayedValue before it goes out. The second argument is not needed.
        auto add = [&](float processed, float) {
            publisher.AddValue(std::chrono::system_clock::now(), DisplayedValue(channel, processed), unit);
        };
        // A short run does not wait longer than its own length for the first value, so --seconds
        // takes over when it is below kFirstValueSeconds.
        const double firstWait = p.seconds > 0 ? std::min(p.seconds, kFirstValueSeconds) : kFirstValueSeconds;
        if (!WaitForLiveValues(channel, firstWait, add)) {
            // Read once before Stop, which may take up to 5 seconds, so that the closing status
            // and the way out below agree.
            const bool lost = session.LinkLost();
            publisher.Stop(lost ? "lost" : "disconnected", 5.0);
            if (lost) {
                exitCode = session.EndOnLinkLost();
                return;
            }
            endTurbo();
            session.Disconnect();
            if (CCliSession::s_bInterrupted) {
                // Ctrl-C is the ordinary end of a run without a time limit, but cuts a timed run
                // short.
                exitCode = p.seconds > 0 ? EXIT_INTERRUPTED : EXIT_OK;
                return;
            }
            std::fprintf(stderr, "The monitor sent no value in %g s.\n", firstWait);
            exitCode = EXIT_NO_VALUES;
            return;
        }

        // Remote commands run here, on the thread that owns the monitor.
        auto runCommand = [&](const std::string& kind, const std::string& payload) {
            nlohmann::json reply;
            reply["command"] = kind;
            // With exceptions off, a payload that is not JSON comes back as a discarded value. The
            // raw text then goes into the reply as a string, so the sender can still recognize the
            // request.
            const nlohmann::json request = nlohmann::json::parse(payload, nullptr, false);
            reply["request"] = request.is_discarded() ? nlohmann::json(payload) : request;
            // As JSON, so that no control character from the network reaches the terminal.
            const std::string shown = reply["request"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            reply["time"] = FormatIsoLocalTime(std::chrono::system_clock::now());
            if (kind == "zero") {
                std::fprintf(stderr, "Remote zero %s\n", shown.c_str());
                ZeroMonitor(channel);
                reply["ok"] = true;
            } else {
                // Three steps share `message`: reading the payload, checking it against the
                // monitor and applying it. Each runs only while the text is still empty, so the
                // first refusal is the one reported.
                SetOptions s;
                std::string message = SetOptionsFromJson(payload, s);
                if (message.empty()) message = SetRefusal(s, channel);
                // Starts as a failure, so a refusal in the first two steps counts as one without
                // ApplySet being called.
                int result = EXIT_USAGE;
                if (message.empty()) {
                    result = ApplySet(s, channel, message);
                    // ApplySet may fail without a text; the reply then still carries a reason.
                    if (result != EXIT_OK && message.empty()) message = "The monitor did not take the settings";
                }
                reply["ok"] = result == EXIT_OK;
                if (result != EXIT_OK) reply["message"] = message;
                std::fprintf(stderr, "Remote set %s: %s\n", shown.c_str(),
                             result == EXIT_OK ? "done" : message.c_str());
            }
            {
                std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
                unit = channel.m_strUnit.Get();
            }
            reply["settings"] = SettingsJson(channel);
            publisher.PublishReply(reply.dump());
        };

        // Statistics runs one after the other, each record published as it ends.
        bool statsStarted = false;
        auto statsBegun = std::chrono::steady_clock::now();
        // The record carries the time of its end and, as `seconds`, the length asked for with
        // --stats rather than a measured one. StatsResult also fills a text, which is not
        // published.
        auto publishStats = [&] {
            std::string text;
            nlohmann::json record = StatsResult(channel, text);
            record["time"] = FormatIsoLocalTime(std::chrono::system_clock::now());
            record["seconds"] = p.statsSeconds;
            publisher.PublishStats(record.dump());
        };
        // Called on each turn of the main wait. The first call starts a run; later calls return
        // while it is going, and once it has ended they publish it and start the next.
        auto stepStats = [&] {
            if (p.statsSeconds <= 0) return;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - statsBegun).count();
            bool running = StatsRunning(channel);
            // The extra second leaves a run that ends by itself the time to do so: with --stats
            // 60, one still going after 61 seconds is stopped here and then published.
            if (running && statsStarted && elapsed >= p.statsSeconds + 1.0) {
                StopAllStatistics({&channel});  // a run the engine does not time itself
                running = false;
            }
            if (running) return;
            // False on the first pass, when no run of this command has ended yet and there is
            // nothing to publish.
            if (statsStarted) publishStats();
            StartStatsRun(channel, p.statsSeconds, 0);
            statsStarted = true;
            statsBegun = std::chrono::steady_clock::now();
        };

        // A monitor waited for stays published, as reconnecting.
        session.SetAwayHandler(
            [&publisher](bool away) { publisher.PublishStatus(away ? "reconnecting" : "connected"); });
        // Stays false when the wait was interrupted, which decides the exit code of a timed run at
        // the end.
        const bool finished = WaitUntil(
            [&] {
                for (;;) {
                    std::pair<std::string, std::string> command;
                    {
                        // The lock covers the taking of one command and is released before it
                        // runs, so others can be queued meanwhile. The queue is emptied before
                        // statistics and the link are looked at.
                        std::lock_guard<std::mutex> lock(commands.lock);
                        if (commands.items.empty()) break;
                        command = std::move(commands.items.front());
                        commands.items.pop_front();
                    }
                    runCommand(command.first, command.second);
                }
                stepStats();
                return session.LinkLost() || session.Stalled();
            },
            p.seconds);
        // The handler refers to the publisher, so it is removed before Stop; a late change could
        // otherwise publish a status after the closing one.
        session.SetAwayHandler(nullptr);
        {
            std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
            // Taken away under the lock the reader thread holds for a sample, so no call is under
            // way or can begin afterwards. The handler refers to `unit` and the publisher, which
            // end with this callback.
            channel.m_onSample = nullptr;
        }
        const bool lost = session.LinkLost();
        // A lost link outranks a stall, so at most one of the two is true from here on.
        const bool stalled = !lost && session.Stalled();
        // Done before the publisher stops, or the last record could no longer be sent.
        if (statsStarted && StatsRunning(channel)) {
            StopAllStatistics({&channel});
            publishStats();  // the last run, as far as it went
        }
        if (!publisher.Connected())
            std::fprintf(stderr, "The MQTT broker is away: waiting up to 10 s for it to take what is still queued...\n");
        // Gives the queue up to 10 seconds to empty and returns how many messages are left, which
        // the exit code below depends on.
        const size_t left = publisher.Stop(lost ? "lost" : stalled ? "stalled" : "disconnected", 10.0);
        const auto counts = publisher.GetCounts();
        std::fprintf(stderr, "%llu values in %llu messages published", static_cast<unsigned long long>(counts.values),
                     static_cast<unsigned long long>(counts.valueMessages));
        if (counts.dropped)
            std::fprintf(stderr, "; %llu messages (%llu values) dropped while the broker was away",
                         static_cast<unsigned long long>(counts.dropped),
                         static_cast<unsigned long long>(counts.droppedValues));
        std::fprintf(stderr, "\n");
        if (lost) {
            exitCode = session.EndOnLinkLost();
            return;
        }
        // A stalled monitor still has its link, so unlike after a loss the command that ends turbo
        // is sent.
        if (stalled) {
            endTurbo();
            exitCode = session.EndOnStall();
            return;
        }
        endTurbo();
        session.Disconnect();
        // Messages that were not delivered outrank an interrupted run. If no branch applies, as
        // after Ctrl-C without a time limit, the EXIT_OK from Connect stands.
        if (left > 0) {
            std::fprintf(stderr, "%zu messages did not reach the broker at %s before the end: it was away.\n", left,
                         BrokerText(settings).c_str());
            exitCode = EXIT_BROKER_UNREACHABLE;
        } else if (counts.dropped > 0) {
            exitCode = EXIT_BROKER_UNREACHABLE;
        } else if (!finished && p.seconds > 0) {
            exitCode = EXIT_INTERRUPTED;
        }
    });
});
}  // namespace
