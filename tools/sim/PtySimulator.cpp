#include "sim/PtySimulator.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/SerialPort.h"

namespace {
// True when nothing is at path or a symbolic link is; otherwise false with errno EEXIST
// (or the error of looking).
bool LinkOrNothingAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    errno = EEXIST;
    return false;
}

// Points the link at path to target in one step: a program opening path finds the old
// target or the new one, never nothing. False with errno on failure.
bool PointLink(const std::string& path, const std::string& target) {
    if (!LinkOrNothingAt(path)) return false;
    const std::filesystem::path link(path);
    const std::filesystem::path temporary =
        link.parent_path() / ("." + link.filename().string() + "." + std::to_string(::getpid()) + ".new");
    ::unlink(temporary.c_str());  // left over by a simulator that was killed
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

void RemoveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
}
}  // namespace

CPtySimulator::CPtySimulator(const SimOptions& options) : m_monitor(options) {}

CPtySimulator::~CPtySimulator() { Stop(); }

bool CPtySimulator::Start() {
    std::lock_guard<std::mutex> control(m_control);
    if (m_bStarted) return true;
    if (!OpenPairLocked()) return false;
    m_monitor.SetOutput([this](const std::string& bytes) { Queue(bytes); });
    m_monitor.SetCloseHandler([this] { m_bCloseRequested = true; });
    m_bStarted = true;
    m_bUnplugged = false;
    StartThreadLocked();
    return true;
}

// Opens a pair and points the link at its slave; on failure nothing stays open.
bool CPtySimulator::OpenPairLocked() {
    PseudoTerminal pty;
    int slave = -1;
    if (!OpenPseudoTerminal(pty, &slave)) return false;
    if (!m_strLinkPath.empty()) {
        if (!PointLink(m_strLinkPath, pty.slavePath)) {
            const int error = errno;
            ::close(slave);
            ::close(pty.masterFd);
            errno = error;
            return false;
        }
        m_bLinkMade = true;
    }
    m_nSlaveFd = slave;
    m_nMasterFd = pty.masterFd;
    m_strSlavePath = pty.slavePath;
    return true;
}

void CPtySimulator::StartThreadLocked() {
    m_bStop = false;
    m_bCloseRequested = false;
    m_bLinkOpen = true;
    m_thread = std::thread([this] { Run(); });
}

void CPtySimulator::JoinThreadLocked() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    CloseFds();
    m_queue.clear();
    m_nQueuedBytes = 0;
}

void CPtySimulator::Stop() {
    std::lock_guard<std::mutex> control(m_control);
    JoinThreadLocked();
    m_monitor.SetOutput(nullptr);
    m_monitor.SetCloseHandler(nullptr);
    if (m_bLinkMade) RemoveLink(m_strLinkPath);
    m_bLinkMade = false;
    m_bStarted = false;
    m_bUnplugged = false;
}

void CPtySimulator::CloseLink() {
    if (!m_thread.joinable()) return;
    m_bCloseRequested = true;
    // Wait until the thread has closed the master end, so the caller sees the link gone.
    for (int i = 0; i < 2000 && m_bLinkOpen.load(); ++i) usleep(1000);
}

std::string CPtySimulator::SlavePath() const {
    std::lock_guard<std::mutex> control(m_control);
    return m_strSlavePath;
}

bool CPtySimulator::SetLinkPath(const std::string& path) {
    std::lock_guard<std::mutex> control(m_control);
    if (m_bLinkMade && path != m_strLinkPath) RemoveLink(m_strLinkPath);
    m_bLinkMade = false;
    m_strLinkPath.clear();
    if (path.empty()) return true;
    if (!LinkOrNothingAt(path)) return false;
    // The folder must be there to hold the link (and its new version at each return).
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return false;
    // Started and plugged in: the link points at the slave at once.
    if (m_bStarted && !m_bUnplugged) {
        if (!PointLink(path, m_strSlavePath)) return false;
        m_bLinkMade = true;
    }
    m_strLinkPath = path;
    return true;
}

std::string CPtySimulator::LinkPath() const {
    std::lock_guard<std::mutex> control(m_control);
    return m_strLinkPath;
}

void CPtySimulator::SetReturnSerial(const std::string& serial) {
    std::lock_guard<std::mutex> control(m_control);
    m_strReturnSerial = serial;
}

bool CPtySimulator::Unplug() {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_bStarted || m_bUnplugged) return false;
    JoinThreadLocked();
    // An unplugged adapter takes its name with it: opening the link fails with ENOENT.
    if (m_bLinkMade) RemoveLink(m_strLinkPath);
    m_bUnplugged = true;
    return true;
}

std::string CPtySimulator::Replug() {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_bStarted || m_bLinkOpen.load()) return {};
    if (!m_bUnplugged) {
        // The monitor closed the link itself: away as if unplugged until the pair is back.
        JoinThreadLocked();
        if (m_bLinkMade) RemoveLink(m_strLinkPath);
        m_bUnplugged = true;
    }
    // The monitor was without power while away: it comes back as switched on.
    m_monitor.PowerCycle(m_strReturnSerial);
    if (!OpenPairLocked()) return {};
    m_bUnplugged = false;
    StartThreadLocked();
    return m_strSlavePath;
}

void CPtySimulator::CloseFds() {
    const int master = m_nMasterFd.exchange(-1);
    const int slave = m_nSlaveFd.exchange(-1);
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    m_bLinkOpen = false;
}

int CPtySimulator::CurrentBaud() const {
    const int slave = m_nSlaveFd.load();
    return TerminalBaudRate(slave >= 0 ? slave : m_nMasterFd.load());
}

bool CPtySimulator::BaudAccepted() const {
    const auto& bauds = m_monitor.Options().answerBauds;
    if (bauds.empty()) return true;
    return std::find(bauds.begin(), bauds.end(), CurrentBaud()) != bauds.end();
}

void CPtySimulator::Queue(const std::string& bytes) {
    // A program that stops reading must not make the simulator grow without end: past the
    // limit new output is lost, as in a monitor whose send buffer overflows.
    if (m_nQueuedBytes + bytes.size() > kMaxQueuedBytes) return;
    m_queue.push_back(bytes);
    m_nQueuedBytes += bytes.size();
}

void CPtySimulator::FlushQueue() {
    while (!m_queue.empty()) {
        std::string& front = m_queue.front();
        const ssize_t n = ::write(m_nMasterFd, front.data(), front.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // full (EAGAIN) or gone: try again later
        }
        m_nQueuedBytes -= static_cast<size_t>(n);
        if (static_cast<size_t>(n) < front.size()) {
            front.erase(0, static_cast<size_t>(n));
            return;
        }
        m_queue.pop_front();
    }
}

void CPtySimulator::Run() {
    uint8_t buffer[4096];
    while (!m_bStop.load()) {
        if (m_bCloseRequested.load()) {
            CloseFds();
            m_queue.clear();
            m_nQueuedBytes = 0;
            return;
        }
        pollfd p{m_nMasterFd, static_cast<short>(POLLIN | (m_queue.empty() ? 0 : POLLOUT)), 0};
        const int ready = ::poll(&p, 1, 2);
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_nMasterFd, buffer, sizeof buffer);
            if (n > 0) {
                // A monitor set to another speed sees only noise.
                if (BaudAccepted())
                    m_monitor.OnReceived(buffer, static_cast<size_t>(n));
                else
                    m_monitor.ResetInput();
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT)) {
            usleep(2000);  // nobody on the slave end: do not spin on the hang-up
        }
        m_monitor.Poll();
        FlushQueue();
    }
}
