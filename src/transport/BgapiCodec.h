// BGAPI (version 1) messages of the Bluetooth LE dongle: packing of the
// commands the link sends and parsing of the messages the dongle returns.
//
//   byte 0   bit 7    message type: 0 command/response, 1 event
//            bits 6-3 technology: 0000 = Bluetooth LE
//            bits 2-0 high 3 bits of the payload length
//   byte 1            low 8 bits of the payload length
//   byte 2            class
//   byte 3            id
//   byte 4…           payload: little-endian fields; a byte array is one
//                     length byte and that many bytes; an address is six
//                     bytes, least-significant byte first
//
// Everything here is pure: bytes in, messages and fields out, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using BdAddr = std::array<uint8_t, 6>;  // least-significant byte first, as on the wire

constexpr size_t BGAPI_HEADER_SIZE = 4;
constexpr size_t BGAPI_MAX_PAYLOAD = 0x7FF;  // 11 bits of length

struct BgapiMessage {
    bool bEvent = false;
    uint8_t nClass = 0;
    uint8_t nId = 0;
    std::vector<uint8_t> payload;
};

// ---- packing ----
// One field of a command payload.
struct BgapiField {
    enum Kind { U8, U16, ARRAY, ADDR } kind;
    uint16_t value = 0;
    std::vector<uint8_t> bytes;  // ARRAY (at most 255) and ADDR (6)
    static BgapiField Byte(uint8_t v) { return {U8, v, {}}; }
    static BgapiField Word(uint16_t v) { return {U16, v, {}}; }
    static BgapiField Array(std::vector<uint8_t> b) { return {ARRAY, 0, std::move(b)}; }
    static BgapiField Address(const BdAddr& a) { return {ADDR, 0, {a.begin(), a.end()}}; }
};
// Builds header + payload of a command. Empty when a field cannot be packed
// (an array above 255 bytes, an address not of 6 bytes, a payload above 2047).
std::vector<uint8_t> PackBgapiCommand(uint8_t cls, uint8_t id, const std::vector<BgapiField>& fields);
// Header bytes of a message (type, class, id, payload length).
std::array<uint8_t, 4> PackBgapiHeader(bool event, uint8_t cls, uint8_t id, size_t payloadLength);
// A whole message (used by the dongle emulation for responses and events).
std::vector<uint8_t> PackBgapiMessage(const BgapiMessage& message);

// The commands of the link.
std::vector<uint8_t> BgapiGapDiscover(uint8_t mode);
std::vector<uint8_t> BgapiGapConnectDirect(const BdAddr& address, uint8_t addressType,
                                           uint16_t intervalMin, uint16_t intervalMax,
                                           uint16_t timeout, uint16_t latency);
std::vector<uint8_t> BgapiGapEndProcedure();
std::vector<uint8_t> BgapiDisconnect(uint8_t connection);
std::vector<uint8_t> BgapiReadByGroupType(uint8_t connection, uint16_t start, uint16_t end,
                                          uint16_t uuid);
std::vector<uint8_t> BgapiFindInformation(uint8_t connection, uint16_t start, uint16_t end);
std::vector<uint8_t> BgapiAttributeWrite(uint8_t connection, uint16_t handle,
                                         const std::vector<uint8_t>& data);

// ---- stream parsing ----
// Cuts a byte stream into messages. Copes with a message split over several
// feeds, with junk before a header (skipped byte by byte until a plausible
// header: technology 0 and class at most 9) and keeps at most one message's
// worth of bytes waiting.
class CBgapiStreamParser {
public:
    void Feed(const uint8_t* data, size_t size);
    // The next complete message, if any.
    std::optional<BgapiMessage> Next();
    size_t Pending() const { return m_buffer.size(); }
    size_t SkippedBytes() const { return m_nSkipped; }
    void Reset() { m_buffer.clear(); }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_nSkipped = 0;
};
bool IsPlausibleBgapiHeader(const uint8_t* header);

