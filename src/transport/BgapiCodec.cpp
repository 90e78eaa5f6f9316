/*
 * Turns commands into wire bytes and received bytes back into typed fields. Each command builder
 * lists its fields for PackBgapiCommand, which serialises them and has PackBgapiMessage put the
 * header in front. Inbound, Feed appends to the parser's buffer and Next cuts one message off its
 * front; the caller then picks the Parse function by class and id, since those functions see only
 * the payload. They read it in wire order through a CBgapiReader, whose position advances field by
 * field. Failure is a return value: an empty vector when packing, nullopt or false when parsing.
 */
#include "transport/BgapiCodec.h"

#include <algorithm>

std::array<uint8_t, 4> PackBgapiHeader(bool event, uint8_t cls, uint8_t id, size_t payloadLength) {
    // Only 11 bits of length fit the header, so a larger value is cut here without notice;
    // PackBgapiMessage refuses such payloads beforehand. An event with 300 bytes (0x12C) starts 81
    // 2C.
    const auto length = static_cast<uint16_t>(payloadLength & BGAPI_MAX_PAYLOAD);
    return {static_cast<uint8_t>((event ? 0x80 : 0x00) | ((length >> 8) & 0x07)),
            static_cast<uint8_t>(length & 0xFF), cls, id};
}

std::vector<uint8_t> PackBgapiMessage(const BgapiMessage& message) {
    // A packed message has at least its four header bytes, so an empty result can only mean
    // failure.
    if (message.payload.size() > BGAPI_MAX_PAYLOAD) return {};
    const auto header =
        PackBgapiHeader(message.bEvent, message.nClass, message.nId, message.payload.size());
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), message.payload.begin(), message.payload.end());
    return out;
}

// Fields are appended in list order with no names or tags, so the order in each builder is the
// wire layout. One bad field discards the whole command instead of leaving a packet whose later
// fields are shifted.
std::vector<uint8_t> PackBgapiCommand(uint8_t cls, uint8_t id,
                                      const std::vector<BgapiField>& fields) {
    BgapiMessage message{false, cls, id, {}};
    auto& p = message.payload;
    for (const auto& f : fields) {
        switch (f.kind) {
            case BgapiField::U8: p.push_back(static_cast<uint8_t>(f.value)); break;
            case BgapiField::U16:
                // Low byte first: 0x0012 goes out as 12 00.
                p.push_back(static_cast<uint8_t>(f.value & 0xFF));
                p.push_back(static_cast<uint8_t>(f.value >> 8));
                break;
            case BgapiField::ARRAY:
                // The count in front of the array is a single byte, so 255 is the longest that can
                // be described.
                if (f.bytes.size() > 255) return {};
                p.push_back(static_cast<uint8_t>(f.bytes.size()));
                p.insert(p.end(), f.bytes.begin(), f.bytes.end());
                break;
            case BgapiField::ADDR:
                // An address carries no length byte, so any other size would shift the fields
                // behind it.
                if (f.bytes.size() != 6) return {};
                p.insert(p.end(), f.bytes.begin(), f.bytes.end());
                break;
        }
    }
    return PackBgapiMessage(message);
}

// Mode 1 gives 00 01 06 02 01: one payload byte, class 6, id 2.
std::vector<uint8_t> BgapiGapDiscover(uint8_t mode) {
    return PackBgapiCommand(bgapi::CLASS_GAP, bgapi::CMD_GAP_DISCOVER, {BgapiField::Byte(mode)});
}

// Intervals, timeout and latency are passed through as raw protocol numbers with no conversion or
// range check. The payload is 15 bytes: 6 for the address, 1 for its type and four words.
std::vector<uint8_t> BgapiGapConnectDirect(const BdAddr& address, uint8_t addressType,
                                           uint16_t intervalMin, uint16_t intervalMax,
                                           uint16_t timeout, uint16_t latency) {
    return PackBgapiCommand(bgapi::CLASS_GAP, bgapi::CMD_GAP_CONNECT_DIRECT,
                            {BgapiField::Address(address), BgapiField::Byte(addressType),
                             BgapiField::Word(intervalMin), BgapiField::Word(intervalMax),
                             BgapiField::Word(timeout), BgapiField::Word(latency)});
}

std::vector<uint8_t> BgapiGapEndProcedure() {
    return PackBgapiCommand(bgapi::CLASS_GAP, bgapi::CMD_GAP_END_PROCEDURE, {});
}

std::vector<uint8_t> BgapiDisconnect(uint8_t connection) {
    return PackBgapiCommand(bgapi::CLASS_CONNECTION, bgapi::CMD_DISCONNECT,
                            {BgapiField::Byte(connection)});
}

