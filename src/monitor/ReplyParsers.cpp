// Parsers of the identification and settings replies, and the derivation of
// head type, mode and unit from what was read.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"

namespace {
// One text to look for anywhere in a reply, with the family and model name it yields. The model
// can differ from the text: "SORREL" reports TALVEN.
struct IdentificationRule {
    const char* text;
    int family;
    const char* model;
};
// Order matters: "ZEFIR HQZ" also contains "HQZ" and "ZEFIR ", "SORRELA"
// contains "SORREL", "QUILLON-ZR" contains "QUILLON", and "VOSKA VERSION"
// contains "VERSION" (not at its start).
const IdentificationRule kIdentification[] = {
    {"TALVEN", FAMILY_TALVEN, "TALVEN"},
    {"ZEFIR HQZ", FAMILY_ZEFIR_HQZ, "ZEFIR HQZ"},
    {"ZEFIR ", FAMILY_ZEFIR, "ZEFIR"},
    {"SORRELA", FAMILY_TALVEN, "TALVEN"},
    {"SORREL", FAMILY_TALVEN, "TALVEN"},
    {"QUILLON-ZR", FAMILY_QUILLON_ZR, "QUILLON-ZR"},
    {"QUILLON", FAMILY_QUILLON, "QUILLON"},
    {"HQZ", FAMILY_HQZ, "HQZ"},
    {"VOSKA 250", FAMILY_VOSKA_250, "VOSKA 250"},
    {"VOSKA PLUS", FAMILY_VOSKA_PLUS, "VOSKA PLUS"},
    {"VOSKA VERSION", FAMILY_VOSKA_250, "VOSKA 250"},
    {"DUOBOX", FAMILY_DUOBOX, "DUOBOX"},
};

// Hexadecimal digits up to the first character that is not one; 0 for none.
long HexPrefix(const std::string& text) {
    // The callers pass at most four digits, so the result stays within 0 to 65535 and the
    // multiplication cannot overflow.
    long value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        // "1A" gives 1 * 16 + 10 = 26; "01G2" stops at the G and gives 1.
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return value;
}
}  // namespace

// The first rule found in the reply wins, and the comparison is case-sensitive. When nothing
// matches the result is -1 and *model is left as it was; model may be null.
int IdentifyFamily(const std::string& reply, std::string* model) {
    for (const auto& rule : kIdentification) {
        if (reply.find(rule.text) != std::string::npos) {
            if (model) *model = rule.model;
            return rule.family;
        }
    }
    // Only a reply that starts with "VERSION" is a MONOBOX. The test comes after the table, so it
    // sees only replies that none of the texts there has claimed.
    if (reply.compare(0, 7, "VERSION") == 0) {
        if (model) *model = "MONOBOX";
        return FAMILY_MONOBOX;
    }
    return -1;
}

// An unrecognised reply leaves the family and model name of the last successful identification in
// place. The version text is handled separately and can change even then.
void CMonitorChannel::ParseIdentification(const std::string& reply) {
    std::string model;
    const int family = IdentifyFamily(reply, &model);
    if (family >= 0) {
        m_nFamily = family;
        m_strModelName = model;
    }
    const size_t pos = reply.find("Version");
    if (pos != std::string::npos) {
        const size_t end = reply.find("\r\n", pos);
        // The version runs from the word "Version" to the end of its line; if no line end follows,
        // the stored version becomes empty.
        m_strVersion = end == std::string::npos ? std::string() : TrimReply(reply.substr(pos, end - pos));
    }
}

