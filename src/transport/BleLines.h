// Text of a Bluetooth monitor cut into lines: a ZEFIR sends value lines such
// as "+1.234567e-03", a ZEFIR HQZ diagnostic lines with "ADC= ", "Pn= ",
// "Ti= ", "F= " and "CTin= ". Pure: text in, lines out.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Takes the text before the first "\n" out of pending (removing it and the
// "\n"), with "\r" and "\n" characters stripped from both ends. False when
// pending holds no "\n".
bool TakeBleLine(std::string& pending, std::string& line);
// Exactly 13 characters: sign, digit, ".", six digits, "e", sign, two digits.
bool IsZefirValueLine(const std::string& line);
// Contains all of "ADC= ", "Pn= ", "Ti= ", "F= ", "CTin= ".
bool IsHqzAdcLine(const std::string& line);

// The address of a Bluetooth device as shown and as a record file name
// ("%02x:…" most significant byte first; ":" replaced by "-" plus ".txt").
std::string FormatBleAddress(const std::array<uint8_t, 6>& lsbFirst);
std::string BleDeviceRecordName(const std::array<uint8_t, 6>& lsbFirst);
// Writes folder + record name with the two lines (each ended by "\r\n"),
// once: nothing when the file exists or a text is empty. True when written.
bool WriteBleDeviceRecord(const std::string& folder, const std::array<uint8_t, 6>& address,
                          const std::string& headName, const std::string& headSerial);
// Reads the two lines; false when there is no record.
bool ReadBleDeviceRecord(const std::string& folder, const std::array<uint8_t, 6>& address,
                         std::string& headName, std::string& headSerial);
// The selection list line of a device: " NAME (aa:bb:…)" or, with a record,
// "HEADNAME (SERIAL)".
std::string BleDeviceListLine(const std::string& folder, const std::array<uint8_t, 6>& address,
                              const std::string& name);
