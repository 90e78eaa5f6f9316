// kestrava-cli against monitors that misbehave without hanging up: a stream
// that freezes (and comes back), replies that trickle in a byte at a time, a
// register dump that never ends, and a port where nothing answers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "platform/SerialPort.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<double> JsonValues(const std::string& out) {
    std::vector<double> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '{') values.push_back(nlohmann::json::parse(line)["value"].get<double>());
    return values;
}

// The Measurement column of an acquisition file with the Index column.
std::vector<double> RecordedValues(const std::string& bytes) {
    std::vector<double> values;
    const size_t header = bytes.find("Index\tMeasurement");
    if (header == std::string::npos) return values;
    std::istringstream in(bytes.substr(bytes.find("\r\n", header) + 2));
    std::string line;
    while (std::getline(in, line)) {
        int index = 0;
        double value = 0;
        if (std::sscanf(line.c_str(), "%d\t%lf", &index, &value) == 2) values.push_back(value);
    }
    return values;
}

// A pseudo-terminal with nothing behind it: collects what a program sends.
class SilentPort {
public:
    SilentPort() {
        m_ok = OpenPseudoTerminal(m_pty, &m_slave);
        if (m_ok) m_reader = std::thread([this] { Run(); });
    }
    ~SilentPort() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_pty.masterFd >= 0) ::close(m_pty.masterFd);
        if (m_slave >= 0) ::close(m_slave);
    }
    bool Ok() const { return m_ok; }
    std::string Path() const { return m_pty.slavePath; }
    std::string Received() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }

private:
    void Run() {
        char buffer[256];
        while (!m_stop) {
            pollfd p{m_pty.masterFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(m_pty.masterFd, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.append(buffer, static_cast<size_t>(n));
        }
    }
    PseudoTerminal m_pty;
    int m_slave = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::mutex m_lock;
    std::string m_received;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(SilentMonitor, FrozenStreamEndsStreamWithNoValuesCode) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.freezeAfterValues = 25;  // 2.5 s into the stream, then nothing, no hang-up
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli("--port " + sim.SlavePath() + " --reconnect 0 stream --seconds 30 --format json", true);
    EXPECT_EQ(run.exitCode, 7) << run.out;
    EXPECT_LT(Seconds(start), 25.0);  // the silence ends it, not the 30 s asked for
    EXPECT_NE(run.out.find("The monitor TALVEN (" + sim.SlavePath() + ") has sent no value since "),
              std::string::npos)
        << run.out;
    EXPECT_LE(JsonValues(run.out).size(), 25u);
}

TEST(SilentMonitor, FrozenRecordingEndsAtItsLastMeasuredLine) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.freezeAfterValues = 40;  // 4 s into a 60-second recording
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const auto path =
        std::filesystem::temp_directory_path() / ("kestrava-frozen-" + std::to_string(getpid()) + ".acq");
    const CliRun run = RunCli("--port " + sim.SlavePath() + " --reconnect 0 record --file " + path.string() +
                                  " --rate 10 --duration 0:0:1:0 --index",
                              true);
    const std::string bytes = ReadFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(run.exitCode, 7) << run.out;
    EXPECT_EQ(run.out.find("completed successfully"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("because the monitor sent no more values"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("has sent no value since"), std::string::npos) << run.out;
    // The monitor's values are noisy: a line that repeats the one before it
    // holds no new measurement. The silence wrote 30 such lines; none is left
    // at the end, and the file ends with a whole line.
    const std::vector<double> values = RecordedValues(bytes);
    ASSERT_GE(values.size(), 10u) << bytes;
    EXPECT_LE(values.size(), 45u) << bytes;
    size_t repeats = 0;
    for (size_t i = values.size() - 1; i > 0 && values[i] == values[i - 1]; --i) ++repeats;
    EXPECT_LE(repeats, 2u) << bytes;
    // Lines are "index TAB value TAB", each after its line break; the last one is whole.
    const std::string last = bytes.substr(bytes.rfind("\r\n") + 2);
    int index = -1;
    double value = 0;
    char tail = 0;
    EXPECT_EQ(std::sscanf(last.c_str(), "%d\t%lf%c", &index, &value, &tail), 3) << last;
    EXPECT_EQ(tail, '\t') << last;
}

TEST(SilentMonitor, StreamThatComesBackInTimeGoesOn) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.freezeAfterValues = 10;
    options.freezeSeconds = 1.0;  // well under the silence limit
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const CliRun run = RunCli("--port " + sim.SlavePath() + " stream --count 25 --format json", true);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(JsonValues(run.out).size(), 25u) << run.out;
    EXPECT_EQ(run.out.find("no value since"), std::string::npos) << run.out;
}

TEST(SilentMonitor, EnergyModesWaitForPulsesWithoutAStall) {
    SimOptions options;
    options.family = FAMILY_QUILLON;
    options.head = "energy";
    options.freezeAfterValues = 3;  // the laser stops firing
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const CliRun run = RunCli("--port " + sim.SlavePath() + " stream --seconds 6 --format json", true);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("no value since"), std::string::npos) << run.out;
}

