// The record of one monitor connection: link, identity, register image,
// measurement settings, acquisition settings and state, and the per-channel
// processing objects. Every other part of the system reaches a monitor
// through a CMonitorChannel.
//
// Fields shared between threads (the user-interface thread, the reader
// thread, the acquisition thread and the transport threads) are std::atomic;
// strings and arrays change on the user-interface thread only. The
// processing state (filter ring, statistics, series, displays) is guarded by
// m_processLock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/BinarySample.h"
#include "monitor/ChannelNotice.h"
#include "monitor/CommandExchange.h"
#include "monitor/LineCutter.h"
#include "monitor/MeasureModeState.h"
#include "monitor/MonitorFamily.h"
#include "monitor/Pauses.h"
#include "monitor/RegisterImage.h"
#include "monitor/SharedText.h"
#include "platform/SerialPort.h"

class CClock;
class CUserInterface;
class CFrameBus;
class CChannelProcessing;
class CStatistics;
class CChannelTransport;

constexpr int MAX_CHANNELS = 4;

// How a channel reaches its monitor.
enum class LinkKind : int { None, Serial, Tcp, Bluetooth };

// The unit of a power acquisition's rate; its value is the unit's length in seconds.
enum class RateUnit : int { Second = 1, Minute = 60, Hour = 3600, Day = 86400 };
constexpr int RateUnitSeconds(RateUnit unit) { return static_cast<int>(unit); }
// The unit of a snapshot's four flags: the first one set, seconds when none is
// (a hand-edited or damaged file would otherwise give a rate of no length).
constexpr RateUnit RateUnitOfFlags(bool second, bool minute, bool hour, bool day) {
    return second ? RateUnit::Second
           : minute ? RateUnit::Minute
           : hour   ? RateUnit::Hour
           : day    ? RateUnit::Day
                    : RateUnit::Second;
}
constexpr int INVALID_HANDLE_VALUE = -1;

// The end of StartTurbo(): on, or why not.
struct TurboStart {
    enum class Result {
        On,
        AutoRangeOnly,   // water-cooled heads and dBm: the automatic range cannot be left
        NoBinaryStream,  // the monitor has none
        RangeRefused,    // the range to fix was not taken
        NotTaken,        // the monitor did not take the turbo command
    };
    Result result = Result::NotTaken;
    std::string fixedRange;  // the range the automatic range was left at ("3 W"), or empty
};

class CMonitorChannel {
public:
    CMonitorChannel();
    // A channel with its own services (a session's clock, user interface and bus).
    CMonitorChannel(CClock* clock, CUserInterface* ui, CFrameBus* bus);
    ~CMonitorChannel();
    CMonitorChannel(const CMonitorChannel&) = delete;
    CMonitorChannel& operator=(const CMonitorChannel&) = delete;

    // ---- services (default: the process-wide ones) ----
    CClock* m_pClock;
    CUserInterface* m_pUi;
    CFrameBus* m_pBus;
    void Sleep(uint32_t ms) const;
    // The pause the monitor's family needs after a step (monitor/Pauses.h).
    void PauseAfter(PauseStep step) const;

    // ---- notices to the owner (monitor/ChannelNotice.h) ----
    // The one way the channel tells the user something: the notice, named
    // after this channel, goes to the sink (any thread). The questions that
    // need an answer (AskNumber, ...) stay calls on m_pUi.
    void Report(ChannelNotice notice) const;
    void Report(const std::string& message) const;
    // The owner's sink; null sets the default back, which shows every notice
    // on m_pUi (the process-wide user interface when m_pUi is null).
    void SetNoticeSink(NoticeSink sink);
    // The sink in use, for an owner that wraps it.
    NoticeSink CurrentNoticeSink() const;

    // ---- 1. power-acquisition settings ----
    std::atomic<bool> m_bAcqTimeColumns{false};
    std::atomic<bool> m_bAcqIndex{false}, m_bAcqDate{false}, m_bAcqSecond{false};
    std::atomic<int> m_nAcqReserved2{0};
    // The unit the acquisition rate counts lines per (one choice of four).
    std::atomic<RateUnit> m_rateUnit{RateUnit::Second};
    std::atomic<bool> m_bAcqMeasurement{true};
    std::atomic<int> m_nAcqRate{10};
    std::atomic<int> m_nAcqDays{0}, m_nAcqHours{0}, m_nAcqMinutes{10}, m_nAcqSeconds{0};
    std::string m_strPowerFile;

