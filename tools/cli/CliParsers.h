// The command-line tool's own parsers of what the user types: durations,
// range rows, modes, on/off words and HOST[:PORT]. Pure: text in, value out.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A length of time, written the same way for every option that takes one:
// plain seconds ("90", "2.5"), amounts of days, hours, minutes and seconds in
// that order ("1d2h", "1h30m", "2m30s", "45s", "1.5h"), or "D:H:M:S" (also
// "H:M:S", "M:S") whose last field may have a fraction. At most 365 days;
// 0 is a length. Nothing for anything else.
std::optional<double> ParseTimeLength(const std::string& text);
// What a time option accepts, for its error message.
extern const char* const kTimeLengthForms;
// "D:H:M:S" (or "H:M:S", "M:S", "S"), at most 365 days in all; out gets days,
// hours, minutes, seconds. False (out unchanged) for anything else.
bool ParseDuration(const std::string& text, int out[4]);
// "on", "1" and "true" are on; everything else is off.
bool ParseOnOff(const std::string& text);
// A mode by its name as the Measure panel lists it, or by its code 0..8.
std::optional<int> ParseMode(const std::string& text);
// A row of the range table, 0 to 41, or -1 for "auto"; nothing otherwise.
std::optional<int> ParseRangeRow(const std::string& text);
// "HOST" or "HOST:PORT" (port 5000 when omitted); false when the host is
// empty or the port is not a number from 0 to 65535.
bool SplitHostPort(const std::string& text, std::string& host, unsigned& port);
// The command line as a shell would take it back: the arguments joined by
// blanks, those with blanks, quotes or other shell characters in single quotes.
std::string QuoteCommandLine(int argc, const char* const* argv);
// The name nearest to `word` by edit distance (a letter inserted, left out,
// changed, or two neighbours swapped, each one step), when it is near enough
// to be a likely typo; empty otherwise. Ties go to the earlier name.
std::string ClosestName(const std::string& word, const std::vector<std::string>& names);
