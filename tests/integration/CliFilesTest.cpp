// kestrava-cli against its built-in simulated monitor where ports cannot be
// opened and files go away or cannot be replaced: the ports listing names the
// refused ports, a recording whose folder is removed is reported lost, and
// settings save never writes through a link to something else.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "platform/SerialPort.h"
#include "sim/PtySimulator.h"

namespace fs = std::filesystem;

namespace {
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of the test's own, removed at the end; XDG_DATA_HOME points into it.
class CliFiles : public ::testing::Test {
protected:
    CliFiles() {
        m_folder = fs::temp_directory_path() /
                   ("kestrava-cli-files-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        if (const char* previous = std::getenv("XDG_DATA_HOME")) m_previousDataHome = previous;
        ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    }
    ~CliFiles() override {
        if (m_previousDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_previousDataHome.c_str(), 1);
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
    std::string m_previousDataHome;
};

SimOptions Talven() {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    return options;
}

// ---- ports that cannot be opened ----

TEST_F(CliFiles, ProbeNamesABusyPortAndPrintsPathsThatPortTakes) {
    CPtySimulator talven(Talven()), busy(Talven());
    ASSERT_TRUE(talven.Start());
    ASSERT_TRUE(busy.Start());
    CSerialPort holder;  // another program holds the second monitor's port
    ASSERT_EQ(holder.Open(busy.SlavePath(), 9600), SerialOpenError::None);

    const CliRun both =
        RunCli("ports --probe --port " + talven.SlavePath() + " --port " + busy.SlavePath(), true);
    // A monitor was found: the listing succeeds, and still names the port it could not open.
    EXPECT_EQ(both.exitCode, 0) << both.out;
    EXPECT_TRUE(Contains(both.out, "TALVEN - (" + talven.SlavePath() + ")\t9600 baud\n"))
        << both.out;
    EXPECT_TRUE(
        Contains(both.out, "Cannot open " + busy.SlavePath() + ": in use by another program\n"))
        << both.out;

    // The path in the line is one that --port takes.
    const CliRun info = RunCli("--port " + talven.SlavePath() + " --baud 9600 info", true);
    EXPECT_EQ(info.exitCode, 0) << info.out;

    const CliRun none = RunCli("ports --probe --port " + busy.SlavePath(), true);
    EXPECT_EQ(none.exitCode, 3) << none.out;
    EXPECT_TRUE(
        Contains(none.out, "Cannot open " + busy.SlavePath() + ": in use by another program\n"))
        << none.out;
    // A standard port that another program holds at that moment (a probe of
    // another test) counts too.
    EXPECT_TRUE(std::regex_search(none.out, std::regex("No monitor found: [1-5] ports? could not be opened")))
        << none.out;
    EXPECT_FALSE(Contains(none.out, "No monitor answered")) << none.out;
}

// The most common first failure: a user who may not open the port. Run as an
// unprivileged user on a port only root may open.
TEST_F(CliFiles, ProbeNamesAPortWithoutPermissionAndWhoOwnsIt) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    CPtySimulator talven(Talven());
    ASSERT_TRUE(talven.Start());
    const std::string port = talven.SlavePath();
    ASSERT_EQ(::chown(port.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(port.c_str(), 0600), 0);
    const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                std::string(KESTRAVA_CLI_PATH) + " ports --probe --port " + port +
                                " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    if (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "the tool cannot run as nobody: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 3) << out;
    EXPECT_TRUE(Contains(out, "Cannot open " + port + ": permission denied\n")) << out;
    // Root's group cannot be joined usefully: the owner and the fix are named instead.
    EXPECT_TRUE(
        Contains(out, "Permission denied on " + port +
                          ": the port belongs to the user root and the group root with mode 0600"))
        << out;
    EXPECT_TRUE(Contains(out, "udev rule")) << out;
    EXPECT_FALSE(Contains(out, "usermod")) << out;
    EXPECT_FALSE(Contains(out, "No monitor answered")) << out;
}

// ---- a recording whose folder goes away ----

TEST_F(CliFiles, ARecordingWhoseFolderIsRemovedIsReportedLost) {
    const fs::path folder = m_folder / "run";
    fs::create_directories(folder);
    const fs::path file = folder / "power.txt";
    const std::string command = std::string(KESTRAVA_CLI_PATH) + " --demo TALVEN record --file " +
                                file.string() + " --rate 10 --duration 0:0:0:3 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[1024];
    // The file exists once the tool says it records; then its folder goes.
    while (std::fgets(line, sizeof line, pipe)) {
        out += line;
        if (Contains(line, "Recording power to")) {
            EXPECT_TRUE(fs::exists(file));
            fs::remove_all(folder);
            break;
        }
    }
    while (std::fgets(line, sizeof line, pipe)) out += line;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_TRUE(Contains(out, "\"" + file.string() + "\" is no longer there")) << out;
    EXPECT_FALSE(Contains(out, "completed successfully")) << out;
}

// ---- settings snapshots ----

TEST_F(CliFiles, SettingsSaveNeverWritesThroughALinkToSomethingElse) {
    const CliRun first = RunCli("--demo TALVEN settings save", true);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // The tool prints the snapshot's path on the line after the message.
    const size_t at = first.out.find("saved.\n");
    ASSERT_NE(at, std::string::npos) << first.out;
    const fs::path snapshot = first.out.substr(at + 7, first.out.find('\n', at + 7) - (at + 7));
    ASSERT_TRUE(fs::is_regular_file(snapshot)) << snapshot;
    const std::string snapshotBytes = ReadText(snapshot);

    // A link to a file that is not a snapshot: refused, the file untouched.
    const fs::path notes = m_folder / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    fs::remove(snapshot);
    fs::create_symlink(notes, snapshot);
    const CliRun refused = RunCli("--demo TALVEN settings save", true);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "Not saved: " + snapshot.string() +
                                          " is a symbolic link to " + notes.string() +
                                          ", which is not a settings snapshot"))
        << refused.out;
    EXPECT_EQ(ReadText(notes), "my notes\n");
    EXPECT_TRUE(fs::is_symlink(snapshot));

    // A link to a snapshot: the link is replaced by the new snapshot; the
    // file it pointed to stays as it was.
    const fs::path elsewhere = m_folder / "kept.geo";
    std::ofstream(elsewhere, std::ios::binary) << snapshotBytes;
    const auto before = fs::last_write_time(elsewhere);
    fs::remove(snapshot);
    fs::create_symlink(elsewhere, snapshot);
    const CliRun replaced = RunCli("--demo TALVEN settings save", true);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.out;
    EXPECT_FALSE(fs::is_symlink(snapshot));
    EXPECT_EQ(ReadText(snapshot), snapshotBytes);
    EXPECT_EQ(fs::last_write_time(elsewhere), before);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(snapshot.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(CliFiles, SettingsSaveNamesAFolderThatCannotBeCreated) {
    // The data folder would be below a plain file: it cannot be created, even by root.
    const fs::path blocker = m_folder / "plain-file";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    const CliRun run = RunCli("--demo TALVEN settings save", true);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(
        Contains(run.out, "Cannot create the folder " + (blocker / "Kestrava").string() + "/ ("))
        << run.out;
    EXPECT_FALSE(Contains(run.out, "Cannot write \n")) << run.out;
}
}  // namespace
