#include "app/core/Disconnect.h"

#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "platform/Trace.h"

namespace {
void StopStream(CMonitorChannel& channel) {
    channel.SendCommand("*CSU");
    if (channel.m_bBluetooth) {
        channel.Sleep(500);
        channel.ClearBluetoothBuffers();
    }
}
}  // namespace

void DisconnectChannel(CMonitorChannel& channel) {
    TraceEvent("disconnect");
    StopStream(channel);
    if (channel.m_bBinaryCapable) channel.m_bBinaryStream = false;
    channel.SetBinaryStream(false);
    StopStream(channel);
    if (channel.m_bEthernet) {
        if (channel.m_pSocket) channel.m_pSocket->Close();
        channel.m_pSocket.reset();
        channel.m_bEthernet = false;
    }
    if (channel.m_bBluetooth) {
        if (auto link = channel.m_pBleLink) {
            for (const char* command : {"*CSU", "*BTD", "*BTD"}) {
                link->SendText(command);
                channel.Sleep(500);
            }
            link->Close();  // stops the dongle
        }
        channel.m_pBleLink.reset();
        channel.m_bBluetooth = false;
    }
    channel.CloseChannel();
    channel.ResetIdentity();
    TrimRegistry();
}
