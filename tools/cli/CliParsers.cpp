/*
 * Turns command-line text into values and hands failure back as an empty optional, false or an
 * empty string, leaving the message to the caller. Time lengths go through one entry point, which
 * picks a plain-number, unit or colon reading by the look of the text; all three rest on the same
 * number scanner and share one upper limit. A separate duration parser keeps its four whole fields
 * apart instead of summing them into seconds. The rest matches words, numbers and host names,
 * quotes an argument list and finds the nearest known name. No function keeps state between calls.
 */
#include "cli/CliParsers.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "monitor/MonitorFamily.h"

namespace {
constexpr unsigned kDefaultTcpPort = 5000;
constexpr double kMaxSeconds = 365.0 * 86400;

// Takes a plain char: std::isdigit would need a cast first, since a negative char is undefined
// behaviour there.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number without sign or exponent ("12", "2.5", ".5") at the start
// of `text`, read in the C locale whatever the user's locale; `used` gets its
// length. Nothing when no number starts there.
std::optional<double> LeadingNumber(const std::string& text, size_t from, size_t& used) {
    size_t i = from;
    while (i < text.size() && IsDigit(text[i])) ++i;
    const size_t whole = i - from;
    size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        const size_t dot = i++;
        while (i < text.size() && IsDigit(text[i])) ++i;
        fraction = i - dot - 1;
        if (fraction == 0) return std::nullopt;  // "2." is a typo more likely than a number
    }
    if (whole == 0 && fraction == 0) return std::nullopt;
    // Counts the dot and the fraction too, so a long run of decimals is refused as well.
    if (i - from > 30) return std::nullopt;  // far beyond any length accepted
    double value = 0;
    // The scan above has already fixed the end, so a sign or exponent never reaches from_chars:
    // for "1e5" only "1" is converted and `used` is 1, which lets the caller notice the rest.
    const auto result = std::from_chars(text.data() + from, text.data() + i, value);
    if (result.ec != std::errc() || result.ptr != text.data() + i) return std::nullopt;
    used = i - from;
    return value;
}

// "1d2h30m15.5s": each unit at most once, from days down to seconds.
std::optional<double> ParseUnits(const std::string& text) {
    const struct {
        char unit;
        double seconds;
    } units[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
    double total = 0;
    size_t at = 0, next = 0;  // next: the first unit still allowed
    while (at < text.size()) {
        size_t used = 0;
        const auto amount = LeadingNumber(text, at, used);
        if (!amount) return std::nullopt;
        at += used;
        if (at == text.size()) return std::nullopt;  // "1h30": the last amount has no unit
        // The search starts at `next`, not at the first unit, which is what enforces order and
        // uniqueness. "1h30m" adds 3600, then 1800, giving 5400; in "30m1h" the search for h
        // starts after m and runs off the table.
        size_t u = next;
        while (u < std::size(units) && units[u].unit != text[at]) ++u;
        if (u == std::size(units)) return std::nullopt;  // an unknown unit, or one out of order
        total += *amount * units[u].seconds;
        next = u + 1;
        ++at;
    }
    return total;
}

// "D:H:M:S", "H:M:S" or "M:S": whole fields but the last.
std::optional<double> ParseColons(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ':')) fields.push_back(field);
    // getline yields no empty field after a final colon, so "1:30:" would pass as two fields
    // without the check on the last character. That check needs non-empty text, which
    // ParseTimeLength ensures.
    if (text.back() == ':' || fields.size() < 2 || fields.size() > 4) return std::nullopt;
    const double scale[] = {86400, 3600, 60, 1};
    double total = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        if (fields[i].empty() || (!last && fields[i].find('.') != std::string::npos)) return std::nullopt;
        size_t used = 0;
        const auto value = LeadingNumber(fields[i], 0, used);
        if (!value || used != fields[i].size()) return std::nullopt;
        // Aligns the fields to the right end of the table: "1:30" has two fields, so they use
        // scale[2] and scale[3], giving 60 + 30 = 90. Fields have no range of their own, so
        // "90:00" is 5400 seconds.
        total += *value * scale[4 - fields.size() + i];
    }
    return total;
}
}  // namespace

// Const at namespace scope would give this internal linkage; the extern declaration in the
// included header is what makes it visible to other sources.
const char* const kTimeLengthForms =
    "seconds (90, 2.5), amounts with units d, h, m, s in that order (1h30m, 45s, 2m30s, 1d2h) or "
    "D:H:M:S";

