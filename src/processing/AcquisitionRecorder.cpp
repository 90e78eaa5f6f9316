#include "processing/AcquisitionRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "processing/AcquisitionFormat.h"

CAcquisitionRecorder::~CAcquisitionRecorder() {
    StopWriter();
    Close();
}

bool CAcquisitionRecorder::Open(const std::string& path, const std::string& text) {
    Close();
    m_strPath = path;
    m_bFailed = false;
    m_pFile = std::fopen(path.c_str(), "wb");
    m_nFreshSize = 0;
    if (!m_pFile) {
        m_bFailed = true;
        QueueMessage("The acquisition file \"" + path + "\" could not be created (" +
                     std::strerror(errno) + "). Nothing is recorded.");
        return false;
    }
    if (!Write(text)) return false;
    MarkFresh();  // the header
    return true;
}

bool CAcquisitionRecorder::Write(const std::string& text) {
    if (!m_pFile) return false;
    const std::string bytes = ToFileBytes(text);
    errno = 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) == bytes.size() &&
                    std::fflush(m_pFile) == 0;
    if (ok) return true;
    const int error = errno;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bFailed = true;
    QueueMessage("The acquisition file \"" + m_strPath + "\" could not be written (" +
                 (error ? std::strerror(error) : "write error") +
                 "). The acquisition has stopped.");
    return false;
}

void CAcquisitionRecorder::Close() {
    if (!m_pFile) return;
    if (std::fclose(m_pFile) != 0 && !m_bFailed) {
        m_bFailed = true;
        QueueMessage("The acquisition file \"" + m_strPath +
                     "\" could not be completed (" + std::strerror(errno) + ").");
    }
    m_pFile = nullptr;
}

std::vector<std::string> CAcquisitionRecorder::TakeMessages() {
    std::vector<std::string> out;
    out.swap(m_messages);
    return out;
}

void CAcquisitionRecorder::StartWriter(std::function<void()> body) {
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
    if (m_writer.get_id() == std::this_thread::get_id())
        m_writer.detach();
    else
        m_writer.join();
}

void CAcquisitionRecorder::Wake() {
    {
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
    m_bWoken = false;
}

void CAcquisitionRecorder::MarkFresh() {
    if (!m_pFile) return;
    const long size = std::ftell(m_pFile);
    if (size >= 0) m_nFreshSize = size;
}

bool CAcquisitionRecorder::CutToFreshMark() {
    if (!m_pFile) return false;
    if (std::fflush(m_pFile) != 0) return false;
    const long size = std::ftell(m_pFile);
    if (size <= m_nFreshSize) return true;
    if (::ftruncate(::fileno(m_pFile), m_nFreshSize) != 0) return false;
    return std::fseek(m_pFile, m_nFreshSize, SEEK_SET) == 0;
}
