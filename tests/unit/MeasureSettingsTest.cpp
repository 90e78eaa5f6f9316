// Command texts, reply parsers and the texts of the measurement settings, and
// what a channel does when its commands cannot be sent (no link).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "monitor/ChannelTransport.h"
#include "monitor/MeasureSettings.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"

// Up to 99999 nm the wavelength goes out as *PWC with five zero-padded digits, so 193 becomes
// 00193. From 100000 nm it no longer fits, and *PWM carries micrometres with one decimal: 120000
// nm is 120.0. The pair 99999 and 100000 pins the switch.
TEST(MeasureSettings, WavelengthCommand) {
    const struct {
        int nm;
        const char* command;
    } cases[] = {{1064, "*PWC01064"}, {99999, "*PWC99999"}, {100000, "*PWM100.0"},
                 {120000, "*PWM120.0"}, {10600, "*PWC10600"}, {193, "*PWC00193"}};
    for (const auto& c : cases) EXPECT_EQ(WavelengthCommand(c.nm), c.command) << c.nm;
}

// Levels from 0.1 to 99.9 percent give a command; 0.05, 100, negative values and NaN give an empty
// string. The number is four characters wide: two decimals below 10 (9.9 becomes 9.90) and one
// from 10 on (10.0).
TEST(MeasureSettings, TriggerLevelCommand) {
    const struct {
        float percent;
        const char* command;
    } cases[] = {{0.05f, ""},          {0.1f, "*STL0.10"}, {5.0f, "*STL5.00"},
                 {9.9f, "*STL9.90"},   {10.0f, "*STL10.0"}, {50.0f, "*STL50.0"},
                 {99.9f, "*STL99.9"},  {100.0f, ""},        {-3.0f, ""},
                 {std::nanf(""), ""}};
    for (const auto& c : cases) EXPECT_EQ(TriggerLevelCommand(c.percent), c.command) << c.percent;
}

TEST(MeasureSettings, StateOfCharge) {
    EXPECT_EQ(ParseStateOfCharge("junk\r\nState of charge (SOC)= 87.5\r\n"), "87.5 %");
    const std::string rounded = ParseStateOfCharge("State of charge (SOC)= 56.25");
    // 56.25 is exact in binary and lies halfway between the two texts, so the C library's rule for
    // ties decides which one comes out. Both are accepted.
    EXPECT_TRUE(rounded == "56.2 %" || rounded == "56.3 %") << rounded;
    // A reply without the label reads as zero charge, not as an error, and so does an empty reply.
    EXPECT_EQ(ParseStateOfCharge("State of health= 3"), "0.0 %");
    EXPECT_EQ(ParseStateOfCharge(""), "0.0 %");
}

// A QUILLON power channel in power mode with no link, so whatever needs a command fails to send.
// The tests compare against the values a fresh channel starts with, such as multiplier 1, offset 0
// and trigger level 2.
class ChannelWithoutLink : public ::testing::Test {
protected:
    ChannelWithoutLink() : m_clock(0.001) {
        m_channel.m_pClock = &m_clock;
        m_channel.m_pUi = &m_ui;
        m_channel.m_nFamily = FAMILY_QUILLON;
        m_channel.m_nHeadType = HEAD_POWER;
        m_channel.SetModeCode(MODE_POWER);
        m_channel.m_strUnit = "W";
    }
    // Clock and user interface are declared before the channel, which holds pointers to them:
    // members are destroyed in reverse order, so both outlive it.
    CScaledClock m_clock;
    CRecordingUserInterface m_ui;
    CMonitorChannel m_channel;
};

