#include "app/core/StatisticsJson.h"

#include <cmath>

#include "processing/Statistics.h"

namespace {
nlohmann::json Number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}
}  // namespace

nlohmann::json StatisticsJson(CStatistics& st, int style) {
    st.BuildTexts(style);
    nlohmann::json j;
    j["average"] = Number(st.m_dMean);
    j["maximum"] = Number(st.m_nPointCount ? st.m_fMaximum : NAN);
    j["minimum"] = Number(st.m_nPointCount ? st.m_fMinimum : NAN);
    // Stabilities are percentages of the average, and their keys say so.
    j["rms_stability_percent"] = Number(st.m_fRmsStability);
    j["ptp_stability_percent"] = Number(st.m_fPtpStability);
    j["std_deviation"] = Number(st.m_fStdDeviation);
    // A repetition rate and an average power belong to pulses; a run over
    // time has neither.
    const bool pulses = st.m_nKind != STAT_KIND_TIME;
    j["repetition_rate"] = pulses ? Number(st.m_fRepRate) : nlohmann::json(nullptr);
    j["average_power"] = pulses ? Number(st.m_fAveragePower) : nlohmann::json(nullptr);
    j["points"] = st.m_nPointCount;
    j["unit"] = st.m_strUnit;
    j["kind"] = st.m_nKind == STAT_KIND_PULSE         ? "pulse"
                : st.m_nKind == STAT_KIND_SINGLE_SHOT ? "single-shot"
                                                      : "time";
    return j;
}
