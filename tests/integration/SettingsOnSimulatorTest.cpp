// Measurement settings, zero, turbo, analog output and settings snapshots
// driven against the simulated monitor on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/SnapshotFixture.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "platform/AppData.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"

namespace fs = std::filesystem;

namespace {

using Commands = std::vector<std::string>;

// One simulated monitor, a channel opened on it, a recording user interface
// and a data folder of its own.
class SettingsOnSimulator : public ::testing::Test {
protected:
    // The folder name joins the process id and the running test's name, so tests run side by side
    // do not share snapshots. XDG_DATA_HOME points there before a channel exists; the tests then
    // find their files in the "Kestrava" folder below it.
    SettingsOnSimulator() : m_clock(0.1) {
        m_folder = fs::temp_directory_path() /
                   ("kestrava-settings-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left over under the same name could hold a snapshot, and a test that expects
        // none would then load it.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~SettingsOnSimulator() override {
        // Channel and simulator are shut down before their folder is deleted; both would otherwise
        // live on until the members are destroyed, after this body.
        Close();
        fs::remove_all(m_folder);
    }

    // May be called several times in one test: the previous pair is closed first, so every call
    // starts from a new simulator and a new channel, while the clock, the user interface and the
    // data folder stay.
    void Open(int family, const std::string& head = "power") {
        Close();
        SimOptions options;
        options.family = family;
        options.head = head;
        // Simulator and channel get the same clock, so the ticks in the simulator's log and the
        // pauses the channel makes are on one time scale and can be compared in milliseconds.
        options.clock = &m_clock;
        options.valuesPerSecond = 20;
        m_sim = std::make_unique<CPtySimulator>(options);
        ASSERT_TRUE(m_sim->Start());
        m_channel = std::make_unique<CMonitorChannel>();
        m_channel->m_pClock = &m_clock;
        m_channel->m_pUi = &m_ui;
        // The bus has to be in place before the channel opens, since the reader sends its frames
        // there.
        if (m_bLocalBus) m_channel->m_pBus = &m_frameBus;
        ASSERT_TRUE(m_channel->OpenSerialChannel(m_sim->SlavePath(), 115200));
        // Whatever opening itself sent or showed is dropped, so the lists a test compares begin
        // with its own first action.
        m_sim->Monitor().ClearLog();
        m_ui.Clear();
    }

    // The channel goes first, while the other end of its link still exists. The null checks let
    // this run before the first Open and twice in a row.
    void Close() {
        if (m_channel) m_channel->CloseChannel();
        m_channel.reset();
        if (m_sim) m_sim->Stop();
        m_sim.reset();
    }

    // Valid only between a successful Open and the next Close. A reference kept from before
    // another Open dangles, because Open replaces the object.
    CMonitorChannel& Ch() { return *m_channel; }
    CSimMonitor& Sim() { return m_sim->Monitor(); }

    // The commands the monitor received since the log was last cleared.
    std::vector<std::string> Received() {
        // Until the log has stopped growing (a slow build may be late to read the link).
        size_t last = static_cast<size_t>(-1);
        // The log counts as settled when two polls in a row find the same length. The first poll
        // cannot match the start value, so even an empty log takes two polls, 120 ms; the limit is
        // 40 polls, 2.4 s. This is real time, not m_clock.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const size_t n = Sim().Log().size();
            if (n == last) break;
            last = n;
        }
        std::vector<std::string> out;
        for (const SimLogEntry& e : Sim().Log()) out.push_back(e.command);
        return out;
    }
    // Clearing after reading makes successive calls return separate batches. Tests also call it
    // without using the result, to drop the commands of their preparation.
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> out = Received();
        Sim().ClearLog();
        return out;
    }

