/*
 * Moves a settings snapshot between its in-memory record and an archive, then judges the loaded
 * values. One list of Exchange calls per block serves both directions, so the order of those calls
 * is the file format. ExchangeSnapshot runs the blocks in sequence and reports nothing itself: a
 * short read shows only in the archive's Failed state. IsPlausibleSnapshot works on the filled
 * record alone, so it belongs after a load. SnapshotFileName is independent of both and only turns
 * a head name into a file name.
 */
#include "monitor/SnapshotFile.h"

#include <cmath>

#include "monitor/Archive.h"
#include "monitor/SettingLimits.h"

// Adding, removing or moving a field shifts everything behind it in existing files.
// withAnalogFullScale must be the same for load as it was for save, or block 2 starts four bytes
// off. After an early return the other fields keep what the caller's record held.
void ExchangeChannelBlock(CArchive& ar, SnapshotChannelBlock& b, bool withAnalogFullScale) {
    ar.Exchange(b.nMarker);
    // A file that does not start with the marker holds nothing more of ours.
    if (ar.IsLoading() && (ar.Failed() || b.nMarker != 1)) return;
    ar.Exchange(b.nMode);
    ar.Exchange(b.nFamily);
    ar.Exchange(b.fBeamDiameter);
    ar.Exchange(b.nHeadType);
    ar.Exchange(b.nWavelength);
    ar.Exchange(b.nRange);
    ar.ExchangeBool(b.bAutoScale);
    ar.ExchangeBool(b.bAnticipation);
    ar.ExchangeBool(b.bAttenuator);
    ar.ExchangeBool(b.bTriggerAvailable);
    ar.Exchange(b.fTriggerLevel);
    ar.Exchange(b.fMultiplier);
    ar.Exchange(b.fOffset);
    ar.Exchange(b.nRealTimeStyle);
    ar.ExchangeBool(b.bDeviceFilter);
    ar.ExchangeBool(b.bSoftwareFilter);
    // When skipped, the field keeps its value; the 0 of a fresh record passes the range check in
    // IsPlausibleSnapshot.
    if (withAnalogFullScale) ar.Exchange(b.fAnalogFullScale);
}

void ExchangeAcquisitionBlock(CArchive& ar, SnapshotAcquisitionBlock& b) {
    ar.ExchangeBool(b.bEnergyTimeColumns);
    ar.ExchangeBool(b.bEnergyIndex);
    ar.ExchangeBool(b.bEnergyDate);
    ar.ExchangeBool(b.bEnergySecond);
    ar.Exchange(b.nEnergyReserved);
    ar.ExchangeBool(b.bEnergySecond);  // stored twice; the second copy wins on load
    ar.ExchangeBool(b.bEnergyMeasurement);
    ar.Exchange(b.nPulseDecimation);
    ar.Exchange(b.nPulseTotal);
    ar.Exchange(b.strEnergyFile);
    ar.ExchangeBool(b.bAcqTimeColumns);
    ar.ExchangeBool(b.bAcqIndex);
    ar.ExchangeBool(b.bAcqDate);
    ar.ExchangeBool(b.bAcqSecond);
    ar.Exchange(b.nAcqReserved2);
    ar.ExchangeBool(b.bRatePerSecond);
    ar.ExchangeBool(b.bRatePerMinute);
    ar.ExchangeBool(b.bRatePerHour);
    ar.ExchangeBool(b.bRatePerDay);
    ar.ExchangeBool(b.bAcqMeasurement);
    ar.Exchange(b.nAcqRate);
    ar.Exchange(b.nDays);
    ar.Exchange(b.nHours);
    ar.Exchange(b.nMinutes);
    ar.Exchange(b.nSeconds);
    ar.Exchange(b.strPowerFile);
}

// The power file name comes before the energy one here, the reverse of the acquisition block.
void ExchangeStatisticsBlock(CArchive& ar, SnapshotStatisticsBlock& b) {
    ar.ExchangeBool(b.bPowerContinuous);
    ar.ExchangeBool(b.bPowerSave);
    ar.Exchange(b.nDays);
    ar.Exchange(b.nHours);
    ar.Exchange(b.nMinutes);
    ar.Exchange(b.nSeconds);
    ar.Exchange(b.strPowerFile);
    ar.ExchangeBool(b.bEnergyContinuous);
    ar.ExchangeBool(b.bEnergySave);
    ar.Exchange(b.nPulses);
    ar.Exchange(b.strEnergyFile);
}

