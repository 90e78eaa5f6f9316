// Measurement settings of a channel: each operation formats its command, sends
// it, updates the channel record when the monitor took it and shows its own
// message when it could not be sent.
#include "monitor/MeasureSettings.h"

#include <cmath>
#include <mutex>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "platform/Text1252.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

// The value picks the unit as well as the text: 1064 gives "*PWC01064" and 10600 still goes out in
// nm as "*PWC10600", while 100000 becomes "*PWM100.0". In the µm form one decimal means steps of
// 100 nm, so 123456 is sent as 123.5. The number is not range-checked here.
std::string WavelengthCommand(int nm) {
    if (nm < 100000) return StrPrintf("*PWC%.5i", nm);
    return StrPrintf("*PWM%.1f", nm / 1000.0);
}

// An empty result is the refusal that SetTriggerLevel() tests for. The lower bound is written as a
// negated comparison so that NaN, which fails every comparison, is refused too. 2.5 gives
// "*STL2.50" and 15 gives "*STL15.0".
std::string TriggerLevelCommand(float percent) {
    // Compared in single precision, so that an entered 99.9 is still accepted.
    if (!(percent >= 0.1f)) return {};
    if (percent < 10.0f) return StrPrintf("*STL%.2f", percent);
    if (percent <= 99.9f) return StrPrintf("*STL%.1f", percent);
    return {};
}

// ---- channel operations ----

namespace {

// The register fields are views that read through a non-const image; the
// const operations below only read them.
CRegisterImage& RegsOf(const CMonitorChannel& channel) {
    return const_cast<CRegisterImage&>(channel.m_regs);
}

// The per-sample processing reads the unit and the range on the reader
// thread, under the processing lock; they change under it too.
void SetUnit(CMonitorChannel& channel, const char* unit) {
    // The mutex is recursive, so a caller that already holds the processing lock on this thread
    // can still change the unit.
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    channel.m_strUnit = unit;
}

void SetRange(CMonitorChannel& channel, int index) {
    std::lock_guard<std::recursive_mutex> lock(channel.m_processLock);
    channel.m_regs.m_nRange() = index;
}

// The mode a switch to MODE leaves, in one value: each mode clears the parts
// it does not use; single shot power leaves dBm as it was.
MeasureModeState SwitchedMode(MeasureModeState m, int mode) {
    m.code = static_cast<int16_t>(mode);
    m.dbm = mode == MODE_DBM || (mode == MODE_SINGLE_SHOT_POWER && m.dbm);
    // Every switch ends an averaging run's flag. MODE_AVERAGE_POWER therefore sets none of the
    // flags and is known by its code alone.
    m.averagingRun = false;
    m.movingAverage = mode == MODE_MOVING_AVERAGE;
    m.fluence = mode == MODE_FLUENCE;
    m.irradiance = mode == MODE_IRRADIANCE;
    return m;
}

const char* const kRestartFailed =
    "Restart communication after switching mode failed. Please disconnect, connect and try "
    "again.";

}  // namespace

// The two HQZ families keep their wavelength in a register of their own; the cast makes it read as
// 0 to 65535, never negative. SetWavelength() writes the same register it is read from here, so
// its "already set" test compares like with like.
int CMonitorChannel::CurrentWavelength() const {
    CRegisterImage& regs = RegsOf(*this);
    if (m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) {
        return static_cast<uint16_t>(regs.m_wHqzWavelength());
    }
    return regs.m_nWavelength();
}

