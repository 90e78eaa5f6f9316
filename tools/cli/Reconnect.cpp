// A serial or TCP monitor that goes away in the middle of a run (a knocked
// cable, a hub that resets, a network that drops) is waited for: when the
// same monitor comes back it gets its settings again, its stream resumes and
// the run goes on; the gap is reported.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/core/Disconnect.h"
#include "cli/CliSession.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"
#include "transport/SerialAdapter.h"

namespace {
using SteadyClock = std::chrono::steady_clock;

// "TALVEN 215678": the model and the head's serial number, or the port.
std::string MonitorName(const CMonitorChannel& ch) {
    const std::string model = ch.m_strModelName;
    const std::string serial = ch.GetHeadSerial();
    if (serial.empty()) return model + " (" + std::string(ch.m_strPortPath) + ")";
    return model + " " + serial;
}

std::string ClockText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds == static_cast<long>(seconds) ? "%.0f s" : "%.1f s", seconds);
    return text;
}

double SecondsLeft(SteadyClock::time_point deadline) {
    return std::chrono::duration<double>(deadline - SteadyClock::now()).count();
}

}  // namespace

std::vector<std::string>& CCliSession::Gaps() {
    static std::vector<std::string> gaps;
    return gaps;
}

bool CCliSession::Reopen(double seconds) {
    CMonitorChannel& ch = Channel();
    // Only what answers now counts as the monitor (the caller kept who it was).
    ch.m_nFamily = FAMILY_NONE;
    if (m_kind == "tcp") return m_reopenTcp && m_reopenTcp();
    (void)seconds;
    // The USB adapter wherever it came back (/dev/ttyUSB0 may return as
    // /dev/ttyUSB1), else the port as the user gave it: a link
    // (/dev/serial/by-id/...) is followed anew.
    std::string path = m_adapter.Known() ? FindSerialAdapter(m_adapter) : std::string();
    if (path.empty()) path = m_serialPath;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    const int baud = ch.m_nBaudRate;
    // A port that is there but whose monitor does not answer yet (still
    // starting) is closed and tried again.
    if (!ch.OpenSerialChannel(path, baud) || ch.m_nFamily == FAMILY_NONE) {
        ch.ClosePort();
        return false;
    }
    if (path != m_serialPath) {
        std::fprintf(stderr, "The adapter %s is back on %s.\n", m_adapter.Describe().c_str(), path.c_str());
        TraceEvent("adapter back on " + path);
    }
    return true;
}

