// The value texts of the displays, over the unit/range table.
#pragma once

#include <QString>

struct SValueText {
    QString number;  // "12.35 " (with its trailing blank) or "Out"
    QString prefix;  // "m", "µ", ... empty for "Out"
    bool IsOut() const { return number == "Out"; }
};

// The row of the table whose limit first exceeds |value|, from start.
int DisplayFindRange(float value, int start);
float DisplayRangeLimit(int row);
SValueText DisplayFormatSplit(int start, float value, int digits);
// DisplayFormatSplit in a unit: "Out" over range, no prefix on a logarithmic unit.
SValueText DisplayFormatValue(int start, float value, int digits, const QString& unit);
SValueText DisplayFormatFixedRange(int row, float value, int digits);
// "300 m": the row's multiplier and prefix.
QString DisplayRangeLabel(int row);
// Number, prefix and unit joined ("12.35 mW"), or just "Out".
QString JoinValueText(const SValueText& text, const QString& unit);
