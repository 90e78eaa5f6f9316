// The disconnect sequence of a connected channel, whatever its transport:
// stop the stream, switch the binary stream off, stop again, close the TCP
// socket or the dongle, close the serial port, and reset the identity.
#pragma once

class CMonitorChannel;

void DisconnectChannel(CMonitorChannel& channel);
