// The Bluetooth link against the emulated dongle: scan, connection, service
// discovery, writes, notifications, reconnection, stop and write failure.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/UserInterface.h"
#include "sim/BleDongleSim.h"
#include "transport/BleLink.h"

namespace {
// Polls every 2 ms, because the link and the dongle change state on their own while the test
// waits. The condition is checked before the deadline, so one that already holds succeeds whatever
// ms is.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

const BdAddr kZefir{0x01, 0x02, 0x03, 0x80, 0x07, 0x00};
const BdAddr kOther{0x11, 0x12, 0x13, 0x80, 0x07, 0x00};
const BdAddr kNameless{0x21, 0x22, 0x23, 0x80, 0x07, 0x00};

class BleDongleLink : public ::testing::Test {
protected:
    void SetUp() override {
        SimBleDevice zefir{kZefir, "ZEFIR 0042", {0x180F, 0x5CB7}, true, {}, {}};
        // The bytes of each write are appended under m_lock, which a test must also hold while it
        // reads m_written.
        zefir.onWrite = [this](const std::string& bytes) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_written += bytes;
        };
        m_sim.AddDevice(zefir);
        m_sim.AddDevice({kOther, "ZEFIR 0043", {0x5CB7}, true, {}, {}});
        // The device without a name must stay out of the link's table, which is why the tests
        // count two devices and not three.
        m_sim.AddDevice({kNameless, "", {0x5CB7}, false, {}, {}});
        ASSERT_TRUE(m_sim.Start());
        m_link.m_pUi = &m_ui;
    }
    // Brings the link to BLE_READY in the order it needs: the port is opened, the scan fills the
    // table, and only then is kZefir chosen. Waiting for exactly two devices also shows that the
    // nameless one was not listed.
    void Connect() {
        ASSERT_TRUE(m_link.OpenDongle(m_sim.SlavePath()));
        ASSERT_TRUE(WaitFor([&] { return m_link.DeviceCount() == 2; }));
        ASSERT_TRUE(m_link.ConnectDevice(kZefir));
        ASSERT_TRUE(WaitFor([&] { return m_link.State() == BLE_READY; }));
    }
    // Declared before m_link and so destroyed after it: the link holds a pointer to this object
    // from SetUp on.
    CRecordingUserInterface m_ui;
    CBleDongleSim m_sim;
    CBleLink m_link;
    std::mutex m_lock;
    std::string m_written;
};

TEST_F(BleDongleLink, ScanListsEachNamedMonitorOnce) {
    ASSERT_TRUE(m_link.OpenDongle(m_sim.SlavePath()));
    // Waiting for at least two lets a wrongly listed third device reach the exact count below
    // instead of ending as a timeout.
    ASSERT_TRUE(WaitFor([&] { return m_link.DeviceCount() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the second sightings
    const auto devices = m_link.Devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].address, kZefir);
    EXPECT_EQ(devices[0].strName, "ZEFIR 0042");
    EXPECT_EQ(devices[1].strName, "ZEFIR 0043");
    m_link.Rescan();  // the table is kept, nothing is added twice
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_link.DeviceCount(), 2u);
}

TEST_F(BleDongleLink, ConnectionAndDiscoveryReachReady) {
    Connect();
    EXPECT_EQ(m_link.ServiceStart(), CBleDongleSim::kServiceStart);
    EXPECT_EQ(m_link.ServiceEnd(), CBleDongleSim::kServiceEnd);
    EXPECT_EQ(m_link.WriteHandle(), CBleDongleSim::kCommandHandle);
    // A first connection asks for 96 here; the reconnection test expects 48 after a loss.
    EXPECT_EQ(m_sim.LastIntervalMax(), 96);
    EXPECT_EQ(m_sim.ConnectedDevice(), 0);
}

