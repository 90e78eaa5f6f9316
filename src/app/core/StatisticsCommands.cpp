/*
 * Carries out the start, stop, toggle and clear commands on the channels' statistics, moving
 * averages and acquisitions. Flags and times of a statistics object are changed here under its
 * channel's m_processLock. Statistics that an acquisition records are tied to it both ways:
 * ToggleStatistics also starts or stops the acquisition, and ToggleAcquisition the statistics.
 * After such a start AlignStatisticsToAcquisition has to come last, because it copies the start
 * time of an acquisition already under way. InstallProcessingHandlers connects three window
 * messages to these functions over g_channels.
 */
#include "app/core/StatisticsCommands.h"

#include <mutex>

#include "app/core/FrameDispatch.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/Messages.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

CMonitorChannel* At(const ChannelList& channels, int index) {
    // Only an empty list is turned into nullptr here; with three channels, index 5 and index -1
    // both give channels[0]. The entry itself may be null, so callers test it before use.
    if (channels.empty()) return nullptr;
    return index >= 0 && index < static_cast<int>(channels.size()) ? channels[index] : channels[0];
}

// Clears and starts the channel statistics (a fresh series of runs).
void ClearAndStart(CMonitorChannel& ch) {
    UpdateStatisticsKind(ch);
    Lock lock(ch.m_processLock);
    CStatistics& s = Processing(ch).m_statistics;
    s.ResetStatistics();
    s.Start();
}

// Statistics recorded with an acquisition count their runs from the
// acquisition's own start, so that the run that ends with the acquisition is
// complete when the recorder checks it and its record is written.
void AlignStatisticsToAcquisition(CMonitorChannel& ch) {
    Lock lock(ch.m_processLock);
    CStatistics& s = Processing(ch).m_statistics;
    // Without a recording there is no start time to copy, and a stopped run has nothing to align,
    // so both cases leave the times alone.
    if (!ch.m_bRecording || !s.m_bRunning) return;
    s.m_liSeriesStart = ch.m_liAcqStart;
    s.m_liRunStart = ch.m_liAcqStart;
}
}  // namespace

void SetMovingAverage(CMonitorChannel& ch, bool on, int periodSeconds) {
    Lock lock(ch.m_processLock);
    CStatistics& ma = Processing(ch).m_movingAverage;
    if (!on) {
        ma.m_bRunning = false;
        ma.m_bDone = true;
        ch.UpdateMode([](MeasureModeState& m) { m.averagingRun = false; });
        return;
    }
    ch.m_nAveragingSeconds = periodSeconds;
    ma.m_nKind = STAT_KIND_TIME;
    ma.ResetStatistics();
    ma.ClearWindow();
    ma.m_bRunning = true;
    ma.m_bDone = true;
    ma.m_bWindowEnabled = true;
    // CTransportDispatch::OnAdcLine reads this flag to choose between the raw and the averaged
    // power.
    ch.UpdateMode([](MeasureModeState& m) { m.averagingRun = true; });
}

void ClearDisplayData(const ChannelList& channels, int shown, bool all, int kind) {
    for (CMonitorChannel* ch : channels) {
        if (!ch) continue;
        Lock lock(ch->m_processLock);
        CChannelProcessing& p = Processing(*ch);
        if (all || kind == DISPLAY_SCOPE) p.m_scope.Reset();
        if ((all || kind == DISPLAY_NEEDLE) && ch == At(channels, shown)) p.m_needle.ResetMarkers();
        if (all || kind == DISPLAY_AVERAGING) p.m_average.Reset();
        if (all || kind == DISPLAY_HISTOGRAM) p.m_histogram.Reset();
        if (all || kind == DISPLAY_STATISTICS) p.m_statistics.ResetStatistics();
    }
}

bool ToggleStatisticsAll(const ChannelList& channels, int shown, int kind) {
    if (kind != DISPLAY_STATISTICS) return false;
    CMonitorChannel* selected = At(channels, shown);
    if (!selected) return false;
    // The state is copied once because the loop changes the selected channel's own flag; read
    // anew, it would start the channels after that one instead of stopping them. The lock ends
    // with the block, so no two channels' locks are held together.
    bool running;
    {
        Lock lock(selected->m_processLock);
        running = Processing(*selected).m_statistics.m_bRunning;
    }
    // As the ribbon's Start Statistics: a run needs a monitor (a run going on
    // can always be stopped).
    if (!running && !selected->IsConnected()) return false;
    // The shown channel's state is imposed on the others: if it is idle while another one runs,
    // that other run is cleared and started afresh. Only a start skips unconnected channels.
    for (CMonitorChannel* ch : channels) {
        if (!ch) continue;
        if (!running && !ch->IsConnected()) continue;
        if (running) {
            Lock lock(ch->m_processLock);
            CStatistics& s = Processing(*ch).m_statistics;
            s.m_bRunning = false;
            s.m_bDone = true;
        } else {
            ClearAndStart(*ch);
        }
    }
    return true;
}

bool AcquisitionRecordsStatistics(const CMonitorChannel& ch) {
    // The flags of the acquisition the mode records: a power run's statistics
    // are saved by the power flag only ("Continuous" clears one of the two).
    switch (GetAcquisitionKind(ch)) {
        // Both flags of a pair are needed, and only the pair of the current kind counts: an energy
        // acquisition with just m_bStatPowerSave set gives false.
        case ACQ_POWER:
            return ch.m_bStatPowerSave && ch.m_bAcqMeasurement;
        case ACQ_ENERGY:
            return ch.m_bStatEnergySave && ch.m_bEnergyMeasurement;
        default:
            return false;
    }
}

