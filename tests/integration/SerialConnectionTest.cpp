// Each monitor family over a real pseudo-terminal: open, identify, read the
// settings, stream values, close — against the simulator, on a scaled clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/core/FrameDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"

namespace {
// Opens a channel on the simulator's pseudo-terminal and compares what it learned with the
// simulated head and state. A Rig ties one channel and one simulator to the same scaled clock; the
// simulator must be started before the channel opens. Samples return through m_onSample into the
// Rig's count, which WaitFor polls every 5 ms, with one last look when the time is up. The
// monitor's log shows what was sent, so tests clear it before a step whose commands they check.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Keeps the order of the log, so that callers can check positions as well as presence.
std::vector<std::string> Commands(const CSimMonitor& monitor) {
    std::vector<std::string> out;
    for (const auto& e : monitor.Log()) out.push_back(e.command);
    return out;
}

// A channel with its own clock, user interface and frame bus, and a simulator.
struct Rig {
    // The clock comes first because dispatch and the simulator's options take its address, and the
    // channel is pointed at it too.
    CScaledClock clock{0.2};
    CRecordingUserInterface ui;
    CFrameBus bus;
    CFrameDispatch dispatch{&clock};
    std::unique_ptr<CPtySimulator> sim;
    std::unique_ptr<CMonitorChannel> channel;
    // Atomic because the samples are counted on another thread while the test thread sleeps in
    // WaitFor.
    std::atomic<int> values{0};

    // Wires everything up but does not start the simulator; each test does that itself and stops
    // if it fails.
    explicit Rig(int family, const std::string& head = "power") {
        SimOptions options;
        options.family = family;
        options.head = head;
        options.clock = &clock;
        options.valuesPerSecond = 50;
        sim = std::make_unique<CPtySimulator>(options);
        channel = std::make_unique<CMonitorChannel>();
        channel->m_pClock = &clock;
        channel->m_pUi = &ui;
        channel->m_pBus = &bus;
        dispatch.Install(bus);
        // The callback captures this Rig, so the channel must not outlive it. The sample's two
        // numbers are ignored; just its arrival counts.
        channel->m_onSample = [this](float, float) { ++values; };
    }
    // The channel goes first, while the simulator still runs and the count, bus and clock it uses
    // still exist. Left to the members' own order, the count would be destroyed before the
    // channel.
    ~Rig() {
        channel.reset();
        sim->Stop();
    }
};

// The family and head set up the simulator; the other fields are what the channel must report
// after opening.
struct FamilyCase {
    int family;
    const char* head;
    const char* model;
    int headType;
    int mode;
    const char* unit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FamilyCase. A failing case then reads "TALVEN with a power head" instead of a dump of bytes.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.model << " with a " << c.head << " head"; }

class SerialFamilies : public ::testing::TestWithParam<FamilyCase> {};
}  // namespace

TEST_P(SerialFamilies, OpenIdentifyStreamClose) {
    const FamilyCase c = GetParam();
    Rig rig(c.family, c.head);
    ASSERT_TRUE(rig.sim->Start());
    CMonitorChannel& ch = *rig.channel;
    ASSERT_TRUE(ch.OpenSerialChannel(rig.sim->SlavePath(), 115200));
    EXPECT_EQ(ch.m_nFamily, c.family);
    EXPECT_EQ(ch.m_strModelName, c.model);
    EXPECT_EQ(ch.m_nHeadType, c.headType);
    EXPECT_EQ(ch.Mode().code, c.mode);
    EXPECT_EQ(ch.m_strUnit, c.unit);
    EXPECT_TRUE(ch.m_bSettingsRead);
    // Name, serial and wavelength are compared with the simulator's own values, so a change to its
    // defaults needs no change here.
    const SimHead& head = rig.sim->Monitor().Head();
    EXPECT_EQ(ch.GetHeadName(), head.name);
    EXPECT_EQ(ch.GetHeadSerial(), head.serial);
    EXPECT_EQ(ch.CurrentWavelength(), rig.sim->Monitor().State().wavelength);

    // The opening order: stop, identify, clear the zero, …, start the stream.
    const auto commands = Commands(rig.sim->Monitor());
    // Stops the test here if the list is short, since the lines below index into it.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], "*CSU");
    EXPECT_EQ(commands[1], "*VER");
    // The zero is cleared once the monitor has said what it is ("*GFW"/"*RDY" may come first).
    const auto cou = std::find(commands.begin(), commands.end(), "*COU");
    ASSERT_NE(cou, commands.end());
    // Position 3 leaves room for one command in between: stop, version, "*GFW", then "*COU".
    // Without the extra command it is at 2.
    EXPECT_LE(cou - commands.begin(), 3);
    EXPECT_EQ(commands.back(), "*CAU");

    EXPECT_TRUE(WaitFor([&] { return rig.values >= 3; }, 5000)) << "no values streamed";
    EXPECT_GT(ch.m_fLastValue.load(), 0.0f);

    rig.sim->Monitor().ClearLog();
    ch.CloseChannel();
    EXPECT_FALSE(ch.IsConnected());
    const auto closing = Commands(rig.sim->Monitor());
    // Must be an ASSERT: front() on an empty list is undefined.
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.front(), "*CSU");
    // The messages were not cleared at any point, so this covers opening, streaming and closing.
    EXPECT_TRUE(rig.ui.Messages().empty());
}