TEST_F(BleDongleLink, CommandsGoOutInTwentyByteWrites) {
    Connect();
    // Starts the list of lengths afresh, so that it holds the writes of the next text alone.
    // m_written is not cleared and goes on collecting.
    m_sim.ClearWrites();
    ASSERT_TRUE(m_link.BleWriteText("*VER*VER*VER*VER*VER*VER1"));  // 25 characters
    ASSERT_TRUE(WaitFor([&] { return m_sim.WriteLengths().size() == 2; }));
    EXPECT_EQ(m_sim.WriteLengths(), (std::vector<size_t>{20, 5}));
    m_sim.ClearWrites();
    ASSERT_TRUE(m_link.BleWriteText("*VER*VER*VER*VER*VER"));  // 20 characters
    ASSERT_TRUE(WaitFor([&] { return m_sim.WriteLengths().size() == 2; }));
    // A text that fills its last write exactly is followed by an empty one: 20 characters go out
    // as 20 and 0, while 25 go out as 20 and 5.
    EXPECT_EQ(m_sim.WriteLengths(), (std::vector<size_t>{20, 0}));
    std::lock_guard<std::mutex> lock(m_lock);
    EXPECT_EQ(m_written.substr(0, 25), "*VER*VER*VER*VER*VER*VER1");
}

TEST_F(BleDongleLink, NotificationsCollectAsText) {
    Connect();
    m_sim.Notify(0, "ZEFIR Version 1.0\r\n+1.234567e-03\r\n");  // 34 bytes: two notifications
    ASSERT_TRUE(WaitFor([&] { return m_link.ReceiveCount() == 34; }));
    // ReceivedText leaves the buffer as it is, so TakeText still finds the same 34 bytes; TakeText
    // then empties it.
    EXPECT_EQ(m_link.ReceivedText(), "ZEFIR Version 1.0\r\n+1.234567e-03\r\n");
    EXPECT_EQ(m_link.TakeText(), "ZEFIR Version 1.0\r\n+1.234567e-03\r\n");
    EXPECT_EQ(m_link.ReceiveCount(), 0u);
}

TEST_F(BleDongleLink, FullReceiveBufferDropsNotifications) {
    Connect();
    const std::string block(20, 'x');
    // Sends five blocks more than fit. After 819 blocks, 16380 bytes, four bytes are free, and a
    // notification of 20 is dropped whole rather than cut to fill them.
    for (size_t i = 0; i < BLE_RECEIVE_CAPACITY / 20 + 5; ++i) m_sim.Notify(0, block);
    ASSERT_TRUE(WaitFor([&] { return m_link.ReceiveCount() == BLE_RECEIVE_CAPACITY - 4; }));
    // Gives the surplus blocks time to arrive; without the pause the count could be right merely
    // because they were still on their way.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_link.ReceiveCount(), BLE_RECEIVE_CAPACITY - 4);  // 819 whole blocks
    m_link.ClearReceived();
    m_sim.Notify(0, "ok");
    EXPECT_TRUE(WaitFor([&] { return m_link.ReceivedText() == "ok"; }));
}

TEST_F(BleDongleLink, LostConnectionReconnectsAndIsReadyAtOnce) {
    Connect();
    ASSERT_EQ(m_sim.GroupReads(), 1u);
    m_sim.ForceDisconnect();
    // Both conditions are needed: right after the loss the link may still show the BLE_READY of
    // its first connection, and the second connection count alone does not say that it is usable.
    ASSERT_TRUE(WaitFor([&] { return m_sim.ConnectCount() == 2 && m_link.State() == BLE_READY; }));
    EXPECT_EQ(m_sim.LastIntervalMax(), 48);
    EXPECT_EQ(m_sim.GroupReads(), 1u);  // the write handle was known: no new discovery
    EXPECT_TRUE(m_link.BleWriteText("*VER"));
}

TEST_F(BleDongleLink, StopDongleEndsTheLinkWithoutReconnecting) {
    Connect();
    m_link.StopDongle();
    EXPECT_EQ(m_link.State(), BLE_IDLE);
    EXPECT_EQ(m_link.DeviceCount(), 0u);
    EXPECT_FALSE(m_link.IsDongleOpen());
    ASSERT_TRUE(WaitFor([&] { return !m_sim.Connected(); }));
    // Leaves time for an unwanted reconnection to show up in ConnectCount before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_sim.ConnectCount(), 1u);
    EXPECT_FALSE(m_link.BleWriteText("*VER"));  // nothing is written while closed
    // The dongle can be opened again.
    EXPECT_TRUE(m_link.OpenDongle(m_sim.SlavePath()));
    EXPECT_TRUE(WaitFor([&] { return m_link.DeviceCount() == 2; }));
}

