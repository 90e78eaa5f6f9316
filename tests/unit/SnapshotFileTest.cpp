// The snapshot archive and block layout, checked against bytes built by hand
// from the file layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/Acquisition.h"
#include "monitor/Archive.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "monitor/SnapshotFile.h"
#include "fixtures/SnapshotFixture.h"

using Bytes = std::vector<uint8_t>;

// Each case writes a string, compares the bytes with a hand-made encoding, then reads those same
// bytes back, so writer and reader are each held to the layout and not merely to each other.
TEST(Archive, StringLengthForms) {
    struct Case {
        size_t length;
        Bytes prefix;  // after the FF FE FF tag
    };
    // The lengths sit on both sides of each switch of form. Up to 254 fits one byte; 255 needs FF
    // as an escape and 16 bits, giving FF FF 00. 0xFFFE can't use the 16-bit form, since FF FE FF
    // would read as the tag, so from there on the 16 bits are FFFF and 32 bits follow: 0x10000
    // becomes FF, FF FF, 00 00 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {3, {0x03}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        CArchive out;
        out.WriteString(text);
        Bytes expected = {0xFF, 0xFE, 0xFF};
        for (uint8_t b : c.prefix) expected.push_back(b);
        // The prefix counts characters, not bytes: each 'a' takes two bytes, low byte first, so
        // length 3 is followed by six bytes.
        for (size_t i = 0; i < c.length; ++i) {
            expected.push_back('a');
            expected.push_back(0);
        }
        // ASSERT leaves the whole test at the first mismatch, so the longer cases after it are not
        // run.
        ASSERT_EQ(out.Bytes(), expected);

        CArchive in(expected);
        std::string back;
        EXPECT_TRUE(in.ReadString(back));
        EXPECT_EQ(back, text);
        // Nothing left over shows that the reader took the length from the right form and consumed
        // exactly the text.
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(Archive, NumbersAreLittleEndian) {
    CArchive out;
    out.WriteInt(-2);
    out.WriteFloat(1.5f);
    // -2 is 0xFFFFFFFE and 1.5f is 0x3FC00000, each stored lowest byte first. Numbers carry no tag
    // or length, so the reads must follow in the order of the writes.
    EXPECT_EQ(out.Bytes(), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F}));
    CArchive in(out.Bytes());
    int32_t n = 0;
    float f = 0;
    EXPECT_TRUE(in.ReadInt(n));
    EXPECT_TRUE(in.ReadFloat(f));
    EXPECT_EQ(n, -2);
    EXPECT_EQ(f, 1.5f);
}

TEST(Archive, NonAsciiTextTravelsAsUtf16) {
    CArchive out;
    out.WriteString("\xC2\xB5J \xF0\x9F\x98\x80");  // "µJ " and a character beyond the BMP
    // The length is 5 UTF-16 units, though the text has four characters: the last one becomes the
    // surrogate pair D83D DE00, stored as 3D D8 00 DE.
    EXPECT_EQ(out.Bytes(), (Bytes{0xFF, 0xFE, 0xFF, 0x05, 0xB5, 0x00, 'J', 0x00, ' ', 0x00, 0x3D,
                                  0xD8, 0x00, 0xDE}));
    CArchive in(out.Bytes());
    std::string back;
    in.ReadString(back);
    EXPECT_EQ(back, "\xC2\xB5J \xF0\x9F\x98\x80");
}

TEST(Archive, EightBitStringWithoutTagIsRead) {
    // Without the FF FE FF tag the first byte is the length and each character is one byte. B5 is
    // the micro sign in that 8-bit set and has to come out as the two UTF-8 bytes C2 B5.
    CArchive in(Bytes{0x03, 'a', 0xB5, 'b'});
    std::string text;
    EXPECT_TRUE(in.ReadString(text));
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, the final 'b' would become part of \xB5.
    EXPECT_EQ(text, "a\xC2\xB5" "b");
}

