// The private messages addressed to the main frame: numbers and payloads.
// Messages that carry data are sent (the producer waits for the handler, so
// the payload it points at stays valid for the call); payload-free
// notifications are posted.
//
// Each message that carries data has its payload type in MessagePayload
// below. SendPayload() and PayloadOf() are the only places where a payload
// turns into the bus's integer and back, so a message number paired with
// the wrong type does not compile.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/FrameBus.h"

struct BinarySampleRecord;
struct FrameBatch;

constexpr uint32_t WM_USER = 0x400;

constexpr uint32_t WM_SHOW_DISPLAY_PANEL = WM_USER + 1;      // send 0, 0
constexpr uint32_t WM_CLEAR_DISPLAY_DATA = WM_USER + 2;      // send all?, -
constexpr uint32_t WM_TOGGLE_STATISTICS_ALL = WM_USER + 3;   // send 0, 0
constexpr uint32_t WM_SAVE_DISPLAY_BITMAP = WM_USER + 4;     // send 0, 0
constexpr uint32_t WM_SAMPLE_ARRIVED = WM_USER + 5;          // send 0, const std::string* line
constexpr uint32_t WM_BINARY_SAMPLE = WM_USER + 9;           // send overrange, BinarySampleRecord*
constexpr uint32_t WM_SET_MOVING_AVERAGE = WM_USER + 10;     // send on, period seconds
constexpr uint32_t WM_STATUS_SAMPLE_ARRIVED = WM_USER + 11;  // send 0, const std::string* line
constexpr uint32_t WM_BLE_VALUE_LINE = WM_USER + 13;         // send 0, const std::string* line
constexpr uint32_t WM_ETHERNET_VALUE_LINE = WM_USER + 14;    // send 0, const std::string* line
constexpr uint32_t WM_BINARY_SAMPLE_BATCH = WM_USER + 16;    // send count, FrameBatch*
constexpr uint32_t WM_BINARY_SAMPLE_PLAIN = WM_USER + 17;    // send 0, BinarySampleRecord*
constexpr uint32_t WM_BLE_ADC_LINE = WM_USER + 18;           // send 0, const std::string* line
constexpr uint32_t WM_LINK_LOST = WM_USER + 19;              // post 0, 0 (the channel's link went away)
constexpr uint32_t WM_LINK_STALLED = WM_USER + 20;           // post 0, 0 (the monitor's stream fell silent)
constexpr uint32_t WM_LINK_RESUMED = WM_USER + 21;           // post 0, 0 (values arrive again after a stall)
constexpr uint32_t WM_CANCEL_RECONNECT = WM_USER + 22;       // post channel, 0 (the user stops waiting for a monitor)
constexpr uint32_t WM_SELECT_CHANNEL = WM_USER + 23;         // send channel, 0 (a click on a monitor's band)
constexpr uint32_t WM_SOCKET_DATA = 0xC8;                    // post 0, 0
constexpr uint32_t WM_SOCKET_CLOSED = 0xC9;                  // post 0, 0

// The payload types: what lParam points at. Messages without an entry carry
// no payload (their parameters, if any, are plain numbers).
template <uint32_t Msg>
struct MessagePayload {
    using Type = void;
};
template <> struct MessagePayload<WM_SAMPLE_ARRIVED> { using Type = std::string; };
template <> struct MessagePayload<WM_STATUS_SAMPLE_ARRIVED> { using Type = std::string; };
template <> struct MessagePayload<WM_BLE_VALUE_LINE> { using Type = std::string; };
template <> struct MessagePayload<WM_BLE_ADC_LINE> { using Type = std::string; };
template <> struct MessagePayload<WM_ETHERNET_VALUE_LINE> { using Type = std::string; };
template <> struct MessagePayload<WM_BINARY_SAMPLE> { using Type = BinarySampleRecord; };
template <> struct MessagePayload<WM_BINARY_SAMPLE_PLAIN> { using Type = BinarySampleRecord; };
template <> struct MessagePayload<WM_BINARY_SAMPLE_BATCH> { using Type = FrameBatch; };

template <uint32_t Msg>
using PayloadType = typename MessagePayload<Msg>::Type;

// Sends message Msg with its payload; returns the handler's result.
// (A message without a payload has no SendPayload: "const void&" cannot be formed.)
template <uint32_t Msg>
intptr_t SendPayload(CFrameBus& bus, uintptr_t wParam, const PayloadType<Msg>& payload) {
    return bus.SendMessage(Msg, wParam, reinterpret_cast<intptr_t>(&payload));
}

// The payload of message Msg in a handler's lParam (null when none was given).
template <uint32_t Msg>
const PayloadType<Msg>* PayloadOf(intptr_t lParam) {
    static_assert(!std::is_void_v<PayloadType<Msg>>, "this message carries no payload");
    return reinterpret_cast<const PayloadType<Msg>*>(lParam);
}

// A bus handler for message Msg that hands fn(wParam, payload) the typed
// payload; a message that arrives without one is ignored.
template <uint32_t Msg, class Fn>
auto PayloadHandler(Fn fn) {
    return [fn = std::move(fn)](uintptr_t wParam, intptr_t lParam) -> intptr_t {
        const PayloadType<Msg>* payload = PayloadOf<Msg>(lParam);
        if (!payload) return 0;
        return fn(wParam, *payload);
    };
}
