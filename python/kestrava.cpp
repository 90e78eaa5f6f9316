// The Python module "kestrava": one monitor per open(), kept open for the
// whole script, driven through the command-line tool's own connection,
// checks and runs so that both take and refuse the same things.
//
// Each monitor is a session of its own (channel, bus, worker thread). Its
// value events fill a buffer under a lock; read() and values() take from it.
// The monitor's work (connecting, settings, zero, statistics, recordings)
// runs as requests on the session's worker; the Python thread waits for
// their results without the GIL, in slices of 100 ms between which Ctrl-C
// is looked at.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Disconnect.h"
#include "app/core/MonitorSession.h"
#include "app/core/StatisticsCommands.h"
#include "cli/CliResults.h"
#include "cli/CliSession.h"
#include "cli/RecordCommand.h"
#include "cli/SetCommand.h"
#include "cli/Turbo.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/SerialPort.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on one wait, shared by the Python thread's waits and the runs on the worker. It sets
// how late Ctrl-C or close() can be noticed; a notification on m_cv ends a slice sooner.
constexpr auto kSlice = std::chrono::milliseconds(100);
// At 5000 values a second, more than ten minutes of values: what a script
// leaves unread past that is dropped oldest first, and counted.
constexpr size_t kBufferLimit = size_t(1) << 22;

// The exceptions, one per exit code of the command-line tool.
enum class ErrorKind {
    Error,
    // This kind and PortBusy share EXIT_PORT, so the exit code alone does not pick the class.
    // Raise() maps EXIT_PORT to PortBusy, and CMonitor::Open() throws NoSuchPort itself when it
    // knows the port or address was missing.
    NoSuchPort,
    PortBusy,
    NoMonitor,
    RefusedValue,
    CommandFailed,
    LinkLost,
    NoValues
};

// One row per Python exception class: its name in the module, the exit_code attribute put on it
// and its doc string.
struct ErrorClass {
    ErrorKind kind;
    const char* name;
    int exitCode;
    const char* doc;
};
// The rows stand in the order of ErrorKind, because the exception translator uses the kind as an
// index into g_errors, which is filled in row order. A row added here needs its enumerator at the
// same position. Error has to stay first: it derives from RuntimeError and becomes the base of the
// rows after it.
const ErrorClass kErrorClasses[] = {
    {ErrorKind::Error, "Error", EXIT_FAILURE_GENERAL, "Anything that went wrong with a monitor."},
    {ErrorKind::NoSuchPort, "NoSuchPort", EXIT_PORT, "The port or address does not exist."},
    {ErrorKind::PortBusy, "PortBusy", EXIT_PORT, "The port is in use or may not be opened."},
    {ErrorKind::NoMonitor, "NoMonitor", EXIT_NO_ANSWER, "Nothing answered as a monitor."},
    {ErrorKind::RefusedValue, "RefusedValue", EXIT_USAGE,
     "A value the monitor does not take; nothing was sent to it."},
    {ErrorKind::CommandFailed, "CommandFailed", EXIT_COMMAND,
     "The monitor did not carry out a command."},
    {ErrorKind::LinkLost, "LinkLost", EXIT_LINK_LOST, "The link to the monitor went away."},
    {ErrorKind::NoValues, "NoValues", EXIT_NO_VALUES,
     "The monitor sent no (or too few) values in time."},
};
PyObject* g_errors[std::size(kErrorClasses)] = {};  // the classes, kept for the process

// Carries a failure through C++ code without touching Python. It turns into a Python exception
// when the translator registered in the module looks up g_errors[kind], so it can be thrown while
// m_lock is held.
struct KestravaError : std::runtime_error {
    KestravaError(ErrorKind k, const std::string& text) : std::runtime_error(text), kind(k) {}
    ErrorKind kind;
};

// The exception for a result of the tool's; EXIT_USAGE is a refused value.
[[noreturn]] void Raise(int code, const std::string& text) {
    // Runs on the Python thread with the GIL held, since the interrupted case sets the Python
    // error state directly. Exit codes without a case of their own end as the general Error.
    switch (code) {
        case EXIT_USAGE:
            throw KestravaError(ErrorKind::RefusedValue, text);
        case EXIT_PORT:
            throw KestravaError(ErrorKind::PortBusy, text);
        case EXIT_NO_ANSWER:
            throw KestravaError(ErrorKind::NoMonitor, text);
        case EXIT_COMMAND:
            throw KestravaError(ErrorKind::CommandFailed, text);
        case EXIT_LINK_LOST:
            throw KestravaError(ErrorKind::LinkLost, text);
        case EXIT_NO_VALUES:
            throw KestravaError(ErrorKind::NoValues, text);
        case EXIT_INTERRUPTED:
            // The error indicator is set first, because error_already_set picks up whatever
            // exception Python has pending when it is constructed.
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        default:
            throw KestravaError(ErrorKind::Error, text);
    }
}

// The tool's commands register the TCP and Bluetooth connections while they
// set up their options: done once, on a parser that lasts as long as the process.
void PrepareTool() {
    // Both open() and ports() come through here. The first call does the setup, a call made
    // meanwhile waits for it, and later calls return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        BuildUnitRanges();
        static auto* app = new CLI::App;
        static auto* options = new CliOptions;
        static int exitCode = 0;
        for (auto& setup : CCliCommand::All()) setup(*app, *options, exitCode);
    });
}

