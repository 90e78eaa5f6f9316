// Opening sequences and settings reads over TCP and over the Bluetooth LE
// dongle. The busy flags make the transports keep arriving text as a reply
// instead of handing it to the stream.
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"

bool CMonitorChannel::OpenEthernetChannel() {
    BeginLink();
    m_strPortPath = "Ethernet";
    m_bEthernetBusy = true;
    if (!SendCommand("*CSU")) return false;
    std::string reply;
    Sleep(200);
    ReadSocketReply(reply);
    Zero(false, false);
    Sleep(200);
    ReadSocketReply(reply);
    Identify();
    Sleep(200);
    ReadSettingsByTransport();
    m_bEthernetBusy = false;
    return SendCommand("*CAU");
}

bool CMonitorChannel::OpenBluetoothChannel() {
    BeginLink();
    m_bBluetoothBusy = true;
    if (!SendCommand("*CSU")) return false;
    Sleep(500);
    if (!SendCommand("*RDY")) return false;
    Sleep(500);
    ClearBluetoothBuffers();
    Identify();
    Sleep(200);
    ClearBluetoothBuffers();
    ReadSettingsByTransport();
    if (m_nFamily == FAMILY_ZEFIR_HQZ) {
        SendCommand("*ALD");
        Sleep(100);
        SendCommand("*CAU");
        Sleep(100);
    }
    if (!SendCommand("*CAU")) return false;
    m_bDeviceFilter = false;
    m_bSoftwareFilter = true;
    m_bBluetoothBusy = false;
    return true;
}

bool CMonitorChannel::ReadSettingsEthernet() {
    m_bSettingsRead = true;
    if (m_nFamily == FAMILY_TALVEN) Sleep(3000);
    m_bEthernetBusy = true;
    Sleep(200);
    std::string reply;
    if (!SendCommand("*STS")) return false;
    Sleep(100);
    ReadSocketReply(reply);
    ReportUnreadSettings(ParseRegisterDump(reply));
    for (const char* command : {"*GAS", "*GAN", "*GAT", "*GUO", "*GUM"}) {
        if (!SendCommand(command)) return false;
        Sleep(100);
        ReadSocketReply(reply);
        ApplySettingsReply(*this, command, reply);
    }
    if (m_nHeadType != HEAD_POWER) {
        m_bDeviceFilter = false;
        m_bSoftwareFilter = false;
        m_bEthernetBusy = false;
        return true;
    }
    if (!SendCommand("*GEF")) return false;
    Sleep(100);
    ReadSocketReply(reply);
    ApplySettingsReply(*this, "*GEF", reply);
    m_bEthernetBusy = false;
    return true;
}

bool CMonitorChannel::ReadSettingsBluetooth() {
    m_bSettingsRead = false;
    m_bBluetoothBusy = true;
    Sleep(200);
    ClearBluetoothBuffers();
    if (!SendCommand("*STS")) return false;
    Sleep(3000);
    ReportUnreadSettings(ParseRegisterDump(TakeBluetoothReply()));
    m_bAutoScale = true;
    m_bAttenuator = false;
    const struct {
        const char* command;
        uint32_t wait;
    } queries[] = {{"*F01", 100}, {"*GUO", 500}, {"*GUM", 1500}};
    for (const auto& q : queries) {
        if (!SendCommand(q.command)) return false;
        Sleep(q.wait);
        ApplySettingsReply(*this, q.command, TakeBluetoothReply());
    }
    m_bBluetoothBusy = false;
    m_bSettingsRead = true;
    return true;
}
