/*
 * Ties one monitor channel to its own bus, dispatch and worker, and reports what happens as
 * events. Messages from the channel's threads pass through the bus to handlers that call Emit,
 * while requests run on the worker and end in a Done event. Emit is the single way out: it stamps
 * the session's number and calls the handler on the current thread.
 */
#include "app/core/MonitorSession.h"

#include "app/core/Disconnect.h"
#include "app/core/TransportDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/Messages.h"

#include <vector>

namespace {
// Starts at 1, so the 0 of a fresh SessionEvent names no session.
std::atomic<int> g_nNextSessionId{1};
}  // namespace

CMonitorSession::CMonitorSession(CClock* clock, CUserInterface* ui)
    : m_nId(g_nNextSessionId++),
      m_dispatch(clock),
      m_pChannel(std::make_unique<CMonitorChannel>(clock, ui, &m_bus)) {
    m_dispatch.BindChannel(m_pChannel.get());
    m_dispatch.Install(m_bus);
    // What the channel's own threads tell the frame becomes this session's events.
    auto forward = [this](SessionEvent::Kind kind, std::function<std::string()> text) {
        // The text is built when the message arrives, not when the handler is registered, so it
        // describes the channel at that moment.
        return [this, kind, text = std::move(text)](uintptr_t, intptr_t) -> intptr_t {
            SessionEvent e;
            e.kind = kind;
            e.text = text();
            Emit(e);
            return 0;
        };
    };
    m_dispatch.SetHandler(WM_LINK_LOST, forward(SessionEvent::Kind::LinkLost, [this] { return m_pChannel->LinkLostText(); }));
    m_dispatch.SetHandler(WM_LINK_STALLED, forward(SessionEvent::Kind::Stalled, [this] { return m_pChannel->StallText(); }));
    m_dispatch.SetHandler(WM_LINK_RESUMED, forward(SessionEvent::Kind::Resumed, [this] { return m_pChannel->ResumedText(); }));
    m_pChannel->m_onSample = [this](float value, float raw) {
        SessionEvent e;
        e.kind = SessionEvent::Kind::Value;
        e.value = value;
        e.raw = raw;
        Emit(e);
    };
}

CMonitorSession::~CMonitorSession() {
    // The order matters: the worker stops first because its requests use the channel, the event
    // handler goes before Close so that closing is not reported, and the bus shuts down only after
    // the link is closed.
    m_worker.Stop();
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_onEvent = nullptr;
    }
    Close();
    // Nothing reaches this session's handlers once it goes.
    m_bus.Shutdown();
    m_pChannel->m_onSample = nullptr;
}

CTransportDispatch& CMonitorSession::Transport() {
    if (!m_pTransport) {
        m_pTransport = std::make_unique<CTransportDispatch>(m_dispatch, m_pChannel->m_pClock);
        m_pTransport->Install();
        // A peer close marks the channel lost; whoever runs the session ends the run.
        m_pTransport->m_onSocketClosed = [] {};
    }
    return *m_pTransport;
}

void CMonitorSession::SetEventHandler(std::function<void(const SessionEvent&)> handler) {
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_onEvent = std::move(handler);
}

void CMonitorSession::Emit(const SessionEvent& event) {
    std::function<void(const SessionEvent&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        // Copied and called outside the lock, so a handler may call SetEventHandler without
        // blocking itself.
        handler = m_onEvent;
    }
    if (!handler) return;
    SessionEvent e = event;
    e.session = m_nId;
    handler(e);
}

uint64_t CMonitorSession::Request(Work work) {
    const uint64_t number = m_nNextRequest++;
    const bool queued = m_worker.Post([this, number, work = std::move(work)] {
        const int result = work(*m_pChannel);
        SessionEvent e;
        e.kind = SessionEvent::Kind::Done;
        e.request = number;
        e.result = result;
        Emit(e);
    });
    // Numbers start at 1, so 0 can only mean that the queue refused the work; no Done event
    // follows then.
    return queued ? number : 0;
}

// Must not be called from inside a request: the only worker would wait for work queued behind
// itself. A result of -1 also stands for refused work.
int CMonitorSession::Call(Work work) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> result = promise->get_future();
    const uint64_t number = Request([work = std::move(work), promise](CMonitorChannel& channel) {
        const int r = work(channel);
        // Set before Request's wrapper emits Done, so the caller may continue before that event
        // arrives.
        promise->set_value(r);
        return r;
    });
    if (number == 0) return -1;
    return result.get();
}

size_t CMonitorSession::Pending() const { return m_worker.Pending(); }

bool CMonitorSession::OpenSerial(const std::string& path, int baud) {
    CMonitorChannel& channel = *m_pChannel;
    const std::vector<int> rates = baud > 0 ? std::vector<int>{baud} : std::vector<int>{115200, 57600, 9600};
    for (const int rate : rates) {
        const bool opened = channel.OpenSerialChannel(path, rate);
        if (opened && channel.m_nFamily != FAMILY_NONE) return true;
        // The port opened but no monitor answered: the link is closed before the next rate is
        // tried.
        if (channel.IsConnected()) DisconnectChannel(channel);
        // A port that failed to open ends the search, since another rate is tried only after
        // silence. With baud 0, a silent device is asked at 115200, 57600 and 9600; a given rate
        // is tried once.
        if (channel.LastOpenError() != SerialOpenError::None || baud > 0) return false;
    }
    return false;
}

void CMonitorSession::Close(DisconnectSteps steps) {
    CMonitorChannel& channel = *m_pChannel;
    if (!channel.IsConnected()) return;
    // For TCP and Bluetooth the transport dispatch closes the link, and `steps` has no effect on
    // this path.
    if (m_pTransport && (channel.OverTcp() || channel.OverBluetooth())) {
        m_pTransport->Disconnect();
        return;
    }
    DisconnectChannel(channel, steps);
}