TEST(Archive, MalformedInputFailsWithoutReadingPastTheEnd) {
    const Bytes cases[] = {
        {0x01, 0x00, 0x00},                                      // short int
        {0xFF, 0xFE, 0xFF, 0x05, 'a', 0x00},                     // length beyond the data
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F},  // 2 GB claimed
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 64-bit length
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF},                    // the tag twice
        {0xFF},                                                  // cut inside the prefix
    };
    for (const Bytes& bytes : cases) {
        CArchive in(bytes);
        // Both targets start with a value other than the expected one, so the checks below show
        // that a failed read clears its target and does not just leave it alone.
        int32_t n = 7;
        std::string s = "x";
        // The size picks the reader: the three-byte case is tried as an int, the others as
        // strings. A new string case of exactly three bytes would land in the wrong branch.
        if (bytes.size() == 3) {
            EXPECT_FALSE(in.ReadInt(n));
            EXPECT_EQ(n, 0);
        } else {
            EXPECT_FALSE(in.ReadString(s));
            EXPECT_TRUE(s.empty());
        }
        EXPECT_TRUE(in.Failed());
        // Once failed, every later read fails.
        EXPECT_FALSE(in.ReadInt(n));
    }
}

TEST(SnapshotFile, HandBuiltFixtureLoadsAndWritesBackTheSameBytes) {
    for (bool family3 : {false, true}) {
        SCOPED_TRACE(family3);
        const Bytes bytes = BuildSnapshotFixture(family3);
        CArchive in(bytes);
        SnapshotFile file;
        // The same function loads and saves. The archive decides the direction: one built from
        // bytes fills the struct, an empty one collects output. The flag must match the layout of
        // the bytes.
        ExchangeSnapshot(in, file, family3);
        ASSERT_FALSE(in.Failed());
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_TRUE(IsPlausibleSnapshot(file));

        const SnapshotChannelBlock& c = file.channel;
        EXPECT_EQ(c.nMode, kFixtureMode);
        // The family 3 fixture must hold 3 itself; the other layout carries its own family number.
        EXPECT_EQ(c.nFamily, family3 ? 3 : kFixtureFamily);
        EXPECT_EQ(c.fBeamDiameter, 0.5f);
        EXPECT_EQ(c.nWavelength, kFixtureWavelength);
        EXPECT_EQ(c.nRange, kFixtureRange);
        EXPECT_FALSE(c.bAutoScale);
        EXPECT_TRUE(c.bAnticipation);
        EXPECT_FALSE(c.bAttenuator);
        EXPECT_TRUE(c.bTriggerAvailable);
        EXPECT_EQ(c.fTriggerLevel, kFixtureTrigger);
        EXPECT_EQ(c.fMultiplier, kFixtureMultiplier);
        EXPECT_EQ(c.fOffset, kFixtureOffset);
        EXPECT_EQ(c.nRealTimeStyle, 2);
        if (family3) {
            EXPECT_EQ(c.fAnalogFullScale, kFixtureAnalog);
        }

        const SnapshotAcquisitionBlock& a = file.acquisition;
        EXPECT_TRUE(a.bEnergyTimeColumns);
        EXPECT_TRUE(a.bEnergySecond);
        EXPECT_EQ(a.nEnergyReserved, 5);
        EXPECT_EQ(a.nPulseDecimation, 3);
        EXPECT_EQ(a.nPulseTotal, 900);
        EXPECT_EQ(a.strEnergyFile, kFixtureEnergyFile);
        EXPECT_TRUE(a.bRatePerMinute);
        EXPECT_FALSE(a.bRatePerSecond);
        EXPECT_EQ(a.nAcqRate, 7);
        EXPECT_EQ(a.nMinutes, 30);
        EXPECT_EQ(a.strPowerFile, kFixturePowerFile);

        const SnapshotStatisticsBlock& s = file.statistics;
        EXPECT_TRUE(s.bPowerContinuous);
        EXPECT_EQ(s.nHours, 2);
        EXPECT_EQ(s.strPowerFile, "stat.txt");
        EXPECT_TRUE(s.bEnergySave);
        EXPECT_EQ(s.nPulses, 250);
        // 300 characters are more than a one-byte length can hold, so this name also takes the
        // 16-bit length form through a whole file: FF 2C 01.
        EXPECT_EQ(s.strEnergyFile, std::string(300, 'e'));

        const SnapshotDisplayBlocks& d = file.display;
        EXPECT_TRUE(d.bScopeShowStatistics);
        EXPECT_EQ(d.fScopeTimeWindow, 120.0f);
        EXPECT_TRUE(d.bNeedleShowMaximum);
        EXPECT_FALSE(d.bNeedleShowMinimum);
        EXPECT_EQ(d.nAveragingPeriod, 20);
        EXPECT_EQ(d.nHistogramBars, 50);
        EXPECT_EQ(d.nHistogramPeriod, 1000);

        CArchive out;
        ExchangeSnapshot(out, file, family3);
        // Comparing all bytes also covers the fields that have no check of their own above, and
        // the order in which they are written.
        EXPECT_EQ(out.Bytes(), bytes);
    }
}

