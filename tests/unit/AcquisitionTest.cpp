/*
 * Checks recordings of power and energy values from start to finished file: the text of headers,
 * titles and lines, the moment a run ends, and the messages the user gets. Power lines come from a
 * writer thread that runs on the channel's clock, so those tests move a manual clock, wake the
 * writer and wait for m_nAcqCount or m_bRecording to change. Energy runs advance with the pulses
 * passed to ProcessSample and need no waiting. A power file's contents are compared only after
 * StopWriter, when no other thread can still add to it. Statistics records can share the
 * acquisition's file, and two tests cover how the two mix.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ManualClock.h"
#include "app/core/StatisticsCommands.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"

namespace {
// Binary mode keeps the CR LF pairs as stored, which the byte comparisons rely on. A file that
// cannot be opened reads as an empty string, so it shows up as a mismatch and not as an error
// here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts CR LF pairs, so text after the last pair is not counted. The bound is written i + 1 <
// size because size() - 1 would wrap around on empty input.
int CountLines(const std::string& bytes) {
    int n = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++n;
    return n;
}

// The header of a channel without a connection, as stored on disk: one channel line, twelve N/A
// lines and two lines for rate and duration make 15, then an empty line and a rule of 82 dashes.
// The column titles are not included; each test appends its own.
std::string NotConnectedHeader(const std::string& rate, const std::string& total) {
    std::string h = "Channel #:\tChannel 0\t\r\n";
    for (const char* label : {"Connection:", "Model Name:", "Firmware:", "Name:", "Serial Name:",
                              "Range Min:", "Range Max:", "Multiplier:", "Offset:", "Wavelength:",
                              "Mode:", "Trigger Level:"})
        h += std::string(label) + "\tN/A\t\r\n";
    h += "Sample Rate:\t" + rate + "\r\nTotal Duration:\t" + total + "\r\n";
    return h + "\r\n" + std::string(82, '-') + "\r\n";
}

// Gives each test a channel on a manual clock, a user interface that records its messages, and a
// folder of its own. Process id and test name are both in the folder's name, so tests running at
// the same time in several processes do not share files.
struct AcquisitionFixture : ::testing::Test {
    AcquisitionFixture() {
        ch.m_pClock = &clock;
        ch.m_pUi = &ui;
        ch.m_nFamily = FAMILY_TALVEN;
        Processing(ch);
        dir = std::filesystem::temp_directory_path() /
              ("kestrava-acq-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "run.acq").string();
    }
    // The order matters: the recording and its writer thread end first, and only then is the
    // folder deleted, so nothing is writing there any more. This also cleans up after tests that
    // leave a recording running.
    ~AcquisitionFixture() override {
        StopAcquisition(ch);
        Processing(ch).m_recorder.StopWriter();
        std::filesystem::remove_all(dir);
    }
    // Lets the power writer end a run it has written whole (it clears the
    // recording flag just after its last line).
    void WaitForEnd() {
        // Without this wait a test could read m_bRecording after the last line is written but
        // before the flag is cleared.
        KeepWaking([this] { return !ch.m_bRecording; });
    }
    // Moves the clock one step and lets the power writer catch up.
    void Step(double ms, int expectedCount) {
        // expectedCount is the total number of lines since the start, not the number this step
        // adds. A recording that has ended also stops the wait, because its count will not grow
        // further.
        clock.AdvanceMs(ms);
        KeepWaking([&] { return ch.m_nAcqCount >= expectedCount || !ch.m_bRecording; });
    }
    // Wakes the writer until done holds (at most 5 s): the writer runs on the
    // manual clock and gives no sign of its own when it has caught up.
    template <typename Done>
    void KeepWaking(Done done) {
        // The deadline uses real time, since the manual clock stands still while waiting. Running
        // out of time fails nothing here; the caller's own checks must notice that the state was
        // not reached.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Processing(ch).m_recorder.Wake();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Clock and user interface are declared before the channel that points to them. Members are
    // destroyed in reverse order, so the channel goes first and its pointers stay valid to its
    // end.
    CManualClock clock;
    CRecordingUserInterface ui;
    CMonitorChannel ch;
    std::filesystem::path dir;
    std::string path;
};
}  // namespace

// The same info gives different lines by kind and family: for family 10 the ranges appear in the
// power header but are N/A in the energy header, and the mode is the other way round. Tabs at the
// line ends are part of the expected text, so a builder that adds or drops one fails.
TEST(AcquisitionFormat, HeaderLinesByFamilyAndKind) {
    CAcquisitionHeaderInfo info;
    info.bConnected = true;
    info.nChannelIndex = 0;
    info.strPortPath = "/dev/ttyUSB0";
    info.strModelName = "DUOBOX";
    info.strVersion = "V1.2";
    info.strHeadName = "H10";
    info.strHeadSerial = "123";
    info.strRangeMinText = "3 mW";
    info.strRangeMaxText = "30 W";
    info.fMultiplier = 1.5f;
    info.strOffsetText = "0";
    info.strWavelengthText = "1064";
    info.strModeName = "Power";
    info.strTriggerText = "2";
    // The families are set as plain numbers, and only nFamily changes between the groups of
    // checks; every other field keeps its value.
    info.nFamily = 10;
    auto power = BuildPowerHeaderLines(info);
    EXPECT_EQ(power[1], "Connection:\t/dev/ttyUSB0\t");
    EXPECT_EQ(power[6], "Range Min:\t3 mW");
    EXPECT_EQ(power[7], "Range Max:\t30 W");
    EXPECT_EQ(power[8], "Multiplier:\t1.500000\t");
    EXPECT_EQ(power[11], "Mode:\tN/A\t");
    EXPECT_EQ(power[12], "Trigger Level:\tN/A\t");
    EXPECT_EQ(power[13], "Sample Rate:\t10 per Second");
    // Rate and total were not set above, so these lines show the defaults. The last two fields of
    // the duration are minutes and seconds: 10 minutes here, while a run of 1 second reads
    // 00:00:00:01.
    EXPECT_EQ(power[14], "Total Duration:\t00:00:10:00");
    auto energy = BuildEnergyHeaderLines(info);
    EXPECT_EQ(energy[6], "Range Min:\tN/A\t");
    EXPECT_EQ(energy[11], "Mode:\tPower\t");
    EXPECT_EQ(energy[13], "Sample Rate:\t1/1 Pulses");
    EXPECT_EQ(energy[14], "Total Duration:\t10000 Pulses");
    info.nFamily = 3;
    EXPECT_EQ(BuildPowerHeaderLines(info)[6], "Range Min:\tN/A");
    EXPECT_EQ(BuildEnergyHeaderLines(info)[7], "Range Max:\tNA");
    info.nFamily = 5;
    EXPECT_EQ(BuildEnergyHeaderLines(info)[12], "Trigger Level:\tN/A\t");
}

// Every chosen column ends with a tab, and the order is index, date, second, measurement. A power
// line starts with its line break instead of ending with one, so with no column chosen just the
// break remains.
TEST(AcquisitionFormat, LinesAndTitlesPerColumnChoice) {
    const std::string date = "14:05:09, Monday, December 14, 2026";
    struct Case {
        bool index, dateCol, second, measurement;
        const char* power;
        const char* titles;
    } cases[] = {
        {true, false, false, true, "\n7\t0.250000000000\t", "Index\tMeasurement\t\n"},
        {false, false, true, true, "\n2.500\t0.250000000000\t", "Second\tMeasurement\t\n"},
        {true, true, true, true, "\n7\t14:05:09, Monday, December 14, 2026\t2.500\t0.250000000000\t",
         "Index\tDate\tSecond\tMeasurement\t\n"},
        {false, false, false, false, "\n", "\n"},
    };
    for (const auto& c : cases) {
        CColumnChoice cols;
        cols.bIndex = c.index, cols.bDate = c.dateCol, cols.bSecond = c.second,
        cols.bMeasurement = c.measurement;
        // The time goes in as milliseconds and comes out as seconds with three decimals: 2500
        // gives 2.500. The value 0.25 is exact in binary, so its twelve decimals show no rounding.
        EXPECT_EQ(FormatPowerLine(cols, 7, date, 2500, 0.25f), c.power);
        EXPECT_EQ(FormatPowerTitles(cols), c.titles);
    }
    CColumnChoice cols;
    cols.bIndex = true;
    cols.bSecond = true;
    cols.bStatistics = true;
    // The measurement is written although bMeasurement is not set, unlike in a power line. With
    // the second argument false, the index and second columns are left out too, even though both
    // are chosen.
    EXPECT_EQ(FormatEnergyLine(cols, true, 3, date, 1500, 0.0012345f), "\n3\t1.500\t0.0012345\t");
    EXPECT_EQ(FormatEnergyLine(cols, false, 3, date, 1500, 0.0012345f), "\n0.0012345\t");
    EXPECT_EQ(FormatEnergyTitles(cols),
              "Index\tSecond\tMeasurement\tAverage Value\tMaximum Value\tMinimum Value\t"
              "RMS Stability\tPTP Stability\tRep Rate\tAverage Power\tStd Deviation\t");
    // A frame line takes its time in seconds and prints six decimals, so 1.25 becomes 1.250000
    // ahead of the value, where a power line has three.
    EXPECT_EQ(FormatFrameLine(cols, 4, date, 1.0f, 1.25), "\n4\t1.250000\t1.000000000000\t");
    std::tm t{};
    // std::tm counts months from 0 and years from 1900, so 11 and 126 mean December 2026; weekday
    // 1 is Monday.
    t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9, t.tm_wday = 1, t.tm_mon = 11, t.tm_mday = 14,
    t.tm_year = 126;
    EXPECT_EQ(FormatAcquisitionDate(t), date);
    // The micro sign is two bytes in UTF-8 (C2 B5) but the single byte B5 in the file, and LF
    // becomes CR LF.
    EXPECT_EQ(ToFileBytes("3 \xC2\xB5W\n"), "3 \xB5W\r\n");
}

// Ten lines per second for one second give 11 lines, index 0 to 10, because both the start and the
// end are written. No sample arrives, so each line repeats m_fLastValue.
TEST_F(AcquisitionFixture, PowerFileByteForByte) {
    ch.SetModeCode(MODE_POWER);
    ch.m_bAcqIndex = true;
    ch.m_nAcqRate = 10;
    ch.m_nAcqMinutes = 0;
    ch.m_nAcqSeconds = 1;
    ch.m_strPowerFile = path;
    ch.m_fLastValue = 0.5f;
    ASSERT_TRUE(StartAcquisition(ch, 0));
    EXPECT_TRUE(ch.m_bRecording);
    // The first line is due at the start itself, so the clock does not move. After k steps of 100
    // ms the count is k + 1.
    Step(0, 1);
    for (int k = 1; k <= 10; ++k) Step(100, k + 1);
    Step(0, 11);
    WaitForEnd();
    EXPECT_FALSE(ch.m_bRecording);
    Processing(ch).m_recorder.StopWriter();
    std::string expected = NotConnectedHeader("10 per Second", "00:00:00:01");
    expected += "Index\tMeasurement\t\r\n";
    for (int k = 0; k <= 10; ++k) expected += "\r\n" + std::to_string(k) + "\t0.500000000000\t";
    EXPECT_EQ(ReadFile(path), expected);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0], "The acquisition has completed successfully");
    EXPECT_FALSE(IsAcquisitionFileOpen(ch));
}

// The statistics file has the same path as the acquisition file, so the records go in among the
// power lines. ToggleAcquisition starts the statistics as well, which StatisticsRunning confirms.
TEST_F(AcquisitionFixture, PowerRecordsStatisticsBetweenLines) {
    ch.SetModeCode(MODE_POWER);
    ch.m_linkKind = LinkKind::Tcp;  // a link, so the statistics command acts
    ch.m_nAcqRate = 10;
    ch.m_nAcqMinutes = 0;
    ch.m_nAcqSeconds = 1;
    ch.m_strPowerFile = path;
    ch.m_bStatPowerSave = true;
    ch.m_strStatPowerFile = path;
    ch.m_bStatPowerContinuous = true;
    ch.m_nStatMinutes = 0;
    ch.m_nStatSeconds = 0;  // every value ends a run
    ASSERT_TRUE(ToggleAcquisition(ch));
    EXPECT_TRUE(StatisticsRunning(ch));
    Step(0, 1);
    ch.ProcessSample(2.0f);
    ch.ProcessSample(2.0f);  // ends the run holding the first value
    Step(100, 2);
    // This takes the clock to 1100 ms, past the 1 second total, so the recording may end before
    // the count reaches 3; Step accepts either.
    Step(1000, 3);
    Processing(ch).m_recorder.StopWriter();
    const std::string bytes = ReadFile(path);
    EXPECT_NE(bytes.find("Measurement\tAverage Value\tMaximum Value\tMinimum Value\tRMS Stability\t"
                         "PTP Stability\tStd Deviation\t\r\n"),
              std::string::npos);
    // Two values of 2 give average, maximum and minimum 2 and three zeros for the stability
    // columns and the deviation. Unlike the energy titles, the power titles have no rep rate or
    // average power.
    EXPECT_NE(bytes.find("2\t2\t2\t0\t0\t0\t"), std::string::npos) << bytes;
}

// The total counts written lines, not pulses: 9 lines, one for every third pulse, take 27 pulses.
// The index column counts pulses, so it reads 0, 3 and so on up to 24.
TEST_F(AcquisitionFixture, EnergyDecimationThreeOfNinePulses) {
    ch.SetModeCode(MODE_ENERGY);
    ch.m_nPulseDecimation = 3;
    ch.m_nPulseTotal = 9;
    ch.m_bEnergyTimeColumns = true;
    ch.m_bEnergyIndex = true;
    ch.m_strEnergyFile = path;
    ASSERT_TRUE(StartAcquisition(ch, 0));
    // The ninth line belongs to pulse 25 (index 24), yet the recording stays open until the third
    // group is full at pulse 27.
    for (int i = 0; i < 26; ++i) ch.ProcessSample(0.001f);
    EXPECT_TRUE(ch.m_bRecording);
    ch.ProcessSample(0.001f);
    EXPECT_FALSE(ch.m_bRecording);
    EXPECT_EQ(ch.m_nAcqCount, 27);
    ch.ProcessSample(0.001f);  // after completion nothing more is written
    std::string expected = NotConnectedHeader("1/3 Pulses", "9 Pulses") + "Index\tMeasurement\t";
    for (int k = 0; k < 27; k += 3) expected += "\r\n" + std::to_string(k) + "\t0.001\t";
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The acquisition has completed successfully"});
}

// A true result from StartAcquisition does not mean that a recording runs: in fluence mode it
// returns true, leaves m_bRecording false and creates no file. Callers who need to know must look
// at the flag.
TEST_F(AcquisitionFixture, NothingRecordedInFluenceOrWithoutAFileName) {
    ch.UpdateMode([](MeasureModeState& m) {
        m.code = MODE_FLUENCE;
        m.fluence = true;
    });
    ch.m_strPowerFile = path;
    EXPECT_TRUE(StartAcquisition(ch, 0));
    EXPECT_FALSE(ch.m_bRecording);
    EXPECT_FALSE(std::filesystem::exists(path));

    ch.UpdateMode([](MeasureModeState& m) {
        m.fluence = false;
        m.code = MODE_POWER;
    });
    // With no file name the user is asked for one. The first time the dialog gives none, so the
    // start fails with a message; the second time its answer is kept in m_strPowerFile and used.
    ch.m_strPowerFile.clear();
    EXPECT_FALSE(StartAcquisition(ch, 0));
    EXPECT_EQ(ui.Messages(),
              std::vector<std::string>{"Please select a file name for the acquisition."});
    ui.m_strFileName = path;  // the dialog answers with a name
    EXPECT_TRUE(StartAcquisition(ch, 0));
    EXPECT_EQ(ch.m_strPowerFile, path);
    EXPECT_TRUE(ch.m_bRecording);
}

// Two different failures: a missing folder means the file cannot be created, while /dev/full opens
// normally and then refuses every write, so the error appears only when the header goes out. Both
// must leave m_bRecording false and give exactly one message.
TEST_F(AcquisitionFixture, FilesThatCannotBeWrittenAreReported) {
    ch.SetModeCode(MODE_ENERGY);
    ch.m_strEnergyFile = (dir / "missing" / "run.acq").string();
    EXPECT_FALSE(StartAcquisition(ch, 0));
    EXPECT_FALSE(ch.m_bRecording);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(ui.Messages()[0].find("could not be created"), std::string::npos);

    ui.Clear();
    ch.m_strEnergyFile = "/dev/full";  // every write fails: disk full
    EXPECT_FALSE(StartAcquisition(ch, 0));
    EXPECT_FALSE(ch.m_bRecording);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(ui.Messages()[0].find("could not be written"), std::string::npos);
    EXPECT_NE(ui.Messages()[0].find("The acquisition has stopped."), std::string::npos);
}

TEST_F(AcquisitionFixture, StoppedRecordingTakesNoMoreLines) {
    ch.SetModeCode(MODE_POWER);
    ch.m_strPowerFile = path;
    ASSERT_TRUE(StartAcquisition(ch, 0));
    Step(0, 1);
    StopAcquisition(ch);
    Processing(ch).m_recorder.StopWriter();
    const std::string before = ReadFile(path);
    WritePowerLine(ch, true);  // a forced line after the stop
    clock.AdvanceMs(1000);
    WritePowerLine(ch, false);
    EXPECT_EQ(ReadFile(path), before);
    // 15 header lines, the empty line and the dashes, the titles, and the break that starts the
    // one power line: 19 in all.
    EXPECT_EQ(CountLines(before), 15 + 2 + 1 + 1);
}

// The second column must come from the clock and not from m_nFrameCount, which still holds the
// frames of earlier data. With 250 ms between the two lines it reads 0.000 and then 0.250.
TEST_F(AcquisitionFixture, QuillonZrTextLinesCountSecondsFromTheStart) {
    ch.m_nFamily = FAMILY_QUILLON_ZR;
    ch.SetModeCode(MODE_POWER);
    ch.m_nFrameCount = 1931;  // frames of an earlier binary stream
    ch.m_bAcqIndex = true;
    ch.m_bAcqSecond = true;
    ch.m_strPowerFile = path;
    ch.m_fLastValue = 0.5f;
    ASSERT_TRUE(StartAcquisition(ch, 0));
    WritePowerLine(ch, true);  // a text value line
    clock.AdvanceMs(250);
    WritePowerLine(ch, true);
    StopAcquisition(ch);
    Processing(ch).m_recorder.StopWriter();
    const std::string bytes = ReadFile(path);
    EXPECT_NE(bytes.find("\r\n0\t0.000\t0.500000000000\t\r\n1\t0.250\t0.500000000000\t"), std::string::npos)
        << bytes;
}

// The user interface is declared outside the block, so it outlives the channel. The number of
// lines depends on timing, hence only a file that is not empty is required; the main point is that
// destroying the channel ends cleanly without StopAcquisition being called.
TEST(AcquisitionLifetime, ChannelGoesAwayWhileRecording) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrava-acq-life-" + std::to_string(getpid()) + ".acq");
    CRecordingUserInterface ui;
    {
        CMonitorChannel ch;
        ch.m_pUi = &ui;
        ch.SetModeCode(MODE_POWER);
        ch.m_nAcqRate = 1000;
        ch.m_strPowerFile = path.string();
        ASSERT_TRUE(StartAcquisition(ch, 0));
        for (int i = 0; i < 100; ++i) ch.ProcessSample(1.0f);
    }  // the writer is stopped before the channel's lock goes
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
}

namespace {
// A manual clock whose counter also moves 1 ms at each read while `ticking`:
// time that passes between two starts made one after the other.
class CTickingClock : public CClock {
public:
    void Sleep(uint32_t ms) override { AdvanceMs(ms); }
    void SleepMicroseconds(uint64_t us) override { m_nNs += static_cast<int64_t>(us) * 1000; }
    uint32_t GetTickCount() const override { return static_cast<uint32_t>(m_nNs / 1000000); }
    int64_t QueryPerformanceCounter() const override {
        // fetch_add returns the value before the addition, so the step is added again to return
        // the new time. Two reads while ticking are therefore at least 1 ms apart.
        return m_bTicking ? m_nNs.fetch_add(1000000) + 1000000 : m_nNs.load();
    }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
    void AdvanceMs(double ms) { m_nNs += static_cast<int64_t>(ms * 1e6); }
    // Moves the counter forward to ns (never back).
    void MoveTo(int64_t ns) {
        if (ns > m_nNs) m_nNs = ns;
    }

    std::atomic<bool> m_bTicking{false};

private:
    // Mutable because the const read above moves it, and atomic because the writer thread reads it
    // while the test changes it. One count is one nanosecond, as QueryPerformanceFrequency tells.
    mutable std::atomic<int64_t> m_nNs{1000000000};
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
}  // namespace

// Acquisition and statistics must share one start time, whichever command starts them. If the
// statistics began 1 ms later, their second run would end at 4.001 s, after the acquisition ended
// at 4 s, and its record would be lost.
TEST(AcquisitionStatistics, EveryCompletedRunWritesItsRecord) {
    for (bool startWithStatistics : {false, true}) {
        SCOPED_TRACE(startWithStatistics);
        const auto path = std::filesystem::temp_directory_path() /
                          ("kestrava-acq-runs-" + std::to_string(getpid()) + ".acq");
        CTickingClock clock;
        CRecordingUserInterface ui;
        CMonitorChannel ch;
        ch.m_pClock = &clock;
        ch.m_pUi = &ui;
        ch.m_nFamily = FAMILY_TALVEN;
        ch.m_linkKind = LinkKind::Tcp;  // a link, so the statistics command acts
        ch.SetModeCode(MODE_POWER);
        ch.m_nAcqRate = 10;
        ch.m_nAcqMinutes = 0;
        ch.m_nAcqSeconds = 4;
        ch.m_strPowerFile = path.string();
        ch.m_bStatPowerSave = true;
        ch.m_strStatPowerFile = path.string();
        ch.m_bStatPowerContinuous = true;
        ch.m_nStatMinutes = 0;
        ch.m_nStatSeconds = 2;
        ch.m_fLastValue = 1.0f;
        // The clock ticks only during the start, so two separate readings of the time there could
        // not be equal.
        clock.m_bTicking = true;
        ASSERT_TRUE(startWithStatistics ? ToggleStatistics(ch) : ToggleAcquisition(ch));
        clock.m_bTicking = false;
        ASSERT_TRUE(ch.m_bRecording);
        {
            std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
            EXPECT_EQ(Processing(ch).m_statistics.m_liSeriesStart, ch.m_liAcqStart.load());
        }
        // A value every 100 ms of the acquisition until it completes at 4 s.
        const int64_t start = ch.m_liAcqStart;
        // The run should end at step 40; the limit of 60 only keeps a run that never ends from
        // looping forever.
        for (int step = 1; step <= 60 && ch.m_bRecording; ++step) {
            clock.MoveTo(start + step * int64_t{100000000});
            ch.ProcessSample(1.0f);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // After step k the lines for 0 to k are due, so the wait lasts until the count passes
            // k. From step 40 on it asks for no more than 41 lines, the full number for 4 s at 10
            // per second.
            while (ch.m_bRecording && ch.m_nAcqCount <= std::min(step, 40) &&
                   std::chrono::steady_clock::now() < deadline) {
                Processing(ch).m_recorder.Wake();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        EXPECT_FALSE(ch.m_bRecording);
        Processing(ch).m_recorder.StopWriter();
        const std::string bytes = ReadFile(path.string());
        std::filesystem::remove(path);
        // Runs of 2 s end at 2 s and at 4 s: two records, the last one included.
        EXPECT_EQ(Count(bytes, "1\t1\t1\t0\t0\t0\t"), 2) << bytes;
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The acquisition has completed successfully"});
    }
}

TEST(AcquisitionRecorderFresh, CutRemovesTheLinesAfterTheLastMeasuredOne) {
    const auto path = std::filesystem::temp_directory_path() / ("kestrava-fresh-" + std::to_string(getpid()) + ".txt");
    CAcquisitionRecorder r;
    ASSERT_TRUE(r.Open(path.string(), "header\n"));
    ASSERT_TRUE(r.Write("1\t0.5\n"));
    r.MarkFresh();
    ASSERT_TRUE(r.Write("2\t0.5\n"));  // repeats the last value: the monitor went quiet
    ASSERT_TRUE(r.Write("3\t0.5\n"));
    EXPECT_TRUE(r.CutToFreshMark());
    ASSERT_TRUE(r.Write("4\t0.6\n"));  // a line after the cut follows the last fresh one
    r.Close();
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::filesystem::remove(path);
    EXPECT_EQ(s.str(), "header\r\n1\t0.5\r\n4\t0.6\r\n");
}
