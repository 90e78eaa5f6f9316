/*
 * Feeds literal reply texts to CMonitorChannel and ClassifyHeadCode and checks the results, with
 * no transport involved. An identification reply picks the family, model name and version.
 * Register records and settings texts fill m_regs, and the head code found there leads to the head
 * type, mode, unit and binary support. Tests whose outcome depends on the device family set
 * m_nFamily before they call the parser.
 */
#include <gtest/gtest.h>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"

// Several names contain others, so the order of matching decides: "ZEFIR HQZ" must give 6, not 7
// or 5, and "QUILLON-ZR" must give 2, not 1. "VOSKA VERSION 2" stays with family 8 although it
// contains "VERSION". The last row shows that a name counts only at the start of the reply;
// otherwise the result is 11 with an empty model.
TEST(Identification, FamilyTableInOrder) {
    struct Case {
        const char* reply;
        int family;
        const char* model;
    } cases[] = {
        {"TALVEN Version 1.1\r\n", 0, "TALVEN"},
        {"ZEFIR HQZ Version 2.01\r\n", 6, "ZEFIR HQZ"},
        {"ZEFIR Version 1\r\n", 7, "ZEFIR"},
        {"SORRELA 3\r\n", 0, "TALVEN"},
        {"SORREL 3\r\n", 0, "TALVEN"},
        {"QUILLON-ZR Version\r\n", 2, "QUILLON-ZR"},
        {"QUILLON Version\r\n", 1, "QUILLON"},
        {"HQZ Version\r\n", 5, "HQZ"},
        {"VOSKA 250\r\n", 8, "VOSKA 250"},
        {"VOSKA PLUS\r\n", 9, "VOSKA PLUS"},
        {"VOSKA VERSION 2\r\n", 8, "VOSKA 250"},
        {"DUOBOX\r\n", 10, "DUOBOX"},
        {"VERSION 3.2\r\n", 3, "MONOBOX"},
        {"xVERSION 3.2\r\n", 11, ""},
    };
    for (const auto& c : cases) {
        // A new channel for each row, so a family left by the row before cannot make a failed
        // match pass.
        CMonitorChannel ch;
        ch.ParseIdentification(c.reply);
        EXPECT_EQ(ch.m_nFamily, c.family) << c.reply;
        EXPECT_EQ(ch.m_strModelName, c.model) << c.reply;
    }
}

TEST(Identification, VersionText) {
    CMonitorChannel ch;
    ch.ParseIdentification("ZEFIR HQZ Version 2.01\r\n");
    EXPECT_EQ(ch.m_strVersion, "Version 2.01");
    // The version from the reply before must not survive: with no line end the field is emptied.
    ch.ParseIdentification("TALVEN Version 1.0");  // no CR LF after it
    EXPECT_EQ(ch.m_strVersion, "");
    // A marker value tells "left alone" from "cleared": a reply without the word "Version" does
    // not touch the field.
    ch.m_strVersion = "kept";
    ch.ParseIdentification("TALVEN\r\n");
    EXPECT_EQ(ch.m_strVersion, "kept");
}

TEST(RegisterDump, RecordsUntilFlagOne) {
    CMonitorChannel ch;
    ch.m_nFamily = FAMILY_TALVEN;
    // A record is ':', one flag digit, four hex digits of register number and four of value.
    // ":000060018" is flag 0, register 6, value 0x18. The value 5 in the flag-1 record is not
    // stored either, which is why register 7 still reads 0.
    ch.ParseRegisterDump(":000020003\r\n:000060018\r\n:100070005\r\n:000080029\r\n");
    EXPECT_EQ(ch.m_regs.Reg(2), 3);
    EXPECT_EQ(ch.m_regs.Reg(6), 0x18);
    EXPECT_EQ(ch.m_regs.Reg(7), 0);  // the dump ended at the flag-1 record
    EXPECT_EQ(ch.m_regs.Reg(8), 0);
    EXPECT_EQ(ch.m_nHeadType, HEAD_POWER);  // head code 3
    EXPECT_EQ(ch.Mode().code, MODE_POWER);
    EXPECT_EQ(ch.m_strUnit, "W");
}

