// What the simulated monitor puts on the wire, as pure functions.
//
// Text value line (families 0, 2, 7, 10):  "%.4E\r\n"          e.g. "1.5000E+00\r\n"
// Text value line (families 1, 3, 8, 9):   "%+.6E\r\n"         13 characters before CR LF
// Water-cooled head line (families 5, 6):
//   "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f\r\n"   ("Pw= Out" over range)
// Register dump record: ':' flag '0' RRRR VVVV CR LF (12 bytes, hexadecimal register and value);
//   the dump ends with the record ":1FFFF0000\r\n".
// Head data record ("*CMD"): marker ":100000000\r\n", then ":0AAAADDDD\r\n" per 16-bit word.
//
// 6-byte frame (QUILLON-ZR turbo):
//   0x02 | raw bits 13..7 | raw bits 6..0 | range | rate byte (sample rate in kHz, 1..9) | 0x03
// 9-byte frame (QUILLON and DUOBOX turbo):
//   0x02 | range | raw bits 13..7 | raw bits 6..0 | ticks 27..21 | 20..14 | 13..7 | 6..0 | 0x03
//   raw = value / range full scale × 16382 (14 bits), ticks = 24 MHz counts since the last pulse.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int kSimRangeCount = 42;
constexpr double kSimTickRate = 24000000.0;

// Full scale of range row (multipliers 1, 3, 10, 30, 100, 300 over the prefixes p … M),
// computed in single precision as the program's table does. Rows outside 0..41 clamp.
double SimRangeLimit(int row);
// The lowest row in [lowest, highest] whose full scale is above |value| (highest when none is).
int SimFitRange(double value, int lowest, int highest);

// 14-bit reading of a value in a range of the given full scale, clamped to 0..16383.
int SimRawFromValue(double value, double fullScale);
std::string EncodeFrame6(int raw, int range, int rateByte);
std::string EncodeFrame9(int range, int raw, uint32_t ticks);

// One value line of the text stream of a family, CR LF included.
std::string FormatValueLine(int family, double value);
// One line of a water-cooled head; overRange writes "Pw= Out".
std::string FormatHqzLine(int adc, double normalised, double watts, bool overRange, double tempC,
                          double flow, double inletC);

// "*STS" reply from (register, value) pairs, end record included.
std::string FormatRegisterDump(const std::vector<std::pair<int, uint16_t>>& registers);
// Appends the registers holding up to 32 characters of text from register first on (low byte first).
void AppendTextRegisters(std::vector<std::pair<int, uint16_t>>& registers, int first,
                         const std::string& text);
// "*CMD" reply: marker line, then one record per word.
std::string FormatHeadData(const std::vector<uint16_t>& words);

// "*VER" reply of a family ("" for codes without a family).
std::string VersionReply(int family);
// The 8-character number of "*MUL", "*OFF", "*ADD", "*AOB", "*SFS"; false when it is not a number.
bool ParseCommandNumber(const std::string& text, double& value);