// Sets the flags, unit and filters of the mode, sends its command if it has one, then records the
// mode, reports a failed send, waits and applies the preset. The mode is recorded even when the
// send failed. "quiet" only suppresses the question for the beam diameter; a failure is still
// reported.
void CMonitorChannel::SetMeasureMode(int mode, bool quiet) {
    const int family = m_nFamily;
    auto filtersOff = [this] {
        m_bDeviceFilter = false;
        m_bSoftwareFilter = false;
    };
    // Stays true for modes that send no command of their own, so the restart message can only come
    // from MODE_POWER and MODE_SINGLE_SHOT_ENERGY.
    bool sent = true;
    switch (mode) {
        case MODE_POWER:
            m_bScopeEnergy = false;
            SetUnit(*this, "W");
            // In power mode exactly one of the two filter flags is on: TALVEN has its filter
            // switched on by command, and for the other families the software filter flag is set
            // instead.
            if (family == FAMILY_TALVEN) {
                m_bDeviceFilter = true;
                m_bSoftwareFilter = false;
                SetEnhancedFilter(true);
            } else {
                m_bDeviceFilter = false;
                m_bSoftwareFilter = true;
            }
            sent = SendCommand(family == FAMILY_MONOBOX ? "*CMX" : "*SSE0");
            break;
        case MODE_ENERGY:
            m_bScopeEnergy = true;
            SetUnit(*this, "J");
            filtersOff();
            break;
        case MODE_MOVING_AVERAGE:
            m_bScopeEnergy = false;
            SetUnit(*this, "W");
            filtersOff();
            break;
        case MODE_SINGLE_SHOT_ENERGY:
            m_bScopeEnergy = true;
            m_bAnticipation = false;
            filtersOff();
            if (family == FAMILY_TALVEN) SetEnhancedFilter(false);
            // VOSKA_PLUS gets no command here; its switch to this mode is made by the "*PRS"
            // sequence in ApplyModePreset() below.
            if (family != FAMILY_VOSKA_PLUS) {
                sent = SendCommand(family == FAMILY_MONOBOX ? "*CMW" : "*SSE1");
            }
            if (sent) SetUnit(*this, "J");
            break;
        case MODE_SINGLE_SHOT_POWER:
            m_bScopeEnergy = true;
            // From here on GetTriggerText() shows the level instead of "N/A"; no other mode in
            // this switch clears the flag again.
            m_bTriggerAvailable = true;
            SetUnit(*this, "W");
            m_bAnticipation = false;
            filtersOff();
            break;
        // The filter flags are not touched here, so they stay as the previous mode left them.
        case MODE_AVERAGE_POWER:
            m_bScopeEnergy = false;
            SetUnit(*this, "W");
            break;
        case MODE_DBM:
            m_bScopeEnergy = false;
            SetUnit(*this, "dBm");
            filtersOff();
            break;
        case MODE_FLUENCE:
        case MODE_IRRADIANCE: {
            const bool fluence = mode == MODE_FLUENCE;
            m_bScopeEnergy = fluence;
            // Starts from the stored diameter, and the answer goes into a separate variable. A
            // quiet call, a missing user interface, a cancelled question or an entry such as 0 or
            // NaN thus all keep the last good value.
            float diameter = m_fBeamDiameter;
            if (!quiet && m_pUi) {
                float entered = diameter;
                // The area divides every value: only a real, positive diameter.
                if (m_pUi->AskBeamDiameter(entered, !fluence) && std::isfinite(entered) &&
                    entered > 0.0f)
                    diameter = entered;
            }
            m_fBeamDiameter = diameter;
            SetUnit(*this, fluence ? "J/cm^2" : "W/cm^2");
            filtersOff();
            break;
        }
        default:  // MODE_NONE, and any code without a mode
            m_bScopeEnergy = false;
            // UpdateMode() may run the change more than once when another thread interferes, so
            // the function passed may only assign to its argument and must have no other effect.
            UpdateMode([](MeasureModeState& m) { m.dbm = m.averagingRun = false; });
            filtersOff();
            SetUnit(*this, "");
            return;
    }
    // The code and its parts change in one step, once the monitor was told.
    UpdateMode([mode](MeasureModeState& m) { m = SwitchedMode(m, mode); });
    if (!sent) Report(kRestartFailed);
    // The monitor gets its settling time before the preset commands follow; sending them earlier
    // would overlap the mode change.
    PauseAfter(PauseStep::ModeSettle);
    ApplyModePreset(mode);
}

