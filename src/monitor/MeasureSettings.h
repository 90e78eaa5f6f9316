// The pure pieces of the measurement settings and power-status operations of
// CMonitorChannel: command texts and reply parsers.
#pragma once

#include <string>

// "*PWC%.5i" with the wavelength in nm below 100000, else "*PWM%.1f" in µm.
std::string WavelengthCommand(int nm);
// "*STL%.2f" below 10 %, "*STL%.1f" from 10 to 99.9 %; empty outside 0.1..99.9.
std::string TriggerLevelCommand(float percent);

// "%.1f %%" of the number after "State of charge (SOC)=" of a "*QSO" reply
// (0 when it does not convert).
std::string ParseStateOfCharge(const std::string& reply);