// The UUID travels as a byte array, not as a word, so it gets a length byte: 0x2800 becomes 02 00
// 28.
std::vector<uint8_t> BgapiReadByGroupType(uint8_t connection, uint16_t start, uint16_t end,
                                          uint16_t uuid) {
    return PackBgapiCommand(
        bgapi::CLASS_ATTCLIENT, bgapi::CMD_READ_BY_GROUP_TYPE,
        {BgapiField::Byte(connection), BgapiField::Word(start), BgapiField::Word(end),
         BgapiField::Array({static_cast<uint8_t>(uuid & 0xFF), static_cast<uint8_t>(uuid >> 8)})});
}

std::vector<uint8_t> BgapiFindInformation(uint8_t connection, uint16_t start, uint16_t end) {
    return PackBgapiCommand(bgapi::CLASS_ATTCLIENT, bgapi::CMD_FIND_INFORMATION,
                            {BgapiField::Byte(connection), BgapiField::Word(start),
                             BgapiField::Word(end)});
}

// Data above 255 bytes yields an empty packet, so a caller with more must split it first. Empty
// data is valid and is sent as a zero length byte.
std::vector<uint8_t> BgapiAttributeWrite(uint8_t connection, uint16_t handle,
                                         const std::vector<uint8_t>& data) {
    return PackBgapiCommand(bgapi::CLASS_ATTCLIENT, bgapi::CMD_ATTRIBUTE_WRITE,
                            {BgapiField::Byte(connection), BgapiField::Word(handle),
                             BgapiField::Array(data)});
}

// ---- stream parsing ----

bool IsPlausibleBgapiHeader(const uint8_t* header) {
    // Technology bits must say Bluetooth LE; everything else is junk.
    return (header[0] & 0x78) == 0;
}

// Only stores the bytes; nothing is parsed until Next is called.
void CBgapiStreamParser::Feed(const uint8_t* data, size_t size) {
    m_buffer.insert(m_buffer.end(), data, data + size);
}

// Hands out one message per call, so call it after each Feed until it returns nullopt; a single
// feed may hold several messages.
std::optional<BgapiMessage> CBgapiStreamParser::Next() {
    // Bytes with any technology bit set cannot start a header: 0x41 is dropped, while 0x00 to 0x07
    // and 0x80 to 0x87 stop the scan. The run is counted first and erased in one go, which moves
    // the rest of the buffer once.
    size_t skip = 0;
    while (m_buffer.size() - skip >= 1 && (m_buffer[skip] & 0x78) != 0) ++skip;
    if (skip) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(skip));
        m_nSkipped += skip;
    }
    // An incomplete message stays in the buffer untouched, and the next call starts again from the
    // same header.
    if (m_buffer.size() < BGAPI_HEADER_SIZE) return std::nullopt;
    // The reverse of PackBgapiHeader: 81 2C gives 0x100 | 0x2C = 300, so 304 bytes must be
    // waiting.
    const size_t length = (static_cast<size_t>(m_buffer[0] & 0x07) << 8) | m_buffer[1];
    if (m_buffer.size() < BGAPI_HEADER_SIZE + length) return std::nullopt;
    BgapiMessage message;
    message.bEvent = (m_buffer[0] & 0x80) != 0;
    message.nClass = m_buffer[2];
    message.nId = m_buffer[3];
    message.payload.assign(m_buffer.begin() + BGAPI_HEADER_SIZE,
                           m_buffer.begin() + static_cast<std::ptrdiff_t>(BGAPI_HEADER_SIZE + length));
    // Removes exactly this message; whatever follows is the start of the next one.
    m_buffer.erase(m_buffer.begin(),
                   m_buffer.begin() + static_cast<std::ptrdiff_t>(BGAPI_HEADER_SIZE + length));
    return message;
}

// ---- field readers ----

bool CBgapiReader::U8(uint8_t& v) {
    // The length is checked before anything is read, so a failed read changes neither v nor the
    // position. U16, Addr and Skip keep the same rule.
    if (Remaining() < 1) return false;
    v = m_p[m_pos++];
    return true;
}

bool CBgapiReader::I8(int8_t& v) {
    uint8_t u = 0;
    if (!U8(u)) return false;
    // Reinterprets the byte as two's complement: 0xC4 (196) becomes -60.
    v = static_cast<int8_t>(u);
    return true;
}

