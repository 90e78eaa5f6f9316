/*
 * Builds and tears down a monitor channel, keeps the registry of channels, and takes the serial
 * link through opening, reading, loss and closing. The port functions test m_hComPort, which
 * opening sets last and closing invalidates before it waits for the reader. A lost link is only
 * marked here: flags are set, waiting threads are woken and a message is posted for others to act
 * on. Notices go through a replaceable sink, and the reader thread can be parked by nested pause
 * and resume calls.
 */
#include <algorithm>
#include <chrono>

#include "platform/Messages.h"

#include "monitor/MonitorChannel.h"
#include "monitor/ChannelTransport.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/SerialLink.h"

// Holds plain pointers and owns none of them, so a registered channel has to outlive its entry.
std::vector<CMonitorChannel*> g_channels;

CMonitorChannel::CMonitorChannel() : CMonitorChannel(nullptr, nullptr, nullptr) {}

// Null arguments select the shared defaults. m_pProcessing is built from m_pClock, so m_pClock
// must stay declared before it in the class: members are initialised in declaration order.
CMonitorChannel::CMonitorChannel(CClock* clock, CUserInterface* ui, CFrameBus* bus)
    : m_pClock(clock ? clock : &DefaultClock()),
      m_pUi(ui ? ui : &DefaultUserInterface()),
      m_pBus(bus ? bus : &DefaultFrameBus()),
      m_pProcessing(std::make_unique<CChannelProcessing>(m_pClock, this)) {
    m_pSerialLink = std::make_shared<CSerialLink>(*this);
    // Installs the default sink, so Report and CurrentNoticeSink can dereference m_pNoticeSink
    // without a null test.
    SetNoticeSink(nullptr);
}

CMonitorChannel::~CMonitorChannel() {
    StopStallWatch();
    // The acquisition writer uses the channel and its lock: it ends first.
    if (m_pProcessing) m_pProcessing->m_recorder.StopWriter();
    // A monitor left streaming on its serial port is stopped at program end.
    if (m_hComPort != INVALID_HANDLE_VALUE) StopStream();
    // ClosePort invalidates the handle tested above, so *CSU has to go out before it.
    ClosePort();
}

void CMonitorChannel::PauseAfter(PauseStep step) const { Sleep(PauseMs(step, m_nFamily)); }

void CMonitorChannel::SetNoticeSink(NoticeSink sink) {
    if (!sink) {
        // m_pUi is looked at for each notice: an owner may change it at any time.
        sink = [this](const ChannelNotice& notice) {
            ShowNotice(m_pUi ? *m_pUi : DefaultUserInterface(), notice);
        };
    }
    // The sink is replaced as a whole and never altered in place: a Report that has already copied
    // the old pointer finishes with the old sink.
    auto shared = std::make_shared<const NoticeSink>(std::move(sink));
    std::lock_guard<std::mutex> lock(m_noticeLock);
    m_pNoticeSink = std::move(shared);
}

NoticeSink CMonitorChannel::CurrentNoticeSink() const {
    std::lock_guard<std::mutex> lock(m_noticeLock);
    return *m_pNoticeSink;
}

void CMonitorChannel::Report(ChannelNotice notice) const {
    notice.source = this;
    std::shared_ptr<const NoticeSink> sink;
    {
        // Called without the lock: a sink may wait for the window's thread,
        // which may be setting another sink meanwhile.
        std::lock_guard<std::mutex> lock(m_noticeLock);
        sink = m_pNoticeSink;
    }
    (*sink)(notice);
}

void CMonitorChannel::Report(const std::string& message) const {
    Report(ChannelNotice::Message(message));
}

bool CMonitorChannel::StopStream() {
    const bool sent = SendCommand("*CSU");
    if (OverBluetooth()) {
        // Lets values already on their way arrive before the buffers are emptied; cleared at once,
        // the late ones would stay behind.
        PauseAfter(PauseStep::StopStreamBle);
        ClearBluetoothBuffers();
    }
    return sent;
}

