/*
 * Checks how raw bytes from a monitor become samples, for the binary frames of 6 and 9 bytes and
 * for text lines by device family. Bytes are appended to a buffer, and the decoder takes out what
 * is complete and leaves the rest for the next read. Most tests feed one stream in several chunk
 * sizes and expect the same samples, since a read can end anywhere. Others damage the stream to
 * check what is skipped and where decoding picks up again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "monitor/FrameDecoders.h"
#include "monitor/MonitorChannel.h"

namespace {
// Feeds bytes to a decoder in chunks of the given size (0 = whole).
template <typename Out, typename Decode>
std::vector<Out> Feed(const std::vector<uint8_t>& bytes, size_t chunk, Decode decode) {
    // Kept across chunks, so a frame cut by one read is completed by the next.
    std::vector<uint8_t> buffer;
    std::vector<Out> out;
    // With no bytes the chunk stays 0, but then the loop below never starts.
    if (chunk == 0) chunk = bytes.size();
    for (size_t i = 0; i < bytes.size(); i += chunk) {
        // The last chunk is clipped to the end of the data.
        buffer.insert(buffer.end(), bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + chunk));
        decode(buffer, out);
    }
    return out;
}

// The 6-byte decoder with its own resynchronisation state; Feed takes a copy,
// so every feed starts a stream afresh.
struct Decode6 {
    // Has to outlive a single call: a search for the next frame that begins in one read may go on
    // in the next.
    bool resyncing = false;
    void operator()(std::vector<uint8_t>& b, std::vector<BinarySampleRecord>& o) { DecodeFrames6(b, o, resyncing); }
};
}  // namespace

TEST(FrameDecoders, SixByteFrame) {
    // The second and third bytes carry seven bits each: 5 * 128 + 16 = 656, divided by 16382. The
    // fourth byte is the range, here equal to the end mark 0x03, so a decoder cannot simply stop
    // at the first 0x03.
    const std::vector<uint8_t> bytes = {0x02, 0x05, 0x10, 0x03, 0x0A, 0x03};
    std::vector<uint8_t> buffer = bytes;
    std::vector<BinarySampleRecord> out;
    Decode6{}(buffer, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].range, 3);
    EXPECT_FLOAT_EQ(out[0].timeOrRate, 10.0f);
    EXPECT_FLOAT_EQ(out[0].value, static_cast<float>((5 * 128 + 16) / 16382.0));
}

TEST(FrameDecoders, NineByteFrameOverrangeAndTicks) {
    // 0x7F 0x7F gives 127 * 128 + 127 = 16383, the largest 14-bit value. The four bytes after it
    // are a tick count, highest byte first; one tick is 1/24000000 of a second.
    std::vector<uint8_t> buffer = {0x02, 0x01, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x03};
    std::vector<DecodedFrame9> out;
    DecodeFrames9(buffer, out, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].raw, 16383);
    EXPECT_GE(out[0].raw, RAW_OVERRANGE);
    EXPECT_EQ(out[0].record.range, 1);
    EXPECT_FLOAT_EQ(out[0].record.timeOrRate, static_cast<float>(1 / 24000000.0));
}

TEST(FrameDecoders, ChunkingGivesTheSameRecords) {
    std::vector<uint8_t> six, nine;
    // The counter passes through 2 and 3, so some data bytes equal the frame marks.
    for (int i = 0; i < 40; ++i) {
        six.insert(six.end(), {0x02, uint8_t(i & 0x7F), uint8_t((i * 7) & 0x7F), 24, uint8_t(i % 100), 0x03});
        nine.insert(nine.end(), {0x02, 20, uint8_t(i), 0x11, 0, 1, 2, uint8_t(i), 0x03});
    }
    const auto d6 = Decode6{};
    const auto d9 = [](std::vector<uint8_t>& b, std::vector<DecodedFrame9>& o) { DecodeFrames9(b, o, true); };
    const auto whole6 = Feed<BinarySampleRecord>(six, 0, d6);
    const auto whole9 = Feed<DecodedFrame9>(nine, 0, d9);
    ASSERT_EQ(whole6.size(), 40u);
    ASSERT_EQ(whole9.size(), 40u);
    // 1 splits at every byte, 3 divides both frame lengths, and 7 drifts against both.
    for (size_t chunk : {1, 3, 7}) {
        const auto c6 = Feed<BinarySampleRecord>(six, chunk, d6);
        const auto c9 = Feed<DecodedFrame9>(nine, chunk, d9);
        ASSERT_EQ(c6.size(), whole6.size()) << chunk;
        ASSERT_EQ(c9.size(), whole9.size()) << chunk;
        for (size_t i = 0; i < c6.size(); ++i) {
            // Exact comparison is right here, as the same bytes go through the same arithmetic.
            EXPECT_EQ(c6[i].range, whole6[i].range);
            EXPECT_EQ(c6[i].value, whole6[i].value);
            EXPECT_EQ(c9[i].raw, whole9[i].raw);
            EXPECT_EQ(c9[i].record.timeOrRate, whole9[i].record.timeOrRate);
        }
    }
}

TEST(FrameDecoders, BadFramesResyncOrDiscard) {
    const std::vector<uint8_t> frame9 = {0x02, 5, 1, 2, 0, 0, 0, 9, 0x03};
    // Family 1 skips junk byte by byte and finds the frame.
    std::vector<uint8_t> buffer = {0xAA, 0x03, 0x02};
    buffer.insert(buffer.end(), frame9.begin(), frame9.end());
    std::vector<DecodedFrame9> out;
    // The stray 0x02 looks like a start, but the ninth byte from there is 9 and not 0x03. The
    // decoder must then move on by one byte, not by a whole frame, or it would miss the real
    // start.
    DecodeFrames9(buffer, out, true);
    EXPECT_EQ(out.size(), 1u);
    // Family 10 discards the whole buffer on a bad frame.
    buffer = {0xAA};
    buffer.insert(buffer.end(), frame9.begin(), frame9.end());
    out.clear();
    DecodeFrames9(buffer, out, false);
    EXPECT_TRUE(out.empty());
    // The good frame behind the bad byte is lost as well.
    EXPECT_TRUE(buffer.empty());
}

TEST(FrameDecoders, SixByteStreamResynchronisesAfterDamage) {
    std::vector<uint8_t> stream;
    auto frame = [&](int i) {
        // Data bytes that look like frame ends (0x02, 0x03) on purpose.
        stream.insert(stream.end(), {0x02, uint8_t(i & 0x7F), 0x03, 0x02, uint8_t(i % 100), 0x03});
    };
    for (int i = 0; i < 50; ++i) frame(i);
    // Offset 62 lies after the first two bytes of frame 10. This insertion has to come before the
    // next one, which shifts everything by two.
    stream.insert(stream.begin() + 6 * 10 + 2, 0x55);  // a stray byte inside frame 10
    stream.insert(stream.begin(), {0x10, 0x03});        // a stream that starts mid-frame
    // Whole, byte by byte, less than a frame, and ten frames with four bytes of the next.
    for (size_t chunk : {size_t(0), size_t(1), size_t(5), size_t(64)}) {
        const auto records = Feed<BinarySampleRecord>(
            stream, chunk, Decode6{});
        // Only the damaged frame is lost, every other arrives in order.
        ASSERT_EQ(records.size(), 49u) << chunk;
        for (size_t k = 0; k < records.size(); ++k) {
            // Frame 10 is the lost one, so from record 10 on the frame number is one higher:
            // record 10 holds frame 11.
            const int i = static_cast<int>(k < 10 ? k : k + 1);
            EXPECT_EQ(records[k].range, 2) << chunk;
            EXPECT_FLOAT_EQ(records[k].timeOrRate, static_cast<float>(i % 100)) << chunk << " " << k;
        }
    }
}

TEST(FrameDecoders, DamagedSixByteStreamDecodesAlikeInAnyChunks) {
    // Frames, with stray bytes, missing bytes and data bytes that look like
    // frame ends here and there: where the reads fall must change nothing.
    uint32_t seed = 12345;
    // Steps the seed, then returns 15 of its upper bits. Unsigned overflow wraps by definition, so
    // the sequence is the same everywhere.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const uint8_t lookalikes[] = {0x02, 0x03, 0x10, 0x7F};
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> stream;
        for (int i = 0; i < 40; ++i) {
            stream.insert(stream.end(), {0x02, lookalikes[next() % 4], lookalikes[next() % 4], 0x10,
                                         lookalikes[next() % 4], 0x03});
            if (next() % 5 == 0) stream.push_back(lookalikes[next() % 4]);
            // Removes the stray byte if one was just added, otherwise the frame's end mark.
            if (next() % 6 == 0) stream.pop_back();
        }
        const auto whole = Feed<BinarySampleRecord>(stream, 0, Decode6{});
        // Up to 13 covers reads longer than two whole frames.
        for (size_t chunk = 1; chunk <= 13; ++chunk) {
            const auto parts = Feed<BinarySampleRecord>(stream, chunk, Decode6{});
            // Equal sizes are required first, as the loop indexes both lists.
            ASSERT_EQ(parts.size(), whole.size()) << "round " << round << ", reads of " << chunk;
            for (size_t k = 0; k < whole.size(); ++k) {
                ASSERT_EQ(parts[k].range, whole[k].range);
                ASSERT_EQ(parts[k].value, whole[k].value);
                ASSERT_EQ(parts[k].timeOrRate, whole[k].timeOrRate);
            }
        }
    }
}

namespace {
// A channel of one family that collects its samples. The callback holds a pointer to this object,
// so the fixture must stay where it was built.
struct TextFixture {
    CMonitorChannel channel;
    std::vector<float> values;
    TextFixture(int family) {
        channel.m_nFamily = family;
        channel.m_hComPort = 1000;  // a text stream is parsed only while the link is up
        channel.m_onSample = [this](float v, float) { values.push_back(v); };
    }
    // 1000 is no real port, so it is taken back before the channel member is destroyed.
    ~TextFixture() { channel.m_hComPort = INVALID_HANDLE_VALUE; }
    // The line cutter lasts for one call, so an unfinished line does not carry over to the next
    // Feed. Tests that need that keep their own cutter.
    void Feed(const std::string& bytes, size_t chunk) {
        CLineCutter pending;
        for (size_t i = 0; i < bytes.size(); i += chunk) {
            const std::string part = bytes.substr(i, chunk);
            channel.ParseTextStream(pending, reinterpret_cast<const uint8_t*>(part.data()), part.size());
        }
    }
};
}  // namespace

TEST(TextStream, LinesPerFamilyWholeAndChunked) {
    // What counts as a value depends on the family: TALVEN takes 12.5, while QUILLON and ZEFIR
    // pass over it and want an exponent. HQZ takes the number after Pw=, and the word Out there
    // becomes 3e8.
    struct Case {
        int family;
        const char* stream;
        std::vector<float> values;
    } cases[] = {
        {FAMILY_TALVEN, "12.5\r\n1.5E-3\r\nx\r\n", {12.5f, 1.5e-3f}},
        {FAMILY_QUILLON, "12.5\r\n+1.234567E-03\r\n+1.23456E-03\r\n", {1.234567e-3f, 1.23456e-3f}},
        {FAMILY_ZEFIR, "12.5\r\n1.2345E-3\r\n", {1.2345e-3f}},
        {FAMILY_VOSKA_250, "3,SSP\r\n+1.234567E-03\r\n1.0\r\n", {1.234567e-3f}},
        {FAMILY_HQZ, "ADC= 100 Pn= 1.0 Pw= 2500.5 Ti= 21.5 F= 3.2 CTin= 20.1\r\n", {2500.5f}},
        {FAMILY_HQZ, "ADC= 100 Pn= 1.0 Pw= Out Ti= 21.5 F= 3.2 CTin= 20.1\r\n", {3e8f}},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {1, 3, 7, 1000}) {
            TextFixture f(c.family);
            f.Feed(c.stream, chunk);
            EXPECT_EQ(f.values, c.values) << c.stream << " in chunks of " << chunk;
        }
    }
}

TEST(TextStream, StateLinesPartialLinesAndRunawayText) {
    TextFixture f(FAMILY_VOSKA_PLUS);
    f.Feed("13,X\r\n", 100);
    EXPECT_EQ(f.channel.m_nTurboState, 13);
    // Shared by the calls below, so the two halves join into +1.234567E-03.
    CLineCutter pending;
    const std::string first = "+1.2345";
    f.channel.ParseTextStream(pending, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    // Also shows that the state line above produced no sample.
    EXPECT_TRUE(f.values.empty());  // kept until the line completes
    const std::string rest = "67E-03\r\n";
    f.channel.ParseTextStream(pending, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    EXPECT_EQ(f.values.size(), 1u);
    // Text without line breaks does not grow without bound.
    const std::string junk(4096, 'A');
    // About 400 KB in all, far above the limit checked below.
    for (int i = 0; i < 100; ++i)
        f.channel.ParseTextStream(pending, reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
    EXPECT_LE(pending.Pending(), 20000u);
}

TEST(TextStream, HostileBytesGiveNoWrongValues) {
    struct Case {
        int family;
        // A string with a given length, because a plain literal would end at its NUL. The literal
        // is split after \0 in one case, or the digits 67 would join the escape as \067.
        std::string stream;
        // Numbers beyond the float range, such as 1e39, give no value, while 1e-50 is too small
        // and becomes 0. In an overlong run of digits, the tail left after the drop must not be
        // read as a number.
        std::vector<float> values;
    } cases[] = {
        // A NUL byte is dropped; it never cuts the read or glues lines together.
        {FAMILY_TALVEN, std::string("1.5e-01\0junk\r\n3.0e-01\r\n", 23), {0.15f, 0.3f}},
        {FAMILY_QUILLON, std::string("+1.2345\0" "67E-03\r\n", 16), {1.234567e-3f}},
        // Only decimal numbers are values.
        {FAMILY_TALVEN, "nan\r\ninf\r\n-infinity\r\n0x1p4\r\n  NAN(1)\r\n2.5\r\n", {2.5f}},
        {FAMILY_QUILLON, "+nan00000000\r\n+0x1.000p+04\r\n+1.000000E-03\r\n", {1e-3f}},
        {FAMILY_TALVEN, "1e39\r\n-4e38\r\n1e-50\r\n", {0.0f}},
        {FAMILY_HQZ, "ADC= 1 Pn= 1 Pw= nan Ti= 2 F= 3 CTin= 4\r\nADC= 1 Pn= 1 Pw= 1e40 Ti= 2 F= 3 CTin= 4\r\n",
         {3e8f}},
        // Text past 16 KiB without a line break is dropped with the rest of its line.
        {FAMILY_TALVEN, std::string(20000, 'x') + "\r\n7.5\r\n", {7.5f}},
        {FAMILY_TALVEN, std::string(20000, '1') + "\r\n7.5\r\n", {7.5f}},
        {FAMILY_TALVEN, "0.5\r\n" + std::string("nan\r\n0x1p4\r\n-infinity\r\n1e39\r\n1.5e-01\0junk\r\n", 43) +
                            std::string(20000, '9') + "\r\n" + std::string(20000, 'x') + "\r\n0.5\r\n",
         {0.5f, 0.15f, 0.5f}},
    };
    for (const auto& c : cases) {
        // 100000 takes in even the longest stream, about 40000 bytes, at once, so the length limit
        // must also hold within a single read.
        for (size_t chunk : {1, 7, 4096, 100000}) {
            TextFixture f(c.family);
            f.Feed(c.stream, chunk);
            EXPECT_EQ(f.values, c.values) << c.stream.substr(0, 60) << " in chunks of " << chunk;
        }
    }
}
