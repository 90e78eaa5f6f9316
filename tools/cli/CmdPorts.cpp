// "ports": the serial ports worth probing, and with --probe the monitors
// that answer on them ("MODEL - (PATH)", PATH as --port takes it) and, on
// stderr, the ports that could not be opened; "ble-scan": the Bluetooth
// monitors an emulated or real dongle sees.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliResults.h"
#include "cli/CliSession.h"
#include "platform/AppData.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/SerialDiscovery.h"

// Finds monitors on serial ports, by listing or probing them, and over Bluetooth, by letting a
// dongle scan for a while. ListPorts hands its result lines to the `out` callback, so the caller
// decides where they go, while failures and advice are written to stderr. A probe runs inside
// CSerialDevice, which calls back for each find while this code waits, and WaitScan has to return
// before the failures are read. ScanBluetooth instead polls the link's device list and prints what
// is new. Both turn the outcome into an exit code.
int ListPorts(const PortsOptions& p, const CliOptions& options, const std::function<void(const std::string&)>& out) {
    CSerialDevice device;
    device.EnumerateDevices();
    std::vector<std::string> paths = p.paths;
    if (!options.port.empty()) paths.push_back(options.port);
    // Several --port: each of them.
    if (options.monitors.size() > 1)
        for (const MonitorChoice& choice : options.monitors)
            if (choice.kind == MonitorChoice::Kind::Port) paths.push_back(choice.value);
    for (const std::string& path : paths) device.AddPortPath(path);

    if (!p.probe) {
        // With an error code, exists() returns false instead of throwing, so a name that cannot be
        // examined is skipped like one that is absent.
        std::error_code ec;
        for (const std::string& name : device.m_standardPorts)
            if (std::filesystem::exists("/dev/" + name, ec)) out(name + "\tstandard port");
        for (const SystemPortInfo& port : device.m_listPorts()) {
            // Standard ports belong to the loop above, so they are passed over here to keep a port
            // from being listed twice. --all lifts the candidate filter but not this rule.
            const bool standard = std::find(device.m_standardPorts.begin(), device.m_standardPorts.end(),
                                            port.strName) != device.m_standardPorts.end();
            if (standard || (!p.all && !device.IsCandidatePort(port.strName))) continue;
            // An empty description falls back to the product: product "Adapter" with manufacturer
            // "Maker" gives "Adapter (Maker)".
            std::string text = port.strDescription.empty() ? port.strProduct : port.strDescription;
            if (!port.strManufacturer.empty()) text += " (" + port.strManufacturer + ")";
            out(port.strName + "\t" + text);
        }
        for (const std::string& path : paths) out(path + "\tadded");
        return EXIT_OK;
    }

    // The handler below holds references to this counter, the device and `out`, so the scan must
    // have ended before the function returns. Both ways out call WaitScan first.
    int found = 0;
    device.m_onLine = [&found, &device, &out](const std::string&) {
        // The entry of the line is the last one found. The line names the
        // port by the path that --port takes, and its baud rate follows.
        const std::vector<SerialDeviceEntry> entries = device.Entries();
        if (entries.empty()) return;
        SerialDeviceEntry shown = entries.back();
        shown.strPortName = shown.strPath;
        out(CSerialDevice::ListLine(shown) + "\t" + std::to_string(shown.nBaudRate) + " baud");
        ++found;
    };
    device.StartScan(!p.all);
    // Zero sets no time limit: the wait lasts until the scan is over or Ctrl-C is pressed, which
    // is why the interrupt flag is tested next.
    WaitUntil([&] { return !device.IsScanning(); }, 0);
    if (CCliSession::s_bInterrupted) {
        device.CancelScan();
        device.WaitScan();
        return EXIT_INTERRUPTED;
    }
    device.WaitScan();
    // Ports that could not be opened are named with the reason; the advice
    // for a refused permission once per owner, group and mode, shown for the
    // port probed last (an added or enumerated port rather than a standard one).
    const std::vector<SerialPortFailure> failures = device.Failures();
    std::vector<std::string> advised;
    for (const SerialPortFailure& failure : failures)
        std::fprintf(stderr, "Cannot open %s: %s\n", failure.strPath.c_str(),
                     SerialOpenErrorReason(failure.error));
    for (auto it = failures.rbegin(); it != failures.rend(); ++it) {
        const SerialPortFailure& failure = *it;
        if (failure.error != SerialOpenError::AccessDenied) continue;
        struct stat st {};
        // Ports with the same owner, group and mode share one key and so one piece of advice:
        // owner 0, group 20 and mode 8624 (octal 20660) give "0:20:8624". If stat fails, the path
        // is the key and the port gets advice of its own.
        const std::string key = ::stat(failure.strPath.c_str(), &st) == 0
                                    ? std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                                          ":" + std::to_string(st.st_mode)
                                    : failure.strPath;
        if (std::find(advised.begin(), advised.end(), key) != advised.end()) continue;
        advised.push_back(key);
        std::fprintf(stderr, "%s\n",
                     DescribeSerialOpenError(failure.error, failure.strPath).c_str());
    }
    // One monitor found is a success even if other ports could not be opened. With none found, an
    // unopened port decides the code before mere silence does.
    if (found > 0) return EXIT_OK;
    if (!failures.empty()) {
        std::fprintf(stderr, "No monitor found: %zu port%s could not be opened\n", failures.size(),
                     failures.size() == 1 ? "" : "s");
        return EXIT_PORT;
    }
    std::fprintf(stderr, "No monitor answered on the ports probed\n");
    return EXIT_NO_ANSWER;
}

