#include "cli/CliSession.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/core/Disconnect.h"
#include "cli/CliParsers.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Interrupt.h"
#include "platform/TimeText.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"
#include "platform/Version.h"
#include "sim/PtySimulator.h"

std::atomic<bool> CCliSession::s_bInterrupted{false};

namespace {
// The desktop's wait dialog ("Please wait...", "Connecting...") has no place
// in a terminal: each command says what it waits for in its own words.
// Message boxes still say what went wrong.
std::mutex g_stderrLock;
bool g_bBarOnLine = false;  // a progress bar ends the last line on stderr

void PrintMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_stderrLock);
    if (g_bBarOnLine) std::fputc('\n', stderr);
    g_bBarOnLine = false;
    std::fprintf(stderr, "%s\n", text.c_str());
}

class CCliUserInterface : public CConsoleUserInterface {
public:
    void MessageBox(const std::string& text) override { PrintMessage(text); }
    void WaitBegin(const std::string&, const std::string&) override {}
    void WaitSetText(const std::string&) override {}
    void WaitSetProgress(int) override {}
    void WaitEnd() override {}
};

void OnSignal(int) {
    CCliSession::s_bInterrupted = true;
    SetInterrupted(true);  // every wait on the monitor ends within a moment
}
}  // namespace

CCliSession::CCliSession(CliOptions& options) : m_options(options), m_session(nullptr, CliUi()) {
    Channel().SetNoticeSink(&CCliSession::PrintNotice);
}

void CCliSession::PrintNotice(const ChannelNotice& notice) {
    if (notice.kind == ChannelNotice::Kind::Message) PrintMessage(notice.text);
}

CUserInterface* CCliSession::CliUi() {
    // The tool's own texts, for every session and everything that falls back
    // to the default; a command may still wrap it (message counting).
    static CCliUserInterface ui;
    SetDefaultUserInterface(&ui);
    return &ui;
}

void CCliSession::InstallSignalHandlers() {
    // Without SA_RESTART: a blocking call returns at once, and every wait
    // looks at the interrupt flag at least every 100 ms.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::vector<CCliSession::Connector>& CCliSession::Connectors() {
    static std::vector<Connector> connectors;
    return connectors;
}

CCliCommand::CCliCommand(Setup setup) { All().push_back(std::move(setup)); }

std::vector<CCliCommand::Setup>& CCliCommand::All() {
    static std::vector<Setup> setups;
    return setups;
}

CCliSession::~CCliSession() { Disconnect(); }

CMonitorChannel& CCliSession::Channel() { return m_session.Channel(); }

std::string CCliSession::ConnectionKind() const { return m_kind; }

void StartCliTrace(const CliOptions& options) {
    static bool started = false;
    if (options.trace.empty() || started) return;
    started = true;
    std::string error;
    // What wrote the trace, when and how: a trace sent with a report explains itself.
    const std::string header = std::string("kestrava-cli ") + KESTRAVA_VERSION + ", " +
                               FormatIsoLocalTime(std::chrono::system_clock::now()) +
                               ", command line: " + options.commandLine;
    if (!StartTrace(options.trace, error, header)) {
        std::fprintf(stderr, "%s (going on without a trace)\n", error.c_str());
        return;
    }
    TraceEvent(std::string("trace started: kestrava-cli ") + KESTRAVA_VERSION);
}

int CCliSession::Connect() {
    const int result = ConnectLink();
    if (result == EXIT_OK) {
        // A serial or TCP monitor that goes away is waited for; a running
        // recording then holds instead of ending.
        if (m_kind == "serial") {
            m_serialPath = m_options.port;
            // The USB adapter behind the port, to find it again should it
            // come back under another name.
            m_adapter = IdentifySerialAdapter(m_serialPath);
        }
        const bool hold =
            m_options.reconnectSeconds > 0 && (m_kind == "serial" || (m_kind == "tcp" && m_reopenTcp));
        Channel().m_bHoldOnLoss = hold;
        Channel().m_bHoldOnStall = hold;
    }
    return result;
}

