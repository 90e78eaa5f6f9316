#include "app/gui/SerialScan.h"

CMonitorBySerialPortDlg::Scanner MakeSerialScanner(const QStringList& extraPorts) {
    return [extraPorts](bool, const std::function<void(const CMonitorBySerialPortDlg::Entry&)>& found) {
        // Provisional: the ports given on the command line, as TALVEN monitors at 115200 baud.
        for (const QString& port : extraPorts) found({port, "TALVEN", 115200});
    };
}
