// Every pause the monitors need, in one table.
//
// A monitor takes a command, works on it, and only then listens again. Where
// a command gets a reply, the reply's end mark ends the wait (ReplyLimits are
// its time-outs); where it gets none, the monitor needs the pause after it
// before the next command. Those pauses differ from family to family and
// from link to link, and they are listed here once: the sequences ask for a
// step by name (channel.PauseAfter(PauseStep::...)), never for a number of
// milliseconds. The pacing of single bytes on a serial port is the port's
// own (CSerialLink::SendText) and is not part of this table.
#pragma once

#include <cstdint>
#include <vector>

enum class PauseStep : uint8_t {
    // Opening a link.
    OpenStop,           // "*CSU" opening a serial link, before the identification
    OpenStopTcp,        // "*CSU" opening a TCP link
    OpenStopBle,        // "*CSU" opening a Bluetooth link
    ReadyBle,           // "*RDY" wakes a Bluetooth monitor
    Identified,         // the "*VER" reply was read (serial)
    IdentifiedBle,      // the identification over Bluetooth, before the settings
    ClearZero,          // "*COU" of the opening sequence (serial)
    ClearZeroTcp,       // "*COU" of the opening sequence (TCP); also before the settings read
    BeforeSettings,     // what the opening sequence left has been drained (serial)
    // Stopping and starting the stream.
    StopStreamBle,      // "*CSU" over Bluetooth: the monitor finishes its last value
    StartStream,        // "*CAU" (and "*CAU" after "*ALD")
    // Every command over a link that has no flow of its own.
    CommandGapTcp,      // after any command over TCP
    CommandGapBle,      // after any command over Bluetooth
    // Reading the settings.
    SettingsDrain,      // the port drained before the settings read (serial)
    BeforeRegisterDump, // before "*STS" (serial, TCP)
    AfterQueries,       // after the "*GAS" … "*GUM" queries and after "*GEF" (serial)
    SettingsSettleTcp,  // before a settings read over TCP (TALVEN is slow to answer after a change)
    SettingsStartBle,   // before a settings read over Bluetooth
    RegisterDumpBle,    // "*STS" over Bluetooth: the dump arrives in radio packets, with no end the link sees
    HeadDataBle,        // "*F01" over Bluetooth
    OffsetQueryBle,     // "*GUO" over Bluetooth
    MultiplierQueryBle, // "*GUM" over Bluetooth
    StateOfChargeBle,   // "*QSO" over Bluetooth
    // The turbo-state query and the presets of the VOSKA families.
    TurboStateQuery,    // "*STQ": the state line comes through the stream
    TurboStateReply,    // "*STQ" with the reader paused: before reading the state line
    PresetQuery,        // after the turbo-state query, before the first preset command
    PresetCommand,      // "*PRSn" of a mode preset
    SingleShotPreset,   // "*PRSn" arming a single shot, and "*PRSn" when a link closes
    // Setters.
    ModeSettle,         // after a mode command
    Wavelength,         // "*PWC"/"*PWM"
    Range,              // "*SCSnn"
    Multiplier,         // "*MUL"
    Offset,             // "*OFF"/"*ADD"
    SoftwareFilter,     // the software filter switched on
    AnalogOutput,       // "*AOB" and "*SFS" of the analog output dialog
    TurboSwitch,        // "*SS10"/"*SS11"
    TurboBatch,         // "*BAT1"
    // Zero.
    ZeroSet,            // "*SOU"/"*SDZ"/"*OFF": the monitor measures its offset
    ZeroSetLong,        // the same with automatic range or dBm: every range is zeroed
    ZeroClear,          // "*COU"
    ZeroAllRangesSlice, // one step of the progress while all ranges are zeroed
    ZeroAllRanges,      // the whole zeroing of all ranges (a multiple of the slice)
    ZeroReread,         // around the settings read before a zero from the window
    // Snapshots and refreshes.
    SnapshotStep,       // after each setting a snapshot sends
    SnapshotResume,     // before "*CAU" when a snapshot was saved or loaded
    Refresh,            // around the identification and the settings read of a refresh
    // Page sequences of the window.
    ModeStopStream,     // "*CSU" before a mode chosen on the Measure page
    ModeReread,         // after the mode, before the settings are read again
    ModeRefresh,        // around filling the range list after the mode's settings read
    ModeRestart,        // before "*CAU" after a mode change
    AttenuatorReread,   // around the settings read after "*ATTn"
    ResetValue,         // "*MUL1"/"*OFF0" when multiplier or offset is switched off
    // Closing a link.
    BluetoothOffBefore, // before "*BTD" of a ZEFIR link
    BluetoothOffAfter,  // after "*BTD" of a ZEFIR link
    BleDisconnectStep,  // each of "*CSU", "*BTD", "*BTD" ending a Bluetooth link
};

// One row of the table: the step, the family it applies to (kAnyFamily for
// every family without a row of its own), the command it follows (for the
// reader of the table; "" where it is a settling wait) and the pause.
constexpr int kAnyFamily = -1;
struct PauseRule {
    PauseStep step;
    int family;
    const char* command;
    uint32_t ms;
};

// The pause of a step for a family (0 when the step has no row for it).
uint32_t PauseMs(PauseStep step, int family);
// The whole table, in order.
const std::vector<PauseRule>& PauseTable();