TEST(RegisterDump, MalformedInputIsHarmless) {
    // Records cut off at various points, digits that are not hex, register numbers 0xFFFF and
    // 0xFFF0, and long runs of colons. Nothing is expected of the values; the loop passes when
    // parsing returns normally.
    const std::vector<std::string> inputs = {"", ":", ":0", ":0ZZZZ0001", ":0FFFF1234\r\n:0FFF01234\r\n",
                                             "::::::::::::::::::::::::::", ":0000", std::string(5000, ':')};
    for (const auto& in : inputs) {
        CMonitorChannel ch;
        ch.ParseRegisterDump(in);
    }
    CMonitorChannel ch;
    // A register number cut to eight bits would turn 0x0100 into 0, so register 0 is the one to
    // look at.
    ch.ParseRegisterDump(":00100BEEF\r\n");  // register 256 is outside the image
    EXPECT_EQ(ch.m_regs.Reg(0), 0);
}

TEST(RegisterDump, HeadNameTextAndMultiRegisterFields) {
    CMonitorChannel ch;
    ch.m_nFamily = FAMILY_QUILLON;
    // head code 1002 (energy) in registers 2-3, name "AB" in register 26.
    ch.ParseRegisterDump(":0000203EA\r\n:000030000\r\n:0001A4241\r\n:1FFFF0000\r\n");
    // 0x03EA is 1002: register 2 holds the low word and register 3 the high word. Text is packed
    // low byte first, so 0x4241 reads 'A' (0x41), then 'B' (0x42).
    EXPECT_EQ(ch.m_regs.m_nHeadCode(), 1002);
    EXPECT_EQ(ch.m_regs.m_szHeadName(), "AB");
    EXPECT_EQ(ch.m_nHeadType, HEAD_ENERGY);
    EXPECT_EQ(ch.Mode().code, MODE_ENERGY);
    EXPECT_TRUE(ch.m_bBinaryCapable);
    EXPECT_TRUE(ch.m_bScopeEnergy);
}

TEST(Heads, Classification) {
    struct Case {
        int code, type;
    } cases[] = {{1, 0}, {6, 0}, {8, 0}, {7, 4}, {1001, 1}, {1004, 1}, {3004, 1}, {3001, 2}, {3005, 2}, {1006, 3}, {0, 4}};
    // The codes do not form plain ranges: 7 lies between 6 and 8 but shares type 4 with code 0,
    // and 3004 is type 1 while 3001 and 3005 are type 2.
    for (const auto& c : cases) EXPECT_EQ(ClassifyHeadCode(c.code), c.type) << c.code;
}

TEST(Heads, DerivedModesPerFamily) {
    struct Case {
        int family, headCode, deviceMode;
        const char* firmware;
        int mode;
        const char* unit;
        bool binary;
    } cases[] = {
        {FAMILY_QUILLON, 1002, 0, "", MODE_ENERGY, "J", true},
        {FAMILY_QUILLON, 1002, 0, "104191", MODE_ENERGY, "J", false},
        {FAMILY_QUILLON_ZR, 2, 0, "", MODE_POWER, "W", true},
        {FAMILY_TALVEN, 2, 2, "", MODE_SINGLE_SHOT_ENERGY, "J", false},
        {FAMILY_DUOBOX, 3001, 0, "", MODE_POWER, "W", false},
        {FAMILY_VOSKA_250, 2, 0, "", MODE_SINGLE_SHOT_POWER, "W", false},
        {FAMILY_HQZ, 0, 0, "", MODE_POWER, "W", false},
        {FAMILY_TALVEN, 1006, 0, "", MODE_POWER, "W", false},
    };
    for (const auto& c : cases) {
        CMonitorChannel ch;
        ch.m_nFamily = c.family;
        ch.m_strFirmware = c.firmware;
        // The register accessors return references, so the test can write the image directly
        // instead of building a dump.
        ch.m_regs.m_nHeadCode() = c.headCode;
        ch.m_regs.m_nDeviceMode() = c.deviceMode;
        // Same head, different result: QUILLON with code 1002 is binary capable with no firmware
        // text, but not with "104191". A TALVEN in device mode 2 derives single shot energy, and
        // its unit becomes J even though head code 2 gives W elsewhere.
        ch.ClassifyHead();
        ch.DeriveModeFromDevice();
        EXPECT_EQ(ch.Mode().code, c.mode) << c.family << "/" << c.headCode;
        EXPECT_EQ(ch.m_strUnit, c.unit) << c.family << "/" << c.headCode;
        EXPECT_EQ(ch.m_bBinaryCapable, c.binary) << c.family << "/" << c.headCode;
        EXPECT_EQ(ch.m_nByteDelayMs, c.family == FAMILY_HQZ ? 10 : 4);
    }
}

