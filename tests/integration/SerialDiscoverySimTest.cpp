// Discovery against simulated monitors on pseudo-terminals, added by path as
// enumeration cannot see them.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/PtySimulator.h"
#include "transport/SerialDiscovery.h"

namespace {
struct DiscoveryFixture {
    CScaledClock clock{0.2};
    CSerialDevice device;
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<CPtySimulator>> sims;
    // Cuts the device off from the machine's real ports, so a scan sees only what Add or
    // AddPortPath put in. Tests read lines and entries after WaitScan(), when the scan no longer
    // adds to them.
    DiscoveryFixture() {
        device.m_pClock = &clock;
        device.m_standardPorts.clear();  // no real ports in a test
        device.m_listPorts = [] { return std::vector<SystemPortInfo>{}; };
        device.m_onLine = [this](const std::string& line) { lines.push_back(line); };
    }
    // Starts one more simulator and registers its path. The result drops the five characters of
    // "/dev/", so "/dev/pts/3" gives "pts/3", the form the listed lines use.
    std::string Add(int family, std::vector<int> bauds = {}) {
        SimOptions options;
        options.family = family;
        options.head = family == FAMILY_ZEFIR_HQZ ? "power" : "power";
        options.answerBauds = std::move(bauds);
        options.clock = &clock;
        sims.push_back(std::make_unique<CPtySimulator>(options));
        EXPECT_TRUE(sims.back()->Start());
        device.AddPortPath(sims.back()->SlavePath());
        return sims.back()->SlavePath().substr(5);  // "pts/N"
    }
};

TEST(SerialDiscoverySim, ListsMonitorsWithTheBaudTheyAnswerAt) {
    DiscoveryFixture f;
    const std::string talven = f.Add(FAMILY_TALVEN);
    const std::string quillon = f.Add(FAMILY_QUILLON, {115200});
    // Added like the others, but neither a line nor an entry is expected for it: four ports, three
    // entries.
    f.Add(FAMILY_VOSKA_250);
    const std::string hqz = f.Add(FAMILY_ZEFIR_HQZ, {57600});
    f.device.StartScan(true);
    f.device.WaitScan();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"TALVEN - (" + talven + ")",
                                                  "QUILLON - (" + quillon + ")",
                                                  "ZEFIR HQZ - (" + hqz + ")"}));
    const auto entries = f.device.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].nBaudRate, 9600);
    EXPECT_EQ(entries[1].nBaudRate, 115200);  // after two probes without an answer
    EXPECT_EQ(entries[2].nBaudRate, 57600);
    EXPECT_EQ(entries[0].strPath, "/dev/" + talven);
}

TEST(SerialDiscoverySim, CancelledScanStopsEarlyAndARescanRebuilds) {
    DiscoveryFixture f;
    f.Add(FAMILY_TALVEN);
    f.Add(FAMILY_DUOBOX);
    // Cancels from inside the callback for the first monitor found, so the scan ends before the
    // second port is listed.
    f.device.m_onLine = [&](const std::string& line) {
        f.lines.push_back(line);
        f.device.CancelScan();
    };
    f.device.StartScan(false);
    f.device.WaitScan();
    EXPECT_EQ(f.device.Entries().size(), 1u);
    f.device.m_onLine = [&](const std::string& line) { f.lines.push_back(line); };
    f.device.StartScan(false);
    f.device.WaitScan();
    // Two and not three: the rescan replaces the entry left by the cancelled scan instead of
    // adding to it.
    EXPECT_EQ(f.device.Entries().size(), 2u);
}

TEST(SerialDiscoverySim, MissingPortIsNotListed) {
    DiscoveryFixture f;
    f.device.AddPortPath("/dev/no-such-port");
    // Called directly rather than through StartScan(), so the result is there on return and no
    // WaitScan() is needed.
    f.device.ScanPorts(true);
    EXPECT_TRUE(f.device.Entries().empty());
    EXPECT_FALSE(f.device.IsScanning());
}
}  // namespace