// A setter stores its value only after the command went out. Here none does, so multiplier, offset
// and trigger level keep their starting values.
TEST_F(ChannelWithoutLink, FailedWritesShowTheirMessageAndKeepTheField) {
    m_channel.SetMultiplier(3.0f);
    m_channel.SetOffset(0.5f);
    m_channel.SetTriggerLevel(20.0f);
    m_channel.SetAnticipation(true);
    m_channel.SetAttenuator(1);
    EXPECT_FALSE(m_channel.SetExternalTrigger(true));
    EXPECT_EQ(m_channel.m_fMultiplier, 1.0f);
    EXPECT_EQ(m_channel.m_fOffset, 0.0f);
    EXPECT_EQ(m_channel.m_fTriggerLevel, 2.0f);
    const std::vector<std::string> expected = {
        "Set multiplier failed. Please disconnect, connect and try again.",
        "Set offset failed. Please disconnect, connect and try again.",
        "Set trigger level failed. Please disconnect, connect and try again.",
        "Set anticipation command failed. Please disconnect the monitor, connect it and try this "
        "command again.",
        "Set Attenuator command failed. Please disconnect the monitor, connect it and try this "
        "command again.",
        "Set external trigger command failed. Please disconnect the monitor, connect it and try "
        "this command again.",
    };
    // The whole list is compared, so each of the six calls must report exactly once and in call
    // order.
    EXPECT_EQ(m_ui.Messages(), expected);
}

// Range and auto scale fail without a message, unlike the multiplier or offset; the return value
// is the only sign. The same two calls succeed once the range is read-only, because then nothing
// has to be sent.
TEST_F(ChannelWithoutLink, RangeCommandsThatFailChangeNothing) {
    m_channel.m_regs.m_nRange() = 20;
    m_channel.m_bAutoScale = true;
    EXPECT_FALSE(m_channel.SetScale(25, true));
    EXPECT_EQ(static_cast<int>(m_channel.m_regs.m_nRange()), 20);
    EXPECT_TRUE(m_channel.m_bAutoScale);
    EXPECT_FALSE(m_channel.SetAutoScale(false));
    EXPECT_TRUE(m_channel.m_bAutoScale);
    // A range that is only shown (MONOBOX) is stored without a command.
    m_channel.m_bReadOnlyRange = true;
    EXPECT_TRUE(m_channel.SetScale(25, true));
    EXPECT_EQ(static_cast<int>(m_channel.m_regs.m_nRange()), 25);
    EXPECT_TRUE(m_channel.SetAutoScale(false));
    EXPECT_FALSE(m_channel.m_bAutoScale);
    EXPECT_TRUE(m_ui.Messages().empty());
}

// Wavelength and mode take the opposite course to the multiplier: the new value is kept although
// the device never got it.
TEST_F(ChannelWithoutLink, ModeAndWavelengthChangeEvenWhenNotSent) {
    m_channel.m_regs.m_nWavelength() = 1064;
    m_channel.SetWavelength(532);
    EXPECT_EQ(m_channel.CurrentWavelength(), 532);
    m_channel.SetMeasureMode(MODE_SINGLE_SHOT_ENERGY, true);
    EXPECT_EQ(m_channel.Mode().code, MODE_SINGLE_SHOT_ENERGY);
    EXPECT_EQ(m_channel.m_strUnit, "W");  // mode 3 keeps the unit when its command failed
    // Only the mode switch reports. The wavelength change made before it adds no message of its
    // own.
    EXPECT_EQ(m_ui.Messages(),
              std::vector<std::string>{"Restart communication after switching mode failed. "
                                       "Please disconnect, connect and try again."});
}

