#include "display/DisplayFormat.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {
// Provisional copy of the unit/range rows until the shared table is linked.
struct Row {
    float multiplier, scale, limit;
    int digitOffset;
    const char* prefix;
};
const std::array<Row, 42>& Rows() {
    static const std::array<Row, 42> rows = [] {
        std::array<Row, 42> r{};
        const float scales[] = {1e-12f, 1e-9f, 1e-6f, 1e-3f, 1.0f, 1e3f, 1e6f};
        const char* prefixes[] = {"p", "n", "\xC2\xB5", "m", "", "k", "M"};
        const float mults[] = {1, 3, 10, 30, 100, 300};
        const int offsets[] = {3, 2, 2, 1, 1, 0};
        for (int p = 0; p < 7; ++p) {
            for (int m = 0; m < 6; ++m) {
                int off = offsets[m];
                if (p == 2 && m == 1) off = 3;
                r[p * 6 + m] = {mults[m], scales[p], mults[m] * scales[p], off, prefixes[p]};
            }
        }
        return r;
    }();
    return rows;
}
QString Number(float value, const Row& row, int digits) {
    int decimals = std::clamp(row.digitOffset + digits, 0, 8);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f ", decimals, static_cast<double>(value / row.scale));
    return QString::fromLatin1(buf);
}
}  // namespace

int DisplayFindRange(float value, int start) {
    if (start < 0 || start > 41) start = 0;
    float mag = std::fabs(value);
    for (int i = start; i <= 40; ++i) {
        if (Rows()[i].limit > mag) return i;
    }
    return 41;
}

float DisplayRangeLimit(int row) { return Rows()[std::clamp(row, 0, 41)].limit; }

SValueText DisplayFormatFixedRange(int row, float value, int digits) {
    const Row& r = Rows()[std::clamp(row, 0, 41)];
    if (std::fabs(value) > r.limit) return {"Out", ""};
    return {Number(value, r, digits), QString::fromUtf8(r.prefix)};
}

SValueText DisplayFormatSplit(int start, float value, int digits) {
    return DisplayFormatFixedRange(DisplayFindRange(value, start), value, digits);
}

QString DisplayRangeLabel(int row) {
    const Row& r = Rows()[std::clamp(row, 0, 41)];
    return QString("%1 %2").arg(static_cast<double>(r.multiplier), 0, 'f', 0).arg(QString::fromUtf8(r.prefix));
}

QString JoinValueText(const SValueText& text, const QString& unit) {
    if (text.IsOut()) return "Out";
    return text.number + text.prefix + unit;
}
