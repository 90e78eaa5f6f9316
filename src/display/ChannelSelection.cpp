#include "display/ChannelSelection.h"

#include <atomic>

#include "monitor/MonitorChannel.h"

namespace {
std::atomic<int> g_selected{0};
}  // namespace

int SelectedIndex() { return g_selected; }

void SelectIndex(int index) { g_selected = index; }

CMonitorChannel* SelectedChannel() {
    const int index = g_selected;
    if (index < 0 || index >= static_cast<int>(g_channels.size())) return nullptr;
    return g_channels[static_cast<size_t>(index)];
}

CMonitorChannel& ShownChannel() { return ChannelOrMain(g_selected); }

CMonitorChannel& ChannelOrMain(int index) {
    if (index >= 0 && index < static_cast<int>(g_channels.size()))
        return *g_channels[static_cast<size_t>(index)];
    return MainChannel();
}

int SelectionAfterRemoval(int selected, int removed, int count) {
    if (selected > removed || (selected == removed && selected > 0)) --selected;
    return selected < count ? selected : count - 1;
}

void UnregisterShownChannel(CMonitorChannel& channel) {
    const int removed = UnregisterChannel(channel);
    if (removed < 0) return;
    g_selected = SelectionAfterRemoval(g_selected, removed, static_cast<int>(g_channels.size()));
}

void TrimShownChannels() {
    TrimRegistry();
    g_selected = 0;
}
