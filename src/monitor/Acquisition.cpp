#include "monitor/Acquisition.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

CClock& ClockOf(const CMonitorChannel& ch) { return ch.m_pClock ? *ch.m_pClock : DefaultClock(); }

double ElapsedMs(const CMonitorChannel& ch) {
    const CClock& clock = ClockOf(ch);
    return CounterSeconds(clock, ch.m_liAcqStart, clock.QueryPerformanceCounter()) * 1000.0;
}

const char kCompleted[] = "The acquisition has completed successfully";

// How long after a value a line that repeats it still counts as measured:
// two periods of the monitor's stream.
uint32_t FreshWindowMs(const CMonitorChannel& ch) { return std::max<uint32_t>(200, 2 * ch.ValuePeriodMs()); }

std::string WallClockNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return clock;
}

// Ends a recording that has reached its target: record, close, message.
void Complete(CMonitorChannel& ch) {
    CAcquisitionRecorder& r = Processing(ch).m_recorder;
    ch.m_bRecording = false;
    AppendStatisticsRecord(ch);
    const bool intact = r.IsOpen();
    r.Close();
    if (intact && !r.Failed()) r.QueueMessage(kCompleted);
}

// Ends a recording whose monitor went away: no line after the last real
// one, the file closed as it stands, and the user told when it stopped.
void StopOnLinkLostLocked(CMonitorChannel& ch) {
    CAcquisitionRecorder& r = Processing(ch).m_recorder;
    if (!ch.m_bRecording) return;
    ch.m_bRecording = false;
    if (!r.IsOpen()) return;
    const double seconds = ElapsedMs(ch) / 1000.0;
    AppendStatisticsRecord(ch);  // a run that completed before the loss is real
    r.Close();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char text[256];
    // A file that went away meanwhile has been reported by the recorder.
    std::snprintf(text, sizeof text,
                  "The acquisition stopped early at %s (after %.1f s) because the monitor was "
                  "disconnected.%s",
                  clock, seconds,
                  r.Failed() ? "" : " The file keeps every line recorded until then.");
    r.QueueMessage(text);
}

// While the monitor is away and its owner waits for it: the lines that only
// repeated the last value go, and the recording keeps its schedule without
// writing, so the lines after the return carry their real times. True while
// holding.
bool HoldWhileAwayLocked(CMonitorChannel& ch) {
    if (!(ch.m_bLinkLost || ch.m_bAway) || !ch.m_bHoldOnLoss) return false;
    CAcquisitionRecorder& r = Processing(ch).m_recorder;
    if (ch.m_bRecording && r.IsOpen() && !ch.m_bAwayCut) {
        r.CutToFreshMark();
        ch.m_bAwayCut = true;
    }
    return true;
}

void WritePowerLineLocked(CMonitorChannel& ch, bool force) {
    CAcquisitionRecorder& r = Processing(ch).m_recorder;
    if (HoldWhileAwayLocked(ch)) {
        if (!ch.m_bRecording || !r.IsOpen()) return;
        if (static_cast<double>(AcquisitionDurationMs(ch)) <= ElapsedMs(ch)) {
            CheckRunEnd(ch);
            Complete(ch);
        }
        return;
    }
    if (ch.m_bAwayCut) {
        // Back after an absence: the lines due meanwhile were not measured;
        // the next one is the one due now.
        ch.m_bAwayCut = false;
        const int due = static_cast<int>(ElapsedMs(ch) / SamplePeriodMs(ch));
        if (ch.m_nAcqCount < due) ch.m_nAcqCount = due;
    }
    if (ch.m_bLinkLost) {
        StopOnLinkLostLocked(ch);
        return;
    }
    const double elapsed = ElapsedMs(ch);
    if (!r.IsOpen()) return;
    // A stopped recording keeps its file open but takes no more lines.
    if (!ch.m_bRecording) return;
    if (!force && elapsed < ch.m_nAcqCount * SamplePeriodMs(ch)) return;
    const int index = ch.m_nAcqCount;
    ch.m_nAcqCount = index + 1;
    if (ch.m_bAcqMeasurement) {
        const uint32_t tickDiff = ClockOf(ch).GetTickCount() - ch.m_dwAcqStartTick;
        const CColumnChoice columns = PowerColumns(ch);
        const std::string date = columns.bDate ? FormatAcquisitionDateNow() : std::string();
        if (!r.Write(FormatPowerLine(columns, index, date, tickDiff, ch.m_fLastValue))) {
            ch.m_bRecording = false;
            return;
        }
        // A line written soon after a value arrived holds a measured value;
        // later ones only repeat it and go if the monitor turns out silent.
        const uint32_t sinceValue = ClockOf(ch).GetTickCount() - ch.m_dwLastValueTick;
        if (sinceValue <= FreshWindowMs(ch)) r.MarkFresh();
    }
    // An acquisition without the Measurement column still ends on time.
    const int64_t duration = AcquisitionDurationMs(ch);
    const uint32_t sinceStart = ClockOf(ch).GetTickCount() - ch.m_dwAcqStartTick;
    ch.m_fAcqProgress = duration > 0 ? std::min(1.0f, static_cast<float>(sinceStart) /
                                                          static_cast<float>(duration))
                                     : 1.0f;
    if (static_cast<double>(duration) <= elapsed && ch.m_bRecording) {
        CheckRunEnd(ch);
        Complete(ch);
    }
}

}  // namespace

