/*
 * Drives a Bluetooth LE dongle on a serial port and turns what a connected monitor sends into
 * lines for the frame bus. A reader thread cuts the port's bytes into messages, whose handlers
 * fill the device list, move m_nState through service discovery to BLE_READY and append notified
 * text to m_receive. A worker thread waits for that state, opens the channel through its hooks,
 * then takes the text and posts the lines that fit the monitor's family. The call order is
 * OpenDongle, ConnectDevice, StartWorker, StopDongle. m_writeLock covers the port, m_deviceLock
 * the device list and target address, and m_receiveLock the received text and the worker's wait.
 */
#include "transport/BleLink.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "monitor/LineCutter.h"
#include "monitor/MonitorFamily.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"
#include "transport/BgapiTrace.h"
#include "transport/BleLines.h"
#include "transport/SerialDiscovery.h"

namespace {
// Given to the header write and again to the payload write, so one command can take about 2 × 1010
// = 2020 ms with m_writeLock held, and the reader cannot read meanwhile.
constexpr int kWriteTimeoutMs = 1010;
constexpr int kReadyWaitSeconds = 10;  // connection and service discovery
// gap connect direct: intervals in 1.25 ms units, time-out in 10 ms units.
constexpr uint16_t kIntervalMin = 32, kIntervalMaxFirst = 96, kIntervalMaxReconnect = 48;
// In these units a first connection asks for an interval of 40 to 120 ms (32 and 96 × 1.25), a
// reconnection for 40 to 60 ms, and the link counts as lost after 100 × 10 ms = 1 s of silence.
constexpr uint16_t kSupervisionTimeout = 100, kLatency = 0;

void PausePass() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
}  // namespace

// Returns the path of the first port whose bracketed name occurs in a device name the finder
// lists, or an empty path, which OpenDongle treats as a failed opening.
std::string FindDonglePort() {
    CBTDevice finder;
    finder.EnumerateDevices();
    for (const SystemPortInfo& port : finder.m_listPorts()) {
        // The brackets make the match exact: "(COM1)" is not found in a text ending in "(COM12)",
        // where a bare "COM1" would be.
        const std::string bracketed = "(" + UpperAscii(port.strName) + ")";
        for (const std::string& text : finder.m_arrDeviceNames)
            if (text.find(bracketed) != std::string::npos) return port.strPath;
    }
    return {};
}

// OnAttributeValue never fills the buffer beyond this capacity, so appending needs no
// reallocation.
CBleLink::CBleLink() { m_receive.reserve(BLE_RECEIVE_CAPACITY); }

// The threads run on this object's members, and destroying a std::thread that is still joinable
// ends the program, so both are dealt with here.
CBleLink::~CBleLink() { StopDongle(); }

CUserInterface& CBleLink::Ui() const { return m_pUi ? *m_pUi : DefaultUserInterface(); }

void CBleLink::SetNoticeSink(NoticeSink sink) {
    std::lock_guard<std::mutex> lock(m_noticeLock);
    m_onNotice = std::move(sink);
}

void CBleLink::Report(const ChannelNotice& notice) const {
    // The sink is copied under the lock and called outside it, so a sink may itself call
    // SetNoticeSink or Report without deadlock.
    NoticeSink sink;
    {
        std::lock_guard<std::mutex> lock(m_noticeLock);
        sink = m_onNotice;
    }
    if (sink)
        sink(notice);
    else
        ShowNotice(Ui(), notice);
}

bool CBleLink::OpenDongle(const std::string& path) {
    // Ends the threads of an earlier run first: assigning to a std::thread that is still joinable
    // would end the program.
    StopDongle();
    m_unknown.Reset();  // each dongle shows its own first faults
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        if (path.empty() || m_port.Open(path, 115200) != SerialOpenError::None) {
            m_port.Close();
        } else {
            m_bOpen = true;
        }
    }
    if (!m_bOpen) Report(ChannelNotice::Message("Error Opening Serial Port"));
    // Cleared only after StopDongle has dealt with the old threads and before the new reader
    // starts, which would otherwise leave its loop at once.
    m_bStop = false;
    if (m_bOpen) SendBgapiCommand(BgapiGapDiscover(1));
    // Started even when the opening failed: the reader then finds the port closed on its first
    // pass and ends, and the next StopDongle joins it.
    m_reader = std::thread(&CBleLink::DongleReaderThread, this);
    // Can be false although the port did open, when writing the discover command failed and closed
    // it again.
    return m_bOpen;
}

