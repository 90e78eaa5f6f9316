/*
 * Simulates a laser power or energy monitor: command bytes come in, and replies, stream values and
 * state lines go out through a callback. OnReceived and Poll both take m_mutex, let the parser cut
 * bytes into commands, run them through ExecuteLocked, collect what is due in a local list and
 * hand it to Deliver after unlocking. Commands change m_state and queue replies; the stream side
 * reads the same state to decide the pace, size and encoding of each value. Time comes from the
 * injected clock, except that the quiet gap may run on real time. Stream values leave only from
 * Poll, so the transport has to keep calling it. Methods whose names end in Locked expect the
 * caller to hold m_mutex, which is not recursive.
 */
#include "sim/SimMonitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "sim/SimEncoding.h"
#include "platform/CLocale.h"

namespace {
// The steady clock never steps back, so a change of the system time cannot end or prolong a quiet
// gap.
int64_t RealNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Empty text fails, so a caller may read the first character after this check. Signs, spaces and
// decimal points fail too.
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// The argument's type picks the overload, so the format must hold one floating-point conversion
// here and one %d in the int version below. Text beyond 95 characters is cut.
std::string Printf(const char* format, double value) {
    char text[96];
    const CLocaleC cNumbers;
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Printf(const char* format, int value) {
    char text[96];
    const CLocaleC cNumbers;
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// State numbers of the VOSKA single-shot presets and the names they report.
enum VoskaState { VOSKA_POWER = 0, VOSKA_SSP = 1, VOSKA_SSE = 2, VOSKA_SSP_ARMED = 3, VOSKA_MENU = 4 };
const char* VoskaStateName(int state) {
    switch (state) {
        case VOSKA_POWER: return "POWER";
        case VOSKA_SSP: return "SINGLE SHOT POWER";
        case VOSKA_SSE: return "SINGLE SHOT ENERGY";
        case VOSKA_SSP_ARMED: return "SSP READY";
        case VOSKA_MENU: return "MENU";
        default: return "STATE";
    }
}

bool IsVoska(int family) { return family == FAMILY_VOSKA_250 || family == FAMILY_VOSKA_PLUS; }
bool IsWaterCooled(int family) { return family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ; }

// Single-shot energy measured with a continuous-power head.
bool SingleShotOnPowerHead(const SimState& s, int family) {
    // An energy head never counts, whatever the mode. Mode 2 on a MONOBOX does not count either,
    // nor does mode 1 on the other families.
    if (s.headType == HEAD_ENERGY) return false;
    return family == FAMILY_MONOBOX ? s.deviceMode == 1 : s.deviceMode == 2;
}
}  // namespace

// The parser gets the quiet gap in nanoseconds and never less than 1 ms: 40 ms becomes 40,000,000.
// No lock is needed because no other thread can know the object yet.
CSimMonitor::CSimMonitor(const SimOptions& options)
    : m_options(options),
      m_pClock(options.clock ? options.clock : &DefaultClock()),
      m_parser(options.family, static_cast<int64_t>(std::max(options.quietGapMs, 1)) * 1000000),
      m_rng(options.seed) {
    // An unknown head name still leaves a usable monitor: the power head is loaded instead and
    // Valid() reports false.
    if (!MakeSimHead(options.head, options.family, m_head)) {
        m_bValid = false;
        MakeSimHead("power", options.family, m_head);
    }
    if (options.level > 0) m_head.level = options.level;
    if (options.repRate > 0) m_head.repRate = options.repRate;
    // The level is copied out of the head, so SetLevel can change the source later while Head()
    // stays as constructed.
    m_dLevel = m_head.level;
    // PeriodLocked divides by this value, so zero and negative rates are replaced here.
    if (m_options.valuesPerSecond <= 0) m_options.valuesPerSecond = 10;
    // The origin has to be set before PowerOnStateLocked, which may start the stream and schedule
    // its first value in seconds since this moment.
    m_nOriginNs = NowNs();
    m_strHeadSerial = m_head.serial;
    PowerOnStateLocked();
}

// The state the monitor wakes up in (called under the lock, or from the constructor).
void CSimMonitor::PowerOnStateLocked() {
    // Starting from a fresh SimState also sets valuesSent back to 0, so freezeAfterValues counts
    // anew after a power cycle. The head's fields must be filled in again afterwards.
    m_state = SimState{};
    m_state.family = m_options.family;
    m_state.headKind = m_head.kind;
    m_state.headCode = m_head.headCode;
    m_state.headType = m_head.headType;
    m_state.range = m_head.range;
    m_state.rangeMin = m_head.rangeMin;
    m_state.rangeMax = m_head.rangeMax;
    m_state.wavelength = m_head.wavelength;
    m_state.anticipation = m_head.headType == HEAD_POWER;
    // The cast drops the fraction before the clamp: 0.5 values per second becomes 0 and then 1.
    m_state.sampleRate = std::clamp(static_cast<int>(m_options.valuesPerSecond), 1, 5000);
    m_dZeroBaseline = 0;
    // This comes last because StartStreamLocked reads the state set above. The binary switch is
    // off at this point, so the stream starts as text.
    if (m_options.streamAtStart) StartStreamLocked(false);
}

void CSimMonitor::PowerCycle(const std::string& headSerial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!headSerial.empty()) m_strHeadSerial = headSerial;
    m_parser.Reset();
    // Commands that were complete but not yet executed are taken and thrown away, so nothing heard
    // before the power cut acts on the new state.
    m_parser.Take();
    m_replies.clear();
    m_strGarbage.clear();
    m_strStateLines.clear();
    m_bFrozen = false;
    m_dUnfreezeAt = 0;
    m_bCloseNow = false;
    // m_nOriginNs is left alone, so clock seconds run on across the power cycle and the drift of
    // the source continues without a jump.
    PowerOnStateLocked();
}

std::string CSimMonitor::HeadSerial() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strHeadSerial;
}

