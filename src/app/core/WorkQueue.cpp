#include "app/core/WorkQueue.h"

CWorkQueue::CWorkQueue() { m_worker = std::thread([this] { Loop(); }); }

CWorkQueue::~CWorkQueue() { Stop(); }

bool CWorkQueue::Post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_bStop) return false;
        m_queue.push_back(std::move(work));
    }
    m_cv.notify_all();
    return true;
}

size_t CWorkQueue::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size() + (m_bRunning ? 1 : 0);
}

void CWorkQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
        m_queue.clear();  // what has not begun never will
    }
    m_cv.notify_all();
    if (m_worker.joinable() && !OnWorker()) m_worker.join();
}

void CWorkQueue::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop) return;
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        m_bRunning = true;
        lock.unlock();
        work();
        work = nullptr;  // what it held goes before the next item
        lock.lock();
        m_bRunning = false;
    }
}
