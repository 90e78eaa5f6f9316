// Replies, settings and stream of the simulated monitor, without a transport.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <cstdio>
#include <mutex>
#include <string>

#include "monitor/MonitorFamily.h"
#include "platform/Clock.h"
#include "sim/SimEncoding.h"
#include "sim/SimMonitor.h"

namespace {
// A clock that moves only when told: the tests below do not depend on how fast this machine is.
class CManualClock : public CClock {
public:
    // Sleeping moves the time on at once and never blocks, so code that waits on this clock
    // finishes without real delay.
    void Sleep(uint32_t ms) override { Advance(ms); }
    void SleepMicroseconds(uint64_t us) override { m_nNs += static_cast<int64_t>(us) * 1000; }
    uint32_t GetTickCount() const override { return static_cast<uint32_t>(m_nNs.load() / 1000000); }
    // The counter is in nanoseconds, which matches the frequency of 1000000000 below; the two must
    // change together.
    int64_t QueryPerformanceCounter() const override { return m_nNs.load(); }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
    void Advance(int64_t ms) { m_nNs += ms * 1000000; }

private:
    // Starts at one second, so the first tick count is 1000 rather than 0. Atomic, so a reader on
    // another thread never sees half an update.
    std::atomic<int64_t> m_nNs{1000000000};
};

// A monitor whose output is collected.
class SimFixture {
public:
    // Family, head, clock and the quiet gap settings are overwritten here; of the options passed
    // in, only the other fields, such as level, take effect.
    explicit SimFixture(int family, const std::string& head = "power", SimOptions options = {}) {
        options.family = family;
        options.head = head;
        options.clock = &m_clock;
        // Equal to one polling step of Run, and measured on the manual clock, so a quiet gap
        // passes only when a test lets time pass.
        options.quietGapMs = 5;
        options.quietGapOnClock = true;
        m_monitor = std::make_unique<CSimMonitor>(options);
        // Counts calls as well as bytes, so a test can tell a reply sent in one piece from one
        // sent in several. The lock is the one Take and Writes use.
        m_monitor->SetOutput([this](const std::string& bytes) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_strOut += bytes;
            ++m_nWrites;
        });
    }
    // Sends a command byte by byte and returns what came back at once.
    std::string Ask(const std::string& command) {
        // Throws away earlier output, so that the result belongs to this command alone.
        Take();
        // Single bytes make the monitor put the command together itself, as it would from a slow
        // line.
        for (char c : command) m_monitor->OnReceived(reinterpret_cast<const uint8_t*>(&c), 1);
        // Ask does not advance the clock, so a reply that is due later is missing here and turns
        // up in a following Run.
        m_monitor->Poll();
        return Take();
    }
    // Lets clockMs of clock time pass in 5 ms polls and returns the output.
    std::string Run(int clockMs) {
        // Time moves in whole steps of 5 ms, so other durations are rounded up: Run(12) advances
        // 15 ms. The poll follows each step, which lets timed output appear in order.
        for (int t = 0; t < clockMs; t += 5) {
            m_clock.Advance(5);
            m_monitor->Poll();
        }
        return Take();
    }
    std::string Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        // The swap empties the buffer, so each byte is handed out once.
        out.swap(m_strOut);
        return out;
    }
    // A running total that Take does not reset; to count the writes of one phase, take the
    // difference of two calls.
    int Writes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nWrites;
    }
    CSimMonitor& Monitor() { return *m_monitor; }

private:
    // Declared before m_monitor because the monitor works with a pointer to it: members are
    // destroyed in reverse order, so the clock outlives the monitor.
    CManualClock m_clock;
    std::unique_ptr<CSimMonitor> m_monitor;
    std::mutex m_mutex;
    std::string m_strOut;
    int m_nWrites = 0;
};

