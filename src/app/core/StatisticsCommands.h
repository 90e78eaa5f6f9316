// The main frame's statistics, moving-average, display-clearing and
// acquisition commands, without any window system. The desktop application
// calls them from its ribbon and message handlers and repaints afterwards;
// the command-line tool calls them directly.
#pragma once

#include <functional>
#include <vector>

#include "monitor/ChannelProcessing.h"  // StatisticsRunning
#include "processing/DisplayKind.h"

class CFrameDispatch;
class CMonitorChannel;


using ChannelList = std::vector<CMonitorChannel*>;

// WM_SET_MOVING_AVERAGE: on with a period in seconds restarts the channel's
// moving-average statistics with an empty window; off ends the run.
void SetMovingAverage(CMonitorChannel& channel, bool on, int periodSeconds);

// WM_CLEAR_DISPLAY_DATA: all (every series, the needle markers of channel
// `shown`, every channel's statistics) or only the data of displayKind.
void ClearDisplayData(const ChannelList& channels, int shown, bool all, int displayKind);

// WM_TOGGLE_STATISTICS_ALL: only while the Statistics tab is current; the run
// of channel `shown` decides whether every run stops or starts. Returns true
// when it acted.
bool ToggleStatisticsAll(const ChannelList& channels, int shown, int displayKind);

// The acquisition records statistics: a statistics-saving flag and a
// measurement column are set.
bool AcquisitionRecordsStatistics(const CMonitorChannel& channel);

// Start Statistics (ribbon): stop a running run, or clear and start one;
// starts or stops the acquisition that records these statistics. Returns
// true when the Statistics tab should come to front (a run was started).
// Does nothing (false) when the channel has no link.
bool ToggleStatistics(CMonitorChannel& channel, int channelIndex = 0);
// "Start all Channels": a new run on every channel without clearing.
void StartAllStatistics(const ChannelList& channels);
// "Stop all channels": every run ends where it stands.
void StopAllStatistics(const ChannelList& channels);


// Start Acquisition (ribbon): starts, or stops, the channel's acquisition and
// the statistics it records. Returns false when a start failed.
bool ToggleAcquisition(CMonitorChannel& channel, int channelIndex = 0);
// "Start All Channels" / "Stop All Channels" of the acquisition.
void StartAllAcquisitions(const ChannelList& channels);
void StopAllAcquisitions(const ChannelList& channels);

// Installs the handlers of WM_SET_MOVING_AVERAGE, WM_CLEAR_DISPLAY_DATA and
// WM_TOGGLE_STATISTICS_ALL on the frame dispatch, over g_channels and the
// registry index `shown` gives (the monitor the owner shows; null: entry 0),
// and the family-2 frame lines of the acquisition.
void InstallProcessingHandlers(CFrameDispatch& dispatch, std::function<int()> displayKind,
                               std::function<int()> shown);
