// The per-user folder where the program keeps settings snapshots and device
// records: $XDG_DATA_HOME (default ~/.local/share) followed by "/Kestrava/".
#pragma once

#include <string>

// Returns the folder path with a trailing '/', creating it when missing.
// Returns an empty text when it cannot be created.
std::string GetAppDataFolder();
