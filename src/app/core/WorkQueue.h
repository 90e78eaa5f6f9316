// One worker thread that runs the work given to it one item at a time, in
// the order it was given. The monitor's exchanges run on such a thread, so
// that no exchange ever runs on (or makes wait) the thread that posted it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CWorkQueue {
public:
    CWorkQueue();
    // Stop(): what has not begun is dropped, the running item is waited for.
    ~CWorkQueue();
    CWorkQueue(const CWorkQueue&) = delete;
    CWorkQueue& operator=(const CWorkQueue&) = delete;

    // Queues work; false (and nothing queued) once the queue is stopping.
    bool Post(std::function<void()> work);
    // Items queued or running.
    size_t Pending() const;
    // True on the queue's own thread.
    bool OnWorker() const { return std::this_thread::get_id() == m_worker.get_id(); }
    // Drops what has not begun and joins the thread (waits for the running item).
    void Stop();

private:
    void Loop();

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;  // guarded by m_lock
    bool m_bRunning = false;                     // guarded by m_lock
    bool m_bStop = false;                        // guarded by m_lock
    std::thread m_worker;
};
