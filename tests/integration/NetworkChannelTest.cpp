// The channel over TCP and over the emulated Bluetooth dongle, driven by the
// frame's transport dispatch, against simulated monitors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <thread>

#include "app/core/FrameDispatch.h"
#include "app/core/TransportDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "sim/BleDongleSimulator.h"
#include "sim/TcpSimulator.h"
#include "transport/BleLink.h"

namespace {
// Connects the shared main channel to a simulated monitor through CTransportDispatch, then checks
// the channel's fields, the commands the monitor logged and the messages shown to the user. Link
// messages reach the fixture's bus handler, which counts some of them and passes each on to
// CFrameDispatch. The fixture lends the main channel its own clock, user interface and bus, and
// puts the defaults back afterwards. The Ethernet tests make the test thread the bus's dispatcher,
// so their waits must pump; the Bluetooth tests just sleep while another thread does the handling.
constexpr double kClockScale = 0.05;

// The bus whose messages the test thread handles while it waits, as the
// window does (set by the Ethernet tests).
CFrameBus* g_pumpBus = nullptr;

// The limit is real time, not the scaled test clock. The condition is tested before the deadline,
// so one that already holds succeeds even with a limit of 0.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // With a dispatcher attached, posted messages are handled only when this thread pumps; a
        // plain sleep would leave a peer close waiting in the queue.
        if (g_pumpBus) g_pumpBus->Pump(2);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The main channel wired to a test clock, user interface and bus with the
// frame's dispatch installed; counts the messages of the links.
class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Device records go to a folder of the test's own.
        m_folder = std::filesystem::temp_directory_path() / ("kestrava-net-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; a folder that does not
        // exist is no error here.
        std::filesystem::remove_all(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
        m_channel.m_pClock = &m_clock;
        m_channel.m_pUi = &m_ui;
        m_channel.m_pBus = &m_bus;
        m_transport.Install();
        // Counting comes before handling, so a count of 3 says that the third line has arrived,
        // not that the channel has finished with it.
        m_bus.SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            if (msg == WM_ETHERNET_VALUE_LINE || msg == WM_BLE_VALUE_LINE) ++m_nValueLines;
            if (msg == WM_BLE_ADC_LINE) ++m_nAdcLines;
            if (msg == WM_SOCKET_CLOSED) ++m_nClosed;
            return m_frame.Handle(msg, w, l);
        });
    }
    // Disconnects while the fixture's clock, user interface and bus are still in place, and only
    // then puts the defaults back. The main channel outlives the fixture and would otherwise keep
    // pointers to destroyed members.
    void TearDown() override {
        if (m_channel.IsConnected()) m_transport.Disconnect();
        m_channel.m_pSocket.reset();
        // The Bluetooth tests give their link the address of m_ui, so the main channel must not
        // hold on to it after the test.
        m_channel.m_pBleLink.reset();
        m_channel.m_pClock = &DefaultClock();
        m_channel.m_pUi = &DefaultUserInterface();
        m_channel.m_pBus = &DefaultFrameBus();
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;

    // The order of these members matters: m_frame and m_transport take the address of m_clock, and
    // m_transport also refers to m_frame, so each is built after what it uses and destroyed before
    // it.
    CScaledClock m_clock{kClockScale};
    CRecordingUserInterface m_ui;
    CFrameBus m_bus;
    CFrameDispatch m_frame{&m_clock};
    CTransportDispatch m_transport{m_frame, &m_clock};
    CMonitorChannel& m_channel = MainChannel();
    std::atomic<int> m_nValueLines{0}, m_nAdcLines{0}, m_nClosed{0};
};

SimOptions Options(int family, CClock* clock, const char* head = "power") {
    SimOptions options;
    options.family = family;
    options.head = head;
    options.clock = clock;
    options.valuesPerSecond = 20;
    return options;
}

// The socket's notifications are posted: the test thread is the frame that
// handles them, so a peer close disconnects on this thread as in the window.
class EthernetChannel : public NetworkFixture {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        m_bus.AttachDispatcher();
        g_pumpBus = &m_bus;
    }
    // g_pumpBus is cleared because a later Bluetooth test would otherwise pump a bus that is gone.
    // The dispatcher is detached last, so the base class still disconnects on the frame's thread.
    void TearDown() override {
        g_pumpBus = nullptr;
        NetworkFixture::TearDown();
        m_bus.DetachDispatcher();
    }
};

