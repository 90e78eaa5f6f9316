// Bringing a monitor on a serial port from an opened port to an identified
// monitor whose settings are known and whose measurements flow, and closing.
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "monitor/ChannelProcessing.h"
#include "platform/CLocale.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"

bool CMonitorChannel::OpenSerialChannel(const std::string& portPath, int baudRate) {
    TraceEvent("connect serial " + portPath + " at " + std::to_string(baudRate) + " baud");
    if (!OpenPort(portPath, baudRate)) {
        TraceEvent("connect failed: " + DescribeSerialOpenError(m_lastOpenError, portPath));
        return false;
    }
    m_bSettingsRead = false;
    if (!SendCommand("*CSU")) return false;
    PauseAfter(PauseStep::OpenStop);
    DrainPort();
    // A device that has not said it is a monitor (someone else's instrument,
    // a modem) is sent nothing more.
    if (!Identify() || m_nFamily == FAMILY_NONE) {
        TraceEvent("no monitor identified");
        return !Interrupted();
    }
    // The zero offset of an earlier connection is cleared.
    SendCommand("*COU");
    PauseAfter(PauseStep::ClearZero);
    {
        std::lock_guard<std::recursive_mutex> lock(m_processLock);
        if (m_pProcessing) m_pProcessing->ResetFilterRing();
    }
    DrainPort();
    if (Interrupted()) return false;
    PauseAfter(PauseStep::BeforeSettings);
    ReadSettingsByTransport();
    if (Interrupted()) return false;
    std::string reply;
    const int family = m_nFamily;
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ) {
        SendCommand("*ALD");
        ReadReply(reply, ReplyEnd::Line);
        SendCommand("*CAU");
        PauseAfter(PauseStep::StartStream);
        DrainPort(20, 1000);
    }
    if (family == FAMILY_QUILLON_ZR && !SendCommand("*SS10")) return false;
    // What the exchanges left in the port never becomes a value: the stream
    // starts on a clean line.
    DrainPort();
    if (!m_bStartStream) return !Interrupted();
    if (!SendCommand("*CAU")) return false;
    PauseAfter(PauseStep::StartStream);
    if (family == FAMILY_TALVEN) {
        if (!SendCommand("*CAU")) return false;
        PauseAfter(PauseStep::StartStream);
    }
    if (Interrupted()) return false;
    StartReader();
    StartStallWatch();
    return true;
}

bool CMonitorChannel::Identify() {
    struct Traced {
        CMonitorChannel* c;
        ~Traced() { TraceEvent("identified " + c->m_strModelName); }
    } traced{this};
    std::string reply;
    if (OverBluetooth()) {
        ClearBluetoothBuffers();
        if (!SendCommand("*VER")) return false;
        reply = TakeBluetoothReply();
        ParseIdentification(reply);
        if (m_nFamily == FAMILY_ZEFIR_HQZ || m_nFamily == FAMILY_ZEFIR) SendCommand("*RDY");
        return true;
    }
    if (OverTcp()) {
        // The reply's end mark ends the wait.
        if (!SendCommand("*VER")) return false;
        if (!ReadSocketReply(reply, ReplyEnd::Line)) return false;
        ParseIdentification(reply);
        return true;
    }
    // The replies are this exchange's: the reader thread (when it runs) waits.
    CReaderPause pause(*this);
    if (!SendCommand("*VER")) return false;
    // A cut reply is no identification.
    if (!ReadReply(reply, ReplyEnd::Line)) return false;
    PauseAfter(PauseStep::Identified);
    ParseIdentification(reply);
    const int family = m_nFamily;
    if (family == FAMILY_QUILLON || family == FAMILY_QUILLON_ZR || family == FAMILY_DUOBOX) {
        SendCommand("*GFW");
        m_strFirmware = ReadReply(reply, ReplyEnd::Line) ? TrimReply(reply) : std::string();
    }
    if (family == FAMILY_ZEFIR_HQZ || family == FAMILY_ZEFIR) SendCommand("*RDY");
    return true;
}

