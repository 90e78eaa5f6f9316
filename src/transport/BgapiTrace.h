// BGAPI packets as the wire trace shows them: the bytes in hexadecimal, the
// message's name and, for attribute writes and values, the text they carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/BgapiCodec.h"

// "cmd_attclient_write_command", "evt_gap_scan_response", "rsp_class6_id9" …
std::string BgapiMessageName(bool event, uint8_t cls, uint8_t id, bool response = false);
// "00 08 04 06 00 12 00 04 2a 56 45 52  cmd_attclient_write_command \"*VER\"";
// a command/response packet coming from the dongle is a response ("rsp_…").
std::string BgapiTraceText(const uint8_t* packet, size_t size, bool fromDongle);

// Trace a packet written to or read from the dongle (no cost when the trace is off).
void TraceBgapiSent(const std::vector<uint8_t>& packet);
void TraceBgapiReceived(const BgapiMessage& message);
