/*
 * Turns header information, column choices and measured values into the text of an acquisition
 * file, and that text into the bytes to write. Power and energy headers come from one builder
 * steered by a flag, while titles and data lines have a function per kind. Nothing is kept between
 * calls, so a caller has to pass the same column choice to the title and line functions for the
 * columns to line up. Line breaks stay a bare '\n' until ToFileBytes, which has to be the last
 * step and run once.
 */
#include "processing/AcquisitionFormat.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Text1252.h"
#include "platform/CLocale.h"

namespace {
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 511 characters. Only numbers and the fixed day and month names pass through
// here; texts of unknown length, such as the port path, are appended with + instead.
std::string Format(const char* format, ...) {
    // The printf family takes its decimal separator from the current locale, so this object has to
    // exist before vsnprintf runs and live until it is done.
    const CLocaleC cNumbers;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// values[i] belongs to kLabels[i], so a new row has to be added to both at the same place. A value
// brings its own trailing tab where it has one; rows 13 and 14 have none.
std::array<std::string, 15> BuildHeaderLines(const CAcquisitionHeaderInfo& info, bool energy) {
    static const char* const kLabels[15] = {
        "Channel #:\t",  "Connection:\t", "Model Name:\t", "Firmware:\t",     "Name:\t",
        "Serial Name:\t", "Range Min:\t", "Range Max:\t",  "Multiplier:\t",   "Offset:\t",
        "Wavelength:\t", "Mode:\t",       "Trigger Level:\t", "Sample Rate:\t", "Total Duration:\t"};
    std::array<std::string, 15> values;
    values[0] = Format("Channel %i\t", info.nChannelIndex);
    if (!info.bConnected) {
        // Rows 13 and 14 are left out because they describe the acquisition settings, which are
        // known without a monitor; they are filled below in either case.
        for (int i = 1; i <= 12; ++i) values[i] = "N/A\t";
    } else {
        values[1] = info.strPortPath + "\t";
        values[2] = info.strModelName + "\t";
        values[3] = info.strVersion + "\t";
        values[4] = info.strHeadName + "\t";
        values[5] = info.strHeadSerial + "\t";
        // Range texts reach the file only for family 10 in a power acquisition, and no tab is
        // added to them here. Family 3 also gets no tab, and its wording differs between energy
        // and power.
        if (!energy && info.nFamily == 10) {
            values[6] = info.strRangeMinText;
            values[7] = info.strRangeMaxText;
        } else if (info.nFamily == 3) {
            values[6] = values[7] = energy ? "NA" : "N/A";
        } else {
            values[6] = values[7] = "N/A\t";
        }
        values[8] = Format("%f\t", static_cast<double>(info.fMultiplier));
        values[9] = info.strOffsetText + "\t";
        values[10] = info.strWavelengthText + "\t";
        // Family 5 shows neither mode nor trigger level in both kinds of file; family 10 drops
        // them only in power files.
        const bool noMode = energy ? info.nFamily == 5 : (info.nFamily == 5 || info.nFamily == 10);
        values[11] = noMode ? "N/A\t" : info.strModeName + "\t";
        values[12] = noMode ? "N/A\t" : info.strTriggerText + "\t";
    }
    if (energy) {
        values[13] = Format("1/%i Pulses", info.nPulseDecimation);
        values[14] = Format("%i Pulses", info.nPulseTotal);
    } else {
        values[13] = Format("%i per Second", info.nRate);
        // Days, hours, minutes and seconds, each padded to at least two digits: the default of 10
        // minutes gives "00:00:10:00".
        values[14] = Format("%.2i:%.2i:%.2i:%.2i", info.nDays, info.nHours, info.nMinutes,
                            info.nSeconds);
    }
    std::array<std::string, 15> lines;
    for (int i = 0; i < 15; ++i) lines[i] = std::string(kLabels[i]) + values[i];
    return lines;
}

std::string StatisticsTitles(bool energy) {
    std::string t = "Average Value\tMaximum Value\tMinimum Value\tRMS Stability\tPTP Stability\t";
    // The energy pair goes in before the last title, so Std Deviation is the sixth statistics
    // column of a power file and the eighth of an energy file.
    if (energy) t += "Rep Rate\tAverage Power\t";
    return t + "Std Deviation\t";
}
}  // namespace

std::array<std::string, 15> BuildPowerHeaderLines(const CAcquisitionHeaderInfo& info) {
    return BuildHeaderLines(info, false);
}

std::array<std::string, 15> BuildEnergyHeaderLines(const CAcquisitionHeaderInfo& info) {
    return BuildHeaderLines(info, true);
}

// The block ends in a line break, so the column titles can be appended to it directly.
std::string FormatHeaderBlock(const std::array<std::string, 15>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    text += "\n" + std::string(82, '-') + "\n";
    return text;
}

// The column order has to stay that of FormatPowerLine. Since data lines begin with a break and
// these titles end with one, an empty line separates the titles from the first value.
std::string FormatPowerTitles(const CColumnChoice& c) {
    std::string t;
    if (c.bIndex) t += "Index\t";
    if (c.bDate) t += "Date\t";
    if (c.bSecond) t += "Second\t";
    if (c.bMeasurement) t += "Measurement\t";
    if (c.bStatistics) t += StatisticsTitles(false);
    return t + "\n";
}

std::string FormatEnergyTitles(const CColumnChoice& c) {
    std::string t;
    if (c.bIndex) t += "Index\t";
    if (c.bDate) t += "Date\t";
    if (c.bSecond) t += "Second\t";
    if (c.bMeasurement) t += "Measurement\t";
    if (c.bStatistics) t += StatisticsTitles(true);
    // Without a break here, the first energy line follows directly under the titles.
    return t;
}

std::string FormatAcquisitionDate(const std::tm& t) {
    static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[12] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};
    // A weekday or month outside its table gives "?" instead of reading past the array. Months
    // count from 0 and years from 1900, so tm_year 100 prints as 2000.
    const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "?";
    const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "?";
    return Format("%02d:%02d:%02d, %s, %s %02d, %d", t.tm_hour, t.tm_min, t.tm_sec, day, month,
                  t.tm_mday, t.tm_year + 1900);
}

