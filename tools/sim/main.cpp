// kestrava-sim: a simulated monitor on a pseudo-terminal. Prints the path of the port to
// open on its first line (and the new one each time it comes back after being unplugged)
// and runs until interrupted.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <pthread.h>

#include "monitor/MonitorFamily.h"
#include "platform/Version.h"
#include "sim/NetworkSimRun.h"
#include "sim/PtySimulator.h"
#include "sim/SimReplug.h"

// Reads the options, blocks the signals and then runs one of three simulators: TCP, Bluetooth LE
// or, by default, the pseudo-terminal, which is driven from here. For the last, 2 means options
// that cannot be used, 1 that the terminal could not be opened, and 0 a run that ended normally.
int main(int argc, char** argv) {
    CLI::App app{"Simulated laser power and energy monitor on a pseudo-terminal", "kestrava-sim"};
    app.set_version_flag("--version", std::string("kestrava-sim ") + KESTRAVA_VERSION);
    // CLI11 keeps references to these variables and writes to them while parsing, so they must
    // live until then, and the values set here are the defaults.
    std::string family = "TALVEN";
    std::string head = "power";
    SimOptions options;
    std::vector<int> bauds;
    bool verbose = false;
    // The check on --level refuses 0, so 0 after parsing means that the option was not given.
    double level = 0;
    app.add_option("--family", family, "Monitor family: TALVEN, QUILLON, QUILLON-ZR, MONOBOX, HQZ, "
                                       "ZEFIR HQZ, ZEFIR, VOSKA 250, VOSKA PLUS, DUOBOX or a code");
    app.add_option("--head", head, "Detector head: power, energy, dbm or ranged")
        ->check(CLI::IsMember({"power", "energy", "dbm", "ranged", "hqz"}));
    app.add_option("--rate", options.valuesPerSecond, "Values per second of a continuous head")
        ->check(CLI::Range(0.1, 5000.0));
    app.add_option("--rep-rate", options.repRate, "Pulses per second of an energy head (default 10)")
        ->check(CLI::Range(0.01, 1000.0));
    app.add_option("--baud", bauds, "Answer only at these baud rates (default: any)");
    app.add_option("--seed", options.seed, "Seed of the simulated noise");
    app.add_option("--level", level, "Source level in W, or J per pulse (default: the head's own)")
        ->check(CLI::PositiveNumber);
    app.add_flag("-v,--verbose", verbose, "Print every received command, and each unplug and return, on stderr");
    std::string lineFault = "none";
    app.add_option("--line-fault", lineFault,
                   "Misformed value lines: cr-only (CR without LF) or wrong-length (characters missing)")
        ->check(CLI::IsMember({"none", "cr-only", "wrong-length"}));
    app.add_option("--status-reply", options.statusReply, "Answer \"*STS\" with this text instead of the register dump");
    app.add_option("--freeze-after", options.freezeAfterValues,
                   "Freeze after this many values: send nothing more (no values, no replies) without hanging up")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--freeze-for", options.freezeSeconds,
                   "Seconds the freeze lasts before values come again (default: for ever)")
        ->check(CLI::PositiveNumber);
    app.add_option("--reply-byte-gap", options.replyByteGapMs,
                   "Send replies one byte at a time, up to this many ms apart (a slow USB adapter)")
        ->check(CLI::Range(1, 1000));
    app.add_flag("--answer-nothing", options.answerNothing, "Be a device that is no monitor: answer nothing");
    // Port 0 is a valid request for any free port, so -1 is what marks --tcp as not given.
    int tcpPort = -1, bleMonitors = 1;
    bool ble = false, bleDrops = false;
    app.add_option("--tcp", tcpPort, "Listen on 127.0.0.1:PORT instead of a pseudo-terminal (0: any)")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--ble", ble, "Emulate a Bluetooth LE dongle with the monitor behind it");
    app.add_option("--ble-monitors", bleMonitors, "Monitors the emulated dongle sees")
        ->check(CLI::Range(1, 64));
    app.add_flag("--ble-drops", bleDrops, "Lose the Bluetooth connection every 20 s");
    // Unplugging and plugging back, as a USB cable knocked out and put back in.
    std::string linkPath;
    SimReplugPlan replug;
    auto* linkOption =
        app.add_option("--link", linkPath,
                       "Keep a symbolic link at PATH to the pseudo-terminal (as /dev/serial/by-id/... "
                       "names an adapter): replaced when the monitor comes back, absent while it is "
                       "unplugged, removed at the end")
            ->type_name("PATH");
    // The pointers to these options are kept for the exclusions set up further down.
    auto* unplugAfter =
        app.add_option("--unplug-after", replug.unplugAfter,
                       "Unplug the monitor this many seconds after the start (SIGUSR1 unplugs at once)")
            ->type_name("SECONDS")
            ->check(CLI::NonNegativeNumber);
    auto* unplugFor = app.add_option("--unplug-for", replug.unplugFor,
                                     "Seconds it stays unplugged before it comes back by itself "
                                     "(default 5; SIGUSR2 brings it back at once)")
                          ->type_name("SECONDS")
                          ->check(CLI::NonNegativeNumber);
    // Zero is refused here, unlike for the two options above, because in the plan it means that
    // the monitor is unplugged only once.
    auto* unplugEvery = app.add_option("--unplug-every", replug.unplugEvery,
                                       "Unplug it again this many seconds after each return (without --unplug-after, "
                                       "first this many seconds after the start)")
                            ->type_name("SECONDS")
                            ->check(CLI::PositiveNumber);
    auto* returnAs =
        app.add_option("--return-as", replug.returnSerial,
                       "Come back as another monitor of the family: its head has this serial number")
            ->type_name("SERIAL")
            ->check(CLI::Validator(
                [](std::string& serial) -> std::string {
                    // The cast matters: isalnum is undefined for negative values, which a plain
                    // char can hold for bytes outside ASCII. An empty text passes all_of, so the
                    // test below asks for it separately.
                    const bool plain = std::all_of(serial.begin(), serial.end(), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                    });
                    if (serial.empty() || serial.size() > 32 || !plain)
                        return "a serial number is 1 to 32 letters, digits or '-'";
                    // CLI11 takes an empty string from a validator as success and any other text
                    // as the error message.
                    return {};
                },
                ""));
    auto* tcpOption = app.get_option("--tcp");
    auto* bleOption = app.get_option("--ble");
    // The link points to a pseudo-terminal, and neither the TCP nor the Bluetooth run creates one
    // here or is given the path.
    linkOption->excludes(tcpOption)->excludes(bleOption);
    // RunBleSimulator gets no replug plan, so these options are refused together with --ble rather
    // than silently ignored. With --tcp they are allowed, as that run receives the plan.
    for (auto* option : {unplugAfter, unplugFor, unplugEvery, returnAs}) option->excludes(bleOption);
    // The macro returns from main by itself after --help, --version or a parse error, so the code
    // below sees only checked values.
    CLI11_PARSE(app, argc, argv);
    replug.verbose = verbose;

    // The family is a free text for CLI11, so a name that is not recognised shows up only here, as
    // a negative number.
    options.family = ParseFamilyName(family);
    if (options.family < 0) {
        std::cerr << "Unknown family: " << family << "\n";
        return 2;
    }
    options.head = head;
    // The option's check has let through just three words, so whatever is left at the end is
    // "none".
    options.lineFault = lineFault == "cr-only"        ? SimOptions::LineFault::CrOnly
                        : lineFault == "wrong-length" ? SimOptions::LineFault::WrongLength
                                                      : SimOptions::LineFault::None;
    options.answerBauds = bauds;
    options.level = level;

    // Block the stop and replug signals before any thread starts so that only sigtimedwait
    // sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The two sets stay apart: all four signals are blocked, but only SIGINT and SIGTERM in
    // stopSignals end a run. RunWithReplug adds the other two to its own copy.
    sigset_t blocked = stopSignals;
    AddReplugSignals(blocked);
    // New threads inherit this mask. Were a signal left unblocked in one of them, its default
    // action would end the process before the loop could take it.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // The range check on --tcp makes the cast lossless. This test comes first, so --tcp decides
    // when --ble is given as well.
    if (tcpPort >= 0) return RunTcpSimulator(options, static_cast<uint16_t>(tcpPort), stopSignals, replug);
    if (ble) return RunBleSimulator(options, bleMonitors, bleDrops, stopSignals);

    CPtySimulator simulator(options);
    // Family and head are each acceptable alone by now; whether they go together is known only
    // once the monitor has been built.
    if (!simulator.Monitor().Valid()) {
        std::cerr << "The family " << FamilyModelName(options.family) << " has no head " << head << "\n";
        return 2;
    }
    if (!linkPath.empty() && !simulator.SetLinkPath(linkPath)) {
        std::cerr << "Cannot keep a link at " << linkPath << ": "
                  << (errno == EEXIST ? "it exists and is no symbolic link" : std::strerror(errno)) << "\n";
        return 2;
    }
    // Set before the run starts, so that it is in place for the first return; an empty serial
    // brings back the same monitor.
    simulator.SetReturnSerial(replug.returnSerial);
    if (!simulator.Start()) {
        std::cerr << "Cannot open a pseudo-terminal" << (linkPath.empty() ? "" : " and link " + linkPath) << "\n";
        return 1;
    }
    // The flush of endl matters when stdout is a pipe: a program waiting for the path would
    // otherwise not get it while the simulator runs.
    std::cout << simulator.SlavePath() << std::endl;

    // Counts the log entries already shown and lives outside the lambda, so each call prints only
    // what was added since the one before.
    size_t printed = 0;
    auto printLog = [&] {
        if (!verbose) return;
        const auto log = simulator.Monitor().Log();
        if (printed > log.size()) printed = log.size() / 2;  // the log dropped its older half
        for (; printed < log.size(); ++printed)
            std::cerr << log[printed].tickFirstByte << " " << log[printed].command
                      << (log[printed].known ? "" : "  (ignored)") << "\n";
    };
    SimReplugHooks hooks;
    hooks.unplug = [&] {
        printLog();  // the commands heard before, first
        // Unplug stands first in the condition so that it happens without --verbose too. The
        // message appears only if the monitor was really plugged in.
        if (simulator.Unplug() && verbose) std::cerr << "unplugged" << std::endl;
    };
    hooks.replug = [&] {
        // SIGUSR2 can arrive while the monitor is plugged in. Without this test an empty path from
        // Replug would be reported as a failure.
        if (!simulator.Unplugged()) return;
        const std::string path = simulator.Replug();
        if (path.empty()) {
            std::cerr << "Cannot come back on a new pseudo-terminal"
                      << (linkPath.empty() ? "" : " and link " + linkPath) << "\n";
            // Leaves only the hook: the loop goes on to its tick, which decides whether the run
            // continues.
            return;
        }
        // Paths go to stdout with or without --verbose and messages go to stderr, so a reader of
        // stdout can take each line as the port to open next.
        std::cout << path << std::endl;
        if (verbose) std::cerr << "back on " << path << std::endl;
    };
    hooks.tick = [&] {
        // A monitor that hung up by itself (not unplugged) ends the simulator.
        if (!simulator.LinkOpen() && !simulator.Unplugged()) return false;
        // This is the regular place where the log is printed, so received commands appear up to
        // about 200 ms late.
        printLog();
        return true;
    };
    // Blocks until a stop signal arrives or the tick returns false. The hooks refer to local
    // variables of main, which all outlive this call.
    RunWithReplug(stopSignals, replug, hooks);
    simulator.Stop();
    return 0;
}
