// Enumerations that select per-family, per-head and per-mode behaviour.
#pragma once

enum MonitorFamily {
    FAMILY_TALVEN = 0,  // also replies naming SORREL or SORRELA
    FAMILY_QUILLON = 1,
    FAMILY_QUILLON_ZR = 2,
    FAMILY_MONOBOX = 3,
    FAMILY_HQZ = 5,
    FAMILY_ZEFIR_HQZ = 6,
    FAMILY_ZEFIR = 7,
    FAMILY_VOSKA_250 = 8,
    FAMILY_VOSKA_PLUS = 9,
    FAMILY_DUOBOX = 10,
    FAMILY_NONE = 11,
};

enum HeadType {
    HEAD_POWER = 0,         // unit W
    HEAD_ENERGY = 1,        // unit J
    HEAD_POWER_DBM = 2,     // W or dBm; zeroing covers all ranges
    HEAD_POWER_RANGED = 3,  // W; zeroing covers all ranges
    HEAD_UNKNOWN = 4,
};

enum ModeCode {
    MODE_POWER = 0,
    MODE_ENERGY = 1,
    MODE_MOVING_AVERAGE = 2,
    MODE_SINGLE_SHOT_ENERGY = 3,
    MODE_SINGLE_SHOT_POWER = 4,
    MODE_AVERAGE_POWER = 5,
    MODE_DBM = 6,
    MODE_FLUENCE = 7,
    MODE_IRRADIANCE = 8,
    MODE_NONE = 9,
};

// The model name of a family code ("" for codes without a family).
const char* FamilyModelName(int family);

#include <string>

// A family code from a model name or a code: "TALVEN", "quillon-zr",
// "Zefir HQZ", "VOSKA_PLUS", "2" … (case, blanks, hyphens and underscores do
// not matter). Returns -1 when nothing matches.
int ParseFamilyName(const std::string& text);
