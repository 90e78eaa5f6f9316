/*
 * Wraps a serial discovery device in a scanner function that reports each listed port through a
 * callback. The device is configured once and shared by the returned function, so repeated scans
 * use the same ports and the same device.
 */
#include "app/gui/SerialScan.h"

#include <memory>
#include <mutex>

#include "transport/SerialDiscovery.h"

CMonitorBySerialPortDlg::Scanner MakeSerialScanner(const QStringList& extraPorts, const QStringList& demoPorts,
                                                   const QString& firstPort) {
    auto device = std::make_shared<CSerialDevice>();
    device->SetFirstPath(firstPort.toStdString());
    for (const QString& port : extraPorts)
        device->AddPortPath(port.toStdString(), demoPorts.contains(port) ? 115200 : 0);
    return [device](bool filtered, const std::function<void(const CMonitorBySerialPortDlg::Entry&)>& found,
                    const std::atomic<bool>& stop) {
        device->m_pStop = &stop;
        // Each line the discovery lists is the newest of its entries.
        device->m_onLine = [device, &found](const std::string&) {
            const auto entries = device->Entries();
            if (entries.empty()) return;
            const SerialDeviceEntry& e = entries.back();
            found({QString::fromStdString(e.strPortName), QString::fromStdString(e.strPath),
                   QString::fromStdString(e.strModel), e.nBaudRate});
        };
        device->ScanPorts(filtered);
        // Both members point at the caller's objects, which are only good for this call. Clearing
        // m_onLine also drops the device's shared pointer to itself, which would otherwise keep it
        // alive.
        device->m_onLine = nullptr;
        device->m_pStop = nullptr;
    };
}