bool CCliSession::TryReconnect(bool stalled) {
    CMonitorChannel& ch = Channel();
    if (!ch.m_bHoldOnLoss || m_options.reconnectSeconds <= 0 || s_bInterrupted) {
        ch.m_bHoldOnLoss = false;
        // A recording that held through a stall ends at its last measured line.
        if (stalled && ch.m_bAway) {
            ch.m_bAway = false;
            StopAcquisitionOnStall(ch, false);
        }
        ch.m_bAway = false;
        return false;
    }
    // What must come back, and what it had.
    const std::string name = MonitorName(ch);
    const int family = ch.m_nFamily;
    const std::string serial = ch.GetHeadSerial();
    const SnapshotChannelBlock settings = CaptureChannelBlock(ch);
    // The run's own choices, which opening a link sets anew (the acquisition
    // rate to the family's highest, for one).
    SnapshotAcquisitionBlock acquisition;
    SnapshotStatisticsBlock statistics;
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        acquisition = CaptureAcquisitionBlock(ch);
        statistics = CaptureStatisticsBlock(ch);
    }
    const bool turbo = ch.m_bBinaryStream;
    const int rate = ch.m_nMaxRate;
    const uint32_t lastValueTick = ch.m_dwLastValueTick;
    const std::time_t lostAt = stalled && ch.m_nLastValueWall != 0 ? static_cast<std::time_t>(ch.m_nLastValueWall)
                                                                   : std::time(nullptr);
    const std::string where = m_kind == "tcp" ? m_options.tcp : m_serialPath;
    std::fprintf(stderr,
                 stalled ? "Monitor %s silent at %s; opening it again, waiting up to %s for it on %s (Ctrl-C ends "
                           "the run).\n"
                         : "Monitor %s lost at %s; waiting up to %s for it to come back on %s (Ctrl-C ends the "
                           "run).\n",
                 name.c_str(), ClockText(lostAt).c_str(), SecondsText(m_options.reconnectSeconds).c_str(),
                 where.c_str());
    TraceEvent("link lost: waiting for " + name);

    // The dead link goes: its reader and silence watch end, the port closes.
    if (m_kind == "serial") {
        ch.ClosePort();
    } else {
        ch.StopStallWatch();
        if (ch.m_pSocket) ch.m_pSocket->Close();
        ch.m_pSocket.reset();
        ch.m_bEthernet = false;
    }
    // No line while the monitor is away (a stall that ended meanwhile included).
    ch.m_bAway = true;

    auto giveUp = [&](const std::string& why) {
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        // The run ends as a lost link (or a stall): the recording at its last real line.
        ch.m_bHoldOnLoss = false;
        ch.m_bAway = false;
        if (ch.IsConnected()) DisconnectChannel(ch, DisconnectSteps::Needed);
        if (stalled) {
            ch.m_bStalled = true;
            StopAcquisitionOnStall(ch, false);
        } else {
            ch.m_bLinkLost = true;
        }
        return false;
    };

    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(m_options.reconnectSeconds));
    // A device or a link that appears wakes the wait: in the port's own
    // folder, and where the adapter may come back under another name.
    std::string folder = std::filesystem::path(m_serialPath).parent_path().string();
    if (folder.empty()) folder = ".";
    const SerialAdapterRoots roots = SerialAdapterRoots::FromEnvironment();
    std::vector<std::string> folders{folder};
    if (m_adapter.Known()) folders.insert(folders.end(), {roots.byId, roots.dev});
    CDeviceWatch watch(folders);
    double backOff = 1.0;  // TCP: 1 s, doubling up to 30 s
    bool back = false;
    while (!s_bInterrupted) {
        if (Reopen(SecondsLeft(deadline))) {
            back = true;
            break;
        }
        if (s_bInterrupted) break;
        const double left = SecondsLeft(deadline);
        if (left <= 0) break;
        if (m_kind == "serial") {
            // A device or link that appears wakes the wait; a port that is
            // there but does not answer yet is tried again every 2 s.
            watch.Wait(static_cast<int>(std::min(left, 2.0) * 1000));
        } else {
            const double pause = std::min(backOff, left);
            WaitUntil([] { return false; }, pause);
            backOff = std::min(backOff * 2, 30.0);
        }
    }
    if (s_bInterrupted) SetInterrupted(false);  // the disconnection still runs in full
    if (!back)
        return giveUp(s_bInterrupted ? std::string()
                                     : "Monitor " + name + " did not come back within " +
                                           SecondsText(m_options.reconnectSeconds) + ".");

    // Is it the same monitor?
    if (ch.m_nFamily != family || ch.GetHeadSerial() != serial) {
        const std::string other = MonitorName(ch);
        return giveUp("A different monitor (" + other + ") answered on " + where + " instead of " + name +
                      ": the run is not resumed on it.");
    }

    // The same monitor: the run's choices and its settings again, then its stream.
    TraceEvent("monitor back: restoring its settings");
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        ApplyAcquisitionBlock(ch, acquisition);
        ApplyStatisticsBlock(ch, statistics);
    }
    ch.SendCommand("*CSU");
    ApplyChannelBlock(ch, settings);
    if (turbo) {
        ch.m_bBinaryStream = true;
        ch.SetBinaryStream(true);
    } else {
        ch.SendCommand("*CAU");
    }
    if (family == FAMILY_QUILLON_ZR && rate > 0 && ch.m_nMaxRate != rate) ch.SetSampleRate(rate);
    const uint64_t before = ch.m_nValuesProcessed;
    if (!WaitUntil([&] { return ch.m_nValuesProcessed > before || ch.m_bLinkLost; }, kFirstValueSeconds) ||
        ch.m_nValuesProcessed == before)
        return giveUp("Monitor " + name + " came back but sent no value in " + SecondsText(kFirstValueSeconds) +
                      ".");
    // The lines of the recording go on from this value.
    ch.m_bAway = false;
    const double without = static_cast<double>(ch.m_dwLastValueTick - lastValueTick) / 1000.0;
    char gap[256];
    std::snprintf(gap, sizeof gap, "Monitor %s lost at %s, back at %s: %.1f s without values", name.c_str(),
                  ClockText(lostAt).c_str(), ClockText(std::time(nullptr)).c_str(), without);
    std::fprintf(stderr, "%s\n", gap);
    Gaps().push_back(gap);
    return true;
}
