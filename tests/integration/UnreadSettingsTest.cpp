// A monitor whose settings cannot be read (a register dump of garbage, or one
// far too large) is still connected, and the user is told, over every link;
// "info" ends with the code of a failed command.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CliRunner.h"
#include "sim/BleDongleSimulator.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {

const char kUnread[] = "could not be read: its values may be shown without a unit.";

SimOptions Options(int family, const std::string& statusReply) {
    SimOptions options;
    options.family = family;
    options.statusReply = statusReply;
    return options;
}

// Runs "info" against a simulated monitor on the given link; stderr merged.
CliRun InfoOver(const std::string& link, const SimOptions& options) {
    if (link == "serial") {
        CPtySimulator sim(options);
        if (!sim.Start()) return {};
        return RunCli("--port " + sim.SlavePath() + " info", true);
    }
    if (link == "tcp") {
        CTcpSimulator sim(options);
        if (!sim.Start()) return {};
        return RunCli("--tcp 127.0.0.1:" + std::to_string(sim.Port()) + " info", true);
    }
    CBleDongleSimulator sim;
    sim.AddMonitor(options, CBleDongleSimulator::DefaultAddress(1), "ZEFIR 0001");
    if (!sim.Start()) return {};
    return RunCli("--ble --dongle " + sim.SlavePath() + " info", true);
}

TEST(UnreadSettings, EveryLinkTellsTheUserAndStillConnects) {
    const std::string garbage = "Command not understood\r\n";
    const std::string huge = std::string(2400000, 'A') + "\r\n";
    const struct {
        const char* link;
        int family;
        std::string reply;
        bool told;
    } cases[] = {
        {"serial", FAMILY_TALVEN, garbage, true},
        {"serial", FAMILY_QUILLON, huge, true},
        {"tcp", FAMILY_TALVEN, garbage, true},
        {"ble", FAMILY_ZEFIR, garbage, true},
        {"ble", FAMILY_ZEFIR, "", false},  // the real register dump: no word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " " + std::to_string(c.family) + " " + std::to_string(c.reply.size()));
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = InfoOver(c.link, Options(c.family, c.reply));
        // What it prints is not the monitor's settings: "info" says so by its exit code.
        EXPECT_EQ(run.exitCode, c.told ? 5 : 0) << run.out;
        EXPECT_EQ(run.out.find(kUnread) != std::string::npos, c.told) << run.out;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
    }
}

}  // namespace
