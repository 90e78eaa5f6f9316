// A serial or TCP monitor that went away in the middle of a run (a knocked
// cable, a hub that resets, a network that drops) or fell silent, waited
// for: when the same monitor answers again it gets back its settings and the
// runs' own choices, its stream starts again, and the run goes on; another
// monitor that answers instead is not resumed.
//
// The owner builds the object on the thread that owns the channel while the
// link is lost (what must come back is read then), calls DropLink, then Run
// on any one thread (the command-line tool's own, a window's worker). Cancel
// may come from any thread. The texts for the user stay with the owner; the
// object gives their parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "monitor/Snapshot.h"
#include "transport/SerialAdapter.h"

class CMonitorChannel;
class CDeviceWatch;

struct ReconnectTarget {
    bool tcp = false;
    std::string serialPath;  // the port as the user gave it (a link is followed anew)
    SerialAdapterId adapter;  // the USB adapter behind it, when it is one
    std::string tcpAddress;   // HOST:PORT, for the texts
    // Opens the TCP link again; true when a monitor answered.
    std::function<bool()> reopenTcp;
    // Where to look for the adapter (tests point it elsewhere).
    SerialAdapterRoots roots = SerialAdapterRoots::FromEnvironment();
};

class CReconnect {
public:
    enum class Outcome {
        Back,       // the same monitor streams again
        Different,  // another monitor answered: not resumed
        TimedOut,   // nothing came back in time
        Cancelled,  // Cancel() or Ctrl-C
        NoValues,   // the same monitor came back but sent no value
    };

    CReconnect(CMonitorChannel& channel, ReconnectTarget target, bool stalled);
    ~CReconnect();
    CReconnect(const CReconnect&) = delete;
    CReconnect& operator=(const CReconnect&) = delete;

    // Closes the dead link (its reader and silence watch end). From here on
    // no line is written while the monitor is away.
    void DropLink();
    // Waits for the monitor (seconds <= 0: until cancelled), trying the
    // port whenever a device appears and at least every 2 s (TCP: after 1 s,
    // then 2, 4, ... up to 30 s). The same monitor gets its settings and
    // stream back, then its first value is waited for.
    Outcome Run(double seconds);
    // Ends Run soon, from any thread.
    void Cancel();

    // "TALVEN 215678": the model and the head's serial number, or the port.
    const std::string& Name() const { return m_name; }
    // The port or the TCP address waited on.
    std::string Where() const;
    bool Stalled() const { return m_bStalled; }
    // When the monitor went (for a stall, its last value).
    std::time_t LostAt() const { return m_lostAt; }
    // After Different: who answered instead.
    const std::string& OtherName() const { return m_otherName; }
    // After Back or Different, where the adapter came back when not on the port given.
    const std::string& NewPath() const { return m_newPath; }
    // Where what answered was found.
    std::string AnsweredOn() const { return m_newPath.empty() ? Where() : m_newPath; }
    // After Back: "Monitor TALVEN 215678 lost at 14:02:11, back at 14:02:19: 8.1 s without values".
    std::string GapText() const;

    // "TALVEN 215678", or the model and the port when the head has no serial number.
    static std::string MonitorName(const CMonitorChannel& channel);
    static std::string ClockText(std::time_t when);
    // "60 s", "2.5 s".
    static std::string SecondsText(double seconds);
    static constexpr double kFirstValueSeconds = 10.0;

private:
    bool Reopen();
    bool Restore();
    bool CancelRequested() const;

    CMonitorChannel& m_ch;
    ReconnectTarget m_target;
    bool m_bStalled;
    std::string m_name;
    int m_nFamily;
    std::string m_strSerial;
    int m_nBaud;
    SnapshotChannelBlock m_settings;
    SnapshotAcquisitionBlock m_acquisition;
    SnapshotStatisticsBlock m_statistics;
    bool m_bTurbo;
    int m_nRate;
    uint32_t m_dwLastValueTick;
    std::time_t m_lostAt;
    std::time_t m_backAt = 0;
    std::string m_otherName;
    std::string m_newPath;
    std::atomic<bool> m_bCancel{false};
    std::unique_ptr<CDeviceWatch> m_pWatch;
};
