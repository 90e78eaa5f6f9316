// The road of one processed value through a channel: filtering, the
// moving-average mode, the end-of-run check, the displays, the statistics,
// the series and the energy acquisition, all under the channel's lock.
#include <cmath>

#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "processing/UnitRanges.h"

namespace {
bool IsTimeBasedMode(int mode) {
    return mode == MODE_POWER || mode == MODE_MOVING_AVERAGE || mode == MODE_DBM;
}
bool IsPulseBasedMode(int mode) {
    return mode == MODE_ENERGY || mode == MODE_SINGLE_SHOT_ENERGY || mode == MODE_SINGLE_SHOT_POWER;
}

// A period maximum beyond the unit table is drawn at the full scale of the
// channel's highest range when that range means something, else at 3e8.
float AverageFullScale(const CMonitorChannel& ch, MeasureModeState mode) {
    const int family = ch.m_nFamily;
    if (family != FAMILY_HQZ && family != FAMILY_ZEFIR_HQZ && !mode.dbm && !mode.fluence &&
        !mode.irradiance && !ch.m_bAutoScale && ch.m_fMultiplier == 1.0f && ch.m_fOffset == 0.0f) {
        // The highest range index of the register image, as the range limits report it.
        int highest = ch.m_regs.Get<int32_t>(8);
        highest = highest < 0 ? 0 : (highest > 41 ? 41 : highest);
        return UnitRanges()[highest].limit;
    }
    return UnitRanges()[FindUnitRange(3e8f, 0)].limit;
}

// Ends the current run of the channel statistics: record, restart or stop.
void EndStatisticsRun(CMonitorChannel& ch, CStatistics& s, bool save, const std::string& file,
                      bool continuous) {
    if (ch.m_onStatisticsRunEnd) ch.m_onStatisticsRunEnd(s);
    if (save && !file.empty()) {
        s.BuildRecord(ch.m_nRealTimeStyle);
        if (!IsAcquisitionFileOpen(ch)) {
            s.m_bRunning = false;
            s.m_nPulseCount = 0;
            s.m_nLastRunLength = static_cast<int>(s.SecondsSinceRunStart());
        } else {
            Processing(ch).m_recorder.Wake();  // the power writer appends it soon
        }
    }
    if (continuous) {
        s.ResetStatistics();
    } else {
        s.m_bRunning = false;
        s.m_nLastRunLength = static_cast<int>(s.SecondsSinceRunStart());
    }
    s.m_nPulseCount = 0;
}
}  // namespace

void CheckRunEnd(CMonitorChannel& ch) { CheckRunEnd(ch, ch.Mode()); }

void CheckRunEnd(CMonitorChannel& ch, MeasureModeState now) {
    if (now.irradiance || now.fluence) return;
    const int mode = now.code;
    const bool timeBased = now.averagingRun || IsTimeBasedMode(mode);
    if (!timeBased && !IsPulseBasedMode(mode)) return;
    CStatistics& s = Processing(ch).m_statistics;
    if (!s.m_bRunning) return;
    if (!timeBased) {
        if (s.m_nPulseCount < ch.m_nStatPulses - 1) return;
        EndStatisticsRun(ch, s, ch.m_bStatEnergySave, ch.m_strStatEnergyFile,
                         ch.m_bStatEnergyContinuous);
        return;
    }
    const double durationMs =
        ((static_cast<double>(ch.m_nStatDays) * 24 + ch.m_nStatHours) * 60 + ch.m_nStatMinutes) *
            60000.0 +
        ch.m_nStatSeconds * 1000.0;
    // Runs are scheduled from the series start: the k-th run of a continuous
    // series ends at series start + k × duration.
    if (s.MillisecondsSinceSeriesStart() < durationMs * (s.m_nRunCounter + 1.0)) return;
    EndStatisticsRun(ch, s, ch.m_bStatPowerSave, ch.m_strStatPowerFile, ch.m_bStatPowerContinuous);
}

void CMonitorChannel::ProcessSample(float value) {
    NoteValueArrived();
    {
        std::lock_guard<std::recursive_mutex> lock(m_processLock);
        CChannelProcessing& p = Processing(*this);
        // One snapshot of the mode for the steps of this value.
        const MeasureModeState mode = Mode();
        float v = value;
        // 1. the raw value
        m_fLastRawValue = v;
        // 2. enhanced filtering
        v = p.m_filter.Apply(v);
        // 3. moving-average mode: the value becomes the window average
        if (mode.averagingRun) {
            CStatistics& ma = p.m_movingAverage;
            ma.AddSample(v);
            const float t = ma.m_bRunning ? static_cast<float>(ma.SecondsSinceRunStart())
                                          : static_cast<float>(ma.m_nLastRunLength);
            if (t > static_cast<float>(m_nAveragingSeconds) && !ma.m_bWindowFull) {
                ma.m_bWindowFull = true;
                ma.m_nWindowIndex = 0;
            }
            v = static_cast<float>(ma.m_dWindowAverage);
        }
        // 4. the processed value; end of a statistics run
        m_fLastValue = v;
        CheckRunEnd(*this, mode);
        // 5. Real Time display
        p.m_realTime.SetValue(*this, v);
        // Every display shows the quantity Real Time shows, in the channel's unit.
        const float shown = DisplayQuantity(v, mode.code, mode.dbm, m_fBeamDiameter);
        // 6. scope series and needle
        p.m_scope.AddSample(shown);
        p.m_needle.SetValue(*this, shown);
        // 7. channel statistics (no power has no dBm to count)
        if (!(mode.dbm && shown < -3e8f)) p.m_statistics.AddSample(shown);
        // 8. averaging series
        const float periodMax = p.m_average.m_statistics.m_fMaximum;
        const bool beyond = periodMax >= 3e8f || shown >= 3e8f;
        p.m_average.AddSample(shown, beyond ? AverageFullScale(*this, mode) : 3e8f);
        // 9. histogram
        p.m_histogram.AddSample(shown);
        // 10. single-shot readiness and the energy acquisition
        if (mode.Plain()) {
            if (mode.code == MODE_SINGLE_SHOT_POWER) m_bSspArmed = false;
            if (IsPulseBasedMode(mode.code)) RecordEnergyPulse(*this);
        }
        if (m_onSample) m_onSample(v, value);
        if (m_onSampleTap) m_onSampleTap(v, value);
        ++m_nValuesProcessed;
    }
    ShowPendingMessages(*this);
}

void CMonitorChannel::OnQuillonZrTextValue() { WritePowerLine(*this, true); }
