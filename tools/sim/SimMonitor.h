// A simulated monitor, independent of the transport that carries its bytes.
//
// The transport hands every received byte to OnReceived and calls Poll every few
// milliseconds; the monitor answers through the output callback, one call per reply or
// stream chunk (write each call in one piece). All members are safe to call from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "monitor/MonitorFamily.h"
#include "platform/Clock.h"
#include "sim/SimCommandParser.h"
#include "sim/SimHead.h"

struct SimOptions {
    int family = FAMILY_TALVEN;
    std::string head = "power";  // power | energy | dbm | ranged (families 5, 6: water-cooled)
    double valuesPerSecond = 10;  // text stream of continuous heads (clock time)
    std::vector<int> answerBauds;  // empty: any baud rate (the transport checks)
    uint32_t seed = 1;
    CClock* clock = nullptr;  // nullptr: DefaultClock()
    double level = 0;         // source level in W or J per pulse; 0: the head's own
    double repRate = 0;       // pulses per second of an energy head; 0: the head's own (10)
    std::string firmware = "104200";  // "*GFW" reply text
    std::string versionReply;         // "*VER" reply; empty: the family's own
    bool streamAtStart = false;       // stream text before the first "*CAU"
    int quietGapMs = 40;              // real time that ends a variable-length command
    // The quiet gap counts on the clock above instead of real time: a test whose
    // clock moves only when told then never sees a command cut by a slow machine.
    bool quietGapOnClock = false;
    // Faults of a misbehaving monitor.
    std::string statusReply;  // "*STS" reply in place of the register dump; empty: the dump
    enum class LineFault { None, CrOnly, WrongLength };
    LineFault lineFault = LineFault::None;  // text value lines end in CR alone, or lose characters
    // A monitor that freezes without hanging up: after this many stream
    // values it sends nothing (no values, no replies) for freezeSeconds of
    // clock time (0: for ever), then streams on. -1: never.
    int freezeAfterValues = -1;
    double freezeSeconds = 0;
    // Replies leave one byte at a time, the bytes up to this many clock
    // milliseconds apart (between this and 4 ms less), as a USB adapter with
    // a latency timer or a radio bridge delivers them. 0: in one piece.
    int replyByteGapMs = 0;
    // A device that is no monitor: it answers nothing and never streams.
    bool answerNothing = false;
    // Turbo frames carry a running count as their 14-bit reading (1, 2, …
    // 16382, then 1 again) in place of the measured value, so that a reader
    // can tell that none was lost.
    bool countingFrames = false;
};

struct SimLogEntry {
    std::string command;
    bool known = false;
    uint32_t tickFirstByte = 0, tickLastByte = 0;  // clock milliseconds
    int64_t nsFirstByte = 0, nsLastByte = 0;       // clock performance counter
};

enum SimStreamKind { SIM_STREAM_NONE = 0, SIM_STREAM_TEXT, SIM_STREAM_FRAMES6, SIM_STREAM_FRAMES9 };

struct SimState {
    int family = 0;
    std::string headKind;
    int headCode = 0;
    int headType = 0;
    int deviceMode = 0;  // 0 power, 1 single-shot energy (MONOBOX), 2 single-shot energy
    int range = 0, rangeMin = 0, rangeMax = 0;
    bool autoRange = true;
    int wavelength = 0;  // nm
    double multiplier = 1.0;
    double offset = 0.0;
    double triggerPercent = 2.0;
    bool anticipation = true;
    bool attenuator = false;
    bool zeroed = false;
    bool zeroAllRanges = false;
    bool streaming = false;
    SimStreamKind streamKind = SIM_STREAM_NONE;
    bool binary = false;  // "*SS11" received
    int sampleRate = 10;
    int turboState = 0;
    bool externalTrigger = false;
    bool enhancedFilter = true;
    int averaging = 1;  // "*AVG"
    double analogFullScale = 2.0;   // "*AOB"
    double analogMaxVoltage = 2.0;  // "*SFS"
    bool ready = false;             // "*RDY" seen, cleared by "*BTD"
    uint64_t valuesSent = 0;        // text lines and frames
    double lastValue = 0.0;         // last value put on the stream
};

class CSimMonitor {
public:
    using OutputFn = std::function<void(const std::string& bytes)>;

    explicit CSimMonitor(const SimOptions& options = {});
    CSimMonitor(const CSimMonitor&) = delete;
    CSimMonitor& operator=(const CSimMonitor&) = delete;

