// kestrava-cli publish against a real Mosquitto broker on 127.0.0.1, with
// passwords and an ACL: values in order, a broker restart, the last will,
// refused logins and commands the ACL keeps from the monitor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "mqtt/MqttPublisher.h"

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

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or -1 when the program did not end in time (it is killed).
int WaitExit(pid_t pid, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

std::string Program(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return std::string(dir) + name;
    return "";
}

// A Mosquitto broker of the test's own: three users, each with a password,
// and an ACL that lets "bench" publish, "dashboard" read and "operator"
// command.
class CBroker {
public:
    explicit CBroker(const fs::path& dir) : m_dir(dir), m_port(FreePort()) {
        const std::string passwd = Program("mosquitto_passwd");
        for (const auto& [user, password] :
             {std::pair{"bench", "bench-pw"}, {"dashboard", "dash-pw"}, {"operator", "op-pw"}}) {
            const std::string command = passwd + (fs::exists(m_dir / "passwd") ? " -b " : " -c -b ") +
                                        (m_dir / "passwd").string() + " " + user + " " + password;
            EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        }
        std::ofstream(m_dir / "acl") << "user bench\ntopic readwrite lab/#\n\n"
                                        "user dashboard\ntopic read lab/#\n\n"
                                        "user operator\ntopic read lab/#\ntopic write lab/+/set\ntopic write lab/+/zero\n";
        std::ofstream(m_dir / "mosquitto.conf")
            << "listener " << m_port << " 127.0.0.1\n"
            << "allow_anonymous false\n"
            << "password_file " << (m_dir / "passwd").string() << "\n"
            << "acl_file " << (m_dir / "acl").string() << "\n"
            << "persistence true\npersistence_location " << m_dir.string() << "/\n"
            << "log_dest file " << (m_dir / "broker.log").string() << "\n"
            // Started by root, the broker would become the user "mosquitto",
            // who cannot read this folder: it stays who started it.
            << (geteuid() == 0 ? "user root\n" : "");
        chmod((m_dir / "passwd").c_str(), 0600);
        chmod((m_dir / "acl").c_str(), 0600);
        Start();
    }
    ~CBroker() { Stop(); }
    void Start() {
        m_pid = Spawn({Program("mosquitto"), "-c", (m_dir / "mosquitto.conf").string()}, m_dir / "broker.out");
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!Accepts(m_port) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);  // it saves its sessions and queued messages first
        WaitExit(m_pid, 10);
        m_pid = -1;
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& user) const { return "mqtt://" + user + "@127.0.0.1:" + std::to_string(m_port); }

private:
    fs::path m_dir;
    int m_port;
    pid_t m_pid = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained;
};

// A client as a dashboard or an operator uses one: a persistent session
// (the broker keeps its messages while it is away), QoS 1.
class CClient {
public:
    CClient(int port, const std::string& user, const std::string& password, const std::string& id) {
        static std::once_flag once;
        std::call_once(once, [] { mosquitto_lib_init(); });
        m_mosq = mosquitto_new(id.c_str(), false, this);
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            auto* c = static_cast<CClient*>(self);
            if (rc == 0 && !c->m_sub.empty()) mosquitto_subscribe(m, nullptr, c->m_sub.c_str(), 1);
            std::lock_guard<std::mutex> lock(c->m_lock);
            c->m_connected = rc == 0;
            c->m_changed.notify_all();
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            auto* c = static_cast<CClient*>(self);
            std::lock_guard<std::mutex> lock(c->m_lock);
            c->m_subscribed = true;
            c->m_changed.notify_all();
        });
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* c = static_cast<CClient*>(self);
            std::lock_guard<std::mutex> lock(c->m_lock);
            c->m_messages.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                           static_cast<size_t>(m->payloadlen)),
                                     m->retain});
            c->m_changed.notify_all();
        });
        m_port = port;
    }
    ~CClient() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    bool Connect(const std::string& subscription = {}) {
        m_sub = subscription;
        if (mosquitto_connect(m_mosq, "127.0.0.1", m_port, 5) != MOSQ_ERR_SUCCESS) return false;
        mosquitto_loop_start(m_mosq);
        return WaitFor([&] { return m_connected && (m_sub.empty() || m_subscribed); }, 10);
    }
    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }
    bool WaitFor(const std::function<bool()>& done, double seconds) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), done);
    }
    // Messages whose topic ends with `leaf`.
    std::vector<Received> On(const std::string& leaf) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Received> out;
        for (const auto& m : m_messages)
            if (m.topic.size() >= leaf.size() && m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0)
                out.push_back(m);
        return out;
    }
    size_t CountOn(const std::string& leaf) {
        size_t n = 0;
        for (const auto& m : m_messages)
            if (m.topic.size() >= leaf.size() && m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0)
                ++n;
        return n;
    }
    // The state of the newest status message, "" before any.
    std::string LastStateLocked() {
        for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it)
            if (it->topic.size() > 7 && it->topic.compare(it->topic.size() - 7, 7, "/status") == 0)
                return nlohmann::json::parse(it->payload).value("state", "");
        return "";
    }
    std::string MonitorName() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& m : m_messages) {
            const size_t slash = m.topic.find('/');
            const size_t last = m.topic.rfind('/');
            if (slash != std::string::npos && last > slash) return m.topic.substr(slash + 1, last - slash - 1);
        }
        return "";
    }

private:
    mosquitto* m_mosq;
    int m_port = 0;
    std::string m_sub;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_connected = false, m_subscribed = false;
    std::vector<Received> m_messages;
};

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
