// The text of an acquisition file, built as UTF-8 with '\n' line breaks; the
// file writer turns each '\n' into CR LF and the text into Windows-1252.
//
//   15 header lines      "<label>\t<value>\n"    ("Channel #:\tChannel 0\t\n" …)
//   "\n" + 82 × '-' + "\n"
//   column titles         "Index\t" "Date\t" "Second\t" "Measurement\t" [statistics
//                          titles]; power titles end with "\n", energy titles do not
//   data lines            "\n" then the selected columns, each ending with '\t'
//   statistics records    the record text of the statistics engine, unchanged
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

// What the header block says about the monitor; filled from the channel.
struct CAcquisitionHeaderInfo {
    int nChannelIndex = 0;
    bool bConnected = false;
    int nFamily = 11;
    std::string strPortPath, strModelName, strVersion, strHeadName, strHeadSerial;
    std::string strRangeMinText, strRangeMaxText;
    float fMultiplier = 1.0f;
    std::string strOffsetText, strWavelengthText, strModeName, strTriggerText;
    // Power: rate and duration; energy: decimation and total pulses.
    int nRate = 10;
    int nDays = 0, nHours = 0, nMinutes = 10, nSeconds = 0;
    int nPulseDecimation = 1;
    int nPulseTotal = 10000;
};

std::array<std::string, 15> BuildPowerHeaderLines(const CAcquisitionHeaderInfo& info);
std::array<std::string, 15> BuildEnergyHeaderLines(const CAcquisitionHeaderInfo& info);

// The header lines, the empty line and the dashes.
std::string FormatHeaderBlock(const std::array<std::string, 15>& lines);

struct CColumnChoice {
    bool bIndex = false, bDate = false, bSecond = false, bMeasurement = true;
    bool bStatistics = false;  // statistics records are saved with the acquisition
};
std::string FormatPowerTitles(const CColumnChoice& columns);
std::string FormatEnergyTitles(const CColumnChoice& columns);

// "%H:%M:%S, %A, %B %d, %Y" with English names, whatever the process locale.
std::string FormatAcquisitionDate(const std::tm& local);
std::string FormatAcquisitionDateNow();

// One power line: index = the count before this line, seconds from the tick
// difference in ms, date given as text.
std::string FormatPowerLine(const CColumnChoice& columns, int index, const std::string& date,
                            uint32_t tickDiffMs, float value);
// One energy line; columns.bIndex/bDate/bSecond are only used when timeColumns is set.
std::string FormatEnergyLine(const CColumnChoice& columns, bool timeColumns, int index,
                             const std::string& date, uint32_t tickDiffMs, float value);
// One frame line (family 2 stream): Second = seconds since the acquisition's
// start, as every family writes it (the frame's rate byte is a code, not a rate).
std::string FormatFrameLine(const CColumnChoice& columns, int index, const std::string& date,
                            float value, double secondsSinceStart);

// UTF-8 text with '\n' breaks to the bytes of the file (Windows-1252, CR LF).
std::string ToFileBytes(const std::string& text);
