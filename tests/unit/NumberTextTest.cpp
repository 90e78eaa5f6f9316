/*
 * Checks that a float becomes the shortest text that reads back as the same float, that the SI
 * form only shifts the decimal point of those digits, and that neither follows the process locale.
 * Tables hold known texts and edge values, and a random sweep adds bit patterns from the whole
 * float range. Reading back uses std::from_chars, which ignores the locale too.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "fixtures/CommaLocale.h"
#include "platform/NumberText.h"

namespace {
// The end pointer must reach the end of the text, so trailing characters that are not part of the
// number fail the check.
float ReadBack(const std::string& text) {
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}
}  // namespace

TEST(NumberText, ShortestTextOfASinglePrecisionValue) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.5055f, "1.5055"},      // a monitor's "1.5055E+00", not 1.50549996
        {1.50549996f, "1.5055"},  // the same float
        {0.1f, "0.1"},
        {0.035f, "0.035"},
        {-2.5f, "-2.5"},
        {1e-10f, "1e-10"},
        {-2.5e20f, "-2.5e+20"},
        {16777216.0f, "16777216"},
        {0.0f, "0"},
        {3.4028235e38f, "3.4028235e+38"},
        {1.4e-45f, "1e-45"},  // the smallest subnormal
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortestFloatText(c.value), c.text) << c.text;

    // Every value reads back exactly, in no more characters than nine digits take.
    std::mt19937 random(7);
    // Without arguments the distribution covers all 32-bit patterns, including subnormals;
    // infinities and NaNs are skipped below.
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t b = bits(random);
        float v;
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string text = ShortestFloatText(v);
        EXPECT_EQ(ReadBack(text), v) << text;
        char nine[32];
        // Nine significant digits are enough to identify any float, which makes this text an upper
        // bound for the length.
        std::snprintf(nine, sizeof nine, "%.9g", static_cast<double>(v));
        EXPECT_LE(text.size(), std::strlen(nine) + 1)
            << text << " " << nine;  // "e+20" against "e+20"
    }
}

TEST(NumberText, SiPrefixMovesThePointOnly) {
    // The space is there even without a prefix, so a unit can follow directly. Values outside the
    // prefixes keep the outermost one: 1e-15 becomes 0.001 p.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.5055f, "1.5055 "},
        {0.0015055f, "1.5055 m"},
        {0.15f, "150 m"},
        {1e-4f, "100 \xC2\xB5"},
        {2.5e-8f, "25 n"},
        {-0.000123f, "-123 \xC2\xB5"},
        {1.5e5f, "150 k"},
        {1.5e10f, "15000 M"},  // beyond the prefixes: the outermost one
        {1e-15f, "0.001 p"},
        {0.0f, "0 "},
        {std::numeric_limits<float>::quiet_NaN(), "nan "},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortestFloatTextSI(c.value), c.text) << c.text;
}

TEST(NumberText, IgnoresACommaLocale) {
    CCommaLocale comma;
    if (!comma.Available()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    EXPECT_EQ(ShortestFloatText(1.5055f), "1.5055");
    EXPECT_EQ(ShortestFloatTextSI(0.0015055f), "1.5055 m");
}
