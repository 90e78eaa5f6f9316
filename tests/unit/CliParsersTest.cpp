// The command-line tool's parsers of what the user types.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/CliParsers.h"
#include "fixtures/CommaLocale.h"

TEST(TimeLength, EveryFormReadsToSeconds) {
    // Units add up: 1d2h3m4.5s is 86400 + 7200 + 180 + 4.5 = 93784.5. Colon fields count from the
    // right, so 1:30 is 90 seconds and 1:0:0 is an hour. A bare number is seconds.
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"90", 90},
        {"2.5", 2.5},
        {".5", 0.5},
        {"0", 0},
        {"45s", 45},
        {"1h30m", 5400},
        {"2m30s", 150},
        {"1d2h", 93600},
        {"1.5h", 5400},
        {"1d2h3m4.5s", 93784.5},
        {"90m", 5400},
        {"0:0:1:30", 90},
        {"1:30", 90},
        {"1:0:0", 3600},
        {"1:2:3:4", 93784},
        {"0:0:0:2.5", 2.5},
        {"365d", 365 * 86400.0},
        {"365:0:0:0", 365 * 86400.0},
    };
    for (const auto& c : cases) {
        const auto seconds = ParseTimeLength(c.text);
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(seconds.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.text;
    }
}

TEST(TimeLength, RefusesWhatIsNotALength) {
    // The rules behind these: units must run from large to small without repeats, a number after a
    // unit needs its own unit (1h30 fails though 90 passes), a fraction may stand only in the last
    // field, and the total may reach 365 days but not pass it, even by one second.
    for (const char* text : {"",
                             " 5",
                             "5 ",
                             "-1",
                             "+1",
                             "1e3",
                             "nan",
                             "inf",
                             "0x10",
                             "2.",
                             ".",
                             "1,5",
                             "abc",
                             "5x",
                             "h",
                             "1h30",
                             "30m1h",
                             "1h1h",
                             "1m2d",
                             "1:2:3:4:5",
                             "1:",
                             ":1",
                             "1::2",
                             "1.5:0",
                             "1:2.5:0",
                             "366d",
                             "365d1s",
                             "365:0:0:1",
                             "99999999999999999999999999999999",
                             "1h 30m",
                             "1H"})
        EXPECT_FALSE(ParseTimeLength(text).has_value()) << "'" << text << "'";
}

TEST(TimeLength, ReadsTheDecimalPointInACommaLocale) {
    // Number reading that follows the C locale would stop at the point here and give 2. The comma
    // form must stay refused too, so input means the same under every locale.
    CCommaLocale comma;
    if (!comma.Available()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    const auto seconds = ParseTimeLength("2.5");
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, 2.5);
    EXPECT_FALSE(ParseTimeLength("2,5").has_value());
}

TEST(ClosestName, SuggestsATypoFixAndNothingFarOff) {
    const std::vector<std::string> commands = {"info", "stream", "record",   "stats",
                                               "set",  "zero",   "settings", "ports"};
    // An empty result means no suggestion. Swapped letters still count as close (steram), but case
    // matters, so INFO matches nothing, and a single letter is too little to go on even though
    // "set" starts with it.
    const struct {
        const char* word;
        const char* closest;
    } cases[] = {
        {"strem", "stream"},
        {"steram", "stream"},
        {"recrod", "record"},
        {"stat", "stats"},
        {"sett", "set"},
        {"setings", "settings"},
        {"prots", "ports"},
        {"INFO", ""},
        {"xyz", ""},
        {"s", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ClosestName(c.word, commands), c.closest) << c.word;
    // Without candidates the result is empty rather than a read from an empty list.
    EXPECT_EQ(ClosestName("anything", {}), "");
}