TEST_F(EthernetChannel, ConnectsIdentifiesStreamsAndFollowsAPeerClose) {
    CTcpSimulator sim(Options(FAMILY_TALVEN, &m_clock));
    ASSERT_TRUE(sim.Start());
    // The checks below follow without a wait: identification and the reading of the settings must
    // be complete when this call returns.
    ASSERT_TRUE(m_transport.ConnectEthernet("127.0.0.1", sim.Port()));
    EXPECT_TRUE(m_channel.OverTcp());
    EXPECT_EQ(m_channel.m_strPortPath, "Ethernet");
    EXPECT_EQ(m_channel.m_nFamily, FAMILY_TALVEN);
    EXPECT_EQ(m_channel.m_strModelName, "TALVEN");
    EXPECT_TRUE(m_channel.m_bSettingsRead);
    EXPECT_FALSE(m_channel.m_bEthernetBusy);
    EXPECT_EQ(m_channel.m_nHeadType, HEAD_POWER);
    EXPECT_TRUE(sim.Monitor().WaitForCommand("*GEF", 1000));  // a power head is asked for its filter

    // Values arrive as lines and are processed.
    ASSERT_TRUE(WaitFor([&] { return m_nValueLines >= 3; }));
    const double level = sim.Monitor().Head().level;
    // The tolerance follows the level: a level of 2.0 would accept 1.8 to 2.2.
    EXPECT_NEAR(m_channel.m_fLastValue.load(), level, level * 0.1);

    m_channel.SetWavelength(532);
    // The wavelength goes out padded to five digits, 532 as 00532. The monitor's state is polled
    // separately, since seeing the command does not prove that it has been applied.
    EXPECT_TRUE(sim.Monitor().WaitForCommand("*PWC00532", 1000));
    EXPECT_TRUE(WaitFor([&] { return sim.Monitor().State().wavelength == 532; }));

    // The monitor ends the link: the channel is disconnected.
    sim.DropClient();
    // The close notice is handled inside this wait, on the test thread, which is why the count can
    // be checked right after it.
    ASSERT_TRUE(WaitFor([&] { return !m_channel.IsConnected(); }));
    EXPECT_EQ(m_nClosed, 1);
    EXPECT_FALSE(m_channel.OverTcp());
    EXPECT_EQ(m_channel.m_nFamily, FAMILY_NONE);
    EXPECT_EQ(m_channel.m_strModelName, "NO MONITOR");
    EXPECT_EQ(m_transport.m_nEthernetChannel, -1);
}