int CCliSession::ConnectLink() {
    StartCliTrace(m_options);
    auto byConnector = [this]() -> int {
        for (auto& connector : Connectors()) {
            const int result = connector(*this, m_options);
            if (result >= 0) {
                m_bConnected = result == EXIT_OK;
                if (m_bConnected && m_kind.empty()) m_kind = m_options.tcp.empty() ? "bluetooth" : "tcp";
                return result;
            }
        }
        return -1;
    };
    if (const int result = byConnector(); result >= 0) return result;
    if (!m_options.demo.empty()) {
        const int family = ParseFamilyName(m_options.demo);
        if (family < 0) {
            std::fprintf(stderr,
                         "Unknown monitor family '%s' (use a model name such as TALVEN, QUILLON, QUILLON-ZR, "
                         "MONOBOX, HQZ, \"ZEFIR HQZ\", ZEFIR, \"VOSKA 250\", \"VOSKA PLUS\", DUOBOX, or a family "
                         "code)\n",
                         m_options.demo.c_str());
            return EXIT_USAGE;
        }
        SimOptions sim;
        sim.family = family;
        if (!m_options.demoHead.empty()) sim.head = m_options.demoHead;
        else if (family == FAMILY_QUILLON || family == FAMILY_DUOBOX) sim.head = "energy";
        auto simulator = std::make_shared<CPtySimulator>(sim);
        if (!simulator->Start()) {
            std::fprintf(stderr, "Cannot start the built-in simulated monitor (no pseudo-terminal available)\n");
            return EXIT_FAILURE_GENERAL;
        }
        m_keepAlive.push_back(simulator);
        m_kind = "demo";
        return ConnectSerial(simulator->SlavePath(), m_options.baud);
    }
    if (m_options.port.empty()) {
        if (const int result = UseEnvironmentPort(m_options); result != EXIT_OK) return result;
    }
    if (m_options.port.empty()) {
        std::fprintf(stderr, "No monitor chosen: give --port PATH or --demo FAMILY, or set KESTRAVA_PORT\n");
        return EXIT_USAGE;
    }
    // A port written tcp:HOST[:PORT] is a TCP address (KESTRAVA_PORT can hold either).
    if (m_options.port.rfind("tcp:", 0) == 0) {
        m_options.tcp = m_options.port.substr(4);
        if (m_options.tcp.empty()) {
            std::fprintf(stderr, "A TCP address is written tcp:HOST or tcp:HOST:PORT, not '%s'\n",
                         m_options.port.c_str());
            return EXIT_USAGE;
        }
        m_options.port.clear();
        return byConnector();
    }
    m_kind = "serial";
    return ConnectSerial(m_options.port, m_options.baud);
}

int UseEnvironmentPort(CliOptions& options) {
    const char* port = std::getenv("KESTRAVA_PORT");
    if (!port || !*port) return EXIT_OK;
    options.port = port;
    const char* baud = std::getenv("KESTRAVA_BAUD");
    if (options.baud > 0 || !baud || !*baud) return EXIT_OK;
    const std::string text = baud;
    for (const int rate : {9600, 57600, 115200}) {
        if (text == std::to_string(rate)) {
            options.baud = rate;
            return EXIT_OK;
        }
    }
    std::fprintf(stderr, "KESTRAVA_BAUD is '%s': a baud rate is 9600, 57600 or 115200\n", text.c_str());
    return EXIT_USAGE;
}

int CCliSession::ConnectSerial(const std::string& path, int baud) {
    if (baud > 0) return ConnectSerialAt(path, baud, true);
    // Without --baud, the rates discovery tries, in its order.
    const int rates[] = {115200, 57600, 9600};
    int result = EXIT_NO_ANSWER;
    for (size_t i = 0; i < std::size(rates); ++i) {
        result = ConnectSerialAt(path, rates[i], i + 1 == std::size(rates));
        if (result != EXIT_NO_ANSWER) return result;
    }
    std::fprintf(stderr,
                 "No monitor answered on %s at 115200, 57600 or 9600 baud (nothing was sent but the "
                 "identification request).\n",
                 path.c_str());
    return result;
}