bool CBleLink::IsDongleOpen() const { return m_bOpen; }

bool CBleLink::SendBgapiCommand(const std::vector<uint8_t>& message) {
    // The packing functions return an empty message when a field cannot be packed; it is refused
    // here, before it is traced.
    if (message.size() < BGAPI_HEADER_SIZE) return false;
    TraceBgapiSent(message);
    int error = 0;
    {
        // Header and payload leave as two writes with no other command between them.
        std::lock_guard<std::mutex> lock(m_writeLock);
        // A closed port is no news to the user, so nothing is reported; StopDongle relies on this
        // when it sends its last commands after a failure.
        if (!m_port.IsOpen()) return false;
        const bool ok =
            m_port.WriteAll(message.data(), BGAPI_HEADER_SIZE, kWriteTimeoutMs) &&
            (message.size() == BGAPI_HEADER_SIZE ||
             m_port.WriteAll(message.data() + BGAPI_HEADER_SIZE,
                             message.size() - BGAPI_HEADER_SIZE, kWriteTimeoutMs));
        if (ok) return true;
        // Read before Close, which may change errno; EIO is used when no error number was set.
        error = errno ? errno : EIO;
        // A dongle that cannot be written is closed; the program goes on.
        m_port.Close();
        m_bOpen = false;
        m_nState = BLE_FAILED;
    }
    char text[64];
    std::snprintf(text, sizeof text, "ERROR: Writing data. %d", error);
    // Reported after m_writeLock is released, because a sink that sends a command or stops the
    // dongle needs that lock.
    Report(ChannelNotice::Message(text));
    return false;
}

void CBleLink::Rescan() { SendBgapiCommand(BgapiGapDiscover(1)); }

size_t CBleLink::DeviceCount() const { return m_nDeviceCount; }

// Returns a copy, so the caller can walk through it while the reader adds devices.
std::vector<BleDevice> CBleLink::Devices() const {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    return m_devices;
}

BdAddr CBleLink::TargetAddress() const {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    return m_target;
}

bool CBleLink::ConnectDevice(const BdAddr& address) {
    {
        std::lock_guard<std::mutex> lock(m_deviceLock);
        // Stored before the command goes out: OnDisconnected reconnects to this address and the
        // worker names the device record after it.
        m_target = address;
    }
    // True means that the command was written, not that the monitor is connected; that shows later
    // in m_nState.
    return SendBgapiCommand(BgapiGapConnectDirect(address, 0, kIntervalMin, kIntervalMaxFirst,
                                                  kSupervisionTimeout, kLatency));
}

bool CBleLink::BleWriteText(const std::string& text) {
    bool ok = true;
    size_t pos = 0;
    while (true) {
        const std::string chunk = text.substr(std::min(pos, text.size()), BLE_WRITE_CHUNK);
        const std::vector<uint8_t> bytes(chunk.begin(), chunk.end());
        // The send stands before "&& ok", so the remaining chunks are still sent after one fails,
        // and the result is true only if all were written.
        ok = SendBgapiCommand(BgapiAttributeWrite(m_nConnection, m_wWriteHandle, bytes)) && ok;
        pos += BLE_WRITE_CHUNK;
        // The test is "greater than", so a text of exactly two chunks goes out as three writes,
        // the last one empty, and an empty text as one empty write.
        if (pos > text.size()) break;
    }
    return ok;
}

std::string CBleLink::ReceivedText() const {
    // Looks at the text without taking it; TakeText returns the same characters and empties the
    // buffer.
    std::lock_guard<std::mutex> lock(m_receiveLock);
    std::string text(m_receive.begin(), m_receive.end());
    std::erase(text, '\0');
    return text;
}

std::string CBleLink::TakeText() {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    std::string text(m_receive.begin(), m_receive.end());
    m_receive.clear();
    std::erase(text, '\0');  // NUL bytes are dropped, never taken as the end
    return text;
}

