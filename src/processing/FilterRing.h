// The software enhanced-filtering ring: the mean of the last N values, where
// the slots not yet filled count as zero (so the first filtered value is v/N).
#pragma once

#include <vector>

class CFilterRing {
public:
    // Sets the window length (values below 1 count as 1) and empties the ring.
    void SetLength(int length);
    int Length() const { return m_nLength; }
    // No values, position 0, average 0.
    void Reset();
    // Returns the filtered value; with a length of 1 the value passes unchanged.
    float Apply(float value);

    float Average() const { return m_fAverage; }
    int Count() const { return static_cast<int>(m_values.size()); }

private:
    std::vector<float> m_values;
    int m_nLength = 1;
    int m_nPosition = 0;  // the oldest slot once the ring is full
    float m_fAverage = 0.0f;
};
