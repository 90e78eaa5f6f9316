/*
 * Renders packets as one line of trace text and passes it to the trace. Both Trace functions check
 * that tracing is on, then have BgapiTraceText write the hex bytes, append the name from
 * BgapiMessageName and, for attribute writes and values, quote the carried text. Names come from a
 * fixed table, with a numeric form for pairs it does not hold.
 */
#include "transport/BgapiTrace.h"

#include <cstdio>

#include "platform/Trace.h"

namespace {
// Returns nullptr for a pair not in the table. Commands and their responses share an entry,
// because both have the event flag clear; the caller's prefix tells them apart.
const char* KnownName(bool event, uint8_t cls, uint8_t id) {
    struct Entry {
        bool event;
        uint8_t cls, id;
        const char* name;
    };
    static constexpr Entry kNames[] = {
        {true, 0, 0, "system_boot"},
        {false, 3, 0, "connection_disconnect"},
        {true, 3, 0, "connection_status"},
        {true, 3, 4, "connection_disconnected"},
        {false, 4, 1, "attclient_read_by_group_type"},
        {false, 4, 3, "attclient_find_information"},
        {false, 4, 5, "attclient_attribute_write"},
        {false, 4, 6, "attclient_write_command"},
        {true, 4, 1, "attclient_procedure_completed"},
        {true, 4, 2, "attclient_group_found"},
        {true, 4, 4, "attclient_find_information_found"},
        {true, 4, 5, "attclient_attribute_value"},
        {false, 6, 2, "gap_discover"},
        {false, 6, 3, "gap_connect_direct"},
        {false, 6, 4, "gap_end_procedure"},
        {true, 6, 0, "gap_scan_response"},
    };
    for (const Entry& e : kNames)
        if (e.event == event && e.cls == cls && e.id == id) return e.name;
    return nullptr;
}
}  // namespace

std::string BgapiMessageName(bool event, uint8_t cls, uint8_t id, bool response) {
    // The event flag wins, so response matters only for non-events.
    const char* kind = event ? "evt_" : response ? "rsp_" : "cmd_";
    if (const char* name = KnownName(event, cls, id)) return kind + std::string(name);
    char text[40];
    std::snprintf(text, sizeof text, "%sclass%u_id%u", kind, cls, id);
    return text;
}

std::string BgapiTraceText(const uint8_t* packet, size_t size, bool fromDongle) {
    std::string out;
    out.reserve(size * 3 + 48);
    // Room for a blank, two hex digits and the terminating NUL.
    char hex[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", packet[i]);
        out += hex;
    }
    // Class and id are bytes 2 and 3, so a shorter packet must leave before they are read.
    if (size < BGAPI_HEADER_SIZE) return out + "  (incomplete header)";
    const bool event = (packet[0] & 0x80) != 0;
    const uint8_t cls = packet[2], id = packet[3];
    out += "  ";
    out += BgapiMessageName(event, cls, id, fromDongle);
    // Text carried by an attribute write (connection, handle, array) or an
    // attribute value event (connection, handle, type, array).
    const bool write = !event && !fromDongle && cls == 4 && (id == 5 || id == 6);
    const bool value = event && cls == 4 && id == 5;
    if (write || value) {
        // Position of the array's length byte: 4 + 3 = 7 for a write, 4 + 4 = 8 for a value, which
        // has the extra type byte.
        const size_t lengthAt = BGAPI_HEADER_SIZE + (write ? 3 : 4);
        if (lengthAt < size) {
            const size_t length = packet[lengthAt];
            // The length byte may claim more than the packet holds, so the quoted text is cut to
            // the bytes really present.
            const size_t available = size - lengthAt - 1;
            out += ' ';
            out += TraceQuote(packet + lengthAt + 1, length < available ? length : available);
        }
    }
    return out;
}

void TraceBgapiSent(const std::vector<uint8_t>& packet) {
    if (TraceEnabled()) TraceLine(TraceDirection::Sent, "ble", BgapiTraceText(packet.data(), packet.size(), false));
}

void TraceBgapiReceived(const BgapiMessage& message) {
    if (!TraceEnabled()) return;
    // The parser has already split the message, so it is packed again to show its wire bytes,
    // header included.
    const std::vector<uint8_t> packet = PackBgapiMessage(message);
    TraceLine(TraceDirection::Received, "ble", BgapiTraceText(packet.data(), packet.size(), true));
}
