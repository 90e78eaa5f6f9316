// The unit/range table: 42 full-scale rows (multipliers 1, 3, 10, 30, 100,
// 300 under the prefixes p, n, µ, m, none, k, M), the lookup of the row that
// shows a value, and the formatters every display and statistics text uses.
// Row index = 6 × prefixIndex + multiplierIndex; row 24 is 1 (unit), row 41
// is 300 M (limit 3e8). Values above 3e8 in magnitude are written "Out".
#pragma once

#include <string>
#include <vector>

struct UnitRangeEntry {
    float multiplier;   // 1, 3, 10, 30, 100 or 300
    float scale;        // value of the prefix: 1e-12 … 1e6
    float limit;        // multiplier × scale, in single precision
    int digitOffset;    // decimals added to the caller's digit setting
    char prefix[8];     // UTF-8, NUL-terminated: "p", "n", "µ", "m", "", "k", "M"
};

constexpr int UNIT_RANGE_COUNT = 42;

// The table, built once before any channel exists (UnitRanges() builds it on
// first use too, so a caller can never see it empty).
extern std::vector<UnitRangeEntry> g_unitRanges;
void BuildUnitRanges();
const std::vector<UnitRangeEntry>& UnitRanges();

// The first row from start (row 0 when start > 41) through row 40 whose
// limit is strictly greater than |value|; else row 41.
int FindUnitRange(float value, int start);

// "%.Nf %s" of value / scale and the prefix, N = digitOffset + digits; "Out"
// when |value| exceeds the row's limit.
void FormatValueSI(std::string& out, int start, float value, int digits);
// As FormatValueSI with the number (keeping its trailing blank) and the prefix apart.
void FormatValueSplit(std::string& number, std::string& prefix, int start, float value, int digits);
// As FormatValueSplit in a given row.
void FormatValueFixedRange(int row, std::string& number, std::string& prefix, float value, int digits);
// "%.0f %s" of the row's multiplier and prefix, e.g. "300 m".
void FormatRangeLabel(int row, std::string& out);
// "Out" for NaN; otherwise 4, 3, 2, 1 or 0 decimals below 1, 10, 100, 1000, above.
void FormatPercent(std::string& out, float value);

// The over-range marker (3e8 and beyond, either sign), the dBm of no power
// (-FLT_MAX) and NaN: shown as "Out", never on an axis, a scale or a bin.
bool IsOverRangeValue(float value);
// A logarithmic unit ("dBm", "dB") never takes an SI prefix.
bool IsLogarithmicUnit(const std::string& unit);
// What the displays show of a processed value: divided by the beam area
// (diameter in cm) in fluence and irradiance, 10 log10(mW) in dBm (-FLT_MAX
// for no power). Measurement modes: 7 fluence, 8 irradiance.
float DisplayQuantity(float value, int mode, bool dbm, float beamDiameter);
// A display value as number and prefix in its unit: FormatValueSplit, or a
// plain number with no prefix in a logarithmic unit ("Out" over range).
void FormatDisplayValue(std::string& number, std::string& prefix, int start, float value,
                        int digits, const std::string& unit);
// FormatValueSI followed by the unit, or "Out" alone.
std::string FormatDisplayValueSI(int start, float value, int digits, const std::string& unit);

// Convenience forms returning the text.
std::string FormatValueSI(float value, int digits, int start = 0);
std::string FormatRangeLabel(int row);
