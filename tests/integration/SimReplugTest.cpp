// The simulated monitor unplugged and plugged back: over a pseudo-terminal with a stable
// link (in process and as the kestrava-sim program, on its signals and on its timer) and
// over TCP. A monitor that comes back is powered on again, or is another monitor.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/PtySimulator.h"
#include "sim/SimEncoding.h"
#include "sim/TcpSimulator.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Plays the part of a client that holds a port open while its simulated monitor goes away and
// returns. The tests write raw commands to a file descriptor, unplug, expect a hang-up, plug back
// and ask again, comparing serial number, version and settings from before and after. The same
// sequence runs on a simulator object in this process, on the program started as a child, and over
// TCP. Each helper that reads turns its timeout into one deadline and gives poll what is left of
// it, so replies that trickle in cannot stretch the wait.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at 0 because poll takes a negative timeout as "wait for ever"; with 0 it still
    // reports data that is already there.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sends a command and reads its one-line reply (up to "\n"); empty when none came in time.
std::string Ask(int fd, const std::string& command, int timeoutMs = 3000) {
    if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reply;
    // A reply may come in pieces, so they are joined until the last byte is a line feed. The
    // monitor must not be streaming: value lines would mix with the reply, which is why the tests
    // ask before they send "*CAU".
    while (reply.empty() || reply.back() != '\n') {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) return {};
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return {};
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

// Reads until the other end is gone: true when the read ends (end of file, or EIO of a
// pseudo-terminal whose master closed) in time. Bytes still on their way are skipped.
bool HangsUp(int fd, int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
        // Data is read before a hang-up is believed, since poll can report both at once. Without
        // data, a hang-up or error counts as gone, and any other event does not.
        if (!(p.revents & POLLIN)) return (p.revents & (POLLHUP | POLLERR)) != 0;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Any error but the two temporary ones counts as the end, so a TCP connection that was
        // reset passes like one that was closed.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

// Reads one level of the link without following it, so a link to a missing device still gives its
// target. A missing path or a plain file gives an empty string instead of an exception.
std::string LinkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrava-replug-XXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable string. On failure m_path stays
        // empty, and the destructor then has nothing to remove.
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// kestrava-sim as a program: its stdout and stderr read line by line.
class SimProgram {
public:
    explicit SimProgram(const std::vector<std::string>& arguments) {
        int out[2], err[2];
        // Close-on-exec keeps the child from inheriting the pipe ends; the copies dup2 makes on
        // stdout and stderr do not carry the flag and survive the exec. If a pipe cannot be made,
        // m_pid stays -1 and Running() is false.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<std::string> copies{KESTRAVA_SIM_PATH};
        copies.insert(copies.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into the strings of copies, which therefore must not change from here on.
        // Both are built before the fork, so the child has no memory to allocate before execv.
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            // Reached when execv failed. _exit skips the exit handlers and buffered output the
            // child inherited from the test program, which would otherwise run or appear twice.
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed its write ends, so when the program ends its pipes reach end of
        // file and NextLine returns at once instead of running into its timeout.
        m_out.fd = out[0];
        m_err.fd = err[0];
    }
    ~SimProgram() {
        // A test that leaves early through an ASSERT still has its program running; it is killed
        // and reaped here. After an earlier Wait the pid is -1 and nothing is sent.
        if (m_pid > 0) Wait(SIGKILL, 5000);
        if (m_out.fd >= 0) ::close(m_out.fd);
        if (m_err.fd >= 0) ::close(m_err.fd);
    }
    // True from a successful fork until Wait. It does not tell whether the exec worked or the
    // program has ended by itself; the first line on stdout shows that it is up.
    bool Running() const { return m_pid > 0; }
    // To be called while Running() is true: kill with a pid of -1 addresses every process the user
    // may signal.
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // The next line on stdout or stderr (without its "\n"); empty when none came in time.
    std::string OutLine(int timeoutMs = 5000) { return NextLine(m_out, timeoutMs); }
    std::string ErrLine(int timeoutMs = 5000) { return NextLine(m_err, timeoutMs); }
    // The next stderr line that starts with prefix, past the others (-v logs commands).
    std::string ErrLineStarting(const std::string& prefix, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string line = NextLine(m_err, MsLeft(deadline));
            // An empty result means timeout or end of file, but a blank line in the output ends
            // the search as well.
            if (line.empty() || line.compare(0, prefix.size(), prefix) == 0) return line;
        }
    }
    // Sends signal and waits for the end; the exit code, or -1 (killed when late).
    int Wait(int signal, int timeoutMs) {
        if (m_pid <= 0) return -1;
        // Signal 0 sends nothing: Wait(0, ...) is for a program that is expected to end by itself.
        if (signal) ::kill(m_pid, signal);
        // A pidfd becomes readable when its process ends, which gives a wait with a time limit
        // that waitpid does not have. When the limit passes, the program is killed and the result
        // is -1.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) ::kill(m_pid, SIGKILL);
            ::close(fd);
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the number may be given to another process, so it is forgotten and a second
        // Wait or the destructor leaves it alone.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    struct Stream {
        int fd = -1;
        std::string pending;
    };
    static std::string NextLine(Stream& s, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Looks at what is already buffered before polling. One read can bring two lines, such
            // as "a\nb\n": the first call returns "a", and the next finds "b" here with nothing
            // left to poll for.
            if (const size_t end = s.pending.find('\n'); end != std::string::npos) {
                std::string line = s.pending.substr(0, end);
                s.pending.erase(0, end + 1);
                return line;
            }
            pollfd p{s.fd, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return {};
            char buffer[256];
            const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
            if (n <= 0) return {};
            s.pending.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    Stream m_out, m_err;
};

// O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test, and
// O_CLOEXEC keeps the descriptor out of programs started later.
int OpenPort(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

TEST(SimReplug, LinkFollowsThePseudoTerminalAndTheMonitorComesBackPoweredOn) {
    TempFolder folder;
    const fs::path link = folder.Path() / "monitor";
    SimOptions options;
    options.family = FAMILY_TALVEN;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.SetLinkPath(link.string()));
    ASSERT_TRUE(sim.Start());
    const std::string firstPath = sim.SlavePath();
    EXPECT_EQ(LinkTarget(link), firstPath);

    const int before = OpenPort(link);
    ASSERT_GE(before, 0);
    const std::string version = Ask(before, "*VER");
    EXPECT_EQ(version, VersionReply(FAMILY_TALVEN));
    // Settings away from their defaults and the stream on, all lost with the power.
    ASSERT_EQ(::write(before, "*SCS22*PWC01550*CAU", 19), 19);
    // The three commands went out in one write of 6 + 9 + 4 = 19 bytes. "*CAU" is the last of
    // them, so when it is logged the range and the wavelength have been set.
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 5000));
    ASSERT_TRUE(sim.Monitor().State().streaming);
    ASSERT_EQ(sim.Monitor().State().range, 22);
    ASSERT_EQ(sim.Monitor().State().wavelength, 1550);

    ASSERT_TRUE(sim.Unplug());
    EXPECT_TRUE(sim.Unplugged());
    EXPECT_FALSE(sim.LinkOpen());
    EXPECT_FALSE(sim.Unplug()) << "already away";
    EXPECT_TRUE(HangsUp(before)) << "a reader of the old slave sees a hang-up";
    // Away, the name leads nowhere, as an unplugged adapter's.
    struct stat st {};
    // lstat does not follow links, so this shows that the link itself is gone and not merely left
    // pointing at a closed terminal.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
    const int away = OpenPort(link);
    // Saved straight away, because the checks that follow may change errno.
    const int openError = errno;
    EXPECT_EQ(away, -1);
    EXPECT_EQ(openError, ENOENT);

    const std::string secondPath = sim.Replug();
    ASSERT_FALSE(secondPath.empty());
    EXPECT_FALSE(sim.Unplugged());
    EXPECT_TRUE(sim.LinkOpen());
    EXPECT_EQ(sim.SlavePath(), secondPath);
    EXPECT_EQ(LinkTarget(link), secondPath);
    EXPECT_TRUE(sim.Replug().empty()) << "plugged in: nothing to come back from";

    // After the return the state is compared with the head's own defaults, which is how a monitor
    // that has lost its power is told from one that kept its settings.
    const SimState state = sim.Monitor().State();
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.range, sim.Monitor().Head().range);
    EXPECT_TRUE(state.autoRange);
    EXPECT_EQ(state.wavelength, sim.Monitor().Head().wavelength);

    const int after = OpenPort(link);
    ASSERT_GE(after, 0);
    EXPECT_EQ(Ask(after, "*VER"), version);
    ::close(before);
    ::close(after);

    sim.Stop();
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << "removed at the end";
}

TEST(SimReplug, ProgramOnSignalsComesBackAsAnotherMonitor) {
    TempFolder folder;
    const fs::path link = folder.Path() / "monitor";
    SimProgram sim({"--link", link.string(), "--return-as", "777001", "-v"});
    ASSERT_TRUE(sim.Running());
    // The program prints its slave path once the port can be used, so this line is also the signal
    // to go on.
    const std::string firstPath = sim.OutLine();
    ASSERT_FALSE(firstPath.empty());
    EXPECT_EQ(LinkTarget(link), firstPath);
    const int before = OpenPort(link);
    ASSERT_GE(before, 0);
    EXPECT_EQ(Ask(before, "*SNN"), "S/N:204517\r\n");

    sim.Signal(SIGUSR1);
    EXPECT_TRUE(HangsUp(before));
    ::close(before);
    // Waiting for this line before looking at the link keeps the test from checking while the
    // program is still taking it away.
    EXPECT_EQ(sim.ErrLineStarting("unplugged"), "unplugged");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));

    sim.Signal(SIGUSR2);
    const std::string secondPath = sim.OutLine();
    ASSERT_FALSE(secondPath.empty()) << "the new slave path on stdout";
    EXPECT_EQ(sim.ErrLineStarting("back on"), "back on " + secondPath);
    EXPECT_EQ(LinkTarget(link), secondPath);
    const int after = OpenPort(link);
    ASSERT_GE(after, 0);
    EXPECT_EQ(Ask(after, "*SNN"), "S/N:777001\r\n");
    ::close(after);

    // A return value of 0 means the program handled the signal and exited normally; had the signal
    // killed it, Wait would give -1. The link must be gone by then.
    EXPECT_EQ(sim.Wait(SIGTERM, 5000), 0);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST(SimReplug, ProgramTimerUnplugsAndReturnsAgainAndAgain) {
    TempFolder folder;
    const fs::path link = folder.Path() / "monitor";
    SimProgram sim({"--link", link.string(), "--unplug-after", "0.2", "--unplug-for", "0.3",
                    "--unplug-every", "0.3", "-v"});
    // Takes the first slave path off stdout, so that the loop reads the path of each return.
    ASSERT_FALSE(sim.OutLine().empty());
    const auto start = Clock::now();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(sim.ErrLineStarting("unplugged"), "unplugged");
        const std::string path = sim.OutLine();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(sim.ErrLineStarting("back on"), "back on " + path);
    }
    // Two rounds take 0.2 + 0.3 + 0.3 + 0.3 s of timer: not at once, not for ever.
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The timers add up to 1.1 s. The lower bound is 0.9 because the program's timer may have
    // started a little before the first path was read here.
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(sim.Wait(SIGINT, 5000), 0);
}