// Only VOSKA_PLUS has presets. The order is fixed, with a pause after each step: "*PRS0", "*PRS4",
// the mode's own preset, then "*PRS1". MODE_POWER thus sends 0, 4, 2, 1 and
// MODE_SINGLE_SHOT_ENERGY 0, 4, 3, 1; a mode without its own preset sends 0, 4, 1.
void CMonitorChannel::ApplyModePreset(int mode) {
    if (m_nFamily != FAMILY_VOSKA_PLUS) return;
    QueryTurboState();
    PauseAfter(PauseStep::PresetQuery);
    SendCommand("*PRS0");
    PauseAfter(PauseStep::PresetCommand);
    SendCommand("*PRS4");
    PauseAfter(PauseStep::PresetCommand);
    const char* preset = mode == MODE_POWER                ? "*PRS2"
                         : mode == MODE_SINGLE_SHOT_ENERGY ? "*PRS3"
                         : mode == MODE_SINGLE_SHOT_POWER  ? "*PRS1"
                                                           : nullptr;
    if (preset) SendCommand(preset);
    PauseAfter(PauseStep::PresetCommand);
    SendCommand("*PRS1");
    PauseAfter(PauseStep::PresetCommand);
}

bool CMonitorChannel::SetWavelength(int nm) {
    // An unchanged wavelength costs neither a command nor a pause.
    if (nm == CurrentWavelength()) return true;
    const bool sent = SendCommand(WavelengthCommand(nm));
    // The pause comes before the lock is taken, so the per-sample processing is not held up while
    // the monitor settles.
    PauseAfter(PauseStep::Wavelength);
    // Stored even when the command could not be sent.
    std::lock_guard<std::recursive_mutex> lock(m_processLock);
    if (m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) {
        // The register holds 16 bits, so for these families the wavelength has to lie within 0 to
        // 65535 nm to be stored unchanged.
        m_regs.m_wHqzWavelength() = static_cast<uint16_t>(nm);
    } else {
        m_regs.m_nWavelength() = nm;
    }
    return sent;
}

bool CMonitorChannel::SetAutoScale(bool on) {
    // With a read-only range nothing is sent and only the flag changes; otherwise the flag changes
    // only after a successful send.
    if (!m_bReadOnlyRange && !SendCommand(on ? "*SAS1" : "*SAS0")) return false;
    m_bAutoScale = on;
    return true;
}

bool CMonitorChannel::SetScale(int index, bool absolute) {
    // A relative index counts from 1 at the lowest range: with a lowest range of 5, index 1 means
    // row 5 and index 3 means row 7. An absolute index is the row itself, as GetScaleIndex()
    // returns it.
    if (!absolute) index = m_regs.m_nRangeMin() + index - 1;
    const int previous = m_regs.m_nRange();
    // The record changes before the command goes out, so the old range has to be kept for the
    // failure path. With a read-only range this is the whole operation.
    SetRange(*this, index);
    if (m_bReadOnlyRange) return true;
    if (!SendCommand(StrPrintf("*SCS%.2d", index))) {
        // The monitor keeps its range, so the record keeps it too.
        SetRange(*this, previous);
        return false;
    }
    PauseAfter(PauseStep::Range);
    // A range chosen by hand ends the automatic one, but only once the command went out; a failed
    // send leaves the flag as it was.
    m_bAutoScale = false;
    return true;
}

// Three dialects of the same switch, chosen by family. Only the command is sent: like
// SetAttenuator(), this leaves the channel's own flag as it is.
bool CMonitorChannel::SetAnticipation(bool on) {
    const int family = m_nFamily;
    const char* command;
    if (family == FAMILY_MONOBOX) {
        command = on ? "*ANT" : "*ANF";
    } else if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ) {
        command = on ? "*ANE" : "*AND";
    } else {
        command = on ? "*ANT1" : "*ANT0";
    }
    if (SendCommand(command)) return true;
    Report(
        "Set anticipation command failed. Please disconnect the monitor, connect it and try "
        "this command again.");
    return false;
}