// The cases share one channel and run in order, so each also shows that the unit and scope flag of
// the case before are replaced: "J" gives way to "W", for instance. Irradiance must stay last,
// since the checks after the loop build on it.
TEST_F(ChannelWithoutLink, ModesWithoutCommandSetFlagsAndUnit) {
    const struct {
        int mode;
        const char* unit;
        bool scopeEnergy;
    } cases[] = {{MODE_ENERGY, "J", true},
                 {MODE_MOVING_AVERAGE, "W", false},
                 {MODE_SINGLE_SHOT_POWER, "W", true},
                 {MODE_DBM, "dBm", false},
                 {MODE_FLUENCE, "J/cm^2", true},
                 {MODE_IRRADIANCE, "W/cm^2", false}};
    for (const auto& c : cases) {
        m_channel.SetMeasureMode(c.mode, true);
        EXPECT_EQ(m_channel.Mode().code, c.mode);
        EXPECT_EQ(m_channel.m_strUnit, c.unit) << c.mode;
        EXPECT_EQ(m_channel.m_bScopeEnergy, c.scopeEnergy) << c.mode;
        // None of these modes turns the software filter on, not even moving average.
        EXPECT_FALSE(m_channel.m_bSoftwareFilter);
    }
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_TRUE(m_channel.Mode().irradiance);
    // Mode 9 clears the unit and keeps the mode.
    m_channel.SetMeasureMode(MODE_NONE, true);
    EXPECT_EQ(m_channel.Mode().code, MODE_IRRADIANCE);
    EXPECT_EQ(m_channel.m_strUnit, "");
}

TEST_F(ChannelWithoutLink, FluenceAsksForTheBeamDiameterUnlessQuiet) {
    m_ui.m_fBeamDiameter = 0.8f;
    // With true as the second argument no dialog is used: the 0.8 waiting in the user interface is
    // ignored and the starting diameter stays. With false the dialog's answer is stored.
    m_channel.SetMeasureMode(MODE_FLUENCE, true);
    EXPECT_EQ(m_channel.m_fBeamDiameter, 1.129f);
    m_channel.SetMeasureMode(MODE_FLUENCE, false);
    EXPECT_EQ(m_channel.m_fBeamDiameter, 0.8f);
    // A cancelled dialog drops its 0.3 and keeps the 0.8 accepted before.
    m_ui.m_bAccept = false;
    m_ui.m_fBeamDiameter = 0.3f;
    m_channel.SetMeasureMode(MODE_IRRADIANCE, false);
    EXPECT_EQ(m_channel.m_fBeamDiameter, 0.8f);
}

// The upper limit depends on the stream: 201 is refused at first, while 5000 passes once the
// binary stream is on. Zero is refused either way, and each message names the limit in force at
// that call.
TEST_F(ChannelWithoutLink, SampleRateLimits) {
    EXPECT_FALSE(m_channel.SetSampleRate(201));
    m_channel.m_bBinaryStream = true;
    EXPECT_TRUE(m_channel.SetSampleRate(5000));
    EXPECT_EQ(m_channel.m_nMaxRate, 5000);
    EXPECT_FALSE(m_channel.SetSampleRate(0));
    EXPECT_EQ(m_ui.Messages(), (std::vector<std::string>{"Please enter a value between 1 and 200",
                                                         "Please enter a value between 1 and 5000"}));
}

// The value is checked before anything is sent. Otherwise the message for a failed attenuator
// command would be in the list as well.
TEST_F(ChannelWithoutLink, AttenuatorAcceptsOnlyZeroOrOne) {
    m_channel.SetAttenuator(2);
    EXPECT_EQ(m_ui.Messages(),
              std::vector<std::string>{"Program Error - Please restart the application (V1 002)"});
}

