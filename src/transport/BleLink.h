// The Bluetooth LE link through a BGAPI dongle: the dongle's serial port, the
// scan for monitors, the connection and GATT discovery of the monitor's
// command characteristic, attribute writes of at most 20 bytes, the text of
// the monitor's notifications, and automatic reconnection.
//
// Threads: the dongle reader thread handles every dongle event; the worker
// thread runs the connection sequence and then cuts the received text into
// lines for the main frame; commands come from the user-interface thread and
// the worker. The receive buffer has one lock, the dongle writes another.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/ChannelNotice.h"
#include "monitor/ChannelTransport.h"
#include "platform/SerialPort.h"
#include "transport/BgapiCodec.h"
#include "transport/BgapiUnknownReport.h"

class CFrameBus;
class CUserInterface;

enum BleState {
    BLE_IDLE = 0,
    BLE_CONNECTING = 1,
    BLE_CONNECTED = 2,
    BLE_FINDING_SERVICES = 3,
    BLE_FINDING_ATTRIBUTES = 4,
    BLE_READY = 5,
    BLE_FAILED = 6
};

constexpr uint16_t BLE_MONITOR_SERVICE = 0x5CB7;
constexpr uint16_t BLE_COMMAND_CHARACTERISTIC = 0x5CBA;
constexpr size_t BLE_MAX_DEVICES = 64;
constexpr size_t BLE_RECEIVE_CAPACITY = 16384;
constexpr size_t BLE_WRITE_CHUNK = 20;

struct BleDevice {
    BdAddr address{};
    std::string strName;
};

// The dongle's serial port: a USB device 0x2458:0x0001, or a port whose
// description says Bluetooth; empty when none is found.
std::string FindDonglePort();

// What the worker needs of the channel and the main frame.
struct BleWorkerHooks {
    std::function<bool()> openChannel;      // the channel's Bluetooth opening sequence
    std::function<bool()> isBusy;           // the channel reads replies itself
    std::function<int()> family;            // the channel's family code
    std::function<std::string()> headName;  // for the device record
    std::function<std::string()> headSerial;
    std::function<void()> relayout;         // resize the display tabs
    std::function<void()> afterConnect;     // refresh after connection
    std::function<void()> linkLost;         // the dongle went away under a connected monitor
    CFrameBus* bus = nullptr;               // value and diagnostic lines go here
    NoticeSink report;                      // the wait (default: the link's own notices)
    std::string strRecordFolder;            // where the device record is kept
};

class CBleLink : public CChannelTransport {
public:
    CBleLink();
    ~CBleLink() override;
    CBleLink(const CBleLink&) = delete;
    CBleLink& operator=(const CBleLink&) = delete;

    // ---- dongle ----
    // Opens the dongle's port, asks it to scan and starts the reader thread.
    // On failure shows "Error Opening Serial Port" and stays closed.
    bool OpenDongle(const std::string& path);
    // Ends both threads, ends the scan, drops the connection, empties the
    // device table and closes the dongle (nothing when already closed).
    void StopDongle();
    bool IsDongleOpen() const;
    // Writes one packed command (header, then payload); nothing while the
    // dongle is closed. A failed write is reported and closes the dongle.
    bool SendBgapiCommand(const std::vector<uint8_t>& message);
    void Rescan();  // gap discover again; the table is kept

    // ---- devices and connection ----
    size_t DeviceCount() const;
    std::vector<BleDevice> Devices() const;
    // Remembers the target and sends gap connect direct (first connection).
    bool ConnectDevice(const BdAddr& address);
    BdAddr TargetAddress() const;
    BleState State() const { return static_cast<BleState>(m_nState.load()); }
    uint16_t WriteHandle() const { return m_wWriteHandle; }
    uint8_t ConnectionHandle() const { return m_nConnection; }
    uint16_t ServiceStart() const { return m_wServiceStart; }
    uint16_t ServiceEnd() const { return m_wServiceEnd; }

