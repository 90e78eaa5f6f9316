/*
 * Checks how BGAPI messages, the dongle's binary protocol, are packed to bytes and read back, and
 * how messages outside the protocol tables are reported. A message is a four-byte header and a
 * payload. Packed commands are compared with bytes written out by hand; the stream parser is fed
 * pieces and asked for messages until it has none left; the payload parsers give an empty result
 * when a declared length runs past the data. The last test drives the report with a tick it sets
 * itself, and its steps build on each other.
 */
#include <gtest/gtest.h>

#include "transport/BgapiCodec.h"
#include "transport/BgapiUnknownReport.h"

namespace {
using Bytes = std::vector<uint8_t>;

TEST(BgapiPack, CommandsHaveThePublishedLayout) {
    // Stored lowest byte first, the reverse of the printed form, and sent in that order. Handles
    // and other 16-bit fields also go low byte first, so 0x0025 is sent as 25 00. The second
    // header byte counts the payload: for the write of *VER it is 8, from connection 1, handle 2,
    // array length 1 and text 4.
    const BdAddr address{0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00};  // 00:07:80:aa:bb:cc
    struct Case {
        const char* name;
        Bytes packed, expected;
    } cases[] = {
        {"gap discover", BgapiGapDiscover(1), {0x00, 0x01, 6, 2, 0x01}},
        {"connect direct", BgapiGapConnectDirect(address, 0, 32, 96, 100, 0),
         {0x00, 15, 6, 3, 0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00, 0, 32, 0, 96, 0, 100, 0, 0, 0}},
        {"reconnect", BgapiGapConnectDirect(address, 0, 32, 48, 100, 0),
         {0x00, 15, 6, 3, 0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00, 0, 32, 0, 48, 0, 100, 0, 0, 0}},
        {"end procedure", BgapiGapEndProcedure(), {0x00, 0x00, 6, 4}},
        {"disconnect", BgapiDisconnect(3), {0x00, 0x01, 3, 0, 3}},
        {"read by group type", BgapiReadByGroupType(1, 1, 0xFFFF, 0x2800),
         {0x00, 8, 4, 1, 1, 0x01, 0x00, 0xFF, 0xFF, 2, 0x00, 0x28}},
        {"find information", BgapiFindInformation(2, 0x0010, 0x0020),
         {0x00, 5, 4, 3, 2, 0x10, 0x00, 0x20, 0x00}},
        {"write", BgapiAttributeWrite(1, 0x0025, {'*', 'V', 'E', 'R'}),
         {0x00, 8, 4, 6, 1, 0x25, 0x00, 4, '*', 'V', 'E', 'R'}},
        {"empty write", BgapiAttributeWrite(1, 0x0025, {}), {0x00, 4, 4, 6, 1, 0x25, 0x00, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.packed, c.expected) << c.name;
}

TEST(BgapiPack, LengthHighBitsGoIntoByteZero) {
    // A length has 11 bits: 0x2A5 puts its top part, 2, in the low bits of byte 0 beside the event
    // bit 0x80, and A5 in byte 1.
    const auto header = PackBgapiHeader(true, 4, 5, 0x2A5);
    EXPECT_EQ(header[0], 0x80 | 0x02);
    EXPECT_EQ(header[1], 0xA5);
    // 300 is 0x12C, so a parser that ignored the high bits would take the payload for 44 bytes.
    BgapiMessage big{true, 4, 5, Bytes(300, 0x41)};
    CBgapiStreamParser parser;
    const Bytes packed = PackBgapiMessage(big);
    parser.Feed(packed.data(), packed.size());
    const auto parsed = parser.Next();
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->payload.size(), 300u);
}

// An empty result is the sign of refusal. Each case is past a limit of the layout: an array length
// is one byte (at most 255), an address has six bytes, and a payload length has 11 bits (at most
// 2047).
TEST(BgapiPack, OversizeFieldsAreRefused) {
    EXPECT_TRUE(BgapiAttributeWrite(1, 2, Bytes(256, 0)).empty());
    EXPECT_TRUE(PackBgapiCommand(4, 6, {BgapiField{BgapiField::ADDR, 0, Bytes(5, 0)}}).empty());
    EXPECT_TRUE(PackBgapiMessage(BgapiMessage{true, 4, 5, Bytes(2048, 0)}).empty());
}

TEST(BgapiStream, MessagesSplitAcrossFeedsAndJunkBeforeAHeader) {
    Bytes stream = {0x55, 0xFF};  // junk (technology bits set)
    const Bytes value = PackBgapiMessage({true, 4, 5, {1, 0x25, 0, 1, 3, 'a', 'b', 'c'}});
    const Bytes status = PackBgapiMessage({true, 3, 4, {1, 0x13, 0x02}});
    stream.insert(stream.end(), value.begin(), value.end());
    stream.insert(stream.end(), status.begin(), status.end());
    // The same stream in pieces of several sizes, from single bytes to all at once, must give the
    // same messages and the same count of skipped bytes. Next is called until it is empty because
    // one feed can complete more than one message.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        CBgapiStreamParser parser;
        std::vector<BgapiMessage> got;
        for (size_t pos = 0; pos < stream.size(); pos += chunk) {
            parser.Feed(stream.data() + pos, std::min(chunk, stream.size() - pos));
            while (auto m = parser.Next()) got.push_back(*m);
        }
        ASSERT_EQ(got.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ(got[0].nClass, 4);
        EXPECT_EQ(got[0].nId, 5);
        EXPECT_TRUE(got[0].bEvent);
        EXPECT_EQ(got[1].nClass, 3);
        EXPECT_EQ(got[1].nId, 4);
        EXPECT_EQ(parser.SkippedBytes(), 2u);
        EXPECT_EQ(parser.Pending(), 0u);
    }
}

TEST(BgapiStream, TruncatedMessageWaitsForTheRest) {
    const Bytes value = PackBgapiMessage({true, 4, 5, {1, 0x25, 0, 1, 2, 'o', 'k'}});
    CBgapiStreamParser parser;
    // One byte short: Next returns nothing and must keep what it has, so that the last byte alone
    // completes the message.
    parser.Feed(value.data(), value.size() - 1);
    EXPECT_FALSE(parser.Next());
    parser.Feed(&value.back(), 1);
    EXPECT_TRUE(parser.Next());
}

// A value payload is connection, handle (2 bytes), type, array length and data. A declared 200
// with two bytes present is dropped, while bytes beyond the declared length are ignored and the
// value is still accepted.
TEST(BgapiParse, DeclaredLengthsPastThePayloadAreDropped) {
    struct Case {
        const char* name;
        Bytes payload;
        bool ok;
    } values[] = {
        {"complete", {1, 0x25, 0x00, 1, 3, 'a', 'b', 'c'}, true},
        {"array longer than payload", {1, 0x25, 0x00, 1, 200, 'a', 'b'}, false},
        {"array length missing", {1, 0x25, 0x00, 1}, false},
        {"header fields only", {1, 0x25}, false},
        {"empty", {}, false},
        {"extra trailing bytes", {1, 0x25, 0x00, 1, 1, 'a', 9, 9, 9}, true},
    };
    for (const auto& c : values) {
        const auto v = ParseAttributeValue(c.payload);
        EXPECT_EQ(v.has_value(), c.ok) << c.name;
    }
    const auto ok = ParseAttributeValue(values[0].payload);
    EXPECT_EQ(ok->handle, 0x25);
    EXPECT_EQ(ok->value, (Bytes{'a', 'b', 'c'}));

    // The same rule for the other kinds: 30 bytes declared with two present, 5 with one, 2 with
    // one, and a status that stops after its connection number.
    EXPECT_FALSE(ParseScanResponse({0xC0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 30, 1, 2}));
    EXPECT_FALSE(ParseGroupFound({1, 1, 0, 0xFF, 0xFF, 5, 0xB7}));
    EXPECT_FALSE(ParseFindInformationFound({1, 0x25, 0x00, 2, 0xBA}));
    EXPECT_FALSE(ParseConnectionStatus({1}));
    const auto group = ParseGroupFound({1, 0x10, 0, 0x20, 0, 2, 0xB7, 0x5C});
    ASSERT_TRUE(group);
    EXPECT_EQ(group->start, 0x10);
    EXPECT_EQ(group->end, 0x20);
    EXPECT_EQ(group->uuid, (Bytes{0xB7, 0x5C}));
}

TEST(BgapiParse, ScanResponseSenderIsPayloadBytesTwoToSeven) {
    const Bytes payload = {0xC4, 0x00, 0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00, 0x00, 0xFF,
                           3,    2,    1,    6};
    const auto scan = ParseScanResponse(payload);
    ASSERT_TRUE(scan);
    // The byte C4 is signed: 196 - 256 = -60.
    EXPECT_EQ(scan->rssi, -60);
    EXPECT_EQ(scan->sender, (BdAddr{0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00}));
    EXPECT_EQ(scan->data, (Bytes{2, 1, 6}));
}

// Advertising data is a row of entries, each with a length that counts the type byte and the data:
// 6, 9, ZEFIR is 1 + 5. Types 2 and 3 are service lists and 9 is the name. An entry that runs past
// the end is dropped without losing the ones before it, and a zero length ends the reading.
TEST(BgapiAdvertising, ServiceListAndName) {
    struct Case {
        const char* name;
        Bytes data;
        bool services, hasName;
        std::string text;
    } cases[] = {
        {"flags, services, name", {2, 1, 6, 3, 3, 0xB7, 0x5C, 6, 9, 'Z', 'E', 'F', 'I', 'R'},
         true, true, "ZEFIR"},
        {"incomplete list", {3, 2, 0xB7, 0x5C, 3, 9, 'A', 'B'}, true, true, "AB"},
        {"no name", {3, 3, 0xB7, 0x5C}, true, false, ""},
        {"no services", {3, 9, 'A', 'B'}, false, true, "AB"},
        {"empty service list", {1, 3, 3, 9, 'A', 'B'}, false, true, "AB"},
        {"name runs past the data", {3, 3, 0xB7, 0x5C, 9, 9, 'A'}, true, false, ""},
        {"zero length ends", {0, 3, 9, 'A', 'B'}, false, false, ""},
    };
    for (const auto& c : cases) {
        const auto s = ParseAdvertisingData(c.data);
        EXPECT_EQ(s.bHasServiceList, c.services) << c.name;
        EXPECT_EQ(s.bHasName, c.hasName) << c.name;
        EXPECT_EQ(s.strName, c.text) << c.name;
    }
    // Service ids are sent low byte first: B7 5C is 0x5CB7.
    EXPECT_EQ(ParseAdvertisingData(cases[0].data).services, (std::vector<uint16_t>{0x5CB7}));
}

// The first argument tells events from commands, whose numbers overlap: class 6, id 2 is the
// discover command packed above, but as an event it is unknown.
TEST(BgapiMessages, KnownLists) {
    EXPECT_TRUE(bgapi::IsKnownMessage(true, 4, 5));
    EXPECT_TRUE(bgapi::IsKnownMessage(true, 3, 4));
    EXPECT_FALSE(bgapi::IsKnownMessage(true, 6, 2));
    EXPECT_FALSE(bgapi::IsKnownMessage(true, 10, 0));
    EXPECT_FALSE(bgapi::IsKnownMessage(false, 12, 0));
    EXPECT_TRUE(bgapi::IsKnownMessage(false, 4, 6));
}

// Garbage from a dongle: the first message of each of a few kinds is shown,
// the rest are counted and summed up once a minute and at the end. The tick
// starts just before its 32-bit wrap.
TEST(BgapiUnknownReport, FewKindsShownTheRestCountedAndSummedUp) {
    CBgapiUnknownReport report;
    uint32_t now = 0xFFFFFFFFu - 1000;
    std::vector<std::string> lines;
    // Captures now by reference, so later changes of the tick apply, and keeps only calls that
    // returned a line.
    auto note = [&](uint8_t cls, uint8_t id) {
        const std::string line = report.Note(cls, id, now);
        if (!line.empty()) lines.push_back(line);
    };
    // 20 kinds, each 50 times, interleaved: 1000 messages within a second.
    for (int round = 0; round < 50; ++round)
        for (uint8_t k = 0; k < 20; ++k) note(static_cast<uint8_t>(10 + k), k);
    ASSERT_EQ(lines.size(), CBgapiUnknownReport::kKindsShown);
    EXPECT_EQ(lines.front(), "ERROR: Message not found:10:0");
    EXPECT_EQ(lines.back(), "ERROR: Message not found:17:7");
    EXPECT_EQ(report.Count(), 1000u);
    // Eight kinds were shown, 10:0 to 17:7, so 992 of the 1000 messages wait for the summary.
    EXPECT_EQ(report.Pending(), 1000u - CBgapiUnknownReport::kKindsShown);

    // A kind already shown is not shown again; a minute after the last line
    // (across the wrap) the next message brings the summary.
    now += CBgapiUnknownReport::kSummaryEveryMs - 1;
    note(10, 0);
    EXPECT_EQ(lines.size(), CBgapiUnknownReport::kKindsShown);
    now += 1;
    note(30, 1);
    ASSERT_EQ(lines.size(), CBgapiUnknownReport::kKindsShown + 1);
    EXPECT_EQ(lines.back(),
              "ERROR: Message not found: 994 more messages outside the protocol tables, not "
              "shown one by one");
    EXPECT_EQ(report.Pending(), 0u);

    // The next summary waits another minute; closing sums up what is left.
    now += 1000;
    note(31, 1);
    EXPECT_EQ(lines.size(), CBgapiUnknownReport::kKindsShown + 1);
    EXPECT_EQ(report.Flush(),
              "ERROR: Message not found: 1 more message outside the protocol tables, not shown "
              "one by one");
    // The first Flush cleared what was pending, so a second one has nothing to say. Count still
    // holds the total, 1000 + 3.
    EXPECT_EQ(report.Flush(), "");
    EXPECT_EQ(report.Count(), 1003u);

    report.Reset();  // a new dongle shows its first faults again
    EXPECT_EQ(report.Note(10, 0, now), "ERROR: Message not found:10:0");
    EXPECT_EQ(report.Count(), 1u);
}
}  // namespace
