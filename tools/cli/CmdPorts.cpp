// "ports": the serial ports worth probing, and with --probe the monitors
// that answer on them ("MODEL - (PORT)"); "ble-scan": the Bluetooth monitors
// an emulated or real dongle sees.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSession.h"
#include "platform/AppData.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/SerialDiscovery.h"

namespace {
struct PortsOptions {
    bool probe = false;
    bool all = false;
    std::vector<std::string> paths;
};

int ListPorts(const PortsOptions& p, const CliOptions& options) {
    CSerialDevice device;
    device.EnumerateDevices();
    std::vector<std::string> paths = p.paths;
    if (!options.port.empty()) paths.push_back(options.port);
    for (const std::string& path : paths) device.AddPortPath(path);

    if (!p.probe) {
        std::error_code ec;
        for (const std::string& name : device.m_standardPorts)
            if (std::filesystem::exists("/dev/" + name, ec)) std::printf("%s\tstandard port\n", name.c_str());
        for (const SystemPortInfo& port : device.m_listPorts()) {
            const bool standard = std::find(device.m_standardPorts.begin(), device.m_standardPorts.end(),
                                            port.strName) != device.m_standardPorts.end();
            if (standard || (!p.all && !device.IsCandidatePort(port.strName))) continue;
            std::string text = port.strDescription.empty() ? port.strProduct : port.strDescription;
            if (!port.strManufacturer.empty()) text += " (" + port.strManufacturer + ")";
            std::printf("%s\t%s\n", port.strName.c_str(), text.c_str());
        }
        for (const std::string& path : paths) std::printf("%s\tadded\n", path.c_str());
        return EXIT_OK;
    }

    int found = 0;
    device.m_onLine = [&found, &device](const std::string& line) {
        // The entry of the line is the last one found: its baud rate follows the line.
        const std::vector<SerialDeviceEntry> entries = device.Entries();
        const int baud = entries.empty() ? 0 : entries.back().nBaudRate;
        std::printf("%s\t%d baud\n", line.c_str(), baud);
        std::fflush(stdout);
        ++found;
    };
    device.StartScan(!p.all);
    WaitUntil([&] { return !device.IsScanning(); }, 0);
    if (CCliSession::s_bInterrupted) {
        device.CancelScan();
        device.WaitScan();
        return EXIT_INTERRUPTED;
    }
    device.WaitScan();
    if (found == 0) {
        std::fprintf(stderr, "No monitor answered on the ports probed\n");
        return EXIT_NO_ANSWER;
    }
    return EXIT_OK;
}

int ScanBluetooth(double seconds, const CliOptions& options) {
    const std::string path = options.dongle.empty() ? FindDonglePort() : options.dongle;
    if (path.empty()) {
        std::fprintf(stderr, "No Bluetooth dongle found: give its port with --dongle PATH\n");
        return EXIT_PORT;
    }
    CBleLink link;
    if (!link.OpenDongle(path)) return EXIT_PORT;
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
                  "Ask each port for its monitor and print \"MODEL - (PORT)\" lines with the baud rate it answered at");
    cmd->add_flag("--all", p.all, "Every serial port, not only standard ports and known USB adapters");
    cmd->add_option("--port", p.paths, "A port enumeration cannot see (a pseudo-terminal); repeatable");
    cmd->callback([&options, &exitCode] {
        StartCliTrace(options);
        exitCode = ListPorts(p, options);
    });

    static double seconds = 3;
    auto* scan = app.add_subcommand("ble-scan", "List the Bluetooth monitors the dongle sees");
    scan->add_option("--seconds", seconds, "How long to scan")->check(CLI::PositiveNumber)->capture_default_str();
    scan->callback([&options, &exitCode] {
        StartCliTrace(options);
        exitCode = ScanBluetooth(seconds, options);
    });
});
}  // namespace
