/*
 * Handles the text side of the Bluetooth link: cutting received text into lines, recognising
 * measurement lines by their form, and keeping a small file per device with its head name and
 * serial. TakeBleLine works on a buffer the caller keeps between receptions. The record functions
 * share one file name, derived from the address, so a device recorded once can later be listed by
 * its head.
 */
#include "transport/BleLines.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

// Call repeatedly until it returns false; text without a newline stays in pending for the next
// reception. True with an empty line means a blank line was consumed, not that the buffer is
// exhausted.
bool TakeBleLine(std::string& pending, std::string& line) {
    const size_t nl = pending.find('\n');
    if (nl == std::string::npos) return false;
    line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    const size_t first = line.find_first_not_of("\r\n");
    if (first == std::string::npos) {
        line.clear();
        return true;
    }
    // Strips carriage returns at both ends but keeps those inside: "\r12\r" becomes "12".
    line = line.substr(first, line.find_last_not_of("\r\n") - first + 1);
    return true;
}

// Purely a check of form, so surrounding blanks or a three-digit exponent make it fail.
bool IsZefirValueLine(const std::string& line) {
    // sign, digit, ".", six digits, "e", sign, two digits: +1.234567e-03
    if (line.size() != 13) return false;
    auto sign = [](char c) { return c == '+' || c == '-'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!sign(line[0]) || !digit(line[1]) || line[2] != '.') return false;
    for (int i = 3; i < 9; ++i)
        if (!digit(line[i])) return false;
    return line[9] == 'e' && sign(line[10]) && digit(line[11]) && digit(line[12]);
}

// All five keys must occur, each with its trailing blank, but their order and the values behind
// them are not checked.
bool IsHqzAdcLine(const std::string& line) {
    for (const char* key : {"ADC= ", "Pn= ", "Ti= ", "F= ", "CTin= "})
        if (line.find(key) == std::string::npos) return false;
    return true;
}

std::string FormatBleAddress(const std::array<uint8_t, 6>& a) {
    char text[18];
    // The array holds the least significant byte first, so it is printed backwards: bytes 01 02 03
    // 04 05 06 read 06:05:04:03:02:01. That is 17 characters plus the NUL.
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[5], a[4], a[3], a[2],
                  a[1], a[0]);
    return text;
}

std::string BleDeviceRecordName(const std::array<uint8_t, 6>& address) {
    std::string name = FormatBleAddress(address);
    // Windows does not allow a colon in a file name.
    for (char& c : name)
        if (c == ':') c = '-';
    return name + ".txt";
}

bool WriteBleDeviceRecord(const std::string& folder, const std::array<uint8_t, 6>& address,
                          const std::string& headName, const std::string& headSerial) {
    if (folder.empty() || headName.empty() || headSerial.empty()) return false;
    // The name is appended directly, so folder must already end with a separator.
    const std::string path = folder + BleDeviceRecordName(address);
    std::error_code ec;
    // An existing record is never overwritten, and false is returned then too, so false does not
    // always mean a failed write. The error code form keeps exists from throwing.
    if (std::filesystem::exists(path, ec)) return false;
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    out << headName << "\r\n" << headSerial << "\r\n";
    return static_cast<bool>(out);
}

bool ReadBleDeviceRecord(const std::string& folder, const std::array<uint8_t, 6>& address,
                         std::string& headName, std::string& headSerial) {
    if (folder.empty()) return false;
    std::ifstream in(folder + BleDeviceRecordName(address), std::ios::binary);
    if (!in) return false;
    std::getline(in, headName);
    std::getline(in, headSerial);
    // getline removes the newline, but in binary mode the carriage return written before it
    // remains.
    for (std::string* s : {&headName, &headSerial})
        while (!s->empty() && (s->back() == '\r' || s->back() == '\n')) s->pop_back();
    return true;
}

std::string BleDeviceListLine(const std::string& folder, const std::array<uint8_t, 6>& address,
                              const std::string& name) {
    std::string headName, headSerial;
    if (ReadBleDeviceRecord(folder, address, headName, headSerial))
        return headName + " (" + headSerial + ")";
    // Without a record the line starts with a blank and shows the advertised name and the address
    // instead.
    return " " + name + " (" + FormatBleAddress(address) + ")";
}