void PowerWriterLoop(CMonitorChannel& ch) {
    CChannelProcessing& p = Processing(ch);
    CAcquisitionRecorder& r = p.m_recorder;
    while (ch.m_bRecording && !r.StopRequested()) {
        if (ch.m_nFamily == FAMILY_QUILLON_ZR) break;  // frame lines come from WriteFrameLine
        double waitMs = 0.0;
        {
            Lock lock(ch.m_processLock);
            WritePowerLineLocked(ch, false);
            AppendStatisticsRecord(ch);
            waitMs = ch.m_nAcqCount * SamplePeriodMs(ch) - ElapsedMs(ch);
            // While the monitor is away no line is due: look again shortly.
            if (ch.m_bAwayCut || ((ch.m_bLinkLost || ch.m_bAway) && ch.m_bHoldOnLoss)) waitMs = 100;
        }
        ShowPendingMessages(ch);
        // Sleep until the next line is due; wake at least every 100 ms so a
        // stop or a statistics record is noticed soon.
        if (waitMs > 0) r.WaitFor(std::min(waitMs * ClockOf(ch).Scale(), 100.0));
    }
}

int GetAcquisitionKind(const CMonitorChannel& ch) {
    const MeasureModeState now = ch.Mode();
    if (now.fluence || now.irradiance) return ACQ_NONE;
    const int mode = now.code;
    if (now.averagingRun || mode == MODE_POWER || mode == MODE_MOVING_AVERAGE || mode == MODE_DBM)
        return ACQ_POWER;
    if (mode == MODE_ENERGY || mode == MODE_SINGLE_SHOT_ENERGY || mode == MODE_SINGLE_SHOT_POWER)
        return ACQ_ENERGY;
    return ACQ_NONE;
}

double SamplePeriodMs(const CMonitorChannel& ch) {
    const int unit = RateUnitSeconds(ch.m_rateUnit);
    const int rate = std::max(1, ch.m_nAcqRate.load());
    return unit * 1000.0 / rate;
}

int64_t AcquisitionDurationMs(const CMonitorChannel& ch) {
    return (static_cast<int64_t>(ch.m_nAcqDays) * 86400 + static_cast<int64_t>(ch.m_nAcqHours) * 3600 +
            static_cast<int64_t>(ch.m_nAcqMinutes) * 60 + ch.m_nAcqSeconds) *
           1000;
}

int64_t PulseTarget(const CMonitorChannel& ch) {
    return static_cast<int64_t>(ch.m_nPulseTotal) * std::max(1, ch.m_nPulseDecimation.load());
}

CColumnChoice PowerColumns(const CMonitorChannel& ch) {
    CColumnChoice c;
    c.bIndex = ch.m_bAcqIndex;
    c.bDate = ch.m_bAcqDate;
    c.bSecond = ch.m_bAcqSecond;
    c.bMeasurement = ch.m_bAcqMeasurement;
    c.bStatistics = ch.m_bStatPowerSave;
    return c;
}

CColumnChoice EnergyColumns(const CMonitorChannel& ch) {
    CColumnChoice c;
    c.bMeasurement = ch.m_bEnergyMeasurement;
    const bool time = ch.m_bEnergyTimeColumns && c.bMeasurement;
    c.bIndex = time && ch.m_bEnergyIndex;
    c.bDate = time && ch.m_bEnergyDate;
    c.bSecond = time && ch.m_bEnergySecond;
    c.bStatistics = ch.m_bStatEnergySave;
    return c;
}

void StopAcquisitionOnLinkLost(CMonitorChannel& ch) {
    {
        Lock lock(ch.m_processLock);
        StopOnLinkLostLocked(ch);
    }
    Processing(ch).m_recorder.Wake();
    ShowPendingMessages(ch);
}

