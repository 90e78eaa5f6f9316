// kestrava-cli: drives a monitor without a window, for scripts and headless
// machines: identity and settings, live values, and what other files add.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "platform/UserInterface.h"
#include "platform/Version.h"
#include "processing/UnitRanges.h"

namespace {
// A word where the command belongs that names none: said with the command it
// is likely a typo of. True when that was the parse error.
bool ExplainUnknownCommand(const CLI::App& app) {
    if (!app.get_subcommands().empty()) return false;
    const std::vector<std::string> left = app.remaining();
    if (left.empty() || left.front().empty() || left.front()[0] == '-') return false;
    const std::string& word = left.front();
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App* c) { return !c->get_name().empty(); }))
        names.push_back(command->get_name());
    const std::string closest = word == "help" ? "--help" : ClosestName(word, names);
    if (closest.empty())
        std::fprintf(stderr, "unknown command '%s'; see kestrava-cli --help\n", word.c_str());
    else
        std::fprintf(stderr, "unknown command '%s'; did you mean '%s'?\n", word.c_str(), closest.c_str());
    return true;
}

// The commands that take several monitors in one run.
bool TakesSeveralMonitors(const std::string& command) {
    for (const char* name : {"stream", "stats", "record", "info", "ports"})
        if (command == name) return true;
    return false;
}

// The monitors the command line names, in its order: each --port, --tcp,
// --demo and --ble where it was given. One is also put in the options'
// own fields, as the commands of one monitor read it.
void CollectMonitors(const CLI::App& app, CliOptions& options) {
    const CLI::Option* port = app.get_option_no_throw("--port");
    const CLI::Option* tcp = app.get_option_no_throw("--tcp");
    const CLI::Option* demo = app.get_option_no_throw("--demo");
    const CLI::Option* ble = app.get_option_no_throw("--ble");
    size_t ports = 0, tcps = 0, demos = 0;
    auto next = [](const CLI::Option* option, size_t& used) {
        const auto& results = option->results();
        return used < results.size() ? results[used++] : std::string();
    };
    for (const CLI::Option* option : app.parse_order()) {
        if (option == nullptr) continue;
        if (option == port) {
            options.monitors.push_back({MonitorChoice::Kind::Port, next(port, ports)});
        } else if (option == tcp) {
            options.monitors.push_back({MonitorChoice::Kind::Tcp, next(tcp, tcps)});
        } else if (option == demo) {
            options.monitors.push_back({MonitorChoice::Kind::Demo, next(demo, demos)});
        } else if (option == ble) {
            // Once at most (CLI11 refuses a second): one dongle, one Bluetooth monitor.
            options.monitors.push_back({MonitorChoice::Kind::Ble, options.ble});
        }
    }
    if (options.monitors.size() == 1) {
        const MonitorChoice& only = options.monitors.front();
        switch (only.kind) {
            case MonitorChoice::Kind::Port: options.port = only.value; break;
            case MonitorChoice::Kind::Tcp: options.tcp = only.value; break;
            case MonitorChoice::Kind::Demo: options.demo = only.value; break;
            case MonitorChoice::Kind::Ble: options.bleGiven = true; break;
        }
    }
    if (options.monitors.size() > 1) {
        for (const CLI::App* command : app.get_subcommands()) {
            if (!TakesSeveralMonitors(command->get_name()))
                throw CLI::ValidationError(command->get_name(),
                                           "drives one monitor, but " + std::to_string(options.monitors.size()) +
                                               " are named (--port, --tcp, --demo, --ble); several are taken by "
                                               "stream, stats, record and info");
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    BuildUnitRanges();
    CLI::App app{"PC-Kestrava command-line tool: talks to a laser power and energy monitor", "kestrava-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kestrava-cli ") + KESTRAVA_VERSION);
    // The connection options may also follow the command ("stream --port PATH").
    app.fallthrough();
    CliOptions options;
    options.commandLine = QuoteCommandLine(argc, argv);
    // Read in the order given by CollectMonitors: one monitor each.
    std::vector<std::string> ports, demos;
    app.add_option("--port", ports,
                   "Serial port of the monitor, e.g. /dev/ttyUSB0, or tcp:HOST[:PORT]; without --port, --tcp, "
                   "--ble and --demo: KESTRAVA_PORT. Given again (also with --tcp, --demo, --ble), one more "
                   "monitor for stream, stats, record and info")
        ->allow_extra_args(false);  // one value each time, as a plain option
    app.add_option("--baud", options.baud,
                   "Baud rate of the serial port (default: KESTRAVA_BAUD with KESTRAVA_PORT, else 115200, then "
                   "57600 and 9600 are tried)")
        ->check(CLI::IsMember({9600, 57600, 115200}));
    app.add_option("--demo", demos,
                   "Use the built-in simulated monitor of this family (TALVEN, QUILLON, QUILLON-ZR, MONOBOX, HQZ, "
                   "\"ZEFIR HQZ\", ZEFIR, \"VOSKA 250\", \"VOSKA PLUS\", DUOBOX, or a family code); may be "
                   "given again for another one")
        ->allow_extra_args(false);
    app.add_option("--demo-head", options.demoHead, "Head of the simulated monitor")
        ->check(CLI::IsMember({"power", "energy", "dbm", "ranged"}));
    app.add_option("--reconnect", options.reconnectSeconds,
                   "Seconds to wait for a serial or TCP monitor that went away (unplugged, switched off, network "
                   "down) to come back; the same monitor gets its settings again and the run goes on, with exit "
                   "code 11 at the end. 0 ends the run at once (exit code 6)")
        ->check(CLI::Range(0.0, 31536000.0))
        ->capture_default_str();
    app.add_option("--trace", options.trace,
                   "Write every byte exchanged with the monitor and the connection's events to FILE");

    int exitCode = EXIT_OK;
    for (auto& setup : CCliCommand::All()) setup(app, options, exitCode);

    app.parse_complete_callback([&app, &options] { CollectMonitors(app, options); });

    CCliSession::InstallSignalHandlers();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0 && ExplainUnknownCommand(app)) return EXIT_USAGE;
        // Help and version print and succeed; every other parse error is a usage error.
        const int printed = app.exit(e);
        return printed == 0 ? EXIT_OK : EXIT_USAGE;
    }
    // The monitor came back after being away: the run is whole but for the gaps.
    if (const auto& gaps = CCliSession::Gaps(); !gaps.empty()) {
        std::fprintf(stderr, "The monitor was away %zu time%s:\n", gaps.size(), gaps.size() == 1 ? "" : "s");
        for (const std::string& gap : gaps) std::fprintf(stderr, "  %s\n", gap.c_str());
        if (exitCode == EXIT_OK) exitCode = EXIT_WITH_GAPS;
    }
    return exitCode;
}
