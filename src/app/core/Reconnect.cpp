#include "app/core/Reconnect.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "monitor/MonitorFamily.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"

namespace {
using SteadyClock = std::chrono::steady_clock;

double SecondsLeft(SteadyClock::time_point deadline) {
    return std::chrono::duration<double>(deadline - SteadyClock::now()).count();
}
}  // namespace

std::string CReconnect::MonitorName(const CMonitorChannel& ch) {
    const std::string model = ch.m_strModelName;
    const std::string serial = ch.GetHeadSerial();
    if (serial.empty()) return model + " (" + std::string(ch.m_strPortPath) + ")";
    return model + " " + serial;
}

std::string CReconnect::ClockText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string CReconnect::SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds == static_cast<long>(seconds) ? "%.0f s" : "%.1f s", seconds);
    return text;
}

CReconnect::CReconnect(CMonitorChannel& channel, ReconnectTarget target, bool stalled)
    : m_ch(channel), m_target(std::move(target)), m_bStalled(stalled) {
    CMonitorChannel& ch = m_ch;
    m_name = MonitorName(ch);
    m_nFamily = ch.m_nFamily;
    m_strSerial = ch.GetHeadSerial();
    m_nBaud = ch.m_nBaudRate;
    m_settings = CaptureChannelBlock(ch);
    {
        // The runs' own choices, which opening a link sets anew (the
        // acquisition rate to the family's highest, for one).
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        m_acquisition = CaptureAcquisitionBlock(ch);
        m_statistics = CaptureStatisticsBlock(ch);
    }
    m_bTurbo = ch.m_bBinaryStream;
    m_nRate = ch.m_nMaxRate;
    m_dwLastValueTick = ch.m_dwLastValueTick;
    m_lostAt = stalled && ch.m_nLastValueWall != 0 ? static_cast<std::time_t>(ch.m_nLastValueWall)
                                                    : std::time(nullptr);
    // A device or a link that appears wakes the wait: in the port's own
    // folder, and where the adapter may come back under another name.
    std::vector<std::string> folders;
    if (!m_target.tcp) {
        std::string folder = std::filesystem::path(m_target.serialPath).parent_path().string();
        folders.push_back(folder.empty() ? "." : folder);
        if (m_target.adapter.Known()) folders.insert(folders.end(), {m_target.roots.byId, m_target.roots.dev});
    }
    m_pWatch = std::make_unique<CDeviceWatch>(folders);
}

CReconnect::~CReconnect() = default;

std::string CReconnect::Where() const { return m_target.tcp ? m_target.tcpAddress : m_target.serialPath; }

void CReconnect::Cancel() {
    m_bCancel = true;
    m_pWatch->Cancel();
}

bool CReconnect::CancelRequested() const { return m_bCancel || Interrupted(); }

void CReconnect::DropLink() {
    CMonitorChannel& ch = m_ch;
    TraceEvent("link lost: waiting for " + m_name);
    if (!m_target.tcp) {
        ch.ClosePort();
    } else {
        ch.StopStallWatch();
        if (ch.m_pSocket) ch.m_pSocket->Close();
        ch.m_pSocket.reset();
        ch.m_linkKind = LinkKind::None;
    }
    // No line while the monitor is away (a stall that ended meanwhile included).
    ch.m_bAway = true;
}

bool CReconnect::Reopen() {
    CMonitorChannel& ch = m_ch;
    // Only what answers now counts as the monitor (who it was is kept here).
    ch.m_nFamily = FAMILY_NONE;
    if (m_target.tcp) return m_target.reopenTcp && m_target.reopenTcp();
    // The USB adapter wherever it comes back (/dev/ttyUSB0 may return as
    // /dev/ttyUSB1; another device may take the old name meanwhile, and is
    // not tried); a port that is no known adapter on the path the user gave
    // (a link is followed anew).
    std::string path = m_target.serialPath;
    if (m_target.adapter.Known()) {
        path = FindSerialAdapter(m_target.adapter, m_target.roots);
        if (path.empty()) return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // A port that is there but whose monitor does not answer yet (still
    // starting) is closed and tried again.
    if (!ch.OpenSerialChannel(path, m_nBaud) || ch.m_nFamily == FAMILY_NONE) {
        ch.ClosePort();
        return false;
    }
    m_newPath = path != m_target.serialPath ? path : std::string();
    if (!m_newPath.empty()) TraceEvent("adapter back on " + path);
    return true;
}

bool CReconnect::Restore() {
    CMonitorChannel& ch = m_ch;
    TraceEvent("monitor back: restoring its settings");
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        ApplyAcquisitionBlock(ch, m_acquisition);
        ApplyStatisticsBlock(ch, m_statistics);
    }
    ch.StopStream();
    ApplyChannelBlock(ch, m_settings);
    if (m_bTurbo) {
        ch.m_bBinaryStream = true;
        ch.SetBinaryStream(true);
    } else {
        ch.SendCommand("*CAU");
    }
    if (m_nFamily == FAMILY_QUILLON_ZR && m_nRate > 0 && ch.m_nMaxRate != m_nRate) ch.SetSampleRate(m_nRate);
    // The first value of the resumed stream, watched every 20 ms for at most 10 s.
    const uint64_t before = ch.m_nValuesProcessed;
    const auto until = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                std::chrono::duration<double>(kFirstValueSeconds));
    while (ch.m_nValuesProcessed == before && !ch.m_bLinkLost && !CancelRequested() && SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ch.m_nValuesProcessed != before;
}

CReconnect::Outcome CReconnect::Run(double seconds) {
    CMonitorChannel& ch = m_ch;
    const auto deadline =
        seconds > 0 ? SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                               std::chrono::duration<double>(seconds))
                    : SteadyClock::time_point::max();
    double backOff = 1.0;  // TCP: 1 s, doubling up to 30 s
    bool back = false;
    while (!CancelRequested()) {
        if (Reopen()) {
            back = true;
            break;
        }
        if (CancelRequested()) break;
        const double left = seconds > 0 ? SecondsLeft(deadline) : 3600.0;
        if (left <= 0) break;
        if (!m_target.tcp) {
            // A device or link that appears wakes the wait; a port that is
            // there but does not answer yet is tried again every 2 s.
            m_pWatch->Wait(static_cast<int>(std::min(left, 2.0) * 1000));
        } else {
            m_pWatch->Wait(static_cast<int>(std::min(backOff, left) * 1000));
            backOff = std::min(backOff * 2, 30.0);
        }
    }
    if (!back) return CancelRequested() ? Outcome::Cancelled : Outcome::TimedOut;
    if (ch.m_nFamily != m_nFamily || ch.GetHeadSerial() != m_strSerial) {
        m_otherName = MonitorName(ch);
        return Outcome::Different;
    }
    if (!Restore()) return CancelRequested() ? Outcome::Cancelled : Outcome::NoValues;
    // The lines of the recording go on from this value.
    ch.m_bAway = false;
    m_backAt = std::time(nullptr);
    return Outcome::Back;
}

std::string CReconnect::GapText() const {
    const double without = static_cast<double>(m_ch.m_dwLastValueTick - m_dwLastValueTick) / 1000.0;
    char gap[320];
    std::snprintf(gap, sizeof gap, "Monitor %s lost at %s, back at %s: %.1f s without values", m_name.c_str(),
                  ClockText(m_lostAt).c_str(), ClockText(m_backAt).c_str(), without);
    return gap;
}
