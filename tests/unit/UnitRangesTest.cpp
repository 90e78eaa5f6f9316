/*
 * Checks the table of display ranges and the functions that pick a row from it and turn a value
 * into text. A row gives the upper limit, the SI prefix and the number of decimals, and the
 * formatters write "Out" for a value that no row can show. The last test joins the steps as a
 * display does, with DisplayQuantity converting the reading and FormatDisplayValueSI then adding
 * prefix and unit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processing/UnitRanges.h"

TEST(UnitRanges, TableRowsAndLimits) {
    const auto& rows = UnitRanges();
    ASSERT_EQ(rows.size(), 42u);
    EXPECT_FLOAT_EQ(rows[0].limit, 1e-12f);
    EXPECT_STREQ(rows[24].prefix, "");
    EXPECT_FLOAT_EQ(rows[24].limit, 1.0f);
    EXPECT_FLOAT_EQ(rows[41].limit, 3e8f);
    EXPECT_STREQ(rows[13].prefix, "\xC2\xB5");
    EXPECT_EQ(rows[13].digitOffset, 3);  // 3 µ keeps three decimals
    EXPECT_EQ(rows[19].digitOffset, 2);  // 3 m has two
    // The search for a row depends on rising limits, since it stops at the first row that fits.
    for (int i = 1; i < 42; ++i) EXPECT_LT(rows[i - 1].limit, rows[i].limit) << i;
}

TEST(UnitRanges, FindUnitRange) {
    // The row is the first one from start whose limit is above the magnitude. A value equal to a
    // limit moves on, so 1.0 gets row 25 and not 24. Values beyond the table stay at row 41, and a
    // start outside the table, 42 or 99, searches from the beginning.
    struct Case {
        float value;
        int start;
        int row;
    } cases[] = {
        {0.0034f, 0, 20}, {1.0f, 0, 25},  {2.5e8f, 0, 41}, {4e8f, 0, 41}, {1e-3f, 0, 19},
        {0.0f, 0, 0},     {-0.0034f, 0, 20}, {3e8f, 0, 41}, {1.0f, 30, 30}, {1.0f, 42, 25},
        {1.0f, 99, 25},
    };
    for (const auto& c : cases) EXPECT_EQ(FindUnitRange(c.value, c.start), c.row) << c.value << " from " << c.start;
}

TEST(UnitRanges, FormatValueSI) {
    // The digits argument adds to the row's own decimals: 0.0034 has two in its row, and two more
    // give "3.4000 m". The last limit itself is still shown, as "300 M".
    struct Case {
        float value;
        int digits;
        const char* text;
    } cases[] = {
        {0.0034f, 0, "3.40 m"}, {1.0f, 0, "1.00 "},   {2.5e8f, 0, "250 M"}, {4e8f, 0, "Out"},
        {1e-3f, 0, "1.00 m"},   {0.0f, 0, "0.000 p"}, {-0.0034f, 0, "-3.40 m"}, {3e8f, 0, "300 M"},
        {2e-6f, 0, "2.000 \xC2\xB5"}, {2e-3f, 0, "2.00 m"}, {3e-6f, 0, "3.00 \xC2\xB5"}, {3.0f, 0, "3.00 "},
        {0.0034f, 2, "3.4000 m"}, {-3.1e8f, 0, "Out"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatValueSI(c.value, c.digits), c.text) << c.value;
}

TEST(UnitRanges, SplitFixedAndLabels) {
    std::string number, prefix;
    FormatValueSplit(number, prefix, 0, 0.0034f, 0);
    // The space belongs to the number and not to the prefix, so the two parts can simply be
    // joined.
    EXPECT_EQ(number, "3.40 ");
    EXPECT_EQ(prefix, "m");
    FormatValueSplit(number, prefix, 50, 5e8f, 0);
    EXPECT_EQ(number, "Out");
    EXPECT_EQ(prefix, "");
    FormatValueFixedRange(24, number, prefix, 0.5f, 1);
    EXPECT_EQ(number, "0.5000 ");  // row 24 has three decimals, plus one
    // A fixed row does not give way to a larger one, so 1.5 in the row up to 1 is out of range.
    FormatValueFixedRange(24, number, prefix, 1.5f, 1);
    EXPECT_EQ(number, "Out");
    EXPECT_EQ(FormatRangeLabel(23), "300 m");
    EXPECT_EQ(FormatRangeLabel(24), "1 ");
}

TEST(UnitRanges, FormatPercent) {
    // The number of decimals shrinks as the value grows, which keeps four significant digits.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{0.5f, "0.5000"}, {12.3f, "12.30"}, {1000.0f, "1000"}, {5.0f, "5.000"}, {NAN, "Out"}, {999.94f, "999.9"}};
    for (const auto& c : cases) {
        std::string out;
        FormatPercent(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

// What every display shows: the converted quantity, "Out" for the over-range
// marker in any unit, and no SI prefix on a logarithmic unit.
TEST(UnitRanges, DisplayValuesInTheirUnits) {
    struct Case {
        float value;
        int mode;
        bool dbm;
        const char* unit;
        const char* text;
    } cases[] = {
        {0.00254f, 7, false, "J/cm^2", "12.94 mJ/cm^2"},  // 2.54 mJ over a 5 mm beam
        {0.00254f, 8, false, "W/cm^2", "12.94 mW/cm^2"},
        {0.00149f, 6, true, "dBm", "1.73 dBm"},
        {0.0009f, 6, true, "dBm", "-0.46 dBm"},
        {0.0f, 6, true, "dBm", "Out"},  // no power has no dBm
        {3e8f, 6, true, "dBm", "Out"},  // the marker stays the marker
        {3e8f, 7, false, "J/cm^2", "Out"},
        {3e8f, 0, false, "J", "Out"},
        {NAN, 0, false, "W", "Out"},
        {0.0034f, 0, false, "W", "3.400 mW"},
    };
    for (const auto& c : cases) {
        // The beam diameter of 0.5 cm gives an area of 0.19635 cm², and 0.00254 / 0.19635 =
        // 0.01294. For dBm the reference is 1 mW: 10 · log10(1.49) = 1.73.
        const float shown = DisplayQuantity(c.value, c.mode, c.dbm, 0.5f);
        EXPECT_EQ(FormatDisplayValueSI(0, shown, 1, c.unit), c.text) << c.value << " " << c.unit;
    }
    EXPECT_TRUE(IsLogarithmicUnit("dBm"));
    EXPECT_FALSE(IsLogarithmicUnit("W"));
    // The sign is ignored, so the lowest float counts as over range, while 2.9e8 is still just
    // under the limit of 3e8.
    EXPECT_TRUE(IsOverRangeValue(-3.4028235e38f));
    EXPECT_FALSE(IsOverRangeValue(2.9e8f));
}