// Splits at CR LF and leaves the line ends out. Text after the last CR LF is dropped, so a value
// still being sent is not taken for a line: "a\r\nb" gives only "a".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(SimMonitor, IdentificationRepliesPerFamily) {
    const std::pair<int, const char*> cases[] = {
        {FAMILY_TALVEN, "TALVEN Version 1.10\r\n"},   {FAMILY_QUILLON, "QUILLON Version 2.3\r\n"},
        {FAMILY_QUILLON_ZR, "QUILLON-ZR Version 1.4\r\n"}, {FAMILY_MONOBOX, "VERSION 3.2\r\n"},
        {FAMILY_HQZ, "HQZ Version 1.1\r\n"},         {FAMILY_ZEFIR_HQZ, "ZEFIR HQZ Version 2.01\r\n"},
        {FAMILY_ZEFIR, "ZEFIR Version 1.0\r\n"},     {FAMILY_VOSKA_250, "VOSKA 250 Version 1.2\r\n"},
        {FAMILY_VOSKA_PLUS, "VOSKA PLUS Version 1.3\r\n"}, {FAMILY_DUOBOX, "DUOBOX Version 1.0\r\n"},
    };
    for (const auto& [family, reply] : cases) {
        SimFixture sim(family);
        EXPECT_EQ(sim.Ask("*VER"), reply) << family;
        EXPECT_EQ(sim.Writes(), 1) << "a reply goes out in one piece";
    }
    SimFixture quillon(FAMILY_QUILLON);
    EXPECT_EQ(quillon.Ask("*GFW"), "\t104200\r\n");
}

TEST(SimMonitor, RegisterDumpCarriesTheHead) {
    SimFixture sim(FAMILY_TALVEN, "energy");
    const std::string dump = sim.Ask("*STS");
    // Every record has 12 characters: ':', the flag, four digits of register, four of value, CR
    // and LF. The fixed size is what lets the loop below step from record to record.
    ASSERT_EQ(dump.size() % 12, 0u);
    EXPECT_NE(dump.find(":0000203EA\r\n"), std::string::npos);  // head code 1002
    EXPECT_NE(dump.find(":000030000\r\n"), std::string::npos);
    EXPECT_NE(dump.find(":00008001"), std::string::npos);       // top range 25 = 0x19
    EXPECT_NE(dump.find(":0000C0428\r\n"), std::string::npos);  // 1064 nm
    EXPECT_NE(dump.find(":0001A454B\r\n"), std::string::npos);  // name "KE…" from register 26
    EXPECT_NE(dump.find(":0002A3133\r\n"), std::string::npos);  // serial "31…" from register 42
    EXPECT_EQ(dump.substr(dump.size() - 12), ":1FFFF0000\r\n");
    // The condition i + 12 < size leaves out the last record, the only one that may carry flag 1.
    for (size_t i = 0; i + 12 < dump.size(); i += 12) EXPECT_EQ(dump.substr(i, 2), ":0");

    SimFixture hqz(FAMILY_HQZ);
    const std::string hqzDump = hqz.Ask("*STS");
    // This family uses another register layout: the wavelength is in register 1 instead of 12, and
    // register 26 holds the serial number where the TALVEN dump above has the head name.
    EXPECT_NE(hqzDump.find(":00001042E\r\n"), std::string::npos);  // 1070 nm in register 1
    EXPECT_NE(hqzDump.find(":0000A5148\r\n"), std::string::npos);  // "HQ" from register 10
    EXPECT_NE(hqzDump.find(":0001A5A48\r\n"), std::string::npos);  // serial "HZ" from register 26
}

