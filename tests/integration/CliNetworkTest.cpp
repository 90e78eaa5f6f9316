// kestrava-cli's ports listing and TCP connection against simulators run here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "CliRunner.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
SimOptions Options(int family, const char* head = "power") {
    SimOptions options;
    options.family = family;
    options.head = head;
    return options;
}

TEST(CommandLinePorts, ProbeListsAnsweringMonitorsOnly) {
    CPtySimulator talven(Options(FAMILY_TALVEN));
    CPtySimulator voska(Options(FAMILY_VOSKA_250));
    ASSERT_TRUE(talven.Start());
    ASSERT_TRUE(voska.Start());
    const CliRun run = RunCli("ports --probe --port " + talven.SlavePath() + " --port " + voska.SlavePath());
    // Real standard ports may answer on a test machine; only the simulated ones are checked.
    // Discovery asks at 9600 baud first, and the simulator answers at any rate.
    EXPECT_NE(run.out.find("TALVEN - (" + talven.SlavePath() + ")\t9600 baud\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find(voska.SlavePath().substr(5)), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 0);
}

TEST(CommandLineTcp, InfoOverTcpAndPlainFailure) {
    CTcpSimulator sim(Options(FAMILY_QUILLON, "energy"));
    ASSERT_TRUE(sim.Start());
    const CliRun run = RunCli("--tcp 127.0.0.1:" + std::to_string(sim.Port()) + " info --json");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["connection"], "tcp");
    EXPECT_EQ(j["port"], "Ethernet");
    EXPECT_EQ(j["model"], "QUILLON");
    const uint16_t port = sim.Port();
    sim.Stop();
    EXPECT_EQ(RunCli("--tcp 127.0.0.1:" + std::to_string(port) + " info").exitCode, 3);
    EXPECT_EQ(RunCli("--tcp 127.0.0.1:99999 info").exitCode, 2);
}
}  // namespace
