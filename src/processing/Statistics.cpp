/*
 * Accumulates statistics over a run of values and turns them into display texts and a
 * tab-separated record. While running, AddSample updates the mean, spread, extremes and rates in
 * constant time, and feeds the moving window if that is enabled. BuildTexts formats whatever the
 * accumulators hold at that moment, and BuildRecord builds on those texts. Two start times are
 * kept: the run start, which the rates and the elapsed time use, and the series start, which
 * survives a ResetStatistics. Clearing the accumulators, clearing the window and starting are
 * separate steps, so a caller combines the ones it needs.
 */
#include "processing/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/CLocale.h"
#include "processing/UnitRanges.h"

namespace {
std::string Printf(const char* format, double value) {
    char buffer[64];
    const CLocaleC cNumbers;
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// "Out" texts stand alone; number texts end with their prefix, the unit follows.
std::string WithUnit(const std::string& number, const std::string& unit) {
    return number == "Out" ? number : number + unit;
}
}  // namespace

CStatistics::CStatistics(CClock* clock, bool running)
    : m_bRunning(running), m_bDone(running), m_pClock(clock) {
    m_strLabelsPower =
        "Average Value:\r\nMaximum Value:\r\nMinimum Value:\r\nRMS Stability:\r\n"
        "PTP Stability:\r\nStd Deviation:\r\n";
    m_strLabelsEnergy =
        "Average Value:\r\nMaximum Value:\r\nMinimum Value:\r\nRMS Stability:\r\n"
        "PTP Stability:\r\nRepetition Rate:\r\nAverage Power:\r\nStd Deviation:\r\n";
    // Clock() reads m_pClock, which the initialiser list has already set.
    m_liSeriesStart = m_liRunStart = Clock().QueryPerformanceCounter();
}

void CStatistics::SetClock(CClock* clock) {
    m_pClock = clock;
    // Both starts are taken again because counter values of two different clocks cannot be
    // compared.
    m_liSeriesStart = m_liRunStart = Clock().QueryPerformanceCounter();
}

CClock& CStatistics::Clock() const { return m_pClock ? *m_pClock : DefaultClock(); }

double CStatistics::SecondsSinceRunStart() const {
    const CClock& clock = Clock();
    return CounterSeconds(clock, m_liRunStart, clock.QueryPerformanceCounter());
}

double CStatistics::MillisecondsSinceSeriesStart() const {
    const CClock& clock = Clock();
    return CounterSeconds(clock, m_liSeriesStart, clock.QueryPerformanceCounter()) * 1000.0;
}

void CStatistics::AddSample(float value) {
    if (!m_bRunning) return;
    const int n = m_nPointCount;
    m_nPointCount = n + 1;
    m_fLastValue = value;
    // Welford's update in double precision: a large mean with a small spread
    // (1000.001, 1000.002, ...) keeps its deviation, which the difference of
    // the mean of squares and the squared mean would cancel away.
    const double v = value;
    const double delta = v - m_dMean;
    m_dMean += delta / (n + 1);
    // Uses the deviation from the old mean times that from the new one, so it must follow the
    // mean's update. For 2 then 4: the mean goes 2, 3, the sum 0, 2, and the deviation is sqrt(2 /
    // 2) = 1.
    m_dSumSquaredDeviations += delta * (v - m_dMean);
    if (m_nKind == STAT_KIND_PULSE || m_nKind == STAT_KIND_SINGLE_SHOT) ++m_nPulseCount;
    if (m_bWindowEnabled) UpdateMovingWindow(value);
    if (m_fMinimum > value) m_fMinimum = value;
    if (value > m_fMaximum) m_fMaximum = value;
    const int m = m_nSquareCount;
    m_nSquareCount = m + 1;
    m_dMeanSquares += (v * v - m_dMeanSquares) / (m + 1);

    // Divides by n, not n - 1 (population deviation); the max keeps a negative sum from turning
    // the root into NaN.
    const double deviation = std::sqrt(std::max(0.0, m_dSumSquaredDeviations) / m_nPointCount);
    m_fStdDeviation = static_cast<float>(deviation);
    // Peak-to-peak spread as a percentage of the mean: extremes 9 and 11 around a mean of 10 give
    // 20. The fabs keeps it positive for a negative mean.
    m_fPtpStability = static_cast<float>(
        std::fabs((static_cast<double>(m_fMaximum) - m_fMinimum) / m_dMean * 100.0));
    m_fRmsStability = static_cast<float>(std::fabs(deviation / m_dMean * 100.0));

    const double elapsed = SecondsSinceRunStart();
    // With no time elapsed this is infinite, which BuildTexts shows as "Out".
    m_fRepRate = static_cast<float>(m_nPointCount / elapsed);
    // Mean value per pulse times pulses per second: 0.002 J at 50 Hz gives 0.1 W.
    m_fAveragePower = static_cast<float>(m_dMean) * m_fRepRate;
}

void CStatistics::RecomputeWindowSum() {
    double sum = 0.0;
    for (int i = 0; i < m_nWindowCount; ++i) sum += m_window[i];
    m_dWindowSum = sum;
    m_nSinceRecompute = 0;
}

void CStatistics::UpdateMovingWindow(float value) {
    if (m_nKind == STAT_KIND_PULSE) {
        // Pulse runs store no window; the average simply mirrors the average power.
        m_dWindowAverage = m_fAveragePower;
        return;
    }
    // Other kinds, single shot among them, leave the window and its average as they are.
    if (m_nKind != STAT_KIND_TIME) return;
    if (!m_bWindowFull && m_nWindowCount >= kMaxWindow) {
        // Bounded growth: the window becomes a ring of the values it holds.
        m_bWindowFull = true;
        // Values were appended in order, so index 0 holds the oldest one, the first to be
        // overwritten.
        m_nWindowIndex = 0;
    }
    if (!m_bWindowFull) {
        ++m_nWindowCount;
        ++m_nWindowIndex;
        m_window.push_back(value);
        m_dWindowSum += value;
    } else {
        // The full flag is public and may be set on an empty window; returning here avoids a
        // modulo and a division by zero below.
        if (m_nWindowCount <= 0) return;
        if (m_nWindowIndex >= m_nWindowCount) m_nWindowIndex = 0;
        // The old value must be subtracted before it is overwritten: in a window of 1, 2, 3 (sum
        // 6) a new 4 replaces the 1 and the sum becomes 9.
        m_dWindowSum += static_cast<double>(value) - m_window[m_nWindowIndex];
        m_window[m_nWindowIndex] = value;
        m_nWindowIndex = (m_nWindowIndex + 1) % m_nWindowCount;
        // The running sum drifts by rounding; an exact pass once per cycle keeps
        // it equal to the sum over the window at constant cost per value.
        if (++m_nSinceRecompute >= m_nWindowCount) RecomputeWindowSum();
    }
    m_dWindowAverage = m_dWindowSum / m_nWindowCount;
}

// Clearing the full flag lets the window grow again from empty; whether the window is enabled does
// not change.
void CStatistics::ClearWindow() {
    m_window.clear();
    m_window.shrink_to_fit();
    m_nWindowCount = 0;
    m_nWindowIndex = 0;
    m_bWindowFull = false;
    m_dWindowAverage = 0.0;
    m_dWindowSum = 0.0;
    m_nSinceRecompute = 0;
}

void CStatistics::BuildTexts(int digits) {
    // A setting outside 0..3 falls back to 0 rather than to the nearest end.
    if (digits < 0 || digits > 3) digits = 0;
    m_nDigits = digits;
    // Number and prefix in the statistics' unit (no prefix on a logarithmic one).
    auto format = [this](std::string& out, float value, int n) {
        std::string prefix;
        // An over-range value comes back as "Out" with an empty prefix, so the joined text is
        // still exactly "Out", which WithUnit and BuildRecord test for.
        FormatDisplayValue(out, prefix, 0, value, n, m_strUnit);
        out += prefix;
    };
    // The mean is shown with one decimal more than the other values.
    format(m_strAverage, static_cast<float>(m_dMean), digits + 1);
    format(m_strMinimum, m_fMinimum, digits);
    format(m_strMaximum, m_fMaximum, digits);
    format(m_strStdDeviation, m_fStdDeviation, digits);
    FormatPercent(m_strRms, m_fRmsStability);
    FormatPercent(m_strPtp, m_fPtpStability);
    format(m_strLastValue, m_fLastValue, 0);
    FormatValueSI(m_strAveragePower, 0, m_fAveragePower, 0);

    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%i points", m_nPointCount);
    m_strPoints = buffer;
    m_strElapsed = Printf("%.0f s", SecondsSinceRunStart());

    // NaN is tested by itself because it would fail both comparisons and end up as "< 1.0 Hz".
    if (std::isnan(m_fRepRate) || m_fRepRate > 80000.0f)
        m_strRepRate = "Out";
    else if (m_fRepRate >= 1.0f)
        m_strRepRate = Printf("%.1f Hz", m_fRepRate);
    else
        m_strRepRate = "< 1.0 Hz";

    // The order of these rows must match the label texts set in the constructor; the pulse kind
    // adds the two rows that only the energy labels have.
    std::string& v = m_strValues;
    v = WithUnit(m_strAverage, m_strUnit) + "\r\n";
    v += WithUnit(m_strMaximum, m_strUnit) + "\r\n";
    v += WithUnit(m_strMinimum, m_strUnit) + "\r\n";
    v += m_strRms + " %\r\n";
    v += m_strPtp + " %\r\n";
    if (m_nKind == STAT_KIND_PULSE) {
        v += m_strRepRate + "\r\n";
        // Energy per area gives power per area.
        const bool perArea = m_strUnit.size() > 1 && m_strUnit[0] == 'J';
        // "J/cm2" becomes "W/cm2"; a plain "J" or any other unit gives "W".
        v += WithUnit(m_strAveragePower, perArea ? "W" + m_strUnit.substr(1) : std::string("W")) +
             "\r\n";
    }
    // A spread of logarithmic values is a ratio: dB.
    v += WithUnit(m_strStdDeviation, IsLogarithmicUnit(m_strUnit) ? std::string("dB") : m_strUnit) +
         "\r\n";
}

void CStatistics::BuildRecord(int digits) {
    // Must come first: the fields below look at the fresh texts to decide between a number and
    // "Out".
    BuildTexts(digits);
    std::string line;
    auto field = [&line](double value, const std::string& text) {
        // Numbers are written unscaled, so 0.0015 stays 0.0015 where the text shows it with a
        // milli prefix. Every field, the last included, ends with a tab.
        line += text == "Out" ? std::string("Out\t") : Printf("%g\t", value);
    };
    field(m_dMean, m_strAverage);
    field(m_fMaximum, m_strMaximum);
    field(m_fMinimum, m_strMinimum);
    field(m_fRmsStability, m_strRms);
    field(m_fPtpStability, m_strPtp);
    // Time runs give six fields, the other kinds eight, with the rate and average power before the
    // deviation.
    if (m_nKind == STAT_KIND_TIME) {
        field(m_fStdDeviation, m_strStdDeviation);
    } else {
        line += Printf("%g\t", m_fRepRate);
        line += Printf("%g\t", m_fAveragePower);
        line += Printf("%g\t", m_fStdDeviation);
    }
    m_strRecord = line;
}

void CStatistics::ClearAccumulators() {
    m_dMean = 0.0;
    m_dMeanSquares = 0.0;
    m_dSumSquaredDeviations = 0.0;
    m_nPointCount = 0;
    m_nSquareCount = 0;
    m_fStdDeviation = 0.0f;
    m_fPtpStability = 0.0f;
    m_fRmsStability = 0.0f;
    m_nLastRunLength = 0;
    m_nPulseCount = 0;
    // Reversed extremes, so that the first finite value replaces both.
    m_fMinimum = STAT_FLT_MAX;
    m_fMaximum = -STAT_FLT_MAX;
}

void CStatistics::ResetStatistics() {
    ++m_nRunCounter;
    // Only the run start moves; the series start stays, so the series time spans several runs.
    m_liRunStart = Clock().QueryPerformanceCounter();
    ClearAccumulators();
}

// Leaves the accumulators and the moving window alone; ResetStatistics or ClearAccumulators
// empties the former, ClearWindow the latter.
void CStatistics::Start() {
    m_liSeriesStart = m_liRunStart = Clock().QueryPerformanceCounter();
    m_bRunning = true;
    m_bDone = true;
    m_nPulseCount = 0;
    m_nRunCounter = 0;
    m_strRecord.clear();
}

void CStatistics::EndRun() {
    m_bRunning = false;
    // The cast cuts to whole seconds: 12.9 s is kept as 12. The accumulators stay, so texts can
    // still be built after the run.
    m_nLastRunLength = static_cast<int>(SecondsSinceRunStart());
    m_nPulseCount = 0;
}
