/*
 * Adapts the unit table's formatting functions, which work on std::string, to the QString pairs
 * the displays use. Functions taking a fixed row check it first; those taking a start row pass it
 * on unchanged. JoinValueText makes one text of such a pair.
 */
#include "display/DisplayFormat.h"

#include <string>

#include "processing/UnitRanges.h"

int DisplayFindRange(float value, int start) { return FindUnitRange(value, start); }

float DisplayRangeLimit(int row) {
    // A row outside the table falls back to the first one, so the index below stays in bounds.
    if (row < 0 || row >= UNIT_RANGE_COUNT) row = 0;
    return UnitRanges()[row].limit;
}

SValueText DisplayFormatSplit(int start, float value, int digits) {
    std::string number, prefix;
    FormatValueSplit(number, prefix, start, value, digits);
    return {QString::fromStdString(number), QString::fromStdString(prefix)};
}

SValueText DisplayFormatValue(int start, float value, int digits, const QString& unit) {
    std::string number, prefix;
    FormatDisplayValue(number, prefix, start, value, digits, unit.toStdString());
    return {QString::fromStdString(number), QString::fromStdString(prefix)};
}

SValueText DisplayFormatFixedRange(int row, float value, int digits) {
    if (row < 0 || row >= UNIT_RANGE_COUNT) row = 0;
    std::string number, prefix;
    FormatValueFixedRange(row, number, prefix, value, digits);
    return {QString::fromStdString(number), QString::fromStdString(prefix)};
}

QString DisplayRangeLabel(int row) {
    if (row < 0 || row >= UNIT_RANGE_COUNT) row = 0;
    return QString::fromStdString(FormatRangeLabel(row));
}

QString JoinValueText(const SValueText& text, const QString& unit) {
    // "Out" stands alone, without the unit. Otherwise the blank is already in the number: "12.35
    // ", "m" and "W" give "12.35 mW".
    if (text.IsOut()) return "Out";
    return text.number + text.prefix + unit;
}
