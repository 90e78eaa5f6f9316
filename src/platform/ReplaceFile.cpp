#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<unsigned> g_nextTemporary{0};

// A new file beside path, created exclusively (0644 less the umask).
int CreateTemporary(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_nextTemporary++);
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
}  // namespace

bool ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& failure, FileWriteFunction write) {
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        failure = "Cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    int error = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write ? write(fd, bytes.data() + done, bytes.size() - done)
                                : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : ENOSPC;
        break;
    }
    // The data must be on the disk before the name points at it, or a crash
    // could leave an empty file under the old name.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        failure = "Cannot write " + path + " (" + std::strerror(error) + ")";
        return false;
    }
    return true;
}
