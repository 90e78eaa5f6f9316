// kestrava-cli against simulated monitors that go away or send hostile bytes:
// the link lost mid-stream over a serial port, TCP and the Bluetooth dongle,
// and lines or frames that must not become values.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "app/core/Disconnect.h"
#include "monitor/MonitorChannel.h"
#include "sim/BleDongleSimulator.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
SimOptions Options(int family, const char* head = "power", double level = 0.5) {
    SimOptions options;
    options.family = family;
    options.head = head;
    options.level = level;
    return options;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '{') lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(LostLink, SerialHangUpEndsStreamWithItsOwnExitCode) {
    CPtySimulator sim(Options(FAMILY_TALVEN));
    ASSERT_TRUE(sim.Start());
    sim.Monitor().CloseAfterValues(30);  // then the port hangs up, as a pulled adapter
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli("--port " + sim.SlavePath() + " --reconnect 0 stream --count 100000 --format json", true);
    EXPECT_EQ(run.exitCode, 6) << run.out;
    EXPECT_LT(Seconds(start), 60.0);  // ends by itself, no Ctrl-C
    EXPECT_NE(run.out.find("The connection to the monitor TALVEN (" + sim.SlavePath() + ") was lost."),
              std::string::npos)
        << run.out;
    EXPECT_LE(JsonLines(run.out).size(), 30u);
}

TEST(LostLink, RecordingEndsAtTheLastRealLine) {
    SimOptions options = Options(FAMILY_TALVEN);
    options.valuesPerSecond = 20;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    sim.Monitor().CloseAfterValues(40);  // about two seconds into a 60-second recording
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrava-lost-" + std::to_string(getpid()) + ".acq");
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli("--port " + sim.SlavePath() + " --reconnect 0 record --file " + path.string() +
                                  " --rate 10 --duration 0:0:1:0 --index",
                              true);
    const double took = Seconds(start);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::filesystem::remove(path);
    EXPECT_EQ(run.exitCode, 6) << run.out;
    EXPECT_LT(took, 50.0);
    EXPECT_NE(run.out.find("The acquisition stopped early at "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("because the monitor was disconnected"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The acquisition has completed successfully"), std::string::npos) << run.out;
    // The lines of the time the monitor was there, none of the 58 s after it
    // went; the file ends with a whole line and nothing else.
    const size_t header = bytes.find("Index\tMeasurement");
    ASSERT_NE(header, std::string::npos) << bytes;
    const std::string body = bytes.substr(bytes.find("\r\n", header) + 2);
    size_t lines = 0;
    for (size_t p = 0; p < body.size(); p = body.find("\r\n", p) + 2) {
        if (std::isdigit(static_cast<unsigned char>(body[p]))) ++lines;
        if (body.find("\r\n", p) == std::string::npos) break;
    }
    EXPECT_GE(lines, 5u);
    EXPECT_LE(lines, static_cast<size_t>(10 * took) + 10);
    EXPECT_LT(lines, 300u);
    // Lines are "index TAB value TAB"; the last one is whole.
    const std::string last = body.substr(body.rfind("\r\n") + 2);
    int index = -1;
    double value = 0;
    char tail = 0;
    EXPECT_EQ(std::sscanf(last.c_str(), "%d\t%lf%c", &index, &value, &tail), 3) << last;
    EXPECT_EQ(tail, '\t') << last;
}

TEST(LostLink, TcpPeerCloseEndsStreamAtOnce) {
    CTcpSimulator sim(Options(FAMILY_TALVEN));
    ASSERT_TRUE(sim.Start());
    sim.Monitor().CloseAfterValues(15);
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli("--tcp 127.0.0.1:" + std::to_string(sim.Port()) + " --reconnect 0 stream --seconds 40", true);
    EXPECT_EQ(run.exitCode, 6) << run.out;
    EXPECT_LT(Seconds(start), 30.0);  // not the 40 seconds asked for
    EXPECT_NE(run.out.find("The connection to the monitor TALVEN (Ethernet) was lost."), std::string::npos)
        << run.out;
}

TEST(LostLink, DonglePortGoneEndsStreamWithTheReadError) {
    CBleDongleSimulator sim;
    sim.AddMonitor(Options(FAMILY_ZEFIR), CBleDongleSimulator::DefaultAddress(1), "ZEFIR 0001");
    ASSERT_TRUE(sim.Start());
    auto run = std::async(std::launch::async, [&] {
        return RunCli("--ble --dongle " + sim.SlavePath() + " stream --seconds 60 --format json", true);
    });
    // Once values flow, the dongle is pulled out.
    ASSERT_TRUE(sim.Monitor(0).WaitForCommand("*CAU", 60000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto pulled = std::chrono::steady_clock::now();
    sim.Stop();
    const CliRun result = run.get();
    EXPECT_LT(Seconds(pulled), 30.0);
    EXPECT_EQ(result.exitCode, 6) << result.out;
    EXPECT_NE(result.out.find("ERROR: Reading data. "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("was lost."), std::string::npos) << result.out;
}

TEST(HostileStream, BadLinesNeverBecomeValues) {
    // The reader thread of a channel on the simulator's port, values as received.
    CPtySimulator sim(Options(FAMILY_TALVEN, "power", 0.5));
    ASSERT_TRUE(sim.Start());
    CMonitorChannel& channel = MainChannel();
    std::vector<float> raws;
    std::mutex lock;
    channel.m_onSample = [&](float, float raw) {
        std::lock_guard<std::mutex> guard(lock);
        raws.push_back(raw);
    };
    ASSERT_TRUE(channel.OpenSerialChannel(sim.SlavePath(), 115200));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sim.Monitor().InjectGarbage(std::string("nan\r\n0x1p4\r\n-infinity\r\n1e39\r\n1.5e-01\0junk\r\n", 43) +
                                std::string(20000, '9') + "\r\n" + std::string(20000, 'x') + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    DisconnectChannel(channel);
    channel.m_onSample = nullptr;
    ASSERT_GE(raws.size(), 10u);
    size_t kept = 0;
    for (float v : raws) {
        // The monitor's own values, and the one number in the junk (0.15).
        EXPECT_TRUE((v > 0.25f && v < 1.0f) || v == 0.15f) << v;
        kept += v == 0.15f;
    }
    EXPECT_EQ(kept, 1u);  // the NUL byte cut nothing away
}

TEST(HostileStream, StrayByteInTheSixByteStreamCostsOnlyItsFrame) {
    SimOptions options = Options(FAMILY_QUILLON_ZR);
    options.valuesPerSecond = 1000;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    auto run = std::async(std::launch::async, [&] {
        return RunCli("--port " + sim.SlavePath() + " turbo on --fixed-range --seconds 4", true);
    });
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*SS11", 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.Monitor().InjectGarbage(std::string(1, '\x55'));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.Monitor().InjectGarbage(std::string(1, '\x02'));
    const CliRun result = run.get();
    ASSERT_EQ(result.exitCode, 0) << result.out;
    int values = 0;
    double seconds = 0;
    const size_t at = result.out.find("Turbo on: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    ASSERT_EQ(std::sscanf(result.out.c_str() + at, "Turbo on: %d values in %lf s", &values, &seconds), 2);
    // Values keep arriving after the damage: most of the stream's 4 seconds.
    EXPECT_GT(values, 2000) << result.out;
}
}  // namespace