TEST_F(ChannelWithoutLink, Texts) {
    // Indexed by mode code, 0 to 9; the last three codes share one text.
    const char* names[] = {"Power", "Energy", "Moving Average", "Single Shot Energy",
                           "Single Shot Power", "Average Power", "Power (dBm)", "not connected",
                           "not connected", "not connected"};
    for (int mode = 0; mode <= 9; ++mode) {
        m_channel.SetModeCode(mode);
        EXPECT_EQ(m_channel.GetModeName(), names[mode]);
    }
    EXPECT_EQ(m_channel.GetTriggerText(), "N/A");
    m_channel.m_bTriggerAvailable = true;
    m_channel.m_fTriggerLevel = 12.34f;
    EXPECT_EQ(m_channel.GetTriggerText(), "12.3%");
    m_channel.m_fOffset = 0.25f;
    // Six decimals, then the unit without a space. The unit is still the fixture's "W", because
    // SetModeCode changes the code and leaves the unit alone, whereas SetMeasureMode(MODE_NONE)
    // clears it.
    EXPECT_EQ(m_channel.GetOffsetText(), "0.250000W");
    m_channel.m_regs.m_nWavelength() = 1064;
    EXPECT_EQ(m_channel.GetWavelengthText(), "1064 nm");

    // The registers hold one byte per character. 0xB5, the micro sign, comes back as the two UTF-8
    // bytes C2 B5.
    m_channel.m_regs.SetText(CRegisterImage::kHeadNameReg, "PM-3K\xB5");
    m_channel.m_regs.SetText(CRegisterImage::kHeadSerialReg, "123456");
    EXPECT_EQ(m_channel.GetHeadName(), "PM-3K\xC2\xB5");
    EXPECT_EQ(m_channel.GetHeadSerial(), "123456");
    // Water-cooled heads keep name and wavelength elsewhere.
    m_channel.m_nFamily = FAMILY_HQZ;
    m_channel.m_regs.m_wHqzWavelength() = 10600;
    m_channel.m_regs.SetText(CRegisterImage::kHqzNameReg, "HQZ-10KW");
    EXPECT_EQ(m_channel.GetWavelengthText(), "10600 nm");
    EXPECT_EQ(m_channel.GetHeadName(), "HQZ-10KW");
    // For this family the serial number is read from where other heads keep their name, so the
    // text stored there above now appears as the serial.
    EXPECT_EQ(m_channel.GetHeadSerial(), "PM-3K\xC2\xB5");
}

// The highest scale is capped at 41 although the register says 50. The current range 45 lies above
// that cap and is reported as 0, yet GetScaleIndex still returns the plain 45.
TEST_F(ChannelWithoutLink, ScaleIndexAndLimits) {
    m_channel.m_regs.m_nRange() = 45;
    m_channel.m_regs.m_nRangeMin() = 18;
    m_channel.m_regs.m_nRangeMax() = 50;
    // Starting at -1, which is none of the expected results, shows that all three outputs are
    // really written.
    int current = -1, lowest = -1, highest = -1;
    m_channel.GetScaleLimits(current, lowest, highest);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(lowest, 18);
    EXPECT_EQ(highest, 41);
    EXPECT_EQ(m_channel.GetScaleIndex(), 45);
    m_channel.m_bAutoScale = true;
    EXPECT_EQ(m_channel.GetScaleIndex(), -1);
    m_channel.m_bAutoScale = false;
    // This family has no scale index even with auto scale off, and its lowest scale is 0 whatever
    // the minimum register holds.
    m_channel.m_nFamily = FAMILY_ZEFIR_HQZ;
    EXPECT_EQ(m_channel.GetScaleIndex(), -1);
    m_channel.GetScaleLimits(current, lowest, highest);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 41);
}

// Without a Bluetooth link the answer is "N/A", which differs from the "0.0 %" of an unreadable
// reply.
TEST_F(ChannelWithoutLink, StateOfChargeNeedsBluetooth) {
    EXPECT_EQ(m_channel.GetStateOfCharge(), "N/A");
}

