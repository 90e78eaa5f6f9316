/*
 * Writes acquisition text to a file so that it ends at a whole write, and runs the thread that
 * produces the lines. Open records the identity of the new file, Write moves the known good size
 * forward, and Close compares the identity again. Failures end in a closed descriptor and a queued
 * message, which the caller fetches with TakeMessages. The writer thread is steered by a stop flag
 * and a wake flag, and no method but Wake and WaitFor holds the wake lock while it works with the
 * thread's sleep.
 */
#include "processing/AcquisitionRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "processing/AcquisitionFormat.h"

CAcquisitionRecorder::~CAcquisitionRecorder() {
    // The writer may still be using the descriptor, so it is ended before the file is closed.
    // Destroying a std::thread that is still joinable would also terminate the process.
    StopWriter();
    Close();
}

bool CAcquisitionRecorder::Open(const std::string& path, const std::string& text) {
    // Has to run before the fields are reset: Close checks the old file under the old path and may
    // set the failed flag, which belongs to the previous recording.
    Close();
    m_strPath = path;
    m_bFailed = false;
    m_nSize = 0;
    m_nFreshSize = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_bFailed = true;
        QueueMessage("The acquisition file \"" + path + "\" could not be created (" +
                     std::strerror(errno) + "). Nothing is recorded.");
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        m_nDevice = st.st_dev;
        m_nInode = st.st_ino;
    }
    if (!Write(text)) return false;
    MarkFresh();  // the header
    return true;
}

void CAcquisitionRecorder::Fail(const std::string& text) {
    ::close(m_fd);
    m_fd = -1;
    m_bFailed = true;
    QueueMessage(text);
}

bool CAcquisitionRecorder::Write(const std::string& text) {
    if (m_fd < 0) return false;
    const std::string bytes = ToFileBytes(text);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = m_write ? m_write(m_fd, bytes.data() + done, bytes.size() - done)
                                  : ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A signal arrived before any byte was taken, so the same part is tried again.
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : ENOSPC;  // a write that takes nothing: no room
        break;
    }
    if (done == bytes.size()) {
        // Counted only when everything went in, which makes m_nSize the point to return to. If 40
        // of 100 bytes fit after 1000, the file is cut back to 1000.
        m_nSize += static_cast<off_t>(done);
        return true;
    }
    // The part of the line that went in is taken back: the file ends at its
    // last whole line.
    if (done > 0 && (::ftruncate(m_fd, m_nSize) != 0 || ::lseek(m_fd, m_nSize, SEEK_SET) < 0))
        QueueMessage("The acquisition file \"" + m_strPath + "\" may end in a partial line (" +
                     std::strerror(errno) + ").");
    // Uses the saved error because ftruncate and lseek may have changed errno.
    Fail("The acquisition file \"" + m_strPath + "\" could not be written (" +
         std::strerror(error) + "). The acquisition has stopped.");
    return false;
}

void CAcquisitionRecorder::Close() {
    if (m_fd < 0) return;
    // The folder may have been removed, or the file deleted or replaced,
    // while it was being written: the lines written are then gone.
    struct stat st {};
    // Device and inode together identify a file, so a new file under the same name is noticed too.
    const bool inPlace = ::stat(m_strPath.c_str(), &st) == 0 &&
                         static_cast<uint64_t>(st.st_dev) == m_nDevice &&
                         static_cast<uint64_t>(st.st_ino) == m_nInode;
    if (!inPlace && !m_bFailed) {
        Fail("The acquisition file \"" + m_strPath +
             "\" is no longer there: it was deleted, or its folder removed or replaced, during the "
             "acquisition. The recorded lines are lost.");
        return;
    }
    // Some file systems report a delayed write error only on close. The descriptor is given up
    // either way.
    if (::close(m_fd) != 0 && !m_bFailed) {
        m_bFailed = true;
        QueueMessage("The acquisition file \"" + m_strPath + "\" could not be completed (" +
                     std::strerror(errno) + ").");
    }
    m_fd = -1;
}

std::vector<std::string> CAcquisitionRecorder::TakeMessages() {
    std::vector<std::string> out;
    out.swap(m_messages);
    return out;
}

void CAcquisitionRecorder::StartWriter(std::function<void()> body) {
    // The old thread has to be gone before the stop flag is cleared, or it could miss its request.
    // The wake left over from stopping is cleared too, so the new thread's first wait is not cut
    // short.
    StopWriter();
    m_bStopWriter = false;
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_bWoken = false;
    }
    m_writer = std::thread(std::move(body));
}

void CAcquisitionRecorder::StopWriter() {
    if (!m_writer.joinable()) return;
    m_bStopWriter = true;
    Wake();
    // A thread cannot join itself, so it is detached. Any other caller blocks until the body
    // returns and must not hold a lock the body still needs.
    if (m_writer.get_id() == std::this_thread::get_id())
        m_writer.detach();
    else
        m_writer.join();
}

void CAcquisitionRecorder::Wake() {
    {
        // Setting the flag under the lock keeps a wake from being lost between the sleeper's check
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_bWoken = true;
    }
    m_wake.notify_all();
}

void CAcquisitionRecorder::WaitFor(double realMs) {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    if (realMs > 0) {
        m_wake.wait_for(lock, std::chrono::duration<double, std::milli>(realMs),
                        [this] { return m_bWoken || m_bStopWriter.load(); });
    }
    // The wake is used up here; one that came before the wait makes that wait return at once.
    m_bWoken = false;
}

void CAcquisitionRecorder::MarkFresh() {
    if (m_fd >= 0) m_nFreshSize = m_nSize;
}

bool CAcquisitionRecorder::CutToFreshMark() {
    if (m_fd < 0) return false;
    if (m_nSize <= m_nFreshSize) return true;
    // ftruncate does not move the write position. Without the seek, the next write would leave a
    // gap of zero bytes.
    if (::ftruncate(m_fd, m_nFreshSize) != 0 || ::lseek(m_fd, m_nFreshSize, SEEK_SET) < 0) return false;
    m_nSize = m_nFreshSize;
    return true;
}