TEST(SnapshotFile, SecondEnergySecondFlagWins) {
    Bytes bytes = BuildSnapshotFixture(false);
    // The acquisition block starts after the 17 fields of the channel block;
    // its 4th int is the first copy, its 6th the second.
    const size_t acq = 17 * 4;
    // The two copies are made to disagree. The acquisition block starts at byte 68, so the first
    // copy is at 80 and the second at 88. Setting the low byte is enough for 0 or 1, and a loader
    // that kept the first copy would give false.
    bytes[acq + 3 * 4] = 0;
    bytes[acq + 5 * 4] = 1;
    CArchive in(bytes);
    SnapshotFile file;
    ExchangeSnapshot(in, file, false);
    EXPECT_TRUE(file.acquisition.bEnergySecond);
}

TEST(SnapshotFile, TruncatedOrForeignFilesAreRejected) {
    const Bytes good = BuildSnapshotFixture(false);
    // Every cut of a good file fails to load.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CArchive in(Bytes(good.begin(), good.begin() + cut));
        SnapshotFile file;
        ExchangeSnapshot(in, file, false);
        // Either sign of rejection will do: the archive reports a failed read, or the marker did
        // not come out as 1.
        EXPECT_TRUE(in.Failed() || file.channel.nMarker != 1) << cut;
    }
    // Not a snapshot: another marker, a mode no monitor has, a float that is no number.
    Bytes marker = good;
    marker[0] = 2;
    Bytes mode = good;
    mode[4] = 0x40;
    Bytes nan = good;
    // Four FF bytes have all exponent bits set and a fraction that is not zero, which is a NaN
    // whatever the byte order. The trigger level is field 12 counted from 0, so it starts at byte
    // 48.
    std::memset(&nan[4 * 12], 0xFF, 4);  // the trigger level
    for (const Bytes& bytes : {marker, mode, nan}) {
        CArchive in(bytes);
        SnapshotFile file;
        ExchangeSnapshot(in, file, false);
        // These files keep their full length, so it is the values that must get them refused, not
        // a failed read.
        EXPECT_FALSE(IsPlausibleSnapshot(file));
    }
}

TEST(SnapshotFile, FileNameStaysInsideTheFolder) {
    // Separators, wildcards and control characters, 0x7F included, each become one underscore.
    // Dots and UTF-8 bytes stay. "../../etc/passwd" thus keeps its dots but has no separator left
    // to climb with, and ".." becomes the plain name "...geo".
    const struct {
        std::string head, file;
    } cases[] = {
        {"PM10-19C", "PM10-19C.geo"},
        {"XLP 12 3S", "XLP 12 3S.geo"},
        {"", ".geo"},
        {"../../etc/passwd", ".._.._etc_passwd.geo"},
        {"..", "...geo"},
        {"a\\b:c", "a_b_c.geo"},
        {"x\ny\x01z\x7F", "x_y_z_.geo"},
        {"*?\"<>|", "______.geo"},
        {"\xC2\xB5head", "\xC2\xB5head.geo"},
    };
    for (const auto& c : cases) EXPECT_EQ(SnapshotFileName(c.head), c.file) << c.head;
}

