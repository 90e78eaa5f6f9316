/*
 * Turns floats into short text that does not depend on the locale. The SI form takes the shortest
 * scientific text apart into sign, digits and exponent, then only moves the decimal point, so no
 * arithmetic can round the digits.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

std::string ShortestFloatText(float value) {
    // to_chars without a precision is the shortest text that round-trips, and
    // it ignores the locale.
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ShortestFloatTextSI(float value) {
    if (!std::isfinite(value)) return ShortestFloatText(value) + " ";
    if (value == 0.0f) return std::signbit(value) ? "-0 " : "0 ";
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);  // "-1.5055e-03"
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    static const char* const kPrefixes[] = {"p", "n", "\xC2\xB5", "m", "", "k", "M"};
    constexpr int kLowest = -12, kHighest = 6;
    // Rounds the exponent down to a multiple of three, also below zero, where plain division would
    // round up: -4 gives -6, so 0.00015 becomes "150 µ".
    int group = exponent >= 0 ? exponent / 3 * 3 : -((-exponent + 2) / 3 * 3);
    if (group < kLowest) group = kLowest;
    if (group > kHighest) group = kHighest;
    // The digits before the point: the first digit stands at 10^(exponent - group).
    const int before = exponent - group + 1;
    std::string number;
    // Reached only below the lowest prefix: 1e-14 has group -12 and before -1, giving "0.01 p".
    if (before <= 0) {
        number = "0." + std::string(static_cast<size_t>(-before), '0') + digits;
    } else if (static_cast<size_t>(before) >= digits.size()) {
        // Zeros fill the places up to the point: 2.5e10 is held at group 6, before is 5, and "25"
        // becomes "25000 M".
        number = digits + std::string(before - digits.size(), '0');
    } else {
        number = digits.substr(0, before) + "." + digits.substr(before);
    }
    return (negative ? "-" : "") + number + " " + kPrefixes[(group - kLowest) / 3];
}
