/*
 * Ties a simulated monitor to a TCP server: received bytes go into the monitor, its output goes to
 * the client, and its close request drops the client. A second thread polls the monitor about
 * every 2 ms while it is plugged in. Start, Stop, Unplug and Replug hold m_control, so the flags
 * and both threads change as one step.
 */
#include "sim/TcpSimulator.h"

#include <chrono>

CTcpSimulator::CTcpSimulator(const SimOptions& options) : m_monitor(options) {
    // Send's result is ignored: output produced while no client is connected is lost.
    m_monitor.SetOutput([this](const std::string& bytes) { m_server.Send(bytes); });
    m_monitor.SetCloseHandler([this] { m_server.DropClient(); });
    m_server.SetReceiver([this](const uint8_t* data, size_t size) { m_monitor.OnReceived(data, size); });
}

// Both threads use the members, so they must have ended before those are destroyed.
CTcpSimulator::~CTcpSimulator() { Stop(); }

bool CTcpSimulator::Start(uint16_t port) {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_server.Listen(port)) return false;
    m_bStarted = true;
    m_bUnplugged = false;
    StartPolling();
    return true;
}

void CTcpSimulator::Stop() {
    std::lock_guard<std::mutex> control(m_control);
    StopPolling();
    m_server.Stop();
    m_bStarted = false;
    m_bUnplugged = false;
}

bool CTcpSimulator::Unplug() {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_bStarted || m_bUnplugged) return false;
    StopPolling();
    m_server.Stop();
    m_bUnplugged = true;
    return true;
}

bool CTcpSimulator::Replug() {
    std::lock_guard<std::mutex> control(m_control);
    if (!m_bStarted || !m_bUnplugged) return false;
    // The monitor was without power while away: it comes back as switched on.
    m_monitor.PowerCycle(m_strReturnSerial);
    // The server remembers its port after Stop, so clients find the monitor where it was. On
    // failure polling stays off, and another Replug repeats the power cycle too.
    if (!m_server.Listen(m_server.Port())) return false;
    m_bUnplugged = false;
    StartPolling();
    return true;
}

void CTcpSimulator::SetReturnSerial(const std::string& serial) {
    std::lock_guard<std::mutex> control(m_control);
    m_strReturnSerial = serial;
}

void CTcpSimulator::StartPolling() {
    m_bStop = false;
    m_poll = std::thread([this] {
        while (!m_bStop) {
            m_monitor.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void CTcpSimulator::StopPolling() {
    m_bStop = true;
    if (m_poll.joinable()) m_poll.join();
}
