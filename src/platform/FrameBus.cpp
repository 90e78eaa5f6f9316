/*
 * Carries messages from producer threads to one handler by three routes: direct on the sender's
 * thread, inline when no dispatcher is attached, or through a queue that Pump() drains. m_lock
 * guards the state and is never held while a handler or the wake function runs, so both may call
 * back into the bus. A queued send shares its Pending record with the queue and sleeps on m_cv
 * until the record is done or the bus shuts down.
 */
#include "platform/FrameBus.h"

#include <algorithm>
#include <chrono>
#include <utility>

void CFrameBus::SetHandler(Handler handler) {
    // Declared before the locks so that it is destroyed after both are released; whatever the old
    // handler captured may then use the bus as it goes.
    Handler old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        old = std::exchange(m_handler, std::move(handler));
    }
    // A direct message may still be inside the old handler on its thread.
    std::lock_guard<std::recursive_mutex> wait(m_directLock);
}

void CFrameBus::SetDirect(std::initializer_list<uint32_t> messages) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (uint32_t msg : messages)
        if (!IsDirect(msg)) m_direct.push_back(msg);
}

bool CFrameBus::IsDirect(uint32_t msg) const {
    return std::find(m_direct.begin(), m_direct.end(), msg) != m_direct.end();
}

intptr_t CFrameBus::InvokeDirect(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Taken before the handler is copied: once SetHandler has had this lock, no direct call can
    // still pick up the old handler. It is recursive so that a handler may send another direct
    // message.
    std::lock_guard<std::recursive_mutex> direct(m_directLock);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_bShutdown) return 0;
        handler = m_handler;
    }
    return handler ? handler(msg, wParam, lParam) : 0;
}

void CFrameBus::AttachDispatcher(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dispatcher = std::this_thread::get_id();
    m_bHasDispatcher = true;
    m_wake = std::move(wake);
}

void CFrameBus::DetachDispatcher() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_bHasDispatcher = false;
    m_wake = nullptr;
    // Senders still queued would wait forever: run them inline from now on.
    auto queue = std::move(m_queue);
    // A moved-from deque has no specified contents, so it is emptied explicitly.
    m_queue.clear();
    lock.unlock();
    for (auto& p : queue) {
        intptr_t r = Invoke(p->msg, p->wParam, p->lParam);
        std::lock_guard<std::mutex> relock(m_lock);
        // The result is stored before done is set, both under m_lock, because the sender reads
        // them as soon as it sees done.
        p->result = r;
        p->done = true;
    }
    m_cv.notify_all();
}

bool CFrameBus::IsDispatcherThread() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bHasDispatcher && m_dispatcher == std::this_thread::get_id();
}

intptr_t CFrameBus::Invoke(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_handler;
    }
    if (!handler) return 0;
    // Inline and pumped calls share this lock, so their handlers run one at a time; it is
    // recursive because a handler may itself send.
    std::lock_guard<std::recursive_mutex> inlineLock(m_inlineLock);
    return handler(msg, wParam, lParam);
}

intptr_t CFrameBus::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bShutdown) return 0;
    if (m_bHasDispatcher && IsDirect(msg)) {
        lock.unlock();
        return InvokeDirect(msg, wParam, lParam);
    }
    // The dispatcher would wait for itself if its own send were queued, so the handler runs here,
    // ahead of messages already in the queue.
    if (!m_bHasDispatcher || m_dispatcher == std::this_thread::get_id()) {
        lock.unlock();
        return Invoke(msg, wParam, lParam);
    }
    auto pending = std::make_shared<Pending>(Pending{msg, wParam, lParam, true});
    m_queue.push_back(pending);
    auto wake = m_wake;
    lock.unlock();
    // Pump() and the waiting senders share m_cv, so waking just one thread could pick the wrong
    // one.
    m_cv.notify_all();
    if (wake) wake();
    lock.lock();
    m_cv.wait(lock, [&] { return pending->done || m_bShutdown; });
    return pending->done ? pending->result : 0;
}

void CFrameBus::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bShutdown) return;
    if (m_bHasDispatcher && IsDirect(msg)) {
        lock.unlock();
        InvokeDirect(msg, wParam, lParam);
        return;
    }
    // Without a dispatcher a post is handled before this returns; on the dispatcher's own thread,
    // unlike a send, it is queued.
    if (!m_bHasDispatcher) {
        lock.unlock();
        Invoke(msg, wParam, lParam);
        return;
    }
    m_queue.push_back(std::make_shared<Pending>(Pending{msg, wParam, lParam, false}));
    auto wake = m_wake;
    lock.unlock();
    m_cv.notify_all();
    if (wake) wake();
}

int CFrameBus::Pump(int maxWaitMs) {
    int handled = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_queue.empty() && maxWaitMs > 0) {
        m_cv.wait_for(lock, std::chrono::milliseconds(maxWaitMs),
                      [&] { return !m_queue.empty() || m_bShutdown; });
    }
    // Messages queued while a handler runs are handled in this same call.
    while (!m_queue.empty() && !m_bShutdown) {
        auto p = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        intptr_t r = Invoke(p->msg, p->wParam, p->lParam);
        lock.lock();
        p->result = r;
        p->done = true;
        ++handled;
        m_cv.notify_all();
    }
    return handled;
}

void CFrameBus::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bShutdown = true;
        // A waiting sender holds its own reference to its Pending, so emptying the queue leaves
        // that record valid.
        m_queue.clear();
    }
    m_cv.notify_all();
}

void CFrameBus::Restart() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bShutdown = false;
}

CFrameBus& DefaultFrameBus() {
    static CFrameBus bus;
    return bus;
}
