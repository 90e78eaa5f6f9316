// The bytes the program sends to a monitor, compared with transcripts kept in
// tests/golden/wire. Each case runs kestrava-cli with --trace against the
// simulator (serial, TCP or the emulated dongle) and keeps the "->" lines of
// the trace, without their times: the commands, in order, byte for byte. A
// change of the wire shows up here as a diff of one small text file.
//
// KESTRAVA_WRITE_GOLDEN=1 writes the transcripts instead of comparing (only
// when the wire is meant to change; say why in the commit). KESTRAVA_GOLDEN_CLI
// names another kestrava-cli to run (a reference build) instead of this one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "monitor/MonitorFamily.h"
#include "sim/BleDongleSimulator.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
enum class Link { Serial, Tcp, Dongle };

struct WireCase {
    const char* name;
    Link link;
    int family;
    const char* head;
    const char* command;  // kestrava-cli arguments after the link options; {dir} is a scratch folder
};

// clang-format off
const WireCase kCases[] = {
    // Connect, read the settings, print them, disconnect: every family.
    {"info-talven-power",      Link::Serial, FAMILY_TALVEN,     "power",  "info"},
    {"info-talven-energy",     Link::Serial, FAMILY_TALVEN,     "energy", "info"},
    {"info-quillon-energy",    Link::Serial, FAMILY_QUILLON,    "energy", "info"},
    {"info-quillon-zr",        Link::Serial, FAMILY_QUILLON_ZR, "power",  "info"},
    {"info-monobox",           Link::Serial, FAMILY_MONOBOX,    "power",  "info"},
    {"info-hqz",               Link::Serial, FAMILY_HQZ,        "hqz",    "info"},
    {"info-zefir-hqz",         Link::Serial, FAMILY_ZEFIR_HQZ,  "hqz",    "info"},
    {"info-zefir",             Link::Serial, FAMILY_ZEFIR,      "power",  "info"},
    {"info-voska-250",         Link::Serial, FAMILY_VOSKA_250,  "power",  "info"},
    {"info-voska-plus",        Link::Serial, FAMILY_VOSKA_PLUS, "power",  "info"},
    {"info-duobox",            Link::Serial, FAMILY_DUOBOX,     "power",  "info"},
    // Each setter.
    {"set-wavelength",         Link::Serial, FAMILY_TALVEN,     "power",  "set --wavelength 1064"},
    {"set-range",              Link::Serial, FAMILY_TALVEN,     "power",  "set --range 22"},
    {"set-range-auto",         Link::Serial, FAMILY_TALVEN,     "ranged", "set --range auto"},
    {"set-mode-sse",           Link::Serial, FAMILY_TALVEN,     "power",  "set --mode sse"},
    {"set-mode-energy",        Link::Serial, FAMILY_QUILLON,    "energy", "set --mode energy"},
    {"set-multiplier",         Link::Serial, FAMILY_TALVEN,     "power",  "set --multiplier 2.5"},
    {"set-offset",             Link::Serial, FAMILY_TALVEN,     "power",  "set --offset 0.125"},
    {"set-trigger",            Link::Serial, FAMILY_QUILLON,    "energy", "set --trigger 12.5"},
    {"set-anticipation",       Link::Serial, FAMILY_TALVEN,     "power",  "set --anticipation off"},
    {"set-attenuator",         Link::Serial, FAMILY_TALVEN,     "power",  "set --attenuator on"},
    {"set-filter",             Link::Serial, FAMILY_TALVEN,     "power",  "set --filter off"},
    {"set-rate-quillon-zr",    Link::Serial, FAMILY_QUILLON_ZR, "power",  "set --rate 200"},
    // Zero, turbo, analog output, snapshots, acquisitions.
    {"zero",                   Link::Serial, FAMILY_TALVEN,     "power",  "zero"},
    {"zero-clear",             Link::Serial, FAMILY_TALVEN,     "power",  "zero --clear"},
    {"turbo-on-quillon-zr",    Link::Serial, FAMILY_QUILLON_ZR, "power",  "turbo on --seconds 1 --fixed-range"},
    {"turbo-off-quillon-zr",   Link::Serial, FAMILY_QUILLON_ZR, "power",  "turbo off"},
    {"analog-out-monobox",     Link::Serial, FAMILY_MONOBOX,    "power",  "analog-out --full-scale 2"},
    {"analog-out-duobox",      Link::Serial, FAMILY_DUOBOX,     "power",  "analog-out --max-measurement 3 --max-voltage 1.5"},
    {"settings-load",          Link::Serial, FAMILY_TALVEN,     "power",  "settings load"},
    {"record-power",           Link::Serial, FAMILY_TALVEN,     "power",  "record --file {dir}/power.txt --rate 10 --duration 0:0:0:1 --index"},
    {"record-energy",          Link::Serial, FAMILY_QUILLON,    "energy", "record --file {dir}/energy.txt --pulses 5 --second"},
    {"stream",                 Link::Serial, FAMILY_TALVEN,     "power",  "stream --count 3"},
    // The same over TCP and the Bluetooth dongle.
    {"tcp-info",               Link::Tcp,    FAMILY_TALVEN,     "power",  "info"},
    {"tcp-set-wavelength",     Link::Tcp,    FAMILY_TALVEN,     "power",  "set --wavelength 1064"},
    {"tcp-stream",             Link::Tcp,    FAMILY_TALVEN,     "power",  "stream --count 3"},
    {"ble-info",               Link::Dongle, FAMILY_ZEFIR,      "power",  "info"},
    {"ble-stream",             Link::Dongle, FAMILY_ZEFIR,      "power",  "stream --count 3"},
    {"ble-set-wavelength",     Link::Dongle, FAMILY_ZEFIR,      "power",  "set --wavelength 1064"},
};
// clang-format on

