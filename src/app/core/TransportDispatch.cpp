/*
 * Feeds the values of a TCP or Bluetooth monitor into its channel, and opens and closes those
 * links. Socket bytes are cut into lines under m_socketLock, sent on the channel's bus as
 * WM_ETHERNET_VALUE_LINE and parsed in OnValueLine, which Bluetooth value lines reach as well;
 * Bluetooth ADC lines go to OnAdcLine. Install has to run before such messages arrive. A connect
 * sets its link's channel index to 0 and Disconnect sets both to -1, which is how the handlers
 * find their channel or ignore late messages.
 */
#include "app/core/TransportDispatch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Messages.h"
#include "app/core/Disconnect.h"
#include "app/core/FrameDispatch.h"
#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"
#include "platform/AppData.h"
#include "platform/Clock.h"
#include "platform/CLocale.h"
#include "platform/FrameBus.h"
#include "platform/Text1252.h"
#include "platform/Interrupt.h"
#include "platform/Trace.h"
#include "monitor/ChannelProcessing.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"
#include "transport/EthernetSocket.h"

namespace {
// Fixed span of the window in AveragedPower; the period passed to SetMovingAverage does not change
// it.
constexpr uint32_t kAveragingPeriodMs = 10000;
}

CTransportDispatch::CTransportDispatch(CFrameDispatch& frame, CClock* clock)
    : m_frame(frame), m_pClock(clock ? clock : &DefaultClock()) {}

// The handlers capture `this`, so this object must outlive their use by the frame.
void CTransportDispatch::Install() {
    m_frame.SetHandler(WM_SOCKET_DATA, [this](uintptr_t, intptr_t) -> intptr_t {
        OnSocketData();
        return 0;
    });
    m_frame.SetHandler(WM_SOCKET_CLOSED, [this](uintptr_t, intptr_t) -> intptr_t {
        // The peer ended the link under a connected channel: it is lost.
        if (CMonitorChannel* channel = EthernetChannel(); channel && channel->OverTcp())
            channel->MarkLinkLost();
        // An open TCP channel is already marked as lost here, so the owner's callback can see it.
        // Disconnect is the fallback for an owner that set no callback.
        if (m_onSocketClosed) m_onSocketClosed();
        else if (EthernetChannel()) Disconnect();
        return 0;
    });
    m_frame.SetHandler(WM_ETHERNET_VALUE_LINE,
                       PayloadHandler<WM_ETHERNET_VALUE_LINE>([this](uintptr_t, const std::string& line) {
                           OnValueLine(EthernetChannel(), line);
                           return intptr_t{0};
                       }));
    m_frame.SetHandler(WM_BLE_VALUE_LINE,
                       PayloadHandler<WM_BLE_VALUE_LINE>([this](uintptr_t, const std::string& line) {
                           OnValueLine(BluetoothChannel(), line);
                           return intptr_t{0};
                       }));
    m_frame.SetHandler(WM_BLE_ADC_LINE,
                       PayloadHandler<WM_BLE_ADC_LINE>([this](uintptr_t, const std::string& line) {
                           OnAdcLine(line);
                           return intptr_t{0};
                       }));
}

CMonitorChannel* CTransportDispatch::Channel(int index) const {
    // A bound channel takes the place of the registry for any index from 0 up, but -1 still means
    // no link and gives nullptr.
    if (CMonitorChannel* bound = m_frame.BoundChannel()) return index < 0 ? nullptr : bound;
    if (index < 0 || index >= static_cast<int>(g_channels.size())) return nullptr;
    return g_channels[index];
}

CMonitorChannel* CTransportDispatch::EthernetChannel() const { return Channel(m_nEthernetChannel); }
CMonitorChannel* CTransportDispatch::BluetoothChannel() const { return Channel(m_nBluetoothChannel); }