    // ---- text ----
    // Cuts text into 20-byte attribute writes; the last one holds the rest,
    // possibly nothing. False when any write failed or the dongle is closed.
    bool BleWriteText(const std::string& text);
    std::string ReceivedText() const;
    // The received text, then the buffer emptied.
    std::string TakeText();
    size_t ReceiveCount() const;

    // ---- worker ----
    // Starts the connection sequence and the line cutting on the worker thread.
    void StartWorker(BleWorkerHooks hooks);
    size_t InvalidLines() const { return m_nInvalidLines; }
    bool WorkerConnected() const { return m_bWorkerConnected; }

    // CChannelTransport
    bool SendText(const std::string& bytes) override { return BleWriteText(bytes); }
    std::string TakeReceived(size_t maxBytes) override;
    void ClearReceived() override;
    void Close() override { StopDongle(); }

    // The user interface for messages (default: the process-wide one), when
    // no sink is set.
    CUserInterface* m_pUi = nullptr;
    // Where the dongle's own messages go (no monitor is named: source is null).
    void SetNoticeSink(NoticeSink sink);
    // Where the dongle's diagnostic lines go (default: stderr, never stdout,
    // which may carry data). Set before the dongle is opened.
    std::function<void(const std::string& line)> m_onDiagnostic;
    // Messages outside the protocol tables since the dongle was opened.
    size_t UnknownMessages() const { return m_unknown.Count(); }
    // Handles one message as the reader thread does (used by the reader and tests).
    void HandleMessage(const BgapiMessage& message);

private:
    void DongleReaderThread();
    void BleWorkerThread(BleWorkerHooks hooks);
    void OnScanResponse(const std::vector<uint8_t>& payload);
    void OnConnectionStatus(const std::vector<uint8_t>& payload);
    void OnProcedureCompleted(const std::vector<uint8_t>& payload);
    void OnGroupFound(const std::vector<uint8_t>& payload);
    void OnFindInformationFound(const std::vector<uint8_t>& payload);
    void OnAttributeValue(const std::vector<uint8_t>& payload);
    void OnDisconnected();
    void JoinThreads();
    CUserInterface& Ui() const;
    void Report(const ChannelNotice& notice) const;
    mutable std::mutex m_noticeLock;
    NoticeSink m_onNotice;  // guarded by m_noticeLock
    // The worker waits here, at most timeoutMs, for the stop, for text from
    // the dongle (withText) and for a dongle that went away (withFailure).
    void WaitForWork(int timeoutMs, bool withText, bool withFailure);
    void WakeWorker();
    void Diagnostic(const std::string& line) const;
    void FlushUnknownReport() const;

    // Dongle port and its writes.
    mutable std::mutex m_writeLock;
    CSerialPort m_port;  // guarded by m_writeLock
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nState{BLE_IDLE};
    std::thread m_reader, m_worker;
    std::atomic<bool> m_bWorkerDone{true};
    std::atomic<bool> m_bWorkerConnected{false};
    std::atomic<size_t> m_nInvalidLines{0};
    mutable CBgapiUnknownReport m_unknown;
    CFrameBus* m_pWorkerBus = nullptr;

    // Device table and target.
    mutable std::mutex m_deviceLock;
    std::vector<BleDevice> m_devices;
    std::atomic<size_t> m_nDeviceCount{0};
    BdAddr m_target{};  // guarded by m_deviceLock

    std::atomic<uint8_t> m_nConnection{0};
    std::atomic<uint16_t> m_wServiceStart{0}, m_wServiceEnd{0}, m_wWriteHandle{0};

    // Receive buffer.
    mutable std::mutex m_receiveLock;
    std::condition_variable m_receiveCv;  // text arrived, the dongle failed, or stop
    std::vector<uint8_t> m_receive;       // at most BLE_RECEIVE_CAPACITY bytes
};