TEST(SimMonitor, SettingsCommandsShowInRepliesAndState) {
    SimFixture sim(FAMILY_TALVEN);
    EXPECT_EQ(sim.Ask("*GAS"), "AutoScale: 1\r\n");
    EXPECT_EQ(sim.Ask("*GAN"), "Anticipation: 1\r\n");
    EXPECT_EQ(sim.Ask("*GAT"), "Attenuator: 0\r\n");
    EXPECT_EQ(sim.Ask("*GUO"), "User Offset: 0.000000\r\n");
    EXPECT_EQ(sim.Ask("*GUM"), "User Multiplier: 1.000000\r\n");
    EXPECT_EQ(sim.Ask("*GEF"), "Enhenced Filter: 1\r\n");

    // Setting commands are silent, so their effect has to be read back through queries and
    // State(). "*SCS21" also turns automatic ranging off, which is why "*GAS" answers 0 below.
    for (const char* command : {"*SCS21", "*ANT0", "*ATT1", "*MUL000001.5", "*OFF-00000.5", "*SEF0", "*STL50.0",
                                "*ET1", "*PWC00532", "*SSE1", "*AVG008", "*SOU", "*AOB00000250"})
        EXPECT_EQ(sim.Ask(command), "") << command;
    EXPECT_EQ(sim.Ask("*GAS"), "AutoScale: 0\r\n");
    EXPECT_EQ(sim.Ask("*GAN"), "Anticipation: 0\r\n");
    EXPECT_EQ(sim.Ask("*GAT"), "Attenuator: 1\r\n");
    EXPECT_EQ(sim.Ask("*GUO"), "User Offset: -0.500000\r\n");
    EXPECT_EQ(sim.Ask("*GUM"), "User Multiplier: 1.500000\r\n");
    EXPECT_EQ(sim.Ask("*GEF"), "Enhenced Filter: 0\r\n");
    SimState s = sim.Monitor().State();
    EXPECT_EQ(s.range, 21);
    EXPECT_FALSE(s.autoRange);
    EXPECT_DOUBLE_EQ(s.triggerPercent, 50.0);
    EXPECT_TRUE(s.externalTrigger);
    EXPECT_EQ(s.wavelength, 532);
    EXPECT_EQ(s.deviceMode, 2);
    EXPECT_EQ(s.averaging, 8);
    EXPECT_TRUE(s.zeroed);
    EXPECT_DOUBLE_EQ(s.analogFullScale, 250.0);

    // Out-of-head values are refused; the wavelength in micrometres is accepted.
    sim.Ask("*SCS40");
    // The two limits act differently: a range above the head's ends at its top range, while a
    // wavelength of 10 leaves the earlier 532 in place.
    EXPECT_EQ(sim.Monitor().State().range, sim.Monitor().Head().rangeMax);
    sim.Ask("*PWC00010");
    EXPECT_EQ(sim.Monitor().State().wavelength, 532);
    sim.Ask("*PWM120.0");
    // 120.0 micrometres times 1000 gives 120000 nm.
    EXPECT_EQ(sim.Monitor().State().wavelength, 120000);
    sim.Ask("*SAS1");
    sim.Ask("*COU");
    // State() is assigned to a local copy, so it has to be read again to see the later commands.
    s = sim.Monitor().State();
    EXPECT_TRUE(s.autoRange);
    EXPECT_FALSE(s.zeroed);
    // The wavelength needs two registers: 120000 is 0x1D4C0, so register 12 holds the low word
    // D4C0 and register 13 the high word 1.
    EXPECT_NE(sim.Ask("*STS").find(":0000CD4C0\r\n:0000D0001\r\n"), std::string::npos);  // 120000 nm
}

TEST(SimMonitor, MonoboxRepliesScanWithTheProgramsFormats) {
    SimFixture sim(FAMILY_MONOBOX);
    sim.Ask("*ANF");
    EXPECT_EQ(sim.Monitor().State().deviceMode, 2);
    const std::string settings = sim.Ask("*F02");
    int headCode = 0, wavelength = 0, mode = 0, pwc = 0, minScale = 0, linear = 0, anticipation = 0,
        attenuator = 0;
    float trig = 0, analog = 0, offset = 0, mul = 0, off = 0;
    char name[64] = {0};
    // sscanf returns the number of fields it stored, so 14 means that none was missing or
    // misspelt. "%63s" leaves room for the terminating zero in name and stops at white space, so a
    // head name containing a space would break the scan.
    EXPECT_EQ(std::sscanf(settings.c_str(),
                          "\r\nVersion\t%i\tName\t%63s\tWavelength\t%i\tTrig Level\t%f\tMax Analog Output\t%f"
                          "\tMode\t%i\tOffset\t%f\tMUL\t%f\tOFF\t%f\tPWCStatus\t%i\tMinScale\t%i\tLinearCorr\t%i"
                          "\tAnticipation\t%i\tAttenuator\t%i",
                          &headCode, name, &wavelength, &trig, &analog, &mode, &offset, &mul, &off, &pwc,
                          &minScale, &linear, &anticipation, &attenuator),
              14);
    // The field called "Version" carries the head code here too, not a firmware version.
    EXPECT_EQ(headCode, 2);
    EXPECT_STREQ(name, "KP30-THM");
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(anticipation, 0);
    EXPECT_EQ(minScale, 19);
    EXPECT_EQ(sim.Ask("*SNN"), "S/N:204517\r\n");
    EXPECT_EQ(sim.Ask("*CMD"), ":100000000\r\n:000000002\r\n:000010006\r\n:000020000\r\n:000030000\r\n");
    sim.Ask("*CMW");
    EXPECT_EQ(sim.Monitor().State().deviceMode, 1);
    sim.Ask("*ANT");
    sim.Ask("*CMX");
    EXPECT_EQ(sim.Monitor().State().deviceMode, 0);

    SimFixture dbm(FAMILY_MONOBOX, "dbm");
    // 0xBB9 is 3001, the dBm head. For this code the parser takes word 2 and adds 7, so 0x0D = 13
    // stands for a top range of 20.
    EXPECT_EQ(dbm.Ask("*CMD"), ":100000000\r\n:000000BB9\r\n:000010000\r\n:00002000D\r\n:000030000\r\n");
}

