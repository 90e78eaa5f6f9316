// kestrava-cli publish against a real Mosquitto broker on 127.0.0.1, with
// passwords and an ACL: values in order, a broker restart, the last will,
// refused logins and commands the ACL keeps from the monitor.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/MosquittoBroker.h"
#include "monitor/MonitorFamily.h"
#include "mqtt/MqttPublisher.h"
#include "sim/PtySimulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {
using namespace mqtt_test;
namespace fs = std::filesystem;

class MqttPublish : public ::testing::Test {
protected:
    void SetUp() override {
        if (Program("mosquitto").empty() || Program("mosquitto_passwd").empty())
            GTEST_SKIP() << "no mosquitto broker installed (scripts/install-deps.sh installs it)";
        char name[] = "/tmp/kestrava-mqtt-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
        std::ofstream(m_dir / "bench.pw") << "bench-pw\n";
        m_broker = std::make_unique<CBroker>(m_dir);
        ASSERT_TRUE(Accepts(m_broker->Port())) << ReadAll(m_dir / "broker.log");
    }
    void TearDown() override {
        m_broker.reset();
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    std::vector<std::string> Publish(std::vector<std::string> extra) {
        std::vector<std::string> args = {KESTRAVA_CLI_PATH, "--demo", "TALVEN", "publish",
                                         "--mqtt", m_broker->Url("bench"), "--password-file",
                                         (m_dir / "bench.pw").string(), "--topic", "lab"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Checks that the value messages hold seq 0, 1, 2, … (a repeat is allowed:
    // QoS 1 may deliver twice) with times that go forward; returns the values.
    static size_t CheckValues(const std::vector<Received>& messages) {
        std::set<uint64_t> seen;
        size_t values = 0;
        uint64_t expected = 0;
        for (const auto& m : messages) {
            const auto j = nlohmann::json::parse(m.payload);
            const uint64_t seq = j.at("seq");
            if (seen.count(seq)) continue;  // a repeat, after a reconnection
            EXPECT_EQ(seq, expected) << "a value message is missing or out of order";
            expected = seq + 1;
            seen.insert(seq);
            EXPECT_EQ(j.at("t").size(), j.at("v").size());
            EXPECT_EQ(j.at("unit"), "W");
            const std::string t0 = j.at("t0");
            EXPECT_EQ(t0.size(), 29u) << t0;  // 2026-12-16T14:02:11.123+01:00
            double last = -1;
            for (const auto& t : j.at("t")) {
                EXPECT_GE(t.get<double>(), last);
                last = t;
            }
            values += j.at("v").size();
        }
        return values;
    }
    static uint64_t PublishedValues(const std::string& output) {
        const size_t at = output.find(" values in ");
        if (at == std::string::npos) return 0;
        size_t start = output.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        return std::stoull(output.substr(start, at - start));
    }

    fs::path m_dir;
    std::unique_ptr<CBroker> m_broker;
};

TEST_F(MqttPublish, EveryValueArrivesInOrderWithTheStatusAroundThem) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-1");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    const pid_t pid = Spawn(Publish({"--seconds", "3"}), m_dir / "cli.out");
    ASSERT_EQ(WaitExit(pid, 40), 0) << ReadAll(m_dir / "cli.out");
    const std::string output = ReadAll(m_dir / "cli.out");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "disconnected"; }, 10)) << output;
    const auto values = dashboard.On("/values");
    ASSERT_GE(values.size(), 5u);
    EXPECT_EQ(CheckValues(values), PublishedValues(output)) << output;
    const auto status = dashboard.On("/status");
    ASSERT_GE(status.size(), 2u);
    const auto first = nlohmann::json::parse(status.front().payload);
    EXPECT_EQ(first.at("state"), "connected");
    EXPECT_EQ(first.at("model"), "TALVEN");
    EXPECT_FALSE(first.at("head_serial").get<std::string>().empty());
    EXPECT_NE(status.front().topic.find("lab/TALVEN"), std::string::npos) << status.front().topic;
}

