// kestrava-cli record and stats against the built-in simulated monitor.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CliRunner.h"

namespace {
// The exit code of a run; its standard output is appended to out.
int RunCliTool(const std::string& arguments, std::string& out) {
    // Output is appended, never replaced, so a caller that parses it has to clear the string
    // between runs.
    const CliRun run = RunCli(arguments);
    out += run.out;
    return run.exitCode;
}
}  // namespace


TEST(CommandLineRecord, EnergyFileAndStatisticsJson) {
    // The process id in the name keeps simultaneous runs of the tests from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrava-cli-rec-" + std::to_string(getpid()) + ".acq");
    std::string out;
    ASSERT_EQ(RunCliTool("--demo QUILLON --demo-head energy record --file " + path.string() +
                      " --every 2 --pulses 5 --index --stats --stats-pulses 4",
                  out),
              0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    // Removed once its bytes are in memory, so the checks below cannot leave it behind.
    std::filesystem::remove(path);
    EXPECT_NE(bytes.find("Sample Rate:\t1/2 Pulses\r\nTotal Duration:\t5 Pulses\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Index\tMeasurement\tAverage Value\t"), std::string::npos);
    // Lines at pulses 0, 2, 4, 6, 8.
    for (const char* line : {"\r\n0\t", "\r\n2\t", "\r\n4\t", "\r\n6\t", "\r\n8\t"})
        EXPECT_NE(bytes.find(line), std::string::npos) << line;
    // --pulses 5 counts recorded lines, not pulses fired: with --every 2 the fifth line is pulse
    // 8, and an index of 10 would be a sixth line.
    EXPECT_EQ(bytes.find("\r\n10\t"), std::string::npos);

    // Without this the text of the record run would stand before the JSON and the parse would
    // throw.
    out.clear();
    ASSERT_EQ(RunCliTool("--demo QUILLON --demo-head energy stats --pulses 6 --json", out), 0);
    const auto j = nlohmann::json::parse(out);
    // Checked before the values are read, because operator[] on a const json object requires the
    // key to exist.
    for (const char* key : {"average", "maximum", "minimum", "rms_stability_percent", "ptp_stability_percent",
                            "std_deviation", "repetition_rate", "average_power", "points", "unit", "kind"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["points"], 5);  // the 6th pulse ends the run
    EXPECT_EQ(j["unit"], "J");
    EXPECT_EQ(j["kind"], "pulse");
    EXPECT_TRUE(j["repetition_rate"].is_number());

    // A run over time has no repetition rate and no average power.
    out.clear();
    ASSERT_EQ(RunCliTool("--demo TALVEN stats --seconds 2 --json", out), 0);
    const auto power = nlohmann::json::parse(out);
    EXPECT_EQ(power["kind"], "time");
    // The key has to stay in the output with a null value; leaving it out would break the lookup
    // on this const object.
    EXPECT_TRUE(power["repetition_rate"].is_null()) << out;
    EXPECT_TRUE(power["average_power"].is_null()) << out;
    EXPECT_TRUE(power["average"].is_number()) << out;

    out.clear();
    // /dev/full can be opened, but writes to it fail as on a full disk, so the recording has to
    // end with 1.
    EXPECT_EQ(RunCliTool("--demo TALVEN record --file /dev/full", out), 1);
    // Counting pulses is accepted for the energy head above; for TALVEN it is a usage error.
    EXPECT_EQ(RunCliTool("--demo TALVEN stats --pulses 5", out), 2);
}