    // Waits (real time) until the channel has processed a value after now.
    float NextValue() {
        // NaN serves as the "nothing yet" mark that the next processed value overwrites. After 400
        // polls of 5 ms, 2 s, the NaN itself is returned, so a caller that must have a value
        // checks for it.
        m_channel->m_fLastValue = std::nanf("");
        for (int i = 0; i < 400 && std::isnan(m_channel->m_fLastValue.load()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_channel->m_fLastValue;
    }

    // Worked out anew at each call, because the path depends on the head name the channel holds at
    // that moment.
    std::string SnapshotFile() { return SnapshotPath(*m_channel); }

    CScaledClock m_clock;
    CRecordingUserInterface m_ui;
    // A bus of the test's own, outliving the channel whose reader sends on it.
    CFrameBus m_frameBus;
    // Read by Open, so a test that wants its own bus sets it before opening.
    bool m_bLocalBus = false;
    // Atomic because the bus handler adds to it while the test polls it.
    std::atomic<int> m_nFrames{0};
    // Members are destroyed in reverse order: channel, then simulator, then the bus, user
    // interface and clock that the channel holds as plain pointers. Moving these two up would
    // break that.
    std::unique_ptr<CPtySimulator> m_sim;
    std::unique_ptr<CMonitorChannel> m_channel;
    fs::path m_folder;
};

// Gives an empty vector for a file that cannot be opened, so callers check for emptiness or size
// before they rely on the bytes.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content; nothing of a longer earlier file remains.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each step is checked on up to three sides: the command on the link, the state the simulator took
// from it, and the field the channel keeps.
TEST_F(SettingsOnSimulator, EachSettingSendsItsCommandAndUpdatesMonitorAndChannel) {
    Open(FAMILY_TALVEN);
    CMonitorChannel& ch = Ch();

    ch.SetWavelength(532);
    EXPECT_EQ(TakeCommands(), Commands{"*PWC00532"});
    EXPECT_EQ(Sim().State().wavelength, 532);
    EXPECT_EQ(ch.CurrentWavelength(), 532);
    ch.SetWavelength(532);  // the current wavelength: nothing
    EXPECT_EQ(TakeCommands(), Commands{});

    // With true the number is the range index itself; with false, further down, it is a position
    // in the list.
    EXPECT_TRUE(ch.SetScale(20, true));
    EXPECT_EQ(TakeCommands(), Commands{"*SCS20"});
    EXPECT_EQ(Sim().State().range, 20);
    EXPECT_FALSE(Sim().State().autoRange);
    EXPECT_EQ(ch.GetScaleIndex(), 20);

    // A position in the panel's list counts from the lowest range.
    ch.m_regs.m_nRangeMin() = 18;
    // Switched on by hand so that the check after the call shows that choosing a range turns it
    // off.
    ch.m_bAutoScale = true;
    // Positions start at 1: with a lowest range of 18, position 1 gives 18 + 1 - 1 = 18, hence
    // "*SCS18".
    EXPECT_TRUE(ch.SetScale(1, false));
    EXPECT_EQ(TakeCommands(), Commands{"*SCS18"});
    EXPECT_FALSE(ch.m_bAutoScale);

    EXPECT_TRUE(ch.SetAutoScale(true));
    EXPECT_EQ(TakeCommands(), Commands{"*SAS1"});
    EXPECT_TRUE(Sim().State().autoRange);
    // Under automatic range there is no chosen index, and -1 stands for that.
    EXPECT_EQ(ch.GetScaleIndex(), -1);

    ch.SetAnticipation(false);
    ch.SetAttenuator(1);
    ch.SetEnhancedFilter(false);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments; a list of one command does without them.
    EXPECT_EQ(TakeCommands(), (Commands{"*ANT0", "*ATT1", "*SEF0"}));
    EXPECT_FALSE(Sim().State().anticipation);
    EXPECT_TRUE(Sim().State().attenuator);
    EXPECT_FALSE(Sim().State().enhancedFilter);

    ch.SetMultiplier(2.5f);
    ch.SetOffset(-0.5f);
    ch.SetTriggerLevel(5.0f);
    ch.SetTriggerLevel(50.0f);
    ch.SetTriggerLevel(100.0f);  // refused: nothing
    // Multiplier and offset fill eight characters with zeros, a minus sign coming first: 2.5
    // becomes "000002.5" and -0.5 becomes "-00000.5". The trigger level keeps three digits, so 5
    // is "5.00" and 50 is "50.0".
    EXPECT_EQ(TakeCommands(), (Commands{"*MUL000002.5", "*OFF-00000.5", "*STL5.00", "*STL50.0"}));
    EXPECT_DOUBLE_EQ(Sim().State().multiplier, 2.5);
    EXPECT_DOUBLE_EQ(Sim().State().offset, -0.5);
    EXPECT_DOUBLE_EQ(Sim().State().triggerPercent, 50.0);
    EXPECT_EQ(ch.m_fMultiplier, 2.5f);
    EXPECT_EQ(ch.m_fOffset, -0.5f);
    EXPECT_EQ(ch.m_fTriggerLevel, 50.0f);

    EXPECT_TRUE(ch.SetExternalTrigger(true));
    // The stream is stopped with "*CSU" before the trigger changes and started again with "*CAU"
    // after it.
    EXPECT_EQ(TakeCommands(), (Commands{"*CSU", "*ET1", "*CAU"}));
    EXPECT_TRUE(Sim().State().externalTrigger);

    // TALVEN switches its enhanced filter with the mode.
    ch.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true);
    // "*SEF0" goes out although the filter was already switched off above: the mode switch does
    // not skip an unchanged filter.
    EXPECT_EQ(TakeCommands(), (Commands{"*SEF0", "*SSE1"}));
    EXPECT_EQ(Sim().State().deviceMode, 2);
    EXPECT_EQ(ch.m_strUnit, "J");
    ch.SetMeasureMode(MODE_POWER, true);
    EXPECT_EQ(TakeCommands(), (Commands{"*SEF1", "*SSE0"}));
    EXPECT_EQ(Sim().State().deviceMode, 0);
    EXPECT_TRUE(ch.m_bDeviceFilter);
    EXPECT_FALSE(ch.m_bSoftwareFilter);
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(SettingsOnSimulator, TheValueStreamFollowsMultiplierAndOffset) {
    Open(FAMILY_TALVEN);
    CMonitorChannel& ch = Ch();
    ch.SetScale(30, true);  // a fixed range keeps the reading steady
    std::vector<float> before;
    // Five readings let the stream settle; the last one is the base of the ratio.
    for (int i = 0; i < 5; ++i) before.push_back(NextValue());
    ch.SetMultiplier(10.0f);
    NextValue();  // a value already on its way
    NextValue();
    const float after = NextValue();
    ASSERT_FALSE(std::isnan(before.back()));
    ASSERT_FALSE(std::isnan(after));
    // The two readings are different samples of the stream, so the ratio may lie between 8.5 and
    // 11.5.
    EXPECT_NEAR(after / before.back(), 10.0f, 1.5f);
}

TEST_F(SettingsOnSimulator, FamilyCommands) {
    struct Case {
        int family;
        const char* head;
        std::function<void(CMonitorChannel&)> action;
        Commands commands;
    };
    // Every row runs on a newly opened monitor with the head it names, and its list must match in
    // full, so an extra command fails the row as well.
    const Case cases[] = {
        {FAMILY_QUILLON_ZR, "power", [](CMonitorChannel& c) { c.SetSampleRate(150); },
         {"*SSR0000150"}},
        {FAMILY_QUILLON_ZR, "power", [](CMonitorChannel& c) { c.SetExternalTrigger(true); },
         {"*CSU", "*STM3", "*CAU"}},
        {FAMILY_QUILLON, "energy",
         [](CMonitorChannel& c) {
             c.SetMeasureMode(MODE_ENERGY, true);
             // Step 3 goes out as an average of 8. The mode call before it adds no command to the
             // expected list.
             c.SetNoiseSuppression(3);
         },
         {"*AVG008"}},
        {FAMILY_HQZ, "hqz",
         [](CMonitorChannel& c) {
             // On HQZ "*OFF" is the command that zeroes, as the Zero test shows, so the offset has
             // to travel as "*ADD".
             c.SetOffset(1.5f);
             c.SetAnticipation(false);
             c.SetWavelength(980);
         },
         {"*ADD000001.5", "*AND", "*PWC00980"}},
        {FAMILY_MONOBOX, "power",
         [](CMonitorChannel& c) {
             c.SetAnticipation(false);
             c.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true);
             c.SetMeasureMode(MODE_POWER, true);
         },
         {"*ANF", "*CMW", "*CMX"}},
        {FAMILY_VOSKA_PLUS, "power",
         [](CMonitorChannel& c) { c.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true); },
         {"*STQ", "*PRS0", "*PRS4", "*PRS3", "*PRS1"}},
        {FAMILY_VOSKA_250, "power", [](CMonitorChannel& c) { c.ArmSingleShot(); },
         {"*STQ", "*PRS0", "*PRS1"}},
    };
    for (const Case& c : cases) {
        // The compared lists do not tell which family they belong to; the trace adds its name to a
        // failure.
        SCOPED_TRACE(FamilyModelName(c.family));
        Open(c.family, c.head);
        c.action(Ch());
        EXPECT_EQ(TakeCommands(), c.commands);
        EXPECT_TRUE(m_ui.Messages().empty());
    }
}

