// The wire transcript (--trace FILE): every write to and read from the
// monitor, one line each, and the channel's own events, with the time in
// milliseconds since the trace began:
//
//       12.345 -> serial "*VER"
//       55.010 <- serial "TALVEN 1.02\r\n"
//      101.500 -> ble    80 06 04 05 00 05 00 04 2a 53 54 53  attclient_attribute_write "*STS"
//      102.000 -- event  identified TALVEN
//
// "->" is sent to the monitor, "<-" received from it, "--" an event. A first
// line "# …" may say what wrote the trace and when. Text is
// quoted with C escapes for anything not printable. Each line is written with
// one system call, so a crash loses nothing already traced. A file that cannot
// be written is reported once and the trace stops; the program goes on.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

enum class TraceDirection { Sent, Received, Event };

namespace trace_detail {
extern std::atomic<bool> g_bEnabled;
}

// Starts tracing into path (created or emptied). False with a reason when the
// file cannot be opened; tracing then stays off. A header, when given, is the
// file's first line, after "# " (a line that readers of the trace skip).
bool StartTrace(const std::string& path, std::string& error, const std::string& header = {});
void StopTrace();
inline bool TraceEnabled() { return trace_detail::g_bEnabled.load(std::memory_order_relaxed); }

// Where the one report of a failed write goes (default: standard error).
void SetTraceFailureHandler(std::function<void(const std::string&)> handler);

// Bytes as quoted text. A negative count (a failed read) traces the loss of
// the link, once until the next "connect" event.
void TraceBytes(TraceDirection direction, const char* link, const void* data, long size);
// A line whose body is already formatted (BGAPI packets).
void TraceLine(TraceDirection direction, const char* link, const std::string& body);
// One of the channel's events: "connect …", "identified …", "settings read",
// "disconnect", "lost link …".
void TraceEvent(const std::string& text);

// Quotes bytes the way the trace shows them: "*VER\r\n".
std::string TraceQuote(const void* data, size_t size);