// ---- time ----

int64_t CSimMonitor::GapNs() const { return m_options.quietGapOnClock ? NowNs() : RealNs(); }

int64_t CSimMonitor::NowNs() const {
    const int64_t counter = m_pClock->QueryPerformanceCounter();
    const int64_t frequency = m_pClock->QueryPerformanceFrequency();
    // A nanosecond counter is returned as it is, which keeps it exact. Other frequencies go
    // through double: 30,000,000 counts at 10 MHz give 3,000,000,000 ns.
    if (frequency == 1000000000) return counter;
    return static_cast<int64_t>(static_cast<double>(counter) * 1e9 / static_cast<double>(frequency));
}

double CSimMonitor::NowSeconds() const { return static_cast<double>(NowNs() - m_nOriginNs) * 1e-9; }

// The tick and the counter end up in the command log, while realNs serves the quiet gap and may
// run on a different clock from the other two.
SimByteTime CSimMonitor::ByteTimeNow() const {
    SimByteTime t;
    t.tick = m_pClock->GetTickCount();
    t.counter = m_pClock->QueryPerformanceCounter();
    t.realNs = GapNs();
    return t;
}

// ---- transport side ----

void CSimMonitor::SetOutput(OutputFn output) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnOutput = std::move(output);
}

void CSimMonitor::SetCloseHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClose = std::move(handler);
}

void CSimMonitor::OnReceived(const std::string& bytes) {
    OnReceived(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Output is gathered under the lock and delivered after it is released. A reply without delay is
// already due when FlushLocked runs, so it leaves within this same call; stream values wait for
// Poll.
void CSimMonitor::OnReceived(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    bool close = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        FeedLocked(data, size);
        FlushLocked(out);
        close = m_bCloseNow;
        // The request is read and cleared under one lock, so when two threads are in OnReceived
        // and Poll just one of them calls the close handler.
        m_bCloseNow = false;
    }
    Deliver(out, close);
}

void CSimMonitor::Poll() {
    std::vector<std::string> out;
    bool close = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The gap is checked first so that a command ended by silence runs in this Poll. Its reply
        // can then go out ahead of the stream values, and a new setting already applies to them.
        m_parser.CheckGap(GapNs());
        for (const auto& command : m_parser.Take()) ExecuteLocked(command);
        FlushLocked(out);
        EmitStreamLocked(out);
        close = m_bCloseNow;
        m_bCloseNow = false;
    }
    Deliver(out, close);
}

void CSimMonitor::ResetInput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parser.Reset();
}

void CSimMonitor::FeedLocked(const uint8_t* data, size_t size) {
    const SimByteTime time = ByteTimeNow();
    // The silence before these bytes is judged before they are fed. Otherwise bytes arriving after
    // a long pause would be joined to the unfinished command in front of them.
    m_parser.CheckGap(time.realNs);
    m_parser.Feed(data, size, time);
    for (const auto& command : m_parser.Take()) ExecuteLocked(command);
}

// The callbacks are copied under the lock and called without it, so a handler may call back into
// the monitor without deadlock. A handler replaced meanwhile can still receive this one delivery.
// Closing comes last, so the final bytes are handed over before the link goes down.
void CSimMonitor::Deliver(const std::vector<std::string>& out, bool close) {
    OutputFn output;
    std::function<void()> closeHandler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        output = m_fnOutput;
        closeHandler = m_fnClose;
    }
    if (output)
        for (const auto& bytes : out)
            if (!bytes.empty()) output(bytes);
    if (close && closeHandler) closeHandler();
}