TEST_F(SettingsOnSimulator, SettingsStateReachesTheMonitor) {
    Open(FAMILY_QUILLON_ZR);
    Ch().SetSampleRate(150);
    Ch().SetExternalTrigger(true);
    // The simulator reads the link on its own time. Without waiting for the command, State() could
    // still show the old value.
    ASSERT_TRUE(Sim().WaitForCommand("*SSR", 2000));
    ASSERT_TRUE(Sim().WaitForCommand("*STM3", 2000));
    EXPECT_EQ(Sim().State().sampleRate, 150);
    EXPECT_TRUE(Sim().State().externalTrigger);
    EXPECT_EQ(Ch().m_nMaxRate, 150);

    Open(FAMILY_QUILLON, "energy");
    Ch().SetMeasureMode(MODE_ENERGY, true);
    Ch().SetNoiseSuppression(3);
    ASSERT_TRUE(Sim().WaitForCommand("*AVG", 2000));  // sent without a wait after it
    EXPECT_EQ(Sim().State().averaging, 8);
}

TEST_F(SettingsOnSimulator, AFailedWriteShowsItsMessageAndKeepsTheField) {
    Open(FAMILY_QUILLON);
    CMonitorChannel& ch = Ch();
    // Read while the link works, to build a target that differs from it: setting the current
    // wavelength sends nothing and would prove nothing.
    const int wavelength = ch.CurrentWavelength();
    m_sim->CloseLink();
    // The link is gone: every write fails.
    ch.SetMultiplier(4.0f);
    ch.SetOffset(1.0f);
    ch.SetTriggerLevel(30.0f);
    EXPECT_FALSE(ch.SetScale(15, true));
    ch.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true);
    ch.SetWavelength(wavelength + 10);
    // The values from opening, 1, 0 and 2, remain because a field is not changed when its write
    // fails.
    EXPECT_EQ(ch.m_fMultiplier, 1.0f);
    EXPECT_EQ(ch.m_fOffset, 0.0f);
    EXPECT_EQ(ch.m_fTriggerLevel, 2.0f);
    EXPECT_NE(ch.GetScaleIndex(), 15);
    // The two that change all the same.
    EXPECT_EQ(ch.Mode().code, MODE_SINGLE_SHOT_ENERGY);
    EXPECT_EQ(ch.CurrentWavelength(), wavelength + 10);
    // Six calls give four messages: SetScale reports its failure through the return value, and
    // SetWavelength shows nothing.
    const Commands expected = {
        "Set multiplier failed. Please disconnect, connect and try again.",
        "Set offset failed. Please disconnect, connect and try again.",
        "Set trigger level failed. Please disconnect, connect and try again.",
        "Restart communication after switching mode failed. Please disconnect, connect and try "
        "again.",
    };
    EXPECT_EQ(m_ui.Messages(), expected);
}