    // ---- 2. energy-acquisition settings ----
    std::atomic<bool> m_bEnergyTimeColumns{false};
    std::atomic<bool> m_bEnergyIndex{false}, m_bEnergyDate{false};
    std::atomic<int> m_nEnergyReserved{0};
    std::atomic<bool> m_bEnergySecond{false}, m_bEnergyMeasurement{true};
    std::atomic<int> m_nPulseDecimation{1};
    std::atomic<int> m_nPulseTotal{10000};
    std::string m_strEnergyFile;

    // ---- 3. statistics-run settings (power-type and energy-type runs) ----
    std::atomic<bool> m_bStatPowerContinuous{false}, m_bStatPowerSave{false};
    std::atomic<int> m_nStatDays{0}, m_nStatHours{0}, m_nStatMinutes{1}, m_nStatSeconds{0};
    std::string m_strStatPowerFile;
    std::atomic<bool> m_bStatEnergyContinuous{false}, m_bStatEnergySave{false};
    std::atomic<int> m_nStatPulses{100};
    std::string m_strStatEnergyFile;

    // ---- 4. acquisition state ----
    std::atomic<int> m_nAcqChannel{0};
    std::atomic<bool> m_bRecording{false};
    std::atomic<int> m_nAcqCount{0};
    std::atomic<uint32_t> m_dwAcqStartTick{0};
    std::atomic<int> m_nAcqStartFrame{0};  // m_nFrameCount when the acquisition started
    std::atomic<int64_t> m_liAcqStart{0};
    std::string m_strHeaderLines[15];
    std::atomic<float> m_fAcqProgress{0.0f};
    std::atomic<bool> m_bRateLimited{false};

    // ---- 5. register image ----
    CRegisterImage m_regs;

    // ---- 6-8. processing objects: filter ring, statistics, series, displays ----
    std::unique_ptr<CChannelProcessing> m_pProcessing;
    mutable std::recursive_mutex m_processLock;
    // Called after every processed value (value, raw value), under m_processLock.
    std::function<void(float value, float raw)> m_onSample;
    // A second listener of the processed values, with the same rules (the
    // window's ratio of two monitors).
    std::function<void(float value, float raw)> m_onSampleTap;
    // Values processed since the channel was made (any thread may read it).
    std::atomic<uint64_t> m_nValuesProcessed{0};
    // Called when a statistics run ends, or a continuous run begins anew, with
    // the run's figures, under m_processLock.
    std::function<void(CStatistics& run)> m_onStatisticsRunEnd;
    // What the text stream of this link brought that gave no value: line
    // breaks seen, and lines that were no value of the family. Read by hints
    // to the user; reset when a link begins.
    std::atomic<uint32_t> m_nStreamCrs{0};
    std::atomic<uint32_t> m_nStreamLfs{0};
    std::atomic<uint32_t> m_nIgnoredLines{0};
    void NoteStreamBreaks(std::string_view bytes);