// The tool's user interface, with the messages the monitor reports kept for
// the exception that follows (they still go to stderr as the tool says them).
class CScriptUi : public CUserInterface {
public:
    // Keeps a reference to the interface it wraps, so the inner one has to live at least as long
    // as the channel shows anything through this one.
    explicit CScriptUi(CUserInterface& inner) : m_inner(inner) {}
    void MessageBox(const std::string& text) override {
        // The text is stored before it is passed on, so a message shown on the worker is there for
        // Take() once the work that caused it returns.
        Keep(text);
        m_inner.MessageBox(text);
    }
    void Keep(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(text);
    }
    void WaitBegin(const std::string& title, const std::string& text) override {
        m_inner.WaitBegin(title, text);
    }
    void WaitSetText(const std::string& text) override { m_inner.WaitSetText(text); }
    void WaitSetProgress(int percent) override { m_inner.WaitSetProgress(percent); }
    // Either side can cancel a wait: Close() through m_bCancel, or the wrapped interface by its
    // own means.
    bool WaitCancelled() override { return m_bCancel || m_inner.WaitCancelled(); }
    void WaitEnd() override { m_inner.WaitEnd(); }
    void PumpMessages() override { m_inner.PumpMessages(); }
    bool AskNumber(const std::string& title, float& value) override {
        return m_inner.AskNumber(title, value);
    }
    bool AskAnalogOut(float& maxMeasurement, float& maxVoltage) override {
        return m_inner.AskAnalogOut(maxMeasurement, maxVoltage);
    }
    bool AskBeamDiameter(float& diameter, bool irradiance) override {
        return m_inner.AskBeamDiameter(diameter, irradiance);
    }
    // The messages shown since the last call, one per line.
    std::string Take() {
        // Taking empties the list. Messages "A" and "B" come back as "A\nB", and a second call
        // gives an empty string. Callers use this twice: once before a command to discard old
        // messages, and once after it to collect what that command caused.
        std::lock_guard<std::mutex> lock(m_lock);
        std::string text;
        for (const std::string& m : m_messages) text += (text.empty() ? "" : "\n") + m;
        m_messages.clear();
        return text;
    }
    // Atomic because Close() sets it on the Python thread while work on the worker may be asking
    // WaitCancelled().
    std::atomic<bool> m_bCancel{false};

private:
    CUserInterface& m_inner;
    std::mutex m_lock;
    std::vector<std::string> m_messages;  // guarded by m_lock
};

// "on"/"off" for a switch given as a bool or as the tool's words.
std::string OnOff(const py::object& value, const char* name) {
    // None becomes an empty string, which stands for a switch the script did not give. True and
    // "on" both give "on"; another spelling such as "ON", or a number such as 1, raises
    // ValueError.
    if (value.is_none()) return {};
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "on" : "off";
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        if (text == "on" || text == "off") return text;
    }
    throw py::value_error(std::string(name) + " is True, False, 'on' or 'off'");
}

// One connected monitor as Python sees it. Public methods run on the Python thread. What touches
// the device is wrapped as a request and runs on the session's worker, while OnEvent() stores
// values and request results under m_lock and wakes the waiters on m_cv. Open() comes first; after
// Close() the methods that need the monitor raise Error, while buffer counters and Clear() still
// work.
class CMonitor {
public:
    explicit CMonitor(CliOptions options) : m_options(std::move(options)) {}
    // Keeps the GIL through the whole disconnect, unlike close() called from a script. This can
    // work because neither the closing steps here nor OnEvent() call into Python, so nothing they
    // wait for on this side needs the GIL.
    ~CMonitor() { Close(false); }
    // The session's event handler holds the address of this object, so a copy could not take its
    // place.
    CMonitor(const CMonitor&) = delete;
    CMonitor& operator=(const CMonitor&) = delete;

    // Connects and leaves the object either open with an empty buffer, or closed with an exception
    // thrown. If Ctrl-C interrupts the connection, the exception leaves through OpenMonitor() and
    // the destructor closes the session.
    void Open() {
        PrepareTool();
        m_cli = std::make_unique<CCliSession>(m_options);
        CMonitorChannel& channel = m_cli->Channel();
        m_pChannel = &channel;
        m_pUi = std::make_unique<CScriptUi>(*channel.m_pUi);
        // The channel now shows its messages through m_pUi, which in turn refers to the interface
        // the channel had before. The wrapper therefore has to be built from the old pointer
        // before that pointer is replaced.
        channel.m_pUi = m_pUi.get();
        // The sink in place is captured before the new one is installed, and each notice is still
        // handed to it. Only notices of kind Message are kept for exception texts.
        channel.SetNoticeSink(
            [ui = m_pUi.get(), shown = channel.CurrentNoticeSink()](const ChannelNotice& notice) {
                if (notice.kind == ChannelNotice::Kind::Message) ui->Keep(notice.text);
                shown(notice);
            });
        // Set before the event handler is installed, since OnEvent() reads it to stamp each event.
        // The times a script receives therefore count from just before the connection attempt, not
        // from the first value.
        m_t0 = Clock::now();
        // Has to be in place before the first request: RunOnWorker() learns that its work ended
        // only from the Done event this handler stores.
        m_cli->Session().SetEventHandler([this](const SessionEvent& e) { OnEvent(e); });
        CCliSession* cli = m_cli.get();
        const int result =
            RunOnWorker([cli](CMonitorChannel&, std::string&) { return cli->Connect(); });
        if (result != EXIT_OK) {
            const std::string text = ConnectFailure(result);
            // The text and the open error are read before Close(), which destroys the session and
            // with it the channel this reference points to. A failed TCP connection counts as a
            // missing address whatever the serial error says.
            const bool missing = channel.LastOpenError() == SerialOpenError::NotFound || !m_options.tcp.empty();
            Close(false);
            // A bad address or unknown demo family is a wrong argument to open(), so it raises
            // ValueError; the same exit code from a later command raises RefusedValue through
            // Raise().
            if (result == EXIT_USAGE) throw py::value_error(text);
            if (result == EXIT_PORT && missing) throw KestravaError(ErrorKind::NoSuchPort, text);
            Raise(result, text);
        }
        // Values that came in while connecting are dropped, so the first read() starts with values
        // received after the connection was made.
        Clear();
    }