// The failed command is reported first, but the wait dialog still runs its full course.
TEST_F(ChannelWithoutLink, AllRangeZeroRunsTheWaitDialogAndCanBeCancelled) {
    m_channel.m_nHeadType = HEAD_POWER_DBM;
    m_channel.m_bAutoScale = true;
    m_channel.Zero(true, false);
    std::vector<CRecordingUserInterface::Call> calls = m_ui.Calls();
    // Stops the test here if calls are missing, as the lines below index the first four entries.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, "Set zero offset failed. Please disconnect, connect and try again.");
    EXPECT_EQ(calls[1].kind, "wait-begin");
    EXPECT_EQ(calls[1].text, "Please wait...|Wait for me to do my stuff...");
    EXPECT_EQ(calls[2].text, "Zeroing all ranges.");
    int progress = 0;
    // The comparison adds 1 for a progress call and 0 for any other.
    for (const auto& c : calls) progress += c.kind == "wait-progress";
    EXPECT_EQ(progress, 500);  // QUILLON: 500 steps of 25 ms
    EXPECT_EQ(calls[3].text, "1");
    EXPECT_EQ(calls.back().kind, "wait-end");

    // Drops the first run's calls, so that the count below covers the second run only.
    m_ui.Clear();
    m_ui.m_nCancelAfterProgress = 10;
    m_channel.m_nFamily = FAMILY_TALVEN;  // 1300 steps, ended by the user
    m_channel.Zero(true, false);
    calls = m_ui.Calls();
    progress = 0;
    for (const auto& c : calls) progress += c.kind == "wait-progress";
    // The user cancels after 10 of the 1300 steps. No further progress follows, and the dialog is
    // still closed by its wait-end call.
    EXPECT_EQ(progress, 10);
    EXPECT_EQ(calls.back().kind, "wait-end");
}

TEST_F(ChannelWithoutLink, AnalogOutputDialogs) {
    // MONOBOX: the number dialog; Cancel changes nothing.
    m_channel.m_nFamily = FAMILY_MONOBOX;
    m_channel.m_regs.m_fAnalogFullScale() = 2.0f;
    m_ui.m_bAccept = false;
    m_channel.SetAnalogOutput();
    EXPECT_EQ(static_cast<float>(m_channel.m_regs.m_fAnalogFullScale()), 2.0f);
    m_ui.m_bAccept = true;
    m_ui.m_fNumber = 5.0f;
    m_channel.SetAnalogOutput();
    EXPECT_EQ(static_cast<float>(m_channel.m_regs.m_fAnalogFullScale()), 5.0f);
    // DUOBOX: the two-value dialog.
    m_channel.m_nFamily = FAMILY_DUOBOX;
    m_ui.m_fMaxMeasurement = 0.5f;
    m_ui.m_fMaxVoltage = 1.5f;
    m_channel.SetAnalogOutput();
    EXPECT_EQ(m_channel.m_fAnalogMaxMeasurement, 0.5f);
    EXPECT_EQ(m_channel.m_fAnalogMaxVoltage, 1.5f);
    const auto calls = m_ui.Calls();
    // Two number dialogs, one cancelled and one accepted, then the two-value dialog. The count
    // also guards the indexing below.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, "ask-number");
    EXPECT_EQ(calls[0].text, "2.0475V for a measurement of ...");
    EXPECT_EQ(calls[2].kind, "ask-analog-out");
    EXPECT_TRUE(m_ui.Messages().empty());  // send failures are not reported
}

namespace {
// A Bluetooth link whose monitor answers "*QSO" with its battery state.
class CBatteryLink : public CChannelTransport {
public:
    // The reply is queued before SendText returns, so it is there at the first read. The noise
    // line ahead of it makes the caller search for the label.
    bool SendText(const std::string& bytes) override {
        m_sent += bytes;
        if (bytes == "*QSO") m_received += "noise\r\nState of charge (SOC)= 56.75\r\n";
        return true;
    }
    // Hands out at most maxBytes and erases just what it returned; the rest waits for the next
    // call.
    std::string TakeReceived(size_t maxBytes) override {
        std::string out = m_received.substr(0, maxBytes);
        m_received.erase(0, out.size());
        return out;
    }
    void ClearReceived() override { m_received.clear(); }
    void Close() override {}
    std::string m_sent, m_received;
};
}  // namespace

