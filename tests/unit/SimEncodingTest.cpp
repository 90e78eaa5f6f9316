// Bytes of the simulated monitor's frames, lines and records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "monitor/MonitorFamily.h"
#include "sim/SimEncoding.h"

namespace {
// Builds the string from numbers because frames contain zero bytes, at which a string made from a
// plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST(SimEncoding, FramesAreBitExact) {
    // The reading is sent as two 7-bit halves, high first: 656 = 5 * 128 + 16 gives 0x05, 0x10.
    // The range and the third argument follow, between the start byte 0x02 and the end byte 0x03.
    EXPECT_EQ(EncodeFrame6(5 * 128 + 16, 3, 10), Bytes({0x02, 0x05, 0x10, 0x03, 0x0A, 0x03}));
    // 16383 = 127 * 128 + 127 is the largest reading two 7-bit groups can hold.
    EXPECT_EQ(EncodeFrame6(16383, 41, 127), Bytes({0x02, 0x7F, 0x7F, 0x29, 0x7F, 0x03}));
    // Unlike the 6-byte frame, this one puts the range before the reading; the last argument then
    // takes four 7-bit groups, highest first.
    EXPECT_EQ(EncodeFrame9(1, 16383, 1), Bytes({0x02, 0x01, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x03}));
    // 10 Hz: 2 400 000 counts of 24 MHz = 0x249F00 → 7-bit groups 0x01, 0x12, 0x3E, 0x00
    EXPECT_EQ(EncodeFrame9(20, 8191, 2400000),
              Bytes({0x02, 20, 0x3F, 0x7F, 0x01, 0x12, 0x3E, 0x00, 0x03}));
    // 28 one bits fill all four groups, the largest count the frame can carry.
    EXPECT_EQ(EncodeFrame9(0, 0, 0x0FFFFFFF), Bytes({0x02, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x03}));
}

TEST(SimEncoding, RawReadingScalesAndClamps) {
    // Full scale is 16382 steps, so half of it is 8191. 16383 is reached only by a value over the
    // limit, a negative value gives 0, and a limit of 0 also gives 0.
    EXPECT_EQ(SimRawFromValue(0.5, 1.0), 8191);
    EXPECT_EQ(SimRawFromValue(1.0, 1.0), 16382);
    EXPECT_EQ(SimRawFromValue(5.0, 1.0), 16383);
    EXPECT_EQ(SimRawFromValue(-0.1, 1.0), 0);
    EXPECT_EQ(SimRawFromValue(0.5, 0.0), 0);
}

TEST(SimEncoding, RangeTableAndFit) {
    // The expected values are computed in float and then widened. A table holding the double 1e-12
    // would fail this exact comparison.
    EXPECT_EQ(SimRangeLimit(0), static_cast<double>(1e-12f));
    EXPECT_EQ(SimRangeLimit(19), static_cast<double>(3.0f * 1e-3f));
    EXPECT_EQ(SimRangeLimit(24), 1.0);
    EXPECT_EQ(SimRangeLimit(41), 3e8);
    EXPECT_EQ(SimFitRange(1.5, 19, 27), 25);      // 3
    EXPECT_EQ(SimFitRange(1.0, 19, 27), 25);      // a value equal to a limit moves up
    // The last two arguments bound the result: 0.0 would fit a range below 19 but stays at the
    // lowest one allowed.
    EXPECT_EQ(SimFitRange(0.0, 19, 27), 19);
    EXPECT_EQ(SimFitRange(1000.0, 19, 27), 27);   // over the top range
}

TEST(SimEncoding, ValueLinesHaveTheLengthsTheFamiliesRead) {
    for (int family : {FAMILY_QUILLON, FAMILY_MONOBOX, FAMILY_VOSKA_250, FAMILY_VOSKA_PLUS}) {
        for (double v : {1.5, -2.5e-3, 0.0, 3e8, 1e-300}) {
            // Sign, seven digits with a point and a two-digit exponent make 13 characters. 1e-300
            // needs a third exponent digit and would come to 14 if simply printed, yet the length
            // must hold for it too.
            const std::string line = FormatValueLine(family, v);
            ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
            EXPECT_EQ(line.size() - 2, 13u) << family << " " << line;
        }
    }
    EXPECT_EQ(FormatValueLine(FAMILY_QUILLON, 1.234567e-3), "+1.234567E-03\r\n");
    EXPECT_EQ(FormatValueLine(FAMILY_TALVEN, 1.5), "1.5000E+00\r\n");
    EXPECT_GT(FormatValueLine(FAMILY_DUOBOX, 2.5e-3).size() - 2, 6u);
}

