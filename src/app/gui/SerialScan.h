// The scan behind "Add Monitor by Serial Port...": the serial discovery of
// the candidate ports, plus the ports given on the command line.
#pragma once

#include <QStringList>

#include "app/gui/MonitorBySerialPortDlg.h"

// demoPorts are the built-in demo monitors' ports, found at 115200 baud first.
// firstPort, when given, is probed before every other port (a scripted
// connection to it).
CMonitorBySerialPortDlg::Scanner MakeSerialScanner(const QStringList& extraPorts, const QStringList& demoPorts = {},
                                                   const QString& firstPort = {});
