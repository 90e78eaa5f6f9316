/*
 * Defines the shared display settings with their values at start.
 */
#include "display/DisplayGlobals.h"

std::atomic<int> g_nDisplayKind{-1};
std::atomic<int> g_nFontSizeDelta{0};
