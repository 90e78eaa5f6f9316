// The detector heads the simulator can carry: identity, ranges, wavelength limits and the
// level of the simulated source.
#pragma once

#include <string>

struct SimHead {
    std::string kind;  // power | energy | dbm | ranged | hqz
    int headCode = 0;
    int headType = 0;  // HeadType of the program's classification
    std::string name;
    std::string serial;
    int rangeMin = 0, rangeMax = 41, range = 24;  // rows of the 42-row range table
    int wavelengthMin = 190, wavelengthMax = 25000, wavelength = 1064;  // nm
    bool hasAttenuator = false;
    // Wavelength limits with the attenuator in the beam (0: the same as without).
    int attenuatedMin = 0, attenuatedMax = 0;
    bool pulsed = false;     // energy head: one value per pulse
    double level = 1.5;      // W, or J per pulse
    double repRate = 10.0;   // pulses per second (energy heads)
    double background = 0;   // thermal offset removed by zeroing
    int headKw = 0;          // water-cooled heads: power class
};

// The head of a kind for a family; families 5 and 6 always carry a water-cooled head.
// False for an unknown kind.
bool MakeSimHead(const std::string& kind, int family, SimHead& out);