    // Stops the stream, closes the link and ends the session; again: nothing.
    void Close(bool releaseGil = true) {
        // m_cli doubles as the open flag, so a second close, or the destructor after close(),
        // returns here.
        if (!m_cli) return;
        auto finish = [this] {
            // Running work is told to end before the disconnect is queued: m_bCancel reaches waits
            // that ask the user interface, and m_bClosing makes WorkerSlice() return false.
            // Without them the disconnect would sit behind a recording until that finished by
            // itself.
            m_pUi->m_bCancel = true;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_bClosing = true;
            }
            m_cv.notify_all();
            CCliSession* cli = m_cli.get();
            // After whatever runs: the disconnect sequence on the worker, as
            // every other use of the channel.
            const uint64_t id = m_cli->Session().Request([cli](CMonitorChannel&) {
                cli->Disconnect();
                return 0;
            });
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_cv.wait(lock, [&] { return m_done.count(id) > 0; });
            }
            // The handler goes before the session does, because it holds this object's address;
            // m_pChannel is cleared next, so Lost() and NoteLost() do not follow a pointer into a
            // destroyed session.
            m_cli->Session().SetEventHandler(nullptr);
            m_pChannel = nullptr;
            m_cli.reset();
        };
        if (releaseGil) {
            // finish() waits for the worker, and without the GIL other Python threads keep running
            // meanwhile. The GIL is taken back when this scope ends.
            py::gil_scoped_release release;
            finish();
        } else {
            finish();
        }
    }

    bool Closed() const { return !m_cli; }

    py::object Info() {
        Ensure();
        // A plain pointer is enough for the work: RunOnWorker() does not return or throw from its
        // wait until the work has finished, so the session is still there while it runs.
        CCliSession* cli = m_cli.get();
        auto text = std::make_shared<std::string>();
        RunOnWorker([cli, text](CMonitorChannel&, std::string&) {
            *text = InfoJson(*cli).dump();
            return int(EXIT_OK);
        });
        // The worker only produces JSON text. Python objects are built here, on the thread that
        // holds the GIL.
        return py::module_::import("json").attr("loads")(*text);
    }

    // Values from the buffer: `count` of them, or those of the next `seconds`.
    py::tuple Read(std::optional<long> count, std::optional<double> seconds, double timeout) {
        Ensure();
        if (!count && !seconds) throw py::value_error("read() wants count= or seconds=");
        if (count && *count < 1) throw py::value_error("count is at least 1");
        // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
        // false, and a plain "<= 0" would let it through.
        if (seconds && !(*seconds > 0)) throw py::value_error("seconds is above 0");
        size_t want = 0;
        if (count) {
            want = static_cast<size_t>(*count);
            // The timeout is for a monitor that stopped sending: a slow one
            // that still sends fills a long count.
            size_t seen = Pending();
            for (;;) {
                Wait([&] { return Buffered() >= want || Lost(); }, timeout);
                NoteLost();
                std::lock_guard<std::mutex> lock(m_lock);
                const size_t now = Buffered();
                if (now >= want) break;
                // Raising leaves the values that did arrive in the buffer; a script can still
                // fetch them with a smaller count.
                if (m_bLost) throw KestravaError(ErrorKind::LinkLost, m_lostText);
                const bool stopped = now == seen;
                seen = now;
                if (stopped)
                    throw KestravaError(ErrorKind::NoValues,
                                        "The monitor sent " + std::to_string(seen) + " of " +
                                            std::to_string(want) + " values; none came in " +
                                            Seconds(timeout) + ".");
            }
        } else {
            // Waits out the whole period unless the link goes away. The result is everything in
            // the buffer at that point, including values that were waiting before the call. A lost
            // link raises only when there is nothing to hand over.
            Wait([&] { return Lost(); }, *seconds);
            NoteLost();
            std::lock_guard<std::mutex> lock(m_lock);
            want = Buffered();
            if (want == 0) {
                if (m_bLost) throw KestravaError(ErrorKind::LinkLost, m_lostText);
                throw KestravaError(ErrorKind::NoValues,
                                    "The monitor sent no value in " + Seconds(*seconds) + ".");
            }
        }
        return Take(want);
    }

    // The next value, waiting for it; false at the end of the time or count given.
    bool Next(double& t, double& v, double timeout, const std::optional<Clock::time_point>& until) {
        // Raises LinkLost here only if the buffer is empty, so an iterator first hands out what
        // arrived before the link went.
        Ensure();
        double limit = timeout;
        if (until)
            limit = std::min(limit, std::chrono::duration<double>(*until - Clock::now()).count());
        // A deadline already past gives a limit of 0. Wait() still tests its condition once, so a
        // value that is already buffered is handed over rather than left behind.
        if (limit < 0) limit = 0;
        const bool arrived = Wait([&] { return Buffered() > 0 || Lost(); }, limit);
        NoteLost();
        std::lock_guard<std::mutex> lock(m_lock);
        if (Buffered() > 0) {
            // One value is taken by moving the head; OnEvent() removes the used front of the
            // vectors later, in bulk.
            t = m_t[m_nHead];
            v = m_v[m_nHead];
            ++m_nHead;
            return true;
        }
        if (m_bLost) throw KestravaError(ErrorKind::LinkLost, m_lostText);
        // The end time is looked at before the timeout. Running out of the period asked for ends
        // the iteration quietly, while silence for the whole timeout inside that period raises
        // NoValues.
        if (until && Clock::now() >= *until) return false;
        if (!arrived)
            throw KestravaError(ErrorKind::NoValues,
                                "The monitor sent no value in " + Seconds(timeout) + ".");
        return false;
    }

    void Set(const SetOptions& s) {
        EnsureLink();
        CScriptUi* ui = m_pUi.get();
        // Messages left from earlier commands are thrown away, so that one of them is not taken
        // for the failure of this one.
        ui->Take();
        RunChecked([s, ui](CMonitorChannel& c, std::string& message) {
            // The whole request is checked against the connected monitor before ApplySet() runs. A
            // refusal returns here, so one bad value also stops the good ones given with it.
            message = SetRefusal(s, c);
            if (!message.empty()) return int(EXIT_USAGE);
            int result = ApplySet(s, c, message);
            const std::string shown = ui->Take();
            if (message.empty()) message = shown;
            // A message shown while applying counts as a failure even when ApplySet() reports
            // success. The text is chosen in this order: ApplySet()'s own message, then what was
            // shown, then the general sentence below.
            if (result == EXIT_OK && !shown.empty()) result = EXIT_COMMAND;
            if (result != EXIT_OK && message.empty())
                message = "The monitor did not take the settings";
            return result;
        });
        // Reached only on success, as RunChecked() throws otherwise. Values measured under the old
        // settings are dropped; after a failure the buffer stays as it was.
        Clear();
    }

    void Zero(bool clear) {
        EnsureLink();
        RunChecked([clear](CMonitorChannel& c, std::string&) {
            // As the ribbon: settings read again, 400 ms before and after.
            {
                // The lock covers the settings read alone and is given back before the 400 ms
                // sleep, so other users of the channel are not held up for that long.
                std::lock_guard<std::recursive_mutex> lock(c.m_processLock);  // the reader runs
                c.ReadSettingsByTransport();
            }
            c.Sleep(400);
            // The flag is false only when clearing on a family other than MONOBOX and HQZ. On
            // those two, zero(clear=True) passes the same value as zero().
            const bool set = !clear || c.m_nFamily == FAMILY_MONOBOX || c.m_nFamily == FAMILY_HQZ;
            c.Zero(set, true);
            c.Sleep(400);
            return int(EXIT_OK);
        });
        Clear();
    }

    void Turbo(bool on) {
        EnsureLink();
        CScriptUi* ui = m_pUi.get();
        ui->Take();
        RunChecked([on, ui](CMonitorChannel& c, std::string& message) {
            int result = EXIT_OK;
            // Tested on the worker before any turbo command, for switching off as well as on. A
            // monitor without the stream gives CommandFailed, not RefusedValue.
            if (!c.m_bBinaryCapable) {
                message = "This monitor has no binary stream";
                return int(EXIT_COMMAND);
            }
            if (on) {
                result = TurboOn(c);
            } else if (!TurboOff(c)) {
                result = EXIT_COMMAND;
            }
            // TurboOn() reports an exit code and TurboOff() a bool; from here on both are an exit
            // code, with what the monitor reported as the text if there was any.
            if (result != EXIT_OK) {
                message = ui->Take();
                if (message.empty()) message = "The monitor did not take the turbo command";
            }
            return result;
        });
        Clear();
    }

    py::object Stats(double seconds, int pulses) {
        EnsureLink();
        auto json = std::make_shared<std::string>();
        RunChecked([this, seconds, pulses, json](CMonitorChannel& ch, std::string& message) {
            // Checked before the wait for live values, so a pulse count given in the wrong mode is
            // refused at once instead of after up to 10 s.
            if (pulses > 0 && !IsPulseStatsMode(ch)) {
                message = "The monitor measures " + ch.GetModeName() +
                          ": a run is counted in seconds (seconds=).";
                return int(EXIT_USAGE);
            }
            if (!WaitLive(ch)) {
                message = "The monitor sent no value in 10 s.";
                return int(EXIT_NO_VALUES);
            }
            // The run's own limit is used, not the seconds asked for. A limit of 0 means no time
            // limit here: the loop below tests the clock only when it is above 0.
            const double limit = StartStatsRun(ch, seconds, pulses).limit;
            const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(limit));
            // Ends when the run completes by itself, the link goes, the monitor falls silent, the
            // limit passes, or WorkerSlice() reports Ctrl-C or close(). In the last two cases the
            // run may still be active, which is why it is stopped explicitly afterwards.
            while (StatsRunning(ch) && !ch.m_bLinkLost && !ch.m_bStalled) {
                if (limit > 0 && Clock::now() >= until) break;
                if (!WorkerSlice()) break;
            }
            if (StatsRunning(ch)) StopAllStatistics({&ch});
            std::string text;
            *json = StatsResult(ch, text).dump();
            // The result was already written as JSON, but a lost link or a stall makes
            // RunChecked() throw, and Python then gets the exception instead of the dict. After
            // Ctrl-C it gets KeyboardInterrupt.
            return EndOfRun(ch, message);
        });
        // The buffer is not cleared after a statistics run, so values that arrived during it can
        // still be read.
        return py::module_::import("json").attr("loads")(*json);
    }

    void Record(RecordOptions r, const RecordGiven& given) {
        EnsureLink();
        int durationFields[4], statsRun[4];
        std::string refusal;
        // Checks that need no monitor run on the Python thread and throw before a request is
        // queued. They also fill the two arrays of four fields that the work receives by value.
        if (const int refused = CheckRecordOptions(r, durationFields, statsRun, refusal);
            refused != EXIT_OK)
            Raise(refused, refusal);
        RunChecked([this, r, given, durationFields = std::to_array(durationFields),
                    statsRun = std::to_array(statsRun)](CMonitorChannel& ch, std::string& message) {
            // The flag is read and written only on the worker, so it needs no lock. It keeps a
            // second recording on the same monitor from installing the handlers again.
            if (!m_bProcessingHandlers) {
                InstallProcessingHandlers(m_cli->Dispatch(), nullptr, nullptr);
                m_bProcessingHandlers = true;
            }
            // Comes before zeroing, configuration and turbo, so a recording this monitor cannot
            // make is refused without those steps having changed anything.
            if (const int refused = CheckRecordingOnMonitor(ch, r, given, message);
                refused != EXIT_OK)
                return refused;
            if (r.zero) ZeroMonitor(ch);
            ConfigureRecording(ch, r, durationFields.data(), statsRun.data());
            if (r.turbo) {
                if (const int refused = TurboOn(ch); refused != EXIT_OK) {
                    message = m_pUi->Take();
                    if (message.empty()) message = "The monitor did not take the turbo command";
                    return refused;
                }
            }
            // Turbo goes off however the recording ends, while the link is there to take it.
            auto endTurbo = [&] {
                // The link is tested when the lambda is called, not when it is made, because it
                // may go away during the recording.
                if (r.turbo && !ch.m_bLinkLost) TurboOff(ch);
            };
            if (!WaitLive(ch)) {
                endTurbo();
                message = "The monitor sent no value in 10 s: nothing recorded.";
                return int(EXIT_NO_VALUES);
            }
            // The call's result and the channel's flag both have to say that recording started.
            // Otherwise turbo is switched off again before the failure is returned.
            if (!ToggleAcquisition(ch) || !ch.m_bRecording) {
                endTurbo();
                message = "The recording did not start";
                return int(EXIT_FAILURE_GENERAL);
            }
            // WorkerSlice() stands last, so a recording that has already ended or a link already
            // lost is seen without another wait.
            while (ch.m_bRecording && !ch.m_bLinkLost && !ch.m_bStalled && WorkerSlice()) {
            }
            if (ch.m_bLinkLost || ch.m_bStalled) {
                // The file ends at its last real line.
                if (!ch.m_bLinkLost) endTurbo();
                const int result = EndOfRun(ch, message);
                Processing(ch).m_recorder.StopWriter();
                return result;
            }
            // Still recording here means that Ctrl-C or close() ended the loop; a second toggle
            // stops the acquisition. After Ctrl-C the file is closed in the normal way and
            // RunOnWorker() then raises KeyboardInterrupt.
            if (ch.m_bRecording) ToggleAcquisition(ch);  // interrupted: stop; every line is on disk
            Processing(ch).m_recorder.StopWriter();
            CloseAcquisitionFile(ch);
            endTurbo();
            // Asked after the writer was stopped and the file closed, so the answer covers the end
            // of the file as well. Turbo is already off by then, and a write failure does not
            // leave the stream running.
            if (Processing(ch).m_recorder.Failed()) {
                message = "The acquisition file could not be written: " + r.file;
                return int(EXIT_FAILURE_GENERAL);
            }
            return int(EXIT_OK);
        });
        // Values that also went to the file are not left for read(). This is skipped when the
        // recording fails, as RunChecked() throws.
        Clear();
    }

    // Drops the values read so far and not taken.
    void Clear() {
        // Both vectors and the head change together under the lock; a head left behind would make
        // Buffered() wrap round below zero. The count of dropped values is left alone and covers
        // the whole life of the object.
        std::lock_guard<std::mutex> lock(m_lock);
        m_t.clear();
        m_v.clear();
        m_nHead = 0;
    }

    size_t Dropped() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nDropped;
    }

    size_t Pending() {
        std::lock_guard<std::mutex> lock(m_lock);
        return Buffered();
    }