    // ---- 9. link, identity and measurement settings ----
    std::atomic<int> m_hComPort{INVALID_HANDLE_VALUE};
    std::atomic<bool> m_bEthernetBusy{false};
    std::atomic<bool> m_bBluetoothBusy{false};
    std::atomic<bool> m_bReaderPaused{false};
    // The measurement mode, one value (Mode(), SetMode(), UpdateMode()).
    std::atomic<MeasureModeState> m_mode{MeasureModeState{}};
    std::atomic<int> m_nFamily{FAMILY_NONE};
    std::atomic<int> m_nHeadType{HEAD_UNKNOWN};
    CSharedText m_strModelName;
    // Written by the worker that identifies the monitor, read by the window's
    // paint and the About box: guarded texts, as the model name.
    CSharedText m_strVersion;
    CSharedText m_strFirmware;
    CSharedText m_strUnit;
    std::atomic<bool> m_bSettingsRead{false};
    std::atomic<bool> m_bBinaryCapable{false};
    std::atomic<bool> m_bBinaryStream{false};
    std::atomic<bool> m_bAutoScale{false};
    std::atomic<bool> m_bAnticipation{false};
    std::atomic<bool> m_bAttenuator{false};
    std::atomic<bool> m_bMultiplierOn{false};
    std::atomic<bool> m_bOffsetOn{false};
    std::atomic<bool> m_bTriggerAvailable{false};
    std::atomic<float> m_fMultiplier{1.0f};
    std::atomic<float> m_fOffset{0.0f};
    std::atomic<float> m_fTriggerLevel{2.0f};
    std::atomic<float> m_fRepRate{0.0f};
    std::atomic<int> m_nRealTimeStyle{0};
    std::atomic<bool> m_bLoadedFromFile{false};
    std::atomic<int> m_nByteDelayMs{4};
    std::atomic<bool> m_bDeviceFilter{false};
    std::atomic<bool> m_bSoftwareFilter{true};
    // The link the channel is connected by, when it is no serial port: TCP
    // (m_pSocket is its link object) or Bluetooth (m_pBleLink); None while the
    // link is a serial port or there is none (m_hComPort tells).
    std::shared_ptr<CChannelTransport> m_pSocket;
    std::shared_ptr<CChannelTransport> m_pBleLink;
    // The serial port's link object (a CSerialLink around m_serial, made with
    // the channel and kept; a test may put its own).
    std::shared_ptr<CChannelTransport> m_pSerialLink;
    std::atomic<LinkKind> m_linkKind{LinkKind::None};
    bool OverTcp() const { return m_linkKind == LinkKind::Tcp; }
    bool OverBluetooth() const { return m_linkKind == LinkKind::Bluetooth; }
    // The kind of the link now: Serial while the port is open.
    LinkKind Link() const {
        const LinkKind kind = m_linkKind;
        if (kind != LinkKind::None) return kind;
        return m_hComPort != INVALID_HANDLE_VALUE ? LinkKind::Serial : LinkKind::None;
    }
    // The link object of a kind (null for None, or when it has none), and of
    // the link now: every command goes through it.
    std::shared_ptr<CChannelTransport> Transport(LinkKind kind) const;
    std::shared_ptr<CChannelTransport> Transport() const { return Transport(Link()); }
    std::atomic<float> m_fBeamDiameter{1.129f};
    std::atomic<int> m_nDisplayRange{0};
    std::atomic<float> m_fLastValue{0.0f};
    std::atomic<float> m_fLastRawValue{0.0f};
    CSharedText m_strPortPath;
    std::atomic<int> m_nAveragingSeconds{10};
    std::atomic<bool> m_bSspArmed{false};
    std::atomic<int> m_nBaudRate{115200};
    std::atomic<int> m_nTurboState{-1};
    std::atomic<int> m_nMaxRate{100};
    std::atomic<int> m_nFrameCount{0};
    std::atomic<bool> m_bReadOnlyRange{false};
    std::atomic<float> m_fAnalogMaxMeasurement{2.0f}, m_fAnalogMaxVoltage{2.0f};
    // The pulse-display flag of the scope graph ("scope energy flag").
    std::atomic<bool> m_bScopeEnergy{false};
    // Head-data block of a MONOBOX ("*CMD" reply): address → 16-bit word.
    std::vector<uint16_t> m_headData;

