// The private messages that worker threads address to the main frame.
//
// Send: the producer waits until the handler has returned on the dispatcher
// thread (so a pointer payload stays valid during the call). Post: queued, no
// wait. Without a dispatcher thread (the command-line tool, most tests) a send
// runs the handler at once on the calling thread, serialised by a lock.
//
// With a dispatcher thread attached (the GUI), the dispatcher drains the queue
// with Pump(). Messages marked direct (the stream's values) never wait for the
// dispatcher: they are handled at once on the sending thread, one at a time,
// so that a reader thread never waits on the window. Shutdown() releases every waiting producer, and later sends
// return 0 at once, so a reader thread blocked in a send never deadlocks a
// disconnect or the end of the program.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CFrameBus {
public:
    using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

    void SetHandler(Handler handler);
    // Makes the calling thread the dispatcher. wake is called (from any
    // thread) when a message is queued, so an event loop can schedule Pump().
    void AttachDispatcher(std::function<void()> wake = {});
    void DetachDispatcher();
    bool IsDispatcherThread() const;
    // Handled at once on the sending thread, dispatcher or not.
    void SetDirect(std::initializer_list<uint32_t> messages);

    intptr_t SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Dispatcher only: handles queued messages; waits up to maxWaitMs for the
    // first one when the queue is empty. Returns the number handled.
    int Pump(int maxWaitMs = 0);

    void Shutdown();
    void Restart();  // accepts sends again after Shutdown()

private:
    struct Pending {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        bool isSend;
        bool done = false;
        intptr_t result = 0;
    };
    intptr_t Invoke(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    intptr_t InvokeDirect(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    bool IsDirect(uint32_t msg) const;  // under m_lock

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Pending>> m_queue;
    Handler m_handler;
    std::recursive_mutex m_inlineLock;
    // Serialises the direct messages; SetHandler takes it to let the running
    // ones end before the old handler goes.
    std::recursive_mutex m_directLock;
    std::vector<uint32_t> m_direct;  // guarded by m_lock
    std::thread::id m_dispatcher;
    bool m_bHasDispatcher = false;
    bool m_bShutdown = false;
    std::function<void()> m_wake;
};

// The bus of the process-wide main frame.
CFrameBus& DefaultFrameBus();
