/*
 * Formats fixed instants as local ISO time and as Unix seconds and compares the whole text. CZone
 * switches the time zone of the process for one scope, so the results don't depend on the
 * machine's own zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/TimeText.h"

namespace {
// Puts the process in a time zone (POSIX form, no time zone data needed) while it lives.
class CZone {
public:
    explicit CZone(const char* zone) {
        // The old value is copied into a string because the pointer from getenv may become invalid
        // once setenv runs.
        const char* previous = std::getenv("TZ");
        m_had = previous != nullptr;
        if (m_had) m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CZone() {
        if (m_had)
            ::setenv("TZ", m_previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_previous;
};

std::chrono::system_clock::time_point At(long long milliseconds) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}
}  // namespace

TEST(TimeText, IsoLocalTimeWithItsOffset) {
    // POSIX zone names count hours west of Greenwich, so CET-1 lies east and prints +01:00, while
    // NST+3:30 prints -03:30.
    const long long instant = 1797426131123;  // 2026-12-16T13:02:11.123Z
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
        {"UTC0", "2026-12-16T13:02:11.123+00:00"},
        {"CET-1", "2026-12-16T14:02:11.123+01:00"},
        {"NST+3:30", "2026-12-16T09:32:11.123-03:30"},
        {"AAA-13", "2026-12-17T02:02:11.123+13:00"},  // the next day
    };
    for (const auto& c : cases) {
        CZone zone(c.zone);
        EXPECT_EQ(FormatIsoLocalTime(At(instant)), c.text) << c.zone;
    }
    CZone utc("UTC0");
    // The extra 999 microseconds are cut off, not rounded up to .124.
    EXPECT_EQ(FormatIsoLocalTime(At(instant) + std::chrono::microseconds(999)),
              "2026-12-16T13:02:11.123+00:00");
}

TEST(TimeText, UnixSecondsWithMicroseconds) {
    EXPECT_EQ(FormatUnixSeconds(At(1797426131123) + std::chrono::microseconds(456)),
              "1797426131.123456");
    EXPECT_EQ(FormatUnixSeconds(At(0)), "0.000000");
    // The whole seconds are 0 here, so the minus sign has to be written separately from them.
    EXPECT_EQ(FormatUnixSeconds(At(-1)), "-0.001000");
}
