#include "monitor/SerialLink.h"

#include <algorithm>
#include <cstdint>

#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"

CSerialLink::CSerialLink(CMonitorChannel& channel)
    : m_channel(channel), m_port(channel.SerialPort()) {}

bool CSerialLink::SendText(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_writeLock);
    CClock& clock = *m_channel.m_pClock;
    // The pacing of the bytes is the monitor's need, not a wait: never cut short.
    clock.Sleep(10);
    bool result = false;
    for (char c : bytes) {
        // A byte the driver does not take within 10 ms per byte + 1000 ms fails;
        // the following bytes are still attempted.
        result = m_port.WriteByte(static_cast<uint8_t>(c), 1010);
        if (!result && m_channel.m_bLinkLost) break;  // nothing more can leave a hung-up port
        clock.Sleep(static_cast<uint32_t>(std::max(0, m_channel.m_nByteDelayMs.load())));
    }
    TraceBytes(TraceDirection::Sent, "serial", bytes.data(), static_cast<long>(bytes.size()));
    clock.Sleep(10);
    return result;
}

std::string CSerialLink::TakeReceived(size_t maxBytes) {
    std::string out;
    uint8_t buffer[2048];
    while (out.size() < maxBytes) {
        const long n = m_port.Read(buffer, std::min(sizeof buffer, maxBytes - out.size()));
        if (n <= 0) break;
        TraceBytes(TraceDirection::Received, "serial", buffer, n);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return out;
}

void CSerialLink::ClearReceived() {
    // What is pending now; bytes still on their way are the next take's.
    while (!TakeReceived(4096).empty()) {
    }
}

void CSerialLink::Close() { m_port.Close(); }
