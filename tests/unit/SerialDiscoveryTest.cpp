/*
 * Checks how devices on serial ports are found: naming the model from a reply, choosing the ports
 * worth trying, and scanning them. CSerialDevice gets its port list from the m_listPorts callback,
 * which the tests replace to be independent of the machine. EnumerateDevices turns that list into
 * display names, and IsCandidatePort looks a port up in these names or among the standard ports.
 * ScanPorts then opens the ports and leaves its results in Entries and Failures.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/SerialPort.h"
#include "transport/SerialDiscovery.h"

namespace {
TEST(SerialDiscovery, ReplyIdentificationOrder) {
    // The result and the model are separate answers: the VOSKA texts return false and still name a
    // model. Case is ignored, and VERSION counts only at the start of the text. SORREL keeps its
    // own name here, whereas ParseIdentification turns it into TALVEN.
    struct Case {
        const char* reply;
        bool listed;
        const char* model;
    } cases[] = {
        {"TALVEN Version 1.2\r\n", true, "TALVEN"},
        {"QUILLON-ZR v3", true, "QUILLON-ZR"},
        {"quillon 2", true, "QUILLON"},
        {"DUOBOX", true, "DUOBOX"},
        {"ZEFIR HQZ Version 2.01\r\n", true, "ZEFIR HQZ"},
        {"ZEFIR Version 1.0", true, "ZEFIR"},
        {"ZEFIRX", false, ""},
        {"SORRELA 1", true, "SORREL"},
        {"SORREL 1", true, "SORREL"},
        {"HQZ 12KW", true, "HQZ"},
        {"VOSKA 250 Version 1", false, "VOSKA 250"},
        {"VOSKA PLUS", false, "VOSKA PLUS"},
        {"VOSKA VERSION 3", false, "VOSKA 250"},
        {"VERSION 4.1\tMONO", true, "MONOBOX"},
        {"Version 4.1", true, "MONOBOX"},
        {"Monitor VERSION 4.1", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string model;
        EXPECT_EQ(IdentifyReplyText(c.reply, model), c.listed) << c.reply;
        EXPECT_EQ(model, c.model) << c.reply;
    }
    std::string model;
    // The explicit length of 7 keeps the leading zero byte in the string. The text is then empty
    // as far as matching goes, although TALVEN follows.
    EXPECT_FALSE(IdentifyReplyText(std::string("\0TALVEN", 7), model));  // text ends at a zero byte
}

TEST(SerialDiscovery, ListLine) {
    // The path and the baud rate are part of the entry but do not appear in the line.
    EXPECT_EQ(CSerialDevice::ListLine({"COM3", "/dev/x", "TALVEN", 9600}), "TALVEN - (COM3)");
}

TEST(SerialDiscovery, VendorFilterAndCandidateRule) {
    CSerialDevice device;
    device.m_listPorts = [] {
        return std::vector<SystemPortInfo>{
            {"ttyUSB7", "/dev/ttyUSB7", "FT232R USB UART", "FTDI", "FT232R", 0x0403, 0x6001},
            {"ttyUSB1", "/dev/ttyUSB1", "CP2102", "Silicon Labs", "", 0x10c4, 0xea60},
            {"ttyACM0", "/dev/ttyACM0", "Some modem", "Acme", "", 0x1234, 0x5678},
            {"ttyUSB17", "/dev/ttyUSB17", "", "Prolific Technology Inc.", "USB-Serial", 0x067b, 0x2303},
        };
    };
    EXPECT_TRUE(device.EnumerateDevices());
    // Three of the four ports pass the vendor filter; the Acme modem does not.
    ASSERT_EQ(device.m_arrDeviceNames.size(), 3u);
    // The port name is put in upper case and in brackets, which is the form IsCandidatePort later
    // searches for.
    EXPECT_EQ(device.m_arrDeviceNames[0], "FT232R USB UART (TTYUSB7) FTDI\n");
    EXPECT_TRUE(device.IsCandidatePort("ttyUSB7"));
    EXPECT_TRUE(device.IsCandidatePort("ttyUSB17"));
    EXPECT_TRUE(device.IsCandidatePort("ttyUSB1"));
    EXPECT_FALSE(device.IsCandidatePort("ttyACM0"));
    // A mere prefix is no match, because the closing bracket is part of the search: (TTYUSB) does
    // not occur in (TTYUSB7).
    EXPECT_FALSE(device.IsCandidatePort("ttyUSB"));
    // These four are candidates without being in the system list; ttyS4 is not among them and
    // would have to be listed.
    for (const char* standard : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"})
        EXPECT_TRUE(device.IsCandidatePort(standard));
    EXPECT_FALSE(device.IsCandidatePort("ttyS4"));
}

TEST(SerialDiscovery, OnlyTheBracketedNameMatches) {
    CSerialDevice device;
    device.m_listPorts = [] {
        // Vendor and product numbers are 0 here, so the port passes the filter by its texts alone.
        return std::vector<SystemPortInfo>{{"ttyUSB17", "/dev/ttyUSB17", "USB Serial", "FTDI", "", 0, 0}};
    };
    device.EnumerateDevices();
    EXPECT_TRUE(device.IsCandidatePort("ttyUSB17"));
    EXPECT_FALSE(device.IsCandidatePort("ttyUSB1"));  // (TTYUSB1) is not inside (TTYUSB17)
}

TEST(SerialDiscovery, EmptyEnumerationStillHasStandardPorts) {
    CSerialDevice device;
    device.m_listPorts = [] { return std::vector<SystemPortInfo>{}; };
    // False only says that no device was listed. The standard ports can still be tried.
    EXPECT_FALSE(device.EnumerateDevices());
    EXPECT_TRUE(device.IsCandidatePort("ttyS2"));
}

// A scan names the ports it could not open: an added port whatever the
// reason, a standard port only when it is there but refused.
TEST(SerialDiscovery, PortsThatCannotBeOpenedAreKeptWithTheReason) {
    PseudoTerminal busy, quiet;
    int busySlave = -1, quietSlave = -1;
    ASSERT_TRUE(OpenPseudoTerminal(busy, &busySlave));
    ASSERT_TRUE(OpenPseudoTerminal(quiet, &quietSlave));
    CSerialPort holder;  // another program holds this port
    ASSERT_EQ(holder.Open(busy.slavePath, 9600), SerialOpenError::None);
    // Must be a writable array, because mkstemp replaces the six X characters with the name it
    // chose.
    char fileName[] = "/tmp/kestrava-not-a-port-XXXXXX";
    const int fileFd = mkstemp(fileName);
    ASSERT_GE(fileFd, 0);
    // Only the descriptor is closed. The plain file stays on disk, so the scan finds a path that
    // exists but is no serial port.
    close(fileFd);

    CSerialDevice device;
    device.m_listPorts = [] { return std::vector<SystemPortInfo>{}; };
    // Replaces the default list, which also keeps the scan away from real ports of the machine
    // running the test.
    device.m_standardPorts = {"kestrava-no-such-port"};  // absent hardware: no news
    // With two rates to try, the count of three below also shows that a port is reported once and
    // not once per rate.
    device.m_baudRates = {9600, 57600};
    device.AddPortPath(busy.slavePath);
    device.AddPortPath("/dev/kestrava-missing");
    device.AddPortPath(fileName);
    device.AddPortPath(quiet.slavePath);  // opens, answers nothing: not a failure
    device.ScanPorts(true);
    // Removed only after the scan, which needs the file to be there, and before the assertions, so
    // that a failed one does not leave it behind.
    std::remove(fileName);

    const std::vector<SerialPortFailure> failures = device.Failures();
    // The busy port, the missing path and the plain file. Neither the absent standard port nor the
    // silent one counts as a failure. The order is that of the AddPortPath calls.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].strPath, busy.slavePath);
    EXPECT_EQ(failures[0].error, SerialOpenError::Busy);
    EXPECT_EQ(failures[1].strPath, "/dev/kestrava-missing");
    EXPECT_EQ(failures[1].error, SerialOpenError::NotFound);
    EXPECT_EQ(failures[2].strPath, fileName);
    EXPECT_EQ(failures[2].error, SerialOpenError::NotASerialPort);
    // The quiet port was opened, but nothing writes to its master end, so no reply came and no
    // entry was made.
    EXPECT_TRUE(device.Entries().empty());
    EXPECT_STREQ(SerialOpenErrorReason(SerialOpenError::Busy), "in use by another program");
    EXPECT_STREQ(SerialOpenErrorReason(SerialOpenError::AccessDenied), "permission denied");

    holder.Close();
    // The test owns both ends of each pseudo terminal and keeps them open until the scan and the
    // checks are over.
    for (int fd : {busy.masterFd, busySlave, quiet.masterFd, quietSlave}) close(fd);
}
}  // namespace
