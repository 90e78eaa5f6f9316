// Commands to the monitor are short ASCII texts that begin with '*', sent
// without a terminator; replies are ASCII text. These helpers format command
// numbers and read the simple query replies.
#pragma once

#include <string>
#include <string_view>

// The 8-character number of "*MUL", "*OFF", "*ADD", "*AOB" and "*SFS":
// 1.5 → "000001.5", -2 → "-0000002", 250 → "00000250", 0.00001 → "00001e-5".
std::string FormatCommandNumber(float value);

// printf into a std::string.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes leading and trailing tabs, CR, LF and blanks.
std::string TrimReply(const std::string& text);

// A "*GAS"-style flag reply: 1 when it contains "<label>: 1", 0 when it
// contains "<label>: 0", -1 (unchanged) otherwise.
int ParseFlagReply(const std::string& reply, const std::string& label);

// "User Offset:"/"User Multiplier:" replies: the number after the label up to
// the next line feed; false when absent or not a number.
bool ParseLabelledNumber(const std::string& reply, const std::string& label, float& value);

// A state line "N,..." with N from 0 to 18 at its start; -1 otherwise.
int ParseStateLine(const std::string& line);

// The family named by an identification reply (and its model name), or -1.
int IdentifyFamily(const std::string& reply, std::string* model);
// The head type of a head code (HEAD_POWER … HEAD_UNKNOWN).
int ClassifyHeadCode(int code);

class CMonitorChannel;
// Applies the reply of a settings query ("*GAS", "*GAN", "*GAT", "*GUO",
// "*GUM", "*GEF", "*F01", "*STQ") to the channel; unparsable replies change nothing.
void ApplySettingsReply(CMonitorChannel& channel, const std::string& command, const std::string& reply);

// The longest reply ReadReply collects (a register dump is a few kilobytes).
constexpr size_t MAX_REPLY_BYTES = 65536;

// The leading decimal number of a value line: leading blanks skipped, then
// the longest decimal number ([sign] digits [. digits] [e [sign] digits]),
// read in the C form whatever the locale. "nan", "inf", hexadecimal numbers
// and text without a number are not numbers; a number beyond the range of a
// float is an overflow (its sign in value: +/-FLT_MAX).
enum class StreamNumber { None, Value, Overflow };
StreamNumber ParseStreamNumber(std::string_view text, float& value);