    // False when the options named an unknown head (the monitor then carries a power head).
    bool Valid() const { return m_bValid; }
    // Fixed at construction.
    const SimOptions& Options() const { return m_options; }
    const SimHead& Head() const { return m_head; }
    // The head's serial number now: Head().serial unless a power cycle brought another one.
    std::string HeadSerial() const;

    void SetOutput(OutputFn output);
    // Called when the monitor wants its link closed (fault injection); the transport closes.
    void SetCloseHandler(std::function<void()> handler);

    void OnReceived(const uint8_t* data, size_t size);
    void OnReceived(const std::string& bytes);
    // Advances time: ends commands after a quiet gap, sends due replies and stream values.
    void Poll();
    // Drops a partially received command (bytes at a wrong baud rate).
    void ResetInput();

    std::vector<SimLogEntry> Log() const;
    void ClearLog();
    // Waits (real time) until a logged command begins with text; true when one did.
    bool WaitForCommand(const std::string& text, int timeoutMs) const;
    SimState State() const;

    // Fault injection.
    void InjectGarbage(const std::string& bytes);  // sent at the next Poll
    void SetReplyDelayMs(uint32_t ms);              // clock milliseconds
    void DropReplies(int count);                    // next count replies vanish; -1: all; 0: none
    void BreakNextValues(int count);  // the next count stream values go out cut in half
    void CloseAfterValues(int count); // asks the transport to close after count more values
    // Freezes the monitor (nothing sent, no hang-up) or lets it go on.
    void SetFrozen(bool frozen);
    bool Frozen() const;

    // Switches the monitor off and on again, as a USB cable pulled and plugged back does: its
    // settings return to their defaults and its stream stops (it starts again by itself with
    // streamAtStart); a partial command, replies on their way and a freeze are lost. The log,
    // the source level and the injected faults stay. headSerial non-empty: the head carries
    // this serial number from now on (another monitor of the family).
    void PowerCycle(const std::string& headSerial = {});

    // Changes the simulated source (W, or J per pulse).
    void SetLevel(double level);
    double Level() const;

private:
    static constexpr size_t kMaxLogEntries = 100000;

    struct PendingReply {
        int64_t dueNs;
        std::string bytes;
    };

    void PowerOnStateLocked();
    void FeedLocked(const uint8_t* data, size_t size);
    void ExecuteLocked(const SimCommand& command);
    void ReplyLocked(std::string bytes);
    void StartStreamLocked(bool binaryStart);
    void EmitStreamLocked(std::vector<std::string>& out);
    void FlushLocked(std::vector<std::string>& out);
    void Deliver(const std::vector<std::string>& out, bool close);
    double PeriodLocked() const;
    double MeasureLocked(double t);  // head reading before multiplier and offset
    double NoiseLocked(double relative);
    std::string StatusDumpLocked() const;
    std::string MonoboxSettingsLocked() const;
    std::string HeadDataLocked() const;
    void SetTurboStateLocked(int state);
    int64_t NowNs() const;
    int64_t GapNs() const;  // the time the quiet gap is measured on
    double NowSeconds() const;
    SimByteTime ByteTimeNow() const;

    SimOptions m_options;
    SimHead m_head;
    CClock* m_pClock;
    bool m_bValid = true;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvLog;
    OutputFn m_fnOutput;
    std::function<void()> m_fnClose;
    CSimCommandParser m_parser;
    std::vector<SimLogEntry> m_log;
    std::vector<PendingReply> m_replies;
    std::string m_strGarbage;
    std::string m_strStateLines;  // state announcements of the VOSKA boxes
    SimState m_state;
    std::string m_strHeadSerial;  // m_head.serial until a power cycle changes it
    std::mt19937 m_rng;
    int64_t m_nOriginNs = 0;
    double m_dNextDue = 0;       // clock seconds of the next stream value
    double m_dLastPulse = 0;     // clock seconds of the last pulse (9-byte ticks)
    uint64_t m_nFramesCounted = 0;  // turbo frames sent with countingFrames
    double m_dZeroBaseline = 0;  // reading removed by zeroing
    double m_dLevel = 0;         // source level now
    uint32_t m_nReplyDelayMs = 0;
    int m_nDropReplies = 0;
    int m_nBreakValues = 0;
    int m_nCloseAfter = -1;
    bool m_bFrozen = false;
    double m_dUnfreezeAt = 0;  // clock seconds; 0: frozen until told
    bool m_bCloseNow = false;
};