    // ---- connection state ----
    bool IsConnected() const {
        return Link() != LinkKind::None;
    }
    // Set when the link went away under a connected channel (port hung up,
    // peer closed, dongle gone); cleared when a link opens. Commands are not
    // sent over a lost link.
    std::atomic<bool> m_bLinkLost{false};
    // Set by an owner that waits for the monitor to come back after a lost
    // link: a running recording then holds (no line while the monitor is
    // away) instead of ending at the loss.
    std::atomic<bool> m_bHoldOnLoss{false};
    // Set by an owner that also opens a silent monitor anew: a recording
    // then holds through the silence instead of ending at it.
    std::atomic<bool> m_bHoldOnStall{false};
    // The link is gone and the owner waits for the same monitor to come back
    // (the displays say so and offer to cancel).
    std::atomic<bool> m_bReconnecting{false};
    // The window told the user of a stall that ends no connection (its owner's
    // thread only): the resumption is told once values come again.
    bool m_bStallTold = false;
    // The link was lost while holding: set with m_bLinkLost, and cleared by
    // the owner once the same monitor streams again (after the new link
    // opened, which clears m_bLinkLost).
    std::atomic<bool> m_bAway{false};
    bool m_bAwayCut = false;  // the recording was cut back at this absence (under m_processLock)
    // Marks the link lost (once per connection): wakes the acquisition writer
    // and posts WM_LINK_LOST to the main frame.
    void MarkLinkLost();
    // Clears the lost-link state and the stream trouble notice for a new link.
    void BeginLink();
    // "The connection to the monitor NAME (PORT) was lost."
    std::string LinkLostText() const;
    // ---- measurement mode ----
    // One snapshot of the whole mode: a decision over several parts reads one.
    MeasureModeState Mode() const { return m_mode.load(); }
    void SetMode(MeasureModeState mode) { m_mode.store(mode); }
    // Changes parts of the mode in one step against concurrent changes of
    // other parts; `change` may run more than once. Returns the mode stored.
    template <class Change>
    MeasureModeState UpdateMode(Change&& change) {
        MeasureModeState was = m_mode.load();
        MeasureModeState next;
        do {
            next = was;
            change(next);
        } while (!m_mode.compare_exchange_weak(was, next));
        return next;
    }
    // The mode code alone, the other parts as they are.
    void SetModeCode(int code) {
        UpdateMode([code](MeasureModeState& m) { m.code = static_cast<int16_t>(code); });
    }
    // Effective mode code: 8 irradiance, 7 fluence, 2 averaging run, else the code.
    int EffectiveMode() const { return Mode().Effective(); }
    // Identity after a disconnection: family none, "NO MONITOR", and so on.
    void ResetIdentity();

    // ---- silence watch ----
    // A monitor that streams continuously (power-type modes, the binary
    // stream) and sends nothing for StallLimitMs() is stalled: its run ends,
    // WM_LINK_STALLED is posted, and WM_LINK_RESUMED when values come again.
    // Energy-type modes wait for pulses: their silence is normal.
    std::atomic<bool> m_bStalled{false};
    std::atomic<uint32_t> m_dwLastValueTick{0};   // clock ms of the last value
    std::atomic<int64_t> m_nLastValueWall{0};     // time_t of the last value (0: none yet)
    std::atomic<uint32_t> m_dwWatchBase{0};       // silence is counted from here at the earliest
    std::atomic<int> m_nStreamHold{0};            // exchanges during which the stream may pause
    std::atomic<bool> m_bStreamStopped{true};     // "*CSU" sent, no "*CAU"/"*CEU" since
    // False: opening the link identifies the monitor and reads its settings but
    // leaves its stream stopped (a one-off look at the monitor, nothing to read).
    std::atomic<bool> m_bStartStream{true};
    void StartStallWatch();
    void StopStallWatch();
    // Whether silence now would mean a fault.
    bool StreamExpected() const;
    // Milliseconds between two values of the monitor's stream.
    uint32_t ValuePeriodMs() const;
    // Ten periods of the monitor's own rate, never under 3 s (clock ms).
    uint32_t StallLimitMs() const;
    // Counts a value as arrived (every transport's values pass here).
    void NoteValueArrived();
    // Bytes came from the monitor, values or not: a monitor that sends lines
    // the program cannot read is not silent (the stream hint speaks of it).
    void NoteStreamActivity();
    std::atomic<uint32_t> m_dwLastActivityTick{0};
    // Restarts the silence count (a command sent, an exchange over).
    void RestartSilenceCount();
    // "The monitor NAME (PORT) has sent no value since HH:MM:SS …".
    std::string StallText() const;
    std::string ResumedText() const;

    // ---- serial link ----
    bool OpenPort(const std::string& path, int baudRate);
    // The text paced out through the serial link; false when the port is closed.
    bool WritePort(const std::string& text);
    long ReadPort(uint8_t* buffer, size_t capacity);
    bool WaitPort(int timeoutMs);
    PortWait WaitPortState(int timeoutMs);
    void ClosePort();
    SerialOpenError LastOpenError() const { return m_lastOpenError; }
    CSerialPort& SerialPort() { return m_serial; }

