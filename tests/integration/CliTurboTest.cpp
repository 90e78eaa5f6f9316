// kestrava-cli stream --turbo delivers every value of the binary stream and
// switches turbo off however it ends; "turbo on" leaves the automatic range
// by itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/PtySimulator.h"
#include "sim/SimEncoding.h"

namespace {
// A QUILLON-ZR whose turbo frames count 1, 2, 3, … at 5000 a second.
SimOptions CountingZr() {
    SimOptions options;
    options.family = FAMILY_QUILLON_ZR;
    options.valuesPerSecond = 5000;
    options.countingFrames = true;
    return options;
}

// The order in which the commands reached the monitor.
std::vector<std::string> Commands(CPtySimulator& sim) {
    std::vector<std::string> commands;
    for (const SimLogEntry& e : sim.Monitor().Log()) commands.push_back(e.command);
    return commands;
}

bool TurboOnThenOff(CPtySimulator& sim) {
    bool on = false, off = false;
    for (const std::string& c : Commands(sim)) {
        if (c == "*SS11") on = true;
        if (c == "*SS10" && on) off = true;
    }
    return on && off && !sim.Monitor().State().binary;
}
}  // namespace

TEST(CommandLineTurbo, StreamDeliversEveryValueAndEndsTurbo) {
    CPtySimulator sim(CountingZr());
    ASSERT_TRUE(sim.Start());
    const int count = 6000;
    const CliRun run = RunCli("--port " + sim.SlavePath() + " stream --turbo --count " +
                              std::to_string(count) + " --format csv");
    ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 400);
    // The range turbo fixed holds for the whole run: the frames' count comes back from each raw
    // value.
    const double fullScale = SimRangeLimit(sim.Monitor().State().range);
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line, "t,value,raw,unit");
    int rows = 0, previous = -1, gaps = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string t, value, raw;
        std::getline(fields, t, ',');
        std::getline(fields, value, ',');
        std::getline(fields, raw, ',');
        const int n = static_cast<int>(std::lround(std::stod(raw) / fullScale * 16382.0));
        if (previous >= 0 && n != previous % 16382 + 1) {
            if (++gaps <= 3) ADD_FAILURE() << "after frame " << previous << " came " << n;
        }
        previous = n;
        ++rows;
    }
    EXPECT_EQ(rows, count);
    EXPECT_EQ(gaps, 0);
    EXPECT_TRUE(TurboOnThenOff(sim));
}

TEST(CommandLineTurbo, TurboEndsOnAStallAndRecordWritesEveryFrame) {
    SimOptions options = CountingZr();
    options.freezeAfterValues = 4000;  // frozen for good, no hang-up
    CPtySimulator frozen(options);
    ASSERT_TRUE(frozen.Start());
    const CliRun stalled =
        RunCli("--port " + frozen.SlavePath() + " --reconnect 0 stream --turbo --format csv", true);
    EXPECT_EQ(stalled.exitCode, 7);
    bool off = false;
    for (const std::string& c : Commands(frozen)) off = off || c == "*SS10";
    EXPECT_TRUE(off) << "turbo was not switched off after the stall";

    CPtySimulator sim(CountingZr());
    ASSERT_TRUE(sim.Start());
    // Of this process alone, and none left by an earlier run.
    const std::string file = ::testing::TempDir() + "kestrava-turbo-record-" + std::to_string(getpid()) + ".txt";
    std::remove(file.c_str());
    const CliRun record = RunCli("--port " + sim.SlavePath() + " record --turbo --file " + file +
                                     " --duration 0:0:0:1 --index",
                                 true);
    ASSERT_EQ(record.exitCode, 0) << record.out;
    EXPECT_TRUE(TurboOnThenOff(sim));
    // A line per frame: a second at 5000 a second, far above the text stream's 200.
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_GT(lines, 2000);
    std::remove(file.c_str());
}

TEST(CommandLineTurbo, TurboOnLeavesTheAutomaticRangeWithANotice) {
    const CliRun run = RunCli("--demo QUILLON turbo on --seconds 1", true);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(
        run.out.find("Turbo needs a fixed range: the automatic range is off, the range stays at"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Turbo on: "), std::string::npos) << run.out;
    // Where there is no range to fix, the monitor's message as before.
    const CliRun hqz = RunCli("--demo HQZ turbo on --seconds 1", true);
    EXPECT_EQ(hqz.exitCode, 5);
    EXPECT_NE(hqz.out.find("In order to enable the turbo mode please remove the automatic range"),
              std::string::npos)
        << hqz.out;
}
