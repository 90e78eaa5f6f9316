// One monitor as a session of its own: its channel (link, identity,
// settings, processing), its own message bus and frame dispatch bound to that
// channel, and one worker thread that runs the session's requests in order.
//
// Nothing of a session is global: any number of sessions can be opened,
// closed and destroyed in one process, each with its own clock and user
// interface. What happens to the monitor comes back as events that name the
// session (SessionEvent), from the thread that saw it: values from the
// reader, stalls from the silence watch, results from the worker.
//
// Who may touch what:
// - Request(), Call(), SetEventHandler(), Id() and Name(): any thread.
// - Channel(): inside a request (on the worker), or on a thread that owns the
//   session outright while no request runs (the command-line tool).
// - Call() waits for its request: never from a window's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/Disconnect.h"
#include "app/core/FrameDispatch.h"
#include "app/core/WorkQueue.h"
#include "platform/FrameBus.h"

class CClock;
class CMonitorChannel;
class CTransportDispatch;
class CUserInterface;

struct SessionEvent {
    enum class Kind {
        Value,     // value, raw: one processed value of the stream
        Stalled,   // text: the monitor's stream fell silent past its limit
        Resumed,   // text: values came again after a stall
        LinkLost,  // text: the link went away under the session
        Done,      // request finished: request, result
    };
    int session = 0;
    Kind kind = Kind::Value;
    float value = 0, raw = 0;
    uint64_t request = 0;
    int result = 0;
    std::string text;
};

class CMonitorSession {
public:
    // clock and ui may be null: the process-wide ones.
    explicit CMonitorSession(CClock* clock = nullptr, CUserInterface* ui = nullptr);
    // Ends the running request's waits, closes the link, joins every thread.
    ~CMonitorSession();
    CMonitorSession(const CMonitorSession&) = delete;
    CMonitorSession& operator=(const CMonitorSession&) = delete;

    // A number unique in the process, never reused.
    int Id() const { return m_nId; }

    CMonitorChannel& Channel() { return *m_pChannel; }
    CFrameBus& Bus() { return m_bus; }
    CFrameDispatch& Dispatch() { return m_dispatch; }
    // The TCP and Bluetooth side of the dispatch, installed on first use.
    CTransportDispatch& Transport();

    // Events of this session; called on the thread that produced the event.
    void SetEventHandler(std::function<void(const SessionEvent&)> handler);

    // Queues work for the worker thread; returns the request's number. Its
    // result comes back as a Done event. Requests run one at a time, in order.
    using Work = std::function<int(CMonitorChannel&)>;
    uint64_t Request(Work work);
    // Queues work and waits for its result (not from a window's thread).
    int Call(Work work);
    // Requests queued or running.
    size_t Pending() const;

    // Opens a serial link and identifies the monitor, on the calling thread
    // or inside a request. baud 0 tries 115200, 57600 and 9600 in turn. True
    // when a monitor answered.
    bool OpenSerial(const std::string& path, int baud = 0);
    // Stops the stream and closes the link, whichever it is.
    void Close(DisconnectSteps steps = DisconnectSteps::Full);

private:
    void Emit(const SessionEvent& event);

    const int m_nId;
    CFrameBus m_bus;
    CFrameDispatch m_dispatch;
    std::unique_ptr<CMonitorChannel> m_pChannel;
    std::unique_ptr<CTransportDispatch> m_pTransport;

    std::mutex m_eventLock;
    std::function<void(const SessionEvent&)> m_onEvent;  // guarded by m_eventLock

    std::atomic<uint64_t> m_nNextRequest{1};
    // Last member: the worker ends before anything it uses.
    CWorkQueue m_worker;
};
