// A byte link under a channel: its serial port (CSerialLink), the TCP socket
// or the Bluetooth LE dongle. The channel sends every command through it and
// takes the text received since the last take as a command's reply.
#pragma once

#include <cstddef>
#include <string>

class CChannelTransport {
public:
    virtual ~CChannelTransport() = default;
    // Sends 8-bit text; false when it could not be handed to the link.
    virtual bool SendText(const std::string& bytes) = 0;
    // Takes up to maxBytes of received, not yet taken bytes (8-bit text).
    virtual std::string TakeReceived(size_t maxBytes) = 0;
    // Drops everything received and not yet taken.
    virtual void ClearReceived() = 0;
    virtual void Close() = 0;
};
