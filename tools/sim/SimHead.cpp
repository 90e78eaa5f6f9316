/*
 * Fills a SimHead with one of several fixed presets, chosen by head kind and monitor family. Each
 * preset sets identity, range and wavelength limits and a starting signal in a local copy, which
 * reaches out only on success, so a refused kind leaves the caller's head unchanged. Range fields
 * are row numbers as SimRangeLimit takes them, six rows to a prefix.
 */
#include "sim/SimHead.h"

#include "monitor/MonitorFamily.h"

bool MakeSimHead(const std::string& kind, int family, SimHead& out) {
    SimHead h;
    // These two families have a single head, so "power" and "hqz" both select it and other kinds
    // fail. For the remaining families "hqz" is refused.
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ) {
        if (kind != "power" && kind != "hqz") return false;
        h.kind = "hqz";
        h.headCode = 2;
        h.headType = HEAD_POWER;
        h.name = "HQZ-10KW";
        h.serial = "HZ5521";
        h.rangeMin = 0;
        h.rangeMax = 41;
        h.range = 33;  // 10 k
        h.wavelengthMin = 800;
        h.wavelengthMax = 11000;
        h.wavelength = 1070;
        h.level = 4500.0;
        h.background = 6.0;
        h.headKw = 10;
        out = h;
        return true;
    }
    if (kind == "power") {
        h.headCode = 2;
        h.headType = HEAD_POWER;
        h.name = "KP30-THM";
        h.serial = "204517";
        h.rangeMin = 19;  // 3 m
        h.rangeMax = 27;  // 30
        h.range = 25;     // 3
        h.wavelengthMin = 190;
        h.wavelengthMax = 250000;  // broadband absorber, far infrared included
        // Half of the starting range's full scale of 3, so readings begin mid-range. Fields not
        // set in a branch, such as wavelength here, keep their SimHead defaults.
        h.level = 1.5;
        h.background = 0.004;
    } else if (kind == "energy") {
        h.headCode = 1002;
        h.headType = HEAD_ENERGY;
        h.name = "KE25-PYR";
        h.serial = "310288";
        h.rangeMin = 13;  // 3 µ
        h.rangeMax = 25;  // 3
        h.range = 20;     // 10 m
        h.wavelengthMin = 190;
        h.wavelengthMax = 12000;
        h.pulsed = true;
        h.level = 2.5e-3;
        h.repRate = 10.0;
    } else if (kind == "dbm") {
        h.headCode = 3001;
        h.headType = HEAD_POWER_DBM;
        h.name = "KD3-PD";
        h.serial = "118342";
        h.rangeMin = 7;   // 3 n
        h.rangeMax = 20;  // 10 m
        h.range = 19;     // 3 m
        h.wavelengthMin = 200;
        h.wavelengthMax = 1800;
        h.hasAttenuator = true;
        // The attenuated span lies inside the head's full 200 to 1800.
        h.attenuatedMin = 400;
        h.attenuatedMax = 1100;
        h.level = 1.5e-3;
        h.background = 2e-9;
    } else if (kind == "ranged") {
        h.headCode = 1006;
        h.headType = HEAD_POWER_RANGED;
        h.name = "KR300-TH";
        h.serial = "412006";
        h.rangeMin = 19;  // 3 m
        h.rangeMax = 29;  // 300
        h.range = 25;
        h.wavelengthMin = 190;
        h.wavelengthMax = 20000;
        h.level = 1.5;
        h.background = 0.01;
    } else {
        return false;
    }
    h.kind = kind;
    out = h;
    return true;
}
