#include "monitor/CommandExchange.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"
#include "platform/Text1252.h"

namespace {
int ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    int count = 0;
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
        ++count;
    }
    return count;
}
}  // namespace

std::string StrPrintf(const char* format, ...) {
    const CLocaleC cNumbers;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string FormatCommandNumber(float value) {
    if (value == 0.0f) value = 0.0f;  // -0 would put its sign after the padding
    std::string s = StrPrintf("%.3g", static_cast<double>(value));
    ReplaceAll(s, "e+00", "e");
    ReplaceAll(s, "e-00", "e-");
    if (ReplaceAll(s, "e-0", "e-") > 0) {
        s = StrPrintf("%.1g", static_cast<double>(value));
        ReplaceAll(s, "e-0", "e-");
    }
    if (s.size() < 8) s.insert(value < 0 ? 1 : 0, 8 - s.size(), '0');
    if (s.size() > 8) s.resize(8);
    return s;
}

std::string TrimReply(const std::string& text) {
    const char* blanks = "\t\r\n ";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

int ParseFlagReply(const std::string& reply, const std::string& label) {
    if (reply.find(label + ": 1") != std::string::npos) return 1;
    if (reply.find(label + ": 0") != std::string::npos) return 0;
    return -1;
}

bool ParseLabelledNumber(const std::string& reply, const std::string& label, float& value) {
    const size_t pos = reply.find(label);
    if (pos == std::string::npos) return false;
    const size_t end = reply.find('\n', pos);
    const std::string line = reply.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::string format = label + " %f";
    float v = 0;
    const CLocaleC cNumbers;
    // "%f" also reads "nan", "inf" and numbers beyond the float range: none is a setting.
    if (std::sscanf(line.c_str(), format.c_str(), &v) != 1 || !std::isfinite(v)) return false;
    value = v;
    return true;
}

StreamNumber ParseStreamNumber(std::string_view text, float& value) {
    size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const size_t mantissa = p;
    auto digits = [&] {
        const size_t from = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
        return p - from;
    };
    size_t count = digits();
    // "0x…" is a hexadecimal number, not a decimal one.
    if (count > 0 && p < text.size() && (text[p] == 'x' || text[p] == 'X') && text[mantissa] == '0')
        return StreamNumber::None;
    if (p < text.size() && text[p] == '.') {
        ++p;
        count += digits();
    }
    if (count == 0) return StreamNumber::None;
    size_t end = p;
    bool negativeExponent = false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) negativeExponent = text[p++] == '-';
        if (digits() > 0) end = p;
        else negativeExponent = false;
    }
    double number = 0.0;
    const auto result = std::from_chars(text.data() + mantissa, text.data() + end, number);
    if (result.ec == std::errc::result_out_of_range) {
        if (negativeExponent) {
            number = 0.0;  // too small for a double: zero
        } else {
            value = negative ? -FLT_MAX : FLT_MAX;
            return StreamNumber::Overflow;
        }
    } else if (result.ec != std::errc()) {
        return StreamNumber::None;
    }
    if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) {
        value = negative ? -FLT_MAX : FLT_MAX;
        return StreamNumber::Overflow;
    }
    value = static_cast<float>(negative ? -number : number);
    return StreamNumber::Value;
}

int ParseStateLine(const std::string& line) {
    for (int n = 0; n <= 18; ++n) {
        const std::string prefix = std::to_string(n) + ",";
        if (line.compare(0, prefix.size(), prefix) == 0) return n;
    }
    return -1;
}

bool CMonitorChannel::SendCommand(const std::string& command) {
    // Over a lost link nothing can be sent: skipped at once, nothing waits.
    if (m_bLinkLost) return false;
    // The monitor may pause its stream after a command: silence counts anew,
    // and the stream is known stopped or started.
    RestartSilenceCount();
    if (command.rfind("*CSU", 0) == 0) m_bStreamStopped = true;
    else if (command.rfind("*CAU", 0) == 0 || command.rfind("*CEU", 0) == 0) m_bStreamStopped = false;
    // A command the link did not take is a failure, over every link: the
    // caller's "… failed" message must be able to appear.
    const LinkKind kind = Link();
    const std::shared_ptr<CChannelTransport> link = Transport(kind);
    if (!link) return false;
    // What differs per link: the code page of the text, and the pause the
    // monitor needs after a command (a serial port paces its own bytes).
    if (!link->SendText(kind == LinkKind::Tcp ? Utf8ToCp1252(command) : Utf8LowBytes(command)))
        return false;
    if (kind == LinkKind::Tcp)
        PauseAfter(PauseStep::CommandGapTcp);
    else if (kind == LinkKind::Bluetooth)
        PauseAfter(PauseStep::CommandGapBle);
    return true;
}

bool ReplyComplete(std::string_view text, ReplyEnd end) {
    switch (end) {
        case ReplyEnd::Line: {
            // Blank lines before the reply are not its end.
            const size_t first = text.find_first_not_of("\r\n \t");
            return first != std::string_view::npos && text.find('\n', first) != std::string_view::npos;
        }
        case ReplyEnd::RegisterDump: {
            // The end record is a later record whose flag is 1, with its eight
            // digits and its line end.
            const size_t first = text.find(':');
            if (first == std::string_view::npos) return false;
            for (size_t p = text.find(":1", first + 1); p != std::string_view::npos; p = text.find(":1", p + 1)) {
                const size_t lineEnd = text.find('\n', p);
                if (lineEnd != std::string_view::npos && lineEnd >= p + 10) return true;
            }
            return false;
        }
        case ReplyEnd::Quiet:
            return false;  // only silence ends it
    }
    return false;
}

