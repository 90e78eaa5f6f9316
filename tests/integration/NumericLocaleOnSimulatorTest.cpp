// A channel that runs while the process is in a decimal-comma locale, as the
// desktop application does for a German user, still sends its numbers with a
// point and reads the monitor's values right.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/CommaLocale.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"
#include "sim/PtySimulator.h"

TEST(NumericLocaleOnSimulator, CommandsAndValuesKeepTheDecimalPoint) {
    CCommaLocale comma;
    if (!comma.Available()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    BuildUnitRanges();
    CScaledClock clock(0.1);
    CRecordingUserInterface ui;
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.clock = &clock;
    options.level = 0.125;  // W
    options.valuesPerSecond = 20;
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    auto channel = std::make_unique<CMonitorChannel>();
    channel->m_pClock = &clock;
    channel->m_pUi = &ui;
    ASSERT_TRUE(channel->OpenSerialChannel(sim.SlavePath(), 115200));
    sim.Monitor().ClearLog();

    channel->SetMultiplier(1.5f);
    channel->SetTriggerLevel(5.0f);
    ASSERT_TRUE(sim.Monitor().WaitForCommand("*STL", 5000));
    std::vector<std::string> sent;
    for (const SimLogEntry& e : sim.Monitor().Log()) sent.push_back(e.command);
    EXPECT_EQ(sent, (std::vector<std::string>{"*MUL000001.5", "*STL5.00"}));
    EXPECT_DOUBLE_EQ(sim.Monitor().State().multiplier, 1.5);
    EXPECT_DOUBLE_EQ(sim.Monitor().State().triggerPercent, 5.0);

    // A value line such as "1.2500E-01" is 0.125, not the 1 before the point.
    channel->m_fLastValue = std::nanf("");
    for (int i = 0; i < 400 && std::isnan(channel->m_fLastValue.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const float raw = channel->m_fLastValue;
    ASSERT_FALSE(std::isnan(raw));
    // The monitor may apply the multiplier to what it sends: 0.125 or 0.1875.
    EXPECT_GT(raw, 0.1f);
    EXPECT_LT(raw, 0.2f);
    channel->CloseChannel();
    sim.Stop();
    EXPECT_TRUE(ui.Messages().empty());
}
