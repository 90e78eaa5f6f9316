// Blocks 4 to 7 of a settings snapshot: the Scope, Needle, Averaging and
// Histogram settings. Until the channel carries its display series these
// blocks are written with the series' initial settings and read without effect.
#include "monitor/Snapshot.h"

SnapshotDisplayBlocks CaptureDisplayBlocks(CMonitorChannel&) { return {}; }

void ApplyDisplayBlocks(CMonitorChannel&, const SnapshotDisplayBlocks&) {}
