/*
 * Formats values with an SI prefix and a number of decimals taken from a table of 42 ranges, from
 * 1 p to 300 M. FindUnitRange picks the row for a magnitude, and the Format functions divide by
 * that row's scale and print, or give "Out" beyond its limit. FormatDisplayValue sits on top and
 * treats logarithmic units apart, without a prefix. DisplayQuantity converts a value to the shown
 * quantity beforehand. The table is built on first use through UnitRanges(), which the lookups go
 * through.
 */
#include "processing/UnitRanges.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/CLocale.h"

std::vector<UnitRangeEntry> g_unitRanges;

namespace {
const char* const kFormats[9] = {"%.0f %s", "%.1f %s", "%.2f %s", "%.3f %s", "%.4f %s",
                                 "%.5f %s", "%.6f %s", "%.7f %s", "%.8f %s"};
std::once_flag g_buildOnce;

void AddUnitRange(float multiplier, float scale, int digitOffset, const char* prefix) {
    UnitRangeEntry e{};
    e.multiplier = multiplier;
    e.scale = scale;
    e.limit = multiplier * scale;  // single-precision product
    e.digitOffset = digitOffset;
    // The entry starts zeroed and the last byte is never written, so the prefix is always
    // terminated.
    std::strncpy(e.prefix, prefix, sizeof e.prefix - 1);
    g_unitRanges.push_back(e);
}

std::string Printf(const char* format, double value, const char* prefix) {
    char buffer[128];
    const CLocaleC cNumbers;
    std::snprintf(buffer, sizeof buffer, format, value, prefix);
    return buffer;
}

// Guards the caller's digit setting so the format index stays within 0..8.
int FormatIndex(int digitOffset, int digits) {
    const int n = digitOffset + digits;
    return n < 0 ? 0 : n > 8 ? 8 : n;
}
}  // namespace

// Row = 6 * prefix + multiplier, so row 20 is 10 m. The limits must rise from row to row, because
// FindUnitRange does a binary search on them.
void BuildUnitRanges() {
    static const char* const prefixes[7] = {"p", "n", "\xC2\xB5", "m", "", "k", "M"};
    static const float scales[7] = {1e-12f, 1e-9f, 1e-6f, 1e-3f, 1.0f, 1e3f, 1e6f};
    static const float multipliers[6] = {1, 3, 10, 30, 100, 300};
    static const int offsets[6] = {3, 2, 2, 1, 1, 0};
    // Makes a repeated call rebuild the table rather than append a second copy.
    g_unitRanges.clear();
    for (int p = 0; p < 7; ++p) {
        for (int m = 0; m < 6; ++m) {
            int offset = offsets[m];
            if (p == 2 && m == 1) offset = 3;  // the µ row shows 3 µ with three decimals
            AddUnitRange(multipliers[m], scales[p], offset, prefixes[p]);
        }
    }
}

const std::vector<UnitRangeEntry>& UnitRanges() {
    // Threads that arrive together wait for one build; a table that already has its full count of
    // rows is kept.
    std::call_once(g_buildOnce, [] {
        if (g_unitRanges.size() != UNIT_RANGE_COUNT) BuildUnitRanges();
    });
    return g_unitRanges;
}