TEST(SimMonitor, OtherQueries) {
    SimFixture energy(FAMILY_QUILLON, "energy");
    EXPECT_EQ(energy.Ask("*GRR"), "10.00\r\n");
    EXPECT_EQ(energy.Ask("*QSO"), "State of charge (SOC)= 87.50\r\n");
    EXPECT_EQ(energy.Ask("*F01"), "SerialNumber: 310288 Lambda : 1064 Sensitivity: 1.000000\r\n");
    SimFixture hqz(FAMILY_HQZ);
    EXPECT_FALSE(hqz.Ask("*ALD").empty());
    // Without a number "*OFF" sets the zero on this family, whereas the TALVEN test uses "*OFF"
    // with a number for the offset. Here the offset goes in through "*ADD".
    hqz.Ask("*OFF");
    EXPECT_TRUE(hqz.Monitor().State().zeroed);
    hqz.Ask("*ADD000001.5");
    EXPECT_DOUBLE_EQ(hqz.Monitor().State().offset, 1.5);
}

TEST(SimMonitor, VoskaPresetsWalkTheSingleShotStates) {
    SimFixture sim(FAMILY_VOSKA_PLUS);
    EXPECT_EQ(sim.Ask("*STQ"), "0,POWER\r\n");
    // The steps build on each other, so their order matters. "*PRS4" leads to state 4 from 0, 1
    // and 2; from there "*PRS3", "*PRS1" and "*PRS2" select 2, 1 and 0. A further "*PRS1" arms
    // only from state 1, giving 3, and "*PRS0" takes 3 back to 1 but leaves 0 and 2 as they are.
    const std::pair<const char*, int> steps[] = {
        {"*PRS0", 0}, {"*PRS4", 4}, {"*PRS3", 2}, {"*PRS1", 2},  // mode 3 preset
        {"*PRS0", 2}, {"*PRS4", 4}, {"*PRS1", 1}, {"*PRS1", 3},  // mode 4 preset, armed
        {"*PRS0", 1}, {"*PRS4", 4}, {"*PRS2", 0}, {"*PRS1", 0},  // mode 0 preset
    };
    for (const auto& [command, state] : steps) {
        sim.Ask(command);
        EXPECT_EQ(sim.Monitor().State().turboState, state) << command;
    }
    // at() throws when no line came back, so a missing reply fails the test instead of reading
    // past the vector.
    EXPECT_EQ(Lines(sim.Ask("*STQ")).at(0).substr(0, 2), "0,");
}

