/*
 * Supplies real and scaled time from one steady nanosecond source, so changes to the wall clock
 * never move it. Objects reach a clock through DefaultClock(), which falls back to the steady one
 * while no replacement is set. Both clocks count in nanoseconds.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CSteadyClock g_steadyClock;
std::atomic<CClock*> g_defaultClock{nullptr};
}  // namespace

void CSteadyClock::Sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CSteadyClock::SleepMicroseconds(uint64_t us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The cast keeps the low 32 bits, so the tick wraps after about 49.7 days.
uint32_t CSteadyClock::GetTickCount() const { return static_cast<uint32_t>(SteadyNs() / 1000000); }

int64_t CSteadyClock::QueryPerformanceCounter() const { return SteadyNs(); }

// A factor that is zero, negative or NaN becomes 1.0, as the readings divide by it.
CScaledClock::CScaledClock(double factor) : m_dFactor(factor > 0 ? factor : 1.0), m_nOriginNs(SteadyNs()) {}

void CScaledClock::Sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<int64_t>(ms * 1e6 * m_dFactor)));
}

void CScaledClock::SleepMicroseconds(uint64_t us) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<int64_t>(us * 1e3 * m_dFactor)));
}

uint32_t CScaledClock::GetTickCount() const {
    // With factor 0.1, Sleep(1000) takes 100 real ms, and 100 real ms divided by 0.1 advances the
    // tick by 1000.
    return static_cast<uint32_t>(static_cast<int64_t>((SteadyNs() - m_nOriginNs) / m_dFactor) / 1000000);
}

int64_t CScaledClock::QueryPerformanceCounter() const {
    return static_cast<int64_t>((SteadyNs() - m_nOriginNs) / m_dFactor);
}

CClock& DefaultClock() {
    CClock* clock = g_defaultClock.load(std::memory_order_acquire);
    return clock ? *clock : g_steadyClock;
}

// Only the pointer is kept, so the clock must outlive its use here.
void SetDefaultClock(CClock* clock) { g_defaultClock.store(clock, std::memory_order_release); }

double CounterSeconds(const CClock& clock, int64_t from, int64_t to) {
    return static_cast<double>(to - from) / static_cast<double>(clock.QueryPerformanceFrequency());
}
