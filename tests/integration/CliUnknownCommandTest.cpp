// A mistyped command is answered with the command it most likely meant.
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"

TEST(CommandLineUnknownCommand, SuggestsTheClosestCommand) {
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"strem", "unknown command 'strem'; did you mean 'stream'?\n"},
        {"--demo TALVEN recrod --file x.acq", "unknown command 'recrod'; did you mean 'record'?\n"},
        {"stat --demo TALVEN", "unknown command 'stat'; did you mean 'stats'?\n"},
        {"help", "unknown command 'help'; did you mean '--help'?\n"},
        {"frobnicate", "unknown command 'frobnicate'; see kestrava-cli --help\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments, true);
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.out, c.message) << c.arguments;
    }
    // An unknown option is still CLI11's own usage error, not a command.
    const CliRun option = RunCli("--bogus", true);
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(option.out.find("unknown command"), std::string::npos) << option.out;
}
