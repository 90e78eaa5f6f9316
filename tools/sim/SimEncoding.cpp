/*
 * Turns readings, registers and head data into the bytes a simulated monitor sends, and parses the
 * numbers that come with commands. For a binary reading, SimFitRange picks a row, SimRangeLimit
 * gives its full scale, SimRawFromValue scales the value to 14 bits, and a frame encoder packs it.
 * The functions keep no state between calls. snprintf and strtod take the decimal separator from
 * the current locale, which is why a CLocaleC is in scope wherever real numbers are written or
 * read.
 */
#include "sim/SimEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "monitor/MonitorFamily.h"
#include "platform/CLocale.h"

double SimRangeLimit(int row) {
    static const float kMultipliers[6] = {1, 3, 10, 30, 100, 300};
    static const float kScales[7] = {1e-12f, 1e-9f, 1e-6f, 1e-3f, 1.0f, 1e3f, 1e6f};
    // The clamp keeps both table indexes valid. Row 25 gives 25 % 6 = 1 and 25 / 6 = 4, so 3 × 1.0
    // = 3.
    row = std::clamp(row, 0, kSimRangeCount - 1);
    const float limit = kMultipliers[row % 6] * kScales[row / 6];
    return static_cast<double>(limit);
}

int SimFitRange(double value, int lowest, int highest) {
    const double magnitude = std::fabs(value);
    // The comparison is strict: a value of exactly 3 does not fit row 25 (full scale 3) and moves
    // to row 26. The highest row is returned untested, so the value may still exceed it.
    for (int row = lowest; row < highest; ++row)
        if (SimRangeLimit(row) > magnitude) return row;
    return highest;
}

int SimRawFromValue(double value, double fullScale) {
    // Written as a negation so that a NaN full scale is refused along with zero and negative ones.
    if (!(fullScale > 0) || !std::isfinite(value)) return 0;
    // Full scale maps to 16382, leaving 16383 for values above it; 1.5 in a range of 3 gives 8191.
    // Negative values read 0. Clamping comes before the cast because converting an out-of-range
    // double to int is undefined.
    const double raw = std::round(value / fullScale * 16382.0);
    return static_cast<int>(std::clamp(raw, 0.0, 16383.0));
}

std::string EncodeFrame6(int raw, int range, int rateByte) {
    std::string frame(6, '\0');
    frame[0] = 0x02;
    // Seven bits per byte keep the top bit clear: raw 8191 becomes 0x3F 0x7F. Data bytes can still
    // equal 0x02 or 0x03, so a reader has to go by position and length, not by the markers alone.
    frame[1] = static_cast<char>((raw >> 7) & 0x7F);
    frame[2] = static_cast<char>(raw & 0x7F);
    frame[3] = static_cast<char>(range & 0x7F);
    frame[4] = static_cast<char>(rateByte & 0x7F);
    frame[5] = 0x03;
    return frame;
}

std::string EncodeFrame9(int range, int raw, uint32_t ticks) {
    std::string frame(9, '\0');
    frame[0] = 0x02;
    // The range comes before the reading here, the reverse of the 6-byte frame.
    frame[1] = static_cast<char>(range & 0x7F);
    frame[2] = static_cast<char>((raw >> 7) & 0x7F);
    frame[3] = static_cast<char>(raw & 0x7F);
    // Only 28 bits of ticks are sent, so at 24 MHz the count wraps after about 11.2 s.
    frame[4] = static_cast<char>((ticks >> 21) & 0x7F);
    frame[5] = static_cast<char>((ticks >> 14) & 0x7F);
    frame[6] = static_cast<char>((ticks >> 7) & 0x7F);
    frame[7] = static_cast<char>(ticks & 0x7F);
    frame[8] = 0x03;
    return frame;
}