bool CMonitorChannel::SetAttenuator(int on) {
    // The parameter is an int, so a value such as 2 can arrive; it is reported and nothing is
    // sent, instead of being taken as "on".
    if (on != 0 && on != 1) {
        Report("Program Error - Please restart the application (V1 002)");
        return false;
    }
    if (SendCommand(on ? "*ATT1" : "*ATT0")) return true;
    Report(
        "Set Attenuator command failed. Please disconnect the monitor, connect it and try "
        "this command again.");
    return false;
}

bool CMonitorChannel::SetMultiplier(float value) {
    const bool sent = SendCommand("*MUL" + FormatCommandNumber(value));
    // The pause is made whether or not the send succeeded, and before the record changes.
    PauseAfter(PauseStep::Multiplier);
    if (sent) {
        m_fMultiplier = value;
    } else {
        Report("Set multiplier failed. Please disconnect, connect and try again.");
    }
    return sent;
}

bool CMonitorChannel::SetOffset(float value) {
    const char* mnemonic = m_nFamily == FAMILY_HQZ ? "*ADD" : "*OFF";
    const bool sent = SendCommand(mnemonic + FormatCommandNumber(value));
    PauseAfter(PauseStep::Offset);
    // After a failed send the record keeps the old offset, so GetOffsetText() goes on showing the
    // last one that was sent.
    if (sent) {
        m_fOffset = value;
    } else {
        Report("Set offset failed. Please disconnect, connect and try again.");
    }
    return sent;
}

bool CMonitorChannel::SetTriggerLevel(float percent) {
    const std::string command = TriggerLevelCommand(percent);
    // A level outside the range, such as 0.05 or 100, is refused without a message. False
    // therefore has two meanings, and only a failed send is reported here.
    if (command.empty()) return false;
    if (SendCommand(command)) {
        m_fTriggerLevel = percent;
        return true;
    }
    Report("Set trigger level failed. Please disconnect, connect and try again.");
    return false;
}

bool CMonitorChannel::SetEnhancedFilter(bool on) { return SendCommand(on ? "*SEF1" : "*SEF0"); }

bool CMonitorChannel::SetExternalTrigger(bool on) {
    // The stream is stopped for the exchange and started again by the "*CAU" at the end. That is
    // sent even when the trigger command failed, as the stream would otherwise stay stopped; the
    // result speaks of the trigger command alone.
    StopStream();
    const char* command = m_nFamily == FAMILY_QUILLON_ZR ? (on ? "*STM3" : "*STM5")
                                                         : (on ? "*ET1" : "*ET0");
    const bool sent = SendCommand(command);
    if (!sent) {
        Report(
            "Set external trigger command failed. Please disconnect the monitor, connect it and "
            "try this command again.");
    }
    SendCommand("*CAU");
    return sent;
}

void CMonitorChannel::SetNoiseSuppression(int selection) {
    // Outside energy mode, or on another family, the call does nothing and says nothing.
    if (Mode().code != MODE_ENERGY) return;
    if (m_nFamily != FAMILY_QUILLON && m_nFamily != FAMILY_DUOBOX) return;
    // The list offers a handful of powers of two; other indices have no command.
    if (selection < 0 || selection > 30) return;
    // The selection is an exponent: 0 sends "*AVG001" and 4 sends "*AVG016". Three digits are the
    // minimum width, so 10 sends "*AVG1024".
    SendCommand(StrPrintf("*AVG%.3i", 1 << selection));
}

bool CMonitorChannel::SetSampleRate(int samplesPerSecond) {
    // The limit follows the stream in use: 1000 is accepted on the binary stream but refused on
    // the text stream, whose highest rate is 200.
    const int highest = m_bBinaryStream ? 5000 : 200;
    if (samplesPerSecond < 1 || samplesPerSecond > highest) {
        Report(StrPrintf("Please enter a value between 1 and %i", highest));
        return false;
    }
    m_nMaxRate = samplesPerSecond;
    SendCommand(StrPrintf("*SSR%.7i", samplesPerSecond));
    m_bSettingsRead = true;
    return true;
}