// Sends injected garbage first, then state lines, then the replies that are due.
void CSimMonitor::FlushLocked(std::vector<std::string>& out) {
    if (!m_strGarbage.empty()) {
        out.push_back(m_strGarbage);
        m_strGarbage.clear();
    }
    if (!m_strStateLines.empty()) {
        out.push_back(m_strStateLines);
        m_strStateLines.clear();
    }
    const int64_t now = NowNs();
    // The scan stops at the first reply that is not yet due. If the delay is lowered from 200 ms
    // to 0, a later reply therefore waits behind the earlier one, and answers keep the order of
    // their commands.
    size_t due = 0;
    while (due < m_replies.size() && m_replies[due].dueNs <= now) out.push_back(m_replies[due++].bytes);
    m_replies.erase(m_replies.begin(), m_replies.begin() + static_cast<long>(due));
}

void CSimMonitor::ReplyLocked(std::string bytes) {
    // A reply suppressed here is lost, not postponed, and it does not use up one of the replies
    // counted by DropReplies.
    if (m_bFrozen || m_options.answerNothing) return;
    if (m_nDropReplies != 0) {
        // A negative count is never decremented, so it drops replies until DropReplies is called
        // again.
        if (m_nDropReplies > 0) --m_nDropReplies;
        return;
    }
    int64_t due = NowNs() + static_cast<int64_t>(m_nReplyDelayMs) * 1000000;
    const int gap = m_options.replyByteGapMs;
    if (gap <= 0) {
        m_replies.push_back({due, std::move(bytes)});
        return;
    }
    // After the replies already on their way, a byte at a time.
    if (!m_replies.empty()) due = std::max(due, m_replies.back().dueNs);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The spacing cycles through five values: with a gap of 10 the bytes follow 10, 9, 8, 7
        // and 6 ms apart, then 10 again. With a gap of 3 it is 3, 2, 1, 1, 1, since two bytes are
        // never less than 1 ms apart.
        due += static_cast<int64_t>(std::max(1, gap - static_cast<int>(i % 5))) * 1000000;
        m_replies.push_back({due, std::string(1, bytes[i])});
    }
}

// Both directions clear m_dUnfreezeAt, so a freeze set here has no end time, and a timed freeze
// already running becomes open-ended when true is passed.
void CSimMonitor::SetFrozen(bool frozen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bFrozen && !frozen) m_dNextDue = NowSeconds();  // values due meanwhile never existed
    m_bFrozen = frozen;
    m_dUnfreezeAt = 0;
}

bool CSimMonitor::Frozen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bFrozen;
}

// ---- log and state ----

std::vector<SimLogEntry> CSimMonitor::Log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void CSimMonitor::ClearLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

// Entries already in the log count, so a caller waiting for a new command has to call ClearLog
// first. Empty text matches any entry, and a timeout of 0 or less checks just once. The wait
// releases m_mutex, which lets OnReceived add entries meanwhile.
bool CSimMonitor::WaitForCommand(const std::string& text, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvLog.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] {
        return std::any_of(m_log.begin(), m_log.end(), [&](const SimLogEntry& e) {
            return e.command.compare(0, text.size(), text) == 0;
        });
    });
}

SimState CSimMonitor::State() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// ---- fault injection ----

void CSimMonitor::InjectGarbage(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strGarbage += bytes;
}

void CSimMonitor::SetReplyDelayMs(uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nReplyDelayMs = ms;
}

void CSimMonitor::DropReplies(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nDropReplies = count;
}

void CSimMonitor::BreakNextValues(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new count replaces what was left of the old one, and a negative count switches the fault
    // off.
    m_nBreakValues = std::max(count, 0);
}

void CSimMonitor::CloseAfterValues(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nCloseAfter = count;
    // With 0 there is no value to wait for, so the next Poll or OnReceived asks for the close. A
    // negative count switches the countdown off.
    if (count == 0) m_bCloseNow = true;
}

void CSimMonitor::SetLevel(double level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dLevel = level;
}

double CSimMonitor::Level() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dLevel;
}

// ---- commands ----

