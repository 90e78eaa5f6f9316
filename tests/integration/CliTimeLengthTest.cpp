// Every length of time kestrava-cli takes is written the same way: seconds
// with a fraction, amounts with units, or D:H:M:S.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "sim/PtySimulator.h"

namespace {
// Checks how lengths of time are read, first by the refusals and then by the runs they produce.
// Bad lengths must end with a usage error that gives the reason, before a recording file appears.
// Good ones are measured by their effect: the number of points a simulated monitor delivers, and
// the duration written in a recording's header. The process id in the scratch file names keeps
// test processes running at the same time apart.
std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("kestrava-cli-" + std::to_string(::getpid()) + "-" + name))
        .string();
}
}  // namespace

TEST(CommandLineTimeLength, BadLengthsAreUsageErrorsThatSayWhy) {
    const std::string file = TempFile("length.acq");
    // Each message is only a part of the expected output. FILE stands for the scratch path, which
    // is known only at run time.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"stream --seconds 1h30", "not '1h30'"},
        {"stream --seconds 0", "above 0"},
        {"stats --seconds 2,5", "not '2,5'"},
        {"turbo on --seconds 366d", "at most 365 days"},
        {"ble-scan --seconds 0.0", "above 0"},
        {"record --file FILE --duration 2.5", "--duration counts whole seconds"},
        {"record --file FILE --duration 30m1h", "--duration wants seconds (90, 2.5)"},
        {"record --file FILE --duration 0:0:90:0", "minutes and seconds 0..60"},
        {"record --file FILE --stats-run 1.5s", "--stats-run counts whole seconds"},
    };
    for (const auto& c : cases) {
        std::string arguments = std::string("--demo TALVEN ") + c.arguments;
        // Cases without a file pass through unchanged; 4 is the length of "FILE".
        if (const size_t at = arguments.find("FILE"); at != std::string::npos)
            arguments.replace(at, 4, file);
        const CliRun run = RunCli(arguments, true);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << arguments << "\n" << run.out;
    }
    // Checked once after all cases: had a single refused "record" created the file, it would still
    // be there.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CommandLineTimeLength, FractionsAndUnitsSetTheLengthOfARun) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.valuesPerSecond = 20;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    // 1.5 s at 20 values a second: about 30 points, not the 20 or 40 of a rounded run.
    const CliRun stats = RunCli("--port " + sim.SlavePath() + " stats --seconds 1.5 --json");
    ASSERT_EQ(stats.exitCode, 0);
    const int points = nlohmann::json::parse(stats.out)["points"].get<int>();
    // 1.5 s × 20 gives 30. The limits allow for start-up and timing, yet exclude the 20 points of
    // 1 s and the 40 of 2 s.
    EXPECT_GT(points, 22);
    EXPECT_LT(points, 36);

    // "2s" is the recording's whole duration; the header says it as D:H:M:S.
    const std::string file = TempFile("two-seconds.acq");
    const CliRun record =
        RunCli("--port " + sim.SlavePath() + " record --file " + file + " --duration 2s --index");
    ASSERT_EQ(record.exitCode, 0);
    // Binary mode keeps the header's \r\n as written, which the search below includes.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Removed before the check, as the content is already in memory and a failure then leaves no
    // file.
    std::filesystem::remove(file);
    EXPECT_NE(bytes.str().find("Total Duration:\t00:00:00:02\r\n"), std::string::npos)
        << bytes.str();
}
