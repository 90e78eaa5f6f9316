/*
 * Turns model, serial and port texts into labels, makes a list of labels unique, and later maps a
 * user's words back to positions in that list. Output names and recording files share one
 * numbering helper, each call with its own set of taken names. ResolveRatio expects the list that
 * the user sees, since the places it accepts and returns follow that order.
 */
#include "cli/MonitorNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

std::string MonitorLabel(const std::string& model, const std::string& serial, const std::string& port) {
    if (serial.empty()) return port;
    return model.empty() ? serial : model + " " + serial;
}

namespace {
// The name, or the name with "-N" for the lowest N from 2 not yet taken.
std::string Unique(const std::string& name, std::set<std::string>& taken) {
    std::string unique = name;
    // The suffix is always added to the original name, so a third "A" tries "A-2", then takes
    // "A-3", not "A-2-2".
    for (int n = 2; taken.count(unique); ++n) unique = name + "-" + std::to_string(n);
    taken.insert(unique);
    return unique;
}

// A run of unwanted characters gives one '_', and none at either end: "/dev/ttyUSB0" becomes
// "dev_ttyUSB0". A name with nothing to keep becomes "monitor".
std::string FilePart(const std::string& name) {
    std::string part;
    for (const char c : name) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
        if (kept) part += c;
        else if (!part.empty() && part.back() != '_') part += '_';
    }
    while (!part.empty() && part.back() == '_') part.pop_back();
    return part.empty() ? "monitor" : part;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A monitor by its name or its 1-based place.
std::optional<size_t> FindMonitor(const std::string& word, const std::vector<std::string>& names) {
    // Names go before places, so a monitor named "2" wins over the second one in the list.
    for (size_t i = 0; i < names.size(); ++i)
        if (Lower(names[i]) == Lower(word)) return i;
    // At most three digits reach std::stoul, so it cannot throw; "0" passes here but is no place.
    if (!word.empty() && word.size() < 4 && std::all_of(word.begin(), word.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        const size_t place = std::stoul(word);
        if (place >= 1 && place <= names.size()) return place - 1;
    }
    return std::nullopt;
}
}  // namespace

std::vector<std::string> UniqueNames(const std::vector<std::string>& names) {
    std::set<std::string> taken;
    std::vector<std::string> unique;
    for (const std::string& name : names) unique.push_back(Unique(name, taken));
    return unique;
}

std::vector<std::string> FilesForMonitors(const std::string& file, const std::vector<std::string>& names) {
    const std::filesystem::path path(file);
    const std::string stem = path.stem().string(), suffix = path.extension().string();
    std::set<std::string> taken;
    std::vector<std::string> files;
    for (const std::string& name : names) {
        // Uniqueness is checked after the cleaning, because different names such as "a/b" and
        // "a:b" both end as "a_b" and would share a file.
        const std::string base = Unique(stem + "_" + FilePart(name), taken);
        files.push_back((path.parent_path() / (base + suffix)).string());
    }
    return files;
}

bool ResolveRatio(const std::string& text, const std::vector<std::string>& names, size_t& a, size_t& b,
                  std::string& error) {
    std::vector<std::pair<size_t, size_t>> found;
    // Every '/' is tried as the divider. With two ports, "/dev/ttyUSB0//dev/ttyUSB1" names two
    // monitors only when cut at index 12.
    for (size_t cut = text.find('/'); cut != std::string::npos; cut = text.find('/', cut + 1)) {
        const auto first = FindMonitor(text.substr(0, cut), names);
        const auto second = FindMonitor(text.substr(cut + 1), names);
        if (first && second) found.emplace_back(*first, *second);
    }
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i)
        listed += (i ? ", " : "") + std::to_string(i + 1) + " \"" + names[i] + "\"";
    if (found.empty()) {
        error = "--ratio wants A/B, each a monitor's name or its place on the command line (" + listed +
                "); not '" + text + "'";
        return false;
    }
    if (found.size() > 1) {
        error = "--ratio '" + text + "' can be read more than one way: name the monitors by their places (" +
                listed + ")";
        return false;
    }
    if (found[0].first == found[0].second) {
        error = "--ratio '" + text + "' names the same monitor twice";
        return false;
    }
    // The caller's a and b are written only on success, as 0-based indexes.
    a = found[0].first;
    b = found[0].second;
    return true;
}