TEST(SimMonitor, TextStreamFormsPerFamily) {
    struct Case {
        int family;
        const char* head;
        size_t minLength, maxLength;
    };
    // Equal limits mean a fixed width of 13 characters; the rows with 7 to 12 allow the width to
    // vary with the value.
    const Case cases[] = {
        {FAMILY_TALVEN, "power", 7, 12},  {FAMILY_QUILLON, "energy", 13, 13}, {FAMILY_MONOBOX, "power", 13, 13},
        {FAMILY_VOSKA_250, "power", 13, 13}, {FAMILY_ZEFIR, "power", 13, 13}, {FAMILY_DUOBOX, "energy", 7, 12},
    };
    for (const auto& c : cases) {
        SimFixture sim(c.family, c.head);
        EXPECT_EQ(sim.Run(1000), "") << "no stream before *CAU";
        sim.Ask("*CAU");
        const auto lines = Lines(sim.Run(4000));
        ASSERT_GE(lines.size(), 2u) << c.family;
        for (const auto& line : lines) {
            EXPECT_GE(line.size(), c.minLength) << c.family << " " << line;
            EXPECT_LE(line.size(), c.maxLength) << c.family << " " << line;
        }
        // std::stod reads the leading number and ignores what follows it, and throws if there is
        // none.
        const double value = std::stod(lines.back());
        const double level = sim.Monitor().Head().level;
        EXPECT_NEAR(value, level, level * 0.05) << c.family;
        // Ask has already taken the output up to this command, so the Run below can show only
        // values sent after the stop.
        sim.Ask("*CSU");
        EXPECT_EQ(sim.Run(1500), "") << "stopped by *CSU";
    }
    SimFixture hqz(FAMILY_ZEFIR_HQZ);
    hqz.Ask("*CAU");
    const auto lines = Lines(hqz.Run(4000));
    ASSERT_FALSE(lines.empty());
    int adc = 0;
    float pn = 0, pw = 0, ti = 0, f = 0, ct = 0;
    EXPECT_EQ(std::sscanf(lines[0].c_str(), "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f", &adc, &pn, &pw, &ti, &f,
                          &ct),
              6);
    EXPECT_NEAR(pw, 4500, 200);
    hqz.Monitor().SetLevel(20000);
    // Above its limit the monitor sends a word in place of the power, which the "%f" used above
    // could not read.
    EXPECT_NE(hqz.Run(3000).find("Pw= Out"), std::string::npos);
}

TEST(SimMonitor, MultiplierOffsetAndZeroShapeTheValues) {
    SimOptions options;
    // The fixture leaves this field alone, so the head delivers 2.0 and the expected value can be
    // worked out by hand.
    options.level = 2.0;
    SimFixture sim(FAMILY_TALVEN, "power", options);
    sim.Ask("*SEF1");
    sim.Ask("*MUL00000002");
    sim.Ask("*OFF00000001");
    sim.Ask("*SOU");
    sim.Ask("*CAU");
    const auto lines = Lines(sim.Run(4000));
    ASSERT_FALSE(lines.empty());
    // The multiplier acts before the offset: 2 * 2 + 1 = 5. The other order would give (2 + 1) * 2
    // = 6, far outside the tolerance of 0.15.
    EXPECT_NEAR(std::stod(lines.back()), 2.0 * 2.0 + 1.0, 0.15);
}

