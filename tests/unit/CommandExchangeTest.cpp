/*
 * Covers both directions of the command dialogue with a monitor: numbers are formatted for
 * sending, and replies are judged complete, parsed and applied to a channel's settings. The
 * parsers signal failure by -1 or false, and the apply step relies on that to leave settings
 * alone. No link is opened, so replies are plain strings and sending is checked only for its
 * failure.
 */
#include <gtest/gtest.h>

#include "monitor/CommandExchange.h"
#include "monitor/MonitorChannel.h"

// The result is exactly eight characters, with zeros filled in after the sign, so -2 gives
// -0000002. Width wins over precision: 123456 becomes 1.23e+05, and -1.23e-7 keeps only its
// leading digit as -0001e-7.
TEST(CommandExchange, FormatCommandNumber) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.5f, "000001.5"}, {-2.0f, "-0000002"}, {250.0f, "00000250"}, {0.00001f, "00001e-5"},
        {1.0f, "00000001"}, {-0.5f, "-00000.5"}, {-1.23e-7f, "-0001e-7"}, {1e10f, "0001e+10"},
        {0.000123f, "0.000123"}, {123456.0f, "1.23e+05"},
        {-0.0f, "00000000"},  // a negative zero is zero, never "000000-0"
    };
    for (const auto& c : cases) {
        const std::string s = FormatCommandNumber(c.value);
        EXPECT_EQ(s, std::string(c.text).substr(0, 8)) << c.value;
        EXPECT_EQ(s.size(), 8u);
    }
}

// Labels are found anywhere in the reply. -1 keeps "no flag in the text" apart from a flag that is
// 0.
TEST(CommandExchange, FlagAndNumberReplies) {
    EXPECT_EQ(ParseFlagReply("xx AutoScale: 1\r\n", "AutoScale"), 1);
    EXPECT_EQ(ParseFlagReply("AutoScale: 0\r\n", "AutoScale"), 0);
    EXPECT_EQ(ParseFlagReply("garbage", "AutoScale"), -1);
    float v = 7;
    EXPECT_TRUE(ParseLabelledNumber("\r\nUser Offset: -0.25\r\nnext", "User Offset:", v));
    EXPECT_FLOAT_EQ(v, -0.25f);
    // A marker value: the failing calls below must not write to their output, which the last check
    // confirms.
    v = 7;
    EXPECT_FALSE(ParseLabelledNumber("User Offset: abc\r\n", "User Offset:", v));
    EXPECT_FALSE(ParseLabelledNumber("", "User Offset:", v));
    // Numbers that are no setting: beyond the float range, not a number, infinite.
    for (const char* reply : {"User Offset: 01E482D\r\n", "User Offset: nan\r\n", "User Offset: -inf\r\n"})
        EXPECT_FALSE(ParseLabelledNumber(reply, "User Offset:", v)) << reply;
    EXPECT_FLOAT_EQ(v, 7.0f);
}

// A reply without the expected label changes nothing. A multiplier reply also switches the
// multiplier on, and the filter reply touches the device filter but not the software one.
TEST(CommandExchange, SettingsRepliesChangeOnlyWhatTheyCarry) {
    CMonitorChannel c;
    c.m_bAutoScale = true;
    ApplySettingsReply(c, "*GAS", "nothing useful");
    EXPECT_TRUE(c.m_bAutoScale);
    ApplySettingsReply(c, "*GAS", "AutoScale: 0\r\n");
    EXPECT_FALSE(c.m_bAutoScale);
    ApplySettingsReply(c, "*GUM", "User Multiplier: 2.5\r\n");
    EXPECT_FLOAT_EQ(c.m_fMultiplier, 2.5f);
    EXPECT_TRUE(c.m_bMultiplierOn);
    ApplySettingsReply(c, "*GEF", "Enhenced Filter: 1\r\n");
    EXPECT_TRUE(c.m_bDeviceFilter);
    EXPECT_FALSE(c.m_bSoftwareFilter);
    // The label is picked out from among others, with junk in front of it.
    ApplySettingsReply(c, "*F01", "junk SerialNumber: 4711 Lambda : 1064 Sensitivity: 1.5\r\n");
    EXPECT_EQ(c.m_regs.m_szHeadName(), "4711");
    ApplySettingsReply(c, "*STQ", "\r\n13,SSP\r\n");
    EXPECT_EQ(c.m_nTurboState, 13);
}

// The state must be followed by a comma, carry no leading zero and be at most 18; 0 itself is
// valid.
TEST(CommandExchange, StateLines) {
    struct Case {
        const char* line;
        int state;
    } cases[] = {{"3,x", 3}, {"13,x", 13}, {"18,", 18}, {"19,", -1}, {"0,", 0}, {"00,", -1}, {"x3,", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(ParseStateLine(c.line), c.state) << c.line;
}

TEST(CommandExchange, SendWithoutLinkFails) {
    CMonitorChannel c;
    EXPECT_FALSE(c.SendCommand("*VER"));
    EXPECT_FALSE(c.WritePort("*VER"));
}

TEST(CommandExchange, RepliesEndAtTheirOwnEndMark) {
    // The text is what has arrived so far, so false means keep waiting, not a bad reply. A dump
    // whose end record lacks its line break still counts as unfinished.
    const struct {
        const char* text;
        ReplyEnd end;
        bool whole;
    } cases[] = {
        {"TALVEN Version 1.10\r\n", ReplyEnd::Line, true},
        {"TALVEN Vers", ReplyEnd::Line, false},                 // cut: more is on its way
        {"\r\n", ReplyEnd::Line, false},                        // a blank line is no reply
        {"\r\nVersion\t3\tName\tX\r\n", ReplyEnd::Line, true},  // a leading break, then the line
        {":000020003\r\n:000040000\r\n:1FFFF0000\r\n", ReplyEnd::RegisterDump, true},
        {":000020003\r\n:000040000\r\n", ReplyEnd::RegisterDump, false},  // no end record
        {":000020003\r\n:1FFFF", ReplyEnd::RegisterDump, false},          // end record cut
        {":000020003\r\n:000040000\r\n:1FFFF0000", ReplyEnd::RegisterDump, false},
        {"AutoScale: 1\r\n", ReplyEnd::RegisterDump, false},  // not a dump at all
        {":100000000\r\n:00000002\r\n", ReplyEnd::Quiet, false},  // only silence ends it
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyComplete(c.text, c.end), c.whole) << c.text;
}
