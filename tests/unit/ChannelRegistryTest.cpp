// The registry of the monitors the displays show: added in order, at most
// four; a monitor taken out says where it was; an empty registry gets the
// main channel back.
#include <gtest/gtest.h>

#include <array>

#include "monitor/MonitorChannel.h"

namespace {

// The registry is global, so it is brought back to the main channel alone both before and after
// each use. The destructor's body runs before the members are destroyed, so g_channels keeps no
// pointer to a channel in others.
struct RegistryFixture {
    RegistryFixture() { TrimRegistry(); }
    ~RegistryFixture() { TrimRegistry(); }
    std::array<CMonitorChannel, 4> others;
};

// The main channel takes one of the four places, so three others fit. The refused second entry of
// main uses up no place: others[2] still lands at index 3.
TEST(ChannelRegistry, AddsInOrderUpToFourAndOnlyOnce) {
    RegistryFixture fx;
    CMonitorChannel& main = MainChannel();
    ASSERT_EQ(g_channels.size(), 1u);
    EXPECT_FALSE(RegisterChannel(main));
    EXPECT_TRUE(RegisterChannel(fx.others[0]));
    EXPECT_TRUE(RegisterChannel(fx.others[1]));
    EXPECT_TRUE(RegisterChannel(fx.others[2]));
    EXPECT_FALSE(RegisterChannel(fx.others[3]));  // full
    EXPECT_EQ(RegistryIndex(main), 0);
    EXPECT_EQ(RegistryIndex(fx.others[2]), 3);
    EXPECT_EQ(RegistryIndex(fx.others[3]), -1);
}

// Each round refills the registry and removes another position, the main channel at 0 included.
// The counter at skips the removed one, so the rest must keep their order.
TEST(ChannelRegistry, ARemovedMonitorSaysWhereItWasAndTheOthersCloseUp) {
    for (int removed = 0; removed < 4; ++removed) {
        RegistryFixture fx;
        CMonitorChannel* all[] = {&MainChannel(), &fx.others[0], &fx.others[1], &fx.others[2]};
        for (int i = 1; i < 4; ++i) RegisterChannel(*all[i]);
        EXPECT_EQ(UnregisterChannel(*all[removed]), removed);
        EXPECT_EQ(UnregisterChannel(*all[removed]), -1);  // gone already
        ASSERT_EQ(g_channels.size(), 3u);
        for (int i = 0, at = 0; i < 4; ++i) {
            if (i == removed) continue;
            EXPECT_EQ(g_channels[static_cast<size_t>(at++)], all[i]) << removed << " " << i;
        }
    }
}

TEST(ChannelRegistry, AnEmptyRegistryGetsTheMainChannelBack) {
    RegistryFixture fx;
    RegisterChannel(fx.others[0]);
    // The main channel does not return while another monitor remains.
    EXPECT_EQ(UnregisterChannel(MainChannel()), 0);
    ASSERT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], &fx.others[0]);
    EXPECT_EQ(UnregisterChannel(fx.others[0]), 0);
    ASSERT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], &MainChannel());
}

}  // namespace
