// The process-wide request to stop waiting (Ctrl-C, SIGTERM in the
// command-line tool). Waits on a monitor, a port or a socket look at it at
// least every 100 ms, so an interrupted program ends within a second.
// Setting it is safe from a signal handler (a lock-free atomic store).
#pragma once

#include <atomic>

std::atomic<bool>& InterruptFlag();
inline bool Interrupted() { return InterruptFlag().load(std::memory_order_relaxed); }
inline void SetInterrupted(bool on) { InterruptFlag().store(on, std::memory_order_relaxed); }

// The longest single wait of a loop that watches the flag, in real milliseconds.
constexpr int kInterruptSliceMs = 100;
