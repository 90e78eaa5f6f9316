// The silence watch of a channel: a thread that sleeps until the monitor's
// silence would pass its limit, looks, and sleeps again. Values move the
// limit on without waking it, so a fast stream costs nothing.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/Trace.h"

namespace {
constexpr uint32_t kMinStallMs = 3000;
constexpr uint32_t kStallPeriods = 10;

std::string ClockText(int64_t wall) {
    const std::time_t t = static_cast<std::time_t>(wall);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The values per second a family sends on its text stream.
int FamilyValueRate(int family) {
    switch (family) {
        case FAMILY_QUILLON:
        case FAMILY_ZEFIR:
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS: return 6;
        case FAMILY_HQZ: return 9;
        default: return 10;
    }
}
}  // namespace

uint32_t CMonitorChannel::ValuePeriodMs() const {
    int rate = FamilyValueRate(m_nFamily);
    // A QUILLON-ZR streams text at the rate it was set to.
    if (m_nFamily == FAMILY_QUILLON_ZR && !m_bBinaryStream) rate = std::max(1, m_nAcqRate.load());
    return 1000u / static_cast<uint32_t>(std::max(1, rate));
}

uint32_t CMonitorChannel::StallLimitMs() const { return std::max(kMinStallMs, kStallPeriods * ValuePeriodMs()); }

bool CMonitorChannel::StreamExpected() const {
    if (!IsConnected() || m_bLinkLost || m_bStreamStopped || m_nStreamHold > 0 || m_bReaderPaused ||
        m_bEthernetBusy || m_bBluetoothBusy || m_nFamily == FAMILY_NONE)
        return false;
    if (m_bBinaryStream) return true;
    if (m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) return true;  // status lines
    switch (EffectiveMode()) {
        case MODE_POWER:
        case MODE_MOVING_AVERAGE:
        case MODE_AVERAGE_POWER:
        case MODE_DBM:
        case MODE_IRRADIANCE: return true;
        default: return false;  // pulses come when the laser fires
    }
}

void CMonitorChannel::NoteStreamActivity() {
    m_dwLastActivityTick.store(m_pClock->GetTickCount(), std::memory_order_relaxed);
}

void CMonitorChannel::RestartSilenceCount() { m_dwWatchBase = m_pClock->GetTickCount(); }

void CMonitorChannel::NoteValueArrived() {
    m_dwLastValueTick.store(m_pClock->GetTickCount(), std::memory_order_relaxed);
    m_nLastValueWall.store(static_cast<int64_t>(std::time(nullptr)), std::memory_order_relaxed);
    if (m_bStalled.load(std::memory_order_relaxed) && m_bStalled.exchange(false)) {
        TraceEvent("values again after a silence");
        // A recording held through the silence goes on with this value.
        if (!m_bLinkLost) m_bAway = false;
        m_pBus->PostMessage(WM_LINK_RESUMED, 0, 0);
    }
}

namespace {
// Starting and stopping a watch may happen on two threads at once (a
// Bluetooth worker that reconnects while the window disconnects): the thread
// object itself is handled under this lock. Both are rare.
std::recursive_mutex& WatchThreadLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void CMonitorChannel::StartStallWatch() {
    const std::lock_guard<std::recursive_mutex> threadLock(WatchThreadLock());
    StopStallWatch();
    m_bStalled = false;
    RestartSilenceCount();
    {
        std::lock_guard<std::mutex> lock(m_watchLock);
        m_bWatchStop = false;
    }
    m_stallWatch = std::thread([this] { StallWatchLoop(); });
}

void CMonitorChannel::StopStallWatch() {
    const std::lock_guard<std::recursive_mutex> threadLock(WatchThreadLock());
    if (!m_stallWatch.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_watchLock);
        m_bWatchStop = true;
    }
    m_watchCv.notify_all();
    // Never asked on the watch's own thread (it closes nothing); if it were,
    // the thread ends on the flag and the next start or stop joins it.
    if (m_stallWatch.get_id() == std::this_thread::get_id()) return;
    m_stallWatch.join();
}

void CMonitorChannel::StallWatchLoop() {
    std::unique_lock<std::mutex> lock(m_watchLock);
    auto waitClockMs = [&](uint32_t ms) {
        const auto real = std::chrono::duration<double, std::milli>(std::max<uint32_t>(ms, 1) * m_pClock->Scale());
        m_watchCv.wait_for(lock, real, [this] { return m_bWatchStop; });
    };
    while (!m_bWatchStop) {
        const uint32_t limit = StallLimitMs();
        const uint32_t now = m_pClock->GetTickCount();
        if (!StreamExpected()) {
            // A pause the program asked for, or a mode without a steady
            // stream: silence counts from when it ends.
            RestartSilenceCount();
            waitClockMs(limit / 2);
            continue;
        }
        // Silence counts from the later of the last value and the last
        // restart of the count (tick differences survive the wrap).
        auto later = [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0 ? a : b; };
        const uint32_t from = later(later(m_dwLastValueTick, m_dwLastActivityTick), m_dwWatchBase);
        const uint32_t silent = now - from;
        if (static_cast<int32_t>(silent) < 0 || silent < limit) {
            waitClockMs(limit - (static_cast<int32_t>(silent) < 0 ? 0 : silent));
            continue;
        }
        if (!m_bStalled) {
            lock.unlock();
            DeclareStall();
            lock.lock();
        }
        waitClockMs(limit);
    }
}

void CMonitorChannel::DeclareStall() {
    m_bStalled = true;
    TraceEvent("stalled: no value for " + std::to_string(StallLimitMs() / 1000) + " s");
    // The recording ends at its last measured line now, whoever handles the
    // event; its message is shown by the handler (a message box waits for the
    // window, and the window may be waiting for this thread).
    // An owner that reconnects a silent monitor keeps the recording: it
    // holds (its lines of the silence cut) until the monitor is back.
    if (m_bHoldOnLoss && m_bHoldOnStall) {
        m_bAway = true;
        if (m_pProcessing) m_pProcessing->m_recorder.Wake();
    } else {
        StopAcquisitionOnStall(*this, false);
    }
    m_pBus->PostMessage(WM_LINK_STALLED, 0, 0);
}

std::string CMonitorChannel::StallText() const {
    std::string name = m_strModelName;
    if (name.empty() || name == "NO MONITOR") name.clear();
    const std::string who = name.empty() ? m_strPortPath : name + " (" + m_strPortPath + ")";
    const int64_t wall = m_nLastValueWall;
    const uint32_t silent = m_pClock->GetTickCount() - m_dwLastValueTick;
    const std::string since = wall != 0 ? "since " + ClockText(wall) + " (" + std::to_string(silent / 1000) + " s)"
                                        : "since its stream started";
    return "The monitor " + who + " has sent no value " + since +
           ": it may be frozen, switched off or its cable pulled.";
}

std::string CMonitorChannel::ResumedText() const {
    std::string name = m_strModelName;
    if (name.empty() || name == "NO MONITOR") name = m_strPortPath;
    return "The monitor " + name + " sends values again. Restart the acquisition or statistics if needed.";
}