// ---- field readers (pure; nullopt when a declared length runs past the payload) ----
class CBgapiReader {
public:
    explicit CBgapiReader(const std::vector<uint8_t>& payload) : m_p(payload) {}
    bool U8(uint8_t& v);
    bool I8(int8_t& v);
    bool U16(uint16_t& v);
    bool Addr(BdAddr& v);
    bool Array(std::vector<uint8_t>& v);
    bool Skip(size_t n);
    size_t Remaining() const { return m_p.size() - m_pos; }

private:
    const std::vector<uint8_t>& m_p;
    size_t m_pos = 0;
};

struct BgapiScanResponse {
    int8_t rssi = 0;
    uint8_t packetType = 0;
    BdAddr sender{};
    uint8_t addressType = 0;
    uint8_t bond = 0;
    std::vector<uint8_t> data;
};
struct BgapiConnectionStatus {
    uint8_t connection = 0;
    uint8_t flags = 0;
    BdAddr address{};
};
struct BgapiGroupFound {
    uint8_t connection = 0;
    uint16_t start = 0, end = 0;
    std::vector<uint8_t> uuid;
};
struct BgapiFindInformationFound {
    uint8_t connection = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> uuid;
};
struct BgapiAttributeValue {
    uint8_t connection = 0;
    uint16_t handle = 0;
    uint8_t type = 0;
    std::vector<uint8_t> value;
};
struct BgapiProcedureCompleted {
    uint8_t connection = 0;
    uint16_t result = 0;
    uint16_t handle = 0;
};
std::optional<BgapiScanResponse> ParseScanResponse(const std::vector<uint8_t>& payload);
std::optional<BgapiConnectionStatus> ParseConnectionStatus(const std::vector<uint8_t>& payload);
std::optional<BgapiGroupFound> ParseGroupFound(const std::vector<uint8_t>& payload);
std::optional<BgapiFindInformationFound> ParseFindInformationFound(
    const std::vector<uint8_t>& payload);
std::optional<BgapiAttributeValue> ParseAttributeValue(const std::vector<uint8_t>& payload);
std::optional<BgapiProcedureCompleted> ParseProcedureCompleted(const std::vector<uint8_t>& payload);

// Advertising data: structures of (length counting type and data, type, data).
// A structure whose end lies beyond the data ends the walk.
struct AdvertisingSummary {
    bool bHasServiceList = false;  // type 2 or 3 with length above 1
    bool bHasName = false;         // type 9
    std::string strName;
    std::vector<uint16_t> services;
};
AdvertisingSummary ParseAdvertisingData(const std::vector<uint8_t>& data);

// Event and class numbers used by the link.
namespace bgapi {
constexpr uint8_t CLASS_CONNECTION = 3, CLASS_ATTCLIENT = 4, CLASS_GAP = 6;
constexpr uint8_t EVT_CONNECTION_STATUS = 0, EVT_CONNECTION_DISCONNECTED = 4;
constexpr uint8_t EVT_PROCEDURE_COMPLETED = 1, EVT_GROUP_FOUND = 2,
                  EVT_FIND_INFORMATION_FOUND = 4, EVT_ATTRIBUTE_VALUE = 5;
constexpr uint8_t EVT_SCAN_RESPONSE = 0;
constexpr uint8_t CMD_GAP_DISCOVER = 2, CMD_GAP_CONNECT_DIRECT = 3, CMD_GAP_END_PROCEDURE = 4;
constexpr uint8_t CMD_DISCONNECT = 0;
constexpr uint8_t CMD_READ_BY_GROUP_TYPE = 1, CMD_FIND_INFORMATION = 3, CMD_ATTRIBUTE_WRITE = 6;
// Whether a class/id pair belongs to the published message lists (events by
// id range per class; responses by class only).
bool IsKnownMessage(bool event, uint8_t cls, uint8_t id);
}  // namespace bgapi
