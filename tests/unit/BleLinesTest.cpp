/*
 * Checks the text side of the Bluetooth transport: which lines pass as readings or diagnostics,
 * how lines are cut from received text, and how an address becomes a display string, a file name
 * and a list entry. The record test uses a real folder and its steps depend on their order, since
 * the list entry changes once the record is written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "transport/BleLines.h"

namespace {
TEST(BleLines, ZefirValueLineValidation) {
    // Length alone cannot decide: "+1.23456e-003" has 13 characters, as a valid line does, but its
    // digits are misplaced.
    struct Case {
        const char* line;
        bool valid;
    } cases[] = {
        {"+1.234567e-03", true},  {"-9.000000e+12", true}, {"+1.234567E-03", false},
        {"1.234567e-03", false},  {"+1.234567e-3", false}, {"+1.23456e-003", false},
        {"+1,234567e-03", false}, {"+1.234567e-03 ", false}, {"", false},
        {"+a.234567e-03", false}, {"+1.234567x-03", false}, {"+1.234567e*03", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsZefirValueLine(c.line), c.valid) << c.line;
}

TEST(BleLines, HqzDiagnosticLine) {
    EXPECT_TRUE(IsHqzAdcLine("ADC= 12 Pn= 1.0 Pw= 2.0 Ti= 3.0 F= 4.0 CTin= 5.0"));
    EXPECT_FALSE(IsHqzAdcLine("ADC= 12 Pn= 1.0 Pw= 2.0 Ti= 3.0 F= 4.0"));
    EXPECT_FALSE(IsHqzAdcLine("+1.234567e-03"));
}

TEST(BleLines, CuttingKeepsThePartialLine) {
    std::string pending = "\r\n+1.234567e-03\r\n+2.0";
    std::string line;
    ASSERT_TRUE(TakeBleLine(pending, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(TakeBleLine(pending, line));
    EXPECT_EQ(line, "+1.234567e-03");
    // "+2.0" has no line break yet, so the cut fails and leaves it pending.
    EXPECT_FALSE(TakeBleLine(pending, line));
    EXPECT_EQ(pending, "+2.0");
}

TEST(BleDeviceRecord, NameListLineAndWriteOnce) {
    // The bytes are held lowest first, so the text form prints them in reverse.
    const std::array<uint8_t, 6> address{0xcc, 0xbb, 0xaa, 0x80, 0x07, 0x00};
    EXPECT_EQ(FormatBleAddress(address), "00:07:80:aa:bb:cc");
    EXPECT_EQ(BleDeviceRecordName(address), "00-07-80-aa-bb-cc.txt");

    const auto folder = std::filesystem::temp_directory_path() /
                        ("ble-record-" + std::to_string(::getpid()));
    // Leftovers under a reused process id would make the first write fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string dir = folder.string() + "/";

    EXPECT_EQ(BleDeviceListLine(dir, address, "ZEFIR 1"), " ZEFIR 1 (00:07:80:aa:bb:cc)");
    // An empty second text is refused and leaves no file, or the next write would fail.
    EXPECT_FALSE(WriteBleDeviceRecord(dir, address, "HEAD", ""));
    EXPECT_TRUE(WriteBleDeviceRecord(dir, address, "ZF-30A", "123456"));
    EXPECT_FALSE(WriteBleDeviceRecord(dir, address, "OTHER", "999"));  // written once
    std::ifstream in(dir + "00-07-80-aa-bb-cc.txt", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "ZF-30A\r\n123456\r\n");
    EXPECT_EQ(BleDeviceListLine(dir, address, "ZEFIR 1"), "ZF-30A (123456)");
    std::filesystem::remove_all(folder);
}
}  // namespace
