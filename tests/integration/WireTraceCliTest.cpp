// kestrava-cli --trace against the simulators over each transport: a connect,
// a few values and a disconnect, with the commands of the opening sequence in
// order, the channel's events, and the commands the monitor really received.
// TALVEN over serial and TCP; over Bluetooth the monitors are ZEFIR ones (the
// link hands on the value lines of the Bluetooth families only).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/BleDongleSimulator.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
// Filled by ReadTrace in one pass. `lines` keeps the whole file, header and malformed lines
// included; commands, events and values come from lines that have the trace format.
struct Trace {
    std::string header;  // the first line, "# …"
    std::vector<std::string> lines;
    std::vector<std::string> commands;  // sent command texts, in order
    std::vector<std::string> events;
    size_t values = 0;  // received values between "settings read" and "disconnect"
};

// Takes the text with both quotation marks still on; the loop bounds leave them out. A backslash
// before r or n turns into the control character, and before another character it is dropped, so
// "a\"b" gives a"b. Input shorter than three characters gives an empty string.
std::string Unquote(const std::string& quoted) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            const char e = quoted[++i];
            out += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
        } else {
            out += quoted[i];
        }
    }
    return out;
}

// A file that cannot be opened gives an empty Trace and no failure here; the callers' checks on
// header or commands then fail.
Trace ReadTrace(const std::string& path) {
    Trace t;
    std::ifstream in(path);
    const std::regex format(R"( *\d+\.\d{3} (->|<-|--) (\S+) +(.*))");
    const std::regex quoted(R"re(("(?:[^"\\]|\\.)*")$)re");
    // Matches numbers in exponent form such as 5.00e-01; a plain 0.5 in a reply is not counted as
    // a value.
    const std::regex value(R"(\d\.\d+[eE][+-]\d\d)");
    bool streaming = false;
    for (std::string line; std::getline(in, line);) {
        t.lines.push_back(line);
        if (t.lines.size() == 1 && line.rfind("# ", 0) == 0) {
            t.header = line;
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, format)) {
            // Non-fatal, so the rest of the file is still read; the fatal ASSERT macros cannot be
            // used in a function that returns a value.
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        const std::string dir = m[1], link = m[2], body = m[3];
        if (dir == "--") {
            t.events.push_back(body);
            if (body == "settings read") streaming = true;
            if (body == "disconnect") streaming = false;
            continue;
        }
        std::smatch q;
        const bool hasText = std::regex_search(body, q, quoted);
        // Over Bluetooth a command for the monitor travels inside a dongle packet, so there only
        // attribute writes count; over serial and TCP outgoing quoted text is itself the command.
        if (dir == "->" && hasText && (link != "ble" || body.find("cmd_attclient_write_command") != std::string::npos))
            t.commands.push_back(Unquote(q[1]));
        if (dir == "<-" && hasText && streaming) {
            // The regex iterators point into this copy, so it has to outlive the count. One line
            // can add several values.
            const std::string text = q[1];
            t.values += static_cast<size_t>(
                std::distance(std::sregex_iterator(text.begin(), text.end(), value), std::sregex_iterator()));
        }
    }
    return t;
}

// mkstemp replaces the X characters in place, hence the writable array, and creates the file. The
// CLI opens it by name, and the caller removes it.
std::string TempTracePath() {
    char name[] = "/tmp/kestrava-wire-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    return name;
}

SimOptions Family(int family) {
    SimOptions options;
    options.family = family;
    options.head = "power";
    return options;
}

// The events of a connect and disconnect, in order, and at least three values.
void ExpectConnectValuesDisconnect(const Trace& t, const std::string& connectPrefix,
                                   const std::string& model = "TALVEN") {
    std::vector<std::string> wanted = {"trace started: kestrava-cli", connectPrefix, "identified " + model,
                                       "settings read", "disconnect"};
    // Index of the next event still to be found; other events in between are passed over. If
    // "settings read" came before "identified", next would reach 3 at "identified" and stay there,
    // since the event it then waits for has gone by, and the check against 5 would fail.
    size_t next = 0;
    for (const std::string& e : t.events)
        if (next < wanted.size() && e.rfind(wanted[next], 0) == 0) ++next;
    EXPECT_EQ(next, wanted.size()) << "events out of order or missing; the trace:\n" << ::testing::PrintToString(t.lines);
    EXPECT_GE(t.values, 3u);
}

void ExpectOpening(const Trace& t, const std::vector<std::string>& opening, CSimMonitor& monitor) {
    // The extra one is the command after the opening, so the range and the index used below stay
    // inside the list.
    ASSERT_GE(t.commands.size(), opening.size() + 1) << ::testing::PrintToString(t.lines);
    EXPECT_EQ(std::vector<std::string>(t.commands.begin(), t.commands.begin() + opening.size()), opening);
    // The disconnect begins by stopping the stream.
    EXPECT_EQ(t.commands[opening.size()], "*CSU");
    // Every command the monitor heard is in the trace, in the same order.
    const auto log = monitor.Log();
    // Without a lower bound an empty log would pass the loop below with nothing compared.
    ASSERT_GE(log.size(), opening.size() - 1);
    // Commands that the monitor did not log are skipped, but a matched one is used up: two *CAU
    // entries in the log need two *CAU commands in the trace.
    size_t at = 0;
    for (const SimLogEntry& entry : log) {
        while (at < t.commands.size() && t.commands[at] != entry.command) ++at;
        ASSERT_LT(at, t.commands.size()) << "the monitor heard " << entry.command << " which the trace lacks";
        ++at;
    }
}

TEST(WireTraceCli, SerialTalvenConnectValuesDisconnect) {
    CPtySimulator sim(Family(FAMILY_TALVEN));
    ASSERT_TRUE(sim.Start());
    const std::string path = TempTracePath();
    const CliRun run = RunCli("--port " + sim.SlavePath() + " --trace " + path + " stream --count 3 --seconds 60");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const Trace t = ReadTrace(path);
    // Over serial *CAU is expected twice in the opening, over TCP once.
    ExpectOpening(t, {"*CSU", "*VER", "*COU", "*STS", "*GAS", "*GAN", "*GAT", "*GUO", "*GUM", "*GEF", "*CAU", "*CAU"},
                  sim.Monitor());
    ExpectConnectValuesDisconnect(t, "connect serial " + sim.SlavePath() + " at 115200 baud");
    // The first line says what wrote the trace, when, and the command line as typed.
    const std::regex header(R"(# kestrava-cli \S+, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d, )"
                            R"(command line: \S*kestrava-cli --port \S+ --trace \S+ stream --count 3 --seconds 60)");
    EXPECT_TRUE(std::regex_match(t.header, header)) << t.header;
    std::remove(path.c_str());
}

TEST(WireTraceCli, HeaderQuotesTheCommandLine) {
    const std::string path = TempTracePath();
    // The demo name contains a space, so the header has to show it in quotes again for the line to
    // read as typed.
    const CliRun run = RunCli("--trace " + path + " --demo 'zefir hqz' info --json");
    ASSERT_EQ(run.exitCode, 0);
    const Trace t = ReadTrace(path);
    EXPECT_NE(t.header.find(" --trace " + path + " --demo 'zefir hqz' info --json"), std::string::npos) << t.header;
    std::remove(path.c_str());
}

TEST(WireTraceCli, TcpTalvenConnectValuesDisconnect) {
    CTcpSimulator sim(Family(FAMILY_TALVEN));
    ASSERT_TRUE(sim.Start());
    const std::string path = TempTracePath();
    const std::string address = "127.0.0.1:" + std::to_string(sim.Port());
    const CliRun run = RunCli("--tcp " + address + " --trace " + path + " stream --count 3 --seconds 60");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const Trace t = ReadTrace(path);
    ExpectOpening(t, {"*CSU", "*VER", "*COU", "*STS", "*GAS", "*GAN", "*GAT", "*GUO", "*GUM", "*GEF", "*CAU"},
                  sim.Monitor());
    ExpectConnectValuesDisconnect(t, "connect tcp " + address);
    std::remove(path.c_str());
}

TEST(WireTraceCli, BluetoothZefirConnectValuesDisconnect) {
    CBleDongleSimulator sim;
    sim.AddMonitor(Family(FAMILY_ZEFIR), CBleDongleSimulator::DefaultAddress(0), "ZEFIR 0001");
    ASSERT_TRUE(sim.Start());
    const std::string path = TempTracePath();
    const CliRun run = RunCli("--ble --dongle " + sim.SlavePath() + " --trace " + path + " stream --count 3 --seconds 60");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const Trace t = ReadTrace(path);
    // The ZEFIR opening has *RDY ahead of both *VER and *STS.
    ExpectOpening(t, {"*CSU", "*RDY", "*VER", "*RDY", "*STS", "*F01", "*GUO", "*GUM", "*CAU"}, sim.Monitor(0));
    ExpectConnectValuesDisconnect(t, "connect ble 00:07:80:00:00:01", "ZEFIR");
    // The dongle's own packets are there in hexadecimal with their names.
    bool discover = false, scan = false;
    for (const std::string& line : t.lines) {
        // Four header bytes and one of payload: 00 01 gives a payload length of 1, 06 is the
        // class, 02 the id and the last 01 the payload. The padding after ble is part of the
        // search, so a changed column layout fails too.
        discover = discover || line.find("-> ble    00 01 06 02 01  cmd_gap_discover") != std::string::npos;
        scan = scan || line.find("evt_gap_scan_response") != std::string::npos;
    }
    EXPECT_TRUE(discover);
    EXPECT_TRUE(scan);
    std::remove(path.c_str());
}
}  // namespace
