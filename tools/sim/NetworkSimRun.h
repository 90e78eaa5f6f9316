// The TCP and Bluetooth-dongle modes of kestrava-sim: start the simulator,
// print where the program finds it, run until a stop signal (already blocked
// by the caller, as the replug signals of the TCP mode) arrives.
#pragma once

#include <csignal>
#include <cstdint>

#include "sim/SimMonitor.h"
#include "sim/SimReplug.h"

// Unplugs and plugs back as replug says (SIGUSR1, SIGUSR2 and its timer).
int RunTcpSimulator(const SimOptions& options, uint16_t port, const sigset_t& stopSignals,
                    const SimReplugPlan& replug = {});
// monitors: how many monitors the dongle sees (named "<FAMILY> 0001", …).
int RunBleSimulator(const SimOptions& options, int monitors, bool dropLinks,
                    const sigset_t& stopSignals);
