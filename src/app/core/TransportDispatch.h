// The main frame's side of the TCP and Bluetooth links, without any window
// system: splitting socket text into value lines, the intake of value lines
// and HQZ diagnostic lines, the Ethernet connection worker's steps, the
// Bluetooth device choice, and the disconnection of a channel over any of
// the three links.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "monitor/LineCutter.h"

class CBleLink;
class CClock;
class CFrameBus;
class CFrameDispatch;
class CMonitorChannel;
class CMySocket;
class CUserInterface;

class CTransportDispatch {
public:
    explicit CTransportDispatch(CFrameDispatch& frame, CClock* clock = nullptr);

    // Registers the handlers of WM_SOCKET_DATA, WM_SOCKET_CLOSED,
    // WM_ETHERNET_VALUE_LINE, WM_BLE_VALUE_LINE and WM_BLE_ADC_LINE.
    void Install();

    // WM_SOCKET_DATA: up to 4096 queued bytes appended to the pending text,
    // then one WM_ETHERNET_VALUE_LINE per complete "\r\n" line.
    void OnSocketData();
    // Value-line intake: the leading number of the line is a sample.
    void OnValueLine(CMonitorChannel* channel, const std::string& line);
    // Diagnostic-line intake of a ZEFIR HQZ.
    void OnAdcLine(const std::string& line);

    // The Ethernet connection worker's steps, on the calling thread: socket,
    // connect, opening sequence. A connection that fails is reported in plain
    // words and leaves the channel disconnected. True when connected and opened.
    bool ConnectEthernet(const std::string& host, unsigned port);
    // The dialog's OK on a Bluetooth device: the channel becomes the Bluetooth
    // channel, the link connects to the device and the worker starts.
    bool ConnectBluetooth(const std::shared_ptr<CBleLink>& link, size_t deviceIndex);
    // The connected branch of the connect/disconnect command, for every link.
    void Disconnect();

    CMonitorChannel* EthernetChannel() const;
    CMonitorChannel* BluetoothChannel() const;

    std::atomic<int> m_nEthernetChannel{-1};  // index in the registry, -1 = none
    std::atomic<int> m_nBluetoothChannel{-1};
    // Socket text waiting for its "\r\n" (bounded; NUL bytes dropped).
    // The socket's text is cut on the socket's thread and cleared by a
    // disconnect on the owner's: both under m_socketLock.
    std::mutex m_socketLock;
    CLineCutter m_socketLines{CLineCutter::Break::CrLf};
    uint32_t m_nSocketRepliesSeen = 0;  // the channel's m_nSocketRepliesTaken when the text was cut
    std::string m_strDeviceRecord;  // record file name of the Bluetooth device
    // Runs on a peer close, after the channel was marked lost (default: Disconnect).
    std::function<void()> m_onSocketClosed;
    // Called after a successful connection (refresh after connection) and
    // after a disconnection (relayout, acquisition panel) by the window.
    std::function<void()> m_onConnected;
    std::function<void()> m_onDisconnected;
    // The frame's moving average of HQZ power over 10 s (used while averaging runs).
    float AveragedPower(float power);

private:
    CMonitorChannel* Channel(int index) const;
    // The channel the connection steps act on: the frame's bound channel, or
    // the registry's first entry.
    CMonitorChannel& Target() const;
    CFrameDispatch& m_frame;
    CClock* m_pClock;
    std::deque<std::pair<uint32_t, float>> m_powerWindow;
};