void CSimMonitor::ExecuteLocked(const SimCommand& command) {
    SimLogEntry entry;
    entry.command = command.text;
    entry.known = command.known;
    entry.tickFirstByte = command.first.tick;
    entry.tickLastByte = command.last.tick;
    entry.nsFirstByte = command.first.counter;
    entry.nsLastByte = command.last.counter;
    // A simulator left running for days keeps the most recent commands only.
    if (m_log.size() >= kMaxLogEntries) m_log.erase(m_log.begin(), m_log.begin() + kMaxLogEntries / 2);
    // The entry is stored before the command is looked at further, so unknown commands show up in
    // the log as well and can wake WaitForCommand.
    m_log.push_back(std::move(entry));
    m_cvLog.notify_all();
    if (!command.known) return;  // the monitor ignores what it does not understand

    int argLength = 0;
    size_t prefixLength = 0;
    if (!LookupCommandSpec(command.text, m_options.family, argLength, prefixLength)) return;
    // The command is split at the length from the table: "*SS11" becomes the mnemonic "*SS1" with
    // the argument "1".
    const std::string mnemonic = command.text.substr(0, prefixLength);
    const std::string arg = command.text.substr(prefixLength);
    const int family = m_options.family;
    SimState& s = m_state;
    auto is = [&](const char* m) { return mnemonic == m; };
    // Anything other than "0" or "1" leaves the field as it was.
    auto flag = [&](bool& field) {
        if (arg == "0" || arg == "1") field = arg == "1";
    };
    double number = 0;

    // Stream control.
    if (is("*CSU")) {
        // Both fields are cleared so that the next start command counts as a restart and gets a
        // fresh schedule.
        s.streaming = false;
        s.streamKind = SIM_STREAM_NONE;
    } else if (is("*CAU")) {
        StartStreamLocked(false);
    } else if (is("*CEU")) {
        StartStreamLocked(true);
    } else if (is("*SS1")) {
        flag(s.binary);
    } else if (is("*BAT")) {
        // battery report switch: nothing to simulate
    } else if (is("*RDY")) {
        s.ready = true;
    } else if (is("*BTD")) {
        s.ready = false;
        s.streaming = false;
        s.streamKind = SIM_STREAM_NONE;
    }
    // Identification and queries.
    else if (is("*VER")) {
        ReplyLocked(m_options.versionReply.empty() ? VersionReply(family) : m_options.versionReply);
    } else if (is("*GFW")) {
        ReplyLocked("\t" + m_options.firmware + "\r\n");
    } else if (is("*STS")) {
        ReplyLocked(m_options.statusReply.empty() ? StatusDumpLocked() : m_options.statusReply);
    } else if (is("*GAS")) {
        ReplyLocked(Printf("AutoScale: %d\r\n", s.autoRange ? 1 : 0));
    } else if (is("*GAN")) {
        ReplyLocked(Printf("Anticipation: %d\r\n", s.anticipation ? 1 : 0));
    } else if (is("*GAT")) {
        ReplyLocked(Printf("Attenuator: %d\r\n", s.attenuator ? 1 : 0));
    } else if (is("*GUO")) {
        ReplyLocked(Printf("User Offset: %f\r\n", s.offset));
    } else if (is("*GUM")) {
        ReplyLocked(Printf("User Multiplier: %f\r\n", s.multiplier));
    } else if (is("*GEF")) {
        ReplyLocked(Printf("Enhenced Filter: %d\r\n", s.enhancedFilter ? 1 : 0));
    } else if (is("*F01")) {
        std::string digits;
        // Only the digits of the serial are reported here: "AB12C3" gives 123, and a serial
        // without digits gives 0.
        for (char c : m_strHeadSerial)
            if (c >= '0' && c <= '9') digits += c;
        char text[128];
        const CLocaleC cNumbers;
        std::snprintf(text, sizeof text, "SerialNumber: %s Lambda : %d Sensitivity: %f\r\n",
                      digits.empty() ? "0" : digits.c_str(), s.wavelength, 1.0);
        ReplyLocked(text);
    } else if (is("*F02")) {
        ReplyLocked(MonoboxSettingsLocked());
    } else if (is("*SNN")) {
        ReplyLocked("S/N:" + m_strHeadSerial + "\r\n");
    } else if (is("*CMD")) {
        ReplyLocked(HeadDataLocked());
    } else if (is("*GRR")) {
        ReplyLocked(Printf("%.2f\r\n", m_head.pulsed ? m_head.repRate : 0.0));
    } else if (is("*QSO")) {
        ReplyLocked("State of charge (SOC)= 87.50\r\n");
    } else if (is("*STQ")) {
        ReplyLocked(std::to_string(s.turboState) + "," + VoskaStateName(s.turboState) + "\r\n");
    } else if (is("*ALD")) {
        ReplyLocked("Alarm log: no alarm\r\n");
    }
    // Mode.
    else if (is("*SSE")) {
        if (arg == "0" || arg == "1") s.deviceMode = arg == "1" ? 2 : 0;
    } else if (is("*CMX")) {
        // The mode follows the anticipation setting: with it on the monitor measures power (0),
        // with it off single-shot energy (2).
        s.deviceMode = s.anticipation ? 0 : 2;
    } else if (is("*CMW")) {
        s.deviceMode = 1;
    } else if (is("*PRS")) {
        if (!AllDigits(arg)) return;
        // Only the first digit selects the preset. AllDigits has already ruled out an empty
        // argument, so reading it is in bounds.
        const int preset = arg[0] - '0';
        // Starting from the current state makes a preset that does not apply a no-op, such as 1
        // pressed in POWER. From POWER the sequence 4, 1, 1 goes to MENU, SINGLE SHOT POWER and
        // SSP READY.
        int next = s.turboState;
        // Presets walk the single-shot menu: 4 opens it, 2/3/1 pick power, energy,
        // single-shot power; 1 outside the menu arms a single shot; 0 steps back.
        switch (preset) {
            case 0:
                if (s.turboState == VOSKA_SSP_ARMED) next = VOSKA_SSP;
                else if (s.turboState == VOSKA_MENU) next = VOSKA_POWER;
                break;
            case 1:
                if (s.turboState == VOSKA_MENU) next = VOSKA_SSP;
                else if (s.turboState == VOSKA_SSP) next = VOSKA_SSP_ARMED;
                break;
            case 2: next = VOSKA_POWER; break;
            case 3: next = VOSKA_SSE; break;
            case 4: next = VOSKA_MENU; break;
            default: break;
        }
        SetTurboStateLocked(next);
    }
    // Measurement settings.
    else if (is("*PWC")) {
        if (!AllDigits(arg)) return;
        const int nm = std::atoi(arg.c_str());
        // A wavelength outside the head's limits is ignored, not clamped, so the previous one
        // stays in force.
        if (nm >= m_head.wavelengthMin && nm <= m_head.wavelengthMax) s.wavelength = nm;
    } else if (is("*PWM")) {
        if (!ParseCommandNumber(arg, number)) return;
        // The argument is in micrometres: 1.064 becomes 1064 nm. Rounding is needed because the
        // product can land just below the whole number, and the limits are compared as double so
        // that a huge value never reaches the cast.
        const double nm = std::round(number * 1000.0);
        if (nm >= m_head.wavelengthMin && nm <= m_head.wavelengthMax) s.wavelength = static_cast<int>(nm);
    } else if (is("*SAS")) {
        flag(s.autoRange);
    } else if (is("*SCS")) {
        if (!AllDigits(arg)) return;
        s.range = std::clamp(std::atoi(arg.c_str()), m_head.rangeMin, m_head.rangeMax);
        // Autoscale has to go off with a manual range, or the next stream value would choose a
        // range of its own and undo the command.
        s.autoRange = false;
    } else if (is("*ANT") && family == FAMILY_MONOBOX) {
        // The MONOBOX form ignores its argument and also leaves single-shot mode. It has to be
        // tested before the general "*ANT" further down, which sets the flag from 0 or 1.
        s.anticipation = true;
        if (s.deviceMode == 2) s.deviceMode = 0;
    } else if (is("*ANF")) {
        s.anticipation = false;
        if (family == FAMILY_MONOBOX && s.deviceMode == 0) s.deviceMode = 2;
    } else if (is("*ANT")) {
        flag(s.anticipation);
    } else if (is("*ANE")) {
        s.anticipation = true;
    } else if (is("*AND")) {
        s.anticipation = false;
    } else if (is("*ATT")) {
        flag(s.attenuator);
    } else if (is("*MUL")) {
        if (ParseCommandNumber(arg, number)) s.multiplier = number;
    } else if (is("*OFF") && arg.empty()) {
        // "*OFF" has two meanings, told apart by the argument: bare it zeroes the reading, with a
        // number it sets the user offset in the next branch.
        s.zeroed = true;  // HQZ zero
        s.zeroAllRanges = false;
        m_dZeroBaseline = m_head.background;
    } else if (is("*OFF") || is("*ADD")) {
        if (ParseCommandNumber(arg, number)) s.offset = number;
    } else if (is("*STL")) {
        if (ParseCommandNumber(arg, number) && number >= 0.1 && number <= 99.9) s.triggerPercent = number;
    } else if (is("*ET")) {
        flag(s.externalTrigger);
    } else if (is("*STM")) {
        if (arg == "3" || arg == "5") s.externalTrigger = arg == "3";
    } else if (is("*SEF")) {
        flag(s.enhancedFilter);
    } else if (is("*AVG")) {
        // "*AVG0" is stored as 1, so the averaging count is never below one.
        if (AllDigits(arg)) s.averaging = std::max(std::atoi(arg.c_str()), 1);
    } else if (is("*SSR")) {
        if (!AllDigits(arg)) return;
        const int rate = std::atoi(arg.c_str());
        if (rate >= 1 && rate <= 5000) s.sampleRate = rate;
    }
    // Zero, analog output.
    else if (is("*SOU") || is("*SDZ")) {
        s.zeroed = true;
        s.zeroAllRanges = is("*SDZ");
        // The baseline is the head's background, which MeasureLocked then subtracts. Without noise
        // and drift, a 5 W source with a background of 0.2 W reads 5.2 before zeroing and 5.0
        // after.
        m_dZeroBaseline = m_head.background;
    } else if (is("*COU")) {
        s.zeroed = false;
        s.zeroAllRanges = false;
        m_dZeroBaseline = 0;
    } else if (is("*AOB")) {
        if (ParseCommandNumber(arg, number)) s.analogFullScale = number;
    } else if (is("*SFS")) {
        if (ParseCommandNumber(arg, number)) s.analogMaxVoltage = number;
    }
}

