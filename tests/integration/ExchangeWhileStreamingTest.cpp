// Command exchanges that read a reply while the reader thread of a serial
// channel runs: the replies are the exchange's, never the stream's, and the
// stream goes on afterwards with the monitor's own values only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Disconnect.h"
#include "monitor/MonitorChannel.h"
#include "monitor/Snapshot.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"

namespace {

// A channel on a simulated monitor with its reader thread running, and the
// raw values it processed.
class ExchangeWhileStreaming : public ::testing::Test {
protected:
    void Open(int family) {
        SimOptions options;
        options.family = family;
        options.level = 0.5;
        options.valuesPerSecond = 20;
        m_sim = std::make_unique<CPtySimulator>(options);
        ASSERT_TRUE(m_sim->Start());
        CMonitorChannel& channel = MainChannel();
        m_pSavedUi = channel.m_pUi;
        channel.m_pUi = &m_ui;
        channel.m_onSample = [this](float, float raw) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_raws.push_back(raw);
        };
        ASSERT_TRUE(channel.OpenSerialChannel(m_sim->SlavePath(), 115200));
        ASSERT_TRUE(WaitForValues(5));
    }
    void TearDown() override {
        CMonitorChannel& channel = MainChannel();
        if (channel.IsConnected()) DisconnectChannel(channel);
        channel.m_onSample = nullptr;
        if (m_pSavedUi) channel.m_pUi = m_pSavedUi;
        if (m_sim) m_sim->Stop();
    }

    size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_raws.size();
    }
    std::vector<float> Raws() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_raws;
    }
    // Waits (real time, generously) until more values than now have arrived.
    bool WaitForValues(size_t more) {
        const size_t target = Count() + more;
        for (int i = 0; i < 1000 && Count() < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Count() >= target;
    }
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        for (const SimLogEntry& e : m_sim->Monitor().Log()) out.push_back(e.command);
        return out;
    }

    CRecordingUserInterface m_ui;
    CUserInterface* m_pSavedUi = nullptr;
    std::unique_ptr<CPtySimulator> m_sim;
    std::mutex m_lock;
    std::vector<float> m_raws;
};

TEST_F(ExchangeWhileStreaming, QuillonRefreshKeepsItsFirmwareText) {
    Open(FAMILY_QUILLON);
    CMonitorChannel& channel = MainChannel();
    ASSERT_EQ(channel.m_strFirmware, "104200");
    channel.m_strFirmware = "";
    RefreshFromDevice(channel);
    EXPECT_EQ(channel.m_strFirmware, "104200");
    EXPECT_EQ(std::string(channel.m_strModelName), "QUILLON");
    EXPECT_TRUE(WaitForValues(5));
}

TEST_F(ExchangeWhileStreaming, TalvenRefreshGivesNoValueThatTheMonitorDidNotSend) {
    Open(FAMILY_TALVEN);
    CMonitorChannel& channel = MainChannel();
    // The stream stops in the middle of a line; the refresh takes the port,
    // then the stream starts again with whole lines.
    channel.SendCommand("*CSU");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_sim->Monitor().InjectGarbage("5.00");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RefreshFromDevice(channel);
    EXPECT_EQ(std::string(channel.m_strModelName), "TALVEN");
    ASSERT_TRUE(WaitForValues(10));
    for (float v : Raws()) EXPECT_TRUE(v > 0.25f && v < 1.0f) << v;  // no reply line, no glued fragment
}

TEST_F(ExchangeWhileStreaming, HqzRefreshDoesNotRestartTheStreamInTheMiddle) {
    Open(FAMILY_HQZ);
    m_sim->Monitor().ClearLog();
    RefreshFromDevice(MainChannel());
    const std::vector<std::string> sent = Commands();
    const auto ver = std::find(sent.begin(), sent.end(), "*VER");
    const auto sts = std::find(sent.begin(), sent.end(), "*STS");
    ASSERT_NE(ver, sent.end());
    ASSERT_NE(sts, sent.end());
    // The replies of "*VER" and "*STS" are no stream lines to restart on.
    EXPECT_EQ(std::find(ver, sts, "*CAU"), sts);
    EXPECT_EQ(sent.back(), "*CAU");
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_TRUE(WaitForValues(5));
}

}  // namespace