// The slice is converted to the clock's own milliseconds: at a scale of 0.5 it is twice
// kInterruptSliceMs. The minimum of 1 keeps ms shrinking, since a step of 0 would loop forever.
void CMonitorChannel::Sleep(uint32_t ms) const {
    // In slices, so that an interruption (Ctrl-C) ends a pause within a moment.
    const uint32_t slice = std::max<uint32_t>(1, static_cast<uint32_t>(kInterruptSliceMs / m_pClock->Scale()));
    while (ms > 0 && !Interrupted()) {
        const uint32_t step = std::min(ms, slice);
        m_pClock->Sleep(step);
        ms -= step;
    }
}

void CMonitorChannel::ResetIdentity() {
    m_nFamily = FAMILY_NONE;
    // MarkLinkLost compares with this exact text to tell that there is no model name, so both must
    // change together.
    m_strModelName = "NO MONITOR";
    m_strUnit.clear();
    // The mode code and the fluence and irradiance flags are left as they are.
    UpdateMode([](MeasureModeState& m) { m.dbm = m.averagingRun = false; });
    m_bDeviceFilter = false;
    m_bSoftwareFilter = false;
    m_nHeadType = HEAD_UNKNOWN;
}

CMonitorChannel& MainChannel() {
    static CMonitorChannel* channel = [] {
        auto* c = new CMonitorChannel();  // lives until the program ends
        g_channels.push_back(c);
        return c;
    }();
    return *channel;
}

// The main channel is fetched first because its first use appends to g_channels. The entries
// dropped are not deleted.
void TrimRegistry() {
    CMonitorChannel& main = MainChannel();
    g_channels.assign(1, &main);
}

bool RegisterChannel(CMonitorChannel& channel) {
    if (RegistryIndex(channel) >= 0 || g_channels.size() >= static_cast<size_t>(MAX_CHANNELS)) return false;
    g_channels.push_back(&channel);
    return true;
}

// Returns the index the channel had, or -1 if it was not registered. Later entries move down by
// one: after removing index 1 of three, the former index 2 is 1.
int UnregisterChannel(CMonitorChannel& channel) {
    const int index = RegistryIndex(channel);
    if (index < 0) return -1;
    g_channels.erase(g_channels.begin() + index);
    // Keeps at least one entry, so that g_channels[0] still exists afterwards.
    if (g_channels.empty()) g_channels.push_back(&MainChannel());
    return index;
}

int RegistryIndex(const CMonitorChannel& channel) {
    const auto it = std::find(g_channels.begin(), g_channels.end(), &channel);
    return it == g_channels.end() ? -1 : static_cast<int>(it - g_channels.begin());
}

// ---- serial link -------------------------------------------------------

bool CMonitorChannel::OpenPort(const std::string& path, int baudRate) {
    // Stored even if opening fails; MarkLinkLost later names the port by this path.
    m_strPortPath = path;
    m_nBaudRate = baudRate;
    m_lastOpenError = m_serial.Open(path, baudRate);
    if (m_lastOpenError != SerialOpenError::None) return false;
    m_bReaderStop = false;
    // Clears the previous link's loss flag and counters before the handle makes the port usable.
    BeginLink();
    m_hComPort = m_serial.Handle();
    return true;
}

bool CMonitorChannel::WritePort(const std::string& text) {
    if (m_hComPort == INVALID_HANDLE_VALUE) return false;
    const std::shared_ptr<CChannelTransport> link = m_pSerialLink;
    return link && link->SendText(text);
}

// The result can be null, as it is for LinkKind::None, so callers must test it.
std::shared_ptr<CChannelTransport> CMonitorChannel::Transport(LinkKind kind) const {
    switch (kind) {
        case LinkKind::Serial:
            return m_pSerialLink;
        case LinkKind::Tcp:
            return m_pSocket;
        case LinkKind::Bluetooth:
            return m_pBleLink;
        case LinkKind::None:
            break;
    }
    return nullptr;
}

long CMonitorChannel::ReadPort(uint8_t* buffer, size_t capacity) {
    if (m_hComPort == INVALID_HANDLE_VALUE) return 0;
    const long n = m_serial.Read(buffer, capacity);
    TraceBytes(TraceDirection::Received, "serial", buffer, n);
    return n;
}

PortWait CMonitorChannel::WaitPortState(int timeoutMs) {
    // Without a port this answers at once instead of waiting out timeoutMs, so a polling loop
    // needs its own exit test.
    if (m_hComPort == INVALID_HANDLE_VALUE) return PortWait::Quiet;
    return m_serial.Wait(timeoutMs);
}