// Counts raw bytes, NULs included, so it can exceed the length of the text taken: 5 bytes with one
// NUL give 4 characters.
size_t CBleLink::ReceiveCount() const {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    return m_receive.size();
}

// The limit is ignored: the whole buffer is handed over.
std::string CBleLink::TakeReceived(size_t /*maxBytes*/) { return TakeText(); }

void CBleLink::ClearReceived() {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    m_receive.clear();
}

// ---- dongle reader ----

void CBleLink::DongleReaderThread() {
    // Local to the thread, so half a message left by one dongle is not joined to the first bytes
    // of the next.
    CBgapiStreamParser parser;
    uint8_t buffer[512];
    while (!m_bStop) {
        long n = 0;
        bool open = false;
        int error = 0;
        {
            std::lock_guard<std::mutex> lock(m_writeLock);
            open = m_port.IsOpen();
            if (open) {
                // The wait happens with m_writeLock held, so it is kept short: a command from
                // another thread can only leave between two passes.
                const PortWait state = m_port.Wait(1);
                if (state == PortWait::Readable) {
                    n = m_port.Read(buffer, sizeof buffer);
                    if (n == 0 && m_port.HungUp()) n = -1;  // readable, yet at its end
                } else if (state == PortWait::HungUp) {
                    n = -1;
                }
            }
            if (n < 0) {  // the dongle is gone: closed, and the user is told
                error = errno ? errno : EIO;
                m_port.Close();
            }
        }
        if (n < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "ERROR: Reading data. %d", error);
            Report(ChannelNotice::Message(text));
            // Marked failed once the user has been told.
            m_nState = BLE_FAILED;
            m_bOpen = false;
            // The worker's wait tests both m_nState and m_bOpen, so it is woken after both are
            // set.
            WakeWorker();
        }
        // Without a dongle there is nothing left to read: the reader ends
        // (opening the dongle again starts a new one).
        if (!open || n < 0) break;
        if (n == 0) continue;
        parser.Feed(buffer, static_cast<size_t>(n));
        while (auto message = parser.Next()) HandleMessage(*message);
    }
    // Reached on a stop as well as on a lost port, so messages counted since the last summary are
    // still shown.
    FlushUnknownReport();
}