void StopAcquisitionOnStall(CMonitorChannel& ch, bool show) {
    {
        Lock lock(ch.m_processLock);
        CAcquisitionRecorder& r = Processing(ch).m_recorder;
        if (ch.m_bRecording && r.IsOpen() && GetAcquisitionKind(ch) != ACQ_ENERGY) {
            ch.m_bRecording = false;
            const double seconds = ElapsedMs(ch) / 1000.0;
            const bool cut = r.CutToFreshMark();
            r.Close();
            char text[512];
            std::snprintf(text, sizeof text,
                          "The acquisition stopped at %s (after %.1f s) because the monitor sent no more values. "
                          "The file ends at its last measured line%s.",
                          WallClockNow().c_str(), seconds,
                          cut ? "" : " (the lines written during the silence could not be removed)");
            r.QueueMessage(text);
        }
    }
    Processing(ch).m_recorder.Wake();
    if (show) ShowPendingMessages(ch);
}

void StopAcquisition(CMonitorChannel& ch) {
    ch.m_bRecording = false;
    Processing(ch).m_recorder.Wake();
}

bool IsAcquisitionFileOpen(CMonitorChannel& ch) {
    Lock lock(ch.m_processLock);
    return Processing(ch).m_recorder.IsOpen();
}

void CloseAcquisitionFile(CMonitorChannel& ch) {
    {
        Lock lock(ch.m_processLock);
        Processing(ch).m_recorder.Close();
    }
    ShowPendingMessages(ch);
}

void AppendStatisticsRecord(CMonitorChannel& ch) {
    CChannelProcessing& p = Processing(ch);
    if (p.m_statistics.m_strRecord.empty() || !p.m_recorder.IsOpen()) return;
    const std::string record = p.m_statistics.m_strRecord;
    p.m_statistics.m_strRecord.clear();
    if (!p.m_recorder.Write(record)) ch.m_bRecording = false;
}

void WritePowerLine(CMonitorChannel& ch, bool force) {
    {
        Lock lock(ch.m_processLock);
        WritePowerLineLocked(ch, force);
    }
    ShowPendingMessages(ch);
}

void WriteFrameLine(CMonitorChannel& ch, int /*rateByte*/) {
    {
        Lock lock(ch.m_processLock);
        CAcquisitionRecorder& r = Processing(ch).m_recorder;
        const double elapsed = ElapsedMs(ch);
        const int64_t duration = AcquisitionDurationMs(ch);
        const bool holding = HoldWhileAwayLocked(ch);
        if (ch.m_bLinkLost && !holding) StopOnLinkLostLocked(ch);
        if (r.IsOpen() && ch.m_bRecording && !holding) {
            const int index = ch.m_nAcqCount;
            ch.m_nAcqCount = index + 1;
            if (ch.m_bAcqMeasurement) {
                const CColumnChoice columns = PowerColumns(ch);
                const std::string date = columns.bDate ? FormatAcquisitionDateNow() : std::string();
                // By the performance counter: thousands of frames a second
                // need more than the tick's milliseconds.
                if (!r.Write(
                        FormatFrameLine(columns, index, date, ch.m_fLastValue, elapsed / 1000.0)))
                    ch.m_bRecording = false;
            }
        }
        // The recording lasts the duration the user chose (milliseconds of the
        // performance counter), whatever the frame rate.
        ch.m_fAcqProgress =
            duration > 0 ? std::min(1.0f, static_cast<float>(elapsed / duration)) : 1.0f;
        if (static_cast<double>(duration) <= elapsed && r.IsOpen() && ch.m_bRecording) Complete(ch);
    }
    ShowPendingMessages(ch);
}

void RecordEnergyPulse(CMonitorChannel& ch) {
    if (!ch.m_bRecording) return;
    Lock lock(ch.m_processLock);
    CAcquisitionRecorder& r = Processing(ch).m_recorder;
    if (HoldWhileAwayLocked(ch)) return;
    if (ch.m_bLinkLost) {
        StopOnLinkLostLocked(ch);
        return;
    }
    if (!r.IsOpen()) {
        ch.m_bRecording = false;
        return;
    }
    const int decimation = std::max(1, ch.m_nPulseDecimation.load());
    const int count = ch.m_nAcqCount;
    if (count % decimation == 0) {
        const CColumnChoice columns = EnergyColumns(ch);
        const std::string date = columns.bDate ? FormatAcquisitionDateNow() : std::string();
        const uint32_t tickDiff = ClockOf(ch).GetTickCount() - ch.m_dwAcqStartTick;
        if (!r.Write(FormatEnergyLine(columns, ch.m_bEnergyTimeColumns, count, date, tickDiff,
                                      ch.m_fLastValue))) {
            ch.m_bRecording = false;
            return;
        }
        AppendStatisticsRecord(ch);
    }
    ch.m_nAcqCount = count + 1;
    const int64_t target = PulseTarget(ch);
    ch.m_fAcqProgress = target > 0 ? static_cast<float>(ch.m_nAcqCount) / target : 1.0f;
    if (ch.m_nAcqCount >= target && r.IsOpen()) Complete(ch);
}
