// Times as text for output read by people and programs alike, in the C form.
#pragma once

#include <chrono>
#include <string>

// ISO 8601 local time with milliseconds and the UTC offset in force then:
// "2026-12-16T14:02:11.123+01:00" ("+00:00" for UTC).
std::string FormatIsoLocalTime(std::chrono::system_clock::time_point t);
// Seconds since 1970-01-01 00:00 UTC with six decimals: "1797426131.123456".
std::string FormatUnixSeconds(std::chrono::system_clock::time_point t);
