/*
 * Passes the Bluetooth selection dialog's calls on to one shared BLE link, and hands that same
 * link to the transport when a listed device is chosen.
 */
#include "app/gui/BleDongle.h"

#include "app/core/TransportDispatch.h"
#include "platform/AppData.h"
#include "transport/BleLines.h"
#include "transport/BleLink.h"

CBleDongle::CBleDongle(CTransportDispatch& transport)
    : m_pTransport(&transport), m_pLink(std::make_shared<CBleLink>()) {}

CBleDongle::~CBleDongle() { m_pLink->StopDongle(); }

void CBleDongle::OpenDongle() {
    // A port set with SetPortPath wins; without one the search runs anew at each opening.
    std::string path = m_strPath.empty() ? FindDonglePort() : m_strPath;
    m_pLink->OpenDongle(path);
}

void CBleDongle::StopDongle() { m_pLink->StopDongle(); }
bool CBleDongle::IsDongleOpen() const { return m_pLink->IsDongleOpen(); }
void CBleDongle::Discover() { m_pLink->Rescan(); }
int CBleDongle::DeviceCount() const { return static_cast<int>(m_pLink->DeviceCount()); }

QString CBleDongle::DeviceLine(int index) const {
    const auto devices = m_pLink->Devices();
    // The list is fetched anew on each call, so an index from an earlier DeviceCount() may no
    // longer fit; it then gives an empty line.
    if (index < 0 || index >= static_cast<int>(devices.size())) return {};
    return QString::fromStdString(
        BleDeviceListLine(GetAppDataFolder(), devices[index].address, devices[index].strName));
}

void CBleDongle::ConnectDevice(int index) {
    m_pTransport->ConnectBluetooth(m_pLink, static_cast<size_t>(index));
}
