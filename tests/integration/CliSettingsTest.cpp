// kestrava-cli set and settings against its built-in simulated monitor.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CliRunner.h"

namespace {
// Messages go to stderr: the tests read them with the output.
CliRun RunCliMerged(const std::string& arguments) { return RunCli(arguments, true); }

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
}  // namespace

// The settings printed after "set" are the check that each option was applied: --offset 0.5, for
// instance, has to come back as 0.500000W. The newline in the multiplier's text keeps "2" from
// matching "2.5".
TEST(CommandLineSettings, SetAppliesTheSettingsAndRefusesBadValues) {
    const CliRun set =
        RunCliMerged("--demo TALVEN set --wavelength 532 --multiplier 2 --offset 0.5 --anticipation off");
    ASSERT_EQ(set.exitCode, 0) << set.out;
    EXPECT_TRUE(Contains(set.out, "Wavelength:   532 nm")) << set.out;
    EXPECT_TRUE(Contains(set.out, "Multiplier:   2\n")) << set.out;
    EXPECT_TRUE(Contains(set.out, "Offset:       0.500000W")) << set.out;
    EXPECT_TRUE(Contains(set.out, "Anticipation: off")) << set.out;

    // 150 lies outside 0.1 to 99.9, so the run must end with code 2 and name the allowed range.
    const CliRun bad = RunCliMerged("--demo TALVEN set --trigger 150");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.out, "Please enter a value between 0.1 and 99.9")) << bad.out;
}

TEST(CommandLineSettings, SnapshotSaveAndLoad) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrava-cli-settings-" + std::to_string(::getpid()));
    // A missing folder is no error here. Clearing it means the load below can find only the
    // snapshot saved by this test.
    std::filesystem::remove_all(folder);
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the text getenv points to; afterwards "previous"
    // serves only as a null test.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    const CliRun save = RunCliMerged("--demo QUILLON settings save");
    ASSERT_EQ(save.exitCode, 0) << save.out;
    EXPECT_TRUE(Contains(save.out, "Your settings has been saved.")) << save.out;
    // A second process, so the settings can reach it only through the folder, whose path it
    // inherits in XDG_DATA_HOME.
    const CliRun load = RunCliMerged("--demo QUILLON settings load");
    EXPECT_EQ(load.exitCode, 0) << load.out;
    EXPECT_TRUE(Contains(load.out, "Loaded " + (folder / "Kestrava").string())) << load.out;
    std::filesystem::remove_all(folder);
    // Null means the variable was unset, which differs from set but empty, so the two are restored
    // differently.
    if (previous) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}