// A monitor unplugged and plugged back: published as reconnecting while it
// is away, connected again when it is back, and its values go on.
TEST_F(MqttPublish, AMonitorAwayIsPublishedAsReconnecting) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.SetLinkPath((m_dir / "monitor").string()));
    ASSERT_TRUE(sim.Start());
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-away");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    std::vector<std::string> args = Publish({"--seconds", "14"});
    args.erase(args.begin() + 1, args.begin() + 3);  // not the demo monitor: the simulator's link
    args.insert(args.begin() + 1, {"--port", (m_dir / "monitor").string(), "--reconnect", "30"});
    const pid_t pid = Spawn(args, m_dir / "cli.out");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.CountOn("/values") >= 3; }, 20))
        << ReadAll(m_dir / "cli.out");
    ASSERT_TRUE(sim.Unplug());
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "reconnecting"; }, 20))
        << ReadAll(m_dir / "cli.out");
    const size_t before = dashboard.CountOn("/values");
    ASSERT_FALSE(sim.Replug().empty());
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "connected"; }, 30))
        << ReadAll(m_dir / "cli.out");
    EXPECT_TRUE(dashboard.WaitFor([&] { return dashboard.CountOn("/values") > before + 1; }, 20));
    EXPECT_EQ(WaitExit(pid, 60), 11) << ReadAll(m_dir / "cli.out");
}

TEST_F(MqttPublish, ABrokerRestartLosesNoValue) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-restart");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    const pid_t pid = Spawn(Publish({"--seconds", "12"}), m_dir / "cli.out");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.CountOn("/values") >= 5; }, 20))
        << ReadAll(m_dir / "cli.out");
    m_broker->Stop();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    m_broker->Start();
    ASSERT_EQ(WaitExit(pid, 60), 0) << ReadAll(m_dir / "cli.out");
    const std::string output = ReadAll(m_dir / "cli.out");
    EXPECT_NE(output.find("went away"), std::string::npos) << output;
    EXPECT_NE(output.find("Back on the MQTT broker"), std::string::npos) << output;
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "disconnected"; }, 20)) << output;
    EXPECT_EQ(CheckValues(dashboard.On("/values")), PublishedValues(output)) << output;
}

TEST_F(MqttPublish, TheLastWillSaysOfflineWhenTheProgramDies) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-will");
    ASSERT_TRUE(dashboard.Connect("lab/+/status"));
    const pid_t pid = Spawn(Publish({}), m_dir / "cli.out");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "connected"; }, 20))
        << ReadAll(m_dir / "cli.out");
    kill(pid, SIGKILL);
    WaitExit(pid, 10);
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "offline"; }, 20));
    // Retained: a dashboard that comes later learns it at once.
    CClient later(m_broker->Port(), "dashboard", "dash-pw", "dashboard-later");
    ASSERT_TRUE(later.Connect("lab/+/status"));
    ASSERT_TRUE(later.WaitFor([&] { return later.LastStateLocked() == "offline"; }, 10));
    const auto status = later.On("/status");
    EXPECT_TRUE(status.back().retained);
    EXPECT_EQ(nlohmann::json::parse(status.back().payload).at("model"), "TALVEN");
}

TEST_F(MqttPublish, ABrokerThatCannotBeUsedEndsWithItsOwnCodeAndReason) {
    struct Case {
        std::string url;
        std::string password;
        int exitCode;
        std::string says;
    };
    const std::string port = std::to_string(m_broker->Port());
    const std::vector<Case> cases = {
        {"mqtt://bench@127.0.0.1:" + port, "wrong", 9, "refused"},
        {"mqtt://bench@127.0.0.1:" + std::to_string(FreePort()), "bench-pw", 8, "Cannot reach"},
        {"mqtts://bench@127.0.0.1:" + port, "bench-pw", 10, "TLS"},
        {"http://127.0.0.1", "", 2, "mqtt://"},
    };
    for (const Case& c : cases) {
        std::ofstream(m_dir / "pw") << c.password << "\n";
        std::vector<std::string> args = {KESTRAVA_CLI_PATH, "--demo", "TALVEN", "publish", "--mqtt", c.url,
                                         "--topic", "lab", "--seconds", "2"};
        if (!c.password.empty()) args.insert(args.end(), {"--password-file", (m_dir / "pw").string()});
        const pid_t pid = Spawn(args, m_dir / "cli.out");
        EXPECT_EQ(WaitExit(pid, 40), c.exitCode) << c.url << "\n" << ReadAll(m_dir / "cli.out");
        EXPECT_NE(ReadAll(m_dir / "cli.out").find(c.says), std::string::npos) << ReadAll(m_dir / "cli.out");
    }
}

