// The wire trace's line format, its quoting, BGAPI packet decoding, what
// happens when the file cannot be written, and the serial-permission hint.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "platform/Trace.h"
#include "transport/BgapiCodec.h"
#include "transport/BgapiTrace.h"

namespace {
// Opens the file anew on each call, so it sees what has reached the file so far, even while the
// trace is still running. A file that can't be opened gives no lines.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WireTrace : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kestrava-trace-XXXXXX";
        // mkstemp creates the file and opens it. The name is all the tests need, so the descriptor
        // is closed and StartTrace opens the file itself.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = name;
    }
    void TearDown() override {
        // The trace and its failure handler belong to the process, not to this object. The trace
        // is stopped before its file is removed, and the handler is cleared because a test's
        // handler refers to that test's local variables.
        StopTrace();
        SetTraceFailureHandler(nullptr);
        std::remove(m_path.c_str());
    }
    std::string m_path;
};

TEST(TraceQuote, PrintableAsIsOthersEscaped) {
    // The case with a zero byte passes its length of 4 explicitly, since a plain literal would end
    // at the zero.
    struct Case {
        std::string bytes, quoted;
    } cases[] = {
        {"*VER", "\"*VER\""},
        {"1.5E+00\r\n", "\"1.5E+00\\r\\n\""},
        {std::string("\x00\x7f\xff\t", 4), "\"\\x00\\x7f\\xff\\t\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(TraceQuote(c.bytes.data(), c.bytes.size()), c.quoted);
}

TEST_F(WireTrace, OneLinePerCallWithTimeDirectionAndLink) {
    std::string error;
    ASSERT_TRUE(StartTrace(m_path, error)) << error;
    TraceEvent("connect serial /dev/ttyUSB0 at 115200 baud");
    TraceBytes(TraceDirection::Sent, "serial", "*VER", 4);
    TraceBytes(TraceDirection::Received, "tcp", "TALVEN\r\n", 8);
    TraceBytes(TraceDirection::Received, "serial", "", 0);  // an empty read is not a line
    TraceLine(TraceDirection::Sent, "ble", "00 01 06 02 01  cmd_gap_discover");
    // Lines are on disk as soon as they are traced, before the trace stops.
    const auto lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 4u);
    // A line holds the seconds with three decimals, an arrow or -- for the direction, the link and
    // the text, with padding allowed before the time and after the link.
    const std::regex format(R"( *(\d+\.\d{3}) (->|<-|--) (\S+) +(.*))");
    const char* expected[][3] = {{"--", "event", "connect serial /dev/ttyUSB0 at 115200 baud"},
                                 {"->", "serial", "\"*VER\""},
                                 {"<-", "tcp", "\"TALVEN\\r\\n\""},
                                 {"->", "ble", "00 01 06 02 01  cmd_gap_discover"}};
    // Starting below zero lets the first line pass at 0.000. After that the times may repeat but
    // not go back.
    double last = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_GE(std::stod(m[1]), last);
        last = std::stod(m[1]);
        EXPECT_EQ(m[2], expected[i][0]);
        EXPECT_EQ(m[3], expected[i][1]);
        EXPECT_EQ(m[4], expected[i][2]);
    }
}

TEST_F(WireTrace, HeaderIsTheFirstLineAndOneLine) {
    std::string error;
    // The line break in the command line has to become a space, or the header would take up two
    // lines.
    ASSERT_TRUE(StartTrace(m_path, error, "kestrava-cli 1.0, 2026-12-16T14:02:11.123+01:00, command line: a\nb"))
        << error;
    TraceEvent("connect serial /dev/ttyUSB0 at 115200 baud");
    const auto lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "# kestrava-cli 1.0, 2026-12-16T14:02:11.123+01:00, command line: a b");
    EXPECT_NE(lines[1].find("-- event  connect serial"), std::string::npos) << lines[1];
}

