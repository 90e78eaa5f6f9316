// Settings snapshots: the measurement, acquisition, statistics and display
// settings of a channel kept in one ".geo" file per detector head in the
// program's data folder, so that a later use of the same head can restore
// them. The byte layout is in SnapshotFile.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "monitor/SnapshotFile.h"
#include "platform/ReplaceFile.h"

class CArchive;
class CMonitorChannel;

// Snapshot files larger than this are read only up to it: the blocks are read
// in order and a snapshot is a few hundred bytes.
constexpr size_t kMaxSnapshotBytes = 1 << 20;

// The snapshot file of the channel's head: the data folder followed by
// SnapshotFileName(head name). Empty when the folder cannot be created.
std::string SnapshotPath(const CMonitorChannel& channel);

// Writes block 1 (marker included) from the channel, or reads it and applies
// it to the channel (storing its fields and sending the settings to the
// monitor). Returns false when loading found no complete channel block.
bool SerializeSettings(CMonitorChannel& channel, CArchive& ar);

// Saves the channel's snapshot (blocks 1 to 7), waits 1000 ms and restarts the
// stream with "*CAU". False when the file could not be written (nothing is
// sent); failure (when given) then names the file or folder and the reason.
// The file is written whole beside the old one and renamed over it, so a
// failed save leaves the earlier snapshot as it was. A symbolic link at the
// path is replaced when it points to a snapshot (the file it points to stays
// as it was) and refused otherwise.
bool SaveSnapshot(CMonitorChannel& channel, std::string* failure = nullptr);
// The write the snapshot files go through (null: the system's); for tests.
void SetSnapshotWriteFunction(FileWriteFunction write);
// Loads the channel's snapshot: nothing at all when the file does not exist;
// "Load setting error" and nothing sent or applied when the file holds no
// complete snapshot that fits the channel (ReadSnapshotForChannel); otherwise
// "*CSU", the blocks, refreshPanels, 1000 ms and "*CAU". True when a snapshot
// was applied.
bool LoadSnapshot(CMonitorChannel& channel, const std::function<void()>& refreshPanels = {});
// Whether a snapshot that passed IsPlausibleSnapshot fits this channel: written
// by a monitor of the channel's family, a wavelength within the head's limits
// (Measure panel), automatic range or a range row within the head's rows (-1
// only for water-cooled heads), a multiplier the panel accepts for the family,
// an acquisition rate within the family's maximum for its unit.
bool IsSnapshotForChannel(const SnapshotFile& file, const CMonitorChannel& channel);
// Reads a whole snapshot file's bytes for the channel: true only when every
// block is complete and sensible for it and no byte is left over.
bool ReadSnapshotForChannel(std::vector<uint8_t> bytes, const CMonitorChannel& channel, SnapshotFile& file);

// Reads identity and settings from the monitor again, between "*CSU" and "*CAU".
void RefreshFromDevice(CMonitorChannel& channel);

// The registry forms: the channel of registry index `index`; each does nothing
// unless entry 0 is connected (LoadSnapshot: unless the channel exists).
bool SaveSnapshot(int index, std::string* failure = nullptr);
bool LoadSnapshot(int index, const std::function<void()>& refreshPanels = {});
void RefreshFromDevice(int index);

// The ribbon's "Save Settings": SaveSnapshot for every channel, then "Your
// settings has been saved." (only when every file was written; otherwise why
// each failed); nothing when entry 0 is not connected. Returns whether all were
// written.
bool SaveAllSnapshots();
// "Load Settings" / "From File": LoadSnapshot for every channel.
void LoadAllSnapshots(const std::function<void()>& refreshPanels = {});

// The blocks as they are taken from and given to a channel.
SnapshotChannelBlock CaptureChannelBlock(const CMonitorChannel& channel);
void ApplyChannelBlock(CMonitorChannel& channel, const SnapshotChannelBlock& block);
SnapshotAcquisitionBlock CaptureAcquisitionBlock(const CMonitorChannel& channel);
void ApplyAcquisitionBlock(CMonitorChannel& channel, const SnapshotAcquisitionBlock& block);
SnapshotStatisticsBlock CaptureStatisticsBlock(const CMonitorChannel& channel);
void ApplyStatisticsBlock(CMonitorChannel& channel, const SnapshotStatisticsBlock& block);
// Blocks 4 to 7 live in the channel's display series (SnapshotDisplay.cpp).
SnapshotDisplayBlocks CaptureDisplayBlocks(CMonitorChannel& channel);
void ApplyDisplayBlocks(CMonitorChannel& channel, const SnapshotDisplayBlocks& blocks);