private:
    // A monitor to read from: open, with values waiting or a link to bring more.
    void Ensure() {
        // Stricter than needed for the buffer, looser than EnsureLink(): a lost link is tolerated
        // while there are values left, so a script can read up to the last one.
        if (!m_cli) throw KestravaError(ErrorKind::Error, "The monitor is closed");
        NoteLost();
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_bLost && Buffered() == 0) throw KestravaError(ErrorKind::LinkLost, m_lostText);
    }
    // A monitor to send to: open, its link there.
    void EnsureLink() {
        if (!m_cli) throw KestravaError(ErrorKind::Error, "The monitor is closed");
        NoteLost();
        std::lock_guard<std::mutex> lock(m_lock);
        // Unlike Ensure(), waiting values do not help here, because a command needs the link
        // itself.
        if (m_bLost) throw KestravaError(ErrorKind::LinkLost, m_lostText);
    }

    // Under m_lock: the link is gone, by its event or by the channel's own mark
    // (set before the event reaches this session).
    bool Lost() const { return m_bLost || (m_pChannel && m_pChannel->m_bLinkLost); }
    // Not under m_lock: takes the channel's mark over with its text.
    void NoteLost() {
        if (!m_pChannel || !m_pChannel->m_bLinkLost) return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_bLost) return;
        }
        // Fetched without m_lock, then the flag is tested again: the LinkLost event may have come
        // in between, and its text is then kept.
        const std::string text = m_pChannel->LinkLostText();
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bLost) m_lostText = text;
        m_bLost = true;
    }

    static std::string Seconds(double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", s);
        return text;
    }

    // Under m_lock.
    size_t Buffered() const { return m_t.size() - m_nHead; }

    void OnEvent(const SessionEvent& e) {
        // The time is taken before waiting for the lock, so a reader that holds it does not shift
        // the stamp. The steady clock keeps the times increasing if the system time is changed.
        const double t = std::chrono::duration<double>(Clock::now() - m_t0).count();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            switch (e.kind) {
                case SessionEvent::Kind::Value:
                    // At the limit the oldest unread value is skipped by moving the head, so the
                    // newest ones are kept and the count of unread values stays at the limit.
                    if (Buffered() >= kBufferLimit) {
                        ++m_nHead;
                        ++m_nDropped;
                    }
                    // Taken values are let go of once they are half the buffer.
                    if (m_nHead > 4096 && m_nHead * 2 > m_t.size()) {
                        m_t.erase(m_t.begin(), m_t.begin() + static_cast<long>(m_nHead));
                        m_v.erase(m_v.begin(), m_v.begin() + static_cast<long>(m_nHead));
                        m_nHead = 0;
                    }
                    m_t.push_back(t);
                    m_v.push_back(e.value);
                    break;
                case SessionEvent::Kind::LinkLost:
                    m_bLost = true;
                    m_lostText = e.text;
                    break;
                case SessionEvent::Kind::Done:
                    // Stored by request number, so a result that arrives before anyone waits for
                    // it is still found.
                    m_done[e.request] = e.result;
                    break;
                case SessionEvent::Kind::Stalled:
                case SessionEvent::Kind::Resumed:
                    // Silence is not turned into an error here. Readers find it through their own
                    // timeout, and runs on the worker look at the channel's m_bStalled.
                    break;
            }
        }
        // All waiters are woken, since the Python thread and a run on the worker can wait on the
        // same condition variable for different things. It is done after the lock is released, so
        // they can go on at once.
        m_cv.notify_all();
    }

    // Waits (GIL released) until the predicate holds under m_lock, or `seconds`
    // pass; looks at Ctrl-C between slices. False when the time passed.
    template <typename Predicate>
    bool Wait(Predicate predicate, double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
        for (;;) {
            bool held = false;
            {
                // The GIL is released before m_lock is taken, and as the lock is declared later it
                // is destroyed first, so m_lock is free again before the GIL is taken back. The
                // other order could deadlock with a Python thread that holds the GIL and wants
                // m_lock.
                py::gil_scoped_release release;
                std::unique_lock<std::mutex> lock(m_lock);
                // Each pass waits to the nearer of the end time and one slice: 0.25 s becomes
                // waits of about 100, 100 and 50 ms. The predicate is tested before sleeping, so a
                // condition that already holds returns at once.
                held = m_cv.wait_until(lock, std::min(until, Clock::now() + kSlice), predicate);
            }
            if (held) return true;
            if (Clock::now() >= until) return false;
            // Needs the GIL, so it comes after the scope above. A pending Ctrl-C leaves as a
            // Python exception and passes through the caller's cleanup.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

    // On the worker: one wait slice on the value events; false when the
    // script closes the monitor or was interrupted.
    bool WorkerSlice() {
        std::unique_lock<std::mutex> lock(m_lock);
        // Tested before waiting as well as after: a flag raised while the run was busy elsewhere
        // has already sent its notification, and the wait would sleep through a full slice.
        if (m_bClosing || m_bCancelRun) return false;
        m_cv.wait_for(lock, kSlice);
        return !m_bClosing && !m_bCancelRun;
    }

    // On the worker: waits for the monitor's live values, as the tool's runs
    // do, and gives the session its value events back afterwards.
    bool WaitLive(CMonitorChannel& ch) {
        std::function<void(float, float)> events;
        {
            // The handler is copied under the channel's process lock, and put back under the same
            // lock below if no value came. Without that, the session would stop receiving value
            // events after a failed wait.
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            events = ch.m_onSample;
        }
        const bool arrived = WaitForLiveValues(ch, kFirstValueSeconds, events);
        if (!arrived) {
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            ch.m_onSample = events;
        }
        return arrived;
    }

    // On the worker, after a run: the result for a lost link or a silent monitor.
    static int EndOfRun(CMonitorChannel& ch, std::string& message) {
        // A lost link is tested before a stall, so if both marks are set the script gets LinkLost
        // and not NoValues.
        if (ch.m_bLinkLost) {
            message = EndRunsOnLinkLost(ch);
            return EXIT_LINK_LOST;
        }
        if (ch.m_bStalled) {
            message = EndRunsOnStall(ch);
            return EXIT_NO_VALUES;
        }
        return EXIT_OK;
    }

    using Work = std::function<int(CMonitorChannel&, std::string&)>;

    // Runs work on the session's worker and waits for its result. Ctrl-C asks
    // the work to end (a run stops where it is) and waits for it.
    int RunOnWorker(Work work, std::string* message = nullptr) {
        // Shared between this call and the request, which writes its message here on the worker.
        // It is read only after the result has arrived.
        auto text = std::make_shared<std::string>();
        const uint64_t id = m_cli->Session().Request(
            [work = std::move(work), text](CMonitorChannel& c) { return work(c, *text); });
        int result = EXIT_FAILURE_GENERAL;
        // This predicate has a side effect: when it finds the result it takes it out of m_done. It
        // can therefore succeed only once per request, and a further wait on it would not end. It
        // runs under m_lock.
        auto done = [&] {
            auto it = m_done.find(id);
            if (it == m_done.end()) return false;
            result = it->second;
            m_done.erase(it);
            return true;
        };
        try {
            // In effect without a time limit: 1e9 s is about 31 years, and as 1e18 ns it still
            // fits a signed 64-bit count.
            Wait(done, 1e9);
        } catch (py::error_already_set&) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // WorkerSlice() sees this and ends the run. Work that does not use slices carries
                // on to its normal end.
                m_bCancelRun = true;
            }
            m_cv.notify_all();
            {
                py::gil_scoped_release release;
                std::unique_lock<std::mutex> lock(m_lock);
                // Ctrl-C was raised after a slice in which the predicate was false, so the result
                // has not been taken yet and this wait will find it. Waiting matters because the
                // work may use objects that the caller is about to give up. The flag is lowered
                // under the same lock, so the next run is not cancelled at its start.
                m_cv.wait(lock, done);
                m_bCancelRun = false;
            }
            throw;
        }
        if (message) *message = *text;
        return result;
    }

    // The usual path for a command: a result other than EXIT_OK becomes an exception, so code
    // after this call runs only on success.
    void RunChecked(Work work) {
        std::string message;
        const int result = RunOnWorker(std::move(work), &message);
        if (result != EXIT_OK) Raise(result, message);
    }

    // Needs the session, for the channel's open error, and so has to be called before Close(). The
    // place named is the first given of TCP address, Bluetooth dongle, demo family and port.
    std::string ConnectFailure(int result) {
        CMonitorChannel& channel = m_cli->Channel();
        const std::string where = !m_options.tcp.empty() ? m_options.tcp
                                  : m_options.bleGiven ? "the Bluetooth dongle " + m_options.dongle
                                  : !m_options.demo.empty() ? "the simulated " + m_options.demo
                                                            : m_options.port;
        switch (result) {
            case EXIT_PORT:
                if (channel.LastOpenError() != SerialOpenError::None)
                    return DescribeSerialOpenError(channel.LastOpenError(), m_options.port);
                return "Cannot open " + where;
            case EXIT_NO_ANSWER:
                return "No monitor answered on " + where;
            case EXIT_USAGE:
                if (!m_options.demo.empty())
                    return "Unknown monitor family '" + m_options.demo + "'";
                return "Not a monitor's address: " + where;
            default:
                return "Cannot connect to " + where;
        }
    }

    // Removes values from the front of the buffer and returns them as a pair of numpy arrays,
    // times first.
    py::tuple Take(size_t n) {
        // The arrays are allocated before the lock is taken, so the thread that delivers values
        // does not wait for numpy.
        py::array_t<double> t(static_cast<py::ssize_t>(n)), v(static_cast<py::ssize_t>(n));
        std::lock_guard<std::mutex> lock(m_lock);
        n = std::min(n, Buffered());
        // The unread values are contiguous, so one copy per array is enough. Moving the head
        // afterwards marks them as taken.
        std::memcpy(t.mutable_data(), m_t.data() + m_nHead, n * sizeof(double));
        std::memcpy(v.mutable_data(), m_v.data() + m_nHead, n * sizeof(double));
        m_nHead += n;
        return py::make_tuple(t, v);
    }

    CliOptions m_options;
    std::unique_ptr<CScriptUi> m_pUi;  // outlives the session that shows through it
    std::unique_ptr<CCliSession> m_cli;
    CMonitorChannel* m_pChannel = nullptr;  // m_cli's, while it is there
    bool m_bProcessingHandlers = false;  // on the worker
    Clock::time_point m_t0;

    // Guards the buffer, the request results and the state flags. It is taken both by threads that
    // hold the GIL and by threads that do not.
    std::mutex m_lock;
    std::condition_variable m_cv;
    // Parallel vectors: the same index in each is one value, its time in seconds and its reading.
    // Whatever changes the length of one has to change the other.
    std::vector<double> m_t, m_v;    // guarded by m_lock, from m_nHead on
    size_t m_nHead = 0;              // guarded by m_lock
    size_t m_nDropped = 0;           // guarded by m_lock
    std::map<uint64_t, int> m_done;  // results of finished requests, guarded by m_lock
    bool m_bLost = false;            // guarded by m_lock
    std::string m_lostText;          // guarded by m_lock
    bool m_bClosing = false;         // guarded by m_lock
    bool m_bCancelRun = false;       // guarded by m_lock
};