TEST_F(WireTrace, LostLinkOnceUntilTheNextConnect) {
    std::string error;
    ASSERT_TRUE(StartTrace(m_path, error));
    // A length of -1 stands for a failed read, unlike 0, which is just an empty one. A port that
    // has gone may fail on every poll, so five failures give a single line.
    for (int i = 0; i < 5; ++i) TraceBytes(TraceDirection::Received, "serial", nullptr, -1);
    TraceEvent("connect serial /dev/ttyUSB0 at 9600 baud");
    TraceBytes(TraceDirection::Received, "serial", nullptr, -1);
    TraceBytes(TraceDirection::Received, "serial", nullptr, -1);
    const auto lines = ReadLines(m_path);
    // The first loss, the connect and the second loss. The connect event makes the next failure
    // count as new, and the repeat after it is dropped again.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("-- event  lost link: serial read failed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("lost link"), std::string::npos) << lines[2];
}

TEST_F(WireTrace, UnwritableFileIsReportedOnceAndTracingStops) {
    std::vector<std::string> reports;
    SetTraceFailureHandler([&](const std::string& text) { reports.push_back(text); });
    std::string error;
    // /dev/full can be opened, but every write to it fails for lack of space. Starting therefore
    // succeeds, and the trouble shows with the first line traced.
    ASSERT_TRUE(StartTrace("/dev/full", error)) << error;
    for (int i = 0; i < 10; ++i) TraceBytes(TraceDirection::Received, "serial", "1.0E+00\r\n", 9);
    // The first failure turns tracing off, so the nine calls after it have nothing to report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("/dev/full"), std::string::npos);
    EXPECT_FALSE(TraceEnabled());

    // Here the file can't even be opened, so the start itself fails and the error text names the
    // path.
    EXPECT_FALSE(StartTrace("/nonexistent-folder/trace.txt", error));
    EXPECT_NE(error.find("/nonexistent-folder/trace.txt"), std::string::npos);
    EXPECT_FALSE(TraceEnabled());
}

TEST(BgapiTraceText, NamesAndCarriedText) {
    const auto write = BgapiAttributeWrite(0, 0x12, {'*', 'V', 'E', 'R'});
    const std::string w = BgapiTraceText(write.data(), write.size(), false);
    // The second byte, 08, is the payload length: one byte for the connection, two for the handle
    // 0x12 with the low byte first, one for the text length and four for the text. Twelve bytes in
    // hex with spaces between them make the 35 characters compared.
    EXPECT_EQ(w.substr(0, 35), "00 08 04 06 00 12 00 04 2a 56 45 52");
    EXPECT_NE(w.find("  cmd_attclient_write_command \"*VER\""), std::string::npos) << w;

    BgapiMessage value{true, 4, 5, {0x00, 0x12, 0x00, 0x01, 0x05, '1', '.', '5', '\r', '\n'}};
    const auto v = PackBgapiMessage(value);
    EXPECT_NE(BgapiTraceText(v.data(), v.size(), true).find("evt_attclient_attribute_value \"1.5\\r\\n\""),
              std::string::npos);

    // A declared length beyond the packet shows what is there, no more.
    std::vector<uint8_t> cut = v;
    // Byte 8 is the length of the carried text, after four header bytes, the connection, the
    // two-byte handle and the type. It now claims 200 bytes where five follow.
    cut[8] = 200;
    EXPECT_NE(BgapiTraceText(cut.data(), cut.size(), true).find("\"1.5\\r\\n\""), std::string::npos);

    const auto response = PackBgapiMessage(BgapiMessage{false, 6, 2, {0, 0}});
    // The same class and id, 6 and 2, name a command when sent and a response when received, so
    // the direction flag decides the prefix.
    EXPECT_NE(BgapiTraceText(response.data(), response.size(), true).find("rsp_gap_discover"),
              std::string::npos);
    // A message missing from the name table is shown by its numbers instead.
    EXPECT_EQ(BgapiMessageName(false, 9, 7), "cmd_class9_id7");
    // Two bytes don't make up the four-byte header, so no class or id can be read from them.
    const uint8_t shortPacket[2] = {0x80, 0x01};
    EXPECT_NE(BgapiTraceText(shortPacket, 2, true).find("incomplete"), std::string::npos);
}