TEST(Heads, HqzPowerClassFromName) {
    CMonitorChannel ch;
    ch.m_nFamily = FAMILY_ZEFIR_HQZ;
    ch.m_regs.SetText(CRegisterImage::kHqzNameReg, "HQZ-12KW");
    ch.SetupHqzChannel();
    EXPECT_EQ(ch.m_regs.m_nHeadKw(), 12);
    ch.m_regs.SetText(CRegisterImage::kHqzNameReg, "none");
    ch.SetupHqzChannel();
    EXPECT_EQ(ch.m_regs.m_nHeadKw(), 12);  // no match leaves it
}

TEST(Monobox, SettingsTextAndHeadData) {
    CMonitorChannel ch;
    ch.m_nFamily = FAMILY_MONOBOX;
    const std::string text =
        "\nVersion\t3001\tName\tPM30-DB\tWavelength\t1064\tTrig Level\t2.5\tMax Analog Output\t1.5\tMode\t0\t"
        "Offset\t0.0\tMUL\t2.0\tOFF\t0.1\tPWCStatus\t1\tMinScale\t18\tLinearCorr\t0\tAnticipation\t1\tAttenuator\t0\r\n";
    ASSERT_TRUE(ch.ParseMonoboxSettings(text));
    EXPECT_EQ(ch.m_regs.m_szHeadName(), "PM30-DB");
    // MinScale 18 sets both the current range and its lower limit.
    EXPECT_EQ(ch.m_regs.m_nRange(), 18);
    EXPECT_EQ(ch.m_regs.m_nRangeMin(), 18);
    EXPECT_FLOAT_EQ(ch.m_fMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(ch.m_regs.m_fAnalogFullScale(), 1.5f);
    // The "Version" field carries the head code: 3001 is type 2 in the classification table above.
    EXPECT_EQ(ch.m_nHeadType, HEAD_POWER_DBM);
    EXPECT_TRUE(ch.m_bReadOnlyRange);
    // 13 fields only: nothing changes.
    CMonitorChannel other;
    EXPECT_FALSE(other.ParseMonoboxSettings(text.substr(0, text.find("\tAttenuator"))));
    EXPECT_EQ(other.m_regs.m_nRange(), 0);
    // A multiplier beyond the float range: not a settings text either.
    std::string huge = text;
    huge.replace(huge.find("MUL\t2.0"), 8, "MUL\t9e99");
    EXPECT_FALSE(other.ParseMonoboxSettings(huge));
    EXPECT_FLOAT_EQ(other.m_fMultiplier, 1.0f);

    struct HeadCase {
        const char* reply;
        int rangeMax;
    } heads[] = {
        {":100000000\r\n:000000BBB\r\n:000030010\r\n", 0x10 + 7},  // code 3003: word 3 + 7
        {":100000000\r\n:000000003\r\n:000010005\r\n", 5 + 21},    // code 3: word 1 + 21
        {":100000000\r\n:000000BB9\r\n:000020004\r\n", 4 + 7},     // code 3001: word 2 + 7
        {":100000000\r\n:000000063\r\n", 41},                       // other codes
        {":0000000BB\r\n", 11},                                       // no marker: unchanged
        {":100000000\r\n:0FFFFFFFF\r\n:0zz\r\n:0", 41},             // out-of-block and broken records
    };
    for (const auto& h : heads) {
        // Set again before each reply because ch is shared; a reply that changes nothing then
        // shows as 11. Unlike in a register dump, the flag-1 record opens the data here. In the
        // first row word 0 is 0xBBB = 3003 and word 3 is 0x10 = 16, so the top range becomes 16 +
        // 7 = 23.
        ch.m_regs.m_nRangeMax() = 11;
        ch.ParseHeadData(h.reply);
        EXPECT_EQ(ch.m_regs.m_nRangeMax(), h.rangeMax) << h.reply;
    }
}