bool ToggleStatistics(CMonitorChannel& ch, int channelIndex) {
    if (!ch.IsConnected()) return false;
    bool running;
    {
        Lock lock(ch.m_processLock);
        CStatistics& s = Processing(ch).m_statistics;
        running = s.m_bRunning;
        if (running) {
            s.m_bRunning = false;
            s.m_bDone = true;
        }
    }
    if (running) {
        if (AcquisitionRecordsStatistics(ch)) StopAcquisition(ch);
        return false;
    }
    ClearAndStart(ch);
    // The statistics start before the acquisition, so their start times are moved to it
    // afterwards. If StartAcquisition fails, the run goes on unrecorded and the result is still
    // true.
    if (AcquisitionRecordsStatistics(ch) && StartAcquisition(ch, channelIndex))
        AlignStatisticsToAcquisition(ch);
    return true;
}

void StartAllStatistics(const ChannelList& channels) {
    for (CMonitorChannel* ch : channels) {
        if (!ch) continue;
        UpdateStatisticsKind(*ch);
        Lock lock(ch->m_processLock);
        Processing(*ch).m_statistics.Start();
    }
}

void StopAllStatistics(const ChannelList& channels) {
    for (CMonitorChannel* ch : channels) {
        if (!ch) continue;
        Lock lock(ch->m_processLock);
        CStatistics& s = Processing(*ch).m_statistics;
        s.EndRun();
        // The stop in ToggleStatistics only sets flags and leaves this counter alone; here it
        // returns to 0.
        s.m_nRunCounter = 0;
    }
}

bool ToggleAcquisition(CMonitorChannel& ch, int channelIndex) {
    // The statistics recorded with the acquisition follow it: they start with
    // it and stop with it (toggling them blindly would stop runs that were
    // already going, or start runs as the recording ends).
    if (!ch.m_bRecording) {
        const bool ok = StartAcquisition(ch, channelIndex);
        if (ok && ch.m_bRecording && AcquisitionRecordsStatistics(ch) && !StatisticsRunning(ch)) {
            ToggleStatistics(ch, channelIndex);
            AlignStatisticsToAcquisition(ch);
        }
        return ok;
    }
    if (AcquisitionRecordsStatistics(ch) && StatisticsRunning(ch)) ToggleStatistics(ch, channelIndex);
    // When ToggleStatistics stopped a run above, it has already called StopAcquisition. This call
    // ends the recording when no statistics were running, or when the channel is unconnected and
    // ToggleStatistics returned without acting.
    StopAcquisition(ch);
    return true;
}

void StartAllAcquisitions(const ChannelList& channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        CMonitorChannel* ch = channels[i];
        // A channel with neither a power nor an energy file name has nowhere to record and is
        // passed over; one of the two is enough.
        if (!ch || (ch->m_strPowerFile.empty() && ch->m_strEnergyFile.empty())) continue;
        if (AcquisitionRecordsStatistics(*ch)) {
            UpdateStatisticsKind(*ch);
            Lock lock(ch->m_processLock);
            Processing(*ch).m_statistics.Start();
        }
        if (StartAcquisition(*ch, static_cast<int>(i))) AlignStatisticsToAcquisition(*ch);
    }
}

void StopAllAcquisitions(const ChannelList& channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        CMonitorChannel* ch = channels[i];
        if (!ch) continue;
        if (AcquisitionRecordsStatistics(*ch) && StatisticsRunning(*ch))
            ToggleStatistics(*ch, static_cast<int>(i));
        StopAcquisition(*ch);
    }
}

void InstallProcessingHandlers(CFrameDispatch& dispatch, std::function<int()> displayKind,
                               std::function<int()> shown) {
    // Both callbacks are asked anew for each message, so the handlers follow the current tab and
    // monitor. A null displayKind gives -1.
    auto shownIndex = [shown] { return shown ? shown() : 0; };
    dispatch.SetHandler(WM_SET_MOVING_AVERAGE,
                        [shownIndex](uintptr_t on, intptr_t period) -> intptr_t {
                            if (g_channels.empty()) return 0;
                            CMonitorChannel* ch = At(g_channels, shownIndex());
                            if (ch) SetMovingAverage(*ch, on != 0, static_cast<int>(period));
                            return 0;
                        });
    dispatch.SetHandler(
        WM_CLEAR_DISPLAY_DATA, [displayKind, shownIndex](uintptr_t all, intptr_t) -> intptr_t {
            ClearDisplayData(g_channels, shownIndex(), all != 0, displayKind ? displayKind() : -1);
            return 0;
        });
    dispatch.SetHandler(
        WM_TOGGLE_STATISTICS_ALL, [displayKind, shownIndex](uintptr_t, intptr_t) -> intptr_t {
            return ToggleStatisticsAll(g_channels, shownIndex(), displayKind ? displayKind() : -1);
        });
    // The cast drops the fraction of the rate: 9.8 becomes 9.
    dispatch.m_onFrameLine = [](CMonitorChannel& ch, float rate) {
        WriteFrameLine(ch, static_cast<int>(rate));
    };
}