TEST(SerialPermission, MessageNamesTheDeviceGroupAndTheCommand) {
    char name[] = "/tmp/kestrava-tty-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = name;
    // Give the node a group other than ours where we may (tests often run as root).
    std::string expectedGroup;
    // Changing the group to dialout works for root or a member of that group. If it fails, the
    // file keeps the group it was created with, which the test takes to be its own effective
    // group.
    if (const group* dialout = getgrnam("dialout"); dialout && chown(name, -1, dialout->gr_gid) == 0) {
        expectedGroup = "dialout";
    } else if (const group* own = getgrgid(getegid())) {
        expectedGroup = own->gr_name;
    }
    ASSERT_FALSE(expectedGroup.empty());
    // mkstemp creates the file with mode 0600. The advice to join needs read and write for the
    // group, so the mode is widened here.
    ASSERT_EQ(chmod(name, 0660), 0);
    EXPECT_EQ(SerialDeviceGroup(path), expectedGroup);
    const std::string text = DescribeSerialOpenError(SerialOpenError::AccessDenied, path);
    EXPECT_NE(text.find("group " + expectedGroup), std::string::npos) << text;
    EXPECT_NE(text.find("sudo usermod -aG " + expectedGroup + " $USER"), std::string::npos) << text;
    std::remove(name);
    // A node that cannot be read falls back to the usual group.
    EXPECT_EQ(SerialDeviceGroup("/nonexistent/ttyUSB9"), "dialout");
}

// Joining the group is advised only when the group may read and write the
// port and is not root; otherwise the owner, group and mode are named and the
// udev rule of the README's troubleshooting section is pointed to.
TEST(SerialPermission, GroupAdviceOnlyWhereTheGroupCanOpenThePort) {
    const group* dialout = getgrnam("dialout");
    // Root is needed because the cases give the file to root and to groups the user may not belong
    // to.
    if (geteuid() != 0 || !dialout)
        GTEST_SKIP() << "needs root and a dialout group to set the node's group";
    struct Case {
        gid_t gid;
        mode_t mode;
        bool joinAdvised;
        const char* groupName;
        // Stays null where joining is advised, because the loop moves on before it would use the
        // text.
        const char* modeText;
    } cases[] = {
        {dialout->gr_gid, 0660, true, "dialout", nullptr},
        {dialout->gr_gid, 0666, true, "dialout", nullptr},
        {dialout->gr_gid, 0600, false, "dialout", "0600"},
        {dialout->gr_gid, 0640, false, "dialout", "0640"},  // the group may read but not write
        {dialout->gr_gid, 0620, false, "dialout", "0620"},  // a pseudo-terminal's usual mode
        {0, 0660, false, "root", "0660"},                   // joining root is no advice
    };
    for (const Case& c : cases) {
        char name[] = "/tmp/kestrava-tty-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(chown(name, 0, c.gid), 0);
        // chmod sets the mode exactly, whatever the umask is.
        ASSERT_EQ(chmod(name, c.mode), 0);
        const std::string text = DescribeSerialOpenError(SerialOpenError::AccessDenied, name);
        // The message is already made, so the file can go before the checks, and a failed check
        // leaves nothing behind in /tmp.
        std::remove(name);
        // Added to each failure message to tell the cases apart. The mode appears in decimal
        // there, so 0660 reads 432.
        const std::string row =
            std::string(c.groupName) + " " + std::to_string(c.mode) + ": " + text;
        // rfind with position 0 looks at the start of the text alone, so the message has to begin
        // with these words and the path.
        EXPECT_EQ(text.rfind(std::string("Permission denied on ") + name, 0), 0u) << row;
        // Checks both directions: the command is present where joining helps and absent where it
        // would not.
        EXPECT_EQ(text.find("usermod") != std::string::npos, c.joinAdvised) << row;
        if (c.joinAdvised) continue;
        EXPECT_NE(text.find(std::string("the user root and the group ") + c.groupName +
                            " with mode " + c.modeText),
                  std::string::npos)
            << row;
        EXPECT_NE(text.find("udev rule"), std::string::npos) << row;
        EXPECT_NE(text.find("Troubleshooting in the README"), std::string::npos) << row;
    }
    // A node that cannot be examined still gets the pointer to the README.
    EXPECT_NE(DescribeSerialOpenError(SerialOpenError::AccessDenied, "/nonexistent/ttyUSB9")
                  .find("README"),
              std::string::npos);
}
}  // namespace