TEST_F(SettingsOnSimulator, Zero) {
    // Clearing without restart: "*COU" and 100 ms.
    Open(FAMILY_QUILLON);
    // Measured on the channel's own clock. The unsigned difference stays right even if the tick
    // count wraps round in between.
    uint32_t start = m_clock.GetTickCount();
    Ch().Zero(false, false);
    EXPECT_GE(m_clock.GetTickCount() - start, 100u);
    EXPECT_EQ(TakeCommands(), Commands{"*COU"});
    Ch().Zero(true, true);
    EXPECT_EQ(TakeCommands(), (Commands{"*SOU", "*CAU"}));
    EXPECT_TRUE(Sim().State().zeroed);

    // A dBm head with automatic range zeroes all ranges under the wait dialog.
    Open(FAMILY_QUILLON, "dbm");
    // The head alone is not enough: the wait dialog and "*SDZ" are expected for a dBm head
    // together with automatic range.
    Ch().m_bAutoScale = true;
    Ch().Zero(true, true);
    EXPECT_EQ(TakeCommands(), (Commands{"*SDZ", "*CAU"}));
    EXPECT_TRUE(Sim().State().zeroAllRanges);
    int progress = 0;
    // Each comparison adds 1 or 0, so the sum is the number of progress steps the dialog was
    // given.
    for (const auto& call : m_ui.Calls()) progress += call.kind == "wait-progress";
    EXPECT_EQ(progress, 500);

    // HQZ: nothing at all for clear without restart; "*OFF" otherwise.
    Open(FAMILY_HQZ, "hqz");
    Ch().Zero(false, false);
    EXPECT_EQ(TakeCommands(), Commands{});
    Ch().Zero(true, true);
    EXPECT_EQ(TakeCommands(), (Commands{"*OFF", "*CAU"}));
    EXPECT_TRUE(Sim().State().zeroed);
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(SettingsOnSimulator, TurboSwitchesTheStream) {
    // Count the frames the reader hands to the main frame.
    std::atomic<int>& frames = m_nFrames;
    // Set before Open so that no frame can arrive without a handler. Other messages are let
    // through uncounted.
    m_frameBus.SetHandler([this](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == WM_BINARY_SAMPLE) ++m_nFrames;
        return 0;
    });
    m_bLocalBus = true;
    Open(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(Ch().m_bBinaryCapable);
    Ch().m_bBinaryStream = true;
    EXPECT_TRUE(Ch().SetBinaryStream(true));
    // Both directions send "*BAT1"; they differ in the digit of "*SS1" and in the command that
    // starts the stream again, "*CEU" for frames and "*CAU" for text.
    EXPECT_EQ(TakeCommands(), (Commands{"*SS11", "*BAT1", "*CEU"}));
    EXPECT_TRUE(Sim().State().binary);
    EXPECT_EQ(Sim().State().streamKind, SIM_STREAM_FRAMES9);
    // The reader decodes frames from its next read on.
    for (int i = 0; i < 400 && frames == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(frames.load(), 0);
    Ch().m_bBinaryStream = false;
    EXPECT_TRUE(Ch().SetBinaryStream(false));
    EXPECT_EQ(TakeCommands(), (Commands{"*SS10", "*BAT1", "*CAU"}));
    EXPECT_FALSE(Sim().State().binary);
    EXPECT_EQ(Sim().State().streamKind, SIM_STREAM_TEXT);
    EXPECT_FALSE(std::isnan(NextValue()));  // text values again
}

TEST_F(SettingsOnSimulator, AnalogOutput) {
    Open(FAMILY_MONOBOX);
    // The number the recording user interface gives when the channel asks for one. DUOBOX below
    // asks for two, a measurement and a voltage, and sends a command for each.
    m_ui.m_fNumber = 5.0f;
    Ch().SetAnalogOutput();
    EXPECT_EQ(TakeCommands(), Commands{"*AOB00000005"});
    EXPECT_DOUBLE_EQ(Sim().State().analogFullScale, 5.0);

    Open(FAMILY_DUOBOX);
    m_ui.m_fMaxMeasurement = 0.5f;
    m_ui.m_fMaxVoltage = 1.5f;
    Ch().SetAnalogOutput();
    EXPECT_EQ(TakeCommands(), (Commands{"*AOB000000.5", "*SFS000001.5"}));
    EXPECT_DOUBLE_EQ(Sim().State().analogFullScale, 0.5);
    EXPECT_DOUBLE_EQ(Sim().State().analogMaxVoltage, 1.5);
}

// ---- snapshots ----

TEST_F(SettingsOnSimulator, SnapshotRoundTripRestoresTheSettingsAtHalfSecondSteps) {
    Open(FAMILY_TALVEN);
    CMonitorChannel& ch = Ch();
    ch.SetScale(20, true);
    ch.SetWavelength(532);
    ch.SetMultiplier(2.0f);
    ch.SetOffset(0.5f);
    ch.SetTriggerLevel(5.0f);
    TakeCommands();
    ASSERT_TRUE(SaveSnapshot(ch));
    // Saving changes no setting on the monitor; it ends by starting the stream.
    EXPECT_EQ(TakeCommands(), Commands{"*CAU"});
    EXPECT_TRUE(fs::exists(SnapshotFile()));

    // Change everything, then load.
    ch.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true);
    ch.SetScale(25, true);
    ch.SetWavelength(1064);
    ch.SetMultiplier(1.0f);
    ch.SetOffset(0.0f);
    ch.SetTriggerLevel(20.0f);
    TakeCommands();
    ASSERT_TRUE(LoadSnapshot(ch));

    EXPECT_EQ(ch.Mode().code, MODE_POWER);
    EXPECT_EQ(ch.GetScaleIndex(), 20);
    EXPECT_EQ(ch.CurrentWavelength(), 532);
    EXPECT_EQ(ch.m_fMultiplier, 2.0f);
    EXPECT_EQ(ch.m_fOffset, 0.5f);
    EXPECT_TRUE(ch.m_bMultiplierOn);
    EXPECT_TRUE(ch.m_bOffsetOn);
    EXPECT_EQ(ch.m_fTriggerLevel, 5.0f);
    EXPECT_TRUE(ch.m_bLoadedFromFile);
    const SimState s = Sim().State();
    EXPECT_EQ(s.range, 20);
    EXPECT_EQ(s.wavelength, 532);
    EXPECT_DOUBLE_EQ(s.multiplier, 2.0);
    EXPECT_DOUBLE_EQ(s.offset, 0.5);
    EXPECT_DOUBLE_EQ(s.triggerPercent, 5.0);
    EXPECT_EQ(s.deviceMode, 0);

    // Called for its wait alone. The log is not cleared, because the entries' ticks are needed
    // below.
    Received();
    const std::vector<SimLogEntry> log = Sim().Log();
    Commands sent;
    for (const auto& e : log) sent.push_back(e.command);
    const Commands expected = {"*CSU",  "*SEF1",     "*SSE0",        "*SCS20",   "*ANT1",
                               "*ATT0", "*OFF000000.5", "*MUL00000002", "*PWC00532", "*STL5.00",
                               "*CAU"};
    // Must stop the test on a mismatch: the indexes below count on these eleven entries.
    ASSERT_EQ(sent, expected);
    // From the mode switch on, every step is at least 500 ms after the one before.
    for (size_t i = 3; i + 1 < log.size(); ++i) {
        EXPECT_GE(log[i].tickFirstByte - log[i - 1].tickFirstByte, 500u) << log[i].command;
    }
    EXPECT_GE(log.back().tickFirstByte - log[log.size() - 2].tickFirstByte, 1500u);  // 500 + 1000
}

// A save that fails part-way (a full disk) leaves the earlier snapshot whole,
// sends nothing, and says which file could not be written and why.
ssize_t NoRoomLeft(int, const void*, size_t) {
    // The reason in the failure text comes from errno, so returning -1 alone would not be enough.
    errno = ENOSPC;
    return -1;
}

TEST_F(SettingsOnSimulator, ASaveOnAFullDiskKeepsTheEarlierSnapshot) {
    Open(FAMILY_TALVEN);
    ASSERT_TRUE(SaveSnapshot(Ch()));
    const std::vector<uint8_t> before = ReadAll(SnapshotFile());
    ASSERT_FALSE(before.empty());
    // Makes the settings differ from the saved ones, so a file that was overwritten would show in
    // the comparison.
    Ch().SetWavelength(532);
    TakeCommands();
    SetSnapshotWriteFunction(NoRoomLeft);
    std::string failure;
    const bool saved = SaveSnapshot(Ch(), &failure);
    // The replacement is not tied to this channel and would fail the saves of later tests, so it
    // is taken out before any check can end the test.
    SetSnapshotWriteFunction(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(failure, "Cannot write " + SnapshotFile() + " (No space left on device)");
    EXPECT_EQ(ReadAll(SnapshotFile()), before);
    EXPECT_EQ(TakeCommands(), Commands{});
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder / "Kestrava"))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(SettingsOnSimulator, AutomaticRangeSnapshotSendsSas1AndNoRange) {
    Open(FAMILY_QUILLON);
    ASSERT_TRUE(Ch().SetAutoScale(true));
    ASSERT_TRUE(SaveSnapshot(Ch()));
    // A fixed range in between, so that automatic range can only come back through the load.
    Ch().SetScale(22, true);
    TakeCommands();
    ASSERT_TRUE(LoadSnapshot(Ch()));
    const Commands sent = TakeCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*SAS1"), sent.end());
    // rfind with position 0 looks at the start of the string alone and gives 0 exactly when the
    // command begins with "*SCS".
    for (const std::string& c : sent) EXPECT_NE(c.rfind("*SCS", 0), 0u) << c;
    EXPECT_TRUE(Ch().m_bAutoScale);
    EXPECT_TRUE(Sim().State().autoRange);
}

TEST_F(SettingsOnSimulator, MonoboxSnapshotCarriesTheAnalogFullScale) {
    Open(FAMILY_MONOBOX);
    m_ui.m_fNumber = 7.0f;
    Ch().SetAnalogOutput();
    ASSERT_TRUE(SaveSnapshot(Ch()));
    const std::vector<uint8_t> bytes = ReadAll(SnapshotFile());
    // The float follows the 17 fields of the channel block.
    ASSERT_GT(bytes.size(), 18u * 4);
    float stored = 0;
    // 17 fields of 4 bytes put the float at bytes 68 to 71. Copying avoids reading a float through
    // a byte pointer that may not be aligned for it.
    std::memcpy(&stored, &bytes[17 * 4], 4);
    EXPECT_EQ(stored, 7.0f);

    m_ui.m_fNumber = 3.0f;
    Ch().SetAnalogOutput();
    TakeCommands();
    ASSERT_TRUE(LoadSnapshot(Ch()));
    const Commands sent = TakeCommands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "*CSU");
    // The full scale is sent straight after the stream is stopped, ahead of any other setting.
    EXPECT_EQ(sent[1], "*AOB00000007");
    EXPECT_DOUBLE_EQ(Sim().State().analogFullScale, 7.0);
    EXPECT_EQ(static_cast<float>(Ch().m_regs.m_fAnalogFullScale()), 7.0f);
}

