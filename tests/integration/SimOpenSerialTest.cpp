// The program's serial connection sequence against the simulated monitor of every family:
// identification, settings read, values on the stream, turbo frames and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "monitor/BinarySample.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"
#include "sim/SimEncoding.h"

namespace {
// Clock time runs 20 times faster than real time.
constexpr double kClockScale = 0.05;

// Joins one simulated monitor to the channel under test. The channel holds raw pointers to
// m_clock, m_ui and m_bus, so these are declared before it and are destroyed after it; keep that
// order when adding members.
class SimConnection {
public:
    // The simulator and the channel get the same scaled clock, so both sides of the link count
    // time at one speed. Nothing is opened here; a test calls Open() and checks its result.
    SimConnection(int family, const std::string& head) : m_clock(kClockScale) {
        SimOptions options;
        options.family = family;
        options.head = head;
        options.clock = &m_clock;
        m_sim = std::make_unique<CPtySimulator>(options);
        m_channel.m_pClock = &m_clock;
        m_channel.m_pUi = &m_ui;
        m_channel.m_pBus = &m_bus;
        // The handler captures this and counts what the channel posts to the bus. The counters are
        // atomic because the test thread polls them in WaitFor while messages may be handled on
        // another thread.
        m_bus.SetHandler([this](uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            if (msg == WM_SAMPLE_ARRIVED || msg == WM_STATUS_SAMPLE_ARRIVED) ++m_nLines;
            if (msg == WM_BINARY_SAMPLE || msg == WM_BINARY_SAMPLE_PLAIN) {
                const BinarySampleRecord* record = PayloadOf<WM_BINARY_SAMPLE>(lParam);
                // A record's value is relative to its range, so it is multiplied by the range
                // limit to get the measured quantity. It is stored before the count goes up, so a
                // test that has seen the count reach its target reads a value that is already set.
                m_fLastFrameValue = record->value * static_cast<float>(SimRangeLimit(record->range));
                ++m_nFrames;
            }
            // A batch message carries its number of frames in wParam. It adds to the count but
            // leaves m_fLastFrameValue as it was.
            if (msg == WM_BINARY_SAMPLE_BATCH) m_nFrames += static_cast<int>(wParam);
            return 0;
        });
    }
    // Closes the channel while the simulator still runs, then stops the simulator. The check
    // covers a test whose Open() failed and one that has already closed the channel itself.
    ~SimConnection() {
        if (m_channel.IsConnected()) m_channel.CloseChannel();
        m_sim->Stop();
    }
    // The simulator has to start first: the path of its port is asked for only when Start()
    // succeeded.
    bool Open() { return m_sim->Start() && m_channel.OpenSerialChannel(m_sim->SlavePath(), 115200); }
    // Waits (real time, bounded) until a counter reaches a count.
    static bool WaitFor(const std::atomic<int>& counter, int count) {
        // At most 2000 waits of 5 ms, about 10 s of real time, whatever the scale of m_clock. The
        // counter is read once more at the end, so a count reached during the last wait still
        // passes.
        for (int i = 0; i < 2000 && counter.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return counter.load() >= count;
    }

    CScaledClock m_clock;
    CRecordingUserInterface m_ui;
    CFrameBus m_bus;
    std::unique_ptr<CPtySimulator> m_sim;
    CMonitorChannel m_channel;
    std::atomic<int> m_nLines{0};
    std::atomic<int> m_nFrames{0};
    std::atomic<float> m_fLastFrameValue{0};
};

// What one family must report once connected. A negative rangeMax means that the highest range is
// not checked for that family.
struct FamilyCase {
    int family;
    const char* head;
    const char* modelName;
    int headType;
    int mode;
    const char* headName;
    int rangeMax;
};

TEST(SimOpenSerial, EveryFamilyIsIdentifiedAndStreams) {
    const FamilyCase cases[] = {
        {FAMILY_TALVEN, "power", "TALVEN", HEAD_POWER, MODE_POWER, "KP30-THM", 27},
        {FAMILY_QUILLON, "energy", "QUILLON", HEAD_ENERGY, MODE_ENERGY, "KE25-PYR", 25},
        {FAMILY_QUILLON_ZR, "dbm", "QUILLON-ZR", HEAD_POWER_DBM, MODE_POWER, "KD3-PD", 20},
        {FAMILY_MONOBOX, "power", "MONOBOX", HEAD_POWER, MODE_POWER, "KP30-THM", 27},
        {FAMILY_HQZ, "power", "HQZ", HEAD_POWER, MODE_POWER, "HQZ-10KW", -1},
        {FAMILY_ZEFIR_HQZ, "power", "ZEFIR HQZ", HEAD_POWER, MODE_POWER, "HQZ-10KW", -1},
        {FAMILY_ZEFIR, "ranged", "ZEFIR", HEAD_POWER_RANGED, MODE_POWER, "KR300-TH", 29},
        {FAMILY_VOSKA_250, "power", "VOSKA 250", HEAD_POWER, MODE_SINGLE_SHOT_POWER, "KP30-THM", 27},
        {FAMILY_VOSKA_PLUS, "power", "VOSKA PLUS", HEAD_POWER, MODE_POWER, "KP30-THM", 27},
        {FAMILY_DUOBOX, "energy", "DUOBOX", HEAD_ENERGY, MODE_ENERGY, "KE25-PYR", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelName);
        // Each row gets a fresh simulator and channel, both torn down at the end of the pass, so
        // no state carries over to the next family.
        SimConnection link(c.family, c.head);
        ASSERT_TRUE(link.Open());
        CMonitorChannel& ch = link.m_channel;
        EXPECT_EQ(ch.m_nFamily, c.family);
        EXPECT_EQ(ch.m_strModelName, c.modelName);
        EXPECT_EQ(ch.m_nHeadType, c.headType);
        EXPECT_EQ(ch.Mode().code, c.mode);
        EXPECT_EQ(ch.GetHeadName(), c.headName);
        if (c.rangeMax >= 0) {
            EXPECT_EQ(ch.m_regs.m_nRangeMax(), c.rangeMax);
        }
        EXPECT_TRUE(ch.m_bSettingsRead);
        EXPECT_TRUE(ch.Mode().derived);
        EXPECT_TRUE(link.m_ui.Messages().empty());
        // The simulator thread may still be reading the last "*CAU" on a busy machine.
        ASSERT_TRUE(link.m_sim->Monitor().WaitForCommand("*CAU", 5000));
        EXPECT_TRUE(link.m_sim->Monitor().State().streaming);
        EXPECT_TRUE(SimConnection::WaitFor(link.m_nLines, 3)) << "values reach the main frame";

        // Empties the command log so that the wait below can be met only by a "*CSU" sent from
        // here on, not by one left from connecting.
        link.m_sim->Monitor().ClearLog();
        ch.CloseChannel();
        EXPECT_TRUE(link.m_sim->Monitor().WaitForCommand("*CSU", 5000));
        EXPECT_FALSE(link.m_sim->Monitor().State().streaming);
    }
}

TEST(SimOpenSerial, IdentityDetailsReachTheChannel) {
    SimConnection talven(FAMILY_TALVEN, "power");
    ASSERT_TRUE(talven.Open());
    EXPECT_EQ(talven.m_channel.m_strVersion, "Version 1.10");
    EXPECT_EQ(talven.m_channel.GetHeadSerial(), "204517");
    EXPECT_EQ(talven.m_channel.m_regs.m_nWavelength(), 1064);
    EXPECT_TRUE(talven.m_channel.m_bAutoScale);
    EXPECT_TRUE(talven.m_channel.m_bDeviceFilter);  // "Enhenced Filter: 1"

    SimConnection quillon(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(quillon.Open());
    EXPECT_EQ(quillon.m_channel.m_strFirmware, "104200");
    EXPECT_TRUE(quillon.m_channel.m_bBinaryCapable);

    SimConnection hqz(FAMILY_ZEFIR_HQZ, "power");
    ASSERT_TRUE(hqz.Open());
    EXPECT_EQ(hqz.m_channel.m_regs.m_wHqzWavelength(), 1070);
    EXPECT_EQ(hqz.m_channel.m_regs.m_nHeadKw(), 10);
    EXPECT_TRUE(hqz.m_sim->Monitor().State().ready);  // "*RDY"
}

TEST(SimOpenSerial, TurboFramesReachTheMainFrame) {
    SimConnection quillon(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(quillon.Open());
    quillon.m_channel.m_bBinaryStream = true;
    // Cleared after the connection is up, so the start command found below belongs to the switch
    // to frames.
    quillon.m_sim->Monitor().ClearLog();
    ASSERT_TRUE(quillon.m_channel.SetBinaryStream(true));
    ASSERT_TRUE(quillon.m_sim->Monitor().WaitForCommand("*CEU", 5000));
    EXPECT_EQ(quillon.m_sim->Monitor().State().streamKind, SIM_STREAM_FRAMES9);
    ASSERT_TRUE(SimConnection::WaitFor(quillon.m_nFrames, 3));
    // Accepts 2.25e-3 to 2.75e-3, which also checks the scaling by range limit in the handler.
    EXPECT_NEAR(quillon.m_fLastFrameValue.load(), 2.5e-3, 2.5e-4);

    SimConnection zr(FAMILY_QUILLON_ZR, "power");
    ASSERT_TRUE(zr.Open());
    zr.m_channel.m_bBinaryStream = true;
    // The rate is set before the frames are switched on, and the log is cleared between the two,
    // so the "*CAU" waited for comes after the rate change.
    ASSERT_TRUE(zr.m_channel.SetSampleRate(2000));
    zr.m_sim->Monitor().ClearLog();
    ASSERT_TRUE(zr.m_channel.SetBinaryStream(true));
    ASSERT_TRUE(zr.m_sim->Monitor().WaitForCommand("*CAU", 5000));
    EXPECT_EQ(zr.m_sim->Monitor().State().sampleRate, 2000);
    EXPECT_EQ(zr.m_sim->Monitor().State().streamKind, SIM_STREAM_FRAMES6);
    // With the 10 s limit of WaitFor, 500 frames need at least 50 a second in real time.
    EXPECT_TRUE(SimConnection::WaitFor(zr.m_nFrames, 500));
}

TEST(SimOpenSerial, SettingsCommandsReachTheMonitor) {
    SimConnection link(FAMILY_TALVEN, "power");
    ASSERT_TRUE(link.Open());
    CMonitorChannel& ch = link.m_channel;
    CSimMonitor& sim = link.m_sim->Monitor();
    ch.SetWavelength(120000);
    // The monitor starts with auto scale on, as IdentityDetailsReachTheChannel checks; choosing
    // range 24 must also turn it off.
    ch.SetScale(24, true);
    ch.SetMultiplier(1.5f);
    ch.SetOffset(-0.5f);
    ch.SetTriggerLevel(5.0f);
    ch.SetAttenuator(1);
    // "*ATT1" goes out last and the serial line keeps the order of bytes, so once the simulator
    // has it, the earlier settings have arrived too. A setter added to this test belongs above
    // this call.
    ASSERT_TRUE(sim.WaitForCommand("*ATT1", 5000));
    // A copy taken once, so all the checks below look at the same moment.
    const SimState s = sim.State();
    EXPECT_EQ(s.wavelength, 120000);
    EXPECT_EQ(s.range, 24);
    EXPECT_FALSE(s.autoRange);
    EXPECT_DOUBLE_EQ(s.multiplier, 1.5);
    EXPECT_DOUBLE_EQ(s.offset, -0.5);
    EXPECT_DOUBLE_EQ(s.triggerPercent, 5.0);
    EXPECT_TRUE(s.attenuator);
    EXPECT_TRUE(link.m_ui.Messages().empty());
}
}  // namespace
