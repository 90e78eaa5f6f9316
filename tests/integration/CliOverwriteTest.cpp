// kestrava-cli replaces an existing file only when told to: --overwrite, or
// "y" at a terminal; a script is refused at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "PtyRunner.h"

namespace {
std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("kestrava-cli-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST(CommandLineOverwrite, RecordOverAnExistingFile) {
    const std::string file = TempFile("existing.acq");
    std::ofstream(file) << "earlier work";
    const std::string record = "--demo TALVEN record --duration 1s --file " + file;

    // A script (no terminal) is refused, and the file kept.
    const CliRun refused = RunCli(record + " </dev/null", true);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find(file + " exists: not overwritten (give --overwrite to replace it)."),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(Read(file), "earlier work");

    // A terminal is asked; anything but yes keeps the file.
    const PtyRun declined =
        RunCliOnTerminal({"--demo", "TALVEN", "record", "--duration", "1s", "--file", file},
                         "Overwrite? [y/N] ", "n");
    EXPECT_NE(declined.screen.find(file + " exists. Overwrite? [y/N] "), std::string::npos)
        << declined.screen;
    EXPECT_EQ(declined.exitCode, 1) << declined.screen;
    EXPECT_EQ(Read(file), "earlier work");

    const CliRun replaced = RunCli(record + " --overwrite </dev/null", true);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.out;
    EXPECT_EQ(Read(file).rfind("Channel #:\t", 0), 0u);
    std::filesystem::remove(file);
}