void CBleLink::Diagnostic(const std::string& line) const {
    if (m_onDiagnostic) m_onDiagnostic(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

void CBleLink::FlushUnknownReport() const {
    const std::string summary = m_unknown.Flush();
    if (!summary.empty()) Diagnostic(summary);
}

void CBleLink::HandleMessage(const BgapiMessage& m) {
    // Traced before the check for known messages, so unknown ones appear in the trace too.
    TraceBgapiReceived(m);
    if (!bgapi::IsKnownMessage(m.bEvent, m.nClass, m.nId)) {
        // Shown once per kind and counted, so that a dongle sending garbage
        // cannot flood the console.
        const std::string line = m_unknown.Note(m.nClass, m.nId, DefaultClock().GetTickCount());
        if (!line.empty()) Diagnostic(line);
        return;
    }
    if (!m.bEvent) return;  // responses carry nothing the link needs
    using namespace bgapi;
    if (m.nClass == CLASS_GAP && m.nId == EVT_SCAN_RESPONSE) OnScanResponse(m.payload);
    else if (m.nClass == CLASS_CONNECTION && m.nId == EVT_CONNECTION_STATUS)
        OnConnectionStatus(m.payload);
    else if (m.nClass == CLASS_CONNECTION && m.nId == EVT_CONNECTION_DISCONNECTED)
        OnDisconnected();
    else if (m.nClass == CLASS_ATTCLIENT && m.nId == EVT_PROCEDURE_COMPLETED)
        OnProcedureCompleted(m.payload);
    else if (m.nClass == CLASS_ATTCLIENT && m.nId == EVT_GROUP_FOUND) OnGroupFound(m.payload);
    else if (m.nClass == CLASS_ATTCLIENT && m.nId == EVT_FIND_INFORMATION_FOUND)
        OnFindInformationFound(m.payload);
    else if (m.nClass == CLASS_ATTCLIENT && m.nId == EVT_ATTRIBUTE_VALUE)
        OnAttributeValue(m.payload);
}

void CBleLink::OnScanResponse(const std::vector<uint8_t>& payload) {
    const auto scan = ParseScanResponse(payload);
    if (!scan) return;
    std::lock_guard<std::mutex> lock(m_deviceLock);
    // A device advertises again and again; one already listed is left as it is, with the name it
    // was first seen with.
    for (const BleDevice& d : m_devices)
        if (d.address == scan->sender) return;
    const AdvertisingSummary ad = ParseAdvertisingData(scan->data);
    // Both must come in the same packet. A device whose packet lacks one is not stored, so a later
    // packet with both can still add it.
    if (!ad.bHasServiceList || !ad.bHasName) return;
    if (m_devices.size() >= BLE_MAX_DEVICES) {
        m_nState = BLE_FAILED;
        return;
    }
    m_devices.push_back(BleDevice{scan->sender, ad.strName});
    m_nDeviceCount = m_devices.size();
}

void CBleLink::OnConnectionStatus(const std::vector<uint8_t>& payload) {
    const auto status = ParseConnectionStatus(payload);
    // Bit 0 of the flags says that the connection exists; a status without it changes nothing.
    if (!status || !(status->flags & 0x01)) return;
    m_nState = BLE_CONNECTED;
    // A known write handle means the services were searched before, as after a dropped link. Only
    // the connection number is renewed, and the link is ready without a new search.
    if (m_wWriteHandle != 0) {
        m_nConnection = status->connection;
        m_nState = BLE_READY;
        return;
    }
    m_nState = BLE_FINDING_SERVICES;
    // Asks for the primary services (0x2800 in the GATT standard) over the whole handle range, 1
    // to 0xFFFF. The answers come as OnGroupFound calls, then one OnProcedureCompleted.
    SendBgapiCommand(BgapiReadByGroupType(status->connection, 1, 0xFFFF, 0x2800));
}

void CBleLink::OnGroupFound(const std::vector<uint8_t>& payload) {
    const auto group = ParseGroupFound(payload);
    if (!group || m_nState != BLE_FINDING_SERVICES || group->uuid.size() < 2) return;
    // The UUID comes low byte first: the bytes 0x00 0x28 give 0x2800.
    const uint16_t uuid = static_cast<uint16_t>(group->uuid[0] | (group->uuid[1] << 8));
    // Handle 0 is not valid in the attribute protocol, so it serves as "not found yet"; the first
    // matching service is kept.
    if (uuid != BLE_MONITOR_SERVICE || m_wServiceStart != 0) return;
    m_wServiceStart = group->start;
    m_wServiceEnd = group->end;
}

// The same event ends the service search and the attribute search, and m_nState tells which one.
// In other states, such as BLE_READY after a write, it is ignored.
void CBleLink::OnProcedureCompleted(const std::vector<uint8_t>& payload) {
    const auto done = ParseProcedureCompleted(payload);
    if (!done) return;
    if (m_nState == BLE_FINDING_SERVICES) {
        // The search ended without the monitor's service, so there is no handle range to look
        // through.
        if (m_wServiceStart == 0) {
            m_nState = BLE_FAILED;
            return;
        }
        m_nState = BLE_FINDING_ATTRIBUTES;
        SendBgapiCommand(BgapiFindInformation(done->connection, m_wServiceStart, m_wServiceEnd));
    } else if (m_nState == BLE_FINDING_ATTRIBUTES) {
        if (m_wWriteHandle == 0) {
            m_nState = BLE_FAILED;
            return;
        }
        // Set before the state, because the worker opens the channel, which may write to this
        // connection, as soon as it sees BLE_READY.
        m_nConnection = done->connection;
        m_nState = BLE_READY;
        WakeWorker();  // the channel may open now
    }
}

void CBleLink::OnFindInformationFound(const std::vector<uint8_t>& payload) {
    const auto info = ParseFindInformationFound(payload);
    if (!info || info->uuid.size() < 2) return;
    const uint16_t uuid = static_cast<uint16_t>(info->uuid[0] | (info->uuid[1] << 8));
    if (uuid == BLE_COMMAND_CHARACTERISTIC) m_wWriteHandle = info->handle;
}

void CBleLink::OnAttributeValue(const std::vector<uint8_t>& payload) {
    const auto value = ParseAttributeValue(payload);
    if (!value || value->value.empty()) return;
    std::lock_guard<std::mutex> lock(m_receiveLock);
    // A full buffer drops notifications until the text is taken.
    if (m_receive.size() + value->value.size() > BLE_RECEIVE_CAPACITY) return;
    m_receive.insert(m_receive.end(), value->value.begin(), value->value.end());
    m_receiveCv.notify_all();
}

// Returns on a stop, on the chosen events or after the time-out, without telling which, so the
// caller checks again. The failure condition stays true once met: a worker that does not act on it
// must pass withFailure as false, or its loop would spin.
void CBleLink::WaitForWork(int timeoutMs, bool withText, bool withFailure) {
    std::unique_lock<std::mutex> lock(m_receiveLock);
    m_receiveCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_bStop || (withText && !m_receive.empty()) ||
               (withFailure && !m_bOpen && m_nState == BLE_FAILED);
    });
}