std::string GoldenPath(const std::string& name) {
    return std::string(KESTRAVA_SOURCE_DIR) + "/tests/golden/wire/" + name + ".txt";
}

// The "->" lines of a trace without their times: "serial "*VER"" and so on.
std::string SentLines(const std::string& tracePath) {
    std::ifstream in(tracePath);
    const std::regex sent(R"( *\d+\.\d{3} -> (.*))");
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, sent)) out += m[1].str() + "\n";
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class GoldenWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(GoldenWire, SentBytesMatchTheTranscript) {
    const WireCase& c = GetParam();
    char dirName[] = "/tmp/kestrava-golden-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string dir = dirName;
    const std::string trace = dir + "/trace.txt";

    SimOptions options;
    options.family = c.family;
    options.head = c.head;
    std::unique_ptr<CPtySimulator> pty;
    std::unique_ptr<CTcpSimulator> tcp;
    std::unique_ptr<CBleDongleSimulator> ble;
    std::string linkOptions;
    switch (c.link) {
        case Link::Serial:
            pty = std::make_unique<CPtySimulator>(options);
            ASSERT_TRUE(pty->Start());
            linkOptions = "--port " + pty->SlavePath();
            break;
        case Link::Tcp:
            tcp = std::make_unique<CTcpSimulator>(options);
            ASSERT_TRUE(tcp->Start());
            linkOptions = "--tcp 127.0.0.1:" + std::to_string(tcp->Port());
            break;
        case Link::Dongle:
            ble = std::make_unique<CBleDongleSimulator>();
            ble->AddMonitor(options, CBleDongleSimulator::DefaultAddress(0), "ZEFIR 0001");
            ASSERT_TRUE(ble->Start());
            linkOptions = "--ble --dongle " + ble->SlavePath();
            break;
    }
    // Snapshots live in the data folder: keep them in the scratch folder.
    const std::string env = "XDG_DATA_HOME=" + dir + " ";
    const std::string command = Replace(c.command, "{dir}", dir);
    if (std::string(c.name) == "settings-load") {
        const CliRun save = RunCli(linkOptions + " settings save", true, env,
                                   std::getenv("KESTRAVA_GOLDEN_CLI") ? std::getenv("KESTRAVA_GOLDEN_CLI") : KESTRAVA_CLI_PATH);
        ASSERT_EQ(save.exitCode, 0) << save.out;
    }
    const char* other = std::getenv("KESTRAVA_GOLDEN_CLI");
    const CliRun run =
        RunCli(linkOptions + " --trace " + trace + " " + command, true, env, other ? other : KESTRAVA_CLI_PATH);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string sent = SentLines(trace);
    ASSERT_FALSE(sent.empty());

    const std::string golden = GoldenPath(c.name);
    if (const char* write = std::getenv("KESTRAVA_WRITE_GOLDEN"); write && std::string(write) == "1") {
        std::ofstream(golden, std::ios::binary) << sent;
    } else {
        EXPECT_EQ(sent, ReadFile(golden)) << "the bytes sent for '" << c.command << "' differ from " << golden;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, GoldenWire, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             return Replace(info.param.name, "-", "_");
                         });
}  // namespace
