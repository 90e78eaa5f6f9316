// The command-line tool's connection to one monitor: by serial port, by the
// built-in simulator (--demo) or by the transports other files add; the
// frame's messages are handled inline on the reader thread.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/FrameDispatch.h"
#include "app/core/MonitorSession.h"
#include "transport/SerialAdapter.h"

class CMonitorChannel;
class CUserInterface;
struct ChannelNotice;

// Exit codes of kestrava-cli.
enum CliExit {
    EXIT_OK = 0,
    EXIT_FAILURE_GENERAL = 1,
    EXIT_USAGE = 2,
    EXIT_PORT = 3,       // the port cannot be opened (missing, busy, no permission)
    EXIT_NO_ANSWER = 4,  // nothing answered as a monitor
    EXIT_COMMAND = 5,    // a monitor command failed
    EXIT_LINK_LOST = 6,  // the link to the monitor was lost (unplugged, switched off, closed)
    EXIT_NO_VALUES = 7,  // the monitor sent no (or too few) values in the time given
    EXIT_BROKER_UNREACHABLE = 8,  // publish: no MQTT broker at the address, or it was away and messages were lost
    EXIT_BROKER_REFUSED = 9,      // publish: the broker refused the user name or password
    EXIT_BROKER_TLS = 10,         // publish: the TLS handshake with the broker failed
    EXIT_WITH_GAPS = 11,          // completed, but the monitor was away for a while (unplugged and back)
    EXIT_INTERRUPTED = 130,
};

// One monitor named on the command line: how it is reached, and where.
struct MonitorChoice {
    enum class Kind { Port, Tcp, Demo, Ble };
    Kind kind = Kind::Port;
    std::string value;  // the port, HOST[:PORT], the family, or the Bluetooth address (may be empty)
};

struct CliOptions {
    // The connection of one monitor (several: see `monitors`).
    std::string port;
    int baud = 0;  // 0: try 115200, 57600 and 9600 in turn
    std::string demo;
    std::string demoHead;
    std::string tcp;
    std::string ble;
    bool bleGiven = false;
    std::string dongle;
    std::string trace;
    std::string commandLine;  // as typed, for the trace's header
    // How long to wait for a serial or TCP monitor whose link went away to
    // come back before the run ends (0: end at once).
    double reconnectSeconds = kDefaultReconnectSeconds;
    static constexpr double kDefaultReconnectSeconds = 60;
    // Every monitor the command line names (--port, --tcp, --demo, --ble,
    // each as often as needed), in its order. With one, its option is also
    // in the fields above; with none, KESTRAVA_PORT is the monitor.
    std::vector<MonitorChoice> monitors;
};

// The monitor named by the environment, for a command line that names none:
// KESTRAVA_PORT (a serial port, or tcp:HOST[:PORT]) and, unless --baud was
// given, KESTRAVA_BAUD. EXIT_USAGE (said on stderr) for a baud rate that is
// not one of the monitors'.
int UseEnvironmentPort(CliOptions& options);

// Starts the wire trace when --trace was given (once; a file that cannot be
// opened is reported and the command goes on without it).
void StartCliTrace(const CliOptions& options);

class CCliSession {
public:
    explicit CCliSession(CliOptions& options);
    ~CCliSession();

    // Opens the link chosen by the options and identifies the monitor; prints
    // a plain error and returns an exit code on failure.
    int Connect();
    // Stops the stream and closes the link (the disconnect sequence).
    void Disconnect();
    CMonitorChannel& Channel();
    CFrameDispatch& Dispatch() { return m_session.Dispatch(); }
    // The monitor's session, for callers that follow its events.
    CMonitorSession& Session() { return m_session; }
    // True when the link went away under the connected monitor. With a
    // reconnection time (--reconnect), a serial or TCP monitor is first
    // waited for: the same monitor that comes back gets its settings again,
    // its stream resumes, the gap is reported, and the run goes on (false).
    bool LinkLost();
    // The absences the monitors came back from, one text each, for the end
    // of the run ("Monitor TALVEN 215678 lost at ..., back at ...: 8.1 s
    // without values").
    static std::vector<std::string>& Gaps();
    // After a lost link: ends the acquisition or statistics run at its last
    // real line, says which monitor was lost on stderr, runs the disconnect
    // sequence as far as it goes and returns EXIT_LINK_LOST.
    int EndOnLinkLost();
    // True when the monitor's continuous stream fell silent past its limit.
    // With --reconnect, a serial or TCP monitor is first closed and opened
    // again, as after a lost link (false when it streams again).
    bool Stalled();
    // After a stall: ends the runs (the recording at its last measured line),
    // says which monitor fell silent and since when on stderr, disconnects
    // and returns EXIT_NO_VALUES.
    int EndOnStall();
    // "serial", "tcp", "bluetooth" or "demo".
    std::string ConnectionKind() const;
    // The monitor's name in a run of several ("TALVEN 215678"): it starts the
    // messages of a lost or silent monitor. Empty with one monitor.
    void SetName(const std::string& name) { m_name = name; }
    const std::string& Name() const { return m_name; }

