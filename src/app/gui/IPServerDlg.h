// "IP Selection": the monitor's IPv4 address and TCP port.
#pragma once

#include <cstdint>

#include "widgets/ColoredDialog.h"

class QLineEdit;

class CIPServerDlg : public CColoredDialog {
    Q_OBJECT
public:
    explicit CIPServerDlg(QWidget* parent = nullptr);

    // Address as a 32-bit number, most significant byte first in the text.
    void SetAddress(uint32_t address);
    uint32_t Address() const { return m_dwAddress; }
    void SetPort(int port);
    int Port() const { return m_nPort; }
    static QString AddressText(uint32_t address);
    QLineEdit* AddressEdit() const { return m_pAddress; }
    QLineEdit* PortEdit() const { return m_pPort; }
    // Reads the controls with their checks; false (and a message) when refused.
    bool ReadControls();
    QString LastError() const { return m_strLastError; }
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }

    void accept() override;

private:
    QLineEdit* m_pAddress;
    QLineEdit* m_pPort;
    uint32_t m_dwAddress = 0;
    int m_nPort = 5000;
    QString m_strLastError;
    bool m_bQuiet = false;
};