std::string FormatAcquisitionDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure; localtime would use a shared one that another
    // thread could overwrite.
    localtime_r(&now, &local);
    return FormatAcquisitionDate(local);
}

std::string FormatPowerLine(const CColumnChoice& c, int index, const std::string& date,
                            uint32_t tickDiffMs, float value) {
    // The break comes first, so the file ends right after its last value. With index, second and
    // measurement chosen, index 0, 1500 ms and 0.5 give "\n0\t1.500\t0.500000000000\t".
    std::string line = "\n";
    if (c.bIndex) line += Format("%i\t", index);
    if (c.bDate) line += date + "\t";
    if (c.bSecond) line += Format("%.3f\t", tickDiffMs / 1000.0);
    if (c.bMeasurement) line += Format("%.12f\t", static_cast<double>(value));
    return line;
}

std::string FormatEnergyLine(const CColumnChoice& c, bool timeColumns, int index,
                             const std::string& date, uint32_t tickDiffMs, float value) {
    std::string line = "\n";
    // Without the measurement column the line stays empty, even if index, date or second are
    // chosen.
    if (!c.bMeasurement) return line;
    if (timeColumns) {
        if (c.bIndex) line += Format("%i\t", index);
        if (c.bDate) line += date + "\t";
        if (c.bSecond) line += Format("%.3f\t", tickDiffMs / 1000.0);
    }
    // Six significant digits rather than fixed decimals: 1234567 is written as 1.23457e+06.
    line += Format("%.6g\t", static_cast<double>(value));
    return line;
}

std::string FormatFrameLine(const CColumnChoice& c, int index, const std::string& date, float value,
                            double secondsSinceStart) {
    std::string line = "\n";
    if (c.bIndex) line += Format("%i\t", index);
    if (c.bDate) line += date + "\t";
    if (c.bSecond) line += Format("%.6f\t", secondsSinceStart);
    if (c.bMeasurement) line += Format("%.12f\t", static_cast<double>(value));
    return line;
}

std::string ToFileBytes(const std::string& text) {
    std::string bytes = Utf8ToCp1252(text);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (char ch : bytes) {
        // Each '\n' gains a '\r', so text that already held "\r\n" would end up with two. The 16
        // spare bytes only save a reallocation; more breaks than that simply grow the string.
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}
