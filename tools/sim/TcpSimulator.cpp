#include "sim/TcpSimulator.h"

#include <chrono>

CTcpSimulator::CTcpSimulator(const SimOptions& options) : m_monitor(options) {
    m_monitor.SetOutput([this](const std::string& bytes) { m_server.Send(bytes); });
    m_monitor.SetCloseHandler([this] { m_server.DropClient(); });
    m_server.SetReceiver([this](const uint8_t* data, size_t size) { m_monitor.OnReceived(data, size); });
}

CTcpSimulator::~CTcpSimulator() { Stop(); }

bool CTcpSimulator::Start(uint16_t port) {
    if (!m_server.Listen(port)) return false;
    m_bStop = false;
    m_poll = std::thread([this] {
        while (!m_bStop) {
            m_monitor.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    return true;
}

void CTcpSimulator::Stop() {
    m_bStop = true;
    if (m_poll.joinable()) m_poll.join();
    m_server.Stop();
}
