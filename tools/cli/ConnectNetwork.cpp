// The TCP and Bluetooth connections of kestrava-cli: --tcp HOST[:PORT] and
// --ble [ADDRESS] with --dongle PATH select them for every command.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "app/core/TransportDispatch.h"
#include "cli/CliParsers.h"
#include "cli/CliSession.h"
#include "monitor/MonitorChannel.h"
#include "platform/Interrupt.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/SerialDiscovery.h"
#include "transport/EthernetSocket.h"

namespace {
constexpr double kScanSeconds = 5;
constexpr double kBluetoothOpenSeconds = 60;


std::shared_ptr<CTransportDispatch> InstallTransport(CCliSession& session) {
    auto transport = std::make_shared<CTransportDispatch>(session.Dispatch());
    transport->Install();
    // A peer close marks the channel lost; the command that waits on the
    // monitor ends, says so and disconnects on its own thread.
    transport->m_onSocketClosed = [] {};
    session.m_keepAlive.push_back(transport);
    return transport;
}

int ConnectTcp(CCliSession& session, CliOptions& options) {
    std::string host;
    unsigned port = 0;
    if (!SplitHostPort(options.tcp, host, port)) {
        std::fprintf(stderr, "--tcp wants HOST or HOST:PORT with a port from 0 to 65535, not '%s'\n",
                     options.tcp.c_str());
        return EXIT_USAGE;
    }
    auto transport = InstallTransport(session);
    std::fprintf(stderr, "Connecting to %s:%u...\n", host.c_str(), port);
    const bool connected = transport->ConnectEthernet(host, port);
    if (CCliSession::s_bInterrupted) {
        // The stop-stream command where the link opened, then the link closed.
        SetInterrupted(false);
        transport->Disconnect();
        std::fprintf(stderr, "Interrupted.\n");
        return EXIT_INTERRUPTED;
    }
    if (!connected) {
        // The reason was printed by the connection itself.
        return session.Channel().OverTcp() ? EXIT_NO_ANSWER : EXIT_PORT;
    }
    if (session.Channel().m_nFamily == FAMILY_NONE) {
        std::fprintf(stderr, "No monitor answered at %s:%u\n", host.c_str(), port);
        transport->Disconnect();
        return EXIT_NO_ANSWER;
    }
    // After a lost link: the same address again, once something listens there.
    CMonitorChannel* channel = &session.Channel();
    session.SetTcpReopen([transport, channel, host, port] {
        if (!TcpListening(host, port)) return false;
        if (!transport->ConnectEthernet(host, port)) {
            if (channel->OverTcp()) transport->Disconnect();
            return false;
        }
        return channel->m_nFamily != FAMILY_NONE;
    });
    return EXIT_OK;
}

int ConnectBluetooth(CCliSession& session, CliOptions& options) {
    std::string path = options.dongle.empty() ? FindDonglePort() : options.dongle;
    if (path.empty()) {
        std::fprintf(stderr, "No Bluetooth dongle found: give its port with --dongle PATH\n");
        return EXIT_PORT;
    }
    auto transport = InstallTransport(session);
    auto link = std::make_shared<CBleLink>();
    session.m_keepAlive.push_back(link);
    if (!link->OpenDongle(path)) return EXIT_PORT;  // "Error Opening Serial Port" was shown

    if (options.ble.empty())
        std::fprintf(stderr, "Looking for a Bluetooth monitor through %s...\n", path.c_str());
    else
        std::fprintf(stderr, "Looking for the Bluetooth monitor %s through %s...\n", options.ble.c_str(), path.c_str());
    // The first device seen, or the one whose address was given.
    size_t index = 0;
    bool found = false;
    std::string address;
    WaitUntil(
        [&] {
            const auto devices = link->Devices();
            for (size_t i = 0; i < devices.size(); ++i) {
                if (options.ble.empty() ||
                    UpperAscii(FormatBleAddress(devices[i].address)) == UpperAscii(options.ble)) {
                    index = i;
                    address = FormatBleAddress(devices[i].address);
                    found = true;
                    break;
                }
            }
            return found;
        },
        kScanSeconds);
    if (!found) {
        std::fprintf(stderr, options.ble.empty() ? "No Bluetooth monitor was found%s\n"
                                                 : "The Bluetooth monitor %s was not found\n",
                     options.ble.c_str());
        link->StopDongle();
        return EXIT_NO_ANSWER;
    }
    std::fprintf(stderr, "Connecting to the Bluetooth monitor %s...\n", address.c_str());
    if (!transport->ConnectBluetooth(link, index)) {
        link->StopDongle();
        return EXIT_FAILURE_GENERAL;
    }
    if (!WaitUntil([&] { return link->WorkerConnected(); }, kBluetoothOpenSeconds) ||
        !link->WorkerConnected() || session.Channel().m_nFamily == FAMILY_NONE) {
        std::fprintf(stderr, "No monitor answered over Bluetooth\n");
        transport->Disconnect();
        return EXIT_NO_ANSWER;
    }
    return EXIT_OK;
}

const CCliCommand kNetworkOptions([](CLI::App& app, CliOptions& options, int&) {
    // Each --tcp is one monitor, read in the command line's order (main.cpp).
    static std::vector<std::string> addresses;
    app.add_option("--tcp", addresses,
                   "Connect over TCP to HOST[:PORT] (port 5000 when omitted); may be given again for another "
                   "monitor")
        ->allow_extra_args(false);  // one value each time, as a plain option
    app.add_option("--ble", options.ble, "Connect over Bluetooth LE to the monitor with this address "
                                             "(aa:bb:cc:dd:ee:ff), or to the first one found")
            ->expected(0, 1);
    app.add_option("--dongle", options.dongle, "Serial port of the Bluetooth LE dongle");
    CCliSession::Connectors().push_back([](CCliSession& session, CliOptions& o) -> int {
        if (!o.tcp.empty()) return ConnectTcp(session, o);
        // bleGiven: --ble was given for this monitor (main.cpp), or by the Python module.
        if (o.bleGiven) return ConnectBluetooth(session, o);
        return -1;
    });
});
}  // namespace
