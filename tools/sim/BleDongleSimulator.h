// Simulated Bluetooth monitors behind the emulated BGAPI dongle: each monitor
// is a device of the dongle; its commands arrive as attribute writes and its
// replies and value lines leave as notifications while it is connected.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/BleDongleSim.h"
#include "sim/SimMonitor.h"

class CBleDongleSimulator {
public:
    CBleDongleSimulator() = default;
    ~CBleDongleSimulator() { Stop(); }
    CBleDongleSimulator(const CBleDongleSimulator&) = delete;
    CBleDongleSimulator& operator=(const CBleDongleSimulator&) = delete;

    // Adds a monitor advertising name with the monitor service (before Start).
    size_t AddMonitor(const SimOptions& options, const BdAddr& address, const std::string& name);
    bool Start() { return m_dongle.Start(); }
    void Stop() { m_dongle.Stop(); }
    std::string SlavePath() const { return m_dongle.SlavePath(); }
    CBleDongleSim& Dongle() { return m_dongle; }
    CSimMonitor& Monitor(size_t index) { return *m_monitors[index]; }
    size_t MonitorCount() const { return m_monitors.size(); }

    // The address of the n-th default monitor: 00:07:80:00:00:nn.
    static BdAddr DefaultAddress(size_t n);

private:
    std::vector<std::unique_ptr<CSimMonitor>> m_monitors;
    CBleDongleSim m_dongle;
};
