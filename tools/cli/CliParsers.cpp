#include "cli/CliParsers.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "monitor/MonitorFamily.h"

namespace {
constexpr unsigned kDefaultTcpPort = 5000;
}

bool ParseDuration(const std::string& text, int out[4]) {
    std::vector<long> parts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ':')) {
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 9)
            return false;
        parts.push_back(std::stol(item));
    }
    if (parts.empty() || parts.size() > 4) return false;
    while (parts.size() < 4) parts.insert(parts.begin(), 0);
    const long total = ((parts[0] * 24 + parts[1]) * 60 + parts[2]) * 60 + parts[3];
    if (total > 365L * 86400) return false;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(parts[i]);
    return true;
}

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
    if (end == text.c_str() || *end != '\0' || index < 0 || index > 41) return std::nullopt;
    return static_cast<int>(index);
}

bool SplitHostPort(const std::string& text, std::string& host, unsigned& port) {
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
        const bool plain = !argument.empty() &&
                           argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                      "0123456789-_./:=,+@%") == std::string::npos;
        if (plain) {
            line += argument;
            continue;
        }
        line += '\'';
        for (char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}