TEST_F(SettingsOnSimulator, MissingSnapshotSendsNothing) {
    Open(FAMILY_TALVEN);
    EXPECT_FALSE(fs::exists(SnapshotFile()));
    EXPECT_FALSE(LoadSnapshot(Ch()));
    EXPECT_EQ(TakeCommands(), Commands{});
    // Having no snapshot is an ordinary case: no message appears, whereas a damaged file gives
    // "Load setting error".
    EXPECT_TRUE(m_ui.Calls().empty());
}

TEST_F(SettingsOnSimulator, HandBuiltSnapshotLoadsAndIsWrittenBackByteForByte) {
    Open(FAMILY_TALVEN);
    // The fixture is built for one head type. Stopping here tells a changed simulated head from a
    // loader that misreads the file.
    ASSERT_EQ(Ch().m_nHeadType, kFixtureHeadType);
    const std::vector<uint8_t> fixture = BuildSnapshotFixture(false);
    WriteAll(SnapshotFile(), fixture);
    ASSERT_TRUE(LoadSnapshot(Ch()));
    CMonitorChannel& ch = Ch();
    EXPECT_EQ(ch.Mode().code, kFixtureMode);
    EXPECT_EQ(ch.GetScaleIndex(), kFixtureRange);
    EXPECT_EQ(ch.CurrentWavelength(), kFixtureWavelength);
    EXPECT_EQ(ch.m_fTriggerLevel, kFixtureTrigger);
    EXPECT_EQ(ch.m_fMultiplier, kFixtureMultiplier);
    EXPECT_EQ(ch.m_fOffset, kFixtureOffset);
    EXPECT_EQ(ch.m_fBeamDiameter, 0.5f);
    EXPECT_EQ(ch.m_nRealTimeStyle, 2);
    EXPECT_EQ(ch.m_strEnergyFile, kFixtureEnergyFile);
    EXPECT_EQ(ch.m_strPowerFile, kFixturePowerFile);
    EXPECT_EQ(ch.m_nPulseDecimation, 3);
    EXPECT_EQ(ch.m_rateUnit, RateUnit::Minute);
    EXPECT_EQ(ch.m_nStatPulses, 250);
    // 300 characters, more than a length stored in a single byte could express.
    EXPECT_EQ(ch.m_strStatEnergyFile, std::string(300, 'e'));
    EXPECT_EQ(Sim().State().range, kFixtureRange);
    {
        // The reader may be working on the same processing objects. The block ends before
        // SaveSnapshot, so the lock is not held during the save.
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CChannelProcessing& p = Processing(ch);
        EXPECT_TRUE(p.m_scope.m_bShowStatistics);
        EXPECT_EQ(p.m_scope.m_fTimeWindow, 120.0f);
        EXPECT_EQ(p.m_scope.m_nMarginRight, 120);
        EXPECT_TRUE(p.m_needle.m_bShowMaximum);
        EXPECT_FALSE(p.m_needle.m_bShowMinimum);
        EXPECT_EQ(p.m_average.m_nAveragingPeriod, 20);
        EXPECT_EQ(p.m_histogram.m_nBars, 50);
        EXPECT_EQ(p.m_histogram.m_nPeriod, 1000);
    }

    // A longer file of an older snapshot leaves nothing behind either.
    std::vector<uint8_t> longer = fixture;
    longer.resize(fixture.size() + 100, 0xAB);
    WriteAll(SnapshotFile(), longer);
    ASSERT_TRUE(SaveSnapshot(ch));
    const std::vector<uint8_t> written = ReadAll(SnapshotFile());
    ASSERT_EQ(written.size(), fixture.size());
    for (size_t i = 0; i < fixture.size(); ++i) ASSERT_EQ(written[i], fixture[i]) << "byte " << i;
}

