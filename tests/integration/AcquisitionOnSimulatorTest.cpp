// A power acquisition recorded from the simulated monitor's stream with a
// fast clock: header, titles, one line per sample period for the duration,
// a rising Second column and the statistics records of continuous runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/StatisticsCommands.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"

namespace {
std::vector<std::string> SplitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = bytes.find("\r\n", start)) != std::string::npos; start = pos + 2)
        lines.push_back(bytes.substr(start, pos - start));
    lines.push_back(bytes.substr(start));
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t pos; (pos = line.find('\t', start)) != std::string::npos; start = pos + 1)
        out.push_back(line.substr(start, pos - start));
    return out;
}
}  // namespace

TEST(AcquisitionOnSimulator, PowerRecordingWithStatisticsRecords) {
    CScaledClock clock(0.05);  // clock time runs 20 times faster
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    options.valuesPerSecond = 20;
    options.clock = &clock;
    CPtySimulator sim(options);
    CRecordingUserInterface ui;
    CFrameBus bus;
    CMonitorChannel ch;
    ch.m_pClock = &clock;
    ch.m_pUi = &ui;
    ch.m_pBus = &bus;
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(ch.OpenSerialChannel(sim.SlavePath(), 115200));
    ASSERT_EQ(ch.Mode().code, MODE_POWER);

    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrava-acq-sim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "power.acq").string();
    ch.m_strPowerFile = path;
    ch.m_bAcqIndex = true;
    ch.m_bAcqSecond = true;
    ch.m_bAcqMeasurement = true;
    ch.m_nAcqRate = 10;
    ch.m_nAcqMinutes = 0;
    ch.m_nAcqSeconds = 30;
    ch.m_bStatPowerSave = true;
    ch.m_strStatPowerFile = path;
    ch.m_bStatPowerContinuous = true;
    ch.m_nStatMinutes = 0;
    ch.m_nStatSeconds = 10;

    ASSERT_TRUE(ToggleAcquisition(ch));
    for (int i = 0; i < 2000 && ch.m_bRecording; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ch.m_bRecording);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"The acquisition has completed successfully"});
    ch.CloseChannel();
    sim.Stop();
    Processing(ch).m_recorder.StopWriter();

    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::vector<std::string> lines = SplitCrLf(s.str());
    std::filesystem::remove_all(dir);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Channel #:\tChannel 0\t");
    EXPECT_EQ(lines[1], "Connection:\t" + sim.SlavePath() + "\t");
    EXPECT_EQ(lines[2], "Model Name:\tTALVEN\t");
    EXPECT_EQ(lines[13], "Sample Rate:\t10 per Second");
    EXPECT_EQ(lines[14], "Total Duration:\t00:00:00:30");
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], std::string(82, '-'));
    EXPECT_EQ(lines[17],
              "Index\tSecond\tMeasurement\tAverage Value\tMaximum Value\tMinimum Value\t"
              "RMS Stability\tPTP Stability\tStd Deviation\t");
    EXPECT_EQ(lines[18], "");

    // One line per 100 ms for 30 s, and the line at 30 s that completes it; a
    // writer woken late on a busy machine may end one or two lines early.
    const int dataLines = static_cast<int>(lines.size()) - 19;
    EXPECT_GE(dataLines, 299);
    EXPECT_LE(dataLines, 301);
    double lastSecond = -1;
    int records = 0;
    for (int i = 19; i < static_cast<int>(lines.size()); ++i) {
        const auto f = Fields(lines[i]);
        ASSERT_TRUE(f.size() == 3 || f.size() == 9) << i << ": " << lines[i];
        EXPECT_EQ(std::stoi(f[0]), i - 19);
        const double second = std::stod(f[1]);
        EXPECT_GE(second, lastSecond);
        lastSecond = second;
        if (i >= 19 + 10) {
            EXPECT_GT(std::stod(f[2]), 0.0);  // values flow after the first second
        }
        if (f.size() == 9) {
            ++records;
            EXPECT_GT(std::stod(f[3]), 0.0);  // the run's average
        }
    }
    EXPECT_NEAR(lastSecond, 30.0, 0.5);
    // Runs of 10 s end at 10, 20 and 30 s; the last one ends with the acquisition.
    EXPECT_EQ(records, 3);
}