void CTransportDispatch::OnSocketData() {
    CMonitorChannel* channel = EthernetChannel();
    // While the connection sequence reads replies itself, the bytes stay queued.
    if (!channel || channel->m_bEthernetBusy || !channel->m_pSocket) return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        // An exchange took bytes since: the line begun before it would glue
        // onto what follows and make a wrong value.
        const uint32_t replies = channel->m_nSocketRepliesTaken;
        if (replies != m_nSocketRepliesSeen) {
            // For example, "1" was kept, an exchange took the rest of that line, and "2.5" arrives
            // next: without the reset the cutter would deliver "12.5".
            m_nSocketRepliesSeen = replies;
            m_socketLines.Clear();
        }
        // The copy keeps the socket alive for this block even if the channel drops its own pointer
        // meanwhile, which is also why it is tested again.
        const auto socket = channel->m_pSocket;
        if (!socket) return;
        const std::string received = socket->TakeReceived(CCESocket::MAX_TAKE);
        if (!received.empty()) channel->NoteStreamActivity();
        if (!channel->m_bBinaryStream) channel->NoteStreamBreaks(received);
        // Windows-1252 has one byte per character, so a chunk can be converted wherever the stream
        // was split.
        m_socketLines.Append(Cp1252ToUtf8(received));
        if (channel->m_bBinaryStream) {
            // No lines are cut meanwhile; the text kept stays bounded all the same.
            if (m_socketLines.Pending() > CLineCutter::kDefaultLimit) m_socketLines.Clear();
            return;
        }
        std::string line;
        while (m_socketLines.Next(line)) lines.push_back(std::move(line));
    }
    // The values are processed outside the lock: a disconnect never waits on them.
    for (const std::string& line : lines) SendPayload<WM_ETHERNET_VALUE_LINE>(*channel->m_pBus, 0, line);
}

void CTransportDispatch::OnValueLine(CMonitorChannel* channel, const std::string& line) {
    if (!channel || line.empty()) return;
    // Noted before parsing, so a line that is not a number still counts as stream activity.
    channel->NoteStreamActivity();
    // Only a decimal number within a float's range is a value.
    float value = 0.0f;
    if (ParseStreamNumber(Utf8ToCp1252(line), value) != StreamNumber::Value) {
        ++channel->m_nIgnoredLines;
        return;
    }
    channel->ProcessSample(value);
    m_frame.RepaintDisplays();
}

float CTransportDispatch::AveragedPower(float power) {
    const uint32_t now = m_pClock->GetTickCount();
    m_powerWindow.emplace_back(now, power);
    // A sample exactly 10000 ms old stays. With 1.0 at 0 ms, 3.0 at 6000 ms and 5.0 at 10001 ms,
    // the first is dropped and the result is (3.0 + 5.0) / 2 = 4.0. The sample just added has age
    // 0, so the window is not empty at the division.
    while (!m_powerWindow.empty() && now - m_powerWindow.front().first > kAveragingPeriodMs)
        m_powerWindow.pop_front();
    double sum = 0;
    for (const auto& sample : m_powerWindow) sum += sample.second;
    return static_cast<float>(sum / static_cast<double>(m_powerWindow.size()));
}

void CTransportDispatch::OnAdcLine(const std::string& line) {
    CMonitorChannel* channel = BluetoothChannel();
    if (!channel) return;
    int adc = 0;
    float pn = 0, pw = 0, ti = 0, flow = 0, ctin = 0;
    // sscanf takes the decimal point from the locale; where that is a comma, "Pn= 1.5" would stop
    // after the 1 and the six-field match would fail.
    const CLocaleC cNumbers;
    if (std::sscanf(line.c_str(), "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f", &adc, &pn, &pw,
                    &ti, &flow, &ctin) != 6)
        return;
    channel->ParseHqzLine(line);
    // Outside an averaging run the window is emptied, so the next run does not mix in older
    // samples.
    if (channel->Mode().averagingRun) pw = AveragedPower(pw);
    else m_powerWindow.clear();
    m_frame.RepaintDisplays();
    {
        std::lock_guard<std::recursive_mutex> lock(channel->m_processLock);
        if (channel->m_pProcessing) channel->m_pProcessing->SetWaterStatus(pw, ti, flow, ctin);
    }
    m_frame.RepaintDisplays();
}

CMonitorChannel& CTransportDispatch::Target() const {
    if (CMonitorChannel* bound = m_frame.BoundChannel()) return *bound;
    return MainChannel();
}

