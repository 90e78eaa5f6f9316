// The histogram series of a channel: the most recent values (up to the
// period) and their distribution over a number of bins spanning the values
// seen. Guarded by the channel's processing lock (no busy flags needed).
#pragma once

#include <deque>
#include <string>
#include <vector>

struct CHistogramGraphData {
    float m_fValue;
    int m_nBin;  // the bin the value was counted in; -1 while unassigned
};
static_assert(sizeof(CHistogramGraphData) == 8);

struct CHistogramGraphBins {
    float m_fLower;
    float m_fUpper;
    int m_nCount;
};
static_assert(sizeof(CHistogramGraphBins) == 12);

class CHistogramGraph {
public:
    void AddSample(float value);
    // Span unset, bins and samples emptied, bins rebuilt for the bars.
    void Reset();

    void UpdateBins();
    void Rebin(int bars);
    void AssignBins(size_t from);

    bool m_bAutoY = true;
    bool m_bAutoX = true;
    float m_fYMaximum = 1.0f, m_fYMinimum = 0.0f;
    float m_fXMaximum = 10.0f, m_fXMinimum = 0.0f;
    std::deque<CHistogramGraphData> m_samples;
    std::vector<CHistogramGraphBins> m_bins;
    int m_nBars = 10;
    int m_nPeriod = 100;
    int m_nChannelIndex = -1;
    float m_fValueMaximum = -1.0f, m_fValueMinimum = -1.0f;
    float m_fLargestCount = 0.0f;
    std::string m_strUnit = "W";
    int m_nLabelStartRow = 0;
    int m_nMarginLeft = 75, m_nMarginTop = 120, m_nMarginRight = 75, m_nMarginBottom = 35;
    int m_nBinsAtLastRebin = 0;

    // Settings outside these spans are brought inside when values arrive.
    static constexpr int kMaxBars = 100;
    static constexpr int kMaxPeriod = 100000;
};
