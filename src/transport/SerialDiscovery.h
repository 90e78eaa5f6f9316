// Serial discovery: the ports worth probing (standard ports ttyS0–ttyS3,
// ports of known USB-serial vendors, ports added by path), the "*VER" probe
// at 9600, 57600 and 115200 baud, and the list of monitors found.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialPort.h"

class CClock;

// One port as the system's enumeration reports it.
struct SystemPortInfo {
    std::string strName;          // device name: "ttyUSB0", "ttyS0"
    std::string strPath;          // "/dev/ttyUSB0"
    std::string strDescription;   // friendly description, may be empty
    std::string strManufacturer;  // USB manufacturer, may be empty
    std::string strProduct;       // USB product, may be empty
    int nVid = 0, nPid = 0;
};
// All serial ports the system knows (libserialport).
std::vector<SystemPortInfo> ListSystemPorts();

struct SerialDeviceEntry {
    std::string strPortName;  // shown in the list: "ttyUSB0", or the path for an added port
    std::string strPath;      // opened by the probe and the connection
    std::string strModel;
    int nBaudRate = 0;
};

// A port the scan could not open, and why.
struct SerialPortFailure {
    std::string strPortName;
    std::string strPath;
    SerialOpenError error = SerialOpenError::Other;
};

// The model text a "*VER" reply names; false when it names none or a VOSKA
// (recognised, but not listed).
bool IdentifyReplyText(const std::string& reply, std::string& model);

class CSerialDevice {
public:
    CSerialDevice();
    virtual ~CSerialDevice();
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Fills m_arrDeviceNames from the enumeration; true when not empty.
    virtual bool EnumerateDevices();
    bool IsCandidatePort(const std::string& portName) const;
    // Runs a scan on the calling thread (ignored while one runs).
    void ScanPorts(bool filtered);
    // Runs a scan on a worker thread; CancelScan stops it between probes.
    void StartScan(bool filtered);
    void CancelScan();
    void WaitScan();
    // False when no listed monitor answered; openError (when given) tells a
    // port that could not be opened at all.
    bool ProbePort(SerialDeviceEntry& entry, SerialOpenError* openError = nullptr);
    bool IsScanning() const { return m_bScanning; }

    // Ports that enumeration cannot see (pseudo-terminals); always probed.
    // firstBaud (when not 0) is tried first on that port: a port whose rate is
    // known (the built-in demo monitor) is found at it, not at a slower one.
    void AddPortPath(const std::string& path, int firstBaud = 0);
    // A port probed before all others (a scripted connection that knows its
    // port); empty: the usual order.
    void SetFirstPath(const std::string& path);
    // The list line of an entry: "MODEL - (PORT)".
    static std::string ListLine(const SerialDeviceEntry& entry);

    std::vector<SerialDeviceEntry> Entries() const;
    // The ports of the last scan that could not be opened: any added port, and
    // standard or enumerated ports that exist but are refused (permission
    // denied, in use). A standard port without hardware behind it is no news.
    std::vector<SerialPortFailure> Failures() const;
    std::vector<std::string> m_arrDeviceNames;
    int m_nSelected = -1;
    // The list target: receives one line per monitor found (from the scanning thread).
    std::function<void(const std::string& line)> m_onLine;
    // The port source (replaceable for tests).
    std::function<std::vector<SystemPortInfo>()> m_listPorts = ListSystemPorts;
    // A caller's stop flag, checked between probes like CancelScan (may be null).
    const std::atomic<bool>* m_pStop = nullptr;
    // The baud rates tried, in order.
    std::vector<int> m_baudRates{9600, 57600, 115200};
    // The standard ports that are always candidates (COM1–COM4 of other systems).
    std::vector<std::string> m_standardPorts{"ttyS0", "ttyS1", "ttyS2", "ttyS3"};
    CClock* m_pClock = nullptr;  // null: the process-wide clock

protected:
    // Texts kept by the vendor filter ("%s %s\n" of friendly name and manufacturer, upper case).
    virtual bool KeepDeviceText(const std::string& upperText, const SystemPortInfo& port) const;
    std::vector<SystemPortInfo> m_ports;  // from the last enumeration

private:
    CClock& Clock() const;
    std::vector<SerialDeviceEntry> m_vecEntries;
    std::vector<SerialPortFailure> m_vecFailures;
    mutable std::mutex m_lock;  // entries, failures
    std::vector<std::pair<std::string, int>> m_extraPaths;  // path, first rate to try (0: none)
    std::string m_strFirstPath;                              // guarded by m_lock
    std::atomic<bool> m_bScanning{false};
    std::atomic<bool> m_bCancel{false};
    std::thread m_worker;
};

// Upper-cases ASCII letters.
std::string UpperAscii(std::string text);

// The discovery object of the Bluetooth dongle: keeps the ports whose text
// says "BLUETOOTH", and the dongle's own USB identity 0x2458:0x0001.
class CBTDevice : public CSerialDevice {
protected:
    bool KeepDeviceText(const std::string& upperText, const SystemPortInfo& port) const override;
};
