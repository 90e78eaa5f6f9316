/*
 * Works out the per-user data folder from the environment and, when asked, creates it. The path is
 * rebuilt on each call, and a variable that is set but empty counts as missing.
 */
#include "platform/AppData.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string AppDataFolderPath() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return (base / "Kestrava").string() + "/";
}

std::string GetAppDataFolder(std::string* failure) {
    const std::string path = AppDataFolderPath();
    const std::filesystem::path folder(path);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::error_code isDirectory;
    // The directory test decides, not ec, so a folder that was already there counts as success; ec
    // only supplies the reason for the failure text.
    if (std::filesystem::is_directory(folder, isDirectory)) return path;
    if (failure)
        *failure = "Cannot create the folder " + path + " (" +
                   (ec ? ec.message() : "Not a directory") + ")";
    return {};
}