    // ---- command exchange ----
    bool SendCommand(const std::string& command);
    // Reads one reply up to its end mark; false when it did not end within
    // its limits (absent, cut or not a reply of this kind), when the port went
    // away or the wait was interrupted. out keeps what came.
    bool ReadReply(std::string& out, ReplyEnd end, ReplyLimits limits = {});
    // Drops what the port holds (the rest of an earlier exchange) until it has
    // been quiet for quietMs, at most maxMs (clock milliseconds).
    void DrainPort(int quietMs = 20, int maxMs = 500);
    // The TCP twin of ReadReply: takes the socket's received text until the
    // reply's end mark.
    bool ReadSocketReply(std::string& out, ReplyEnd end, ReplyLimits limits = {});
    // Counts the socket replies taken: the bytes they took are gone from the
    // stream, and a line begun before them has lost its rest.
    std::atomic<uint32_t> m_nSocketRepliesTaken{0};
    std::string TakeBluetoothReply();  // received Bluetooth text, then buffers cleared
    void ClearBluetoothBuffers();

    // ---- connection and identification ----
    bool OpenSerialChannel(const std::string& portPath, int baudRate);
    bool OpenEthernetChannel();
    bool OpenBluetoothChannel();
    void CloseChannel();
    bool Identify();
    bool ReadSettings();
    bool ReadSettingsEthernet();
    bool ReadSettingsBluetooth();
    bool ReadSettingsByTransport();
    void ParseIdentification(const std::string& reply);
    // Returns the number of well-formed records (0: the reply was no register dump).
    int ParseRegisterDump(const std::string& reply);
    // Tells the user that the settings could not be read (a garbled or absent dump).
    void ReportUnreadSettings(int records);
    bool ParseMonoboxSettings(const std::string& text);
    void ParseHeadData(const std::string& text);
    int ClassifyHead();
    void DeriveModeFromDevice();
    void SetupHqzChannel();
    void SetMaxAcquisitionRate();

    // ---- stream reader ----
    void StartReader();
    void StopReader();
    bool ReaderRunning() const { return m_reader.joinable(); }
    // The reader thread's handle (for CPU-time measurements); 0 when none runs.
    std::thread::native_handle_type ReaderHandle() { return m_reader.joinable() ? m_reader.native_handle() : 0; }
    void ParseTextStream(CLineCutter& pending, const uint8_t* data, size_t size);
    // Restarts the stream ("*CAU") after a line that cannot be read, at most
    // once a second; tells the user once.
    void RestartUnparsedStream();
    // Pauses the reader thread for a command exchange that reads a reply:
    // returns when the reader has stopped reading (nested pauses count).
    void PauseReader();
    void ResumeReader();
    void DispatchTextLine(const std::string& line);
    void ParseValueLine(const std::string& line);
    void ParseHqzLine(const std::string& line);
    // QUILLON-ZR: one acquisition line per text value (the acquisition recorder).
    void OnQuillonZrTextValue();

    // ---- measurement settings ----
    // The setters return false when a command could not be sent.
    void SetMeasureMode(int mode, bool quiet);
    void ApplyModePreset(int mode);
    bool SetWavelength(int nm);
    bool SetAutoScale(bool on);
    bool SetScale(int index, bool absolute);
    bool SetAnticipation(bool on);
    bool SetAttenuator(int on);
    bool SetMultiplier(float value);
    bool SetOffset(float value);
    bool SetTriggerLevel(float percent);
    bool SetEnhancedFilter(bool on);
    bool SetExternalTrigger(bool on);
    void SetNoiseSuppression(int selection);
    bool SetSampleRate(int samplesPerSecond);
    void ArmSingleShot();
    void QueryTurboState();
    int GetScaleIndex() const;
    void GetScaleLimits(int& current, int& lowest, int& highest) const;
    std::string GetModeName() const;
    std::string GetTriggerText() const;
    std::string GetOffsetText() const;
    std::string GetWavelengthText() const;
    std::string GetRangeMinText() const;
    std::string GetRangeMaxText() const;
    std::string GetHeadName() const;
    std::string GetHeadSerial() const;
    int CurrentWavelength() const;