TEST(SilentMonitor, SlowRepliesAreReadWhole) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.level = 0.5;
    options.replyByteGapMs = 10;  // 6 to 10 ms between the bytes of every reply
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    const CliRun info = RunCli("--port " + sim.SlavePath() + " --baud 115200 info --json", false);
    ASSERT_EQ(info.exitCode, 0) << info.out;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j["version"], "Version 1.10");
    EXPECT_EQ(j["head_name"], sim.Monitor().Head().name);
    EXPECT_EQ(j["wavelength"], sim.Monitor().State().wavelength);
    EXPECT_EQ(j["unit"], "W");
    EXPECT_TRUE(j["settings_read"].get<bool>());

    // No tail of a reply becomes the first value: every value is the source's 0.5 W.
    const CliRun stream = RunCli("--port " + sim.SlavePath() + " --baud 115200 stream --count 5 --format json", true);
    ASSERT_EQ(stream.exitCode, 0) << stream.out;
    const std::vector<double> values = JsonValues(stream.out);
    ASSERT_EQ(values.size(), 5u);
    for (double v : values) EXPECT_NEAR(v, 0.5, 0.05) << stream.out;
}

TEST(SilentMonitor, DumpThatIsNotWholeLeavesSettingsUnread) {
    const char* replies[] = {
        ":000020003\r\n:000040000\r\n:000060020\r\n",  // records, but no end record
        "#$%&garbage without a single record\r\n",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        SimOptions options;
        options.family = FAMILY_TALVEN;
        options.statusReply = reply;
        CPtySimulator sim(options);
        ASSERT_TRUE(sim.Start());
        const CliRun run = RunCli("--port " + sim.SlavePath() + " --baud 115200 info --json", true);
        EXPECT_EQ(run.exitCode, 5) << run.out;
        EXPECT_NE(run.out.find("The settings of the monitor TALVEN could not be read"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"settings_read\": false"), std::string::npos) << run.out;
    }
}

TEST(SilentMonitor, PortWhereNothingAnswersGetsOnlyTheIdentification) {
    SilentPort port;
    ASSERT_TRUE(port.Ok());
    const CliRun run = RunCli("--port " + port.Path() + " info", true);
    EXPECT_EQ(run.exitCode, 4) << run.out;
    // Stop-stream and identification at each of the three baud rates, nothing else.
    EXPECT_EQ(port.Received(), "*CSU*VER*CSU*VER*CSU*VER") << port.Received();
    EXPECT_EQ(Count(run.out, "No monitor answered"), 1u) << run.out;
    EXPECT_EQ(run.out.find("could not be read"), std::string::npos) << run.out;
}

TEST(SilentMonitor, CtrlCWhileConnectingEndsWithin1Second) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        SilentPort port;
        ASSERT_TRUE(port.Ok());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(KESTRAVA_CLI_PATH, KESTRAVA_CLI_PATH, "--port", port.Path().c_str(), "info",
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the identification went out: the tool is inside its wait for the reply.
        const auto begun = std::chrono::steady_clock::now();
        while (port.Received().find("*VER") == std::string::npos && Seconds(begun) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, signal);
        const auto signalled = std::chrono::steady_clock::now();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_LT(Seconds(signalled), 1.0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        // Only the identification, then the stop-stream on the way out.
        const std::string received = port.Received();
        EXPECT_EQ(received.rfind("*CSU*VER", 0), 0u) << received;
        std::string rest = received.substr(8);
        EXPECT_TRUE(rest.empty() || rest == "*CSU") << received;
    }
}

TEST(SilentMonitor, CtrlCWhileTcpPeerIsSilentEndsWithin1Second) {
    // A peer that takes the connection and then answers nothing.
    CTcpSimulator sim([] {
        SimOptions o;
        o.answerNothing = true;
        return o;
    }());
    ASSERT_TRUE(sim.Start());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        const std::string address = "127.0.0.1:" + std::to_string(sim.Port());
        ::execl(KESTRAVA_CLI_PATH, KESTRAVA_CLI_PATH, "--tcp", address.c_str(), "info",
                static_cast<char*>(nullptr));
        _exit(127);
    }
    // The identification went out: the tool waits for its reply.
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*VER", 10000));
    ::kill(child, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_LT(Seconds(signalled), 1.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

}  // namespace
