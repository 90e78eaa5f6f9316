// A Mosquitto broker of a test's own on 127.0.0.1 (passwords, an ACL,
// persistence in a temporary folder) and a client as a dashboard or an
// operator uses one; with the process helpers the tests start programs with.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mqtt_test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline pid_t Spawn(const std::vector<std::string>& args, const fs::path& output) {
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
inline int WaitExit(pid_t pid, double seconds) {
    // Waits on the process's own descriptor, which becomes readable when it ends.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(seconds * 1000));
        close(fd);
        if (ready <= 0) kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && !WIFSIGNALED(status) ? WEXITSTATUS(status) : -1;
}

inline int FreePort() {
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

inline bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

inline std::string Program(const std::string& name) {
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
    // Inside a WaitFor condition (which holds the lock).
    size_t CountOn(const std::string& leaf) {
        size_t n = 0;
        for (const auto& m : m_messages)
            if (m.topic.size() >= leaf.size() && m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0)
                ++n;
        return n;
    }
    // The state of the newest status message, "" before any.
    std::string LastState() {
        std::lock_guard<std::mutex> lock(m_lock);
        return LastStateLocked();
    }
    // The same, inside a WaitFor condition (which holds the lock).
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
}  // namespace mqtt_test
