// A simulated monitor behind a TCP server on 127.0.0.1: the program connects
// as a client, the monitor hears its commands and answers with replies and
// value lines. The monitor's close request (or DropClient) ends the link from
// the monitor's side.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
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
    // Unplugs the monitor: the client's connection is closed and new ones are refused (the
    // listening socket is closed); the monitor is without power. False when not running.
    bool Unplug();
    bool Unplugged() const { return m_bUnplugged.load(); }
    // Plugs it back: the monitor in its power-on state (CSimMonitor::PowerCycle), with the
    // SetReturnSerial serial when one was set, listening again on the same port. False when
    // not unplugged or the port cannot be listened on again (it then stays unplugged).
    bool Replug();
    // Head serial number of the monitor that comes back at Replug; empty: the same monitor.
    void SetReturnSerial(const std::string& serial);
    uint16_t Port() const { return m_server.Port(); }
    bool HasClient() const { return m_server.HasClient(); }
    void DropClient() { m_server.DropClient(); }
    CSimMonitor& Monitor() { return m_monitor; }

private:
    void StartPolling();
    void StopPolling();

    CSimMonitor m_monitor;
    CTcpSimServer m_server;
    std::thread m_poll;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bUnplugged{false};
    // Start, Stop, Unplug and Replug, one caller at a time.
    std::mutex m_control;
    bool m_bStarted = false;
    std::string m_strReturnSerial;
};