int CCliSession::EndInterrupted() {
    // The disconnection sees the interruption: the stop-stream command where
    // a monitor identified itself, nothing where none did, and the link closed.
    m_bConnected = true;
    Disconnect();
    std::fprintf(stderr, "Interrupted.\n");
    return EXIT_INTERRUPTED;
}

int CCliSession::ConnectSerialAt(const std::string& path, int baud, bool last) {
    CMonitorChannel& channel = Channel();
    if (s_bInterrupted) return EXIT_INTERRUPTED;
    const bool opened = channel.OpenSerialChannel(path, baud);
    if (s_bInterrupted) return EndInterrupted();
    if (!opened) {
        if (channel.LastOpenError() != SerialOpenError::None) {
            std::fprintf(stderr, "%s\n", DescribeSerialOpenError(channel.LastOpenError(), path).c_str());
            return EXIT_PORT;
        }
        if (last && m_options.baud > 0)
            std::fprintf(stderr, "Can not init the communication with the monitor. Please disconnect, connect and try again.\n");
        m_bConnected = true;
        Disconnect();
        return EXIT_NO_ANSWER;
    }
    m_bConnected = true;
    if (channel.m_nFamily == FAMILY_NONE) {
        if (m_options.baud > 0) std::fprintf(stderr, "No monitor answered on %s at %d baud\n", path.c_str(), baud);
        Disconnect();
        return EXIT_NO_ANSWER;
    }
    return EXIT_OK;
}

void CCliSession::Disconnect() {
    if (!m_bConnected) return;
    m_bConnected = false;
    CMonitorChannel& channel = Channel();
    {
        // The reader may be inside a value right now.
        std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
        channel.m_onSample = nullptr;
    }
    // A monitor left in its binary stream is switched back in full, with its
    // pauses, even after Ctrl-C (a second one cuts it short).
    if (s_bInterrupted && channel.m_bBinaryStream) SetInterrupted(false);
    // Turbo is switched off only where it is on: the tool knows when it switched it on.
    if (channel.IsConnected()) DisconnectChannel(channel, DisconnectSteps::Needed);
}

bool CCliSession::LinkLost() {
    if (m_bEndedAsLost) return true;
    if (!Channel().m_bLinkLost) return false;
    if (TryReconnect(false)) return false;
    m_bEndedAsLost = true;
    return true;
}

bool CCliSession::Stalled() {
    if (m_bEndedAsStall) return true;
    if (!Channel().m_bStalled) return false;
    // A silent serial or TCP monitor is opened anew, as one that went away.
    if (TryReconnect(true)) return false;
    m_bEndedAsStall = true;
    return true;
}

