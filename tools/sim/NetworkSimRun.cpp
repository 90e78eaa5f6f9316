/*
 * Runs a simulated monitor behind a TCP port, or several behind a simulated Bluetooth dongle,
 * until a stop signal arrives. Both entry points start the simulator, print the one line a program
 * needs to reach it on standard output, and send messages to standard error. They then block the
 * calling thread and stop the simulator before returning 0; a failed start returns 1 with nothing
 * on standard output. The TCP mode waits in RunWithReplug, the dongle mode in WaitForStop.
 */
#include "sim/NetworkSimRun.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "monitor/MonitorFamily.h"
#include "sim/BleDongleSimulator.h"
#include "sim/TcpSimulator.h"
#include "transport/BleLines.h"

namespace {
// sigtimedwait returns -1 on the 200 ms timeout and also when another signal's handler interrupts
// it, so tick is only roughly periodic.
void WaitForStop(const sigset_t& stopSignals, const std::function<void()>& tick = {}) {
    const timespec wait{0, 200000000};
    while (sigtimedwait(&stopSignals, nullptr, &wait) < 0)
        if (tick) tick();
}
}  // namespace

int RunTcpSimulator(const SimOptions& options, uint16_t port, const sigset_t& stopSignals,
                    const SimReplugPlan& replug) {
    CTcpSimulator simulator(options);
    simulator.SetReturnSerial(replug.returnSerial);
    if (!simulator.Start(port)) {
        std::cerr << "Cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // std::endl flushes, so a script reading through a pipe gets the address while the simulator
    // is still running.
    std::cout << "127.0.0.1:" << simulator.Port() << std::endl;
    SimReplugHooks hooks;
    hooks.unplug = [&] {
        if (simulator.Unplug() && replug.verbose) std::cerr << "unplugged" << std::endl;
    };
    hooks.replug = [&] {
        // Without this check, a replug request while plugged in could be reported below as a
        // failed listen.
        if (!simulator.Unplugged()) return;
        if (simulator.Replug()) {
            if (replug.verbose) std::cerr << "back on 127.0.0.1:" << simulator.Port() << std::endl;
        } else {
            std::cerr << "Cannot listen again on 127.0.0.1:" << simulator.Port() << "\n";
        }
    };
    RunWithReplug(stopSignals, replug, hooks);
    simulator.Stop();
    return 0;
}

int RunBleSimulator(const SimOptions& options, int monitors, bool dropLinks,
                    const sigset_t& stopSignals) {
    CBleDongleSimulator simulator;
    for (int n = 0; n < monitors; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %04d", FamilyModelName(options.family), n + 1);
        SimOptions own = options;
        // Each monitor gets its own seed: options.seed 7 with three monitors gives 7, 8 and 9.
        own.seed = options.seed + static_cast<uint32_t>(n);
        simulator.AddMonitor(own, CBleDongleSimulator::DefaultAddress(static_cast<size_t>(n)), name);
    }
    if (!simulator.Start()) {
        std::cerr << "Cannot open a pseudo-terminal\n";
        return 1;
    }
    std::cout << simulator.SlavePath() << std::endl;
    for (size_t n = 0; n < simulator.MonitorCount(); ++n)
        std::cerr << "monitor " << FormatBleAddress(CBleDongleSimulator::DefaultAddress(n)) << "\n";
    // With dropLinks the connected monitor goes out of range every 20 s.
    int ticks = 0;
    WaitForStop(stopSignals, [&] {
        if (dropLinks && ++ticks % 100 == 0) simulator.Dongle().ForceDisconnect();
    });
    simulator.Stop();
    return 0;
}