// Fills the register image from records of the form ":FAAAADDDD", a flag digit, four hex digits of
// register number and four of value: ":000060003" stores 3 in register 6. Then it derives head
// type, mode and rate from the image, even when the reply held no record. The result lets the
// caller judge how much of the reply was well formed.
int CMonitorChannel::ParseRegisterDump(const std::string& reply) {
    int records = 0;  // records that are a flag and eight hexadecimal digits
    size_t p = reply.find(':');
    while (p != std::string::npos) {
        // substr throws when its start lies beyond the text, so a colon at the very end has to
        // give an empty record instead.
        const std::string record = p + 2 < reply.size() ? reply.substr(p + 2, 8) : std::string();
        const long reg = HexPrefix(record.substr(0, std::min<size_t>(4, record.size())));
        const long value = record.size() > 4 ? HexPrefix(record.substr(4)) : 0;
        m_regs.SetReg(reg, static_cast<uint16_t>(value));
        // Counting is stricter than storing: the store above takes whatever hex digits lead each
        // field, while the count wants all eight digits and a flag of 0 or 1.
        if (record.size() == 8 && record.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
            p + 1 < reply.size() && (reply[p + 1] == '0' || reply[p + 1] == '1'))
            ++records;
        // A record is ten characters long; the step of 12 also passes the two characters behind it
        // before the next colon is searched.
        p += 12;
        if (p >= reply.size()) break;
        p = reply.find(':', p);
        if (p == std::string::npos) break;
        // A later record with flag 1 ends the dump and is not stored. The first record is not
        // tested this way.
        if (p + 1 < reply.size() && reply[p + 1] == '1') break;
    }
    // The order matters: the mode derivation reads the head type that ClassifyHead sets, and
    // ClassifyHead reads the registers just stored.
    ClassifyHead();
    DeriveModeFromDevice();
    SetMaxAcquisitionRate();
    return records;
}

// Accepts the settings text whole or not at all: until both checks have passed, neither the
// registers nor the channel's fields are touched, so a false result leaves the earlier settings
// intact.
bool CMonitorChannel::ParseMonoboxSettings(const std::string& text) {
    int version = 0, wavelength = 0, mode = 0, pwcStatus = 0, minScale = 0, linearCorr = 0;
    int anticipation = 0, attenuator = 0;
    float trigger = 0, analog = 0, offset = 0, mul = 0, off = 0;
    char name[256] = {0};
    // "%f" follows the decimal separator of the current C locale, so this object has to exist
    // before sscanf runs.
    const CLocaleC cNumbers;
    // "%255s" leaves room for the terminating NUL in the 256-byte buffer. "%i" also takes prefixed
    // numbers, so "0x10" reads as 16 and "010" as 8.
    const int fields = std::sscanf(
        text.c_str(),
        "\r\nVersion\t%i\tName\t%255s\tWavelength\t%i\tTrig Level\t%f\tMax Analog Output\t%f\tMode\t%i"
        "\tOffset\t%f\tMUL\t%f\tOFF\t%f\tPWCStatus\t%i\tMinScale\t%i\tLinearCorr\t%i\tAnticipation\t%i"
        "\tAttenuator\t%i",
        &version, name, &wavelength, &trigger, &analog, &mode, &offset, &mul, &off, &pwcStatus, &minScale,
        &linearCorr, &anticipation, &attenuator);
    if (fields != 14) return false;
    // "%f" also reads "nan", "inf" and numbers beyond the float range: such a
    // reply is not a settings text.
    for (float v : {trigger, analog, offset, mul, off})
        if (!std::isfinite(v)) return false;
    // The number after "Version" is stored as the head code, and ClassifyHead below works from it:
    // 3002 makes the head HEAD_POWER_DBM.
    m_regs.m_nHeadCode() = version;
    m_regs.m_nWavelength() = wavelength;
    m_regs.m_fDevTrigger() = trigger;
    m_regs.m_fAnalogFullScale() = analog;
    m_regs.m_nDeviceMode() = mode;
    m_regs.m_fDevOffset() = offset;
    m_regs.m_fDevMul() = mul;
    // Multiplier and offset are held twice, in the register image and in the channel's own fields,
    // and both copies must be set together.
    m_fMultiplier = mul;
    m_regs.m_fDevOff() = off;
    m_fOffset = off;
    m_regs.m_nPwcStatus() = pwcStatus;
    // MinScale serves as both the lowest range and the current range.
    m_regs.m_nRangeMin() = minScale;
    m_regs.m_nRange() = minScale;
    m_regs.m_nLinearCorr() = linearCorr;
    m_regs.m_nDevAnticipation() = anticipation;
    m_regs.m_nDevAttenuator() = attenuator;
    const size_t at = text.find("Name");
    // The offset of 5 passes the four letters of "Name" and the tab behind them.
    const size_t start = at == std::string::npos ? 4 : at + 5;
    std::string headName;
    if (start < text.size()) {
        const size_t tab = text.find('\t', start);
        headName = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    }
    // SetText keeps the first 32 characters and fills the rest with zeros, so nothing of a longer
    // previous name remains.
    m_regs.SetText(CRegisterImage::kHeadNameReg, headName);
    ClassifyHead();
    DeriveModeFromDevice();
    SetMaxAcquisitionRate();
    return true;
}

