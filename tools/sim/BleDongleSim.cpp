/*
 * Plays the dongle's side of the BGAPI protocol on the master end of a pseudo-terminal. A worker
 * thread in Run reads bytes, parses them into commands, passes them to Handle and polls the
 * connected device. Replies go out as a response followed by events, through Send and SendRaw. The
 * index in m_nConnected decides which device gets writes and may notify; -1 means none. Add
 * devices, then Start; Stop ends the thread before the descriptors close.
 */
#include "sim/BleDongleSim.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

#include "platform/SerialPort.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Words travel low byte first: 0x5CB7 goes out as B7 5C.
void PutWord(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// The response repeats the command's class and id, which is how the host matches the two.
BgapiMessage Response(const BgapiMessage& command, Bytes payload) {
    return {false, command.nClass, command.nId, std::move(payload)};
}
BgapiMessage Event(uint8_t cls, uint8_t id, Bytes payload) { return {true, cls, id, std::move(payload)}; }
}  // namespace

CBleDongleSim::~CBleDongleSim() { Stop(); }

// The index returned is the one Notify takes and ConnectedDevice reports. The worker reads
// m_devices without a lock, so the vector must not grow while it runs.
size_t CBleDongleSim::AddDevice(SimBleDevice device) {
    m_devices.push_back(std::move(device));
    return m_devices.size() - 1;
}

bool CBleDongleSim::Start() {
    PseudoTerminal pty;
    // A slave descriptor is kept open here too, so the master sees no hang-up while the host has
    // the port closed.
    if (!OpenPseudoTerminal(pty, &m_keepSlave)) return false;
    m_master = pty.masterFd;
    m_strSlavePath = pty.slavePath;
    m_bStop = false;
    m_thread = std::thread(&CBleDongleSim::Run, this);
    return true;
}

void CBleDongleSim::Stop() {
    m_bStop = true;
    // The join comes before the closes, since the worker still polls and reads m_master. A device
    // callback must not call Stop: it runs on that same thread, which cannot join itself. A
    // repeated Stop finds nothing to join or close.
    if (m_thread.joinable()) m_thread.join();
    if (m_master >= 0) ::close(m_master);
    if (m_keepSlave >= 0) ::close(m_keepSlave);
    m_master = m_keepSlave = -1;
}

void CBleDongleSim::Send(const BgapiMessage& message) {
    SendRaw(PackBgapiMessage(message));
}

void CBleDongleSim::SendRaw(const std::vector<uint8_t>& bytes) {
    // Held for the whole message, so that a notification or raw bytes from another thread cannot
    // land in the middle of a worker's reply.
    std::lock_guard<std::mutex> lock(m_writeLock);
    size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // A write that takes nothing waits up to 100 ms for room. If the host still does not
            // read, the rest of the bytes is dropped rather than blocking the caller for good.
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) return;
            continue;
        }
        done += static_cast<size_t>(n);
    }
}

void CBleDongleSim::Notify(size_t device, const std::string& bytes) {
    if (m_nConnected != static_cast<int>(device)) return;  // nobody listens
    // 45 bytes leave as notifications of 20, 20 and 5; an empty string sends none.
    for (size_t pos = 0; pos < bytes.size(); pos += 20) {
        const std::string chunk = bytes.substr(pos, 20);
        Bytes payload{kConnection};
        PutWord(payload, kCommandHandle);
        payload.push_back(1);  // notification
        payload.push_back(static_cast<uint8_t>(chunk.size()));
        payload.insert(payload.end(), chunk.begin(), chunk.end());
        Send(Event(4, 5, payload));
    }
}

void CBleDongleSim::ForceDisconnect() {
    if (m_nConnected < 0) return;
    // Cleared before the event goes out, so Notify is already silent when the host learns of the
    // loss.
    m_nConnected = -1;
    Bytes payload{kConnection};
    PutWord(payload, 0x0208);  // supervision time-out
    Send(Event(3, 4, payload));
}

std::vector<size_t> CBleDongleSim::WriteLengths() const {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_writeLengths;
}

std::string CBleDongleSim::WrittenText() const {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_strWritten;
}

void CBleDongleSim::ClearWrites() {
    std::lock_guard<std::mutex> lock(m_logLock);
    m_writeLengths.clear();
    m_strWritten.clear();
}

void CBleDongleSim::SendScanResponses() {
    for (const SimBleDevice& d : m_devices) {
        Bytes ad = {2, 0x01, 0x06};  // flags
        // The length counts the type byte and two bytes per service, but not itself: services
        // 0x180F and 0x5CB7 give 05 03 0F 18 B7 5C.
        ad.push_back(static_cast<uint8_t>(1 + 2 * d.services.size()));
        ad.push_back(0x03);
        for (uint16_t s : d.services) PutWord(ad, s);
        if (d.bAdvertiseName) {
            ad.push_back(static_cast<uint8_t>(1 + d.strName.size()));
            ad.push_back(0x09);
            ad.insert(ad.end(), d.strName.begin(), d.strName.end());
        }
        // The signal strength is a signed byte: -60 is sent as 0xC4.
        Bytes payload{static_cast<uint8_t>(-60), 0};
        payload.insert(payload.end(), d.address.begin(), d.address.end());
        payload.push_back(0);     // public address
        payload.push_back(0xFF);  // no bond
        payload.push_back(static_cast<uint8_t>(ad.size()));
        payload.insert(payload.end(), ad.begin(), ad.end());
        Send(Event(6, 0, payload));
    }
}

