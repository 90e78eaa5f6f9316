#include "cli/AcquisitionConvert.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/Text1252.h"

namespace {
// The header block's labels, in order (each followed by a tab and its value).
const char* const kHeaderLabels[15] = {
    "Channel #:",   "Connection:", "Model Name:",    "Firmware:",    "Name:",
    "Serial Name:", "Range Min:",  "Range Max:",     "Multiplier:",  "Offset:",
    "Wavelength:",  "Mode:",       "Trigger Level:", "Sample Rate:", "Total Duration:"};

enum class Cell { Integer, Number, Date, Text };

struct Column {
    std::string name;
    Cell kind;
};

// A line without its CR LF (or a lone LF).
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Fields each end with a tab; a last field without one was cut short and is kept.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return fields;
}

std::string WithoutTab(std::string text) {
    while (!text.empty() && text.back() == '\t') text.pop_back();
    return text;
}

// A number as printf wrote it in the C locale ("%.12f", "%g"); nothing for
// "Out", "nan", "inf" or anything that is not a finite number.
std::optional<double> ReadNumber(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> ReadInteger(const std::string& text) {
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Shortest text that reads back as the same double, whatever the locale.
std::string NumberText(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// The column of a title of the file, named with its unit.
Column ColumnOf(const std::string& title, const std::string& unit) {
    const struct {
        const char* title;
        const char* name;  // "%s" takes the measurement's unit
        Cell kind;
    } known[] = {
        {"Index", "index", Cell::Integer},
        {"Date", "time", Cell::Date},
        {"Second", "second_s", Cell::Number},
        {"Measurement", "measurement_%s", Cell::Number},
        {"Average Value", "average_%s", Cell::Number},
        {"Maximum Value", "maximum_%s", Cell::Number},
        {"Minimum Value", "minimum_%s", Cell::Number},
        {"RMS Stability", "rms_stability_percent", Cell::Number},
        {"PTP Stability", "ptp_stability_percent", Cell::Number},
        {"Rep Rate", "rep_rate_Hz", Cell::Number},
        {"Average Power", "average_power_W", Cell::Number},
        {"Std Deviation", "std_deviation_%s", Cell::Number},
    };
    for (const auto& k : known) {
        if (title != k.title) continue;
        std::string name = k.name;
        if (const size_t at = name.find("%s"); at != std::string::npos) name.replace(at, 2, unit);
        return {name, k.kind};
    }
    // A title this program does not write: kept, in lower case with underscores.
    std::string name;
    for (const char c : title)
        name += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {name, Cell::Text};
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

class CRowWriter {
public:
    CRowWriter(std::ostream& out, ConvertFormat format, std::vector<Column> columns,
               bool kindColumn)
        : m_out(out), m_format(format), m_columns(std::move(columns)), m_bKindColumn(kindColumn) {
        if (m_format != ConvertFormat::Csv) return;
        std::string header = m_bKindColumn ? "row" : "";
        for (const auto& c : m_columns) header += (header.empty() ? "" : ",") + CsvField(c.name);
        m_out << header << '\n';
    }

    // One cell per column: the file's text, or nothing for an empty cell.
    // Returns the number of cells that could not be read and were left empty.
    int Write(const char* kind, const std::vector<std::optional<std::string>>& cells) {
        int unread = 0;
        nlohmann::ordered_json object;
        std::string csv;
        if (m_bKindColumn) {
            object["row"] = kind;
            csv = kind;
        }
        for (size_t i = 0; i < m_columns.size(); ++i) {
            nlohmann::ordered_json value = ConvertCell(m_columns[i].kind, cells[i], unread);
            std::string field;
            if (value.is_string())
                field = CsvField(value.get<std::string>());
            else if (value.is_number_integer())
                field = std::to_string(value.get<long long>());
            else if (value.is_number())
                field = NumberText(value.get<double>());
            if (m_format == ConvertFormat::Csv)
                csv += (i == 0 && !m_bKindColumn ? "" : ",") + field;
            else
                object[m_columns[i].name] = std::move(value);
        }
        if (m_format == ConvertFormat::Csv)
            m_out << csv << '\n';
        else
            m_out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return unread;
    }

private:
    static nlohmann::ordered_json ConvertCell(Cell kind, const std::optional<std::string>& cell,
                                              int& unread) {
        if (!cell) return nullptr;
        const std::string& text = *cell;
        switch (kind) {
            case Cell::Integer:
                if (const auto v = ReadInteger(text)) return *v;
                break;
            case Cell::Number:
                if (const auto v = ReadNumber(text)) return *v;
                // "Out" is what the statistics write for a value beyond the range: no number, not
                // an error.
                if (text == "Out") return nullptr;
                break;
            case Cell::Date:
                if (std::string iso = AcquisitionDateToIso(text); !iso.empty()) return iso;
                break;
            case Cell::Text:
                return text;
        }
        if (text != "nan" && text != "-nan" && text != "inf" && text != "-inf") ++unread;
        return nullptr;
    }

    std::ostream& m_out;
    ConvertFormat m_format;
    std::vector<Column> m_columns;
    bool m_bKindColumn;
};
}  // namespace

std::string AcquisitionDateToIso(const std::string& text) {
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    int hour = 0, minute = 0, second = 0, day = 0, year = 0, used = 0;
    char weekday[16] = {}, month[16] = {};
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d, %15[A-Za-z], %15[A-Za-z] %2d, %4d%n", &hour,
                    &minute, &second, weekday, month, &day, &year, &used) != 7 ||
        static_cast<size_t>(used) != text.size())
        return {};
    int monthNumber = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month, kMonths[i]) == 0) monthNumber = i + 1;
    // The recorder writes the time as two-digit numbers: anything else is no date it wrote.
    bool plainDigits = text.size() > 8 && text[2] == ':' && text[5] == ':';
    for (const size_t at : {0, 1, 3, 4, 6, 7})
        plainDigits = plainDigits && std::isdigit(static_cast<unsigned char>(text[at]));
    if (!plainDigits || monthNumber == 0 || hour > 23 || minute > 59 || second > 60 || day < 1 ||
        day > 31 || year < 1000)
        return {};
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", year, monthNumber, day, hour,
                  minute, second);
    return iso;
}