// Head data of a MONOBOX ("*CMD"): a marker record ":100000000" followed by
// word records ":0AAAADDDD" (AAAA word address, DDDD word value, both hex).
// Word 0 holds the head code; words 1, 2 and 3 hold the range bases of the
// head codes 2–4, 3001–3002 and 3003.
void CMonitorChannel::ParseHeadData(const std::string& reply) {
    std::string text;
    for (char c : reply)
        if (c != '\r') text += c;
    const size_t marker = text.find(":100000000");
    // Without the marker the earlier head data and highest range stay as they are.
    if (marker == std::string::npos) return;
    constexpr size_t kMaxWords = 256;
    // Words that the reply does not mention read as 0.
    std::vector<uint16_t> block(kMaxWords, 0);
    // The search resumes just behind the ":0" of the current record, so a malformed record is
    // skipped without losing the one after it.
    for (size_t p = text.find(":0", marker + 10); p != std::string::npos; p = text.find(":0", p + 2)) {
        if (p + 10 > text.size()) break;
        const std::string address = text.substr(p + 2, 4), data = text.substr(p + 6, 4);
        bool hex = true;
        for (char c : address + data) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (!hex) continue;
        const long a = HexPrefix(address);
        // Four hex digits reach 65535, far beyond the block, so the address is checked before it
        // is used as an index.
        if (a >= 0 && static_cast<size_t>(a) < kMaxWords) block[a] = static_cast<uint16_t>(HexPrefix(data));
    }
    m_headData = block;
    const int code = block[0];
    // The range base is added to a fixed start: head code 3 with word 1 = 5 gives 26, and head
    // code 3001 with word 2 = 10 gives 17. The sum is not limited here; AverageFullScale clamps
    // the register to 0–41 before indexing the unit table.
    if (code >= 2 && code <= 4) m_regs.m_nRangeMax() = block[1] + 21;
    else if (code == 3001 || code == 3002) m_regs.m_nRangeMax() = block[2] + 7;
    else if (code == 3003) m_regs.m_nRangeMax() = block[3] + 7;
    else m_regs.m_nRangeMax() = 41;
}

// Codes in the gaps, such as 7 or 1005, give HEAD_UNKNOWN. The head switch in DeriveModeFromDevice
// then leaves mode code and unit unchanged.
int ClassifyHeadCode(int code) {
    if ((code >= 1 && code <= 6) || code == 8) return HEAD_POWER;
    if ((code >= 1001 && code <= 1004) || code == 3004) return HEAD_ENERGY;
    if ((code >= 3001 && code <= 3003) || code == 3005) return HEAD_POWER_DBM;
    if (code == 1006) return HEAD_POWER_RANGED;
    return HEAD_UNKNOWN;
}

int CMonitorChannel::ClassifyHead() {
    // These two families are power heads whatever the head code register holds.
    if (m_nFamily == FAMILY_HQZ || m_nFamily == FAMILY_ZEFIR_HQZ) m_nHeadType = HEAD_POWER;
    else m_nHeadType = ClassifyHeadCode(m_regs.m_nHeadCode());
    return m_nHeadType;
}

