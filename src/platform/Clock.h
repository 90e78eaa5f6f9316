// Time services of the system: sleeps, the 32-bit millisecond tick and the
// high-resolution counter. Production runs on the steady clock; tests and the
// simulator may run a scaled clock so that long waits pass quickly while the
// logic sees the same durations.
#pragma once

#include <cstdint>

class CClock {
public:
    virtual ~CClock() = default;
    // Blocks the calling thread for ms milliseconds of this clock's time.
    virtual void Sleep(uint32_t ms) = 0;
    // Blocks for a fraction of a millisecond (used where the loop needs finer steps).
    virtual void SleepMicroseconds(uint64_t us) = 0;
    // Milliseconds since an arbitrary origin, wrapping at 2^32.
    virtual uint32_t GetTickCount() const = 0;
    // High-resolution counter and its frequency (counts per second).
    virtual int64_t QueryPerformanceCounter() const = 0;
    virtual int64_t QueryPerformanceFrequency() const = 0;
    // Real seconds per clock second (1 for the steady clock).
    virtual double Scale() const { return 1.0; }
};

// Steady clock; the default of the program.
class CSteadyClock : public CClock {
public:
    void Sleep(uint32_t ms) override;
    void SleepMicroseconds(uint64_t us) override;
    uint32_t GetTickCount() const override;
    int64_t QueryPerformanceCounter() const override;
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
};

// A clock whose time runs 1/factor times faster than real time: Sleep(ms)
// sleeps ms × factor real milliseconds and the tick advances accordingly.
class CScaledClock : public CClock {
public:
    explicit CScaledClock(double factor);
    void Sleep(uint32_t ms) override;
    void SleepMicroseconds(uint64_t us) override;
    uint32_t GetTickCount() const override;
    int64_t QueryPerformanceCounter() const override;
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
    double Scale() const override { return m_dFactor; }

private:
    double m_dFactor;
    int64_t m_nOriginNs;
};

// The process-wide clock used by objects that are not given one explicitly.
CClock& DefaultClock();
// Replaces the process-wide clock (nullptr restores the steady clock). Call
// before any thread that uses it starts.
void SetDefaultClock(CClock* clock);

// Seconds elapsed between two counter values of a clock.
double CounterSeconds(const CClock& clock, int64_t from, int64_t to);
