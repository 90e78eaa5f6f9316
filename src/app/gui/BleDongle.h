// The Bluetooth selection dialog's view of the dongle link.
#pragma once

#include <memory>

#include "app/gui/SelectBTInterfaceDlg.h"

class CBleLink;
class CTransportDispatch;

class CBleDongle : public CBleDongleControl {
public:
    explicit CBleDongle(CTransportDispatch& transport);
    ~CBleDongle() override;

    void OpenDongle() override;
    void StopDongle() override;
    bool IsDongleOpen() const override;
    void Discover() override;
    int DeviceCount() const override;
    QString DeviceLine(int index) const override;
    void ConnectDevice(int index) override;

    // The dongle's port (found at opening when empty).
    void SetPortPath(const std::string& path) { m_strPath = path; }
    // The channel's side the next device connects to (the window's monitor
    // the dialog adds).
    void SetTransport(CTransportDispatch& transport) { m_pTransport = &transport; }

private:
    CTransportDispatch* m_pTransport;
    std::shared_ptr<CBleLink> m_pLink;
    std::string m_strPath;
};
