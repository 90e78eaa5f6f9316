// A channel's serial port as its link: the commands leave paced byte by byte,
// as the monitors need, and what the port holds is taken without waiting.
// The port itself (CSerialPort) and whether it is open (m_hComPort) stay the
// channel's; the stream reader and the reply reads use the port directly.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "monitor/ChannelTransport.h"

class CMonitorChannel;
class CSerialPort;

class CSerialLink : public CChannelTransport {
public:
    // The channel's clock, byte delay and lost-link flag are looked at for
    // each send: an owner may change them while the link lives. The link
    // lives no longer than its channel.
    explicit CSerialLink(CMonitorChannel& channel);

    // 10 ms, then each byte followed by the channel's byte delay, then 10 ms;
    // false when the last byte tried was not taken.
    bool SendText(const std::string& bytes) override;
    // Whoever takes the received bytes must not race the stream reader: the
    // channel pauses it for an exchange.
    std::string TakeReceived(size_t maxBytes) override;
    void ClearReceived() override;
    void Close() override;

private:
    CMonitorChannel& m_channel;
    CSerialPort& m_port;
    // The reader thread's restart and the user-interface thread's commands
    // never mix their bytes.
    std::mutex m_writeLock;
};
