// kestrava-cli refuses what makes no sense before it acts, with exit code 2,
// and records and counts only the monitor's live values.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/PtySimulator.h"

namespace {
// The rate of 20 values a second is what the bounds on "points" in the statistics test are worked
// from. A test that compares measured values passes its own level; the others leave it at 0.
SimOptions Talven(double level = 0) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.valuesPerSecond = 20;
    options.level = level;
    return options;
}

// Builds a path only and creates nothing. The process id keeps two runs of this test program
// apart, and a test that lets the tool create the file has to remove it itself.
std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("kestrava-cli-" + std::to_string(::getpid()) + "-" + name))
        .string();
}
}  // namespace

TEST(CommandLineLimits, UsageErrorsExitTwo) {
    // Nothing here creates this file, so its absence after the refused record runs shows that none
    // of them got as far as opening it.
    const std::string file = TempFile("refused.acq");
    const char* const refused[] = {
        "nosuchcommand",
        "--demo TALVEN stream --bogus",
        "record --demo TALVEN",  // no --file
        "stream --count 0",
        "--demo TALVEN stream --seconds nan",
        "--demo TALVEN stream --seconds -1",
        "--demo TALVEN stats --pulses 0",
    };
    for (const char* arguments : refused) EXPECT_EQ(RunCli(arguments).exitCode, 2) << arguments;
    // The trailing space lets each option below be appended directly. Monitor and file are already
    // given, so the appended option is the one thing left to refuse.
    const std::string record = "--demo TALVEN record --file " + file + " ";
    // --every and --pulses are accepted with the QUILLON energy head in CliRecordStatsTest.cpp; on
    // TALVEN the same options are usage errors.
    for (const char* more : {"--duration 0:0:0:0", "--duration 0:25:0:0", "--rate 2000", "--rate 11",
                                    "--every 3", "--pulses 10"}) {
        const CliRun run = RunCli(record + more, true);
        EXPECT_EQ(run.exitCode, 2) << more << "\n" << run.out;
    }
    // One check covers the whole loop: a run that exits with 2 but has already created its output
    // fails here.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(RunCli("--demo TALVEN analog-out --full-scale 7").exitCode, 2);
    EXPECT_EQ(RunCli("--demo DUOBOX analog-out --max-measurement 5 --max-voltage 3").exitCode, 2);
    // A folder that does not exist is found before connecting.
    EXPECT_EQ(RunCli("--port /dev/kestrava-no-such-port record --file /kestrava-no-such-folder/x.acq").exitCode, 1);
    // Help succeeds; the connection options may follow the command.
    EXPECT_EQ(RunCli("--help").exitCode, 0);
    EXPECT_EQ(RunCli("info --demo TALVEN").exitCode, 0);
}

// The simulator lives in this process while the tool runs as another, so its log shows what really
// arrived over the port. Each case needs three things: exit code 2, its own message, and no
// setting command in the log.
TEST(CommandLineLimits, SetRefusesWhatTheMeasurePanelRefusesAndSendsNothing) {
    CPtySimulator sim(Talven());
    ASSERT_TRUE(sim.Start());
    const std::string port = "--port " + sim.SlavePath() + " set ";
    // The last case pairs a wavelength that is accepted on its own with a multiplier of 0. It
    // holds the tool to checking all options before sending the first: sending *PWC for 532 and
    // then refusing the multiplier would leave the monitor half changed.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--wavelength 1073742888", "Please enter a value between"},
        {"--multiplier nan", "Please enter a value between 0.000199 and 5000.000000"},
        {"--multiplier 1e30", "Please enter a value between 0.000199 and 5000.000000"},
        {"--offset -3e38", "Please enter a value between -10000 and 10000"},
        {"--trigger 100", "Please enter a value between 0.1 and 99.9"},
        {"--rate 5", "QUILLON-ZR only"},
        {"--range 41", "A range is 'auto' or a row of the range table"},
        {"--wavelength 532 --multiplier 0", "Please enter a value between 0.000199"},
    };
    for (const auto& c : cases) {
        // The log keeps growing across runs, so it is emptied to make each case answer only for
        // its own commands.
        sim.Monitor().ClearLog();
        const CliRun run = RunCli(port + c.arguments, true);
        EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
        // Other commands may appear in the log; only those beginning with one of these prefixes
        // count. rfind with position 0 matches at the start alone, so 0 means the command starts
        // with the prefix.
        for (const SimLogEntry& e : sim.Monitor().Log())
            for (const char* setting : {"*PWC", "*PWM", "*MUL", "*OFF", "*STL", "*SSR", "*SCS"})
                EXPECT_NE(e.command.rfind(setting, 0), 0u) << c.arguments << " sent " << e.command;
    }
    // What the panel accepts goes through.
    const CliRun ok = RunCli(port + "--wavelength 532 --multiplier 2", true);
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    // Read from the simulated monitor's state: exit code 0 alone would not show that the
    // wavelength arrived.
    EXPECT_EQ(sim.Monitor().State().wavelength, 532);
}

TEST(CommandLineLimits, RecordingStartsWithTheMonitorsFirstValueAndStatisticsCountTheirOwn) {
    CPtySimulator sim(Talven(0.25));
    ASSERT_TRUE(sim.Start());
    const std::string file = TempFile("first.acq");
    // --index puts a counter in the first column, which is what makes the first data line findable
    // as "0" and a tab after a line break.
    const CliRun run = RunCli("--port " + sim.SlavePath() + " record --file " + file + " --duration 0:0:0:1 --index");
    ASSERT_EQ(run.exitCode, 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The content is already in memory, so the file goes before the checks and a failed one does
    // not leave it behind.
    std::filesystem::remove(file);
    const std::string bytes = text.str();
    // The first data line: "0\t<value>\t", never the 0.000000000000 of no value yet.
    const size_t first = bytes.find("\r\n0\t");
    ASSERT_NE(first, std::string::npos) << bytes;
    // The marker is four characters long (CR, LF, 0, tab), so first + 4 is where the value begins;
    // stod stops at the tab after it.
    const double value = std::stod(bytes.substr(first + 4));
    // The tolerance is 5 % of 0.25, so a placeholder of zero would miss it by far.
    EXPECT_NEAR(value, 0.25, 0.0125) << bytes.substr(first, 40);

    // 20 values a second for 3 s: the run holds about 60, none queued before it.
    const CliRun stats = RunCli("--port " + sim.SlavePath() + " stats --seconds 3 --json");
    ASSERT_EQ(stats.exitCode, 0);
    const auto j = nlohmann::json::parse(stats.out);
    // 3 s at 20 values a second gives 60; the upper bound leaves room for two more, while a
    // backlog counted into the run would exceed it. The lower bound is half the expected number,
    // which tolerates a slow machine.
    EXPECT_LE(j["points"].get<int>(), 62);
    EXPECT_GE(j["points"].get<int>(), 30);
}

// The simulator answers at 9600 only. Without --baud the tool has to find that rate itself; with
// --baud 115200 it must fail with 4 and not fall back to the rates it would otherwise try.
TEST(CommandLineLimits, WithoutBaudTheDiscoveryRatesAreTried) {
    SimOptions options = Talven();
    options.answerBauds = {9600};
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const CliRun run = RunCli("--port " + sim.SlavePath() + " info", true);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("TALVEN"), std::string::npos) << run.out;
    EXPECT_EQ(RunCli("--port " + sim.SlavePath() + " --baud 115200 info").exitCode, 4);
}