namespace {
// Real milliseconds to wait for a span of clock milliseconds, in slices short
// enough to notice an interruption.
int WaitSlice(const CClock& clock, int clockMs) {
    const double real = std::ceil(std::max(1, clockMs) * clock.Scale());
    return static_cast<int>(std::clamp(real, 1.0, static_cast<double>(kInterruptSliceMs)));
}

// Clock milliseconds a reply read may still wait for its next byte: for the
// first byte, the gap after the last one (or the silence that ends a quiet
// reply), and never past the whole reply's limit.
int ReplyBudget(const std::string& out, ReplyEnd end, const ReplyLimits& limits, uint32_t start, uint32_t last,
                uint32_t now) {
    const int total = static_cast<int>(now - start), since = static_cast<int>(now - last);
    const int budget = out.empty() ? limits.firstByteMs - total
                       : end == ReplyEnd::Quiet ? kQuietReplyEndMs - since
                                                 : limits.gapMs - since;
    return std::min(budget, limits.totalMs - total);
}

// The time is up: a quiet reply that came is whole, anything else is not.
bool ReplyOverInTime(const std::string& out, ReplyEnd end) {
    if (end == ReplyEnd::Quiet && !out.empty()) return true;
    TraceEvent(out.empty() ? "no reply" : "reply cut after " + std::to_string(out.size()) + " bytes");
    return false;
}
}  // namespace

bool CMonitorChannel::ReadReply(std::string& out, ReplyEnd end, ReplyLimits limits) {
    out.clear();
    const uint32_t start = m_pClock->GetTickCount();
    uint32_t last = start;
    uint8_t buffer[2048];
    for (;;) {
        if (m_hComPort == INVALID_HANDLE_VALUE || Interrupted()) return false;
        const int budget = ReplyBudget(out, end, limits, start, last, m_pClock->GetTickCount());
        if (budget <= 0) return ReplyOverInTime(out, end);
        const PortWait state = WaitPortState(WaitSlice(*m_pClock, budget));
        if (state == PortWait::Quiet) continue;
        long n = ReadPort(buffer, sizeof buffer);
        if (n == 0 && (state == PortWait::HungUp || SerialPort().HungUp())) n = -1;
        if (n < 0) return false;  // the port is gone
        if (n == 0) continue;
        std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        std::erase(bytes, '\0');
        out += Cp1252ToUtf8(bytes);
        last = m_pClock->GetTickCount();
        if (end != ReplyEnd::Quiet && ReplyComplete(out, end)) return true;
        // No reply is this long: what came is no reply of this monitor.
        if (out.size() >= MAX_REPLY_BYTES) {
            TraceEvent("reply longer than " + std::to_string(MAX_REPLY_BYTES) + " bytes");
            return false;
        }
    }
}

void CMonitorChannel::DrainPort(int quietMs, int maxMs) {
    const uint32_t start = m_pClock->GetTickCount();
    uint32_t last = start;
    uint8_t buffer[2048];
    while (m_hComPort != INVALID_HANDLE_VALUE && !Interrupted()) {
        const uint32_t now = m_pClock->GetTickCount();
        const int budget = std::min(quietMs - static_cast<int>(now - last), maxMs - static_cast<int>(now - start));
        if (budget <= 0) return;
        const PortWait state = WaitPortState(WaitSlice(*m_pClock, budget));
        if (state == PortWait::Quiet) continue;
        const long n = ReadPort(buffer, sizeof buffer);
        if (n < 0 || (n == 0 && (state == PortWait::HungUp || SerialPort().HungUp()))) return;
        if (n > 0) last = m_pClock->GetTickCount();
    }
}

bool CMonitorChannel::ReadSocketReply(std::string& out, ReplyEnd end, ReplyLimits limits) {
    ++m_nSocketRepliesTaken;
    out.clear();
    if (!m_pSocket) return false;
    // The socket's reader queues what arrives while the channel is busy; the
    // reply is taken as it grows, until its end mark.
    const uint32_t start = m_pClock->GetTickCount();
    uint32_t last = start;
    for (;;) {
        const std::string bytes = m_pSocket->TakeReceived(4096);
        const uint32_t now = m_pClock->GetTickCount();
        if (!bytes.empty()) {
            out += Cp1252ToUtf8(bytes);
            last = now;
            if (end != ReplyEnd::Quiet && ReplyComplete(out, end)) return true;
            if (out.size() >= MAX_REPLY_BYTES) return false;
            continue;
        }
        if (m_bLinkLost || Interrupted()) return false;
        const int budget = ReplyBudget(out, end, limits, start, last, now);
        if (budget <= 0) return ReplyOverInTime(out, end);
        // The socket queue has no wait of its own: look again shortly.
        m_pClock->Sleep(static_cast<uint32_t>(std::min(budget, 5)));
    }
}

std::string CMonitorChannel::TakeBluetoothReply() {
    if (!m_pBleLink) return {};
    std::string text = Cp1252ToUtf8(m_pBleLink->TakeReceived(static_cast<size_t>(-1)));
    m_pBleLink->ClearReceived();
    return text;
}

void CMonitorChannel::ClearBluetoothBuffers() {
    if (m_pBleLink) m_pBleLink->ClearReceived();
}