bool CMonitorChannel::ReadSettingsByTransport() {
    const bool ok = OverBluetooth() ? ReadSettingsBluetooth() : OverTcp() ? ReadSettingsEthernet() : ReadSettings();
    TraceEvent(ok ? "settings read" : "settings read failed");
    return ok;
}

void ApplySettingsReply(CMonitorChannel& channel, const std::string& command, const std::string& reply) {
    if (command == "*GAS") {
        const int v = ParseFlagReply(reply, "AutoScale");
        if (v >= 0) channel.m_bAutoScale = v != 0;
    } else if (command == "*GAN") {
        const int v = ParseFlagReply(reply, "Anticipation");
        if (v >= 0) channel.m_bAnticipation = v != 0;
    } else if (command == "*GAT") {
        const int v = ParseFlagReply(reply, "Attenuator");
        if (v >= 0) channel.m_bAttenuator = v != 0;
    } else if (command == "*GUO") {
        float v = 0;
        if (ParseLabelledNumber(reply, "User Offset:", v)) {
            channel.m_fOffset = v;
            channel.m_bOffsetOn = true;
        }
    } else if (command == "*GUM") {
        float v = 0;
        if (ParseLabelledNumber(reply, "User Multiplier:", v)) {
            channel.m_fMultiplier = v;
            channel.m_bMultiplierOn = true;
        }
    } else if (command == "*GEF") {
        if (reply.find("Enhenced Filter: 1") != std::string::npos) {
            channel.m_bDeviceFilter = true;
            channel.m_bSoftwareFilter = false;
        } else if (reply.find("Enhenced Filter: 0") != std::string::npos) {
            channel.m_bDeviceFilter = false;
            channel.m_bSoftwareFilter = false;
        }
    } else if (command == "*F01") {
        int serial = 0, lambda = 0;
        float sensitivity = 0;
        const CLocaleC cNumbers;
        const size_t pos = reply.find("SerialNumber");
        if (pos != std::string::npos)
            std::sscanf(reply.c_str() + pos, "SerialNumber: %i Lambda : %i Sensitivity: %f", &serial, &lambda,
                        &sensitivity);
        channel.m_regs.SetText(CRegisterImage::kHeadNameReg, StrPrintf("%i", serial));
    } else if (command == "*STQ") {
        size_t start = 0;
        while (start <= reply.size()) {
            const size_t end = reply.find('\n', start);
            std::string line = reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
            while (!line.empty() && (line[0] == '\r' || line[0] == '\n')) line.erase(0, 1);
            const int n = ParseStateLine(line);
            if (n >= 0) {
                channel.m_nTurboState = n;
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
}

void CMonitorChannel::ReportUnreadSettings(int records) {
    if (records > 0) return;
    // The model name is not known yet when the identification failed too.
    std::string name = m_strModelName;
    if (name == "NO MONITOR") name.clear();
    Report("The settings of the monitor" + (name.empty() ? std::string() : " " + name) +
           " could not be read: its values may be shown without a unit. "
           "Please disconnect, connect and try again.");
}

bool CMonitorChannel::ReadSettings() {
    // The reader thread (when it runs) keeps off the port for the whole read.
    CReaderPause pause(*this);
    m_bSettingsRead = false;
    std::string reply;
    DrainPort();
    PauseAfter(PauseStep::SettingsDrain);
    const int family = m_nFamily;
    // A reply that did not come whole is not read; the rest of the sequence
    // still runs, as the monitor expects it. A reply is read as soon as its
    // end mark arrives (ReplyLimits are the waits): no fixed pause between a
    // command and its reply; the pauses after commands that get no reply stay.
    bool whole = true;
    if (family == FAMILY_MONOBOX) {
        if (!SendCommand("*F02")) return false;
        whole = ReadReply(reply, ReplyEnd::Line);
        size_t pos = reply.find("Version");
        if (whole && pos != std::string::npos) ParseMonoboxSettings(reply.substr(pos == 0 ? 0 : pos - 1));
        if (!SendCommand("*SNN")) return false;
        const bool serialRead = ReadReply(reply, ReplyEnd::Line);
        whole = whole && serialRead;
        pos = reply.find("S/N:");
        if (serialRead && pos != std::string::npos) {
            const std::string cut = reply.substr(pos == 0 ? 0 : pos - 1);
            // Digits keep their place; other bytes stay NUL.
            std::string serial(32, '\0');
            for (size_t i = 4; i < cut.size() && i - 4 < 32; ++i)
                if (std::isdigit(static_cast<unsigned char>(cut[i]))) serial[i - 4] = cut[i];
            for (int i = 0; i < 32; ++i)
                m_regs.SetByte(2 * CRegisterImage::kHeadSerialReg + i, static_cast<uint8_t>(serial[i]));
        }
        if (!SendCommand("*CMD")) return false;
        const bool headRead = ReadReply(reply, ReplyEnd::Quiet);
        if (headRead) ParseHeadData(reply);
        whole = whole && headRead;
        if (!whole) ReportUnreadSettings(0);
        m_bSettingsRead = whole;
        return whole;
    }
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ) {
        if (!SendCommand("*STS")) return false;
        whole = ReadReply(reply, ReplyEnd::RegisterDump) && ParseRegisterDump(reply) > 0;
        ReportUnreadSettings(whole ? 1 : 0);
        m_bSettingsRead = whole;
        return whole;
    }
    PauseAfter(PauseStep::BeforeRegisterDump);
    if (!SendCommand("*STS")) return false;
    whole = ReadReply(reply, ReplyEnd::RegisterDump) && ParseRegisterDump(reply) > 0;
    const bool dumpRead = whole;
    ReportUnreadSettings(whole ? 1 : 0);
    for (const char* command : {"*GAS", "*GAN", "*GAT", "*GUO", "*GUM"}) {
        if (!SendCommand(command)) return false;
        if (ReadReply(reply, ReplyEnd::Line)) ApplySettingsReply(*this, command, reply);
        else whole = false;
    }
    PauseAfter(PauseStep::AfterQueries);
    if (m_nHeadType != HEAD_POWER || m_nFamily != FAMILY_TALVEN) {
        m_bDeviceFilter = false;
        m_bSoftwareFilter = false;
    } else {
        if (!SendCommand("*GEF")) return false;
        if (ReadReply(reply, ReplyEnd::Line)) ApplySettingsReply(*this, "*GEF", reply);
        else whole = false;
        PauseAfter(PauseStep::AfterQueries);
    }
    if (!whole && dumpRead) ReportUnreadSettings(0);
    m_bSettingsRead = whole;
    return whole;
}

void CMonitorChannel::QueryTurboState() {
    SendCommand("*STQ");
    PauseAfter(PauseStep::TurboStateQuery);
    if (m_bReaderPaused) {
        PauseAfter(PauseStep::TurboStateReply);
        std::string reply;
        if (ReadReply(reply, ReplyEnd::Line)) ApplySettingsReply(*this, "*STQ", reply);
    }
    // Otherwise the state line arrives through the stream parser.
}

void CMonitorChannel::CloseChannel() {
    if (m_hComPort == INVALID_HANDLE_VALUE) return;
    TraceEvent("close " + m_strPortPath);
    const int family = m_nFamily;
    if ((family == FAMILY_TALVEN || family == FAMILY_QUILLON || family == FAMILY_DUOBOX) && m_bBinaryCapable)
        m_bBinaryStream = false;
    // A device that never said it is a monitor is sent nothing.
    if (family != FAMILY_NONE) StopStream();
    else if (OverBluetooth()) ClearBluetoothBuffers();
    if ((family == FAMILY_ZEFIR_HQZ || family == FAMILY_ZEFIR) && !m_bLinkLost) {
        PauseAfter(PauseStep::BluetoothOffBefore);
        SendCommand("*BTD");
        PauseAfter(PauseStep::BluetoothOffAfter);
    }
    if (family == FAMILY_VOSKA_250 && m_nTurboState != 3 && !m_bLinkLost) {
        SendCommand(m_nTurboState == 4 ? "*PRS1" : "*PRS0");
        PauseAfter(PauseStep::SingleShotPreset);
    }
    ClosePort();
    m_bRateLimited = false;
    UpdateMode([](MeasureModeState& m) { m.derived = false; });
}
