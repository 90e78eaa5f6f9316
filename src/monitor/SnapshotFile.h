// The blocks of a settings snapshot (".geo"), in file order. Each block is a
// plain record that the archive writes or reads field by field; the channel
// glue (Snapshot.h) fills them from a channel and applies them to it.
//
//  1 channel     int 1 (marker) | int mode | int family | float beam diameter |
//                int head type | int wavelength nm | int range (-1: automatic) |
//                int auto range | int anticipation | int attenuator |
//                int trigger available | float trigger level | float multiplier |
//                float offset | int real-time style | int device filter |
//                int software filter | [float analog full scale: family 3 only]
//  2 acquisition int energy time columns | int energy index | int energy date |
//                int energy second | int energy reserved | int energy second (again) |
//                int energy measurement | int pulse decimation | int pulse total |
//                string energy file |
//                int power time columns | int power index | int power date |
//                int power second | int power reserved | int per second |
//                int per minute | int per hour | int per day | int power measurement |
//                int rate | int days | int hours | int minutes | int seconds |
//                string power file
//  3 statistics  int power continuous | int power save | int days | int hours |
//                int minutes | int seconds | string power file |
//                int energy continuous | int energy save | int pulses | string energy file
//  4 scope       int show statistics (0/1) | float time window
//  5 needle      int show maximum | int show minimum
//  6 averaging   int period seconds
//  7 histogram   int bars | int period
//
// The family-3 float makes block 1 four bytes longer; the reader decides by
// the family of the channel that loads the file, as the writer did by its own.
#pragma once

#include <cstdint>
#include <string>

class CArchive;

struct SnapshotChannelBlock {
    int32_t nMarker = 1;
    int32_t nMode = 0;
    int32_t nFamily = 0;
    float fBeamDiameter = 1.129f;
    int32_t nHeadType = 0;
    int32_t nWavelength = 0;
    int32_t nRange = -1;
    bool bAutoScale = false;
    bool bAnticipation = false;
    bool bAttenuator = false;
    bool bTriggerAvailable = false;
    float fTriggerLevel = 2.0f;
    float fMultiplier = 1.0f;
    float fOffset = 0.0f;
    int32_t nRealTimeStyle = 0;
    bool bDeviceFilter = false;
    bool bSoftwareFilter = true;
    float fAnalogFullScale = 0.0f;  // present in the file for family 3 only
};

struct SnapshotAcquisitionBlock {
    bool bEnergyTimeColumns = false, bEnergyIndex = false, bEnergyDate = false;
    bool bEnergySecond = false;
    int32_t nEnergyReserved = 0;
    bool bEnergyMeasurement = true;
    int32_t nPulseDecimation = 1, nPulseTotal = 10000;
    std::string strEnergyFile;
    bool bAcqTimeColumns = false, bAcqIndex = false, bAcqDate = false, bAcqSecond = false;
    int32_t nAcqReserved2 = 0;
    bool bRatePerSecond = true, bRatePerMinute = false, bRatePerHour = false, bRatePerDay = false;
    bool bAcqMeasurement = true;
    int32_t nAcqRate = 10, nDays = 0, nHours = 0, nMinutes = 10, nSeconds = 0;
    std::string strPowerFile;
};

struct SnapshotStatisticsBlock {
    bool bPowerContinuous = false, bPowerSave = false;
    int32_t nDays = 0, nHours = 0, nMinutes = 1, nSeconds = 0;
    std::string strPowerFile;
    bool bEnergyContinuous = false, bEnergySave = false;
    int32_t nPulses = 100;
    std::string strEnergyFile;
};

// Blocks 4 to 7: the settings of the Scope, Needle, Averaging and Histogram displays.
struct SnapshotDisplayBlocks {
    bool bScopeShowStatistics = false;
    float fScopeTimeWindow = 60.0f;
    bool bNeedleShowMaximum = false, bNeedleShowMinimum = false;
    int32_t nAveragingPeriod = 10;
    int32_t nHistogramBars = 10, nHistogramPeriod = 100;
};

struct SnapshotFile {
    SnapshotChannelBlock channel;
    SnapshotAcquisitionBlock acquisition;
    SnapshotStatisticsBlock statistics;
    SnapshotDisplayBlocks display;
};

// Write or read one block by the archive's direction. Reading a block never
// reads past the archive's end (see CArchive::Failed).
void ExchangeChannelBlock(CArchive& ar, SnapshotChannelBlock& block, bool withAnalogFullScale);
void ExchangeAcquisitionBlock(CArchive& ar, SnapshotAcquisitionBlock& block);
void ExchangeStatisticsBlock(CArchive& ar, SnapshotStatisticsBlock& block);
void ExchangeDisplayBlocks(CArchive& ar, SnapshotDisplayBlocks& blocks);

// The whole file: the channel block, then blocks 2 to 7.
void ExchangeSnapshot(CArchive& ar, SnapshotFile& file, bool withAnalogFullScale);

// Checks a loaded snapshot for values no saved snapshot holds, whatever the
// monitor: a marker other than 1, a mode, family or head type without a code,
// a float that is not finite, corrections, trigger level, durations, pulse
// counts and display settings outside what the settings pages accept, not
// exactly one rate unit, file names that are not plain text. The limits that
// depend on the monitor (wavelength, range, multiplier, rate) are checked by
// IsSnapshotForChannel (Snapshot.h).
bool IsPlausibleSnapshot(const SnapshotFile& file);

// The file name of a head's snapshot: the head name with every character that
// could leave the snapshot folder or is not allowed in a file name (path
// separators, drive colon, wildcards, quotes, control characters) replaced by
// '_', followed by ".geo". Ordinary names are kept as they are; an empty name
// gives ".geo".
std::string SnapshotFileName(const std::string& headName);
