// The disconnect sequence of a connected channel, whatever its transport:
// stop the stream, switch the binary stream off, stop again, close the TCP
// socket or the dongle, close the serial port, and reset the identity.
#pragma once

#include <string>

class CMonitorChannel;

// Full: every step, as the window's connect/disconnect command runs it.
// Needed: the binary stream is switched off only when it is on (a program that
// never switched turbo on does not pay for switching it off).
enum class DisconnectSteps { Full, Needed };
void DisconnectChannel(CMonitorChannel& channel, DisconnectSteps steps = DisconnectSteps::Full);

// The link of a connected channel went away: the acquisition stops at its
// last real line (with a message), a statistics run ends where it stands.
// Returns the plain text that names the lost monitor; the caller then runs
// the disconnect sequence (what cannot be sent is skipped).
std::string EndRunsOnLinkLost(CMonitorChannel& channel);
// After the monitor fell silent: ends the acquisition at its last measured
// line and the statistics run, and returns the text for the user.
std::string EndRunsOnStall(CMonitorChannel& channel);