    // How a TCP connector opens its link again after a loss (true when a
    // monitor answered); without it a lost TCP link is final.
    void SetTcpReopen(std::function<bool()> reopen) { m_reopenTcp = std::move(reopen); }
    // Told when the monitor starts being waited for (true), and when the same
    // monitor streams again (false).
    void SetAwayHandler(std::function<void(bool)> onAway) { m_onAway = std::move(onAway); }

    // Set by Ctrl-C (and SIGTERM).
    static std::atomic<bool> s_bInterrupted;
    static void InstallSignalHandlers();

    // Other transports plug in here: returns -1 when the options do not select
    // it, else an exit code.
    using Connector = std::function<int(CCliSession&, CliOptions&)>;
    static std::vector<Connector>& Connectors();

    // Objects a connector keeps alive for the session (simulators, links).
    std::vector<std::shared_ptr<void>> m_keepAlive;

    // After Ctrl-C or SIGTERM while connecting: the stop-stream command where
    // a link is open, the link closed, EXIT_INTERRUPTED.
    int EndInterrupted();

private:
    // The tool's user interface, made the process's default.
    static CUserInterface* CliUi();
    // What the monitor reports, as the tool shows it: messages on stderr, no wait.
    static void PrintNotice(const ChannelNotice& notice);
    // baud 0: 115200, 57600 and 9600 in turn.
    int ConnectSerial(const std::string& path, int baud);
    int ConnectSerialAt(const std::string& path, int baud, bool last);

    int ConnectLink();
    // Waits for the monitor to come back after a lost link (or a stall), as
    // LinkLost() says; true when the same monitor streams again.
    bool TryReconnect(bool stalled);

    CliOptions& m_options;
    // The monitor's session: its own channel and bus, on this thread.
    CMonitorSession m_session;
    bool m_bConnected = false;
    bool m_bEndedAsLost = false;   // the loss was final: no more waiting
    bool m_bEndedAsStall = false;  // the stall was final
    std::string m_kind;
    std::string m_serialPath;  // the serial port as given (a link is followed anew)
    SerialAdapterId m_adapter;  // the USB adapter behind it, when it is one
    std::function<bool()> m_reopenTcp;  // the TCP connection made again
    std::function<void(bool)> m_onAway;
    std::string m_name;
};

// Subcommands register themselves: each file adds its own with a static
// CCliCommand object.
struct CCliCommand {
    using Setup = std::function<void(CLI::App& app, CliOptions& options, int& exitCode)>;
    explicit CCliCommand(Setup setup);
    static std::vector<Setup>& All();
};

// A length of time above 0, at most 365 days, in any form ParseTimeLength
// reads ("2.5", "1m30s", "0:1:30"); the option gets it in seconds.
CLI::Validator SecondsValidator();

// The progress of a run on stderr: on a terminal a bar redrawn in place,
// elsewhere (unless terminalOnly) a line at every tenth. A message that
// comes meanwhile starts on a line of its own; the bar's line is ended when
// the object goes.
class CProgressBar {
public:
    explicit CProgressBar(bool terminalOnly = false);
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;
    void Show(float fraction);

private:
    bool m_bTerminal;
    bool m_bShown;
    int m_nLastShown = -1;
};

// Whether `file` may be written: yes when it is no regular file yet or
// `overwrite` is set; else a terminal is asked "FILE exists. Overwrite? [y/N]"
// and a script is refused on stderr, never left waiting on a question.
bool MayReplaceFile(const std::string& file, bool overwrite);

// Zeroes the monitor as the "zero" command does (settings read again first),
// for the commands that take --zero: opening the link clears an earlier zero.
void ZeroMonitor(CMonitorChannel& channel);

// A hint for a stream that gave fewer values than lines: the monitor's lines
// end in CR alone, or are not the value lines of its family. Empty when the
// stream looks sound. `values` is the number of values the stream gave.
std::string StreamHint(const CMonitorChannel& channel, int values);

// Waits until the monitor's values arrive live: the first value, then the
// values already queued in the link when it opened, which were measured
// before now. False when no value came within `seconds` or on Ctrl-C. When
// they arrive, `then` takes the channel's values from the next one on.
bool WaitForLiveValues(CMonitorChannel& channel, double seconds,
                       std::function<void(float, float)> then = nullptr);
constexpr double kFirstValueSeconds = 10.0;

// Waits until the predicate holds, Ctrl-C, or the time passes (seconds <= 0: no limit).
// Returns false when interrupted.
bool WaitUntil(const std::function<bool()>& done, double seconds);
