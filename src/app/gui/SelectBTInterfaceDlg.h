// "Select Bluetooth Interface": the monitors seen by the Bluetooth LE
// dongle's scan, refreshed every 500 ms; OK connects to the chosen one.
#pragma once

#include <QString>
#include <functional>

#include "widgets/ColoredDialog.h"

class QListWidget;
class QTimer;

// What the dialog needs of the dongle link.
class CBleDongleControl {
public:
    virtual ~CBleDongleControl() = default;
    virtual void OpenDongle() = 0;  // opens the dongle's port and starts the scan
    virtual void StopDongle() = 0;
    virtual bool IsDongleOpen() const = 0;
    virtual void Discover() = 0;  // scans again; the table is not cleared
    virtual int DeviceCount() const = 0;
    // The list line of a device: " name (aa:bb:cc:dd:ee:ff)", or "head (serial)"
    // when the device has a record file.
    virtual QString DeviceLine(int index) const = 0;
    // Makes the channel the Bluetooth channel and starts the connection.
    virtual void ConnectDevice(int index) = 0;
};

class CSelectBTInterfaceDlg : public CColoredDialog {
    Q_OBJECT
public:
    // isConnected tells whether the channel already has a link.
    CSelectBTInterfaceDlg(CBleDongleControl* dongle, std::function<bool()> isConnected,
                          QWidget* parent = nullptr);

    QListWidget* List() const { return m_pList; }
    void RebuildList();  // what the 500 ms timer does when the count changed
    void OnTimer();
    void OnRefresh();
    void OnOk();
    void OnCancel();
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }
    // Scripted runs: OK on the first monitor the scan lists.
    void SetAutoConfirm(bool on) { m_bAutoConfirm = on; }
    // Esc, the window's close button and Cancel all stop the dongle.
    void reject() override;
    QString LastMessage() const { return m_strLastMessage; }

private:
    CBleDongleControl* m_pDongle;
    std::function<bool()> m_isConnected;
    QListWidget* m_pList;
    QTimer* m_pTimer;
    int m_nLastCount = -1;
    bool m_bQuiet = false;
    bool m_bAutoConfirm = false;
    bool m_bConnecting = false;
    QString m_strLastMessage;
};
