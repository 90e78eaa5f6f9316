// What every fuzz harness shares: a clock that never sleeps, a user interface
// and a link that record instead of showing or sending, a small random source
// fed from the input, and the strict switch for properties that the parsers
// do not keep yet.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/ChannelTransport.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

// Sleeps advance the time at once: nothing in a harness waits on the real clock.
class CFuzzClock : public CClock {
public:
    void Sleep(uint32_t ms) override { m_nNs += static_cast<int64_t>(ms) * 1000000; }
    void SleepMicroseconds(uint64_t us) override { m_nNs += static_cast<int64_t>(us) * 1000; }
    uint32_t GetTickCount() const override { return static_cast<uint32_t>(m_nNs / 1000000); }
    int64_t QueryPerformanceCounter() const override { return m_nNs; }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }

private:
    std::atomic<int64_t> m_nNs{1000000000};
};

// A link that keeps what is sent and answers with nothing.
class CRecordingTransport : public CChannelTransport {
public:
    bool SendText(const std::string& bytes) override {
        sent.push_back(bytes);
        return true;
    }
    std::string TakeReceived(size_t maxBytes) override {
        std::string out = received.substr(0, std::min(maxBytes, received.size()));
        received.erase(0, out.size());
        return out;
    }
    void ClearReceived() override { received.clear(); }
    void Close() override {}

    std::vector<std::string> sent;
    std::string received;
};

// A user interface that shows nothing and answers every dialog with Cancel.
class CQuietUserInterface : public CUserInterface {
public:
    void MessageBox(const std::string&) override { ++messages; }
    void WaitBegin(const std::string&, const std::string&) override {}
    void WaitSetText(const std::string&) override {}
    void WaitSetProgress(int) override {}
    bool WaitCancelled() override { return false; }
    void WaitEnd() override {}
    void PumpMessages() override {}
    bool AskNumber(const std::string&, float&) override { return false; }
    bool AskAnalogOut(float&, float&) override { return false; }
    bool AskBeamDiameter(float&, bool) override { return false; }

    std::atomic<size_t> messages{0};
};

// Process-wide services of a harness: the never-sleeping clock as the default
// clock, the quiet user interface (no message box reaches the console) and the
// unit ranges. Call before the first channel is made.
inline CFuzzClock& FuzzClock() {
    static CFuzzClock* clock = [] {
        auto* c = new CFuzzClock();
        SetDefaultClock(c);
        static CQuietUserInterface ui;
        SetDefaultUserInterface(&ui);
        BuildUnitRanges();
        return c;
    }();
    return *clock;
}

// A property that must hold: prints what broke and aborts, so the fuzzer
// saves the input.
#define FUZZ_CHECK(cond, what)                                                          \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "property violated: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

// Chunk sizes and choices drawn from the input's own bytes, so a run repeats.
class CFuzzRandom {
public:
    explicit CFuzzRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state >> 16);
    }
    size_t Below(size_t n) { return n ? Next() % n : 0; }

private:
    uint64_t m_state;
};

// Two value lists alike bit for bit (NaN equal to NaN).
inline bool SameValues(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
    return true;
}
