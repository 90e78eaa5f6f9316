// The short names that tell several monitors of one run apart, in the output
// of "stream", "stats" and "info", in the files of "record" and in
// "stream --ratio A/B". Pure: text in, text out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// "TALVEN 215678": the model and its head's serial number; the port alone
// when the head has no serial number.
std::string MonitorLabel(const std::string& model, const std::string& serial, const std::string& port);
// The names made unique, in order: the first keeps its name, a second
// "TALVEN 215678" becomes "TALVEN 215678-2", a third "TALVEN 215678-3".
std::vector<std::string> UniqueNames(const std::vector<std::string>& names);
// The file of each monitor: its name inserted before the file's suffix, blanks
// and what else a file name should not hold ('/', ':', …) made '_'
// ("run.acq" and "TALVEN 215678": "run_TALVEN_215678.acq"). Files that would
// still be the same get "-2", "-3" as the names do.
std::vector<std::string> FilesForMonitors(const std::string& file, const std::vector<std::string>& names);
// "A/B" of "stream --ratio": each side a monitor's name (case ignored) or its
// 1-based place on the command line. A name may hold '/' itself (a port):
// the one cut that names two monitors is taken. False, with the reason in
// `error`, when none or several do, or both sides name one monitor.
bool ResolveRatio(const std::string& text, const std::vector<std::string>& names, size_t& a, size_t& b,
                  std::string& error);
