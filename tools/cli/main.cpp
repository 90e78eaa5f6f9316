// kestrava-cli: drives a monitor without a window, for scripts and headless
// machines: identity and settings, live values, and what other files add.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "platform/UserInterface.h"
#include "platform/Version.h"
#include "processing/UnitRanges.h"

int main(int argc, char** argv) {
    BuildUnitRanges();
    CLI::App app{"PC-Kestrava command-line tool: talks to a laser power and energy monitor", "kestrava-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kestrava-cli ") + KESTRAVA_VERSION);
    // The connection options may also follow the command ("stream --port PATH").
    app.fallthrough();
    CliOptions options;
    options.commandLine = QuoteCommandLine(argc, argv);
    app.add_option("--port", options.port, "Serial port of the monitor, e.g. /dev/ttyUSB0");
    app.add_option("--baud", options.baud,
                   "Baud rate of the serial port (default: 115200, then 57600 and 9600 are tried)")
        ->check(CLI::IsMember({9600, 57600, 115200}));
    app.add_option("--demo", options.demo,
                   "Use the built-in simulated monitor of this family (TALVEN, QUILLON, QUILLON-ZR, MONOBOX, HQZ, "
                   "\"ZEFIR HQZ\", ZEFIR, \"VOSKA 250\", \"VOSKA PLUS\", DUOBOX, or a family code)");
    app.add_option("--demo-head", options.demoHead, "Head of the simulated monitor")
        ->check(CLI::IsMember({"power", "energy", "dbm", "ranged"}));
    app.add_option("--trace", options.trace,
                   "Write every byte exchanged with the monitor and the connection's events to FILE");

    int exitCode = EXIT_OK;
    for (auto& setup : CCliCommand::All()) setup(app, options, exitCode);

    CCliSession::InstallSignalHandlers();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version print and succeed; every other parse error is a usage error.
        const int printed = app.exit(e);
        return printed == 0 ? EXIT_OK : EXIT_USAGE;
    }
    return exitCode;
}
