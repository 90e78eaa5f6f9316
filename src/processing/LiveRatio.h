// The ratio of two monitors' values as they arrive (a reference beam): each
// value of A paired with the value of B nearest to it in arrival time, within
// one period of A, as "stream --ratio A/B" pairs them. Values may come from
// any thread (each monitor's reader); the arrival time is taken under the
// lock, so that the times the pairing sees never go back.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "processing/RatioPairing.h"

class CLiveRatio {
public:
    CLiveRatio();

    void AddA(double value);
    void AddB(double value);

    struct Reading {
        std::optional<double> ratio;  // the last settled value of A over its B (none yet, or no B near it)
        uint64_t pairs = 0;           // values of A paired so far
        uint64_t unpaired = 0;        // values of A settled without a B
    };
    Reading Latest() const;

private:
    double Now() const;
    void Take(const std::vector<CRatioPairing::Settled>& settled);

    mutable std::mutex m_lock;
    CRatioPairing m_pairing;  // guarded by m_lock
    Reading m_reading;        // guarded by m_lock
    const std::chrono::steady_clock::time_point m_start;
};
