#include "processing/RatioPairing.h"

#include <algorithm>
#include <cmath>

CRatioPairing::Settled CRatioPairing::Pair(const PendingA& a) const {
    Settled s{a.t, a.tag, std::nullopt};
    const ValueB* nearest = nullptr;
    double distance = 0;
    for (const ValueB& b : m_b) {
        const double d = std::fabs(b.t - a.t);
        // Ties go to the earlier value of B.
        if (d <= a.period && (!nearest || d < distance)) {
            nearest = &b;
            distance = d;
        }
    }
    if (nearest && nearest->value != 0) s.ratio = a.value / nearest->value;
    return s;
}

void CRatioPairing::SettleUpTo(double now, bool bArrived, std::vector<Settled>& out) {
    // A value of B settles every open value at or before it; the passing of
    // time those more than their period ago. They leave in A's order.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if ((bArrived && it->t <= now) || now > it->t + it->period) {
            out.push_back(Pair(*it));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void CRatioPairing::Prune() {
    // Before A's first value nothing needs a value of B: the first value of
    // A is not paired, and the second one's window starts at the first.
    if (!m_lastA) {
        m_b.clear();
        return;
    }
    // Values of B that no open or coming value of A can reach: before every
    // open value's window, and before A's last value (where the next one's
    // window starts).
    double oldest = *m_lastA;
    for (const PendingA& a : m_pending) oldest = std::min(oldest, a.t - a.period);
    while (!m_b.empty() && m_b.front().t < oldest) m_b.pop_front();
}

std::vector<CRatioPairing::Settled> CRatioPairing::AddA(double t, double value, uint64_t tag) {
    std::vector<Settled> out;
    SettleUpTo(t, false, out);
    if (m_lastA) {
        const double period = t - *m_lastA;
        PendingA a{t, value, period, tag};
        // A value of B that came at the same moment settles it at once.
        if (!m_b.empty() && m_b.back().t >= t) out.push_back(Pair(a));
        else m_pending.push_back(a);
    } else {
        out.push_back({t, tag, std::nullopt});
    }
    m_lastA = t;
    Prune();
    return out;
}

std::vector<CRatioPairing::Settled> CRatioPairing::AddB(double t, double value) {
    m_b.push_back({t, value});
    std::vector<Settled> out;
    SettleUpTo(t, true, out);
    Prune();
    return out;
}

std::vector<CRatioPairing::Settled> CRatioPairing::Finish() {
    std::vector<Settled> out;
    for (const PendingA& a : m_pending) out.push_back(Pair(a));
    m_pending.clear();
    return out;
}