std::string FormatValueLine(int family, double value) {
    char text[64];
    const CLocaleC cNumbers;
    switch (family) {
        case FAMILY_QUILLON:
        case FAMILY_MONOBOX:
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS:
            // These families read exactly 12 or 13 characters; keep the exponent to two digits.
            value = std::clamp(value, -9.999999e98, 9.999999e98);
            // The clamp above limits only large magnitudes. A value such as 1e-120 would need a
            // three-digit exponent, so it goes out as +0.000000E+00, without a minus sign even if
            // it was negative.
            if (std::fabs(value) < 1e-98) value = 0.0;
            std::snprintf(text, sizeof text, "%+.6E\r\n", value);
            break;
        case FAMILY_ZEFIR:
            // A ZEFIR's value lines are exactly sign, digit, point, six digits, "e", sign, two digits.
            value = std::clamp(value, -9.999999e98, 9.999999e98);
            if (std::fabs(value) < 1e-98) value = 0.0;
            std::snprintf(text, sizeof text, "%+.6e\r\n", value);
            break;
        default: std::snprintf(text, sizeof text, "%.4E\r\n", value); break;
    }
    return text;
}

std::string FormatHqzLine(int adc, double normalised, double watts, bool overRange, double tempC,
                          double flow, double inletC) {
    char text[160];
    const CLocaleC cNumbers;
    if (overRange)
        std::snprintf(text, sizeof text, "ADC= %d Pn= %f Pw= Out Ti= %f F= %f CTin= %f\r\n", adc,
                      normalised, tempC, flow, inletC);
    else
        std::snprintf(text, sizeof text, "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f\r\n", adc,
                      normalised, watts, tempC, flow, inletC);
    return text;
}

std::string FormatRegisterDump(const std::vector<std::pair<int, uint16_t>>& registers) {
    std::string out;
    char record[16];
    for (const auto& [reg, value] : registers) {
        // The mask holds the register to four digits, keeping the record at 12 bytes: register 5
        // with value 255 gives ":0000500FF". Pairs are written in the order given, duplicates
        // included.
        std::snprintf(record, sizeof record, ":0%04X%04X\r\n", static_cast<unsigned>(reg & 0xFFFF),
                      static_cast<unsigned>(value));
        out += record;
    }
    out += ":1FFFF0000\r\n";
    return out;
}

void AppendTextRegisters(std::vector<std::pair<int, uint16_t>>& registers, int first,
                         const std::string& text) {
    // All 16 registers are always appended: short text is padded with zeros, longer text is cut at
    // 32 characters. "HZ5521" starts with 0x5A48, 'H' in the low byte.
    for (int i = 0; i < 16; ++i) {
        const size_t at = 2 * static_cast<size_t>(i);
        const uint8_t lo = at < text.size() ? static_cast<uint8_t>(text[at]) : 0;
        const uint8_t hi = at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) : 0;
        registers.emplace_back(first + i, static_cast<uint16_t>(lo | (hi << 8)));
    }
}

std::string FormatHeadData(const std::vector<uint16_t>& words) {
    // Unlike the register dump, this reply has no end record; an empty list gives the marker
    // alone.
    std::string out = ":100000000\r\n";
    char record[16];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(record, sizeof record, ":0%04X%04X\r\n", static_cast<unsigned>(i & 0xFFFF),
                      static_cast<unsigned>(words[i]));
        out += record;
    }
    return out;
}

std::string VersionReply(int family) {
    switch (family) {
        case FAMILY_TALVEN: return "TALVEN Version 1.10\r\n";
        case FAMILY_QUILLON: return "QUILLON Version 2.3\r\n";
        case FAMILY_QUILLON_ZR: return "QUILLON-ZR Version 1.4\r\n";
        case FAMILY_MONOBOX: return "VERSION 3.2\r\n";
        case FAMILY_HQZ: return "HQZ Version 1.1\r\n";
        case FAMILY_ZEFIR_HQZ: return "ZEFIR HQZ Version 2.01\r\n";
        case FAMILY_ZEFIR: return "ZEFIR Version 1.0\r\n";
        case FAMILY_VOSKA_250: return "VOSKA 250 Version 1.2\r\n";
        case FAMILY_VOSKA_PLUS: return "VOSKA PLUS Version 1.3\r\n";
        case FAMILY_DUOBOX: return "DUOBOX Version 1.0\r\n";
        default: return "";
    }
}

bool ParseCommandNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const CLocaleC cNumbers;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5x" and "1.5 " fail, while strtod skips leading
    // blanks and accepts " 1.5". On failure value is left untouched.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}
