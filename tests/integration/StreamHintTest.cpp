// kestrava-cli stream against monitors whose lines it cannot read: a hint on
// stderr names the trouble instead of silence.
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"
#include "sim/PtySimulator.h"

namespace {

// Runs the command-line program's stream command against simulators that send damaged or proper
// value lines, then checks exit code and printed text. Each row picks a family, a line fault and
// the hint expected for it. A faulty row must end with code 7, the no-value message and its hint;
// the row without a fault must end with 0 and no hint.
TEST(StreamHint, LinesThatGiveNoValueAreNamed) {
    const struct {
        int family;
        SimOptions::LineFault fault;
        const char* hint;  // nullptr: no hint
        int exitCode;
    } cases[] = {
        {FAMILY_TALVEN, SimOptions::LineFault::CrOnly, "lines end in a carriage return (CR) without a line feed", 7},
        {FAMILY_QUILLON, SimOptions::LineFault::WrongLength,
         "that are not values of its kind (a QUILLON sends value lines of 12 or 13 characters); they were ignored.", 7},
        {FAMILY_QUILLON, SimOptions::LineFault::None, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        SimOptions options;
        options.family = c.family;
        options.lineFault = c.fault;
        CPtySimulator sim(options);
        ASSERT_TRUE(sim.Start());
        // The run ends after five values or 4 s. That limit comes back in the expected "no value
        // in 4 s", so both change together.
        const CliRun run = RunCli("--port " + sim.SlavePath() + " stream --count 5 --seconds 4", true);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        if (c.hint) {
            EXPECT_NE(run.out.find("The monitor sent no value in 4 s."), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(std::string("Hint: ")), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(c.hint), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out.find("Hint: "), std::string::npos) << run.out;
        }
    }
}

}  // namespace