// Chooses mode code, unit and capability flags from family, head type and device mode. Each family
// with rules of its own is handled in a block that returns; the others reach the switch on the
// head type. ClassifyHead must have run first, and SetupHqzChannel replaces the byte delay set
// here.
void CMonitorChannel::DeriveModeFromDevice() {
    m_nByteDelayMs = 4;
    // The parts the program keeps (moving average, beam area, dBm) choose the
    // code; one snapshot of them decides.
    const MeasureModeState was = UpdateMode([](MeasureModeState& m) { m.derived = true; });
    // Cleared up front because many branches below only ever set these flags to true.
    m_bTriggerAvailable = false;
    m_bReadOnlyRange = false;
    const int family = m_nFamily;
    const int head = m_nHeadType;

    if (family == FAMILY_MONOBOX) {
        m_bAutoScale = true;
        m_bReadOnlyRange = true;
        // Other head types keep their mode and unit, but automatic scale and the read-only range
        // already apply.
        if (head != HEAD_POWER && head != HEAD_POWER_DBM) return;
        m_bScopeEnergy = false;
        // The moving average is a mode of the program, so it takes precedence over the mode the
        // device reports.
        if (was.movingAverage) {
            SetModeCode(MODE_MOVING_AVERAGE);
            m_strUnit = "W";
            m_bAnticipation = true;
            return;
        }
        // Device modes 0 and 2 both mean power and differ only in anticipation. An unlisted value
        // changes neither mode nor unit.
        switch (static_cast<int>(m_regs.m_nDeviceMode())) {
            case 1:
                SetModeCode(MODE_SINGLE_SHOT_ENERGY);
                m_bTriggerAvailable = true;
                m_strUnit = "J";
                break;
            case 2:
                SetModeCode(MODE_POWER);
                m_strUnit = "W";
                m_bAnticipation = false;
                break;
            case 0:
                SetModeCode(MODE_POWER);
                m_strUnit = "W";
                m_bAnticipation = true;
                break;
            default: break;
        }
        return;
    }
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ) {
        SetupHqzChannel();
        return;
    }
    if (family == FAMILY_VOSKA_250) {
        m_bAutoScale = true;
        if (head != HEAD_POWER && head != HEAD_POWER_DBM) return;
        if (was.movingAverage) {
            SetModeCode(MODE_MOVING_AVERAGE);
        } else {
            m_bTriggerAvailable = true;
            SetModeCode(MODE_SINGLE_SHOT_POWER);
        }
        m_strUnit = "W";
        m_bAnticipation = false;
        m_bScopeEnergy = false;
        return;
    }
    if (family == FAMILY_VOSKA_PLUS) {
        m_bAutoScale = true;
        // For this family the derivation is not a pure calculation: it queries the monitor and
        // then waits, 300 ms by the pause table. The query must come before the switch that reads
        // the turbo state.
        QueryTurboState();
        PauseAfter(PauseStep::PresetQuery);
        switch (m_nTurboState.load()) {
            case 0:
                SetModeCode(MODE_POWER);
                m_bScopeEnergy = false;
                m_bTriggerAvailable = false;
                m_strUnit = "W";
                m_bAnticipation = false;
                break;
            case 2:
                m_bScopeEnergy = true;
                SetModeCode(MODE_SINGLE_SHOT_ENERGY);
                m_strUnit = "J";
                break;
            case 1:
            case 3:
                m_bScopeEnergy = true;
                SetModeCode(MODE_SINGLE_SHOT_POWER);
                m_bTriggerAvailable = true;
                m_strUnit = "W";
                m_bAnticipation = false;
                break;
            default: break;
        }
        // Runs after the switch so that a moving average overrides the mode, unit and scope
        // setting chosen from the turbo state.
        if (head == HEAD_POWER && was.movingAverage) {
            SetModeCode(MODE_MOVING_AVERAGE);
            m_strUnit = "W";
            m_bAnticipation = false;
            m_bScopeEnergy = false;
        }
        return;
    }
    switch (head) {
        case HEAD_POWER:
            // The order sets the priority: irradiance, then moving average, then the device mode.
            // Device mode 2 means single-shot energy here, whereas on a MONOBOX it means power.
            if (was.irradiance) {
                SetModeCode(MODE_IRRADIANCE);
                m_strUnit = "W/cm^2";
                m_bAnticipation = true;
            } else if (was.movingAverage) {
                SetModeCode(MODE_MOVING_AVERAGE);
                m_strUnit = "W";
                m_bAnticipation = true;
            } else if (m_regs.m_nDeviceMode() == 2) {
                SetModeCode(MODE_SINGLE_SHOT_ENERGY);
                m_strUnit = "J";
                m_bTriggerAvailable = true;
                m_bAnticipation = false;
            } else {
                SetModeCode(MODE_POWER);
                m_strUnit = "W";
                m_bAnticipation = true;
            }
            m_bScopeEnergy = false;
            if (family == FAMILY_QUILLON_ZR) m_bBinaryCapable = true;
            break;
        case HEAD_ENERGY:
            if (was.fluence) {
                SetModeCode(MODE_FLUENCE);
                m_strUnit = "J/cm^2";
            } else {
                SetModeCode(MODE_ENERGY);
                m_strUnit = "J";
            }
            m_bAnticipation = false;
            m_bTriggerAvailable = true;
            m_bScopeEnergy = true;
            if (family == FAMILY_QUILLON || family == FAMILY_DUOBOX) m_bBinaryCapable = true;
            // Must stay below the line that enables binary transfer, because this firmware test
            // withdraws it again.
            if (m_strFirmware.find("104191") != std::string::npos) m_bBinaryCapable = false;
            break;
        case HEAD_POWER_DBM:
            m_bAnticipation = false;
            if (was.dbm) {
                SetModeCode(MODE_DBM);
                m_strUnit = "dBm";
            } else {
                SetModeCode(MODE_POWER);
                m_strUnit = "W";
            }
            if (family == FAMILY_QUILLON_ZR) m_bBinaryCapable = true;
            m_bScopeEnergy = false;
            break;
        case HEAD_POWER_RANGED:
            m_bAnticipation = false;
            SetModeCode(MODE_POWER);
            m_strUnit = "W";
            m_bScopeEnergy = false;
            break;
        default: break;
    }
}

