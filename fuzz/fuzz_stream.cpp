// The serial stream as the reader thread sees it: the bytes of one input are
// fed to the text parser or the binary frame decoders of the family chosen by
// the first byte, once whole and once in random chunks, and the two results
// must agree. Every value taken from a text line must be finite and come from
// a line that holds a digit; pending text never grows past its cap; decoded
// frames hold 14-bit readings; a long run of records reaches the main frame
// in batches of at most 4999 with nothing lost.
//
// Input: byte 0 family, byte 1 chunk seed, byte 2 flags (bit 0 binary,
// bit 1 batch check), then the stream.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "monitor/FrameDecoders.h"
#include "monitor/LineCutter.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "processing/UnitRanges.h"

namespace {
constexpr size_t kPendingCap = 16384;

struct TextRun {
    std::vector<float> values;
    bool pendingWithinCap = true;
};

// The two channels (whole, chunked) live across inputs, as the reader's
// channel lives across reads: making one costs more than parsing an input.
TextRun RunText(CMonitorChannel& channel, int family, const std::vector<std::vector<uint8_t>>& chunks) {
    channel.m_nFamily = family;
    channel.m_hComPort = 1000;  // text is parsed only while a link is up; nothing is read from it
    TextRun run;
    channel.m_onSample = [&run](float, float raw) { run.values.push_back(raw); };
    CLineCutter pending;
    for (const auto& chunk : chunks) {
        if (chunk.empty()) continue;  // the reader never hands over an empty read
        channel.ParseTextStream(pending, chunk.data(), chunk.size());
        run.pendingWithinCap = run.pendingWithinCap && pending.Pending() <= kPendingCap;
    }
    channel.m_hComPort = INVALID_HANDLE_VALUE;
    channel.m_onSample = nullptr;
    return run;
}

bool SameRecords(const std::vector<BinarySampleRecord>& a, const std::vector<BinarySampleRecord>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(BinarySampleRecord)) == 0);
}

// True when the bytes are whole frames of the given length, one after another
// (a last partial frame allowed): no decoder has a reason to drop anything.
bool CleanFrames(const uint8_t* data, size_t size, size_t length) {
    for (size_t pos = 0; pos + length <= size; pos += length)
        if (data[pos] != 0x02 || data[pos + length - 1] != 0x03) return false;
    const size_t tail = size % length;
    return tail == 0 || data[size - tail] == 0x02;
}