// Must not be called with m_receiveLock held, since the mutex is not recursive.
void CBleLink::WakeWorker() {
    // Taken and released so that a worker between its check and its wait
    // cannot miss the change.
    { std::lock_guard<std::mutex> lock(m_receiveLock); }
    m_receiveCv.notify_all();
}

void CBleLink::OnDisconnected() {
    // StopDongle sets BLE_IDLE before it disconnects, so a link closed on purpose is not opened
    // again.
    if (m_nState == BLE_IDLE) return;
    TraceEvent("lost link: ble connection dropped, reconnecting");
    m_nState = BLE_CONNECTING;
    SendBgapiCommand(BgapiGapConnectDirect(TargetAddress(), 0, kIntervalMin, kIntervalMaxReconnect,
                                           kSupervisionTimeout, kLatency));
}

// ---- worker ----

void CBleLink::StartWorker(BleWorkerHooks hooks) {
    // A worker that has ended stays joinable until StopDongle joins it, so until then a second
    // call does nothing.
    if (m_worker.joinable()) return;
    // Reset before the thread starts: a value left from the last worker would make JoinThreads
    // skip its pumping and block in join while the worker waits for that same thread.
    m_bWorkerDone = false;
    m_bWorkerConnected = false;
    // Copied here because the next line moves the hooks into the thread.
    m_pWorkerBus = hooks.bus;
    m_worker = std::thread(&CBleLink::BleWorkerThread, this, std::move(hooks));
}