int CCliSession::EndOnStall() {
    CMonitorChannel& channel = Channel();
    const std::string text = EndRunsOnStall(channel);
    if (m_name.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    else std::fprintf(stderr, "%s: %s\n", m_name.c_str(), text.c_str());
    Disconnect();
    // Ctrl-C while the monitor was waited for ends the run as interrupted.
    if (s_bInterrupted) {
        std::fprintf(stderr, "Interrupted.\n");
        return EXIT_INTERRUPTED;
    }
    return EXIT_NO_VALUES;
}

int CCliSession::EndOnLinkLost() {
    CMonitorChannel& channel = Channel();
    const std::string text = EndRunsOnLinkLost(channel);
    if (m_name.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    else std::fprintf(stderr, "%s: %s\n", m_name.c_str(), text.c_str());
    Disconnect();
    if (s_bInterrupted) {
        std::fprintf(stderr, "Interrupted.\n");
        return EXIT_INTERRUPTED;
    }
    return EXIT_LINK_LOST;
}

CLI::Validator SecondsValidator() {
    return CLI::Validator(
        [](std::string& text) {
            const auto seconds = ParseTimeLength(text);
            if (!seconds || *seconds <= 0)
                return "a length of time above 0 and at most 365 days is needed: " + std::string(kTimeLengthForms) +
                       "; not '" + text + "'";
            // The option reads a plain number; written in the C locale, shortest form.
            char number[32];
            const auto written = std::to_chars(number, number + sizeof number, *seconds);
            text.assign(number, written.ptr);
            return std::string();
        },
        "SECONDS");
}

std::string StreamHint(const CMonitorChannel& channel, int values) {
    if (channel.m_bBinaryStream) return {};
    const uint32_t crs = channel.m_nStreamCrs, lfs = channel.m_nStreamLfs;
    const std::string model = channel.m_strModelName;
    if (values == 0 && crs > 0 && lfs == 0)
        return "Hint: the monitor's lines end in a carriage return (CR) without a line feed (LF); "
               "no line could be cut into a value. Set the monitor to end its lines in CR LF.";
    const uint32_t ignored = channel.m_nIgnoredLines;
    // A reply that reached the stream is no trouble; mostly lines that give no value are.
    if (ignored < 3 || ignored < static_cast<uint32_t>(values)) return {};
    const int family = channel.m_nFamily;
    std::string expected;
    if (family == FAMILY_QUILLON || family == FAMILY_MONOBOX)
        expected = " (a " + model + " sends value lines of 12 or 13 characters)";
    else if (family == FAMILY_VOSKA_250 || family == FAMILY_VOSKA_PLUS)
        expected = " (a " + model + " sends value lines of 13 characters)";
    return "Hint: the monitor sent " + std::to_string(ignored) + " line" + (ignored == 1 ? "" : "s") +
           " that are not values of its kind" + expected + "; they were ignored.";
}

void ZeroMonitor(CMonitorChannel& c) {
    std::fprintf(stderr, "Zeroing the monitor...\n");
    c.ZeroAfterSettingsRead(true);
    // The stream is running again before anything else is sent.
    c.PauseAfter(PauseStep::ZeroReread);
}

bool MayReplaceFile(const std::string& file, bool overwrite) {
    std::error_code ec;
    if (overwrite || !std::filesystem::is_regular_file(file, ec)) return true;
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s exists: not overwritten (give --overwrite to replace it).\n", file.c_str());
        return false;
    }
    std::fprintf(stderr, "%s exists. Overwrite? [y/N] ", file.c_str());
    std::fflush(stderr);
    char answer[16] = {};
    const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
    if (read && (answer[0] == 'y' || answer[0] == 'Y')) return true;
    if (!read) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "Not overwritten.\n");
    return false;
}

CProgressBar::CProgressBar(bool terminalOnly)
    : m_bTerminal(isatty(STDERR_FILENO)), m_bShown(m_bTerminal || !terminalOnly) {}

CProgressBar::~CProgressBar() {
    std::lock_guard<std::mutex> lock(g_stderrLock);
    if (g_bBarOnLine) std::fputc('\n', stderr);
    g_bBarOnLine = false;
}

void CProgressBar::Show(float fraction) {
    if (!m_bShown) return;
    const int percent = std::clamp(static_cast<int>(fraction * 100.0f + 0.5f), 0, 100);
    // A run's count starts again as it ends: the bar never goes back.
    if (percent < m_nLastShown) return;
    std::lock_guard<std::mutex> lock(g_stderrLock);
    if (m_bTerminal) {
        if (percent == m_nLastShown && g_bBarOnLine) return;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), percent);
        g_bBarOnLine = true;
    } else {
        if (percent / 10 == m_nLastShown / 10) return;
        std::fprintf(stderr, "%d %%\n", percent);
    }
    m_nLastShown = percent;
}

bool WaitForLiveValues(CMonitorChannel& channel, double seconds, std::function<void(float, float)> then) {
    std::atomic<int> values{0};
    {
        std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
        channel.m_onSample = [&values](float, float) { ++values; };
    }
    bool arrived = WaitUntil([&] { return values > 0; }, seconds) && values > 0;
    // The values queued while the link opened come in one burst right after
    // the first; a short pause lets them pass.
    if (arrived) arrived = WaitUntil([] { return false; }, 0.05);
    {
        // Handed over under the lock: no value falls between the two.
        std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
        channel.m_onSample = arrived ? std::move(then) : nullptr;
    }
    return arrived;
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (CCliSession::s_bInterrupted) return false;
        if (seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
