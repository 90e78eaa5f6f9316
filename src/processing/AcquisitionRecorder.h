// The open acquisition file of a channel and the power writer thread. Every
// write is converted to the file's bytes, written and flushed at once, so an
// interrupted acquisition keeps every line; a failed write closes the file,
// stops the recording and leaves a message for the user.
//
// The recorder's state is guarded by the channel's processing lock; messages
// for the user are queued and shown by the caller after it has let go of the
// lock (a message box may wait for the user-interface thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CAcquisitionRecorder {
public:
    CAcquisitionRecorder() = default;
    ~CAcquisitionRecorder();
    CAcquisitionRecorder(const CAcquisitionRecorder&) = delete;
    CAcquisitionRecorder& operator=(const CAcquisitionRecorder&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    // Creates or truncates the file and writes text; false (and a queued
    // message) when the file cannot be created or written.
    bool Open(const std::string& path, const std::string& text);
    // Writes and flushes; false (file closed, queued message) on failure.
    bool Write(const std::string& text);
    void Close();

    // Messages queued for the user, taken by the caller outside the lock.
    std::vector<std::string> TakeMessages();
    void QueueMessage(const std::string& text) { m_messages.push_back(text); }

    // The power writer: started once per power acquisition, joined before the
    // next one starts and when the channel goes away.
    void StartWriter(std::function<void()> body);
    void StopWriter();
    bool StopRequested() const { return m_bStopWriter; }
    // Wakes the writer early (stop, a statistics record to append).
    void Wake();
    // Sleeps at most realMs real milliseconds, or until woken.
    void WaitFor(double realMs);

    const std::string& Path() const { return m_strPath; }
    // Set when the last acquisition stopped on a write failure.
    bool Failed() const { return m_bFailed; }

    // The end of the last line that held a value measured just before it was
    // written. A monitor that falls silent leaves lines that repeat its last
    // value; CutToFreshMark removes them so the file ends at its last
    // measured line.
    void MarkFresh();
    bool CutToFreshMark();

private:
    long m_nFreshSize = 0;
    FILE* m_pFile = nullptr;
    std::string m_strPath;
    bool m_bFailed = false;
    std::vector<std::string> m_messages;

    std::thread m_writer;
    std::atomic<bool> m_bStopWriter{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_bWoken = false;
};
