/*
 * Asks for an IPv4 address and a TCP port, and keeps them as numbers that change only when both
 * fields are valid. The setters fill number and field together; OK goes through ReadControls,
 * which reads the fields back and closes the dialog only on success.
 */
#include "app/gui/IPServerDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

CIPServerDlg::CIPServerDlg(QWidget* parent) : CColoredDialog(parent) {
    setObjectName("ipDialog");
    setWindowTitle("IP Selection");
    resize(260, 150);  // 171 x 94 dialog units
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("IP Server: ", this), 0, 0);
    m_pAddress = new QLineEdit(this);
    m_pAddress->setObjectName("address");
    m_pAddress->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^\\d{0,3}(\\.\\d{0,3}){0,3}$"), m_pAddress));
    grid->addWidget(m_pAddress, 0, 1);
    grid->addWidget(new QLabel("Port:", this), 1, 0);
    m_pPort = new QLineEdit(this);
    m_pPort->setObjectName("port");
    grid->addWidget(m_pPort, 1, 1);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 2, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &CIPServerDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CIPServerDlg::reject);
    SetAddress(0);
    SetPort(5000);
}

QString CIPServerDlg::AddressText(uint32_t a) {
    // The top byte comes first: 0xC0A8010A gives 192.168.1.10.
    return QString::asprintf("%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                             a & 0xFF);
}

void CIPServerDlg::SetAddress(uint32_t address) {
    m_dwAddress = address;
    m_pAddress->setText(AddressText(address));
}

void CIPServerDlg::SetPort(int port) {
    m_nPort = port;
    m_pPort->setText(QString::number(port));
}

bool CIPServerDlg::ReadControls() {
    m_strLastError.clear();
    QStringList parts = m_pAddress->text().split('.');
    uint32_t address = 0;
    bool addressOk = parts.size() == 4;
    for (const QString& part : parts) {
        bool ok = false;
        int v = part.toInt(&ok);
        if (!ok || v < 0 || v > 255) addressOk = false;
        address = (address << 8) | static_cast<uint32_t>(v & 0xFF);
    }
    if (!addressOk) {
        m_strLastError = "Please enter a valid IP address.";
    } else {
        bool ok = false;
        int port = m_pPort->text().trimmed().toInt(&ok);
        if (!ok) {
            m_strLastError = "Please enter an integer.";
        } else if (port < 0 || port > 65535) {
            m_strLastError = "Please enter an integer between 0 and 65535.";
        } else {
            // Stored together only here, so a bad port leaves the old address in place too. Port 0
            // is accepted.
            m_dwAddress = address;
            m_nPort = port;
            return true;
        }
    }
    if (!m_bQuiet) QMessageBox::warning(this, windowTitle(), m_strLastError);
    return false;
}

void CIPServerDlg::accept() {
    // After a refusal the dialog stays open with the typed text, ready to be corrected.
    if (ReadControls()) CColoredDialog::accept();
}
