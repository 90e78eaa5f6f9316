// The kinds of the display tabs: each draws its own series of the channel
// processing, and clearing or toggling works on one kind at a time.
#pragma once

// Display kinds of the display tabs (the current one is the GUI's g_nDisplayKind).
enum DisplayKind {
    DISPLAY_REAL_TIME = 0,
    DISPLAY_SCOPE = 1,
    DISPLAY_NEEDLE = 2,
    DISPLAY_AVERAGING = 3,
    DISPLAY_HISTOGRAM = 4,
    DISPLAY_STATISTICS = 5,
};
