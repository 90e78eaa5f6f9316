/*
 * Joins each simulated monitor to a dongle device: writes and polls go in on the dongle's thread,
 * output returns through Notify.
 */
#include "sim/BleDongleSimulator.h"

size_t CBleDongleSimulator::AddMonitor(const SimOptions& options, const BdAddr& address,
                                       const std::string& name) {
    m_monitors.push_back(std::make_unique<CSimMonitor>(options));
    // The monitor stays at this address when the vector grows, so the callbacks may keep the
    // pointer.
    CSimMonitor* monitor = m_monitors.back().get();
    // Must equal the index AddDevice returns, so devices are added only here.
    const size_t index = m_monitors.size() - 1;
    monitor->SetOutput([this, index](const std::string& bytes) { m_dongle.Notify(index, bytes); });
    monitor->SetCloseHandler([this] { m_dongle.ForceDisconnect(); });
    SimBleDevice device;
    device.address = address;
    device.strName = name;
    device.services = {0x180F, 0x5CB7};
    device.onWrite = [monitor](const std::string& bytes) { monitor->OnReceived(bytes); };
    device.onPoll = [monitor] { monitor->Poll(); };
    return m_dongle.AddDevice(std::move(device));
}

// Stored lowest byte first: n = 0 gives 00:07:80:00:00:01.
BdAddr CBleDongleSimulator::DefaultAddress(size_t n) {
    return BdAddr{static_cast<uint8_t>(n + 1), 0x00, 0x00, 0x80, 0x07, 0x00};
}