void ExchangeDisplayBlocks(CArchive& ar, SnapshotDisplayBlocks& b) {
    ar.ExchangeBool(b.bScopeShowStatistics);
    ar.Exchange(b.fScopeTimeWindow);
    ar.ExchangeBool(b.bNeedleShowMaximum);
    ar.ExchangeBool(b.bNeedleShowMinimum);
    ar.Exchange(b.nAveragingPeriod);
    ar.Exchange(b.nHistogramBars);
    ar.Exchange(b.nHistogramPeriod);
}

void ExchangeSnapshot(CArchive& ar, SnapshotFile& file, bool withAnalogFullScale) {
    ExchangeChannelBlock(ar, file.channel, withAnalogFullScale);
    // Repeats the channel block's own test because that function returns void; without it the
    // later blocks would be read from bytes that follow a wrong marker.
    if (ar.IsLoading() && (ar.Failed() || file.channel.nMarker != 1)) return;
    ExchangeAcquisitionBlock(ar, file.acquisition);
    ExchangeStatisticsBlock(ar, file.statistics);
    ExchangeDisplayBlocks(ar, file.display);
}

bool IsPlausibleSnapshot(const SnapshotFile& f) {
    const SnapshotChannelBlock& c = f.channel;
    if (c.nMarker != 1 || c.nMode < 0 || c.nMode > 9) return false;
    if (c.nFamily < 0 || c.nFamily > 11 || c.nHeadType < 0 || c.nHeadType > 4) return false;
    for (float v : {c.fBeamDiameter, c.fTriggerLevel, c.fMultiplier, c.fOffset,
                    c.fAnalogFullScale, f.display.fScopeTimeWindow}) {
        // NaN makes every comparison false, so tests of the form "v < low || v > high" below would
        // let it through; this loop has to come before them.
        if (!std::isfinite(v)) return false;
    }
    if (!(c.fBeamDiameter > 0.0f)) return false;
    // A trigger level the monitor reported as 0 is kept (it is not sent again).
    if (c.fTriggerLevel < 0.0f || c.fTriggerLevel >= 100.0f) return false;
    if (!(c.fMultiplier > 0.0f) || c.fMultiplier > 5000.0f) return false;
    if (!IsOffsetAccepted(c.fOffset)) return false;
    if (c.nRealTimeStyle < 0 || c.nRealTimeStyle > 3) return false;
    // Only the outer bounds for any head: -1 and 41 pass, -2 and 42 do not.
    if (c.nRange < -1 || c.nRange > 41) return false;
    if (c.fAnalogFullScale < 0.0f || c.fAnalogFullScale > 100000.0f) return false;

    const SnapshotAcquisitionBlock& a = f.acquisition;
    if (!kPulseDecimation.Contains(a.nPulseDecimation) || !kPulseTotal.Contains(a.nPulseTotal)) return false;
    // The flags add up as integers: per second with per hour gives 2, none set gives 0, and both
    // are refused.
    if (a.bRatePerSecond + a.bRatePerMinute + a.bRatePerHour + a.bRatePerDay != 1) return false;
    if (a.nAcqRate < 1) return false;
    if (!IsDurationAccepted(a.nDays, a.nHours, a.nMinutes, a.nSeconds)) return false;
    if (!IsPlainText(a.strEnergyFile) || !IsPlainText(a.strPowerFile)) return false;

    const SnapshotStatisticsBlock& s = f.statistics;
    if (!IsDurationAccepted(s.nDays, s.nHours, s.nMinutes, s.nSeconds)) return false;
    if (!kStatisticsPulses.Contains(s.nPulses)) return false;
    if (!IsPlainText(s.strPowerFile) || !IsPlainText(s.strEnergyFile)) return false;

    const SnapshotDisplayBlocks& d = f.display;
    // Both limits are themselves accepted.
    if (d.fScopeTimeWindow < static_cast<float>(kScopeLength.nMin) ||
        d.fScopeTimeWindow > static_cast<float>(kScopeLength.nMax))
        return false;
    return kAveragingPeriod.Contains(d.nAveragingPeriod) && kHistogramBars.Contains(d.nHistogramBars) &&
           kHistogramPeriod.Contains(d.nHistogramPeriod);
}

std::string SnapshotFileName(const std::string& headName) {
    std::string name = headName;
    for (char& ch : name) {
        // Where plain char is signed, a byte such as 0xC3 is negative and would count as below
        // 0x20; the cast keeps non-ASCII letters in the name.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = '_';
        switch (ch) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>':
            case '|':
                ch = '_';
                break;
            default:
                break;
        }
    }
    // The suffix also turns the special names "." and ".." into ordinary ones, "..geo" and
    // "...geo".
    return name + ".geo";
}
