/*
 * Writes the trace file, one formatted line per event, from whichever threads call in. The public
 * functions pass through Emit, which checks the enabled flag, takes the lock, builds prefix and
 * body in one shared buffer and writes it. The flag is only a quick test; the descriptor, read
 * under the lock, decides whether a line is written. A failed write closes the file and is
 * reported after the lock is released.
 */
#include "platform/Trace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace trace_detail {
std::atomic<bool> g_bEnabled{false};
}

namespace {
struct TraceState {
    std::mutex lock;
    int fd = -1;
    std::string path;
    std::chrono::steady_clock::time_point start;
    std::function<void(const std::string&)> onFailure;
    std::string line;  // reused, under the lock
};

// The state is never deleted, so no destructor can run at exit while a thread still traces.
TraceState& State() {
    static TraceState* state = new TraceState();  // used by threads until the very end
    return *state;
}

// Set by the first failed read, cleared by a new trace or a "connect" event.
std::atomic<bool> g_bLinkLostTraced{false};

const char* Arrow(TraceDirection d) {
    switch (d) {
        case TraceDirection::Sent: return "->";
        case TraceDirection::Received: return "<-";
        case TraceDirection::Event: break;
    }
    return "--";
}

void AppendQuoted(std::string& out, const uint8_t* p, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = p[i];
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
        }
    }
    out += '"';
}

// Writes one line; called with the body already in state.line after the prefix.
void WriteLocked(TraceState& s, std::string& failure) {
    // The newline joins the buffer before writing so that text and line end go out together; the
    // loop resumes only after a short or interrupted write.
    s.line += '\n';
    size_t done = 0;
    while (done < s.line.size()) {
        const ssize_t n = ::write(s.fd, s.line.data() + done, s.line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is described as a full disk.
        failure = "Cannot write the trace file " + s.path + ": " +
                  std::strerror(n < 0 ? errno : ENOSPC) + " (tracing stopped, measuring goes on)";
        // With the flag off and the descriptor at -1, later lines are dropped, which limits the
        // report to one per trace.
        trace_detail::g_bEnabled = false;
        ::close(s.fd);
        s.fd = -1;
        return;
    }
}

void Prefix(TraceState& s, TraceDirection direction, const char* link) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.start).count();
    char head[48];
    std::snprintf(head, sizeof head, "%12.3f %s %-6s ", ms, Arrow(direction), link);
    // Replaces the previous line but keeps the buffer, so this must run before the body is
    // appended.
    s.line.assign(head);
}

void Report(const std::string& failure) {
    if (failure.empty()) return;
    // The handler is copied under the lock and called without it, since the mutex is not recursive
    // and a handler that traces or replaces itself would otherwise deadlock.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(State().lock);
        handler = State().onFailure;
    }
    if (handler) handler(failure);
    else std::fprintf(stderr, "%s\n", failure.c_str());
}

// fill appends the body while the lock is held, so it must not call a tracing function itself.
template <typename Fill>
void Emit(TraceDirection direction, const char* link, Fill fill) {
    if (!TraceEnabled()) return;
    TraceState& s = State();
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Tracing may have stopped between the flag test and getting the lock.
        if (s.fd < 0) return;
        Prefix(s, direction, link);
        fill(s.line);
        WriteLocked(s, failure);
    }
    Report(failure);
}
}  // namespace

bool StartTrace(const std::string& path, std::string& error, const std::string& header) {
    // Any earlier trace ends here, even if opening the new file then fails.
    StopTrace();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Cannot open the trace file " + path + ": " + std::strerror(errno);
        return false;
    }
    TraceState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.fd = fd;
        s.path = path;
        s.start = std::chrono::steady_clock::now();
        if (!header.empty()) {
            // One line whatever the header holds.
            std::string text = header;
            for (char& c : text)
                if (c == '\n' || c == '\r') c = ' ';
            s.line = "# " + text;
            std::string failure;
            WriteLocked(s, failure);
            // WriteLocked has already closed the file; the reason goes to the caller through
            // error, not to the failure handler.
            if (!failure.empty()) {
                error = failure;
                return false;
            }
        }
    }
    g_bLinkLostTraced = false;
    // Enabled last, so no traced line can come before the header.
    trace_detail::g_bEnabled = true;
    return true;
}

void StopTrace() {
    // Clearing the flag turns new callers away; the lock then waits for a line in progress before
    // the descriptor is closed.
    trace_detail::g_bEnabled = false;
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

void SetTraceFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(State().lock);
    State().onFailure = std::move(handler);
}

std::string TraceQuote(const void* data, size_t size) {
    std::string out;
    AppendQuoted(out, static_cast<const uint8_t*>(data), size);
    return out;
}

void TraceBytes(TraceDirection direction, const char* link, const void* data, long size) {
    if (!TraceEnabled() || size == 0) return;
    if (size < 0) {
        // A polling reader may fail again and again; exchange lets just the first failure through.
        // The text starts with "lost", so TraceEvent does not clear the flag again.
        if (!g_bLinkLostTraced.exchange(true)) TraceEvent(std::string("lost link: ") + link + " read failed");
        return;
    }
    Emit(direction, link, [&](std::string& line) {
        AppendQuoted(line, static_cast<const uint8_t*>(data), static_cast<size_t>(size));
    });
}

void TraceLine(TraceDirection direction, const char* link, const std::string& body) {
    Emit(direction, link, [&](std::string& line) { line += body; });
}

void TraceEvent(const std::string& text) {
    if (!TraceEnabled()) return;
    // Tests for a prefix: "connect" at the start re-arms the loss report, "disconnect" does not.
    if (text.rfind("connect", 0) == 0) g_bLinkLostTraced = false;
    Emit(TraceDirection::Event, "event", [&](std::string& line) { line += text; });
}
