// The operating-system side of a serial port: open with exclusive access,
// 8N1 without flow control, DTR and RTS raised, non-blocking reads and
// single-byte writes with a time-out. All platform calls of the serial link
// live in SerialPort.cpp so that another platform can supply its own twin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class PortWait { Quiet, Readable, HungUp };

enum class SerialOpenError { None, NotFound, Busy, AccessDenied, NotASerialPort, Other };

// The group that owns a device node ("dialout" when it cannot be read), for
// the hint that adds the user to it.
std::string SerialDeviceGroup(const std::string& path);
// A plain text for an open error, with a hint where one helps: permission
// denied names the device's group and the usermod command when that group may
// read and write the port (and is not root), else the port's owner, group
// and mode and the README's troubleshooting section (a udev rule).
std::string DescribeSerialOpenError(SerialOpenError error, const std::string& path);
// A few words for a list of ports: "permission denied", "in use by another program".
const char* SerialOpenErrorReason(SerialOpenError error);

class CSerialPort {
public:
    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens path for reading and writing, exclusively, and sets baud rate,
    // 8 data bits, no parity, one stop bit, no hardware or software flow
    // control, raw mode, then raises DTR and RTS (a pseudo-terminal refuses
    // the modem-line requests; that is not an error).
    SerialOpenError Open(const std::string& path, int baudRate);
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Reads what has arrived, without waiting: 0 when nothing is pending,
    // -1 on an error (device gone).
    long Read(uint8_t* buffer, size_t capacity);
    // Waits until bytes are pending or timeoutMs passes; true when readable.
    bool WaitReadable(int timeoutMs);
    // Waits as WaitReadable, and tells a port that hung up (the device went
    // away: the other end closed, the adapter was unplugged) from a quiet one.
    PortWait Wait(int timeoutMs);
    // True when the port reports a hang-up or an error now (data may still be pending).
    bool HungUp();
    // Writes one byte with a single write call, waiting at most timeoutMs for
    // the driver to take it.
    bool WriteByte(uint8_t byte, int timeoutMs);
    // Writes a block (used by links that are not paced per byte).
    bool WriteAll(const uint8_t* data, size_t size, int timeoutMs);
    void Close();

    // The settings in force (for tests): baud, data bits, parity, stop bits, flow control.
    struct LineSettings {
        int baud = 0;
        int dataBits = 0;
        bool parity = true;
        int stopBits = 0;
        bool hardwareFlow = true;
        bool softwareFlow = true;
    };
    bool ReadLineSettings(LineSettings& out) const;

private:
    int m_fd = -1;
};

// The output baud rate set on a terminal descriptor (0 when unknown).
int TerminalBaudRate(int fd);

// A pseudo-terminal pair: the master end for a simulated device and the path
// of the slave end, which a program opens as its serial port.
struct PseudoTerminal {
    int masterFd = -1;
    std::string slavePath;
};
// Opens a new pair in raw mode. The slave stays open inside (keepSlaveFd) so
// the master does not see a hang-up before the program opens it.
bool OpenPseudoTerminal(PseudoTerminal& out, int* keepSlaveFd);
