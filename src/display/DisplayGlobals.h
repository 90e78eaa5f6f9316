// Globals shared by the displays, the Display settings page and the main
// frame.
#pragma once

#include <atomic>

#include "processing/DisplayKind.h"

// The kind of the display the user last selected (0 Real Time, 1 Scope,
// 2 Needle, 3 Averaging, 4 Histogram, 5 Statistics); -1 before any.
extern std::atomic<int> g_nDisplayKind;
// Added to every font size of the Real Time tab, in tenths of a point.
extern std::atomic<int> g_nFontSizeDelta;