void CSimMonitor::SetTurboStateLocked(int state) {
    // Staying in the same state must not announce anything or move the schedule of an armed shot.
    if (state == m_state.turboState) return;
    m_state.turboState = state;
    // The VOSKA boxes announce a state change on the stream.
    if (m_state.streaming && IsVoska(m_options.family))
        m_strStateLines += std::to_string(state) + "," + VoskaStateName(state) + "\r\n";
    // The armed shot comes one clock second after arming, whatever was scheduled before.
    if (state == VOSKA_SSP_ARMED) m_dNextDue = NowSeconds() + 1.0;
}

// ---- replies with content ----

std::string CSimMonitor::StatusDumpLocked() const {
    std::vector<std::pair<int, uint16_t>> regs;
    // A 32-bit value takes two registers, low word first: 70000 at register 12 puts 4464 in 12 and
    // 1 in 13.
    auto put32 = [&](int reg, uint32_t value) {
        regs.emplace_back(reg, static_cast<uint16_t>(value & 0xFFFF));
        regs.emplace_back(reg + 1, static_cast<uint16_t>(value >> 16));
    };
    // Water-cooled families use their own, shorter layout, in which the same register numbers mean
    // other things than below.
    if (IsWaterCooled(m_options.family)) {
        regs.emplace_back(1, static_cast<uint16_t>(std::clamp(m_state.wavelength, 0, 65535)));
        AppendTextRegisters(regs, 10, m_head.name);
        AppendTextRegisters(regs, 26, m_strHeadSerial);
        put32(42, static_cast<uint32_t>(m_head.headKw));
        return FormatRegisterDump(regs);
    }
    put32(2, static_cast<uint32_t>(m_head.headCode));
    put32(4, static_cast<uint32_t>(m_state.deviceMode));
    put32(6, static_cast<uint32_t>(m_state.range));
    put32(8, static_cast<uint32_t>(m_head.rangeMax));
    put32(10, static_cast<uint32_t>(m_head.rangeMin));
    put32(12, static_cast<uint32_t>(m_state.wavelength));
    // The head's wavelength limits, without and with the attenuator, and
    // whether it has one.
    put32(14, static_cast<uint32_t>(m_head.wavelengthMax));
    put32(16, static_cast<uint32_t>(m_head.wavelengthMin));
    put32(18, m_head.hasAttenuator ? 1u : 0u);
    put32(20, m_state.attenuator ? 1u : 0u);
    // A limit of 0 means the head has no separate one for the attenuator, so the plain wavelength
    // limit is reported in its place.
    put32(22, static_cast<uint32_t>(m_head.attenuatedMax ? m_head.attenuatedMax : m_head.wavelengthMax));
    put32(24, static_cast<uint32_t>(m_head.attenuatedMin ? m_head.attenuatedMin : m_head.wavelengthMin));
    AppendTextRegisters(regs, 26, m_head.name);
    AppendTextRegisters(regs, 42, m_strHeadSerial);
    return FormatRegisterDump(regs);
}

