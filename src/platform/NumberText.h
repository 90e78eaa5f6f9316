// Numbers as text for output that is read back by programs: the shortest
// decimal text that reads back as the same single-precision value, so a
// monitor's "1.5055E+00" is printed 1.5055, never 1.50549996. Always in the
// C form, whatever the locale.
#pragma once

#include <string>

// "1.5055", "0.00015", "1e-10", "-2.5e+20"; "nan", "inf", "-inf" for the
// non-finite values.
std::string ShortestFloatText(float value);

// The same digits with an SI prefix, the decimal point moved by a multiple of
// three: "1.5055 m" for 0.0015055, "250 " for 250 (number, blank, prefix, as
// the unit follows). Prefixes p, n, µ (UTF-8), m, none, k, M; beyond them the
// digits stay in the outermost prefix. Non-finite values as ShortestFloatText
// with a blank.
std::string ShortestFloatTextSI(float value);