TEST_F(EthernetChannel, LocalDisconnectStopsTheStreamWithoutAClosedNotice) {
    CTcpSimulator sim(Options(FAMILY_QUILLON, &m_clock, "energy"));
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(m_transport.ConnectEthernet("127.0.0.1", sim.Port()));
    EXPECT_EQ(m_channel.m_strModelName, "QUILLON");
    // Empties the log so that a stop command sent while connecting cannot satisfy the check after
    // the disconnect.
    sim.Monitor().ClearLog();
    m_transport.Disconnect();
    EXPECT_FALSE(m_channel.IsConnected());
    EXPECT_TRUE(sim.Monitor().WaitForCommand("*CSU", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_nClosed, 0);
}

TEST_F(EthernetChannel, FailedConnectionIsReportedAndLeavesNothingConnected) {
    CTcpSimulator sim(Options(FAMILY_TALVEN, &m_clock));
    ASSERT_TRUE(sim.Start());
    // Starting and stopping a simulator yields a port that was just valid but has no listener any
    // more, so the connection is refused at once.
    const uint16_t port = sim.Port();
    sim.Stop();
    EXPECT_FALSE(m_transport.ConnectEthernet("127.0.0.1", port));
    EXPECT_FALSE(m_channel.IsConnected());
    EXPECT_EQ(m_transport.m_nEthernetChannel, -1);
    EXPECT_EQ(m_ui.Messages(), (std::vector<std::string>{
                                   "Cannot connect to 127.0.0.1:" + std::to_string(port) +
                                   ": Connection refused."}));
}

using BluetoothChannel = NetworkFixture;

TEST_F(BluetoothChannel, ZefirIdentifiesStreamsAndReconnects) {
    CBleDongleSimulator sim;
    sim.AddMonitor(Options(FAMILY_ZEFIR, &m_clock), CBleDongleSimulator::DefaultAddress(0),
                   "ZEFIR 0001");
    sim.AddMonitor(Options(FAMILY_ZEFIR_HQZ, &m_clock), CBleDongleSimulator::DefaultAddress(1),
                   "ZEFIR HQZ 0002");
    ASSERT_TRUE(sim.Start());
    auto link = std::make_shared<CBleLink>();
    link->m_pUi = &m_ui;
    ASSERT_TRUE(link->OpenDongle(sim.SlavePath()));
    // Waits for both monitors, because the next call picks one by its index in the link's device
    // list.
    ASSERT_TRUE(WaitFor([&] { return link->DeviceCount() == 2; }));
    ASSERT_TRUE(m_transport.ConnectBluetooth(link, 0));
    // ConnectBluetooth only starts the work; the link's worker finishes it later, hence the long
    // limit.
    ASSERT_TRUE(WaitFor([&] { return link->WorkerConnected(); }, 60000));
    EXPECT_EQ(link->State(), BLE_READY);
    EXPECT_TRUE(m_channel.OverBluetooth());
    EXPECT_EQ(m_channel.m_strPortPath, "Bluetooth");
    EXPECT_EQ(m_channel.m_nFamily, FAMILY_ZEFIR);
    EXPECT_EQ(m_channel.m_strModelName, "ZEFIR");
    EXPECT_TRUE(m_channel.m_bSettingsRead);
    EXPECT_FALSE(m_channel.m_bBluetoothBusy);
    EXPECT_TRUE(sim.Monitor(0).WaitForCommand("*RDY", 1000));

    ASSERT_TRUE(WaitFor([&] { return m_nValueLines >= 3; }));
    const double level = sim.Monitor(0).Head().level;
    EXPECT_NEAR(m_channel.m_fLastValue.load(), level, level * 0.1);

    // Out of range and back: reconnected with the shorter interval, ready at once.
    sim.Dongle().ForceDisconnect();
    // The first connection counts as one, so 2 means a single reconnection.
    ASSERT_TRUE(WaitFor([&] { return sim.Dongle().ConnectCount() == 2; }));
    EXPECT_EQ(sim.Dongle().LastIntervalMax(), 48);
    EXPECT_TRUE(WaitFor([&] { return link->State() == BLE_READY; }));
    const int before = m_nValueLines;
    // Asks for three new lines after the reconnection: from 40 the count must reach 43.
    EXPECT_TRUE(WaitFor([&] { return m_nValueLines > before + 2; }));

    // The device record names the head by name and serial.
    std::ifstream record(m_folder / "Kestrava" / "00-07-80-00-00-01.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(record)), {});
    // The exact match includes the line ends, which is why the file is read in binary mode. A
    // missing file gives an empty text and fails here.
    EXPECT_EQ(text, m_channel.GetHeadName() + "\r\n" + m_channel.GetHeadSerial() + "\r\n");
    // Without this, an empty name would pass the comparison above as long as the record was just
    // as empty.
    EXPECT_FALSE(m_channel.GetHeadName().empty());

    m_transport.Disconnect();
    EXPECT_FALSE(m_channel.IsConnected());
    // The test holds its own share of the link, so it can still be questioned after the
    // disconnect.
    EXPECT_EQ(link->State(), BLE_IDLE);
    EXPECT_FALSE(link->IsDongleOpen());
    EXPECT_EQ(m_transport.m_nBluetoothChannel, -1);
}

TEST_F(BluetoothChannel, ZefirHqzIdentifiesAndSendsDiagnosticLines) {
    CBleDongleSimulator sim;
    sim.AddMonitor(Options(FAMILY_ZEFIR, &m_clock), CBleDongleSimulator::DefaultAddress(0),
                   "ZEFIR 0001");
    sim.AddMonitor(Options(FAMILY_ZEFIR_HQZ, &m_clock), CBleDongleSimulator::DefaultAddress(1),
                   "ZEFIR HQZ 0002");
    ASSERT_TRUE(sim.Start());
    auto link = std::make_shared<CBleLink>();
    link->m_pUi = &m_ui;
    ASSERT_TRUE(link->OpenDongle(sim.SlavePath()));
    ASSERT_TRUE(WaitFor([&] { return link->DeviceCount() == 2; }));
    ASSERT_TRUE(m_transport.ConnectBluetooth(link, 1));
    ASSERT_TRUE(WaitFor([&] { return link->WorkerConnected(); }, 60000));
    EXPECT_EQ(m_channel.m_nFamily, FAMILY_ZEFIR_HQZ);
    EXPECT_EQ(m_channel.m_strModelName, "ZEFIR HQZ");
    EXPECT_TRUE(sim.Monitor(1).WaitForCommand("*ALD", 1000));
    ASSERT_TRUE(WaitFor([&] { return m_nAdcLines >= 3; }));
    // This family's readings must come as WM_BLE_ADC_LINE messages alone; one ordinary value line
    // would fail the test.
    EXPECT_EQ(m_nValueLines, 0);
    m_transport.Disconnect();
    EXPECT_TRUE(sim.Monitor(1).WaitForCommand("*BTD", 1000));
}

// No dongle is opened, so the device list is empty and index 0 matches nothing. The refusal must
// come with the prompt and leave the channel unconnected.
TEST_F(BluetoothChannel, NoDeviceChosenAsksForOne) {
    auto link = std::make_shared<CBleLink>();
    link->m_pUi = &m_ui;
    EXPECT_FALSE(m_transport.ConnectBluetooth(link, 0));
    EXPECT_EQ(m_ui.Messages(), (std::vector<std::string>{"Please, Select a device..."}));
    EXPECT_FALSE(m_channel.IsConnected());
}
}  // namespace