std::optional<double> ParseTimeLength(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::optional<double> seconds;
    if (text.find(':') != std::string::npos) {
        seconds = ParseColons(text);
    } else if (IsDigit(text.back())) {
        size_t used = 0;
        seconds = LeadingNumber(text, 0, used);
        // Rejects trailing text such as "1h30", where only "1" was read. A failed read leaves
        // `used` at 0 and ends here too.
        if (used != text.size()) seconds.reset();
    } else {
        seconds = ParseUnits(text);
    }
    if (!seconds || !std::isfinite(*seconds) || *seconds > kMaxSeconds) return std::nullopt;
    return seconds;
}

bool ParseDuration(const std::string& text, int out[4]) {
    std::vector<long> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ':')) {
        // Nine digits fit even a 32-bit long, so std::stol cannot throw.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 9)
            return false;
        parts.push_back(std::stol(item));
    }
    if (parts.empty() || parts.size() > 4) return false;
    while (parts.size() < 4) parts.insert(parts.begin(), 0);
    const long total = ((parts[0] * 24 + parts[1]) * 60 + parts[2]) * 60 + parts[3];
    if (total > 365L * 86400) return false;
    // Fields are copied as typed, without carrying: "90:00" gives 90 minutes and 0 hours.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(parts[i]);
    return true;
}

// Case matters, and a misspelt word counts as off without any sign to the caller.
bool ParseOnOff(const std::string& text) { return text == "on" || text == "1" || text == "true"; }

std::optional<int> ParseMode(const std::string& text) {
    const struct {
        const char* name;
        int mode;
    } names[] = {{"power", MODE_POWER},        {"energy", MODE_ENERGY},
                 {"moving-average", MODE_MOVING_AVERAGE}, {"sse", MODE_SINGLE_SHOT_ENERGY},
                 {"ssp", MODE_SINGLE_SHOT_POWER}, {"dbm", MODE_DBM},
                 {"fluence", MODE_FLUENCE},    {"irradiance", MODE_IRRADIANCE}};
    for (const auto& n : names)
        if (text == n.name) return n.mode;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '8') return text[0] - '0';
    return std::nullopt;
}

std::optional<int> ParseRangeRow(const std::string& text) {
    if (text == "auto") return -1;
    char* end = nullptr;
    const long index = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading blanks and takes a sign, so " 7" and "+7" pass, while "-1" does not:
    // only "auto" yields -1. An overflowing number comes back as the largest or smallest long and
    // fails the range test.
    if (end == text.c_str() || *end != '\0' || index < 0 || index > 41) return std::nullopt;
    return static_cast<int>(index);
}

bool SplitHostPort(const std::string& text, std::string& host, unsigned& port) {
    // Both outputs are written before the checks, so they may have changed even when the result is
    // false.
    port = kDefaultTcpPort;
    const size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon == std::string::npos) return !host.empty();
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = static_cast<unsigned>(std::stoul(digits));
    return port <= 65535 && !host.empty();
}

std::string QuoteCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        if (i > 0) line += ' ';
        // An empty argument is not plain, so it appears as '' and keeps its place.
        const bool plain = !argument.empty() &&
                           argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                      "0123456789-_./:=,+@%") == std::string::npos;
        if (plain) {
            line += argument;
            continue;
        }
        line += '\'';
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        for (char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::string ClosestName(const std::string& word, const std::vector<std::string>& names) {
    // Optimal string alignment distance: Levenshtein plus swapped neighbours.
    auto distance = [](const std::string& a, const std::string& b) {
        // d[i][j] is the distance between the first i letters of a and the first j of b.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                // Two crossed neighbours cost one step from the state before both, so "pwoer" is 1
                // from "power", not 2.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[a.size()][b.size()];
    };
    // Bounds the table built for each name.
    if (word.size() > 64) return {};
    std::string best;
    size_t bestDistance = 0;
    for (const auto& name : names) {
        const size_t d = distance(word, name);
        if (best.empty() || d < bestDistance) best = name, bestDistance = d;
    }
    // Near enough: at most a third of the longer word wrong, and never all of a short one.
    const size_t longer = std::max(word.size(), best.size());
    // "pwoer" passes, as 1 * 3 is at most 5; two errors against a three-letter name do not, as 6
    // exceeds 3.
    if (best.empty() || bestDistance * 3 > longer || bestDistance >= word.size()) return {};
    return best;
}
