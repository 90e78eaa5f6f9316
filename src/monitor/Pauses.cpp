/*
 * Looks up how many milliseconds to wait after a step for a given monitor family. The rows sit in
 * one constant table that is searched from top to bottom, and the first row whose step matches and
 * whose family is the given one or the general one decides. Both functions only read the table, so
 * a call leaves nothing behind that could affect the next.
 */
#include "monitor/Pauses.h"

#include "monitor/MonitorFamily.h"

namespace {
using S = PauseStep;
// The value is -1, which no MonitorFamily enumerator has, so a general row cannot be mistaken for
// the row of one family.
constexpr int kAny = kAnyFamily;

// A family's own row comes before the row for every family.
const std::vector<PauseRule> kTable = {
    {S::OpenStop, kAny, "*CSU", 200},
    {S::OpenStopTcp, kAny, "*CSU", 200},
    {S::OpenStopBle, kAny, "*CSU", 500},
    {S::ReadyBle, kAny, "*RDY", 500},
    {S::Identified, kAny, "*VER", 10},
    {S::IdentifiedBle, kAny, "*VER", 200},
    {S::ClearZero, kAny, "*COU", 100},
    {S::ClearZeroTcp, kAny, "*COU", 200},
    {S::BeforeSettings, kAny, "", 10},

    {S::StopStreamBle, kAny, "*CSU", 500},
    {S::StartStream, kAny, "*CAU", 100},

    {S::CommandGapTcp, kAny, "", 100},
    {S::CommandGapBle, kAny, "", 200},

    {S::SettingsDrain, kAny, "", 20},
    {S::BeforeRegisterDump, kAny, "", 200},
    {S::AfterQueries, kAny, "*GUM", 100},
    {S::SettingsSettleTcp, FAMILY_TALVEN, "", 3000},
    {S::SettingsStartBle, kAny, "", 200},
    {S::RegisterDumpBle, kAny, "*STS", 3000},
    {S::HeadDataBle, kAny, "*F01", 100},
    {S::OffsetQueryBle, kAny, "*GUO", 500},
    {S::MultiplierQueryBle, kAny, "*GUM", 1500},
    {S::StateOfChargeBle, kAny, "*QSO", 1000},

    {S::TurboStateQuery, kAny, "*STQ", 3000},
    {S::TurboStateReply, kAny, "*STQ", 300},
    {S::PresetQuery, kAny, "*STQ", 300},
    {S::PresetCommand, kAny, "*PRS", 500},
    {S::SingleShotPreset, kAny, "*PRS", 300},

    {S::ModeSettle, kAny, "", 200},
    {S::Wavelength, kAny, "*PWC", 200},
    {S::Range, kAny, "*SCS", 100},
    {S::Multiplier, FAMILY_HQZ, "*MUL", 200},
    {S::Multiplier, FAMILY_ZEFIR_HQZ, "*MUL", 200},
    {S::Offset, kAny, "*OFF", 200},
    {S::SoftwareFilter, kAny, "", 100},
    {S::AnalogOutput, kAny, "*AOB", 200},
    {S::TurboSwitch, kAny, "*SS1", 500},
    {S::TurboBatch, kAny, "*BAT1", 500},

    {S::ZeroSet, FAMILY_HQZ, "*OFF", 6000},
    {S::ZeroSet, FAMILY_ZEFIR_HQZ, "*SOU", 6000},
    {S::ZeroSet, kAny, "*SOU", 500},
    {S::ZeroSetLong, kAny, "*SOU", 6000},
    {S::ZeroClear, kAny, "*COU", 100},
    {S::ZeroAllRangesSlice, kAny, "*SDZ", 25},
    {S::ZeroAllRanges, FAMILY_DUOBOX, "*SDZ", 500 * 25},
    {S::ZeroAllRanges, FAMILY_QUILLON, "*SDZ", 500 * 25},
    {S::ZeroAllRanges, FAMILY_MONOBOX, "*SOU", 300 * 25},
    {S::ZeroAllRanges, kAny, "*SDZ", 1300 * 25},
    {S::ZeroReread, kAny, "", 400},

    {S::SnapshotStep, kAny, "", 500},
    {S::SnapshotResume, kAny, "", 1000},
    {S::Refresh, kAny, "", 400},

    {S::ModeStopStream, kAny, "*CSU", 100},
    {S::ModeReread, FAMILY_TALVEN, "", 5000},
    {S::ModeReread, kAny, "", 2300},
    {S::ModeRefresh, kAny, "", 200},
    {S::ModeRestart, kAny, "", 100},
    {S::AttenuatorReread, kAny, "*ATT", 400},
    {S::ResetValue, kAny, "", 500},

    {S::BluetoothOffBefore, kAny, "", 1000},
    {S::BluetoothOffAfter, kAny, "*BTD", 1000},
    {S::BleDisconnectStep, kAny, "*BTD", 500},
};
}  // namespace

uint32_t PauseMs(PauseStep step, int family) {
    // The first hit ends the search: ZeroSet gives 6000 for FAMILY_HQZ from its own row, while
    // FAMILY_TALVEN passes both HQZ rows and gets the general 500.
    for (const PauseRule& rule : kTable)
        if (rule.step == step && (rule.family == family || rule.family == kAnyFamily)) return rule.ms;
    // Reached by steps that have rows for some families only: SettingsSettleTcp is 3000 for
    // FAMILY_TALVEN and 0 for the others.
    return 0;
}

// Hands out the table itself by reference, not a copy.
const std::vector<PauseRule>& PauseTable() { return kTable; }
