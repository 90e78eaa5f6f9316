// The window's selection of the monitor shown follows the registry: a monitor
// taken out leaves the selection on the monitor it was on (or on the entry
// before a removed selected one), and an index outside the registry shows the
// main channel.
#include <gtest/gtest.h>

#include <array>

#include "display/ChannelSelection.h"
#include "monitor/MonitorChannel.h"

namespace {

struct SelectionFixture {
    SelectionFixture() { TrimShownChannels(); }
    ~SelectionFixture() { TrimShownChannels(); }
    std::array<CMonitorChannel, 3> others;
};

TEST(ChannelSelection, TheSelectionFollowsItsMonitorWhenAnotherLeaves) {
    struct Case {
        int selected;  // before, in main, a, b, c
        int removed;
        int after;  // the selection after
    };
    for (const Case c : {Case{3, 1, 2}, Case{1, 3, 1}, Case{2, 2, 1}, Case{0, 0, 0}, Case{3, 3, 2},
                         Case{0, 2, 0}}) {
        SelectionFixture fx;
        CMonitorChannel* all[] = {&MainChannel(), &fx.others[0], &fx.others[1], &fx.others[2]};
        for (int i = 1; i < 4; ++i) RegisterChannel(*all[i]);
        SelectIndex(c.selected);
        UnregisterShownChannel(*all[c.removed]);
        EXPECT_EQ(g_channels.size(), 3u);
        EXPECT_EQ(RegistryIndex(*all[c.removed]), -1);
        EXPECT_EQ(SelectedIndex(), c.after) << c.selected << " " << c.removed;
        if (c.selected != c.removed) {
            EXPECT_EQ(SelectedChannel(), all[c.selected]) << c.selected << " " << c.removed;
        }
    }
}

TEST(ChannelSelection, AMonitorNotShownLeavesTheSelectionAndTheLastOneLeavesTheMainChannel) {
    SelectionFixture fx;
    RegisterChannel(fx.others[0]);
    SelectIndex(1);
    UnregisterShownChannel(fx.others[1]);  // never registered
    EXPECT_EQ(SelectedChannel(), &fx.others[0]);
    UnregisterShownChannel(MainChannel());
    EXPECT_EQ(SelectedIndex(), 0);
    EXPECT_EQ(SelectedChannel(), &fx.others[0]);
    UnregisterShownChannel(fx.others[0]);
    EXPECT_EQ(SelectedIndex(), 0);
    EXPECT_EQ(SelectedChannel(), &MainChannel());
}

TEST(ChannelSelection, AnIndexOutsideTheRegistryShowsTheMainChannelAndTrimmingSelectsIt) {
    SelectionFixture fx;
    RegisterChannel(fx.others[0]);
    for (const int index : {-1, 2, 7}) {
        SelectIndex(index);
        EXPECT_EQ(SelectedChannel(), nullptr) << index;
        EXPECT_EQ(&ShownChannel(), &MainChannel()) << index;
    }
    SelectIndex(1);
    EXPECT_EQ(&ShownChannel(), &fx.others[0]);
    EXPECT_EQ(&ChannelOrMain(1), &fx.others[0]);
    TrimShownChannels();
    EXPECT_EQ(SelectedIndex(), 0);
    EXPECT_EQ(g_channels.size(), 1u);
    EXPECT_EQ(&ShownChannel(), &MainChannel());
}

}  // namespace