std::string CSimMonitor::MonoboxSettingsLocked() const {
    char text[512];
    const CLocaleC cNumbers;
    // The arguments must stay in the order of the labels. "Offset" carries the baseline removed by
    // zeroing, and 0 when not zeroed, while "OFF" carries the user offset.
    std::snprintf(text, sizeof text,
                  "\r\nVersion\t%d\tName\t%s\tWavelength\t%d\tTrig Level\t%f\tMax Analog Output\t%f"
                  "\tMode\t%d\tOffset\t%f\tMUL\t%f\tOFF\t%f\tPWCStatus\t%d\tMinScale\t%d"
                  "\tLinearCorr\t%d\tAnticipation\t%d\tAttenuator\t%d\r\n",
                  m_head.headCode, m_head.name.c_str(), m_state.wavelength, m_state.triggerPercent,
                  m_state.analogFullScale, m_state.deviceMode,
                  m_state.zeroed ? m_dZeroBaseline : 0.0, m_state.multiplier, m_state.offset, 1,
                  m_head.rangeMin, 0, m_state.anticipation ? 1 : 0, m_state.attenuator ? 1 : 0);
    return text;
}

std::string CSimMonitor::HeadDataLocked() const {
    // Word 0 head code; word 1 range base of thermal heads (top range = base + 21);
    // words 2 and 3 range bases of photodiodes 3001/3002 and 3003 (top range = base + 7).
    std::vector<uint16_t> words(4, 0);
    const int code = m_head.headCode;
    words[0] = static_cast<uint16_t>(code);
    // A top range of 25 is sent as base 4. The floor of 0 keeps a head with fewer ranges from
    // wrapping to a huge unsigned word; words that do not apply to the head stay 0.
    if (code >= 2 && code <= 4) words[1] = static_cast<uint16_t>(std::max(m_head.rangeMax - 21, 0));
    if (code == 3001 || code == 3002) words[2] = static_cast<uint16_t>(std::max(m_head.rangeMax - 7, 0));
    if (code == 3003) words[3] = static_cast<uint16_t>(std::max(m_head.rangeMax - 7, 0));
    return FormatHeadData(words);
}