TEST_F(SettingsOnSimulator, BrokenSnapshotShowsLoadSettingErrorAndSendsNothing) {
    Open(FAMILY_TALVEN);
    const std::vector<uint8_t> fixture = BuildSnapshotFixture(false);
    const std::vector<std::vector<uint8_t>> files = {
        std::vector<uint8_t>(fixture.begin(), fixture.begin() + 40),           // cut
        std::vector<uint8_t>(fixture.begin(), fixture.end() - 1),              // cut at the end
        {0x02, 0, 0, 0, 0, 0, 0, 0},                                          // marker 2
        {'P', 'K', 0x03, 0x04, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},       // not a snapshot
    };
    for (const auto& bytes : files) {
        WriteAll(SnapshotFile(), bytes);
        const float multiplier = Ch().m_fMultiplier;
        // A file has to be found whole before anything is applied: the second one lacks just its
        // last byte, and still no command goes out and no field changes.
        EXPECT_FALSE(LoadSnapshot(Ch()));
        EXPECT_EQ(TakeCommands(), Commands{});
        EXPECT_EQ(m_ui.Messages(), Commands{"Load setting error"});
        EXPECT_EQ(Ch().m_fMultiplier, multiplier);
        EXPECT_FALSE(Ch().m_bLoadedFromFile);
        // The next round compares the full message list with exactly one entry.
        m_ui.Clear();
    }
}

