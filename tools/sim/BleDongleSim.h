// An emulated BGAPI Bluetooth LE dongle on a pseudo-terminal: the program
// opens SlavePath() as the dongle's port. It answers the commands the link
// sends, reports scan responses of its devices (name and 16-bit service
// list, each sighting twice), connects, serves the monitor service 0x5CB7
// with the command characteristic 0x5CBA, hands attribute writes to the
// device and sends the device's output as 20-byte notifications. A forced
// disconnection tests the link's reconnection.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/BgapiCodec.h"

struct SimBleDevice {
    BdAddr address{};
    std::string strName;
    std::vector<uint16_t> services{0x5CB7};
    bool bAdvertiseName = true;
    // The monitor behind the device: receives written bytes, polled while connected.
    std::function<void(const std::string& bytes)> onWrite;
    std::function<void()> onPoll;
};

class CBleDongleSim {
public:
    static constexpr uint16_t kServiceStart = 0x0010, kServiceEnd = 0x0020;
    static constexpr uint16_t kCommandHandle = 0x0012;
    static constexpr uint8_t kConnection = 0;

    CBleDongleSim() = default;
    ~CBleDongleSim();
    CBleDongleSim(const CBleDongleSim&) = delete;
    CBleDongleSim& operator=(const CBleDongleSim&) = delete;

    // Devices are added before Start.
    size_t AddDevice(SimBleDevice device);
    bool Start();
    void Stop();
    std::string SlavePath() const { return m_strSlavePath; }

    // Output of the connected device (split into notifications of at most 20 bytes).
    void Notify(size_t device, const std::string& bytes);
    // The link is lost as if the monitor went out of range.
    void ForceDisconnect();
    // Raw bytes to the host (junk, unknown messages).
    void SendRaw(const std::vector<uint8_t>& bytes);

    bool Connected() const { return m_nConnected >= 0; }
    int ConnectedDevice() const { return m_nConnected; }
    size_t ConnectCount() const { return m_nConnects; }
    uint16_t LastIntervalMax() const { return m_wLastIntervalMax; }
    size_t GroupReads() const { return m_nGroupReads; }
    // Lengths of the attribute writes received, in order.
    std::vector<size_t> WriteLengths() const;
    std::string WrittenText() const;
    void ClearWrites();

private:
    void Run();
    void Handle(const BgapiMessage& command);
    void Send(const BgapiMessage& message);
    void SendScanResponses();

    std::vector<SimBleDevice> m_devices;
    std::string m_strSlavePath;
    int m_master = -1;
    int m_keepSlave = -1;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bScanning{false};
    std::atomic<int> m_nConnected{-1};
    std::atomic<int> m_nPendingConnect{-1};
    std::atomic<size_t> m_nConnects{0};
    std::atomic<size_t> m_nGroupReads{0};
    std::atomic<uint16_t> m_wLastIntervalMax{0};
    std::mutex m_writeLock;  // master-end writes
    mutable std::mutex m_logLock;
    std::vector<size_t> m_writeLengths;
    std::string m_strWritten;
};
