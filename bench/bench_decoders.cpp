// Throughput of the stream decoders in bytes per second: text lines, 6-byte
// and 9-byte frames, fed in reads of 4 KiB as the reader thread sees them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "monitor/FrameDecoders.h"
#include "monitor/MonitorChannel.h"
#include "processing/UnitRanges.h"

namespace {
// Builds each input once, then feeds it to its decoder slice by slice and reports the bytes
// handled per second. 4096 is no multiple of the 6-, 9- or 15-byte units, so frames and lines get
// cut between reads. What carries a cut unit over, the byte buffer or the line cutter, therefore
// lives outside the timed loop and passes from read to read and from round to round.
constexpr size_t kRead = 4096;

// The index is split into two 7-bit halves, so i = 300 gives 44 and 2, and both bytes stay below
// 0x80. At i = 2 a data byte equals the leading 0x02.
std::vector<uint8_t> Frames6(size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {0x02, uint8_t(i & 0x7F), uint8_t((i >> 7) & 0x7F), 24, 10, 0x03});
    return bytes;
}

std::vector<uint8_t> Frames9(size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {0x02, 20, uint8_t(i & 0x7F), 0x11, 0, 1, 2, uint8_t(i & 0x7F), 0x03});
    return bytes;
}

void BM_DecodeFrames6(benchmark::State& state) {
    const auto bytes = Frames6(20000);
    std::vector<uint8_t> buffer;
    std::vector<BinarySampleRecord> out;
    bool resyncing = false;
    for (auto _ : state) {
        for (size_t i = 0; i < bytes.size(); i += kRead) {
            // The last slice is short: 120000 bytes make 29 full reads and one of 1216.
            buffer.insert(buffer.end(), bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + kRead));
            // Drops the records of the previous read but keeps the capacity, so later rounds
            // hardly measure allocation.
            out.clear();
            DecodeFrames6(buffer, out, resyncing);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeFrames6);

void BM_DecodeFrames9(benchmark::State& state) {
    const auto bytes = Frames9(20000);
    std::vector<uint8_t> buffer;
    std::vector<DecodedFrame9> out;
    for (auto _ : state) {
        for (size_t i = 0; i < bytes.size(); i += kRead) {
            buffer.insert(buffer.end(), bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + kRead));
            out.clear();
            DecodeFrames9(buffer, out, true);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeFrames9);

// Text lines through the whole text path (line cutting, number conversion,
// range lookup and per-sample processing).
void BM_TextStream(benchmark::State& state) {
    BuildUnitRanges();
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "+1.234567E-03\r\n";
    CMonitorChannel channel;
    channel.m_nFamily = FAMILY_QUILLON;
    channel.m_hComPort = 1000;  // the parser runs only while the link is up
    CLineCutter pending;
    for (auto _ : state) {
        for (size_t i = 0; i < text.size(); i += kRead) {
            const size_t n = std::min(kRead, text.size() - i);
            channel.ParseTextStream(pending, reinterpret_cast<const uint8_t*>(text.data() + i), n);
        }
    }
    // 1000 was never opened as a port here, so the field is reset before the channel is destroyed.
    channel.m_hComPort = INVALID_HANDLE_VALUE;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextStream);
}  // namespace

BENCHMARK_MAIN();
