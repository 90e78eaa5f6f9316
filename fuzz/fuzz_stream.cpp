// The stream decoders fed with arbitrary bytes: text lines for the first
// byte's family, then the three binary frame formats.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/FrameDecoders.h"
#include "monitor/MonitorChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CMonitorChannel channel;
    channel.m_nFamily = data[0] % 12;
    channel.m_hComPort = 1000;  // text is parsed only while a link is up
    std::string pending;
    channel.ParseTextStream(pending, data + 1, size - 1);
    channel.m_hComPort = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> buffer(data, data + size);
    std::vector<BinarySampleRecord> records;
    DecodeFrames6(buffer, records);
    buffer.assign(data, data + size);
    std::vector<DecodedFrame9> frames;
    DecodeFrames9(buffer, frames, data[0] & 1);
    return 0;
}
