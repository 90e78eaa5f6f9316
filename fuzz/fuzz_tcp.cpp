// The TCP path: received blocks of random sizes go through the socket's
// receive queue and are taken in random amounts (every byte comes out once,
// in order), and the same bytes reach the frame's line splitting and value
// parsing, whole and in chunks: both give the same values, every value is
// finite, and the pending text of an unfinished line stays within its cap.
//
// Input: byte 0 chunk seed, byte 1 flags (bit 0 binary stream), then the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFrame.h"
#include "FuzzSupport.h"
#include "app/core/FrameDispatch.h"
#include "app/core/TransportDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "processing/UnitRanges.h"
#include "transport/EthernetSocket.h"

namespace {
constexpr size_t kPendingCap = 16384;

CFuzzFrame* g_frame = nullptr;

struct LineRun {
    std::vector<float> values;
    bool pendingWithinCap = true;
};

LineRun RunLines(const std::vector<std::vector<uint8_t>>& blocks, bool binary) {
    CMonitorChannel& channel = MainChannel();
    auto socket = std::make_shared<CCESocket>();
    channel.m_pSocket = socket;
    channel.m_pBus = &g_frame->bus;
    channel.m_linkKind = LinkKind::Tcp;
    channel.m_bEthernetBusy = false;
    channel.m_bBinaryStream = binary;
    g_frame->transport.m_nEthernetChannel = 0;
    g_frame->transport.m_socketLines.Clear();
    LineRun run;
    channel.m_onSample = [&run](float, float raw) { run.values.push_back(raw); };
    for (const auto& block : blocks) {
        socket->QueueBlockForTest(block);
        // One WM_SOCKET_DATA per queued block, as the reader thread posts them.
        g_frame->transport.OnSocketData();
        run.pendingWithinCap = run.pendingWithinCap && g_frame->transport.m_socketLines.Pending() <= kPendingCap;
    }
    while (socket->QueuedBytes() > 0) g_frame->transport.OnSocketData();
    channel.m_onSample = nullptr;
    channel.m_linkKind = LinkKind::None;
    channel.m_pSocket.reset();
    g_frame->transport.m_nEthernetChannel = -1;
    return run;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzClock();
    g_frame = new CFuzzFrame();
    g_frame->transport.m_onSocketClosed = [] {};  // the harness keeps its channel
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CFuzzRandom random(data[0]);
    const bool binary = data[1] & 1;
    data += 2;
    size -= 2;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t pos = 0; pos < size;) {
        const size_t n = std::min(size - pos, random.Below(1500));  // empty blocks too
        blocks.emplace_back(data + pos, data + pos + n);
        pos += n;
        if (blocks.size() > 4 * size + 8) break;
    }

    // The receive queue: every byte comes out once, in order, whatever the
    // amounts taken.
    {
        CCESocket socket;
        for (const auto& b : blocks) socket.QueueBlockForTest(b);
        FUZZ_CHECK(socket.QueuedBytes() == size || blocks.size() > 4 * size + 8, "queued byte count");
        std::string out;
        for (;;) {
            const size_t want = 1 + random.Below(2 * CCESocket::MAX_TAKE);
            const std::string part = socket.TakeReceived(want);
            FUZZ_CHECK(part.size() <= std::min(want, CCESocket::MAX_TAKE), "a take holds at most 4096 bytes");
            if (part.empty()) break;
            out += part;
        }
        FUZZ_CHECK(socket.QueuedBytes() == 0 && socket.QueuedBlocks() == 0, "the queue ends empty");
        std::string in;
        for (const auto& b : blocks) in.append(b.begin(), b.end());
        FUZZ_CHECK(out == in, "the queue gives back every byte in order");
    }

    // Line splitting and values: whole (one block) and in the blocks above.
    std::vector<std::vector<uint8_t>> whole{std::vector<uint8_t>(data, data + size)};
    const LineRun a = RunLines(whole, binary), b = RunLines(blocks, binary);
    if (binary) {
        FUZZ_CHECK(a.values.empty() && b.values.empty(), "no text values while the stream is binary");
        return 0;
    }
    // An unfinished line is held within the cap, as on the serial path.
    FUZZ_CHECK(a.pendingWithinCap && b.pendingWithinCap, "pending text stays within its cap");
    for (const auto* run : {&a, &b})
        for (float v : run->values) FUZZ_CHECK(std::isfinite(v), "a received value is finite");
    // NUL bytes are dropped by themselves, so where the blocks fall changes
    // nothing.
    FUZZ_CHECK(SameValues(a.values, b.values), "whole and chunked lines agree");
    return 0;
}
