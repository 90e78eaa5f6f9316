// KESTRAVA_PORT and KESTRAVA_BAUD name the monitor for a command line that
// names none.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "CliRunner.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
// kestrava-cli with `environment` ("NAME=VALUE ...") added to its own; stderr merged.
CliRun RunCliWith(const std::string& environment, const std::string& arguments) {
    CliRun run;
    const std::string command =
        "env " + environment + " " + KESTRAVA_CLI_PATH + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

SimOptions Talven() {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.answerBauds = {57600};
    return options;
}
}  // namespace

TEST(CommandLineEnvironment, DefaultPortAndBaud) {
    CPtySimulator sim(Talven());
    ASSERT_TRUE(sim.Start());
    const std::string port = "KESTRAVA_PORT=" + sim.SlavePath();

    const CliRun info = RunCliWith(port + " KESTRAVA_BAUD=57600", "info --json");
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_EQ(nlohmann::json::parse(info.out.substr(info.out.find('{')))["model"], "TALVEN") << info.out;
    // The baud rate is the environment's: the monitor answers at 57600 only.
    EXPECT_EQ(RunCliWith(port + " KESTRAVA_BAUD=9600", "info").exitCode, 4);
    const CliRun badBaud = RunCliWith(port + " KESTRAVA_BAUD=fast", "info");
    EXPECT_EQ(badBaud.exitCode, 2);
    EXPECT_NE(badBaud.out.find("KESTRAVA_BAUD is 'fast': a baud rate is 9600, 57600 or 115200"),
              std::string::npos)
        << badBaud.out;

    // The command line comes first: its port (without the environment's baud
    // rate, which belongs to the environment's port), or --demo.
    EXPECT_EQ(
        RunCliWith(port + " KESTRAVA_BAUD=9600", "--port " + sim.SlavePath() + " info").exitCode,
        0);
    EXPECT_EQ(RunCliWith(port, "--port /dev/kestrava-no-such-port info").exitCode, 3);
    EXPECT_EQ(RunCliWith("KESTRAVA_PORT=/dev/kestrava-no-such-port", "--demo TALVEN info").exitCode,
              0);

    const CliRun none = RunCliWith("-u KESTRAVA_PORT", "info");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.out.find("or set KESTRAVA_PORT"), std::string::npos) << none.out;
}

TEST(CommandLineEnvironment, PortOverTcp) {
    SimOptions options;
    options.family = FAMILY_QUILLON;
    options.head = "energy";
    CTcpSimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const CliRun run =
        RunCliWith("KESTRAVA_PORT=tcp:127.0.0.1:" + std::to_string(sim.Port()), "info --json");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto j = nlohmann::json::parse(run.out.substr(run.out.find('{')));
    EXPECT_EQ(j["connection"], "tcp");
    EXPECT_EQ(j["model"], "QUILLON");
}
