#include "processing/FilterRing.h"

void CFilterRing::SetLength(int length) {
    // Bounded: the longest window any monitor family uses is 47.
    m_nLength = length < 1 ? 1 : (length > 1000 ? 1000 : length);
    Reset();
}

void CFilterRing::Reset() {
    m_values.clear();
    m_nPosition = 0;
    m_fAverage = 0.0f;
}

float CFilterRing::Apply(float value) {
    if (m_nLength <= 1) return value;
    if (static_cast<int>(m_values.size()) < m_nLength) {
        m_values.push_back(value);
    } else {
        // The slot replaced is the oldest one, so the ring always holds the
        // last N values.
        m_values[m_nPosition] = value;
        m_nPosition = (m_nPosition + 1) % m_nLength;
    }
    float sum = 0.0f;
    for (float v : m_values) sum += v;
    m_fAverage = sum / static_cast<float>(m_nLength);
    return m_fAverage;
}
