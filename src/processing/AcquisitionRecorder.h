// The open acquisition file of a channel and the power writer thread. Every
// write is converted to the file's bytes and handed to the system at once, so
// an interrupted acquisition keeps every line. A write goes in whole or not at
// all: a failed or short write (a full disk) cuts the file back to where it
// was, closes it, stops the recording and leaves a message for the user. On
// closing, the file must still be the one that was created (its folder may
// have been removed meanwhile); otherwise the loss is reported.
//
// The recorder's state is guarded by the channel's processing lock; messages
// for the user are queued and shown by the caller after it has let go of the
// lock (a message box may wait for the user-interface thread).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

    bool IsOpen() const { return m_fd >= 0; }
    // Creates or truncates the file and writes text; false (and a queued
    // message) when the file cannot be created or written.
    bool Open(const std::string& path, const std::string& text);
    // Writes the text whole; false (file cut back to before it, closed,
    // queued message) on failure.
    bool Write(const std::string& text);
    // Closes the file; a file no longer at its path (deleted, or replaced by
    // another) marks the recording failed with a message.
    void Close();

    // The system's write, replaceable to show a full disk in tests.
    using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
    void SetWriteFunction(WriteFunction write) { m_write = write; }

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
    void Fail(const std::string& text);

    int m_fd = -1;
    uint64_t m_nDevice = 0, m_nInode = 0;  // of the file created
    off_t m_nSize = 0;                     // bytes of whole writes so far
    WriteFunction m_write = nullptr;       // null: the system's
    off_t m_nFreshSize = 0;                // end of the last line holding a measured value
    std::string m_strPath;
    bool m_bFailed = false;
    std::vector<std::string> m_messages;

    std::thread m_writer;
    std::atomic<bool> m_bStopWriter{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_bWoken = false;
};