bool CTransportDispatch::ConnectEthernet(const std::string& host, unsigned port) {
    CMonitorChannel& channel = Target();
    if (channel.IsConnected()) return false;
    // Set before the socket opens, so that socket messages arriving during the connect already
    // resolve to this channel.
    m_nEthernetChannel = 0;
    channel.Report(ChannelNotice::WaitBegin("Please wait...", "Wait for me to do my stuff..."));
    channel.Report(ChannelNotice::WaitText("Connecting..."));
    TraceEvent("connect tcp " + host + ":" + std::to_string(port));
    auto socket = std::make_shared<CMySocket>(channel.m_pBus);
    bool connected = socket->Create() && socket->Connect(host, port);
    if (!connected) {
        // A link that reaches nothing is not left looking connected.
        const std::string reason = socket->LastErrorText();
        socket->Close();
        channel.Report(ChannelNotice::WaitEnd());
        if (Interrupted()) return false;  // the user stopped it: nothing to explain
        channel.Report("Cannot connect to " + host + ":" + std::to_string(port) + ": " + reason +
                       ".");
        m_nEthernetChannel = -1;
        return false;
    }
    channel.m_pSocket = socket;
    channel.m_linkKind = LinkKind::Tcp;
    const bool opened = channel.OpenEthernetChannel();
    // Has to be cleared before WM_SOCKET_DATA is posted below: OnSocketData returns at once while
    // it is set, and the queued bytes would wait for another message.
    channel.m_bEthernetBusy = false;
    channel.m_bBluetoothBusy = false;
    if (opened && m_onConnected) m_onConnected();
    channel.Report(ChannelNotice::WaitEnd());
    // Replies that came while the sequence was busy are stream data now.
    channel.m_pBus->PostMessage(WM_SOCKET_DATA, 0, 0);
    return opened;
}

bool CTransportDispatch::ConnectBluetooth(const std::shared_ptr<CBleLink>& link,
                                          size_t deviceIndex) {
    CMonitorChannel& channel = Target();
    const auto devices = link->Devices();
    if (deviceIndex >= devices.size()) {
        channel.Report("Please, Select a device...");
        return false;
    }
    if (channel.IsConnected()) return false;
    TraceEvent("connect ble " + FormatBleAddress(devices[deviceIndex].address));
    m_nBluetoothChannel = 0;
    channel.m_pBleLink = link;
    channel.m_linkKind = LinkKind::Bluetooth;
    channel.m_strPortPath = "Bluetooth";
    link->ConnectDevice(devices[deviceIndex].address);
    m_strDeviceRecord = BleDeviceRecordName(devices[deviceIndex].address);

    BleWorkerHooks hooks;
    // The hooks keep this plain pointer, so the channel must outlive the worker.
    CMonitorChannel* c = &channel;
    hooks.openChannel = [c] { return c->OpenBluetoothChannel(); };
    hooks.isBusy = [c] { return c->m_bBluetoothBusy.load(); };
    hooks.family = [c] { return c->m_nFamily.load(); };
    hooks.headName = [c] { return c->GetHeadName(); };
    hooks.headSerial = [c] { return c->GetHeadSerial(); };
    hooks.afterConnect = m_onConnected;
    hooks.linkLost = [c] { c->MarkLinkLost(); };
    hooks.bus = channel.m_pBus;
    hooks.report = [c](const ChannelNotice& notice) { c->Report(notice); };
    hooks.strRecordFolder = GetAppDataFolder();
    link->StartWorker(std::move(hooks));
    // True says that the worker was started, not that the monitor has answered; opening the
    // channel is left to the openChannel hook.
    return true;
}

void CTransportDispatch::Disconnect() {
    CMonitorChannel& channel = Target();
    if (!channel.IsConnected()) return;
    // The frame's own state first: the channel's connection flags, cleared
    // last, are what other threads wait on.
    {
        // Half a line left from this link would otherwise be joined to the first bytes of the next
        // one.
        std::lock_guard<std::mutex> lock(m_socketLock);
        m_socketLines.Clear();
    }
    // With -1, value lines still queued find no channel and are dropped, even when the frame has a
    // bound channel.
    m_nEthernetChannel = -1;
    m_nBluetoothChannel = -1;
    DisconnectChannel(channel);
    if (m_onDisconnected) m_onDisconnected();
}