TEST(SimMonitor, BinaryFramesPerFamily) {
    // QUILLON with an energy head: "*SS11" then "*CEU" gives 9-byte frames, one per pulse.
    SimFixture quillon(FAMILY_QUILLON, "energy");
    quillon.Ask("*SS11");
    quillon.Ask("*BAT1");
    quillon.Ask("*CEU");
    EXPECT_EQ(quillon.Monitor().State().streamKind, SIM_STREAM_FRAMES9);
    const std::string frames = quillon.Run(5000);
    ASSERT_GE(frames.size(), 18u);
    // Whole frames only; without this the marker checks below would drift out of step.
    ASSERT_EQ(frames.size() % 9, 0u);
    for (size_t i = 0; i < frames.size(); i += 9) {
        ASSERT_EQ(frames[i], 0x02);
        ASSERT_EQ(frames[i + 8], 0x03);
    }
    // Reads the second frame, so its tick count can be compared with the time between two pulses.
    // The cast avoids a negative char, and the mask keeps the seven data bits of each byte.
    const auto b = [&](size_t i) { return static_cast<uint8_t>(frames[9 + i]) & 0x7F; };
    const int range = b(1);
    const int raw = b(2) * 128 + b(3);
    // Four groups of seven bits, highest first: the factors are 128 to the powers 3, 2, 1 and 0.
    // The raw value above is built the same way from two groups, so it can reach 127 * 128 + 127 =
    // 16383.
    const double ticks = b(4) * 2097152.0 + b(5) * 16384.0 + b(6) * 128.0 + b(7);
    // The raw value is a fraction of the range's limit, with 16382 as full scale; the head's 2.5
    // mJ must come back to within 10 %.
    EXPECT_NEAR(raw / 16382.0 * SimRangeLimit(range), 2.5e-3, 2.5e-4);
    EXPECT_NEAR(ticks / kSimTickRate, 0.1, 0.001);  // 10 Hz
    // "*SS10" takes the binary flag back, so the same monitor streams text again after "*CAU".
    quillon.Ask("*SS10");
    quillon.Ask("*CAU");
    EXPECT_EQ(quillon.Monitor().State().streamKind, SIM_STREAM_TEXT);

    // QUILLON-ZR: "*SS11" and "*CAU" give 6-byte frames at the sample rate, in chunks.
    SimFixture zr(FAMILY_QUILLON_ZR);
    zr.Ask("*SSR0005000");
    zr.Ask("*SS11");
    zr.Ask("*CAU");
    // Writes() also counts earlier output, hence the difference.
    const int writesBefore = zr.Writes();
    const std::string six = zr.Run(3000);
    const int writes = zr.Writes() - writesBefore;
    ASSERT_EQ(six.size() % 6, 0u);
    const size_t count = six.size() / 6;
    EXPECT_NEAR(static_cast<double>(count), 15000.0, 1.0);  // 3 s at 5000 per second
    // Run(3000) polls 600 times, so about 25 frames fall due per poll. A write for each frame
    // would give some 15000 writes; the limit is about 3000.
    EXPECT_LT(static_cast<size_t>(writes), count / 5);
    for (size_t i = 0; i < six.size(); i += 6) {
        ASSERT_EQ(six[i], 0x02);
        ASSERT_EQ(six[i + 5], 0x03);
        ASSERT_EQ(six[i + 3], 25);   // 1.5 W in the 3 W range
        ASSERT_EQ(six[i + 4], 5);    // rate byte: the sample rate in kHz
    }
    // DUOBOX ignores "*CEU" as a binary start while the flag is off.
    SimFixture duobox(FAMILY_DUOBOX, "energy");
    duobox.Ask("*CEU");
    EXPECT_EQ(duobox.Monitor().State().streamKind, SIM_STREAM_TEXT);
}

TEST(SimMonitor, EnergyPulsesBelowTheTriggerAreNotSeen) {
    SimFixture sim(FAMILY_ZEFIR, "energy");
    sim.Ask("*SCS25");       // 3 J range: 2.5 mJ is 0.08 %
    // The trigger is a percentage of the range: 5 % of 3 J is 150 mJ, far above the 2.5 mJ pulses,
    // so nothing is sent.
    sim.Ask("*STL5.00");
    sim.Ask("*CAU");
    EXPECT_EQ(sim.Run(4000), "");
    // Automatic ranging leaves the oversized 3 J range, and the same pulses then pass the same
    // trigger level.
    sim.Ask("*SAS1");
    EXPECT_FALSE(sim.Run(4000).empty());
}

TEST(SimMonitor, LogRecordsEveryCommandWithTimes) {
    SimFixture sim(FAMILY_TALVEN);
    sim.Ask("*VER");
    sim.Ask("*XYZ");
    sim.Monitor().OnReceived(std::string("*GAS"));
    sim.Monitor().Poll();
    const auto log = sim.Monitor().Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, "*VER");
    EXPECT_TRUE(log[0].known);
    EXPECT_EQ(log[1].command, "*XYZ");  // ended by the '*' of the next command
    EXPECT_FALSE(log[1].known);
    // Less or equal, because the clock may stand still while Ask sends the bytes, which gives the
    // first and last the same time.
    EXPECT_LE(log[0].tickFirstByte, log[0].tickLastByte);
    EXPECT_LE(log[0].nsFirstByte, log[0].nsLastByte);
    // The command is already in the log, so a time-out of 0 is enough.
    EXPECT_TRUE(sim.Monitor().WaitForCommand("*GAS", 0));
    sim.Monitor().ClearLog();
    EXPECT_FALSE(sim.Monitor().WaitForCommand("*VER", 1));
}

