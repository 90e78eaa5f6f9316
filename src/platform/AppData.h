// The per-user folder where the program keeps settings snapshots and device
// records: $XDG_DATA_HOME (default ~/.local/share) followed by "/Kestrava/".
#pragma once

#include <string>

// The folder's path with a trailing '/', whether or not it exists.
std::string AppDataFolderPath();
// Returns the folder path with a trailing '/', creating it when missing.
// Returns an empty text when it cannot be created; failure (when given) then
// names the folder and the reason.
std::string GetAppDataFolder(std::string* failure = nullptr);