TEST_F(SettingsOnSimulator, HeadNamesCannotSteerTheSnapshotPath) {
    Open(FAMILY_TALVEN);
    const std::string ordinary = Ch().GetHeadName();
    EXPECT_EQ(fs::path(SnapshotFile()).filename().string(), ordinary + ".geo");
    for (const char* name : {"../../outside", "/etc/x", "..\\..\\y", "", ".."}) {
        // Written straight into the register image, so the name reaches the path code exactly as
        // given.
        Ch().m_regs.SetText(CRegisterImage::kHeadNameReg, name);
        ASSERT_TRUE(SaveSnapshot(Ch()));
        // canonical resolves ".." and links and needs an existing file, so it comes after the
        // save. The folder is resolved the same way, since the temporary directory may itself be a
        // link.
        const fs::path written = fs::canonical(SnapshotFile());
        EXPECT_EQ(written.parent_path(), fs::canonical(m_folder / "Kestrava")) << name;
    }
    EXPECT_FALSE(fs::exists(m_folder / "outside.geo"));
    EXPECT_FALSE(fs::exists(m_folder.parent_path() / "outside.geo"));
    EXPECT_TRUE(fs::exists(m_folder / "Kestrava" / ".geo"));
}

TEST_F(SettingsOnSimulator, RefreshFromDeviceReadsTheSettingsAgain) {
    Open(FAMILY_QUILLON);
    Ch().m_bAutoScale = false;
    // Two values are planted in the channel without telling the monitor; the refresh has to
    // replace them with what the monitor reports.
    Ch().m_fMultiplier = 9.0f;
    RefreshFromDevice(Ch());
    const Commands sent = TakeCommands();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), "*CSU");
    EXPECT_EQ(sent[1], "*VER");
    EXPECT_EQ(sent.back(), "*CAU");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*STS"), sent.end());
    EXPECT_EQ(Ch().m_bAutoScale, Sim().State().autoRange);
    EXPECT_EQ(Ch().m_fMultiplier, 1.0f);
}

}  // namespace