namespace {
// Takes a copy because ExchangeSnapshot needs an object it may fill, even when it is saving; the
// caller's snapshot stays as it was.
Bytes Written(SnapshotFile file, bool family3) {
    CArchive out;
    ExchangeSnapshot(out, file, family3);
    return out.Bytes();
}

// A TALVEN channel whose head measures 190..25000 nm in the range rows 10..30.
void MakeTalven(CMonitorChannel& ch) {
    ch.m_nFamily = FAMILY_TALVEN;
    // The same two limits go into two register pairs, 14/16 and 22/24, with the upper limit at the
    // lower number.
    ch.m_regs.Set<int32_t>(14, 25000);
    ch.m_regs.Set<int32_t>(16, 190);
    ch.m_regs.Set<int32_t>(22, 25000);
    ch.m_regs.Set<int32_t>(24, 190);
    ch.m_regs.m_nRangeMin() = 10;
    ch.m_regs.m_nRangeMax() = 30;
}
}  // namespace

TEST(SnapshotFile, OnlyASnapshotThatFitsTheChannelIsRead) {
    CMonitorChannel talven;
    MakeTalven(talven);
    const Bytes good = BuildSnapshotFixture(false);
    SnapshotFile file;
    // The reader gets no layout flag, only the bytes and the channel. The undamaged file must pass
    // first: otherwise the refusals below would prove nothing about the damage.
    ASSERT_TRUE(ReadSnapshotForChannel(good, talven, file));
    SnapshotFile base;
    {
        CArchive in(good);
        ExchangeSnapshot(in, base, false);
    }
    // The unchanged base must write back to the good bytes, so that a refusal further down comes
    // from the one value changed and not from the rewriting.
    ASSERT_EQ(Written(base, false), good);

    // Damage byte by byte, and values a saved snapshot never holds.
    Bytes longer = good;
    longer.push_back(0);
    Bytes wavelength = good;
    // Field 5 starts at byte 20, so byte 23 is its highest byte; 0x40 there adds 0x40000000 to the
    // wavelength.
    wavelength[5 * 4 + 3] = 0x40;  // 1064 becomes 1073742888 nm
    Bytes flag = good;
    flag[8 * 4] = 2;  // anticipation neither 0 nor 1
    const struct {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        {"byte left over", longer},
        {"wavelength", wavelength},
        {"flag", flag},
        {"written by a MONOBOX", BuildSnapshotFixture(true)},
    };
    for (const auto& d : damaged) {
        SnapshotFile f;
        EXPECT_FALSE(ReadSnapshotForChannel(d.bytes, talven, f)) << d.what;
    }

    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers; a change that
        // needs an outside variable would not fit here.
        void (*change)(SnapshotFile&);
    } changes[] = {
        {"family", [](SnapshotFile& f) { f.channel.nFamily = FAMILY_MONOBOX; }},
        {"wavelength below the head", [](SnapshotFile& f) { f.channel.nWavelength = 150; }},
        {"range row above the head", [](SnapshotFile& f) { f.channel.nRange = 31; }},
        {"no range without auto", [](SnapshotFile& f) { f.channel.nRange = -1; }},
        {"multiplier", [](SnapshotFile& f) { f.channel.fMultiplier = 1e30f; }},
        {"multiplier not a number", [](SnapshotFile& f) { f.channel.fMultiplier = std::nanf(""); }},
        {"offset", [](SnapshotFile& f) { f.channel.fOffset = -3e38f; }},
        {"trigger", [](SnapshotFile& f) { f.channel.fTriggerLevel = 150.0f; }},
        {"mode", [](SnapshotFile& f) { f.channel.nMode = 17; }},
        {"real-time digits", [](SnapshotFile& f) { f.channel.nRealTimeStyle = 9; }},
        {"rate", [](SnapshotFile& f) { f.acquisition.nAcqRate = 167772160; }},
        {"rate above the family's", [](SnapshotFile& f) { f.acquisition.nAcqRate = 601; }},  // 10 × 60
        {"hours", [](SnapshotFile& f) { f.acquisition.nHours = -16777216; }},
        {"two rate units", [](SnapshotFile& f) { f.acquisition.bRatePerHour = true; }},
        {"no rate unit", [](SnapshotFile& f) { f.acquisition.bRatePerMinute = false; }},
        {"pulses", [](SnapshotFile& f) { f.acquisition.nPulseDecimation = 0; }},
        {"file name", [](SnapshotFile& f) { f.acquisition.strPowerFile = std::string("a\x01\x02", 3); }},
        {"statistics minutes", [](SnapshotFile& f) { f.statistics.nMinutes = 61; }},
        {"statistics pulses", [](SnapshotFile& f) { f.statistics.nPulses = 0; }},
        {"histogram bars", [](SnapshotFile& f) { f.display.nHistogramBars = 5; }},
        {"scope window", [](SnapshotFile& f) { f.display.fScopeTimeWindow = INFINITY; }},
    };
    for (const auto& c : changes) {
        // Every change starts from a fresh copy of the base, so faults never add up and each entry
        // has to be refused on its own.
        SnapshotFile changed = base;
        c.change(changed);
        SnapshotFile f;
        EXPECT_FALSE(ReadSnapshotForChannel(Written(changed, false), talven, f)) << c.what;
    }
    // Automatic range stores no row.
    SnapshotFile automatic = base;
    automatic.channel.bAutoScale = true;
    // The same -1 is refused in the list above, where automatic range is off; only the two values
    // together are valid.
    automatic.channel.nRange = -1;
    EXPECT_TRUE(ReadSnapshotForChannel(Written(automatic, false), talven, file));

    // The MONOBOX file fits a MONOBOX, and the TALVEN file does not.
    CMonitorChannel monobox;
    monobox.m_nFamily = FAMILY_MONOBOX;
    monobox.m_regs.m_nRangeMax() = 41;
    EXPECT_TRUE(ReadSnapshotForChannel(BuildSnapshotFixture(true), monobox, file));
    EXPECT_FALSE(ReadSnapshotForChannel(good, monobox, file));
}