    // The stream stopped ("*CSU") before an exchange, and what a Bluetooth
    // link still held dropped; false when the command could not be sent.
    bool StopStream();

    // ---- zero, turbo, analog output, power status ----
    void Zero(bool set, bool restart);
    // The window's Zero: the settings read again first (the mode and range
    // the monitor is in decide the zero), then Zero(set, true).
    void ZeroAfterSettingsRead(bool set);
    bool SetBinaryStream(bool on);
    // Turbo on for a run: the binary stream, with an automatic range fixed
    // first at the range the monitor is in (turbo cannot follow the range).
    // The window's Turbo button refuses an automatic range instead.
    TurboStart StartTurbo();
    // Back to the text stream; false when the monitor did not take the command.
    bool StopTurbo();
    void SetAnalogOutput();
    std::string GetStateOfCharge();
    // The battery's state of charge asked again ("*QSO"), kept for whoever shows it.
    void ReadStateOfCharge() { m_strStateOfCharge = GetStateOfCharge(); }
    CSharedText m_strStateOfCharge{"N/A"};

    // ---- per-sample processing ----
    void ProcessSample(float value);

private:
    void ReaderThread();

    mutable std::mutex m_noticeLock;
    std::shared_ptr<const NoticeSink> m_pNoticeSink;  // guarded by m_noticeLock, never null

    CSerialPort m_serial;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseCv;
    int m_nPauseDepth = 0;         // guarded by m_pauseLock
    bool m_bReaderIdle = false;    // guarded by m_pauseLock
    std::atomic<uint32_t> m_dwLastRestart{0};
    std::atomic<bool> m_bRestartSent{false};
    std::atomic<bool> m_bStreamTroubleShown{false};
    std::string m_strLostName;  // the monitor's name and port when the link was lost
    mutable std::mutex m_lostLock;
    SerialOpenError m_lastOpenError = SerialOpenError::None;
    std::thread m_reader;
    std::thread m_stallWatch;
    std::mutex m_watchLock;
    std::condition_variable m_watchCv;
    bool m_bWatchStop = false;  // guarded by m_watchLock
    void StallWatchLoop();
    void DeclareStall();
    std::atomic<bool> m_bReaderStop{false};
    std::atomic<bool> m_bReaderDone{true};
};

// Pauses the channel's reader thread while it lives.
class CReaderPause {
public:
    explicit CReaderPause(CMonitorChannel& channel) : m_channel(channel) { m_channel.PauseReader(); }
    ~CReaderPause() { m_channel.ResumeReader(); }
    CReaderPause(const CReaderPause&) = delete;
    CReaderPause& operator=(const CReaderPause&) = delete;

private:
    CMonitorChannel& m_channel;
};

// Holds the silence watch off while it lives: an exchange during which the
// monitor may pause its stream (zeroing, switching the stream, a settings read).
class CStreamHold {
public:
    explicit CStreamHold(CMonitorChannel& channel) : m_channel(channel) { ++m_channel.m_nStreamHold; }
    ~CStreamHold() {
        m_channel.RestartSilenceCount();
        --m_channel.m_nStreamHold;
    }
    CStreamHold(const CStreamHold&) = delete;
    CStreamHold& operator=(const CStreamHold&) = delete;

private:
    CMonitorChannel& m_channel;
};

// The registry of channels: the monitors the displays show, one band each,
// in the order they were connected. The main channel is created at start-up
// and lives until the program ends; the window adds a channel for each
// further monitor (up to MAX_CHANNELS). The registry is changed on the
// window's thread only; which entry the window shows is the window's own.
extern std::vector<CMonitorChannel*> g_channels;
// Creates the main channel (entry 0 of an empty registry) once; returns it.
CMonitorChannel& MainChannel();
// Leaves the main channel as the registry's only entry.
void TrimRegistry();
// Adds a channel at the registry's end; false when it is there already or
// the registry is full.
bool RegisterChannel(CMonitorChannel& channel);
// Takes a channel out of the registry and returns the index it had (-1 when
// it was not there), so that whoever keeps an index into the registry can
// follow. An empty registry gets the main channel back as its only entry.
int UnregisterChannel(CMonitorChannel& channel);
// The channel's index in the registry, -1 when it is not there.
int RegistryIndex(const CMonitorChannel& channel);
