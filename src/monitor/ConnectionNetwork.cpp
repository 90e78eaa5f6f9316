// Opening sequences and settings reads over TCP and over the Bluetooth LE
// dongle. The busy flags make the transports keep arriving text as a reply
// instead of handing it to the stream.
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "monitor/ChannelTransport.h"
#include "platform/Interrupt.h"

bool CMonitorChannel::OpenEthernetChannel() {
    BeginLink();
    m_strPortPath = "Ethernet";
    m_bEthernetBusy = true;
    m_bSettingsRead = false;
    if (!SendCommand("*CSU")) return false;
    PauseAfter(PauseStep::OpenStopTcp);
    if (m_pSocket) m_pSocket->ClearReceived();
    // Nothing more goes to a peer that has not said it is a monitor.
    if (!Identify() || m_nFamily == FAMILY_NONE) {
        m_bEthernetBusy = false;
        return !Interrupted();
    }
    // The zero offset of an earlier connection is cleared.
    SendCommand("*COU");
    PauseAfter(PauseStep::ClearZeroTcp);
    if (m_pSocket) m_pSocket->ClearReceived();
    if (Interrupted()) return false;
    PauseAfter(PauseStep::ClearZeroTcp);
    ReadSettingsByTransport();
    // What the exchanges left never becomes a value.
    if (m_pSocket) m_pSocket->ClearReceived();
    m_bEthernetBusy = false;
    if (Interrupted()) return false;
    if (!m_bStartStream) return true;
    if (!SendCommand("*CAU")) return false;
    StartStallWatch();
    return true;
}

bool CMonitorChannel::OpenBluetoothChannel() {
    BeginLink();
    m_bBluetoothBusy = true;
    if (!SendCommand("*CSU")) return false;
    PauseAfter(PauseStep::OpenStopBle);
    if (!SendCommand("*RDY")) return false;
    PauseAfter(PauseStep::ReadyBle);
    ClearBluetoothBuffers();
    // Nothing more goes to a device that has not said it is a monitor.
    if (!Identify() || m_nFamily == FAMILY_NONE) {
        m_bBluetoothBusy = false;
        return !Interrupted();
    }
    PauseAfter(PauseStep::IdentifiedBle);
    ClearBluetoothBuffers();
    ReadSettingsByTransport();
    if (m_nFamily == FAMILY_ZEFIR_HQZ) {
        SendCommand("*ALD");
        PauseAfter(PauseStep::StartStream);
        SendCommand("*CAU");
        PauseAfter(PauseStep::StartStream);
    }
    m_bDeviceFilter = false;
    m_bSoftwareFilter = true;
    if (!m_bStartStream) {
        m_bBluetoothBusy = false;
        return true;
    }
    if (!SendCommand("*CAU")) return false;
    m_bBluetoothBusy = false;
    StartStallWatch();
    return true;
}

bool CMonitorChannel::ReadSettingsEthernet() {
    m_bSettingsRead = true;
    PauseAfter(PauseStep::SettingsSettleTcp);
    m_bEthernetBusy = true;
    PauseAfter(PauseStep::BeforeRegisterDump);
    std::string reply;
    if (!SendCommand("*STS")) return false;
    // A reply that did not come whole is not read; each reply's end mark ends
    // its wait.
    bool whole = ReadSocketReply(reply, ReplyEnd::RegisterDump) && ParseRegisterDump(reply) > 0;
    const bool dumpRead = whole;
    ReportUnreadSettings(whole ? 1 : 0);
    for (const char* command : {"*GAS", "*GAN", "*GAT", "*GUO", "*GUM"}) {
        if (!SendCommand(command)) return false;
        if (ReadSocketReply(reply, ReplyEnd::Line)) ApplySettingsReply(*this, command, reply);
        else whole = false;
    }
    if (m_nHeadType != HEAD_POWER) {
        m_bDeviceFilter = false;
        m_bSoftwareFilter = false;
    } else {
        if (!SendCommand("*GEF")) return false;
        if (ReadSocketReply(reply, ReplyEnd::Line)) ApplySettingsReply(*this, "*GEF", reply);
        else whole = false;
    }
    if (!whole && dumpRead) ReportUnreadSettings(0);
    m_bSettingsRead = whole;
    m_bEthernetBusy = false;
    return whole;
}

bool CMonitorChannel::ReadSettingsBluetooth() {
    m_bSettingsRead = false;
    m_bBluetoothBusy = true;
    PauseAfter(PauseStep::SettingsStartBle);
    ClearBluetoothBuffers();
    if (!SendCommand("*STS")) return false;
    // Radio packets carry no end the link sees: the reply is what came in time.
    PauseAfter(PauseStep::RegisterDumpBle);
    const int records = ParseRegisterDump(TakeBluetoothReply());
    ReportUnreadSettings(records);
    m_bAutoScale = true;
    m_bAttenuator = false;
    const struct {
        const char* command;
        PauseStep wait;
    } queries[] = {{"*F01", PauseStep::HeadDataBle},
                   {"*GUO", PauseStep::OffsetQueryBle},
                   {"*GUM", PauseStep::MultiplierQueryBle}};
    for (const auto& q : queries) {
        if (!SendCommand(q.command)) return false;
        PauseAfter(q.wait);
        ApplySettingsReply(*this, q.command, TakeBluetoothReply());
    }
    m_bBluetoothBusy = false;
    m_bSettingsRead = records > 0;
    return records > 0;
}