ConvertResult ConvertAcquisition(std::istream& in, std::ostream& out, ConvertFormat format) {
    ConvertResult result;
    std::string line;
    std::string mode, sampleRate;
    for (int i = 0; i < 15; ++i) {
        const std::string label = std::string(kHeaderLabels[i]) + "\t";
        if (!ReadLine(in, line) || line.compare(0, label.size(), label) != 0) {
            result.error = "it does not start with the 15 header lines of an acquisition file";
            return result;
        }
        if (i == 11) mode = WithoutTab(line.substr(label.size()));
        if (i == 13) sampleRate = WithoutTab(line.substr(label.size()));
    }
    std::string dashes;
    if (!ReadLine(in, line) || !line.empty() || !ReadLine(in, dashes) ||
        dashes != std::string(82, '-')) {
        result.error = "its header block does not end with an empty line and a line of dashes";
        return result;
    }
    const bool energy = sampleRate.find("Pulses") != std::string::npos;
    // The file names no unit: it follows from the mode that was recorded.
    const std::string unit = mode == "Power (dBm)"                   ? "dBm"
                             : energy && mode != "Single Shot Power" ? "J"
                                                                     : "W";

    std::string titles;
    ReadLine(in, titles);
    std::vector<Column> columns;
    size_t dataColumns = 0;
    bool statisticsColumns = false;
    for (const auto& title : SplitFields(Cp1252ToUtf8(titles))) {
        if (title.empty()) continue;
        if (title == "Average Value") statisticsColumns = true;
        columns.push_back(ColumnOf(title, unit));
        if (!statisticsColumns) ++dataColumns;
    }
    const size_t recordFields = columns.size() - dataColumns;
    CRowWriter writer(out, format, columns, statisticsColumns);

    int lineNumber = 18, unread = 0, oddLines = 0;
    // A damaged file may have a fault on every line: the first few are named.
    constexpr int kNamedLines = 20;
    auto warnLine = [&](std::string warning) {
        if (++oddLines <= kNamedLines) result.warnings.push_back(std::move(warning));
    };
    while (ReadLine(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;  // the power titles' own line break
        const std::vector<std::string> fields = SplitFields(Cp1252ToUtf8(line));
        const size_t given = std::min(fields.size(), dataColumns);
        std::vector<std::optional<std::string>> row(columns.size());
        for (size_t i = 0; i < given; ++i) row[i] = fields[i];
        if (dataColumns > 0) {
            if (given < dataColumns)
                warnLine("line " + std::to_string(lineNumber) + " has " + std::to_string(given) +
                         " of its " + std::to_string(dataColumns) + " columns");
            unread += writer.Write("value", row);
            ++result.values;
        }
        // Statistics records follow the line's own columns: one, or more when
        // runs ended between two lines.
        const size_t extra = fields.size() - given;
        if (extra == 0) continue;
        if (recordFields == 0 || extra % recordFields != 0) {
            warnLine("line " + std::to_string(lineNumber) + " has " + std::to_string(extra) +
                     " fields beyond its columns that are not whole statistics records; "
                     "they were left out");
            continue;
        }
        // A statistics row keeps its line's index, date and second (when the
        // run ended), not its measurement.
        for (size_t i = 0; i < dataColumns; ++i)
            if (columns[i].name != "index" && columns[i].name != "time" &&
                columns[i].name != "second_s")
                row[i].reset();
        for (size_t at = given; at < fields.size(); at += recordFields) {
            for (size_t k = 0; k < recordFields; ++k) row[dataColumns + k] = fields[at + k];
            unread += writer.Write("statistics", row);
            ++result.statistics;
        }
    }
    if (oddLines > kNamedLines)
        result.warnings.push_back(std::to_string(oddLines - kNamedLines) +
                                  " more lines with fields missing or left over");
    if (unread > 0)
        result.warnings.push_back(std::to_string(unread) + " cell" +
                                  (unread == 1 ? " was" : "s were") +
                                  " not a number or date as the column holds; written empty");
    if (!out) {
        result.error = "the copy could not be written";
        return result;
    }
    result.ok = true;
    return result;
}
