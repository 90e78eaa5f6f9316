// The binary (turbo) stream of the command-line tool: "turbo on" and the
// --turbo runs of "stream" and "record" switch it the same way.
#pragma once

class CMonitorChannel;

// Switches the turbo stream on. The automatic range cannot stay on in turbo:
// where the head has ranges it is left for the range the monitor is in, with
// a one-line notice on stderr. Refused (message shown, EXIT_COMMAND) on the
// water-cooled heads, in dBm, and on a monitor without a binary stream.
int TurboOn(CMonitorChannel& channel);
// Back to the text stream; false when the monitor did not take the command.
bool TurboOff(CMonitorChannel& channel);
