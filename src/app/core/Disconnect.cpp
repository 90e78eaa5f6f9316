#include "app/core/Disconnect.h"

#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "app/core/StatisticsCommands.h"
#include "monitor/Acquisition.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"

namespace {
void StopStream(CMonitorChannel& channel) {
    if (channel.m_bLinkLost) return;  // nothing can reach the monitor
    channel.StopStream();
}
}  // namespace

void DisconnectChannel(CMonitorChannel& channel, DisconnectSteps steps) {
    TraceEvent("disconnect");
    channel.StopStallWatch();
    // A device that never said it is a monitor is sent nothing at all.
    const bool identified = channel.m_nFamily != FAMILY_NONE;
    // Interrupted (Ctrl-C): the stop-stream command, and the link closed at once.
    const bool hurry = Interrupted() && !channel.m_bBinaryStream;
    const bool turboOff = steps == DisconnectSteps::Full || channel.m_bBinaryStream;
    if (identified && (hurry || !turboOff)) {
        // Only what is needed: a stream that was never started is not stopped.
        if (turboOff || !channel.m_bStreamStopped) StopStream(channel);
    } else if (identified) {
        StopStream(channel);
        if (channel.m_bBinaryCapable) channel.m_bBinaryStream = false;
        if (channel.m_bLinkLost) channel.m_bBinaryStream = false;
        else channel.SetBinaryStream(false);
        StopStream(channel);
    } else {
        channel.m_bBinaryStream = false;
    }
    if (channel.OverTcp()) {
        if (channel.m_pSocket) channel.m_pSocket->Close();
        channel.m_pSocket.reset();
        channel.m_linkKind = LinkKind::None;
    }
    if (channel.OverBluetooth()) {
        if (auto link = channel.m_pBleLink) {
            if (!channel.m_bLinkLost && identified && !hurry) for (const char* command : {"*CSU", "*BTD", "*BTD"}) {
                link->SendText(command);
                channel.PauseAfter(PauseStep::BleDisconnectStep);
            }
            link->Close();  // stops the dongle
        }
        channel.m_pBleLink.reset();
        channel.m_linkKind = LinkKind::None;
    }
    channel.CloseChannel();
    channel.ResetIdentity();
}

std::string EndRunsOnStall(CMonitorChannel& channel) {
    StopAcquisitionOnStall(channel);
    if (StatisticsRunning(channel)) StopAllStatistics({&channel});
    return channel.StallText();
}

std::string EndRunsOnLinkLost(CMonitorChannel& channel) {
    StopAcquisitionOnLinkLost(channel);
    if (StatisticsRunning(channel)) StopAllStatistics({&channel});
    return channel.LinkLostText();
}
