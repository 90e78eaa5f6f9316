// The acquisition recorder of a channel: power-type modes are recorded at a
// chosen rate for a chosen duration by the power writer thread, energy-type
// modes one line every N pulses by the per-sample processing, and the
// family-2 binary stream frame by frame. Statistics records of the channel
// statistics are appended between the lines.
#pragma once

#include <cstdint>

#include "processing/AcquisitionFormat.h"

class CMonitorChannel;

enum AcquisitionKind { ACQ_NONE = 0, ACQ_POWER = 1, ACQ_ENERGY = 2 };

// Power kind while the moving-average run is on or in modes 0, 2, 6; energy
// kind in modes 1, 3, 4; none otherwise and in fluence or irradiance mode.
int GetAcquisitionKind(const CMonitorChannel& channel);
// Sample period of the power writer in ms (rate unit × 1000 / rate).
double SamplePeriodMs(const CMonitorChannel& channel);
// The power acquisition's total duration in ms (no 32-bit overflow).
int64_t AcquisitionDurationMs(const CMonitorChannel& channel);
// Pulses counted before an energy acquisition completes.
int64_t PulseTarget(const CMonitorChannel& channel);

// The header block's facts about the monitor (lines 2 to 13 from the channel).
CAcquisitionHeaderInfo CollectHeaderInfo(CMonitorChannel& channel, int channelIndex);
CColumnChoice PowerColumns(const CMonitorChannel& channel);
CColumnChoice EnergyColumns(const CMonitorChannel& channel);

// Starts a recording of the channel: creates the file and writes the header
// block at once (a file that cannot be created is reported and nothing
// starts), then starts the power writer for power-type modes. Returns false
// when no file name is set (after asking for one) or the file fails.
bool StartAcquisition(CMonitorChannel& channel, int channelIndex = 0);
// Stops the recording (the power writer ends at once; the file stays open
// and complete up to its last line).
void StopAcquisition(CMonitorChannel& channel);
// Ends the recording of a channel whose link was lost: no line after the
// last real one, the file closed, a message for the user with the time it
// stopped (instead of the completion message). Nothing when none runs.
void StopAcquisitionOnLinkLost(CMonitorChannel& channel);
// Ends a recording whose monitor fell silent: the lines written during the
// silence (which repeat the last value) are removed, so the file ends at its
// last measured line; the user is told (show false: the message waits in the
// recorder for the next caller that shows them — a thread that must not wait
// for the window, such as the silence watch, passes false).
void StopAcquisitionOnStall(CMonitorChannel& channel, bool show = true);
bool IsAcquisitionFileOpen(CMonitorChannel& channel);
// Closes a stopped recording's file and shows what the recorder has to say
// (a file that went away while it was written).
void CloseAcquisitionFile(CMonitorChannel& channel);

// One power line when its time has come (or at once with force).
void WritePowerLine(CMonitorChannel& channel, bool force);
// One line per frame of the family-2 binary stream.
void WriteFrameLine(CMonitorChannel& channel, int rateByte);
// The energy step of the per-sample processing: while recording, one line
// every N pulses, then the completion check. Call with m_processLock held;
// the caller shows the queued messages afterwards (ShowPendingMessages).
void RecordEnergyPulse(CMonitorChannel& channel);
// Appends the channel statistics' record to the open file and empties it.
void AppendStatisticsRecord(CMonitorChannel& channel);
// The power writer's loop: one line per sample period while recording,
// sleeping until the next line is due.
void PowerWriterLoop(CMonitorChannel& channel);