int FindUnitRange(float value, int start) {
    const auto& rows = UnitRanges();
    // The start row is a floor: smaller values stay in it instead of moving to a finer prefix.
    if (start < 0 || start > 41) start = 0;
    const float magnitude = std::fabs(value);
    // Lower bound over rows start..40 on "limit > |value|"; none → row 41.
    int lo = start, hi = 41;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // The comparison is strict, so a value equal to a limit moves on to the next row: 1.0
        // lands in the row of 3, while 0.005 lands in 10 m.
        if (rows[mid].limit > magnitude) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

void FormatValueSplit(std::string& number, std::string& prefix, int start, float value, int digits) {
    FormatValueFixedRange(FindUnitRange(value, start), number, prefix, value, digits);
}

void FormatValueFixedRange(int row, std::string& number, std::string& prefix, float value, int digits) {
    const auto& rows = UnitRanges();
    if (row < 0 || row > 41) row = 0;
    const UnitRangeEntry& e = rows[row];
    // A value exactly at the limit is still shown; only a larger one is "Out".
    if (std::fabs(value) > e.limit) {
        number = "Out";
        prefix.clear();
        return;
    }
    // The empty argument leaves the format's space at the end, so 0.005 in the 10 m row gives
    // "5.00 " and the caller can append prefix and unit directly.
    number = Printf(kFormats[FormatIndex(e.digitOffset, digits)], value / e.scale, "");
    prefix = e.prefix;
}

void FormatValueSI(std::string& out, int start, float value, int digits) {
    const auto& rows = UnitRanges();
    const UnitRangeEntry& e = rows[FindUnitRange(value, start)];
    if (std::fabs(value) > e.limit) {
        out = "Out";
        return;
    }
    // Here the prefix is part of the text, as in "5.00 m", and the unit can follow at once.
    out = Printf(kFormats[FormatIndex(e.digitOffset, digits)], value / e.scale, e.prefix);
}

void FormatRangeLabel(int row, std::string& out) {
    const auto& rows = UnitRanges();
    if (row < 0 || row > 41) row = 0;
    out = Printf("%.0f %s", rows[row].multiplier, rows[row].prefix);
}

void FormatPercent(std::string& out, float value) {
    if (std::isnan(value)) {
        out = "Out";
        return;
    }
    // Keeps about four significant digits: 9.87654 gives "9.877" and 98.7654 gives "98.77".
    // Negative values take the first format.
    const char* format = value < 1     ? "%.4f"
                         : value < 10  ? "%.3f"
                         : value < 100 ? "%.2f"
                         : value < 1000 ? "%.1f"
                                        : "%.0f";
    char buffer[64];
    const CLocaleC cNumbers;
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
    out = buffer;
}

// Mind the argument order: digits come before start here, but after the value in the overload it
// calls.
std::string FormatValueSI(float value, int digits, int start) {
    std::string out;
    FormatValueSI(out, start, value, digits);
    return out;
}

std::string FormatRangeLabel(int row) {
    std::string out;
    FormatRangeLabel(row, out);
    return out;
}

// The negated comparison makes NaN over range too, as well as exactly ±3e8, the values the scope
// series clips to.
bool IsOverRangeValue(float value) { return !(std::fabs(value) < 3e8f); }

bool IsLogarithmicUnit(const std::string& unit) { return unit == "dBm" || unit == "dB"; }

float DisplayQuantity(float value, int mode, bool dbm, float beamDiameter) {
    // The over-range marker stays what it is in every unit.
    if (IsOverRangeValue(value) && !std::isnan(value)) return value;
    // The factor 1000 turns watts into milliwatts: 1 W gives 30 dBm. Zero and negative values have
    // no logarithm and get the lowest float, which is over range and so shows as "Out".
    if (dbm) return value > 0.0f ? 10.0f * std::log10(value * 1000.0f) : -3.4028235e38f;
    // Divides by the area of a circle, diameter squared times π/4: a diameter of 2 gives about
    // 3.14.
    if (mode == 7 || mode == 8) return value / (beamDiameter * 0.785398163398f * beamDiameter);
    return value;
}

void FormatDisplayValue(std::string& number, std::string& prefix, int start, float value,
                        int digits, const std::string& unit) {
    // Comes before the unit test so that logarithmic values can be "Out" as well.
    if (IsOverRangeValue(value)) {
        number = "Out";
        prefix.clear();
        return;
    }
    if (!IsLogarithmicUnit(unit)) {
        FormatValueSplit(number, prefix, start, value, digits);
        return;
    }
    // Hundredths of a dB resolve any meter; the digit setting adds to one decimal.
    number = Printf(kFormats[FormatIndex(1, digits)], value, "");
    prefix.clear();
}

std::string FormatDisplayValueSI(int start, float value, int digits, const std::string& unit) {
    std::string number, prefix;
    FormatDisplayValue(number, prefix, start, value, digits, unit);
    // "Out" stands without a unit; otherwise the parts join directly, so 0.005 in "W" with start 0
    // and digits 0 gives "5.00 mW".
    return number == "Out" ? number : number + prefix + unit;
}
