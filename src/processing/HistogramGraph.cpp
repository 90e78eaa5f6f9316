/*
 * Keeps the last samples of a channel and counts them in equal bins across the span of values
 * seen. A new sample first pushes out the oldest ones, then may widen the span. A wider span
 * rebuilds the bins and counts the kept samples again; otherwise only the new one is counted. Each
 * sample remembers its bin, so its count can be taken back when it leaves.
 */
#include "processing/HistogramGraph.h"

#include <cmath>

#include "processing/UnitRanges.h"

namespace {
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

void CHistogramGraph::AddSample(float value) {
    const size_t period = static_cast<size_t>(Clamp(m_nPeriod, 1, kMaxPeriod));
    // Makes room for the new sample, so the period is never exceeded after the push. The loop also
    // removes several at once if the period was shortened.
    while (m_samples.size() >= period) {
        const int bin = m_samples.front().m_nBin;
        if (bin >= 0 && bin < static_cast<int>(m_bins.size())) --m_bins[bin].m_nCount;
        m_samples.pop_front();
    }
    m_samples.push_back({value, -1});
    UpdateBins();
}

void CHistogramGraph::UpdateBins() {
    if (m_samples.empty()) return;
    const float x = m_samples.back().m_fValue;
    // A value that is no number or over range takes its place in the period
    // but is never counted and never sets the span.
    if (IsOverRangeValue(x)) return;
    bool changed = false;
    if (x > m_fValueMaximum) {
        // The margin of 0.01 % spares a rebuild for each tiny increase. The span is not narrowed
        // when samples leave.
        m_fValueMaximum = x + std::fabs(x * 0.0001f);
        changed = true;
    }
    if (m_fValueMinimum > x) {
        m_fValueMinimum = x - std::fabs(x * 0.0001f);
        changed = true;
    }
    float first = x;
    for (const auto& sample : m_samples) {
        if (!IsOverRangeValue(sample.m_fValue)) {
            first = sample.m_fValue;
            break;
        }
    }
    // -1 marks a limit not set yet. A first value of 100 sets the maximum to 100.01, and the
    // minimum then becomes 99.99, so the span has a width.
    if (m_fValueMinimum == -1.0f)
        m_fValueMinimum = m_fValueMaximum - 2.0f * std::fabs(first * 0.0001f);
    if (m_fValueMaximum == -1.0f)
        m_fValueMaximum = m_fValueMinimum + 2.0f * std::fabs(first * 0.0001f);

    const int bars = Clamp(m_nBars, 1, kMaxBars);
    const int n = static_cast<int>(m_samples.size());
    size_t from = m_samples.size() - 1;
    // While there are fewer samples than bars, the number of bins grows with them: the third
    // sample gives three bins.
    if (changed || (n > m_nBinsAtLastRebin && n <= bars)) {
        Rebin(bars);
        // Rebuilding emptied the counts, so every kept sample is counted again. Without a rebuild
        // that would count the older ones twice.
        from = 0;
    }
    AssignBins(from);

    if (m_bAutoY) {
        int largest = 0;
        for (const auto& b : m_bins)
            if (b.m_nCount > largest) largest = b.m_nCount;
        m_fLargestCount = static_cast<float>(largest);
        m_fYMaximum = m_fLargestCount;
        m_fYMinimum = 0.0f;
    }
}

void CHistogramGraph::Rebin(int bars) {
    m_bins.clear();
    const int n = static_cast<int>(m_samples.size());
    // With 4 samples and 20 bars there are 4 bins; with no samples, all 20 are made, empty.
    const int k = (n != 0 && n < bars) ? n : bars;
    m_nBinsAtLastRebin = k;
    if (k <= 0) return;
    const float width = (m_fValueMaximum - m_fValueMinimum) / static_cast<float>(k);
    float lower = m_fValueMinimum;
    for (int i = 0; i < k; ++i) {
        const float upper = lower + width;
        m_bins.push_back({lower, upper, 0});
        lower = upper;
    }
}

void CHistogramGraph::AssignBins(size_t from) {
    const int k = m_nBinsAtLastRebin;
    if (k <= 0) return;
    const float w = (m_fValueMaximum - m_fValueMinimum) / static_cast<float>(k);
    // Without a positive, finite width no bin can be worked out; NaN fails the comparison too.
    if (!(w > 0.0f) || std::isinf(w)) return;
    for (size_t i = from; i < m_samples.size(); ++i) {
        const float position = std::floor((m_samples[i].m_fValue - m_fValueMinimum) / w);
        int bin = -1;
        // NaN and values outside the span are not counted.
        if (position >= 0.0f && position <= static_cast<float>(k)) bin = static_cast<int>(position);
        // The top of the span belongs to the last bin: for a span of 0 to 8 in 4 bins, 5 goes to
        // bin 2 and 8 to bin 3 instead of 4.
        if (bin == k) bin = k - 1;
        m_samples[i].m_nBin = bin;
        if (bin >= 0 && bin < static_cast<int>(m_bins.size())) ++m_bins[bin].m_nCount;
    }
}

void CHistogramGraph::Reset() {
    m_fValueMaximum = m_fValueMinimum = -1.0f;
    m_bins.clear();
    m_samples.clear();
    m_nBinsAtLastRebin = m_nBars;
    if (m_nBars >= 1 && m_nBars <= 100) {
        // Leaves empty bins of zero width for display; the first sample that sets the span
        // replaces them.
        Rebin(m_nBars);
        AssignBins(0);
    }
}