TEST(SnapshotFile, RateUnitFlagsBecomeOneUnitAndGoBackTheSame) {
    // The four flags of a file written by the program hold one unit; a damaged
    // file with none set (or several) still gives a rate of some length.
    struct Case {
        bool second, minute, hour, day;
        RateUnit unit;
    };
    // With no flag set the unit falls back to Second, and with minute and hour both set the
    // shorter one is taken.
    const Case cases[] = {
        {true, false, false, false, RateUnit::Second}, {false, true, false, false, RateUnit::Minute},
        {false, false, true, false, RateUnit::Hour},   {false, false, false, true, RateUnit::Day},
        {false, false, false, false, RateUnit::Second}, {false, true, true, false, RateUnit::Minute},
    };
    // One channel serves all cases, so each starts with the unit the last one left. The case
    // without flags follows Day and must still end at Second.
    CMonitorChannel ch;
    for (const Case& c : cases) {
        // Starting from the channel's own block leaves the fields not set below at values it
        // already holds.
        SnapshotAcquisitionBlock block = CaptureAcquisitionBlock(ch);
        block.bRatePerSecond = c.second, block.bRatePerMinute = c.minute;
        block.bRatePerHour = c.hour, block.bRatePerDay = c.day;
        block.nAcqRate = 10;
        ApplyAcquisitionBlock(ch, block);
        EXPECT_EQ(ch.m_rateUnit, c.unit);
        // Ten samples per unit make the period a tenth of the unit: 100 ms for Second, 6000 ms for
        // Minute.
        EXPECT_DOUBLE_EQ(SamplePeriodMs(ch), RateUnitSeconds(c.unit) * 100.0);
        const SnapshotAcquisitionBlock back = CaptureAcquisitionBlock(ch);
        const int set = back.bRatePerSecond + back.bRatePerMinute + back.bRatePerHour + back.bRatePerDay;
        // Bools add up as 0 or 1. Even the cases with no flag or two flags must come back with
        // exactly one, so a damaged choice is not saved again.
        EXPECT_EQ(set, 1);
    }
}