TEST(SimEncoding, WaterCooledLinesScanAsTheProgramReadsThem) {
    const std::string line = FormatHqzLine(29490, 0.45, 4500.25, false, 24.5, 3.2, 21.0);
    int adc = 0;
    float pn = 0, pw = 0, ti = 0, f = 0, ct = 0;
    // sscanf stops at the first label that does not match, so a count of 6 proves the labels and
    // their order as well as the numbers.
    EXPECT_EQ(std::sscanf(line.c_str(), "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f", &adc, &pn, &pw, &ti,
                          &f, &ct),
              6);
    EXPECT_EQ(adc, 29490);
    EXPECT_FLOAT_EQ(pw, 4500.25f);
    // Over range, the word "Out" takes the place of the power. The second scan has it as fixed
    // text and so converts one number fewer, 5.
    const std::string over = FormatHqzLine(65535, 1.2, 12000, true, 24.5, 3.2, 21.0);
    EXPECT_NE(over.find("Pw= Out Ti="), std::string::npos);
    EXPECT_EQ(std::sscanf(over.c_str(), "ADC= %d Pn= %f Pw= Out Ti= %f F= %f CTin= %f", &adc, &pn, &ti, &f, &ct),
              5);
}

TEST(SimEncoding, RegisterDumpRecordsAreTwelveBytes) {
    // A record is ':', one digit, four hex digits of register, four of value and the line end, 12
    // bytes. AppendTextRegisters adds the text from register 26, two characters to a register with
    // the first in the low byte: "30" becomes 0x3033.
    std::vector<std::pair<int, uint16_t>> regs = {{2, 3}, {255, 0xBEEF}};
    AppendTextRegisters(regs, 26, "KP30");
    const std::string dump = FormatRegisterDump(regs);
    ASSERT_EQ(dump.size() % 12, 0u);
    EXPECT_EQ(dump.substr(0, 12), ":000020003\r\n");
    EXPECT_EQ(dump.substr(12, 12), ":000FFBEEF\r\n");
    EXPECT_EQ(dump.substr(24, 12), ":0001A504B\r\n");  // 'K' low byte, 'P' high byte
    EXPECT_EQ(dump.substr(36, 12), ":0001B3033\r\n");
    EXPECT_EQ(dump.substr(dump.size() - 12), ":1FFFF0000\r\n");
    // The text takes 16 registers although "KP30" fills only two; with the two given registers and
    // the end record that makes 19 records.
    EXPECT_EQ(dump.size(), 12u * (2 + 16 + 1));
}

TEST(SimEncoding, HeadDataRecords) {
    // The ":1" record comes first here, not last as in the register dump, and the values are
    // numbered from 0 in list order.
    EXPECT_EQ(FormatHeadData({2, 6}), ":100000000\r\n:000000002\r\n:000010006\r\n");
}

TEST(SimEncoding, CommandNumbers) {
    double v = 0;
    EXPECT_TRUE(ParseCommandNumber("000001.5", v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    EXPECT_TRUE(ParseCommandNumber("-00000.5", v));
    EXPECT_DOUBLE_EQ(v, -0.5);
    EXPECT_TRUE(ParseCommandNumber("00001e-5", v));
    EXPECT_DOUBLE_EQ(v, 1e-5);
    // "0000abcd" and "00000nan" both begin with a valid number, so the whole text has to be
    // checked, not just the part that converts.
    EXPECT_FALSE(ParseCommandNumber("0000abcd", v));
    EXPECT_FALSE(ParseCommandNumber("", v));
    EXPECT_FALSE(ParseCommandNumber("00000nan", v));
}
}  // namespace
