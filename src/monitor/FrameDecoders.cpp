/*
 * Turns bytes of the binary stream into sample records, for 6-byte and 9-byte frames. The two
 * buffer functions walk the caller's buffer, hand each framed block to the matching single-frame
 * function and erase what they consumed, so an incomplete tail waits for the next read. Callers
 * append new bytes behind that tail and, for 6-byte frames, keep the resyncing flag together with
 * the buffer.
 */
#include "monitor/FrameDecoders.h"

BinarySampleRecord DecodeFrame6(const uint8_t* b) {
    // Seven bits per byte: 0x7F and 0x7F give 127 * 128 + 127 = 16383, so the value can come out
    // slightly above 1.
    const int raw = (b[1] & 0x7F) * 128 + (b[2] & 0x7F);
    BinarySampleRecord r;
    r.range = b[3] & 0x7F;
    r.timeOrRate = static_cast<float>(b[4] & 0x7F);
    r.value = static_cast<float>(raw / 16382.0);
    return r;
}

DecodedFrame9 DecodeFrame9(const uint8_t* b) {
    const int raw = (b[2] & 0x7F) * 128 + (b[3] & 0x7F);
    float ticks = static_cast<float>(b[4] & 0x7F) * 2097152.0f;  // accumulated in single precision
    ticks += static_cast<float>(b[5] & 0x7F) * 16384.0f;
    ticks += static_cast<float>(b[6] & 0x7F) * 128.0f;
    ticks += static_cast<float>(b[7] & 0x7F);
    DecodedFrame9 d;
    d.raw = raw;
    d.record.range = b[1] & 0x7F;
    d.record.timeOrRate = static_cast<float>(ticks / 24000000.0);
    d.record.value = static_cast<float>(raw / 16382.0);
    return d;
}

void DecodeFrames6(std::vector<uint8_t>& buffer, std::vector<BinarySampleRecord>& out, bool& resyncing) {
    size_t position = 0;
    const size_t size = buffer.size();
    bool lost = resyncing;  // a bad frame was met: the frame boundary is looked for again
    auto frameAt = [&](size_t at) { return buffer[at] == 0x02 && buffer[at + 5] == 0x03; };
    while (position + 6 <= size) {
        if (!frameAt(position)) {
            lost = true;
            ++position;  // resynchronise byte by byte
            continue;
        }
        if (lost) {
            // Data bytes may look like a frame's ends: a boundary found after
            // damage counts when the next frame follows it.
            if (position + 12 > size) break;  // decided with the next read
            // With position + 12 <= size, both end bytes of the next frame, up to index position +
            // 11, can be read.
            if (!frameAt(position + 6)) {
                ++position;
                continue;
            }
            lost = false;
        }
        out.push_back(DecodeFrame6(&buffer[position]));
        position += 6;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(position));
    resyncing = lost;
}

void DecodeFrames9(std::vector<uint8_t>& buffer, std::vector<DecodedFrame9>& out, bool resync) {
    size_t position = 0;
    const size_t size = buffer.size();
    while (position + 9 <= size) {
        const uint8_t* f = &buffer[position];
        if (f[0] == 0x02 && f[8] == 0x03) {
            out.push_back(DecodeFrame9(f));
            position += 9;
        } else if (resync) {
            position += 1;
        } else {
            // Records already put in out stay; only the bytes are dropped.
            buffer.clear();
            return;
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(position));
}