// ---- stream ----

void CSimMonitor::StartStreamLocked(bool binaryStart) {
    const int family = m_options.family;
    SimStreamKind kind = SIM_STREAM_TEXT;
    // Frames need both the binary switch and the start command that fits the family. In every
    // other combination the stream is text.
    if (m_state.binary) {
        if (binaryStart && (family == FAMILY_QUILLON || family == FAMILY_DUOBOX)) kind = SIM_STREAM_FRAMES9;
        if (!binaryStart && family == FAMILY_QUILLON_ZR) kind = SIM_STREAM_FRAMES6;
    }
    // Repeating the start command of a running stream keeps its schedule, so a program that sends
    // it often does not hold back the values.
    const bool restart = !m_state.streaming || m_state.streamKind != kind;
    m_state.streaming = true;
    m_state.streamKind = kind;
    if (restart) {
        const double now = NowSeconds();
        // The first value comes one full period after the start. streamKind must already be set,
        // because PeriodLocked depends on it.
        m_dNextDue = now + PeriodLocked();
        m_dLastPulse = now;
    }
}

// The order of the tests decides: six-byte frames follow the sample rate whatever the head, and
// the VOSKA single-shot states override the head's own pace.
double CSimMonitor::PeriodLocked() const {
    const SimState& s = m_state;
    if (s.streamKind == SIM_STREAM_FRAMES6) return 1.0 / std::max(s.sampleRate, 1);
    if (IsVoska(m_options.family)) {
        if (s.turboState == VOSKA_SSE) return 2.0;
        if (s.turboState == VOSKA_SSP_ARMED) return 1.0;
    }
    if (m_head.pulsed) return 1.0 / std::max(m_head.repRate, 0.01);
    if (SingleShotOnPowerHead(s, m_options.family)) return 2.0;
    // Text on this family is held to 200 values per second, even when the sample rate is set as
    // high as 5000.
    if (m_options.family == FAMILY_QUILLON_ZR) return 1.0 / std::clamp(s.sampleRate, 1, 200);
    return 1.0 / m_options.valuesPerSecond;
}

double CSimMonitor::NoiseLocked(double relative) {
    // The distribution is built anew for each draw, so no spare value is carried from one call to
    // the next. The sequence depends on the seed and on the number and order of the calls, so
    // adding a draw anywhere shifts all later noise.
    std::normal_distribution<double> normal(0.0, relative);
    return normal(m_rng);
}

double CSimMonitor::MeasureLocked(double t) {
    const SimState& s = m_state;
    // The source swings by 1 % either way over 90 seconds: at t = 22.5 the factor is 1.01.
    const double drift = 1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * t / 90.0);
    if (m_head.pulsed) {
        // Averaging lowers the noise by the square root of the count: 4 pulses halve it from 1 %
        // to 0.5 %.
        const double noise = 0.01 / std::sqrt(static_cast<double>(std::max(s.averaging, 1)));
        return m_dLevel * drift * (1.0 + NoiseLocked(noise));
    }
    if (SingleShotOnPowerHead(s, m_options.family) ||
        (IsVoska(m_options.family) && s.turboState == VOSKA_SSE))
        return m_dLevel * 0.5 * (1.0 + NoiseLocked(0.01));  // one shot in J
    const double noise = s.enhancedFilter ? 0.0015 : 0.005;
    const double signal = m_dLevel * drift * (1.0 + NoiseLocked(noise));
    return signal + m_head.background - (s.zeroed ? m_dZeroBaseline : 0.0);
}