void CheckBatches(const std::vector<BinarySampleRecord>& decoded, size_t wanted) {
    if (decoded.empty()) return;
    std::vector<BinarySampleRecord> records;
    records.reserve(wanted);
    while (records.size() < wanted) records.push_back(decoded[records.size() % decoded.size()]);
    CFrameBus bus;
    std::vector<BinarySampleRecord> received;
    size_t messages = 0;
    bus.SetHandler([&](uint32_t msg, uintptr_t count, intptr_t batch) -> intptr_t {
        FUZZ_CHECK(msg == WM_BINARY_SAMPLE_BATCH, "batch message");
        FUZZ_CHECK(count <= FRAME_BATCH_SIZE - 1, "a batch holds at most 4999 records");
        const FrameBatch* b = PayloadOf<WM_BINARY_SAMPLE_BATCH>(batch);
        received.insert(received.end(), b->begin(), b->begin() + static_cast<long>(count));
        ++messages;
        return 0;
    });
    static FrameBatch* batch = new FrameBatch();
    SendFrameBatches(bus, records, *batch);
    FUZZ_CHECK(messages == (records.size() + FRAME_BATCH_SIZE - 2) / (FRAME_BATCH_SIZE - 1),
               "fewest batches");
    FUZZ_CHECK(SameRecords(received, records), "batches carry every record in order");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzClock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int family = data[0] % 12;
    CFuzzRandom random(data[1]);
    const bool binary = data[2] & 1;
    const bool batches = data[2] & 2;
    data += 3;
    size -= 3;

    // The same bytes whole and in chunks of 1 to 64 bytes.
    std::vector<std::vector<uint8_t>> whole{std::vector<uint8_t>(data, data + size)}, chunks;
    for (size_t pos = 0; pos < size;) {
        const size_t n = std::min(size - pos, 1 + random.Below(64));
        chunks.emplace_back(data + pos, data + pos + n);
        pos += n;
    }

    if (!binary) {
        static CMonitorChannel* wholeChannel = new CMonitorChannel();
        static CMonitorChannel* chunkChannel = new CMonitorChannel();
        const TextRun a = RunText(*wholeChannel, family, whole), b = RunText(*chunkChannel, family, chunks);
        FUZZ_CHECK(a.pendingWithinCap && b.pendingWithinCap, "pending text stays within its cap");
        const bool hasDigit = std::any_of(data, data + size, [](uint8_t c) { return c >= '0' && c <= '9'; });
        const float overRange = UnitRanges()[41].limit;  // what an HQZ "Pw= Out" line stands for
        for (const auto* run : {&a, &b}) {
            for (float v : run->values) {
                // Only decimal numbers are taken ("nan", "inf" and hexadecimal
                // forms are not values).
                FUZZ_CHECK(std::isfinite(v), "a streamed value is finite");
                FUZZ_CHECK(v == 0.0f || v == overRange || hasDigit,
                                 "a streamed value comes from digits that were sent");
            }
        }
        // NUL bytes are dropped by themselves, so where the reads fall
        // changes nothing. Past the pending-text cap the chunks decide what
        // is dropped, as they do on the wire.
        if (size <= kPendingCap)
            FUZZ_CHECK(SameValues(a.values, b.values), "whole and chunked text give the same values");
        return 0;
    }

    if (family == FAMILY_QUILLON_ZR) {
        std::vector<BinarySampleRecord> a, b;
        std::vector<uint8_t> buffer = whole[0];
        // After damage a frame boundary waits for the frame after it, so up
        // to 11 bytes may stay.
        bool resyncing = false;
        DecodeFrames6(buffer, a, resyncing);
        FUZZ_CHECK(buffer.size() < 12, "at most a partial frame and its follower stay buffered");
        buffer.clear();
        resyncing = false;
        for (const auto& c : chunks) {
            buffer.insert(buffer.end(), c.begin(), c.end());
            DecodeFrames6(buffer, b, resyncing);
            FUZZ_CHECK(buffer.size() < 12, "at most a partial frame and its follower stay buffered");
        }
        for (const auto& r : a) FUZZ_CHECK(r.value >= 0.0f && r.value <= 16383.0f / 16382.0f, "14-bit reading");
        // The decoder carries its resynchronisation from read to read, so
        // where reads fall changes nothing, damaged or not.
        FUZZ_CHECK(SameRecords(a, b), "whole and chunked 6-byte frames agree");
        if (batches) CheckBatches(a, 4999 + random.Below(3 * 4999));
        return 0;
    }

    const bool resync = family != FAMILY_DUOBOX;  // DUOBOX discards the buffer on a bad frame
    std::vector<DecodedFrame9> a, b;
    std::vector<uint8_t> buffer = whole[0];
    DecodeFrames9(buffer, a, resync);
    FUZZ_CHECK(buffer.size() < 9, "only a partial frame stays buffered");
    buffer.clear();
    for (const auto& c : chunks) {
        buffer.insert(buffer.end(), c.begin(), c.end());
        DecodeFrames9(buffer, b, resync);
        FUZZ_CHECK(buffer.size() < 9, "only a partial frame stays buffered");
    }
    for (const auto& f : a) {
        FUZZ_CHECK(f.raw >= 0 && f.raw <= 16383, "14-bit reading");
        FUZZ_CHECK(std::isfinite(f.record.value) && std::isfinite(f.record.timeOrRate), "finite record");
    }
    if (resync || CleanFrames(data, size, 9)) {
        FUZZ_CHECK(a.size() == b.size(), "whole and chunked 9-byte frames agree");
        for (size_t i = 0; i < a.size(); ++i)
            FUZZ_CHECK(a[i].raw == b[i].raw && std::memcmp(&a[i].record, &b[i].record, sizeof a[i].record) == 0,
                       "whole and chunked 9-byte frames agree");
    }
    return 0;
}