void CMonitorChannel::SetupHqzChannel() {
    m_nByteDelayMs = 10;
    // The moving-average flag is read and the code written within one update, so both belong to
    // the same state.
    UpdateMode([](MeasureModeState& m) { m.code = m.movingAverage ? MODE_MOVING_AVERAGE : MODE_POWER; });
    m_strUnit = "W";
    m_bAnticipation = true;
    m_bScopeEnergy = false;
    static const struct {
        const char* text;
        // No listed text is contained in another, so their order is free. A new "14KW" would
        // contain "4KW" and would have to stand before it.
        int kw;
    } kPowerClasses[] = {{"3KW", 3}, {"4KW", 4}, {"10KW", 10}, {"12KW", 12}, {"15KW", 15}, {"100KW", 100}};
    const std::string name = m_regs.m_szHqzName();
    for (const auto& c : kPowerClasses) {
        if (name.find(c.text) != std::string::npos) {
            // This writes registers 42–43, which hold the start of the head serial in other
            // families. If no class matches, the register keeps its value.
            m_regs.m_nHeadKw() = c.kw;
            break;
        }
    }
}

// The family decides the rate only while the unit is per second; with another unit the number
// stays, but the limited flag is set either way.
void CMonitorChannel::SetMaxAcquisitionRate() {
    if (m_rateUnit == RateUnit::Second) {
        switch (m_nFamily.load()) {
            case FAMILY_QUILLON:
            case FAMILY_ZEFIR:
            case FAMILY_VOSKA_250:
            case FAMILY_VOSKA_PLUS: m_nAcqRate = 6; break;
            case FAMILY_HQZ: m_nAcqRate = 9; break;
            default: m_nAcqRate = 10; break;
        }
    }
    m_bRateLimited = true;
}