void CSimMonitor::EmitStreamLocked(std::vector<std::string>& out) {
    SimState& s = m_state;
    const int family = m_options.family;
    const double now = NowSeconds();
    // A freeze ends by the clock, whatever was sent meanwhile (a stop-stream
    // command heard while frozen leaves it answering, not streaming).
    if (m_bFrozen) {
        // An end time of 0 means there is none, and only SetFrozen or a power cycle ends such a
        // freeze.
        if (m_dUnfreezeAt <= 0 || now < m_dUnfreezeAt) return;
        m_bFrozen = false;
        m_dNextDue = now;
    }
    if (!s.streaming || m_options.answerNothing) return;
    if (now - m_dNextDue > 5.0) m_dNextDue = now;  // far behind: skip rather than flood
    // The period is fixed for the whole call. Commands cannot change it midway, as they need the
    // same lock.
    const double period = PeriodLocked();
    const bool triggered = m_head.pulsed || SingleShotOnPowerHead(s, family);
    std::string chunk;
    int produced = 0;
    // The cap bounds the work of one Poll. Values beyond it stay due: at 5000 per second, 4
    // seconds of backlog go out in two calls.
    while (m_dNextDue <= now && produced < 10000) {
        // Each value is computed for the moment it was due, not for the moment of the call, so
        // late polling does not distort drift or pulse spacing.
        const double t = m_dNextDue;
        m_dNextDue += period;
        ++produced;
        // The time slot is used up without a value, so leaving these states does not release a
        // burst.
        if (IsVoska(family) && (s.turboState == VOSKA_SSP || s.turboState == VOSKA_MENU)) continue;

        const double measured = MeasureLocked(t);
        // The range must be settled first, because the trigger threshold and the frame encoding
        // below both use its full scale.
        if (s.autoRange) s.range = SimFitRange(measured, m_head.rangeMin, m_head.rangeMax);
        const double fullScale = SimRangeLimit(s.range);
        // A pulse below the trigger level goes unseen.
        if (triggered && measured < s.triggerPercent / 100.0 * fullScale) continue;
        // The user's multiplier and offset come after the trigger test and the choice of range, so
        // they change what is shown but not which pulses are seen.
        const double shown = measured * s.multiplier + s.offset;

        std::string item;
        const bool frames = s.streamKind == SIM_STREAM_FRAMES6 || s.streamKind == SIM_STREAM_FRAMES9;
        // The counter moves only for frames that are really built, so a pulse below the trigger
        // leaves no hole in the count. A stream restart does not reset it.
        const int raw = m_options.countingFrames && frames ? static_cast<int>(1 + m_nFramesCounted++ % 16382)
                                                           : SimRawFromValue(shown, fullScale);
        if (s.streamKind == SIM_STREAM_FRAMES6) {
            // A small status code, as the program expects (it keeps values below 10): the
            // sample rate in kHz, rounded up.
            const int rateByte = std::clamp((s.sampleRate + 999) / 1000, 1, 9);
            item = EncodeFrame6(raw, s.range, rateByte);
        } else if (s.streamKind == SIM_STREAM_FRAMES9) {
            // The time runs from the last pulse that was sent, so an unseen pulse lengthens the
            // next interval. The clamp comes before the cast, so a long pause stops at the maximum
            // instead of overflowing.
            const double ticks = std::clamp((t - m_dLastPulse) * kSimTickRate, 0.0, 268435455.0);
            m_dLastPulse = t;
            item = EncodeFrame9(s.range, raw, static_cast<uint32_t>(ticks));
        } else if (IsWaterCooled(family)) {
            // The floor of 1 kW avoids a division by zero. On a 10 kW head, 5000 W gives 0.5 and a
            // raw value of 32767, and the over-limit flag is set above 11000 W.
            const double fullPower = std::max(m_head.headKw, 1) * 1000.0;
            const double normalised = shown / fullPower;
            item = FormatHqzLine(static_cast<int>(std::clamp(normalised, 0.0, 1.0) * 65535), normalised,
                                 shown, shown > fullPower * 1.1, 24.5 + NoiseLocked(0.05),
                                 3.2 * (1.0 + NoiseLocked(0.01)), 21.0 + NoiseLocked(0.02));
        } else {
            item = FormatValueLine(family, shown);
            if (m_options.lineFault == SimOptions::LineFault::CrOnly && item.size() >= 2) {
                item.pop_back();  // "\r\n" becomes "\r"
            } else if (m_options.lineFault == SimOptions::LineFault::WrongLength && item.size() > 5) {
                // The three characters just ahead of CR LF are removed, so the line still ends
                // properly and only its length is wrong.
                item.erase(item.size() - 5, 3);  // the exponent's last digits are missing
            }
        }
        if (m_nBreakValues > 0) {
            --m_nBreakValues;
            // A cut value still counts as sent: nine bytes become four, while valuesSent and
            // lastValue move on as usual.
            item.resize(item.size() / 2);
        }
        chunk += item;
        ++s.valuesSent;
        s.lastValue = shown;
        if (m_options.freezeAfterValues >= 0 && s.valuesSent == static_cast<uint64_t>(m_options.freezeAfterValues)) {
            // The value that reaches the count still goes out, and the freeze holds from the next
            // one. As the count must match exactly, this happens once until a power cycle resets
            // valuesSent.
            m_bFrozen = true;
            m_dUnfreezeAt = m_options.freezeSeconds > 0 ? now + m_options.freezeSeconds : 0;
            break;
        }
        if (IsVoska(family) && s.turboState == VOSKA_SSP_ARMED) {
            // The shot is over, so the box falls back to waiting. The announcement is moved into
            // this chunk, since otherwise it would stay behind until the next flush.
            SetTurboStateLocked(VOSKA_SSP);
            chunk += m_strStateLines;  // the state line follows the shot
            m_strStateLines.clear();
        }
        if (m_nCloseAfter > 0 && --m_nCloseAfter == 0) {
            // Back to -1, the idle value, so the close is requested once. The chunk built so far
            // is still sent before the close handler runs.
            m_nCloseAfter = -1;
            m_bCloseNow = true;
            break;
        }
    }
    if (!chunk.empty()) out.push_back(std::move(chunk));
}
