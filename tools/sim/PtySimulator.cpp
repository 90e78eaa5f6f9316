#include "sim/PtySimulator.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/SerialPort.h"

CPtySimulator::CPtySimulator(const SimOptions& options) : m_monitor(options) {}

CPtySimulator::~CPtySimulator() { Stop(); }

bool CPtySimulator::Start() {
    if (m_thread.joinable()) return true;
    PseudoTerminal pty;
    int slave = -1;
    if (!OpenPseudoTerminal(pty, &slave)) return false;
    m_nSlaveFd = slave;
    m_nMasterFd = pty.masterFd;
    m_strSlavePath = pty.slavePath;
    m_monitor.SetOutput([this](const std::string& bytes) { Queue(bytes); });
    m_monitor.SetCloseHandler([this] { m_bCloseRequested = true; });
    m_bStop = false;
    m_bCloseRequested = false;
    m_bLinkOpen = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CPtySimulator::Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    m_monitor.SetOutput(nullptr);
    m_monitor.SetCloseHandler(nullptr);
    CloseFds();
}

void CPtySimulator::CloseLink() {
    if (!m_thread.joinable()) return;
    m_bCloseRequested = true;
    // Wait until the thread has closed the master end, so the caller sees the link gone.
    for (int i = 0; i < 2000 && m_bLinkOpen.load(); ++i) usleep(1000);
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