bool CMonitorChannel::WaitPort(int timeoutMs) {
    if (m_hComPort == INVALID_HANDLE_VALUE) return false;
    return m_serial.WaitReadable(timeoutMs);
}

void CMonitorChannel::ClosePort() {
    StopStallWatch();
    m_hComPort = INVALID_HANDLE_VALUE;
    // The reader leaves its loop on the invalid handle; the descriptor is
    // closed only after it has gone, so no read can hit a reused descriptor.
    StopReader();
    if (const std::shared_ptr<CChannelTransport> link = m_pSerialLink) link->Close();
}

// ---- lost link and reader pauses ----------------------------------------

void CMonitorChannel::BeginLink() {
    // m_bAway is not reset here: an absence noted by MarkLinkLost outlasts the opening of a new
    // link, and a held recording goes on holding until that flag is cleared.
    m_nStreamCrs = 0;
    m_nStreamLfs = 0;
    m_nIgnoredLines = 0;
    m_bLinkLost = false;
    m_bRestartSent = false;
    m_bStreamTroubleShown = false;
}

void CMonitorChannel::MarkLinkLost() {
    {
        std::lock_guard<std::mutex> lock(m_lostLock);
        // Only the first report of a loss counts; repeated ones neither change the name nor post
        // another message.
        if (m_bLinkLost) return;
        std::string name = m_strModelName;
        if (name.empty() || name == "NO MONITOR") name = "";
        // A model "M1" on port "P" becomes "M1 (P)"; without a model name the path stands alone.
        m_strLostName = name.empty() ? m_strPortPath : name + " (" + m_strPortPath + ")";
        if (m_bHoldOnLoss) m_bAway = true;
        m_bLinkLost = true;
    }
    // The power writer may be asleep until its next line is due; waking it lets it see the loss at
    // once.
    if (m_pProcessing) m_pProcessing->m_recorder.Wake();
    m_pauseCv.notify_all();
    m_pBus->PostMessage(WM_LINK_LOST, 0, 0);
}

// Counts line breaks per chunk and adds each total once; "\r\n\r" adds 2 and 1. Relaxed order is
// enough for plain tallies that publish no other data.
void CMonitorChannel::NoteStreamBreaks(std::string_view bytes) {
    uint32_t crs = 0, lfs = 0;
    for (char c : bytes) {
        crs += c == '\r';
        lfs += c == '\n';
    }
    if (crs) m_nStreamCrs.fetch_add(crs, std::memory_order_relaxed);
    if (lfs) m_nStreamLfs.fetch_add(lfs, std::memory_order_relaxed);
}

std::string CMonitorChannel::LinkLostText() const {
    std::lock_guard<std::mutex> lock(m_lostLock);
    return "The connection to the monitor " + m_strLostName + " was lost.";
}

// Calls nest, and each needs its own ResumeReader, even when the wait gives up after two seconds
// with the reader still busy.
void CMonitorChannel::PauseReader() {
    std::unique_lock<std::mutex> lock(m_pauseLock);
    ++m_nPauseDepth;
    m_bReaderPaused = true;
    // The reader itself may call this; waiting for its own idle flag would only run into the
    // deadline.
    if (!m_reader.joinable() || m_reader.get_id() == std::this_thread::get_id()) return;
    // The reader finishes the read or the value in hand, then waits. It may
    // be handing a value to this very thread: keep serving the frame's
    // messages meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto idle = [this] { return m_bReaderIdle || m_bReaderDone; };
    while (!idle() && std::chrono::steady_clock::now() < deadline) {
        if (m_pBus->IsDispatcherThread()) {
            // Released while messages are served, because a handler may itself pause or resume the
            // reader, which takes this lock.
            lock.unlock();
            m_pBus->Pump(5);
            lock.lock();
        } else {
            m_pauseCv.wait_until(lock, deadline, idle);
        }
    }
}

void CMonitorChannel::ResumeReader() {
    // Restarted before the reader is let go, so the time spent paused does not count as silence.
    RestartSilenceCount();
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        // After two pauses the first resume leaves a depth of 1 and the reader stays parked. A
        // surplus resume leaves the depth at 0.
        if (m_nPauseDepth > 0) --m_nPauseDepth;
        if (m_nPauseDepth == 0) m_bReaderPaused = false;
    }
    m_pauseCv.notify_all();
}
