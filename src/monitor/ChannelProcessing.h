// The processing objects of one channel: the software filter ring, the three
// statistics accumulators, the graph series, the display states and the
// acquisition recorder. All of it is guarded by the channel's m_processLock:
// the per-sample processing writes it on whichever thread delivers a value,
// painting and the commands read and reset it on the user-interface thread.
#pragma once

#include "monitor/DisplayState.h"
#include "monitor/MeasureModeState.h"
#include "processing/AcquisitionRecorder.h"
#include "processing/AverageGraph.h"
#include "processing/FilterRing.h"
#include "processing/HistogramGraph.h"
#include "processing/ScopeGraph.h"
#include "processing/Statistics.h"

class CClock;
class CMonitorChannel;

class CChannelProcessing {
public:
    explicit CChannelProcessing(CClock* clock = nullptr, CMonitorChannel* owner = nullptr);

    // Software filter ring: no values, position 0, average 0.
    void ResetFilterRing() { m_filter.Reset(); }
    // Status line of a water-cooled head: flow, temperature and CTin for the
    // Real Time display (the power follows through ProcessSample).
    void SetWaterStatus(float power, float temperature, float flow, float ctin);

    // Moves every time stamp to another clock (tests run a scaled one).
    void SetClock(CClock* clock);
    CClock* Clock() const { return m_pClock; }

    CFilterRing m_filter;
    CStatistics m_statistics;     // the Statistics tab's
    CStatistics m_movingAverage;  // the moving-average measurement mode's
    CScopeGraph m_scope;
    CAverageGraph m_average;
    CHistogramGraph m_histogram;
    CRealTimeDisplay m_realTime;
    CNeedleGauge m_needle;
    CAcquisitionRecorder m_recorder;

private:
    friend CChannelProcessing& Processing(CMonitorChannel& channel);
    CClock* m_pClock;
    CMonitorChannel* m_pOwner;
};

// The processing objects of a channel, created on first use when the channel
// was built without them.
CChannelProcessing& Processing(CMonitorChannel& channel);

// True while the channel statistics run.
bool StatisticsRunning(CMonitorChannel& channel);

// Statistics kind and unit of the channel statistics from the channel's modes
// (time-based "W", pulse-based "J", single-shot power "W").
void DeriveStatisticsKind(const CMonitorChannel& channel, int& kind, std::string& unit);
// Applies it to the channel statistics (the Statistics display does so at
// every paint; the commands that start runs do so too).
void UpdateStatisticsKind(CMonitorChannel& channel);

// The software filter ring's window length (the Measure panel sets it) and its reset.
void SetSoftwareFilterLength(CMonitorChannel& channel, int length);
void ResetSoftwareFilter(CMonitorChannel& channel);

// The end-of-run check of the channel statistics, run before they take a value.
// Call with m_processLock held.
void CheckRunEnd(CMonitorChannel& channel);
void CheckRunEnd(CMonitorChannel& channel, MeasureModeState mode);  // with the mode already read

// Shows the messages the recorder queued; call without holding m_processLock.
void ShowPendingMessages(CMonitorChannel& channel);