// Runs on the worker thread. The response is sent before the events it leads to, and a command
// matching no branch gets no answer.
void CBleDongleSim::Handle(const BgapiMessage& c) {
    CBgapiReader r(c.payload);
    if (c.nClass == 6 && c.nId == 2) {  // gap discover
        Send(Response(c, {0, 0}));
        m_bScanning = true;
        SendScanResponses();
        SendScanResponses();  // every device is seen twice
    } else if (c.nClass == 6 && c.nId == 4) {  // end procedure
        m_bScanning = false;
        Send(Response(c, {0, 0}));
    } else if (c.nClass == 6 && c.nId == 3) {  // connect direct
        BdAddr address{};
        uint8_t type = 0;
        uint16_t minimum = 0, maximum = 0, timeout = 0, latency = 0;
        // The fields are read in wire order; a payload too short for them is dropped without a
        // response.
        if (!r.Addr(address) || !r.U8(type) || !r.U16(minimum) || !r.U16(maximum) ||
            !r.U16(timeout) || !r.U16(latency))
            return;
        m_wLastIntervalMax = maximum;
        // The command is accepted before the address is looked up. For an unknown address no
        // status event follows and m_nConnected stays as it was.
        Send(Response(c, {0, 0, kConnection}));
        for (size_t i = 0; i < m_devices.size(); ++i) {
            if (m_devices[i].address != address) continue;
            m_nConnected = static_cast<int>(i);
            ++m_nConnects;
            Bytes status{kConnection, 0x05};
            status.insert(status.end(), address.begin(), address.end());
            status.push_back(0);
            // The connection reports the longest interval the host asked for as the one in use.
            PutWord(status, maximum);
            PutWord(status, timeout);
            PutWord(status, latency);
            status.push_back(0xFF);
            Send(Event(3, 0, status));
        }
    } else if (c.nClass == 3 && c.nId == 0) {  // disconnect
        uint8_t connection = 0;
        r.U8(connection);
        Send(Response(c, {connection, 0, 0}));
        // The response goes out either way, but the disconnected event only when there was a
        // connection to end.
        if (m_nConnected >= 0) {
            m_nConnected = -1;
            Send(Event(3, 4, {connection, 0x16, 0x02}));
        }
    } else if (c.nClass == 4 && c.nId == 1) {  // read by group type
        uint8_t connection = 0;
        r.U8(connection);
        ++m_nGroupReads;
        Send(Response(c, {connection, 0, 0}));
        // Handles 0x0001 to 0x0009 with service 0x1800, low bytes first. The monitor's service
        // follows as a second group, and event 4/1 closes the listing.
        Send(Event(4, 2, {connection, 0x01, 0x00, 0x09, 0x00, 2, 0x00, 0x18}));  // generic access
        Bytes group{connection};
        PutWord(group, kServiceStart);
        PutWord(group, kServiceEnd);
        group.push_back(2);
        PutWord(group, 0x5CB7);
        Send(Event(4, 2, group));
        Send(Event(4, 1, {connection, 0, 0, 0, 0}));
    } else if (c.nClass == 4 && c.nId == 3) {  // find information
        uint8_t connection = 0;
        r.U8(connection);
        Send(Response(c, {connection, 0, 0}));
        // Handles 0x0011 to 0x0013: the characteristic's declaration, its value and its
        // notification setting. The range in the request is not looked at.
        const std::pair<uint16_t, uint16_t> attributes[] = {
            {kCommandHandle - 1, 0x2803}, {kCommandHandle, 0x5CBA}, {kCommandHandle + 1, 0x2902}};
        for (const auto& [handle, uuid] : attributes) {
            Bytes info{connection};
            PutWord(info, handle);
            info.push_back(2);
            PutWord(info, uuid);
            Send(Event(4, 4, info));
        }
        Send(Event(4, 1, {connection, 0, 0, 0, 0}));
    } else if (c.nClass == 4 && c.nId == 6) {  // attribute write
        uint8_t connection = 0;
        uint16_t handle = 0;
        Bytes data;
        if (!r.U8(connection) || !r.U16(handle) || !r.Array(data)) return;
        Send(Response(c, {connection, 0, 0}));
        {
            // Writes to every handle are logged, though only those to kCommandHandle reach the
            // device. The lock ends before onWrite, so that callback may itself read the log.
            std::lock_guard<std::mutex> lock(m_logLock);
            m_writeLengths.push_back(data.size());
            m_strWritten.append(data.begin(), data.end());
        }
        // Read once, as ForceDisconnect on another thread may set it to -1 between the check and
        // the indexing.
        const int device = m_nConnected;
        if (device >= 0 && handle == kCommandHandle && m_devices[device].onWrite)
            m_devices[device].onWrite(std::string(data.begin(), data.end()));
    }
}

void CBleDongleSim::Run() {
    CBgapiStreamParser parser;
    uint8_t buffer[512];
    while (!m_bStop) {
        pollfd p{m_master, POLLIN, 0};
        // The 2 ms limit keeps the loop turning on a quiet line, so that onPoll runs and a stop
        // request is noticed.
        if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) parser.Feed(buffer, static_cast<size_t>(n));
        }
        // One read can bring several commands or part of one, so the parser is emptied each round
        // and keeps an unfinished message for the next.
        while (auto message = parser.Next())
            if (!message->bEvent) Handle(*message);
        const int device = m_nConnected;
        if (device >= 0 && m_devices[device].onPoll) m_devices[device].onPoll();
    }
}