void CBleLink::BleWorkerThread(BleWorkerHooks hooks) {
    auto report = [this, &hooks](const ChannelNotice& notice) {
        if (hooks.report)
            hooks.report(notice);
        else
            Report(notice);
    };
    report(ChannelNotice::WaitBegin("Please wait...", "Wait for me to do my stuff..."));
    if (hooks.relayout) hooks.relayout();
    report(ChannelNotice::WaitText("Connecting..."));
    {
        // A command written before the monitor's command characteristic is
        // found would go to no handle and be lost: the channel opens once
        // the link is ready (or has failed, or the time is up).
        std::unique_lock<std::mutex> lock(m_receiveLock);
        m_receiveCv.wait_for(lock, std::chrono::seconds(kReadyWaitSeconds), [this] {
            return m_bStop || m_nState == BLE_READY || m_nState == BLE_FAILED;
        });
    }
    // Drops text that came during the wait, so that opening the channel starts with an empty
    // buffer; the second clearing keeps leftover replies from being read as value lines.
    ClearReceived();
    // Without a hook the channel counts as opened.
    const bool opened = hooks.openChannel ? hooks.openChannel() : true;
    ClearReceived();
    report(ChannelNotice::WaitEnd());
    if (hooks.afterConnect) hooks.afterConnect();
    m_bWorkerConnected = opened;
    if (hooks.headName && hooks.headSerial)
        WriteBleDeviceRecord(hooks.strRecordFolder, TargetAddress(), hooks.headName(),
                             hooks.headSerial());

    CLineCutter pending;  // bounded, like the serial stream's text
    bool busy = false;
    while (!m_bStop) {
        // Text is taken as soon as it arrives; while an exchange of the
        // channel's own reads the replies, the worker only looks again now
        // and then.
        WaitForWork(busy ? 5 : 100, !busy, opened);
        // BLE_FAILED alone is not enough: it is also set with the dongle still open, when the
        // service is missing or the device list is full. A channel that never opened has no link
        // to lose.
        if (opened && !m_bStop && !m_bOpen && m_nState == BLE_FAILED) {
            // The dongle went away (its port hung up or failed): the monitor
            // is lost; a dropped radio link instead reconnects by itself.
            if (hooks.linkLost) hooks.linkLost();
            break;
        }
        busy = hooks.isBusy && hooks.isBusy();
        // The text stays in m_receive for the exchange that is waiting for it.
        if (busy) continue;
        // An unfinished line stays in the cutter between passes: "+1.23" followed by "4567e-03\n"
        // comes out as one value line.
        pending.Append(TakeText());
        const int family = hooks.family ? hooks.family() : FAMILY_NONE;
        if (family != FAMILY_ZEFIR && family != FAMILY_ZEFIR_HQZ) {
            // Also drops a half line, so it cannot become the start of a line if the family
            // changes.
            pending.Clear();  // other families' text is not used
            continue;
        }
        std::string line;
        while (!m_bStop && pending.Next(line)) {
            if (family == FAMILY_ZEFIR && IsZefirValueLine(line)) {
                // Without a bus a matching line is dropped and not counted as invalid.
                if (hooks.bus)
                    SendPayload<WM_BLE_VALUE_LINE>(*hooks.bus, 0, line);
            } else if (family == FAMILY_ZEFIR_HQZ && IsHqzAdcLine(line)) {
                if (hooks.bus)
                    SendPayload<WM_BLE_ADC_LINE>(*hooks.bus, 0, line);
            } else {
                // Counts lines of the wrong form for the family, so a value line from a ZEFIR HQZ
                // counts too.
                ++m_nInvalidLines;
            }
        }
    }
    // Set last, after the final send to the bus, because JoinThreads stops pumping when it sees
    // this.
    m_bWorkerDone = true;
}

void CBleLink::JoinThreads() {
    const auto self = std::this_thread::get_id();
    if (m_reader.joinable()) {
        // A thread cannot join itself, so when the stop comes from a callback running on the
        // reader or the worker, that thread is detached instead.
        if (m_reader.get_id() == self) m_reader.detach();
        else m_reader.join();
    }
    if (m_worker.joinable()) {
        if (m_worker.get_id() == self) {
            m_worker.detach();
        } else {
            // The worker may wait in a send to this very thread: keep serving it.
            while (!m_bWorkerDone) {
                // Only the bus's dispatcher thread may have to serve the worker's send; another
                // thread just pauses between checks.
                if (m_pWorkerBus && m_pWorkerBus->IsDispatcherThread()) m_pWorkerBus->Pump(1);
                else PausePass();
            }
            m_worker.join();
        }
    }
}

void CBleLink::StopDongle() {
    // After a failure the port is already closed while the threads still wait to be joined, so
    // m_bOpen alone does not tell whether there is work to do.
    const bool running = m_reader.joinable() || m_worker.joinable();
    if (!m_bOpen && !running) return;
    // Set before the wake-up, so that the worker finds it true when it tests its condition.
    m_bStop = true;
    WakeWorker();
    SendBgapiCommand(BgapiGapEndProcedure());
    // Must come before the disconnect command: the reader is still running and would answer the
    // disconnection event by reconnecting.
    m_nState = BLE_IDLE;
    SendBgapiCommand(BgapiDisconnect(m_nConnection));
    {
        std::lock_guard<std::mutex> lock(m_deviceLock);
        m_devices.clear();
        m_nDeviceCount = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_port.Close();
        m_bOpen = false;
    }
    // Called with no lock held: the reader needs m_writeLock and the worker m_receiveLock to reach
    // their ends.
    JoinThreads();
    FlushUnknownReport();  // messages handled without a reader running
}
