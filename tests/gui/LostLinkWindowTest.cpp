// The window when the monitor goes away under it (the port hangs up, as an
// unplugged adapter): the user is told which monitor was lost, the ribbon is
// back to "NO DEVICE Connected", the displays say so, Zero and Turbo are off.
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "app/gui/RibbonBar.h"
#include "monitor/ChannelProcessing.h"
#include "widgets/Resource.h"

namespace {

TEST(LostLinkWindow, HangUpReturnsTheWindowToItsDisconnectedState) {
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_QUILLON);
    CRibbonBar* ribbon = fx.Frame().Ribbon();
    ribbon->Trigger(ID_BUTTON11);
    CMonitorChannel& ch = MainChannel();
    ASSERT_TRUE(ch.IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    const std::string port = fx.Sim().SlavePath();
    ASSERT_TRUE(PumpUntil([&] { return ch.m_fLastValue != 0.0f; }, 20000));
    EXPECT_TRUE(ribbon->FindButton(ID_ZERO)->CommandEnabled());

    fx.Sim().Monitor().CloseAfterValues(5);
    ASSERT_TRUE(PumpUntil([&] { return !ch.IsConnected(); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return !fx.m_ui.Messages().isEmpty(); }, 10000));
    EXPECT_EQ(fx.m_ui.Messages().last().toStdString(),
              "The connection to the monitor QUILLON (" + port + ") was lost.");
    EXPECT_EQ(ribbon->FindButton(ID_DEVICE_STATUS)->Caption(), "NO DEVICE Connected");
    EXPECT_EQ(ribbon->FindButton(ID_AUTO_CONNECT)->Caption(), "Connect");
    EXPECT_FALSE(ribbon->FindButton(ID_ZERO)->CommandEnabled());
    EXPECT_FALSE(ribbon->FindButton(ID_TURBO)->isEnabled());
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    EXPECT_FALSE(Processing(ch).m_realTime.m_bConnected);  // the Real Time tab shows "Disconnected"
}

}  // namespace