namespace {
int ScanBluetooth(double seconds, const CliOptions& options) {
    const std::string path = options.dongle.empty() ? FindDonglePort() : options.dongle;
    if (path.empty()) {
        std::fprintf(stderr, "No Bluetooth dongle found: give its port with --dongle PATH\n");
        return EXIT_PORT;
    }
    CBleLink link;
    if (!link.OpenDongle(path)) return EXIT_PORT;
    // Index of the first device not printed yet. It relies on Devices() keeping its order and
    // adding at the end: with 2 printed and 5 known, a poll prints entries 2, 3 and 4.
    size_t printed = 0;
    const std::string folder = GetAppDataFolder();
    WaitUntil(
        [&] {
            const auto devices = link.Devices();
            for (; printed < devices.size(); ++printed) {
                std::printf("%s\t%s\n", FormatBleAddress(devices[printed].address).c_str(),
                            BleDeviceListLine(folder, devices[printed].address, devices[printed].strName)
                                .c_str());
                std::fflush(stdout);
            }
            // Never satisfied on purpose, so the scan runs its full time instead of ending at the
            // first monitor.
            return false;
        },
        seconds);
    link.StopDongle();
    return printed > 0 ? EXIT_OK : EXIT_NO_ANSWER;
}

const CCliCommand kPorts([](CLI::App& app, CliOptions& options, int& exitCode) {
    static PortsOptions p;
    auto* cmd = app.add_subcommand("ports", "List the serial ports worth probing, or probe them for monitors");
    cmd->add_flag("--probe", p.probe,
                  "Ask each port for its monitor and print \"MODEL - (PATH)\" lines with the baud "
                  "rate it answered at; "
                  "ports that cannot be opened are listed on stderr");
    cmd->add_flag("--all", p.all, "Every serial port, not only standard ports and known USB adapters");
    cmd->add_option("--port", p.paths, "A port enumeration cannot see (a pseudo-terminal); repeatable");
    cmd->callback([&options, &exitCode] {
        StartCliTrace(options);
        exitCode = ListPorts(p, options, [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    });

    static double seconds = 3;
    auto* scan = app.add_subcommand("ble-scan", "List the Bluetooth monitors the dongle sees");
    // The default shown in the help is captured from `seconds` at this call, so the variable must
    // hold its value before.
    scan->add_option("--seconds", seconds, "How long to scan")->check(SecondsValidator())->capture_default_str();
    scan->callback([&options, &exitCode] {
        StartCliTrace(options);
        exitCode = ScanBluetooth(seconds, options);
    });
});
}  // namespace
