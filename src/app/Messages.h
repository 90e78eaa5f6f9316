// The private messages addressed to the main frame: numbers and payloads.
// Messages that carry a pointer are sent (the producer waits for the
// handler); payload-free notifications are posted.
#pragma once

#include <cstdint>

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
constexpr uint32_t WM_SOCKET_DATA = 0xC8;                    // post 0, 0
constexpr uint32_t WM_SOCKET_CLOSED = 0xC9;                  // post 0, 0
