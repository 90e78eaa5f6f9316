// A tidy copy of an acquisition file: one header row whose column names carry
// their units, one row per recorded value and one per statistics record, ISO
// 8601 times, UTF-8. Read line by line, so a file of any length converts in
// little memory.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

enum class ConvertFormat { Csv, JsonLines };

struct ConvertResult {
    bool ok = false;
    std::string error;                  // why nothing (or not all) could be converted
    std::vector<std::string> warnings;  // what was written as empty and why
    int values = 0, statistics = 0;     // rows written of each kind
};

// Reads the acquisition file's bytes (Windows-1252, CR LF) from `in` and
// writes the copy to `out`. Not an acquisition file: ok false, nothing
// written.
ConvertResult ConvertAcquisition(std::istream& in, std::ostream& out, ConvertFormat format);

// "14:05:09, Monday, December 14, 2026" to "2026-12-14T14:05:09"; empty when
// the text is not such a date.
std::string AcquisitionDateToIso(const std::string& text);