bool CBgapiReader::U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    v = static_cast<uint16_t>(m_p[m_pos] | (m_p[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool CBgapiReader::Addr(BdAddr& v) {
    if (Remaining() < 6) return false;
    std::copy_n(m_p.begin() + static_cast<std::ptrdiff_t>(m_pos), 6, v.begin());
    m_pos += 6;
    return true;
}

bool CBgapiReader::Array(std::vector<uint8_t>& v) {
    // The length byte is consumed even when the bytes it announces are not all there, so after a
    // failure the position no longer marks the start of the array. A length of 0 succeeds and
    // empties v.
    uint8_t n = 0;
    if (!U8(n)) return false;
    if (Remaining() < n) return false;
    v.assign(m_p.begin() + static_cast<std::ptrdiff_t>(m_pos),
             m_p.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
    m_pos += n;
    return true;
}

bool CBgapiReader::Skip(size_t n) {
    if (Remaining() < n) return false;
    m_pos += n;
    return true;
}

// The || chain reads the fields strictly in wire order and stops at the first that does not fit.
// The shortest accepted payload is 11 bytes, with an empty data array.
std::optional<BgapiScanResponse> ParseScanResponse(const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiScanResponse s;
    if (!r.I8(s.rssi) || !r.U8(s.packetType) || !r.Addr(s.sender) || !r.U8(s.addressType) ||
        !r.U8(s.bond) || !r.Array(s.data))
        return std::nullopt;
    return s;
}

std::optional<BgapiConnectionStatus> ParseConnectionStatus(const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiConnectionStatus s;
    // Only connection and flags are used; the address follows when present in full.
    if (!r.U8(s.connection) || !r.U8(s.flags)) return std::nullopt;
    // A failed Addr consumes nothing and is not an error here; the address is then all zeros.
    if (!r.Addr(s.address)) s.address = {};
    return s;
}

std::optional<BgapiGroupFound> ParseGroupFound(const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiGroupFound g;
    if (!r.U8(g.connection) || !r.U16(g.start) || !r.U16(g.end) || !r.Array(g.uuid))
        return std::nullopt;
    return g;
}

std::optional<BgapiFindInformationFound> ParseFindInformationFound(
    const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiFindInformationFound f;
    if (!r.U8(f.connection) || !r.U16(f.handle) || !r.Array(f.uuid)) return std::nullopt;
    return f;
}

std::optional<BgapiAttributeValue> ParseAttributeValue(const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiAttributeValue a;
    if (!r.U8(a.connection) || !r.U16(a.handle) || !r.U8(a.type) || !r.Array(a.value))
        return std::nullopt;
    return a;
}

std::optional<BgapiProcedureCompleted> ParseProcedureCompleted(
    const std::vector<uint8_t>& payload) {
    CBgapiReader r(payload);
    BgapiProcedureCompleted p;
    if (!r.U8(p.connection)) return std::nullopt;
    // Result and handle are not needed by the link; read them when present.
    if (r.U16(p.result)) r.U16(p.handle);
    return p;
}

AdvertisingSummary ParseAdvertisingData(const std::vector<uint8_t>& data) {
    AdvertisingSummary s;
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t length = data[pos];
        if (length == 0) break;
        // The length counts the type byte but not itself, so a structure takes 1 + length bytes.
        // With length 3 at position 0, four bytes are needed. Passing this test also keeps the
        // type read below within the data.
        if (pos + 1 + length > data.size()) break;  // runs past the data: end of the walk
        const uint8_t type = data[pos + 1];
        const uint8_t* body = data.data() + pos + 2;
        const size_t bodyLength = length - 1;
        if ((type == 0x02 || type == 0x03) && length > 1) {
            s.bHasServiceList = true;
            // Two bytes per 16-bit UUID, low byte first: 03 03 0F 18 yields the single service
            // 0x180F. A leftover odd byte is ignored.
            for (size_t i = 0; i + 1 < bodyLength; i += 2)
                s.services.push_back(static_cast<uint16_t>(body[i] | (body[i + 1] << 8)));
        } else if (type == 0x09) {
            s.bHasName = true;
            // Not NUL-terminated, so the length bounds the copy. A later name structure replaces
            // an earlier one.
            s.strName.assign(reinterpret_cast<const char*>(body), bodyLength);
        }
        pos += 1 + length;
    }
    return s;
}

namespace bgapi {
bool IsKnownMessage(bool event, uint8_t cls, uint8_t id) {
    // Also keeps the index into the ten-entry table below within range.
    if (cls > 9) return false;
    if (!event) return true;
    // Events per class in the version-1 lists: system, persistent store,
    // attribute database, connection, attribute client, security manager,
    // GAP, hardware, test, firmware update.
    static constexpr uint8_t kEventCount[10] = {7, 1, 3, 5, 7, 5, 2, 4, 0, 1};
    // Event ids count from 0, so class 6 with 2 events accepts ids 0 and 1, and class 8 accepts
    // none.
    return id < kEventCount[cls];
}
}  // namespace bgapi