TEST(SimMonitor, FaultInjection) {
    SimFixture sim(FAMILY_TALVEN);
    sim.Monitor().DropReplies(1);
    EXPECT_EQ(sim.Ask("*VER"), "");
    EXPECT_EQ(sim.Ask("*VER"), "TALVEN Version 1.10\r\n");

    sim.Monitor().SetReplyDelayMs(300);
    EXPECT_EQ(sim.Ask("*GAS"), "");
    // The delay runs on the manual clock: 250 ms is short of 300, and the next 100 ms brings the
    // total to 350.
    EXPECT_EQ(sim.Run(250), "");
    EXPECT_EQ(sim.Run(100), "AutoScale: 1\r\n");
    sim.Monitor().SetReplyDelayMs(0);

    // The length is given because the bytes are raw data; the hex escape \x03 ends at 'z', which
    // is no hex digit, so the text is five bytes long.
    sim.Monitor().InjectGarbage(std::string("\x02\xff\x03zz", 5));
    EXPECT_EQ(sim.Run(5), std::string("\x02\xff\x03zz", 5));

    sim.Ask("*CAU");
    sim.Monitor().BreakNextValues(1);
    const std::string out = sim.Run(4000);
    // "1.5040E+00\r\n" cut to "1.5040", then the next whole line.
    EXPECT_EQ(out.find("\r\n"), 16u) << "the first value is cut in half: " << out;

    int closes = 0;
    sim.Monitor().SetCloseHandler([&] { ++closes; });
    sim.Monitor().CloseAfterValues(2);
    sim.Run(6000);
    // The stream would go on well past two values in this time, so the count also shows that the
    // handler is not called again.
    EXPECT_EQ(closes, 1);
}
}  // namespace

namespace {
TEST(SimMonitor, RandomInputNeverBreaksTheMonitor) {
    const char* pieces[] = {"*", "*VER", "*STS", "*PWM", "*PWC", "*SCS", "*MUL", "*OFF", "*SS11", "*CEU",
                            "*CAU", "*CSU", "*PRS", "*SSR", "*AVG", "*ANT", "*F02", "*CMD", "9", ".", "-", "e",
                            "\r", "\xff", "\x00"};
    for (int family : {FAMILY_TALVEN, FAMILY_QUILLON, FAMILY_QUILLON_ZR, FAMILY_MONOBOX, FAMILY_HQZ,
                       FAMILY_ZEFIR_HQZ, FAMILY_ZEFIR, FAMILY_VOSKA_250, FAMILY_VOSKA_PLUS, FAMILY_DUOBOX}) {
        SimFixture sim(family, family == FAMILY_QUILLON ? "energy" : "power");
        // A fixed seed per family gives the same noise on each run with the same standard library,
        // so a failure can be repeated.
        std::mt19937 rng(static_cast<uint32_t>(family) + 7);
        std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
        std::string noise;
        for (int i = 0; i < 3000; ++i) {
            const char* p = pieces[pick(rng)];
            // strlen gives 0 for the piece that is a single zero byte, so its length is set to 1;
            // otherwise that byte would never be sent.
            noise.append(p, p[0] == '\0' ? 1 : std::strlen(p));
        }
        sim.Monitor().OnReceived(noise);
        sim.Run(500);
        const SimState s = sim.Monitor().State();
        // Whatever range and rate commands the noise happened to form, the settings must stay
        // within their limits.
        EXPECT_GE(s.range, s.rangeMin) << family;
        EXPECT_LE(s.range, s.rangeMax) << family;
        EXPECT_GE(s.sampleRate, 1);
        EXPECT_LE(s.sampleRate, 5000);
        EXPECT_FALSE(sim.Monitor().Log().empty());
        // "*CSU" stops a stream the noise may have started, and its '*' ends a command left
        // unfinished. Both spellings are accepted because the MONOBOX family answers "VERSION
        // 3.2".
        const std::string reply = sim.Ask("*CSU*VER");
        EXPECT_TRUE(reply.find("Version") != std::string::npos || reply.find("VERSION") != std::string::npos)
            << "still answers after the noise: " << family;
    }
}
}  // namespace
