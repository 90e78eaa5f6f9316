// Commands, replies, acquisition lines and statistics texts keep the decimal
// point while the process runs in a locale that writes numbers with a comma.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ManualClock.h"
#include "fixtures/CommaLocale.h"
#include "monitor/CommandExchange.h"
#include "monitor/MeasureSettings.h"
#include "monitor/MonitorChannel.h"
#include "processing/AcquisitionFormat.h"
#include "processing/Statistics.h"
#include "processing/UnitRanges.h"

TEST(NumericLocale, ConversionsIgnoreACommaLocale) {
    // The locale must be switched before the first conversion, and this object stays alive until
    // the end of the test.
    CCommaLocale comma;
    if (!comma.Available()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // The locale is in force: the C library itself now writes a comma.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Without this proof the checks below could pass simply because the locale never changed.
    ASSERT_STREQ(probe, "1,5");

    BuildUnitRanges();
    // Eight characters padded with zeros, the sign included: -0.5 gives "-00000.5".
    EXPECT_EQ(FormatCommandNumber(1.5f), "000001.5");
    EXPECT_EQ(FormatCommandNumber(-0.5f), "-00000.5");
    EXPECT_EQ(TriggerLevelCommand(5.0f), "*STL5.00");
    EXPECT_EQ(TriggerLevelCommand(50.0f), "*STL50.0");
    EXPECT_EQ(WavelengthCommand(120000), "*PWM120.0");

    float v = 0;
    // A parser that follows the locale would stop at the point and read 1 here instead of 0.1.
    ASSERT_EQ(ParseStreamNumber("1.000000e-01", v), StreamNumber::Value);
    EXPECT_FLOAT_EQ(v, 0.1f);
    ASSERT_EQ(ParseStreamNumber(" +2.500000E+00", v), StreamNumber::Value);
    EXPECT_FLOAT_EQ(v, 2.5f);
    ASSERT_TRUE(ParseLabelledNumber("User Offset: -0.25\r\n", "User Offset:", v));
    EXPECT_FLOAT_EQ(v, -0.25f);

    CColumnChoice cols;
    cols.bSecond = true;
    // 2500 is written in thousands with three decimals, the value with twelve.
    EXPECT_EQ(FormatPowerLine(cols, 0, "", 2500, 0.25f), "\n2.500\t0.250000000000\t");
    EXPECT_EQ(FormatValueSI(0.25f, 1).find(','), std::string::npos);

    CManualClock clock;
    CStatistics s(&clock);
    s.Start();
    s.AddSample(1.5f);
    s.AddSample(2.5f);
    s.BuildRecord(1);
    // Only the separator matters here, so the test looks for a comma or a point and not for the
    // exact text.
    EXPECT_EQ(s.m_strRecord.find(','), std::string::npos) << s.m_strRecord;
    EXPECT_NE(s.m_strAverage.find('.'), std::string::npos) << s.m_strAverage;

    CMonitorChannel monobox;
    ASSERT_TRUE(monobox.ParseMonoboxSettings(
        "\r\nVersion\t3\tName\tM-10\tWavelength\t1064\tTrig Level\t2.500000\tMax Analog Output\t1.250000"
        "\tMode\t0\tOffset\t0.000000\tMUL\t1.500000\tOFF\t0.000000\tPWCStatus\t0\tMinScale\t0"
        "\tLinearCorr\t0\tAnticipation\t1\tAttenuator\t0"));
    // Names and values alternate between tabs. Both values have a fraction, so a reader that
    // stopped at the point would give 1 and 2.
    EXPECT_FLOAT_EQ(monobox.m_regs.m_fAnalogFullScale(), 1.25f);
    EXPECT_FLOAT_EQ(monobox.m_regs.m_fDevTrigger(), 2.5f);
}
