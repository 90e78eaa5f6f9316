// kestrava-sim: a simulated monitor on a pseudo-terminal. Prints the path of the port to
// open on its first line and runs until interrupted.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <pthread.h>

#include "monitor/MonitorFamily.h"
#include "platform/Version.h"
#include "sim/NetworkSimRun.h"
#include "sim/PtySimulator.h"

int main(int argc, char** argv) {
    CLI::App app{"Simulated laser power and energy monitor on a pseudo-terminal", "kestrava-sim"};
    app.set_version_flag("--version", std::string("kestrava-sim ") + KESTRAVA_VERSION);
    std::string family = "TALVEN";
    std::string head = "power";
    SimOptions options;
    std::vector<int> bauds;
    bool verbose = false;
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
    app.add_flag("-v,--verbose", verbose, "Print every received command on stderr");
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
    int tcpPort = -1, bleMonitors = 1;
    bool ble = false, bleDrops = false;
    app.add_option("--tcp", tcpPort, "Listen on 127.0.0.1:PORT instead of a pseudo-terminal (0: any)")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--ble", ble, "Emulate a Bluetooth LE dongle with the monitor behind it");
    app.add_option("--ble-monitors", bleMonitors, "Monitors the emulated dongle sees")
        ->check(CLI::Range(1, 64));
    app.add_flag("--ble-drops", bleDrops, "Lose the Bluetooth connection every 20 s");
    CLI11_PARSE(app, argc, argv);

    options.family = ParseFamilyName(family);
    if (options.family < 0) {
        std::cerr << "Unknown family: " << family << "\n";
        return 2;
    }
    options.head = head;
    options.lineFault = lineFault == "cr-only"        ? SimOptions::LineFault::CrOnly
                        : lineFault == "wrong-length" ? SimOptions::LineFault::WrongLength
                                                      : SimOptions::LineFault::None;
    options.answerBauds = bauds;
    options.level = level;

    // Block the stop signals before any thread starts so that only sigtimedwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (tcpPort >= 0) return RunTcpSimulator(options, static_cast<uint16_t>(tcpPort), stopSignals);
    if (ble) return RunBleSimulator(options, bleMonitors, bleDrops, stopSignals);

    CPtySimulator simulator(options);
    if (!simulator.Monitor().Valid()) {
        std::cerr << "The family " << FamilyModelName(options.family) << " has no head " << head << "\n";
        return 2;
    }
    if (!simulator.Start()) {
        std::cerr << "Cannot open a pseudo-terminal\n";
        return 1;
    }
    std::cout << simulator.SlavePath() << std::endl;

    size_t printed = 0;
    const timespec wait{0, 200000000};
    while (sigtimedwait(&stopSignals, nullptr, &wait) < 0) {
        if (!simulator.LinkOpen()) break;
        if (!verbose) continue;
        const auto log = simulator.Monitor().Log();
        if (printed > log.size()) printed = log.size() / 2;  // the log dropped its older half
        for (; printed < log.size(); ++printed)
            std::cerr << log[printed].tickFirstByte << " " << log[printed].command
                      << (log[printed].known ? "" : "  (ignored)") << "\n";
    }
    simulator.Stop();
    return 0;
}
