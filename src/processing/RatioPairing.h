// Pairs the values of two monitors (a beam and its reference): each value of A
// with the value of B nearest to it in arrival time, within one period of A
// (the time since A's previous value). Pure: times and values in, ratios out.
//
// A value of A is settled once nothing that comes later can be nearer: when
// a value of B arrives at or after it, or when anything arrives more than one
// period after it. Times passed in must not go back (one clock, taken under
// the caller's lock). The first value of A has no period and is never
// paired; a value of B of exactly 0 gives no ratio (the pair is dropped).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class CRatioPairing {
public:
    // A value of A, settled: its time, the caller's tag and the ratio A / B,
    // or nothing when no value of B was within one period (or it was 0).
    struct Settled {
        double t = 0;
        uint64_t tag = 0;
        std::optional<double> ratio;
    };

    // A value of A at time t (seconds); the tag comes back with it.
    std::vector<Settled> AddA(double t, double value, uint64_t tag);
    // A value of B at time t.
    std::vector<Settled> AddB(double t, double value);
    // The end of the run: every value of A still open, paired with what came.
    std::vector<Settled> Finish();

private:
    struct PendingA {
        double t, value, period;
        uint64_t tag;
    };
    struct ValueB {
        double t, value;
    };
    Settled Pair(const PendingA& a) const;
    // Settles the open values of A that nothing arriving at `now` or later can change.
    void SettleUpTo(double now, bool bArrived, std::vector<Settled>& out);
    void Prune();

    std::deque<PendingA> m_pending;  // in A's order
    std::deque<ValueB> m_b;          // in B's order
    std::optional<double> m_lastA;   // the time of A's previous value
};
