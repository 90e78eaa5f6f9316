// The statistics accumulator: running mean, mean of squares, extremes,
// population standard deviation, RMS and peak-to-peak stability, repetition
// rate and average power over one run of values, plus an optional moving
// window (the moving-average mode). Each channel owns three: the Statistics
// tab's, the moving-average mode's and the averaging graph's period
// statistics. Not thread-safe by itself: the owner's processing lock guards it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CClock;

// Statistics kinds.
constexpr int STAT_KIND_TIME = 1;         // time-based runs (power-like)
constexpr int STAT_KIND_PULSE = 2;        // pulse-based energy
constexpr int STAT_KIND_SINGLE_SHOT = 4;  // pulse-based single-shot power

constexpr float STAT_FLT_MAX = 3.4028235e38f;

class CStatistics {
public:
    // A running accumulator (the averaging graph's) starts running and done.
    explicit CStatistics(CClock* clock = nullptr, bool running = false);

    void SetClock(CClock* clock);
    CClock& Clock() const;

    // Feeds one value; does nothing unless running.
    void AddSample(float value);
    void UpdateMovingWindow(float value);
    // Rebuilds every text from the accumulators with the given digit setting (0..3).
    void BuildTexts(int digits);
    // BuildTexts, then the tab-separated record of the run into m_strRecord.
    void BuildRecord(int digits);

    // Mean, squares, counts, deviations, last run length and pulse count to 0;
    // minimum +FLT_MAX and maximum -FLT_MAX. Running flag, window, texts untouched.
    void ClearAccumulators();
    // Run counter + 1, run start = now, accumulators cleared (reset and restart of a run).
    void ResetStatistics();
    // Series start = run start = now, running, done, pulse count and run counter 0,
    // record emptied.
    void Start();
    void Stop() { m_bRunning = false; }
    // Ends the run where it stands: not running, last run length, pulse count 0.
    void EndRun();
    // Empties the moving window (samples freed, counts, index, full flag, average).
    void ClearWindow();

    // Seconds since the run start / the series start, by the performance counter.
    double SecondsSinceRunStart() const;
    double MillisecondsSinceSeriesStart() const;

    int m_nChannelIndex = -1;
    int m_nRunCounter = 0;
    float m_fLastValue = 0.0f;
    double m_dWindowAverage = 0.0;
    std::vector<float> m_window;
    double m_dMean = 0.0;
    double m_dMeanSquares = 0.0;
    // Sum of squared deviations from the running mean (Welford); the
    // deviation is its square root over the point count.
    double m_dSumSquaredDeviations = 0.0;
    float m_fMaximum = 0.0f;
    float m_fMinimum = 0.0f;
    float m_fStdDeviation = 0.0f;
    float m_fPtpStability = 0.0f;
    float m_fRmsStability = 0.0f;
    float m_fAveragePower = 0.0f;
    float m_fRepRate = 0.0f;
    float m_fFontWidthFactor = 0.3f;
    float m_fFontHeightFactor = 0.5f;
    int m_nMargin = 15;
    bool m_bRunning = false;
    bool m_bDone = false;
    int m_nSquareCount = 0;
    int m_nPointCount = 0;
    int m_nWindowIndex = 0;
    int m_nWindowCount = 0;
    bool m_bWindowFull = false;
    bool m_bWindowEnabled = false;
    int m_nStripWidth = 0, m_nStripHeight = 0, m_nStripLeft = 0, m_nStripTop = 0;
    int m_nDigits = 0;
    int m_nLastRunLength = 0;
    std::string m_strValues;
    std::string m_strPoints;
    std::string m_strLabelsPower;
    std::string m_strLabelsEnergy;
    std::string m_strAverage, m_strMinimum, m_strMaximum, m_strLastValue, m_strPtp, m_strRms,
        m_strStdDeviation, m_strElapsed;
    std::string m_strUnit = "W";
    std::string m_strAveragePower, m_strRepRate;
    int64_t m_liSeriesStart = 0;
    int64_t m_liRunStart = 0;
    int m_nKind = STAT_KIND_TIME;
    int m_nPulseCount = 0;
    std::string m_strRecord;

    // A window that is never marked full stops growing here and is then kept
    // as a ring of this length, so memory stays bounded whatever the rate.
    static constexpr int kMaxWindow = 1 << 20;

private:
    void RecomputeWindowSum();

    CClock* m_pClock;
    double m_dWindowSum = 0.0;  // running sum of the window, recomputed exactly every cycle
    int m_nSinceRecompute = 0;
};
