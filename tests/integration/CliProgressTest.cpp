// kestrava-cli says what it waits for in its own words: the connection over
// TCP and Bluetooth, and the progress of a run of known length on a terminal,
// without the desktop's dialog texts and without running a message into a bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "CliRunner.h"
#include "PtyRunner.h"
#include "sim/BleDongleSimulator.h"
#include "sim/TcpSimulator.h"

namespace {
SimOptions Family(int family) {
    SimOptions options;
    options.family = family;
    return options;
}

void ExpectNoDialogTexts(const std::string& out) {
    for (const char* dialog :
         {"Please wait...", "Wait for me to do my stuff...", "\nConnecting...\n"})
        EXPECT_EQ(out.find(dialog), std::string::npos) << dialog << "\n" << out;
}
}  // namespace

TEST(CommandLineProgress, ConnectingOverTcpAndBluetooth) {
    CTcpSimulator tcp(Family(FAMILY_TALVEN));
    ASSERT_TRUE(tcp.Start());
    const std::string address = "127.0.0.1:" + std::to_string(tcp.Port());
    const CliRun overTcp = RunCli("--tcp " + address + " stream --count 1", true);
    EXPECT_EQ(overTcp.exitCode, 0) << overTcp.out;
    EXPECT_EQ(overTcp.out.rfind("Connecting to " + address + "...\n", 0), 0u) << overTcp.out;
    ExpectNoDialogTexts(overTcp.out);

    CBleDongleSimulator ble;
    ble.AddMonitor(Family(FAMILY_ZEFIR), CBleDongleSimulator::DefaultAddress(0), "ZEFIR 0001");
    ASSERT_TRUE(ble.Start());
    const CliRun overBle = RunCli("--ble --dongle " + ble.SlavePath() + " stream --count 1", true);
    EXPECT_EQ(overBle.exitCode, 0) << overBle.out;
    EXPECT_NE(overBle.out.find("Connecting to the Bluetooth monitor 00:07:80:00:00:01...\n"),
              std::string::npos)
        << overBle.out;
    ExpectNoDialogTexts(overBle.out);
}

TEST(CommandLineProgress, BarsOnATerminalEndBeforeWhatFollows) {
    // The statistics show a bar, then their results on lines of their own.
    const PtyRun stats = RunCliOnTerminal({"--demo", "TALVEN", "stats", "--seconds", "1.5"});
    EXPECT_EQ(stats.exitCode, 0) << stats.screen;
    EXPECT_NE(stats.screen.find("\r[####"), std::string::npos) << stats.screen;
    const size_t average = stats.screen.find("Average");
    ASSERT_NE(average, std::string::npos) << stats.screen;
    EXPECT_EQ(stats.screen[average - 1], '\n') << stats.screen;

    // A run of pulses ends at 100 %, never back at 0 as its count starts again.
    const PtyRun pulses = RunCliOnTerminal({"--demo", "QUILLON", "stats", "--pulses", "8"});
    EXPECT_EQ(pulses.exitCode, 0) << pulses.screen;
    const size_t lastBar = pulses.screen.rfind("\r[");
    ASSERT_NE(lastBar, std::string::npos) << pulses.screen;
    const std::string full = "\r[########################################] 100 %";
    EXPECT_EQ(pulses.screen.substr(lastBar, full.size()), full) << pulses.screen;

    // The recording's completion message starts a line after the bar.
    const std::string file = "/tmp/kestrava-cli-progress-" + std::to_string(::getpid()) + ".acq";
    const PtyRun record = RunCliOnTerminal(
        {"--demo", "TALVEN", "record", "--duration", "1s", "--overwrite", "--file", file});
    std::remove(file.c_str());
    EXPECT_EQ(record.exitCode, 0) << record.screen;
    const size_t done = record.screen.find("The acquisition has completed successfully");
    ASSERT_NE(done, std::string::npos) << record.screen;
    EXPECT_EQ(record.screen[done - 1], '\n') << record.screen;
    EXPECT_NE(record.screen.find("] 100 %"), std::string::npos) << record.screen;
}
