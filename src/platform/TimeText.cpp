/*
 * Formats a system clock time either as local calendar time or as a decimal count of seconds,
 * using integer arithmetic throughout.
 */
#include "platform/TimeText.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string FormatIsoLocalTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    // Rounding down keeps the milliseconds in 0..999 before 1970 too: -0.25 s becomes second -1
    // plus 750 ms.
    const auto s = floor<seconds>(ms);
    const std::time_t whole = system_clock::to_time_t(s);
    std::tm local{};
    localtime_r(&whole, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is printed separately, so hours and minutes come from the magnitude: -210 minutes
    // gives "-03:30".
    const long magnitude = std::labs(offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>((ms - s).count()),
                  offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

std::string FormatUnixSeconds(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Whole microseconds, so that no digit comes from a rounded double.
    const auto us = floor<microseconds>(t).time_since_epoch().count();
    // Negating as unsigned is defined even for the lowest value. The separate sign also survives a
    // zero whole part: -1 gives "-0.000001".
    const unsigned long long magnitude = us < 0 ? 0ULL - static_cast<unsigned long long>(us) : us;
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", us < 0 ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}
