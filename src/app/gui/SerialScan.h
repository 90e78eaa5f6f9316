// The scan behind "Add Monitor by Serial Port...": the serial discovery of
// the candidate ports, plus the ports given on the command line.
#pragma once

#include <QStringList>

#include "app/gui/MonitorBySerialPortDlg.h"

CMonitorBySerialPortDlg::Scanner MakeSerialScanner(const QStringList& extraPorts);