TEST(SimReplug, ProgramKeepsItsHandsOffAFileAtTheLinkPath) {
    TempFolder folder;
    const fs::path file = folder.Path() / "monitor";
    { std::ofstream(file) << "not a link"; }
    SimProgram sim({"--link", file.string()});
    EXPECT_NE(sim.ErrLine().find("is no symbolic link"), std::string::npos);
    // No signal is sent: the program must give up by itself, with exit code 2.
    EXPECT_EQ(sim.Wait(0, 5000), 2);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    // "not a link" is 10 bytes, so the file was neither replaced nor emptied.
    EXPECT_EQ(fs::file_size(file), 10u);
}

// Gives the connected socket, or -1 with the reason in *error. The reason is copied from errno
// before the socket is closed, since close may overwrite it; on success *error is left as it was.
int Connect(uint16_t port, int* error) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    *error = errno;
    ::close(s);
    return -1;
}

TEST(SimReplug, TcpRefusesWhileAwayAndAcceptsOnTheSamePortAfter) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    CTcpSimulator sim(options);
    sim.SetReturnSerial("555123");
    // Port 0 lets the system pick a free port, so the number is read back after the start and kept
    // for the comparison later.
    ASSERT_TRUE(sim.Start(0));
    const uint16_t port = sim.Port();
    int error = 0;
    const int before = Connect(port, &error);
    ASSERT_GE(before, 0) << std::strerror(error);
    EXPECT_EQ(Ask(before, "*SNN"), "S/N:204517\r\n");
    ASSERT_EQ(::write(before, "*CAU", 4), 4);
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*CAU", 5000));

    ASSERT_TRUE(sim.Unplug());
    EXPECT_TRUE(HangsUp(before)) << "the client's connection is dropped";
    ::close(before);
    EXPECT_EQ(Connect(port, &error), -1);
    // Refused, not timed out: nothing listens on the port while the monitor is away.
    EXPECT_EQ(error, ECONNREFUSED);

    ASSERT_TRUE(sim.Replug());
    EXPECT_FALSE(sim.Replug()) << "plugged in: nothing to come back from";
    EXPECT_EQ(sim.Port(), port);
    const int after = Connect(port, &error);
    ASSERT_GE(after, 0) << std::strerror(error);
    EXPECT_EQ(Ask(after, "*SNN"), "S/N:555123\r\n");
    EXPECT_FALSE(sim.Monitor().State().streaming);
    ::close(after);
    sim.Stop();
}
}  // namespace