// values(): an iterator over the values as they arrive.
class CValueIterator {
public:
    CValueIterator(std::shared_ptr<CMonitor> monitor, std::optional<double> seconds,
                   std::optional<long> count, double timeout)
        : m_monitor(std::move(monitor)), m_count(count), m_timeout(timeout) {
        // The period starts when values() is called, not at the first step of the loop.
        if (seconds)
            m_until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(*seconds));
    }
    py::tuple Next() {
        // Tested before waiting, so the iterator stops right after the last value wanted, and a
        // count of 0 gives no values at all.
        if (m_count && m_nTaken >= *m_count) throw py::stop_iteration();
        double t = 0, v = 0;
        if (!m_monitor->Next(t, v, m_timeout, m_until)) throw py::stop_iteration();
        ++m_nTaken;
        return py::make_tuple(t, v);
    }

private:
    // Shared ownership keeps the monitor alive while a loop still uses the iterator, even if the
    // script has let go of the monitor itself.
    std::shared_ptr<CMonitor> m_monitor;
    std::optional<Clock::time_point> m_until;
    std::optional<long> m_count;
    double m_timeout;
    long m_nTaken = 0;
};

// Turns the arguments of open() into the tool's options and returns a connected monitor. Arguments
// are checked before a session is made, so a wrong combination raises ValueError without touching
// a port.
std::shared_ptr<CMonitor> OpenMonitor(const std::optional<std::string>& port, int baud,
                                      const std::optional<std::string>& tcp, bool ble,
                                      const std::optional<std::string>& dongle,
                                      const std::optional<std::string>& demo,
                                      const std::optional<std::string>& demoHead,
                                      const std::optional<std::string>& trace) {
    if (baud != 0 && baud != 9600 && baud != 57600 && baud != 115200)
        throw py::value_error("baud is 9600, 57600 or 115200");
    // Exactly one kind of connection has to be chosen; giving none and giving two are refused
    // alike.
    const int chosen = (port ? 1 : 0) + (tcp ? 1 : 0) + (ble ? 1 : 0) + (demo ? 1 : 0);
    if (chosen != 1) throw py::value_error("open() wants one of: a port, tcp=, ble=True or demo=");
    CliOptions options;
    options.port = port.value_or("");
    options.baud = baud;
    options.tcp = tcp.value_or("");
    options.bleGiven = ble;
    options.dongle = dongle.value_or("");
    options.demo = demo.value_or("");
    options.demoHead = demoHead.value_or("");
    options.trace = trace.value_or("");
    options.commandLine = "python3 kestrava.open";
    // A script sees a lost link at once (LinkLost) and decides itself.
    options.reconnectSeconds = 0;
    // A port written "tcp:HOST:PORT" becomes the address "HOST:PORT" and the port is emptied, so
    // from here on it is treated like tcp=. Searching backwards from position 0 tests only the
    // start of the string.
    if (options.port.rfind("tcp:", 0) == 0) {
        options.tcp = options.port.substr(4);
        options.port.clear();
    }
    auto monitor = std::make_shared<CMonitor>(options);
    monitor->Open();
    return monitor;
}

