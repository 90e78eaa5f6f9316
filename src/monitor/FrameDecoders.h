// Decoders of the binary ("turbo") stream. Pure and incremental: bytes in,
// records out; a partial frame stays in the caller's buffer for the next read.
//
// 6-byte frame (QUILLON-ZR):
//   +------+---------+---------+-------+------+------+
//   | 0x02 | raw 13:7| raw 6:0 | range | rate | 0x03 |     (data bytes: low 7 bits)
//   +------+---------+---------+-------+------+------+
//   A frame that does not start 0x02 and end 0x03 discards the whole buffer.
//
// 9-byte frame (QUILLON, DUOBOX):
//   +------+-------+---------+---------+-----------+-----------+----------+---------+------+
//   | 0x02 | range | raw 13:7| raw 6:0 | tick 27:21| tick 20:14| tick 13:7| tick 6:0| 0x03 |
//   +------+-------+---------+---------+-----------+-----------+----------+---------+------+
//   ticks count a 24 MHz clock between pulses. QUILLON resynchronises byte by
//   byte on a bad frame; DUOBOX discards the whole buffer.
//
// raw is a 14-bit reading; the normalised value is raw / 16382.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/BinarySample.h"

constexpr size_t STREAM_BUFFER_SIZE = 0x28000;
constexpr int RAW_OVERRANGE = 16255;  // 0x3F7F

struct DecodedFrame9 {
    BinarySampleRecord record;
    int raw;
};

// Decodes the 6-byte frames at the start of buffer; leaves an incomplete
// frame in buffer. After a bad frame it resynchronises byte by byte and
// takes a boundary only when the next frame follows it, so damage costs only
// the frames it touches. `resyncing` carries that state from one read to the
// next (false at the start of a stream), so that where reads fall changes
// nothing.
void DecodeFrames6(std::vector<uint8_t>& buffer, std::vector<BinarySampleRecord>& out, bool& resyncing);
// Decodes 9-byte frames; resync = true moves one byte on a bad frame, false
// discards the whole buffer.
void DecodeFrames9(std::vector<uint8_t>& buffer, std::vector<DecodedFrame9>& out, bool resync);

class CFrameBus;
// Hands decoded 6-byte frame records to the main frame as batch messages of at
// most 4999 records each (one message, possibly empty, when there are none).
void SendFrameBatches(CFrameBus& bus, const std::vector<BinarySampleRecord>& records, FrameBatch& batch);

// One frame's fields (exposed for tests and the simulator).
BinarySampleRecord DecodeFrame6(const uint8_t* frame);
DecodedFrame9 DecodeFrame9(const uint8_t* frame);