TEST_F(MqttPublish, OnlyTheUserTheAclAllowsCommandsTheMonitor) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-cmd");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    CClient op(m_broker->Port(), "operator", "op-pw", "operator-1");
    ASSERT_TRUE(op.Connect());
    const fs::path trace = m_dir / "wire.txt";
    std::vector<std::string> args = Publish({"--allow-commands", "--seconds", "20"});
    args.insert(args.begin() + 1, {"--trace", trace.string()});
    const pid_t pid = Spawn(args, m_dir / "cli.out");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "connected"; }, 20))
        << ReadAll(m_dir / "cli.out");
    const std::string name = dashboard.MonitorName();
    ASSERT_FALSE(name.empty());
    // The dashboard may read, not command: the broker drops its message.
    dashboard.Publish("lab/" + name + "/set", R"({"wavelength": 800})");
    op.Publish("lab/" + name + "/set", R"({"multiplier": 10000})");
    op.Publish("lab/" + name + "/set", R"({"wavelength": 1000})");
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.CountOn("/reply") >= 2; }, 30)) << ReadAll(m_dir / "cli.out");
    kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid, 30), 130);
    const auto replies = dashboard.On("/reply");
    ASSERT_EQ(replies.size(), 2u);
    const auto refused = nlohmann::json::parse(replies[0].payload);
    EXPECT_FALSE(refused.at("ok").get<bool>());
    EXPECT_NE(refused.at("message").get<std::string>().find("between 0.000199 and 5000"), std::string::npos)
        << refused.dump();
    const auto taken = nlohmann::json::parse(replies[1].payload);
    EXPECT_TRUE(taken.at("ok").get<bool>()) << taken.dump();
    EXPECT_EQ(taken.at("settings").at("wavelength"), 1000);
    const std::string wire = ReadAll(trace);
    EXPECT_NE(wire.find("PWC01000"), std::string::npos);
    EXPECT_EQ(wire.find("PWC00800"), std::string::npos) << "the dashboard's command reached the monitor";
}
}  // namespace

namespace {
// The queue's bound, straight on the publisher: while the broker is away the
// oldest value messages give way, the caller is told from which seq on, and
// what was kept goes out in order when the broker is back.
TEST_F(MqttPublish, AFullQueueDropsTheOldestValuesAndSaysWhich) {
    CClient dashboard(m_broker->Port(), "dashboard", "dash-pw", "dashboard-queue");
    ASSERT_TRUE(dashboard.Connect("lab/#"));
    MqttSettings settings;
    ASSERT_EQ(ParseBrokerUrl("mqtt://bench:bench-pw@127.0.0.1:" + std::to_string(m_broker->Port()), settings), "");
    settings.prefix = "lab";
    settings.queueLimitBytes = 4000;
    std::mutex lock;
    std::vector<std::string> notices;
    CMqttPublisher publisher(settings, "TEST_1", R"({"model":"TEST"})");
    publisher.m_onNotice = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        notices.push_back(text);
    };
    std::string why;
    ASSERT_EQ(publisher.Start(10, why), MqttFailure::None) << why;
    // A new unit ends a message: one message per value, made at once.
    auto add = [&](int first, int count) {
        for (int i = first; i < first + count; ++i)
            publisher.AddValue(std::chrono::system_clock::now(), static_cast<float>(i), i % 2 ? "W" : "J");
    };
    add(0, 10);
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.CountOn("/values") >= 9; }, 10));
    m_broker->Stop();
    ASSERT_TRUE(dashboard.WaitFor([&] { return !publisher.Connected(); }, 10));
    add(10, 200);  // far past 4000 bytes
    m_broker->Start();
    EXPECT_EQ(publisher.Stop("disconnected", 20), 0u);
    const auto counts = publisher.GetCounts();
    EXPECT_GT(counts.dropped, 0u);
    ASSERT_TRUE(dashboard.WaitFor([&] { return dashboard.LastStateLocked() == "disconnected"; }, 20));
    std::vector<uint64_t> seqs;
    for (const auto& m : dashboard.On("/values")) {
        const uint64_t seq = nlohmann::json::parse(m.payload).at("seq");
        if (seqs.empty() || seq > seqs.back()) seqs.push_back(seq);  // repeats after the reconnection aside
    }
    // What came: everything before the outage, then the newest, with one gap of the dropped.
    ASSERT_EQ(seqs.size() + counts.dropped, 210u);
    size_t gap = 0;
    for (size_t i = 1; i < seqs.size(); ++i)
        if (seqs[i] != seqs[i - 1] + 1) {
            ++gap;
            EXPECT_EQ(seqs[i] - seqs[i - 1] - 1, counts.dropped);
        }
    EXPECT_EQ(gap, 1u);
    EXPECT_EQ(seqs.back(), 209u);
    std::lock_guard<std::mutex> guard(lock);
    std::string all;
    for (const auto& n : notices) all += n + "\n";
    EXPECT_NE(all.find("queue is full"), std::string::npos) << all;
    EXPECT_NE(all.find(std::to_string(counts.dropped) + " value messages"), std::string::npos) << all;
}
}  // namespace