py::list Ports(bool probe, bool all, const std::vector<std::string>& paths) {
    PrepareTool();
    PortsOptions p;
    p.probe = probe;
    p.all = all;
    p.paths = paths;
    // Lines are gathered in a C++ vector because the callback runs without the GIL, when a Python
    // list may not be touched. The list is filled afterwards, with the GIL held again.
    std::vector<std::string> lines;
    {
        py::gil_scoped_release release;
        const CliOptions options;
        ListPorts(p, options, [&lines](const std::string& line) { lines.push_back(line); });
    }
    py::list out;
    for (const std::string& line : lines) out.append(line);
    return out;
}

}  // namespace

PYBIND11_MODULE(kestrava, m) {
    m.doc() =
        "Laser power and energy monitors for lab scripts: one session per monitor, kept open.";

    // The exceptions: Error and one class per exit code of kestrava-cli.
    py::object base;
    for (size_t i = 0; i < std::size(kErrorClasses); ++i) {
        const ErrorClass& e = kErrorClasses[i];
        const std::string qualified = std::string("kestrava.") + e.name;
        PyObject* cls = PyErr_NewExceptionWithDoc(
            qualified.c_str(), e.doc, i == 0 ? PyExc_RuntimeError : base.ptr(), nullptr);
        if (!cls) throw py::error_already_set();
        // This keeps the reference that creation returned. The borrowed object below adds one of
        // its own, so the class survives when that object goes out of scope.
        g_errors[i] = cls;  // a reference kept for the process
        py::object obj = py::reinterpret_borrow<py::object>(cls);
        obj.attr("exit_code") = e.exitCode;
        m.attr(e.name) = obj;
        if (i == 0) base = obj;
    }
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Other exception types are not caught here and leave the translator again, which lets
            // pybind11 try its other translators.
            if (p) std::rethrow_exception(p);
        } catch (const KestravaError& e) {
            PyErr_SetString(g_errors[static_cast<size_t>(e.kind)], e.what());
        }
    });

    py::class_<CValueIterator>(m, "ValueIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &CValueIterator::Next);

    py::class_<CMonitor, std::shared_ptr<CMonitor>>(
        m, "Monitor", "One monitor, connected until close() or the end of a with block.")
        .def_property_readonly("info", &CMonitor::Info,
                               "The identity and settings, as `kestrava-cli info --json`.")
        .def_property_readonly("closed", &CMonitor::Closed)
        .def_property_readonly("dropped", &CMonitor::Dropped,
                               "Values dropped because the buffer was full (read more often).")
        .def_property_readonly("pending", &CMonitor::Pending, "Values received and not read yet.")
        .def("read", &CMonitor::Read, py::arg("count") = py::none(),
             py::arg("seconds") = py::none(), py::arg("timeout") = kFirstValueSeconds,
             "(t, v): numpy arrays of seconds since open and values in info['unit']: the next "
             "`count` values, "
             "or those received until `seconds` have passed. Values wait in a buffer from open() "
             "(and from "
             "set(), zero() and turbo()) on.")
        .def(
            "values",
            [](std::shared_ptr<CMonitor> self, std::optional<double> seconds,
               std::optional<long> count,
               double timeout) { return CValueIterator(std::move(self), seconds, count, timeout); },
            py::arg("seconds") = py::none(), py::arg("count") = py::none(),
            py::arg("timeout") = kFirstValueSeconds,
            "An iterator of (t, v) as values arrive, for `seconds` or `count` values (else until "
            "broken off).")
        .def(
            "set",
            [](CMonitor& self, std::optional<int> wavelength, const py::object& range,
               std::optional<std::string> mode, std::optional<float> multiplier,
               std::optional<float> offset, std::optional<float> trigger,
               const py::object& anticipation, const py::object& attenuator,
               const py::object& filter, std::optional<int> rate,
               std::optional<float> beamDiameter) {
                SetOptions s;
                s.wavelength = wavelength;
                if (!range.is_none()) {
                    // In Python bool is a subclass of int, so True would pass the integer test and
                    // become the text "True". It is refused first; a row such as 3 is passed on as
                    // "3", the form the command-line option has.
                    if (py::isinstance<py::bool_>(range) ||
                        !(py::isinstance<py::int_>(range) || py::isinstance<py::str>(range)))
                        throw py::value_error("range is 'auto' or a row of the range table");
                    s.range = py::str(range).cast<std::string>();
                }
                s.mode = mode.value_or("");
                s.multiplier = multiplier;
                s.offset = offset;
                s.trigger = trigger;
                // Switches the script left out become empty strings, and the optional numbers stay
                // without a value.
                s.anticipation = OnOff(anticipation, "anticipation");
                s.attenuator = OnOff(attenuator, "attenuator");
                s.filter = OnOff(filter, "filter");
                s.rate = rate;
                s.beamDiameter = beamDiameter;
                self.Set(s);
            },
            py::kw_only(), py::arg("wavelength") = py::none(), py::arg("range") = py::none(),
            py::arg("mode") = py::none(), py::arg("multiplier") = py::none(),
            py::arg("offset") = py::none(), py::arg("trigger") = py::none(),
            py::arg("anticipation") = py::none(), py::arg("attenuator") = py::none(),
            py::arg("filter") = py::none(), py::arg("rate") = py::none(),
            py::arg("beam_diameter") = py::none(),
            "Changes settings as `kestrava-cli set` does; a refused value raises RefusedValue and "
            "sends nothing.")
        .def("zero", &CMonitor::Zero, py::arg("clear") = false,
             "Zeroes the detector offset (or clears it).")
        .def("turbo", &CMonitor::Turbo, py::arg("on"),
             "Switches the binary (turbo) stream on or off.")
        .def(
            "stats",
            [](CMonitor& self, std::optional<double> seconds, std::optional<int> pulses) {
                if (seconds && pulses)
                    throw py::value_error("stats() wants seconds= or pulses=, not both");
                // The negated form also refuses NaN. The upper limit is 31,536,000 s.
                if (seconds && !(*seconds > 0 && *seconds <= 365.0 * 86400))
                    throw py::value_error("seconds is above 0 and at most 365 days");
                if (pulses && (*pulses < 1 || *pulses > 1000000))
                    throw py::value_error("pulses is from 1 to 1000000");
                // With neither argument given both are 0, and StartStatsRun() determines the limit
                // of the run.
                return self.Stats(seconds.value_or(0), pulses.value_or(0));
            },
            py::kw_only(), py::arg("seconds") = py::none(), py::arg("pulses") = py::none(),
            "One statistics run; a dict as `kestrava-cli stats --json`.")
        .def(
            "record",
            [](CMonitor& self, const std::string& file, std::optional<int> rate,
               std::optional<std::string> per, std::optional<std::string> duration,
               std::optional<int> every, std::optional<int> pulses, bool index, bool date,
               bool second, bool stats, std::optional<std::string> statsRun,
               std::optional<int> statsPulses, bool zero, bool turbo) {
                RecordOptions r;
                r.file = file;
                RecordGiven given;
                // The doubled parentheses mark the assignment as intended. Each line notes whether
                // the script gave the option and replaces the default only if it did, so the later
                // check against the monitor can tell a given value from a default.
                if ((given.rate = rate.has_value())) r.rate = *rate;
                if ((given.per = per.has_value())) r.per = *per;
                if ((given.duration = duration.has_value())) r.duration = *duration;
                if ((given.every = every.has_value())) r.every = *every;
                if ((given.pulses = pulses.has_value())) r.pulses = *pulses;
                if ((given.statsRun = statsRun.has_value())) r.statsRun = *statsRun;
                if ((given.statsPulses = statsPulses.has_value())) r.statsPulses = *statsPulses;
                if (r.rate < 1 || r.rate > 1000) throw py::value_error("rate is from 1 to 1000");
                if (r.per != "second" && r.per != "minute" && r.per != "hour" && r.per != "day")
                    throw py::value_error("per is 'second', 'minute', 'hour' or 'day'");
                r.index = index, r.date = date, r.second = second;
                r.stats = stats, r.zero = zero, r.turbo = turbo;
                // The Python function has no argument for this, so an existing file does not have
                // to be confirmed by the script.
                r.overwrite = true;
                self.Record(r, given);
            },
            py::arg("file"), py::kw_only(), py::arg("rate") = py::none(),
            py::arg("per") = py::none(), py::arg("duration") = py::none(),
            py::arg("every") = py::none(), py::arg("pulses") = py::none(), py::arg("index") = false,
            py::arg("date") = false, py::arg("second") = false, py::arg("stats") = false,
            py::arg("stats_run") = py::none(), py::arg("stats_pulses") = py::none(),
            py::arg("zero") = false, py::arg("turbo") = false,
            "Records an acquisition file as `kestrava-cli record` does, waiting until it is "
            "complete.")
        .def("clear", &CMonitor::Clear, "Drops the values received and not read yet.")
        .def(
            "close", [](CMonitor& self) { self.Close(); },
            "Stops the stream and disconnects; safe to call again.")
        .def("__enter__", [](std::shared_ptr<CMonitor> self) { return self; })
        .def("__exit__", [](CMonitor& self, const py::args&) {
            // Runs on a normal end and on an exception alike; returning false lets an exception
            // from the with block go on to the script.
            self.Close();
            return false;
        });

    m.def("open", &OpenMonitor, py::arg("port") = py::none(), py::kw_only(), py::arg("baud") = 0,
          py::arg("tcp") = py::none(), py::arg("ble") = false, py::arg("dongle") = py::none(),
          py::arg("demo") = py::none(), py::arg("demo_head") = py::none(),
          py::arg("trace") = py::none(),
          "Connects to one monitor: a serial port (\"/dev/ttyUSB0\", or \"tcp:HOST[:PORT]\"), "
          "tcp=\"HOST[:PORT]\", "
          "ble=True with dongle=PATH, or demo=FAMILY (the built-in simulated monitor).");
    // Works without an open monitor: PrepareTool() runs inside, so the connection types are
    // registered even if open() has not been called.
    m.def("ports", &Ports, py::arg("probe") = false, py::kw_only(), py::arg("all") = false,
          py::arg("paths") = std::vector<std::string>{},
          "The lines of `kestrava-cli ports` (with probe=True: of `ports --probe`, the monitors "
          "that answered). "
          "paths adds ports enumeration cannot see.");
}