TEST_F(BleDongleLink, JunkAndUnknownMessagesAreSkipped) {
    Connect();
    testing::internal::CaptureStderr();
    m_sim.SendRaw({0x55, 0x7F});                                 // junk
    m_sim.SendRaw(PackBgapiMessage({true, 12, 1, {1, 2, 3}}));   // no such class
    m_sim.SendRaw(PackBgapiMessage({true, 0, 0, {1, 2}}));       // known, not used
    m_sim.Notify(0, "after");
    // The text sent last serves as a marker: once it has arrived, the three messages before it
    // have been read, and the captured output is complete. Only the unknown class may have left a
    // line there.
    ASSERT_TRUE(WaitFor([&] { return m_link.ReceivedText() == "after"; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Message not found:12:1\n");
}

TEST_F(BleDongleLink, GarbageFromTheDongleIsShownOncePerKindAndCounted) {
    std::mutex lock;
    std::vector<std::string> lines;
    // Set before Connect opens the port, so that no line is missed. The lambda refers to locals of
    // this test, while m_link belongs to the fixture and outlives them.
    m_link.m_onDiagnostic = [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    };
    Connect();
    // 3000 messages of classes beyond the tables, 30 kinds, with junk bytes
    // between them; the link goes on working.
    std::vector<uint8_t> garbage;
    // The class runs through 30 values and the number through 3. As 3 divides 30, the class fixes
    // the number, which makes 30 kinds and not 90: 10:0, 11:1, 12:2, 13:0 and so on.
    for (int i = 0; i < 3000; ++i) {
        const auto m = PackBgapiMessage(
            {i % 2 == 0, static_cast<uint8_t>(10 + i % 30), static_cast<uint8_t>(i % 3), {1, 2}});
        garbage.insert(garbage.end(), m.begin(), m.end());
        // These single bytes belong to no message, and the count of 3000 below shows that they are
        // not taken for one.
        if (i % 7 == 0) garbage.push_back(0x7F);
    }
    m_sim.SendRaw(garbage);
    m_sim.Notify(0, "after");
    ASSERT_TRUE(WaitFor([&] { return m_link.ReceivedText() == "after"; }));
    EXPECT_EQ(m_link.UnknownMessages(), 3000u);
    m_link.StopDongle();
    // Taken only after StopDongle: the diagnostic callback locks the same mutex, and a line
    // reported during the stop would otherwise wait for this thread.
    std::lock_guard<std::mutex> guard(lock);
    // One line for each kind shown and one that sums up the rest: 8 of the 3000 messages are
    // shown, which leaves the 2992 in the last line.
    ASSERT_EQ(lines.size(), CBgapiUnknownReport::kKindsShown + 1) << lines.back();
    EXPECT_EQ(lines[0], "ERROR: Message not found:10:0");
    EXPECT_EQ(lines[1], "ERROR: Message not found:11:1");
    EXPECT_EQ(lines.back(), "ERROR: Message not found: 2992 more messages outside the protocol "
                            "tables, not shown one by one");
}

TEST_F(BleDongleLink, WriteFailureIsReportedAndClosesTheDongle) {
    Connect();
    m_sim.Stop();  // the dongle is pulled out
    // Whichever of the reader and the writer meets the dead port first reports
    // it and closes the dongle; the program goes on.
    m_link.BleWriteText("*VER");
    ASSERT_TRUE(WaitFor([&] { return !m_link.IsDongleOpen(); }));
    // This refused write must add no message of its own; the list read next holds the single
    // report of the failure.
    EXPECT_FALSE(m_link.BleWriteText("*VER"));
    const auto messages = m_ui.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].rfind("ERROR: Writing data. ", 0) == 0 ||
                messages[0].rfind("ERROR: Reading data. ", 0) == 0)
        << messages[0];
    m_link.StopDongle();
}

TEST_F(BleDongleLink, MissingPortIsReported) {
    EXPECT_FALSE(m_link.OpenDongle("/dev/no-such-dongle"));
    EXPECT_EQ(m_ui.Messages(), (std::vector<std::string>{"Error Opening Serial Port"}));
    // Stopping is also allowed when opening has failed.
    m_link.StopDongle();
}
}  // namespace
