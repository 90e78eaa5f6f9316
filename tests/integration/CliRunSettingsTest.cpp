// The settings that live in the program (moving average, fluence, irradiance,
// dBm, the beam diameter, the program's filter): "set" refuses them and says
// where they work, "stream", "record" and "stats" apply them to their run,
// each held to the modes the Measure page offers the head.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "sim/PtySimulator.h"

namespace {
// The head matters as much as the family: the same QUILLON is offered different modes with a power
// head and with an energy head. The level is the value the checks on measured numbers compare
// with.
SimOptions Monitor(int family, const char* head = "power", double level = 0) {
    SimOptions options;
    options.family = family;
    options.head = head;
    options.valuesPerSecond = 20;
    options.level = level;
    return options;
}

// True if a command logged since the last ClearLog starts with the prefix. A prefix without its
// argument, such as "*SSE", also matches "*SSE1", so it catches the setting whatever value was
// sent.
bool Sent(CPtySimulator& sim, const char* prefix) {
    for (const SimLogEntry& e : sim.Monitor().Log())
        if (e.command.rfind(prefix, 0) == 0) return true;
    return false;
}
}  // namespace

// Each case runs against the simulator whose head brings out its message, then looks in that
// simulator's own log. Three monitors are needed because the offered modes, and whether the filter
// belongs to the program, depend on the family and head.
TEST(CommandLineRunSettings, SetRefusesWhatThePageDoesNotOfferAndWhatTheMonitorWouldNotKeep) {
    CPtySimulator talven(Monitor(FAMILY_TALVEN));
    CPtySimulator quillon(Monitor(FAMILY_QUILLON));
    CPtySimulator energy(Monitor(FAMILY_QUILLON, "energy"));
    ASSERT_TRUE(talven.Start() && quillon.Start() && energy.Start());
    // The last case joins a mode that TALVEN accepts alone with a filter that this mode does not
    // allow. The command must be refused as a whole, so not even *SSE may be sent.
    const struct {
        CPtySimulator* sim;
        const char* arguments;
        const char* message;
    } cases[] = {
        {&talven, "--mode energy",
         "This monitor's head offers Power (W), SSE (J), Moving Average, Irradiance, not energy."},
        {&energy, "--mode power",
         "This monitor's head offers Energy (J), Fluence (J/cm2), not power."},
        {&talven, "--mode moving-average",
         "moving average is computed by this program, not the monitor: use it with stream, record "
         "or stats (--mode)"},
        {&talven, "--mode irradiance", "irradiance is computed by this program"},
        {&energy, "--mode fluence", "fluence is computed by this program"},
        {&talven, "--beam-diameter 2",
         "the beam diameter is computed by this program, not the monitor: use it with stream, "
         "record or stats "
         "(--beam-diameter)"},
        {&quillon, "--filter on",
         "the enhanced filter of this monitor is computed by this program"},
        {&talven, "--mode sse --filter on",
         "Enhanced filtering is offered in power mode on a power head only."},
    };
    for (const auto& c : cases) {
        // Clears what earlier cases left in this simulator's log, so a setting found below was
        // sent by this run.
        c.sim->Monitor().ClearLog();
        const CliRun run = RunCli("--port " + c.sim->SlavePath() + " set " + c.arguments, true);
        EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
        for (const char* setting : {"*SSE", "*CMX", "*CMW", "*SEF"})
            EXPECT_FALSE(Sent(*c.sim, setting)) << c.arguments << " sent " << setting;
    }
    // What the monitor keeps goes through.
    talven.Monitor().ClearLog();
    // The same --mode sse that was refused together with the filter is accepted by itself, and the
    // log has to show it being switched on.
    const CliRun sse = RunCli("--port " + talven.SlavePath() + " set --mode sse", true);
    EXPECT_EQ(sse.exitCode, 0) << sse.out;
    EXPECT_TRUE(Sent(talven, "*SSE1"));
}

