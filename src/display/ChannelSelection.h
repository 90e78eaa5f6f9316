// Which monitor the window shows: an index in the registry of channels
// (g_channels). The selection is the window's own: the displays, the pages and
// the frame read it, the frame and a band click change it, all on the window's
// thread. The core never looks at it; what acts on one monitor is given it.
#pragma once

class CMonitorChannel;

// The registry index of the monitor shown (0 at start).
int SelectedIndex();
void SelectIndex(int index);
// The monitor shown; null when the index is outside the registry.
CMonitorChannel* SelectedChannel();
// The monitor shown, or the main channel when the index is outside the registry.
CMonitorChannel& ShownChannel();
// The registry's entry `index`, or the main channel when there is none.
CMonitorChannel& ChannelOrMain(int index);

// The registry changes of the window, with the selection following them.
// UnregisterChannel: the selection stays on the monitor it was on; a removed
// selected one passes it to the entry before it (the new first entry when it
// was first).
void UnregisterShownChannel(CMonitorChannel& channel);
// TrimRegistry: the main channel alone, selected.
void TrimShownChannels();
// The selection after entry `removed` left the registry, which now holds
// `count` entries.
int SelectionAfterRemoval(int selected, int removed, int count);