TEST_F(SettingsOnSimulator, SnapshotOfAnotherFamilyOrDamagedIsRefusedWithNothingSent) {
    // A head's snapshot saved on a MONOBOX, then the head moved to a TALVEN.
    Open(FAMILY_MONOBOX);
    ASSERT_TRUE(SaveSnapshot(Ch()));
    const std::vector<uint8_t> monobox = ReadAll(SnapshotFile());
    Open(FAMILY_TALVEN);
    ASSERT_TRUE(SaveSnapshot(Ch()));
    const std::vector<uint8_t> talven = ReadAll(SnapshotFile());
    // Both damaged files are copies of the valid one with a single byte changed, so a refusal can
    // come from nothing but that field.
    std::vector<uint8_t> wavelength = talven;
    // Byte 23 is the top byte of field 5, stored low byte first. Flipping 0x40 there adds 2^30, so
    // 1064 would become 1073742888.
    wavelength[5 * 4 + 3] ^= 0x40;  // one flipped byte: a wavelength of a billion nm
    std::vector<uint8_t> multiplier = talven;
    // Byte 51 is the top byte of the float in field 12 and holds most of its exponent: 1.0,
    // 0x3F800000, becomes 0x71800000, which is 2^100 or about 1.27e30.
    multiplier[12 * 4 + 3] = 0x71;  // the multiplier near 1e30
    TakeCommands();
    for (const auto& bytes : {monobox, wavelength, multiplier}) {
        WriteAll(SnapshotFile(), bytes);
        const int wavelengthBefore = Ch().CurrentWavelength();
        const int rate = Ch().m_nAcqRate;
        EXPECT_FALSE(LoadSnapshot(Ch()));
        EXPECT_EQ(TakeCommands(), Commands{});
        EXPECT_EQ(m_ui.Messages(), Commands{"Load setting error"});
        EXPECT_EQ(Ch().CurrentWavelength(), wavelengthBefore);
        EXPECT_EQ(Ch().m_nAcqRate, rate);
        m_ui.Clear();
    }
    // The TALVEN's own file still loads.
    WriteAll(SnapshotFile(), talven);
    // Shows that the refusals came from the content of the files and left the channel able to
    // load.
    EXPECT_TRUE(LoadSnapshot(Ch()));
    EXPECT_TRUE(m_ui.Messages().empty());
}
