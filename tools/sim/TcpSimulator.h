// A simulated monitor behind a TCP server on 127.0.0.1: the program connects
// as a client, the monitor hears its commands and answers with replies and
// value lines. The monitor's close request (or DropClient) ends the link from
// the monitor's side.
#pragma once

#include <atomic>
#include <thread>

#include "sim/SimMonitor.h"
#include "sim/TcpServer.h"

class CTcpSimulator {
public:
    explicit CTcpSimulator(const SimOptions& options = {});
    ~CTcpSimulator();
    CTcpSimulator(const CTcpSimulator&) = delete;
    CTcpSimulator& operator=(const CTcpSimulator&) = delete;

    // Listens on port (0: a free one) and starts the monitor's clock thread.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return m_server.Port(); }
    bool HasClient() const { return m_server.HasClient(); }
    void DropClient() { m_server.DropClient(); }
    CSimMonitor& Monitor() { return m_monitor; }

private:
    CSimMonitor m_monitor;
    CTcpSimServer m_server;
    std::thread m_poll;
    std::atomic<bool> m_bStop{false};
};
