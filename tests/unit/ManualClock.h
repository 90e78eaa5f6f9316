// A clock that only moves when the test moves it: sleeps advance it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class CManualClock : public CClock {
public:
    void Sleep(uint32_t ms) override { AdvanceMs(ms); }
    void SleepMicroseconds(uint64_t us) override { m_nNs += static_cast<int64_t>(us) * 1000; }
    uint32_t GetTickCount() const override { return static_cast<uint32_t>(m_nNs / 1000000); }
    int64_t QueryPerformanceCounter() const override { return m_nNs; }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }

    void AdvanceMs(double ms) { m_nNs += static_cast<int64_t>(ms * 1e6); }
    void SetMs(double ms) { m_nNs = static_cast<int64_t>(ms * 1e6); }

private:
    std::atomic<int64_t> m_nNs{1000000000};  // 1 s after the origin
};
