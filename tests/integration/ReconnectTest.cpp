// kestrava-cli against a simulated monitor that is unplugged and plugged back:
// the same monitor is resumed (its settings sent again, the recording going
// on in the same file with the gap in its times), another one is not, and a
// TCP monitor that drops is found again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "monitor/MonitorFamily.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
namespace fs = std::filesystem;

// Takes a simulated monitor away from a running kestrava-cli and judges the run by its exit code,
// its output and the recorded file. In most tests the program runs in a std::async task while the
// test thread waits for a sign of streaming, unplugs the simulator, perhaps plugs it back, and
// then collects the result with get(). The silent monitor needs no second thread because it
// freezes by itself, and the Ctrl-C test forks the program to have a process to signal. Runs that
// resume are expected to exit with 11, runs that lose the monitor for good with 6, and an
// interrupted one with 130.
SimOptions Talven(int valuesPerSecond = 20) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    options.level = 0.5;
    options.valuesPerSecond = valuesPerSecond;
    return options;
}

// The pid in the name keeps test processes that run side by side apart, but two objects alive in
// one process would share the folder and the second would empty it. Tests declare it first, so it
// is removed after the simulator whose link lies in it.
struct TempFolder {
    TempFolder() : path(fs::temp_directory_path() / ("kestrava-replug-" + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// A file that is missing or cannot be opened gives an empty string, so callers can poll for one
// the program has yet to create.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data lines of an acquisition file with the Index and Second columns:
// (index, seconds) of each.
std::vector<std::pair<int, double>> IndexAndSecond(const std::string& bytes) {
    std::vector<std::pair<int, double>> lines;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        int index = 0;
        double second = 0;
        // Only a line that starts with a digit and yields both numbers counts, which drops headers
        // and blank lines: "12", a tab and "1.1" give (12, 1.1). The cast is needed because
        // isdigit is undefined for negative char values.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::sscanf(line.c_str(), "%d\t%lf", &index, &second) == 2)
            lines.emplace_back(index, second);
    }
    return lines;
}

// Waits (real time) until done() holds; true when it did within seconds.
template <typename F>
bool WaitFor(F done, double seconds) {
    // done() runs at least once, even with zero seconds. The wait can overrun its limit by one
    // pause and the time done() itself takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Matches the whole command, not a prefix, in what the log holds at this moment. It does not wait,
// so call it when the command must already have arrived.
bool Logged(CSimMonitor& monitor, const std::string& command) {
    for (const SimLogEntry& e : monitor.Log())
        if (e.command == command) return true;
    return false;
}

TEST(Reconnect, RecordingGoesOnInTheSameFileAcrossAnUnplug) {
    TempFolder folder;
    CPtySimulator sim(Talven());
    // The program gets this link instead of the terminal's own name, which may change when the
    // simulator is plugged back.
    const std::string link = (folder.path / "monitor").string();
    ASSERT_TRUE(sim.SetLinkPath(link));
    ASSERT_TRUE(sim.Start());
    // A wavelength the monitor does not come back with by itself.
    ASSERT_EQ(RunCli("--port " + link + " set --wavelength 1000").exitCode, 0);
    const fs::path file = folder.path / "run.acq";
    // The launch policy matters: a deferred task would start only at get(), and the wait for lines
    // below would time out. If an ASSERT returns early, the future's destructor still blocks until
    // the program ends.
    auto run = std::async(std::launch::async, [&] {
        return RunCli("--port " + link + " --reconnect 30 record --file " + file.string() +
                          " --rate 10 --duration 0:0:0:25 --index --second",
                      true);
    });
    // Unplugged once a few lines are written, for about four seconds.
    ASSERT_TRUE(WaitFor([&] { return IndexAndSecond(ReadAll(file)).size() >= 20; }, 20));
    // Drops the *PWC01000 caused by the set command above, so that finding it at the end proves it
    // was sent again.
    sim.Monitor().ClearLog();
    ASSERT_TRUE(sim.Unplug());
    std::this_thread::sleep_for(std::chrono::seconds(4));  // the absence the test is about
    ASSERT_FALSE(sim.Replug().empty());
    const CliRun result = run.get();

    EXPECT_EQ(result.exitCode, 11) << result.out;
    EXPECT_NE(result.out.find("lost at "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("without values"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("The monitor was away 1 time:"), std::string::npos) << result.out;
    // The settings went back to the monitor after it came back.
    EXPECT_TRUE(Logged(sim.Monitor(), "*PWC01000")) << result.out;
    // Lines before and after, none in the gap: the Second column jumps by
    // the absence, never by a repeated value's period.
    const auto lines = IndexAndSecond(ReadAll(file));
    // About 20 lines existed at the unplug, so 40 asks for roughly as many again after the return.
    ASSERT_GE(lines.size(), 40u) << ReadAll(file);
    double widest = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Strictly rising across the gap as well: the index neither restarts nor repeats after the
        // return.
        EXPECT_GT(lines[i].first, lines[i - 1].first);
        // Seconds of 3.9, 4.0 and 8.2 give steps of 0.1 and 4.2, so the widest is 4.2, the
        // absence.
        widest = std::max(widest, lines[i].second - lines[i - 1].second);
    }
    // The link is gone for at least 4 s; the limit leaves half a second of slack.
    EXPECT_GE(widest, 3.5) << ReadAll(file);
    EXPECT_NE(result.out.find("The acquisition has completed successfully"), std::string::npos) << result.out;
}

// The port was given by its device name (as a discovery finds it); the
// adapter comes back under another one, which its by-id name leads to.
TEST(Reconnect, AnAdapterBackUnderAnotherDeviceNameIsFollowed) {
    TempFolder folder;
    const fs::path byId = folder.path / "by-id";
    fs::create_directories(byId);
    CPtySimulator sim(Talven());
    ASSERT_TRUE(sim.SetLinkPath((byId / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string()));
    ASSERT_TRUE(sim.Start());
    // Kept from before the unplug, because the loop below waits for this very name to be handed
    // out again.
    const std::string device = sim.SlavePath();
    auto run = std::async(std::launch::async, [&] {
        return RunCli("--port " + device + " --reconnect 30 stream --seconds 12 --format csv", true,
                      "KESTRAVA_SERIAL_BY_ID=" + byId.string() + " ");
    });
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(sim.Unplug());
    // Another device takes the name the adapter had, once the tool let it go.
    std::vector<int> others;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Each try opens one more terminal and keeps it, since closing it would let the system
            // offer the same wrong name again. The old name can come up only after the program has
            // closed its end. With a pause of 50 ms between tries, 10 s allow about 200 of them.
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (fd < 0) return false;
            others.push_back(fd);
            const char* name = ::ptsname(fd);
            return name && device == name;
        },
        10));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string back = sim.Replug();
    ASSERT_FALSE(back.empty());
    // Holds because one of the terminals in others still occupies the old name.
    EXPECT_NE(back, device);
    const CliRun result = run.get();
    EXPECT_EQ(result.exitCode, 11) << result.out;
    EXPECT_NE(result.out.find("The adapter usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 is back on"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("without values"), std::string::npos) << result.out;
    // Closed only after the run has ended, so the old name stayed taken during the whole search
    // for the adapter.
    for (int fd : others) ::close(fd);
}

TEST(Reconnect, AnotherMonitorOnThePortIsNotResumed) {
    TempFolder folder;
    CPtySimulator sim(Talven());
    const std::string link = (folder.path / "monitor").string();
    ASSERT_TRUE(sim.SetLinkPath(link));
    ASSERT_TRUE(sim.Start());
    // Set before the unplug so that the monitor comes back with another serial number, which is
    // how the program can tell it apart on the same port.
    sim.SetReturnSerial("999999");
    auto run = std::async(std::launch::async,
                          [&] { return RunCli("--port " + link + " --reconnect 30 stream --seconds 30", true); });
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(sim.Unplug());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(sim.Replug().empty());
    const CliRun result = run.get();
    EXPECT_EQ(result.exitCode, 6) << result.out;
    EXPECT_NE(result.out.find("A different monitor"), std::string::npos) << result.out;
    // The message has to show the serial number that was found, not just say that it differs.
    EXPECT_NE(result.out.find("999999"), std::string::npos) << result.out;
}

TEST(Reconnect, ATcpMonitorThatDropsIsFoundAgain) {
    CTcpSimulator sim(Talven());
    ASSERT_TRUE(sim.Start());
    auto run = std::async(std::launch::async, [&] {
        // The 12 s asked for exceed the 2 s before the drop and the 3 s of absence together, so
        // the stream is not due to end before the monitor is back.
        return RunCli("--tcp 127.0.0.1:" + std::to_string(sim.Port()) +
                          " --reconnect 30 stream --seconds 12 --format csv",
                      true);
    });
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(sim.Unplug());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // refused meanwhile
    ASSERT_TRUE(sim.Replug());
    const CliRun result = run.get();
    EXPECT_EQ(result.exitCode, 11) << result.out;
    EXPECT_NE(result.out.find("without values"), std::string::npos) << result.out;
}

TEST(Reconnect, ASilentMonitorIsOpenedAgainAndResumed) {
    SimOptions options = Talven();
    options.freezeAfterValues = 60;  // about 3 s in, silent for 8 s, no hang-up
    options.freezeSeconds = 8;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    // Runs on the test thread, as nothing has to be unplugged. The 20 s cover about 3 s of values
    // and 8 s of silence, which leaves some 9 s to show that the stream resumed.
    const CliRun result =
        RunCli("--port " + sim.SlavePath() + " --reconnect 30 stream --seconds 20 --format csv", true);
    EXPECT_EQ(result.exitCode, 11) << result.out;
    // The port stays open here, so the program has to notice the missing values, and it reports
    // "silent" where an unplug is reported as "lost".
    EXPECT_NE(result.out.find("silent at "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("without values"), std::string::npos) << result.out;
}

TEST(Reconnect, ZeroEndsTheRunAtOnce) {
    TempFolder folder;
    CPtySimulator sim(Talven());
    const std::string link = (folder.path / "monitor").string();
    ASSERT_TRUE(sim.SetLinkPath(link));
    ASSERT_TRUE(sim.Start());
    auto run = std::async(std::launch::async,
                          [&] { return RunCli("--port " + link + " --reconnect 0 stream --seconds 30", true); });
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Taken before the unplug so that the time to notice the loss is included. The 10 s limit lies
    // well below the 30 s stream, so a run that merely reached its end would fail.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.Unplug());
    const CliRun result = run.get();
    EXPECT_EQ(result.exitCode, 6) << result.out;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(result.out.find("waiting up to"), std::string::npos) << result.out;
}
TEST(Reconnect, CtrlCWhileWaitingEndsTheRunAsInterrupted) {
    TempFolder folder;
    CPtySimulator sim(Talven());
    const std::string link = (folder.path / "monitor").string();
    ASSERT_TRUE(sim.SetLinkPath(link));
    ASSERT_TRUE(sim.Start());
    const std::string errors = (folder.path / "errors.txt").string();
    // The signal below needs the program's process id, so the test starts it directly instead of
    // through RunCli.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard error goes to a file that the parent can poll while the program still runs;
        // standard output is discarded.
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(KESTRAVA_CLI_PATH, KESTRAVA_CLI_PATH, "--port", link.c_str(), "--reconnect", "60", "stream",
                "--seconds", "60", static_cast<char*>(nullptr));
        // Reached only if execl fails. Leaving with _exit keeps the child from returning into the
        // test, where it would run the parent's destructors and the remaining tests.
        _exit(127);
    }
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(sim.Unplug());
    // The signal must wait for this text; sent earlier, it would interrupt the stream instead of
    // the wait for the monitor.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(errors).find("waiting up to") != std::string::npos; }, 10));
    ::kill(child, SIGINT);
    int status = 0;
    // WNOHANG makes waitpid return 0 while the program runs, so the polling goes on; the call that
    // returns the child's id also reaps it and fills status.
    const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5);
    // The program is killed and reaped before the ASSERT below can return, so a failure here
    // leaves no process behind.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "Ctrl-C did not end the wait";
    // Tells a regular exit from death by the signal itself, for which WEXITSTATUS has no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is the shell convention of 128 plus the signal number, 2 for SIGINT.
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadAll(errors);
    EXPECT_NE(ReadAll(errors).find("Interrupted."), std::string::npos) << ReadAll(errors);
}
}  // namespace