// One simulator with a steady level of 0.5 serves all runs in turn, which is what lets the
// expected values be worked out beforehand. The accepted runs come first, then the refused
// combinations.
TEST(CommandLineRunSettings, StreamRecordAndStatsApplyThemToTheirRun) {
    CPtySimulator sim(Monitor(FAMILY_TALVEN, "power", 0.5));
    ASSERT_TRUE(sim.Start());
    const std::string port = "--port " + sim.SlavePath() + " ";

    // Irradiance: the power over the beam area, in W/cm^2 (2 cm: 3.14159 cm^2).
    const CliRun irradiance =
        RunCli(port + "stream --mode irradiance --beam-diameter 2 --count 3 --format json", true);
    ASSERT_EQ(irradiance.exitCode, 0) << irradiance.out;
    // The output holds one JSON object per line, so each line is parsed alone and a line that is
    // not JSON makes the parse throw.
    std::istringstream lines(irradiance.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["unit"], "W/cm^2");
        // 0.5 W over 3.14159 cm^2 is about 0.159 W/cm^2. The tolerance is divided by the same
        // area, so it stays at 10 % of the value, as for the raw power below.
        EXPECT_NEAR(j["value"].get<double>(), 0.5 / 3.14159, 0.05 / 3.14159) << line;
        EXPECT_NEAR(j["raw"].get<double>(), 0.5, 0.05) << line;
        ++count;
    }
    // Needed because the checks in the loop would all pass on empty output.
    EXPECT_EQ(count, 3);

    const CliRun average =
        RunCli(port + "stats --mode moving-average --average-seconds 1 --seconds 2 --json", true);
    ASSERT_EQ(average.exitCode, 0) << average.out;
    // Parsing starts at the first brace, which skips any text printed ahead of the JSON.
    const auto j = nlohmann::json::parse(average.out.substr(average.out.find('{')));
    EXPECT_EQ(j["unit"], "W");
    EXPECT_GT(j["points"].get<int>(), 0);
    // Averaging a steady level leaves it where it was, and the unit stays that of plain power.
    EXPECT_NEAR(j["average"].get<double>(), 0.5, 0.05);

    // Irradiance runs end at the time given, though no value ends them: 20 values a second for a second.
    const CliRun perArea = RunCli(port + "stats --mode irradiance --beam-diameter 0.5 --seconds 1 --json", true);
    ASSERT_EQ(perArea.exitCode, 0) << perArea.out;
    const auto k = nlohmann::json::parse(perArea.out.substr(perArea.out.find('{')));
    EXPECT_GT(k["points"].get<int>(), 0);
    // One second at 20 values a second gives about 20 points; a run that went on for two seconds
    // would reach about 40 and fail here.
    EXPECT_LE(k["points"].get<int>(), 30);

    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kestrava-cli-" + std::to_string(::getpid()) + "-average.txt"))
                                 .string();
    // The moving average can be recorded, unlike irradiance, which is among the refusals below.
    const CliRun record =
        RunCli(port + "record --mode moving-average --file " + file + " --duration 0:0:0:1", true);
    EXPECT_EQ(record.exitCode, 0) << record.out;
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);

    // The same refusals as the page, before the run starts.
    const struct {
        const char* arguments;
        const char* message;
    } refused[] = {
        {"stream --mode energy", "not energy"},
        {"stream --mode sse",
         "is a setting of the monitor: change it with set --mode sse first."},
        {"stream --average-seconds 5", "--average-seconds is for the moving average"},
        {"stream --mode moving-average --average-seconds 101",
         "Please enter a value between 1 and 100"},
        {"stream --mode irradiance --beam-diameter 0", "Enter a number above 0."},
        {"stream --beam-diameter 2", "--beam-diameter is for fluence and irradiance"},
        {"stats --mode moving-average --filter on", "Enhanced filtering is offered in power mode"},
        {"record --mode irradiance --file /tmp/kestrava-never.txt", "Irradiance is not recorded"},
    };
    // All refusals share exit code 2, so the message is what shows that the intended rule applied.
    // For example, --average-seconds 101 with the moving average is one above the upper limit,
    // while 5 lies within the range and is refused only because its mode is missing.
    for (const auto& c : refused) {
        const CliRun run = RunCli(port + c.arguments, true);
        EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
    }
}
