// The registry of the monitors the displays show: added in order, at most
// four, and a monitor taken out leaves the selection on the monitor it was
// on (or on the entry before a removed selected one); an empty registry gets
// the main channel back.
#include <gtest/gtest.h>

#include <array>

#include "monitor/MonitorChannel.h"

namespace {

struct RegistryFixture {
    RegistryFixture() { TrimRegistry(); }
    ~RegistryFixture() { TrimRegistry(); }
    std::array<CMonitorChannel, 4> others;
};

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

TEST(ChannelRegistry, TheSelectionFollowsItsMonitorWhenAnotherLeaves) {
    struct Case {
        int selected;  // before, in main, a, b, c
        int removed;
        int after;     // the selection after
    };
    for (const Case c : {Case{3, 1, 2}, Case{1, 3, 1}, Case{2, 2, 1}, Case{0, 0, 0}, Case{3, 3, 2}}) {
        RegistryFixture fx;
        CMonitorChannel* all[] = {&MainChannel(), &fx.others[0], &fx.others[1], &fx.others[2]};
        for (int i = 1; i < 4; ++i) RegisterChannel(*all[i]);
        g_nCurrentChannel = c.selected;
        UnregisterChannel(*all[c.removed]);
        EXPECT_EQ(g_channels.size(), 3u);
        EXPECT_EQ(RegistryIndex(*all[c.removed]), -1);
        EXPECT_EQ(g_nCurrentChannel, c.after) << c.selected << " " << c.removed;
        if (c.selected != c.removed) {
            EXPECT_EQ(g_channels[static_cast<size_t>(c.after)], all[c.selected]);
        }
    }
}

TEST(ChannelRegistry, AnEmptyRegistryGetsTheMainChannelBack) {
    RegistryFixture fx;
    RegisterChannel(fx.others[0]);
    UnregisterChannel(MainChannel());
    ASSERT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], &fx.others[0]);
    UnregisterChannel(fx.others[0]);
    ASSERT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(g_channels[0], &MainChannel());
    EXPECT_EQ(g_nCurrentChannel, 0);
}

}  // namespace