TEST_F(ChannelWithoutLink, StateOfChargeOverBluetooth) {
    auto link = std::make_shared<CBatteryLink>();
    m_channel.m_pBleLink = link;
    m_channel.m_linkKind = LinkKind::Bluetooth;
    // 56.75 is a tie too, but rounding up and rounding to even both give 56.8, so one text is
    // enough here.
    EXPECT_EQ(m_channel.GetStateOfCharge(), "56.8 %");
    EXPECT_EQ(link->m_sent, "*QSO");
    EXPECT_TRUE(link->m_received.empty());  // the reply is taken and the buffers cleared
    EXPECT_FALSE(m_channel.m_bBluetoothBusy);
    // The kind goes back to None before the pointer is dropped, so the channel never names a
    // Bluetooth link it no longer has.
    m_channel.m_linkKind = LinkKind::None;
    m_channel.m_pBleLink.reset();
}

namespace {
// A link that keeps what it is given, and takes it or refuses it.
class CRecordingLink : public CChannelTransport {
public:
    // Bytes are recorded before the answer is given, so a refused command shows up in m_sent as
    // well.
    bool SendText(const std::string& bytes) override {
        m_sent.push_back(bytes);
        return m_bTakes;
    }
    std::string TakeReceived(size_t) override { return {}; }
    void ClearReceived() override {}
    void Close() override {}
    std::vector<std::string> m_sent;
    bool m_bTakes = true;
};
}  // namespace

TEST_F(ChannelWithoutLink, EveryKindOfLinkTakesTheCommandsThroughItsLinkObject) {
    // "€" is 0x80 in code page 1252 (TCP), its code point's low byte 0xAC on the other links.
    const struct {
        LinkKind kind;
        const char* bytes;
    } cases[] = {
        {LinkKind::Serial, "*X\xAC"}, {LinkKind::Tcp, "*X\x80"}, {LinkKind::Bluetooth, "*X\xAC"}};
    // The channel's own serial link object is kept here and put back after each case.
    const std::shared_ptr<CChannelTransport> serialLink = m_channel.m_pSerialLink;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto link = std::make_shared<CRecordingLink>();
        // A serial link is recognised by its open port handle, the other two by m_linkKind. Any
        // handle other than INVALID_HANDLE_VALUE will do.
        if (c.kind == LinkKind::Serial) {
            m_channel.m_pSerialLink = link;
            m_channel.m_hComPort = 1000;  // the port counts as open
        } else {
            (c.kind == LinkKind::Tcp ? m_channel.m_pSocket : m_channel.m_pBleLink) = link;
            m_channel.m_linkKind = c.kind;
        }
        ASSERT_EQ(m_channel.Transport(), link);
        // The three UTF-8 bytes of the euro sign, U+20AC, must leave as a single byte.
        EXPECT_TRUE(m_channel.SendCommand("*X\xE2\x82\xAC"));
        EXPECT_TRUE(m_channel.SetMultiplier(3.0f));
        // A command the link refuses fails its setter, which says so and keeps the field.
        link->m_bTakes = false;
        EXPECT_FALSE(m_channel.SetMultiplier(5.0f));
        EXPECT_EQ(m_channel.m_fMultiplier, 3.0f);
        // The last entry is the refused command: it reached the link, but the multiplier stayed 3.
        const std::vector<std::string> sent = {c.bytes, "*MUL00000003", "*MUL00000005"};
        EXPECT_EQ(link->m_sent, sent);
        // All cases use the same channel, so port, kind, links and multiplier are reset; a port
        // left open would still mark the channel as serial in the next case.
        m_channel.m_hComPort = INVALID_HANDLE_VALUE;
        m_channel.m_linkKind = LinkKind::None;
        m_channel.m_pSerialLink = serialLink;
        m_channel.m_pSocket.reset();
        m_channel.m_pBleLink.reset();
        m_channel.m_fMultiplier = 1.0f;
    }
    // One refused setter per case makes three equal messages.
    EXPECT_EQ(m_ui.Messages(),
              std::vector<std::string>(
                  3, "Set multiplier failed. Please disconnect, connect and try again."));
}
