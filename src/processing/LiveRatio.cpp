#include "processing/LiveRatio.h"

CLiveRatio::CLiveRatio() : m_start(std::chrono::steady_clock::now()) {}

double CLiveRatio::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CLiveRatio::Take(const std::vector<CRatioPairing::Settled>& settled) {
    for (const CRatioPairing::Settled& s : settled) {
        // The reading follows the last settled value of A: without a B
        // near it, there is no ratio to show.
        m_reading.ratio = s.ratio;
        if (s.ratio) ++m_reading.pairs;
        else ++m_reading.unpaired;
    }
}

void CLiveRatio::AddA(double value) {
    std::lock_guard<std::mutex> lock(m_lock);
    Take(m_pairing.AddA(Now(), value, 0));
}

void CLiveRatio::AddB(double value) {
    std::lock_guard<std::mutex> lock(m_lock);
    Take(m_pairing.AddB(Now(), value));
}

CLiveRatio::Reading CLiveRatio::Latest() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reading;
}
