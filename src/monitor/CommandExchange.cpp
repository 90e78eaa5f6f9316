#include "monitor/CommandExchange.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"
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
    if (m_bBluetooth) {
        if (m_pBleLink) m_pBleLink->SendText(Utf8LowBytes(command));
        Sleep(200);
        return true;
    }
    if (m_bEthernet) {
        if (m_pSocket) m_pSocket->SendText(Utf8ToCp1252(command));
        Sleep(100);
        return true;
    }
    if (m_hComPort == INVALID_HANDLE_VALUE) return false;
    return WritePort(Utf8LowBytes(command));
}

void CMonitorChannel::ReadReply(std::string& out, int polls) {
    out.clear();
    const int count = polls < 0 ? 200 : polls;
    uint8_t buffer[2048];
    for (int i = 0; i < count; ++i) {
        Sleep(5);
        const long n = ReadPort(buffer, sizeof buffer);
        if (n < 0) break;  // the port is gone
        if (n > 0) {
            std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
            std::erase(bytes, '\0');
            out += Cp1252ToUtf8(bytes);
            // No reply is this long: the rest is left to the stream parser,
            // which bounds its lines.
            if (out.size() >= MAX_REPLY_BYTES) break;
        } else if (!out.empty()) {
            break;
        }
    }
}

void CMonitorChannel::ReadSocketReply(std::string& out) {
    ++m_nSocketRepliesTaken;
    out = m_pSocket ? Cp1252ToUtf8(m_pSocket->TakeReceived(4096)) : std::string();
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