// The expected unit follows the head: W for power, J for energy. VOSKA 250 is the exception in
// mode, as it opens in MODE_SINGLE_SHOT_POWER with a power head.
INSTANTIATE_TEST_SUITE_P(
    AllFamilies, SerialFamilies,
    ::testing::Values(FamilyCase{FAMILY_TALVEN, "power", "TALVEN", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_QUILLON, "energy", "QUILLON", HEAD_ENERGY, MODE_ENERGY, "J"},
                      FamilyCase{FAMILY_QUILLON_ZR, "power", "QUILLON-ZR", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_MONOBOX, "power", "MONOBOX", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_HQZ, "power", "HQZ", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_ZEFIR_HQZ, "power", "ZEFIR HQZ", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_ZEFIR, "power", "ZEFIR", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_VOSKA_250, "power", "VOSKA 250", HEAD_POWER, MODE_SINGLE_SHOT_POWER, "W"},
                      FamilyCase{FAMILY_VOSKA_PLUS, "power", "VOSKA PLUS", HEAD_POWER, MODE_POWER, "W"},
                      FamilyCase{FAMILY_DUOBOX, "energy", "DUOBOX", HEAD_ENERGY, MODE_ENERGY, "J"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) {
        std::string name = info.param.model;
        // GoogleTest allows only letters, digits and underscores here, so "QUILLON-ZR" becomes
        // "QUILLON_ZR". The names must also be unique, so a second row for the same model would
        // need a different name.
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

TEST(SerialLink, SecondOpenOfTheSamePortFails) {
    Rig rig(FAMILY_TALVEN);
    ASSERT_TRUE(rig.sim->Start());
    CSerialPort first, second;
    ASSERT_EQ(first.Open(rig.sim->SlavePath(), 115200), SerialOpenError::None);
    EXPECT_EQ(second.Open(rig.sim->SlavePath(), 115200), SerialOpenError::Busy);
    CSerialPort::LineSettings line;
    // Read after the second open was refused, so the failed attempt must also have left the first
    // port's settings alone.
    ASSERT_TRUE(first.ReadLineSettings(line));
    EXPECT_EQ(line.baud, 115200);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
    uint8_t buffer[16];
    EXPECT_EQ(first.Read(buffer, sizeof buffer), 0);  // nothing pending: no wait
}

TEST(SerialLink, MissingPortAndWritesAfterClose) {
    CMonitorChannel ch;
    EXPECT_FALSE(ch.OpenSerialChannel("/dev/does-not-exist-kestrava", 115200));
    EXPECT_EQ(ch.LastOpenError(), SerialOpenError::NotFound);
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_FALSE(ch.SendCommand("*VER"));
}

TEST(SerialLink, CommandsGoOutByteByBytePaced) {
    Rig rig(FAMILY_TALVEN);
    ASSERT_TRUE(rig.sim->Start());
    CMonitorChannel& ch = *rig.channel;
    // OpenPort opens the line without the identifying and streaming of OpenSerialChannel, so the
    // log holds just the command sent below.
    ASSERT_TRUE(ch.OpenPort(rig.sim->SlavePath(), 115200));
    rig.sim->Monitor().ClearLog();
    const int64_t before = rig.clock.QueryPerformanceCounter();
    EXPECT_TRUE(ch.SendCommand("*CSU"));
    const double seconds = CounterSeconds(rig.clock, before, rig.clock.QueryPerformanceCounter());
    // For four bytes this is 10 + 16 + 10 = 36 ms, less 2 ms of tolerance: at least 34 ms. It is
    // measured on the channel's own clock and has no upper bound, as a busy machine may take
    // longer.
    EXPECT_GE(seconds, 0.010 + 4 * 0.004 + 0.010 - 0.002);  // 10 ms, 4 ms per byte, 10 ms
    ASSERT_TRUE(rig.sim->Monitor().WaitForCommand("*CSU", 2000));
    const auto log = rig.sim->Monitor().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command, "*CSU");
    ch.ClosePort();
    EXPECT_FALSE(ch.SendCommand("*CSU"));
}

TEST(SerialLink, ReadReplyEndsAtTheEndMarkAndFailsWhenQuiet) {
    Rig rig(FAMILY_TALVEN);
    ASSERT_TRUE(rig.sim->Start());
    CMonitorChannel& ch = *rig.channel;
    ASSERT_TRUE(ch.OpenPort(rig.sim->SlavePath(), 115200));
    // The preset text shows that ReadReply empties the string even when it fails.
    std::string reply = "stale";
    EXPECT_FALSE(ch.ReadReply(reply, ReplyEnd::Line, {100, 100, 100}));
    EXPECT_EQ(reply, "");
    ASSERT_TRUE(ch.SendCommand("*VER"));
    EXPECT_TRUE(ch.ReadReply(reply, ReplyEnd::Line));
    EXPECT_EQ(reply, "TALVEN Version 1.10\r\n");
    ASSERT_TRUE(ch.SendCommand("*STS"));
    EXPECT_TRUE(ch.ReadReply(reply, ReplyEnd::RegisterDump));
    // The end mark is 10 characters plus CR and LF, hence 12. It must still be in the reply, as
    // the line end is in the version reply above.
    EXPECT_EQ(reply.substr(reply.size() - 12), ":1FFFF0000\r\n");
}

TEST(BinaryStream, TurboFramesReachProcessingThroughTheFrame) {
    struct Case {
        int family;
        const char* head;
    } cases[] = {{FAMILY_QUILLON, "energy"}, {FAMILY_DUOBOX, "energy"}, {FAMILY_QUILLON_ZR, "power"}};
    for (const auto& c : cases) {
        Rig rig(c.family, c.head);
        ASSERT_TRUE(rig.sim->Start());
        CMonitorChannel& ch = *rig.channel;
        // The frame finds the channel through this global list. It holds a bare pointer, so it is
        // cleared below before the Rig goes at the end of the pass.
        g_channels.assign(1, &ch);
        ASSERT_TRUE(ch.OpenSerialChannel(rig.sim->SlavePath(), 115200));
        ASSERT_TRUE(ch.m_bBinaryCapable) << c.family;
        ch.m_bBinaryStream = true;
        ASSERT_TRUE(ch.SetBinaryStream(true));
        // The text stream has already delivered values, so only those after this point count: from
        // 12 the count must reach 17.
        const int before = rig.values;
        EXPECT_TRUE(WaitFor([&] { return rig.values >= before + 5; }, 5000)) << c.family;
        EXPECT_NE(rig.sim->Monitor().State().streamKind, SIM_STREAM_TEXT);
        if (c.family == FAMILY_QUILLON_ZR) {
            EXPECT_GT(ch.m_nFrameCount, 0);
        }
        ch.CloseChannel();
        g_channels.clear();
    }
}

TEST(StreamFaults, LinkClosedMidStreamAndGarbage) {
    Rig rig(FAMILY_TALVEN);
    ASSERT_TRUE(rig.sim->Start());
    CMonitorChannel& ch = *rig.channel;
    ASSERT_TRUE(ch.OpenSerialChannel(rig.sim->SlavePath(), 115200));
    // The length is given because the data contains a zero byte, where a plain C string would end
    // after two bytes.
    rig.sim->Monitor().InjectGarbage(std::string("\x01\xff\x00garbage\r\n\r\n", 15));
    // Three more samples show that the reader finds its way back to whole lines after the noise.
    const int before = rig.values;
    EXPECT_TRUE(WaitFor([&] { return rig.values >= before + 3; }, 5000));
    rig.sim->CloseLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ch.CloseChannel();  // returns although the device is gone
    EXPECT_FALSE(ch.IsConnected());
}

TEST(ReaderShutdown, ClosingWhileTheReaderWaitsOnTheFrameDoesNotDeadlock) {
    Rig rig(FAMILY_TALVEN);
    ASSERT_TRUE(rig.sim->Start());
    CMonitorChannel& ch = *rig.channel;
    rig.bus.AttachDispatcher();  // this thread is the frame, and it does not pump
    ASSERT_TRUE(ch.OpenSerialChannel(rig.sim->SlavePath(), 115200));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader now waits in a send
    // Deferred means that the close runs inside get(), on this very thread, and not on a new one.
    // The reader is thus waiting for the thread that is closing it, and CloseChannel has to
    // release it without a pump. A deadlock would show as a hang, not as a failed check.
    auto closed = std::async(std::launch::deferred, [&] { ch.CloseChannel(); });
    closed.get();
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_FALSE(ch.ReaderRunning());
    rig.bus.DetachDispatcher();
}