// Brings the monitor to the armed state from whatever state the query left in m_nTurboState. State
// 3 needs only the final "*PRS1", state 4 gets "*PRS1" twice, and any other state, the initial -1
// included, gets "*PRS0" first.
void CMonitorChannel::ArmSingleShot() {
    QueryTurboState();
    PauseAfter(PauseStep::PresetQuery);
    // Read once, so both tests below judge the same value even if another thread changes the
    // field.
    const int state = m_nTurboState;
    if (state != 3) {
        SendCommand(state == 4 ? "*PRS1" : "*PRS0");
        PauseAfter(PauseStep::SingleShotPreset);
    }
    SendCommand("*PRS1");
    m_bSspArmed = true;
    PauseAfter(PauseStep::SingleShotPreset);
}

int CMonitorChannel::GetScaleIndex() const {
    // -1 means that there is no fixed range to show: the range is automatic, or the family is one
    // of the two HQZ ones.
    if (m_bAutoScale || m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) return -1;
    return RegsOf(*this).m_nRange();
}

void CMonitorChannel::GetScaleLimits(int& current, int& lowest, int& highest) const {
    if (m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) {
        current = 0, lowest = 0, highest = 41;
        return;
    }
    CRegisterImage& regs = RegsOf(*this);
    current = regs.m_nRange();
    lowest = regs.m_nRangeMin();
    highest = regs.m_nRangeMax();
    // Negative indices are as far outside the table as large ones.
    if (current > 41 || current < 0) current = 0;
    if (lowest > 41 || lowest < 0) lowest = 0;
    // A highest row that is too large is cut to the last row, not set to 0 like the other two, so
    // the span stays usable: 5 to 60 becomes 5 to 41.
    if (highest > 41) highest = 41;
    if (highest < 0) highest = 0;
}

// ---- texts ----

std::string CMonitorChannel::GetModeName() const {
    switch (Mode().code) {
        case MODE_POWER: return "Power";
        case MODE_ENERGY: return "Energy";
        case MODE_MOVING_AVERAGE: return "Moving Average";
        case MODE_SINGLE_SHOT_ENERGY: return "Single Shot Energy";
        case MODE_SINGLE_SHOT_POWER: return "Single Shot Power";
        case MODE_AVERAGE_POWER: return "Average Power";
        case MODE_DBM: return "Power (dBm)";
        default: return "not connected";
    }
}

std::string CMonitorChannel::GetTriggerText() const {
    if (!m_bTriggerAvailable) return "N/A";
    // One decimal only, though levels below 10 are sent with two: 2.57 goes out as "*STL2.57" and
    // is shown as "2.6%".
    return StrPrintf("%.1f%%", static_cast<double>(m_fTriggerLevel));
}

std::string CMonitorChannel::GetOffsetText() const {
    // The unit follows without a space and is the one of the current mode: 0.5 in a power mode
    // reads "0.500000W".
    return StrPrintf("%f", static_cast<double>(m_fOffset)) + m_strUnit;
}

std::string CMonitorChannel::GetWavelengthText() const {
    return StrPrintf("%i", CurrentWavelength()) + " nm";
}

std::string CMonitorChannel::GetRangeMinText() const {
    const int row = RegsOf(*this).m_nRangeMin();
    return FormatRangeLabel(row) + m_strUnit;
}

std::string CMonitorChannel::GetRangeMaxText() const {
    const int row = RegsOf(*this).m_nRangeMax();
    return FormatRangeLabel(row) + m_strUnit;
}

std::string CMonitorChannel::GetHeadName() const {
    // The HQZ families lay out these texts differently: their name has its own register, and the
    // register that holds the head name elsewhere holds their serial number, as GetHeadSerial()
    // shows. The two choices must change together.
    const bool hqz = m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ;
    return Cp1252ToUtf8(m_regs.Text(hqz ? CRegisterImage::kHqzNameReg
                                        : CRegisterImage::kHeadNameReg));
}

std::string CMonitorChannel::GetHeadSerial() const {
    const bool hqz = m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ;
    return Cp1252ToUtf8(m_regs.Text(hqz ? CRegisterImage::kHeadNameReg
                                        : CRegisterImage::kHeadSerialReg));
}
