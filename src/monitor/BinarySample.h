// Decoded binary frames as they travel to the main frame.
#pragma once

#include <array>
#include <cstdint>

// One decoded frame: range index into the unit table, the auxiliary value
// (seconds between pulses for 9-byte frames, the 7-bit rate byte for 6-byte
// frames) and the normalised reading raw / 16382.
struct BinarySampleRecord {
    int32_t range = 0;
    float timeOrRate = 0.0f;
    float value = 0.0f;
};
static_assert(sizeof(BinarySampleRecord) == 12, "the record is 12 bytes");

constexpr int FRAME_BATCH_SIZE = 5000;
// A struct rather than an alias so that the message catalogue can name it
// without the frame layout.
struct FrameBatch : std::array<BinarySampleRecord, FRAME_BATCH_SIZE> {};
