// The real kestrava-cli program against its built-in simulated monitor.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliRunner.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>


// Starts a fresh program for each check and judges it by exit code and standard output alone. Most
// runs use the built-in demo monitor, so no simulator has to be started first; the failure cases
// use ports that cannot work or leave the monitor out. Stderr is dropped, so the JSON parser sees
// only what the program prints as data.
TEST(CommandLineTool, InfoAsJson) {
    // The quotes keep the name one argument in the shell; its lower case must still find "ZEFIR
    // HQZ".
    const CliRun run = RunCli("--demo 'zefir hqz' info --json");
    ASSERT_EQ(run.exitCode, 0);
    const auto j = nlohmann::json::parse(run.out);
    for (const char* key : {"connection", "family", "model", "version", "firmware", "head_name", "head_serial",
                            "head_type", "mode", "mode_name", "unit", "range", "range_min", "range_max", "auto_scale",
                            "wavelength", "multiplier", "offset", "trigger_level", "binary_capable"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["family"], 6);
    EXPECT_EQ(j["model"], "ZEFIR HQZ");
    EXPECT_EQ(j["connection"], "demo");
    EXPECT_EQ(j["unit"], "W");
}

TEST(CommandLineTool, StreamJsonLinesAndCsv) {
    const CliRun json = RunCli("--demo 1 stream --count 4 --format json");
    ASSERT_EQ(json.exitCode, 0);
    std::istringstream lines(json.out);
    std::string line;
    int count = 0;
    // Below any expected time, so a first value at 0 passes; equal times pass too.
    double lastT = -1;
    while (std::getline(lines, line)) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_GE(j["t"].get<double>(), lastT);
        lastT = j["t"];
        EXPECT_GT(j["value"].get<double>(), 0);
        EXPECT_EQ(j["unit"], "J");
        EXPECT_TRUE(j.contains("raw"));
        ++count;
    }
    // Without this count, empty output would skip every check in the loop and pass.
    EXPECT_EQ(count, 4);

    const CliRun csv = RunCli("--demo DUOBOX --demo-head energy stream --count 2 --format csv");
    ASSERT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "t,value,raw,unit");
}

TEST(CommandLineTool, PlainFailures) {
    // Code 3 means the port could not be used, code 2 that the arguments name no usable monitor.
    EXPECT_EQ(RunCli("--port /dev/kestrava-no-such-port info").exitCode, 3);
    EXPECT_EQ(RunCli("--demo NOTAMONITOR info").exitCode, 2);
    EXPECT_EQ(RunCli("info").exitCode, 2);
    EXPECT_EQ(RunCli("--port /dev/null info").exitCode, 3);  // not a serial port
}
