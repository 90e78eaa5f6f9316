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

// How a reply shows that it is whole. Replies of one line end at their line
// feed; the register dump ends at its end record (a record whose flag is 1,
// ":1FFFF0000"); the head-data block has no end mark and ends when the
// monitor falls quiet.
enum class ReplyEnd { Line, RegisterDump, Quiet };
// True when text holds a whole reply of this kind.
bool ReplyComplete(std::string_view text, ReplyEnd end);

// Limits of one reply read. The first byte must come within firstByteMs of
// the read's start (the pause the monitor needs before it answers), each
// next byte within gapMs of the one before (USB adapters and radio bridges
// deliver replies a few bytes at a time), and the whole reply within
// totalMs; a reply that has not ended by then is cut and counts as not read.
struct ReplyLimits {
    int firstByteMs = 2000;
    int gapMs = 1000;
    int totalMs = 30000;
};
// A quiet reply (ReplyEnd::Quiet) is over after this long without a byte.
constexpr int kQuietReplyEndMs = 60;

// The leading decimal number of a value line: leading blanks skipped, then
// the longest decimal number ([sign] digits [. digits] [e [sign] digits]),
// read in the C form whatever the locale. "nan", "inf", hexadecimal numbers
// and text without a number are not numbers; a number beyond the range of a
// float is an overflow (its sign in value: +/-FLT_MAX).
enum class StreamNumber { None, Value, Overflow };
StreamNumber ParseStreamNumber(std::string_view text, float& value);
