/*
 * Lets the user pick a device from the dongle's scan and starts the connection to it. The
 * constructor opens the dongle and starts a timer, which polls the device count and rebuilds the
 * list when it changes. OK or a double click ends in OnOk, which hands the chosen row to the
 * dongle; the other ways out go through reject. A null dongle is tolerated and leaves the list
 * empty.
 */
#include "app/gui/SelectBTInterfaceDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CSelectBTInterfaceDlg::CSelectBTInterfaceDlg(CBleDongleControl* dongle,
                                             std::function<bool()> isConnected, QWidget* parent)
    : CColoredDialog(parent), m_pDongle(dongle), m_isConnected(std::move(isConnected)) {
    setObjectName("bluetoothDialog");
    setWindowTitle("Select Bluetooth Interface");
    resize(230, 250);  // 141 x 153 dialog units
    auto* layout = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    layout->addWidget(m_pList, 1);
    auto* row = new QHBoxLayout;
    auto* refresh = new QPushButton("Refresh", this);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    row->addWidget(refresh);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(refresh, &QPushButton::clicked, this, &CSelectBTInterfaceDlg::OnRefresh);
    connect(ok, &QPushButton::clicked, this, &CSelectBTInterfaceDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &CSelectBTInterfaceDlg::OnCancel);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CSelectBTInterfaceDlg::OnOk);
    if (m_pDongle) m_pDongle->OpenDongle();
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(500);
    connect(m_pTimer, &QTimer::timeout, this, &CSelectBTInterfaceDlg::OnTimer);
    m_pTimer->start();
}

void CSelectBTInterfaceDlg::OnTimer() {
    int count = m_pDongle ? m_pDongle->DeviceCount() : 0;
    // m_nLastCount starts at -1, so the first tick rebuilds the list even for a count of 0.
    if (count != m_nLastCount) RebuildList();
    if (m_bAutoConfirm && m_pList->count() > 0) OnOk();
}

void CSelectBTInterfaceDlg::RebuildList() {
    int count = m_pDongle ? m_pDongle->DeviceCount() : 0;
    m_nLastCount = count;
    m_pList->clear();
    for (int i = 0; i < count; ++i) m_pList->addItem(m_pDongle->DeviceLine(i));
    // Selecting the first row gives OnOk a valid row without a click, which automatic confirmation
    // relies on.
    if (count > 0) m_pList->setCurrentRow(0);
}

void CSelectBTInterfaceDlg::OnRefresh() {
    if (m_pDongle) m_pDongle->Discover();
}

void CSelectBTInterfaceDlg::OnOk() {
    int row = m_pList->currentRow();
    if (row < 0) {
        m_strLastMessage = "Please, Select a device...";
        if (!m_bQuiet) QMessageBox::information(this, windowTitle(), m_strLastMessage);
        return;
    }
    // With a link already up, OK does nothing: the dialog stays open and the timer keeps running.
    if (m_isConnected && m_isConnected()) return;
    m_pTimer->stop();
    // Set before ConnectDevice so that a reject from here on does not stop the dongle under the
    // new connection.
    m_bConnecting = true;
    if (m_pDongle) m_pDongle->ConnectDevice(row);
    accept();  // the dongle stays open for the connection
}

void CSelectBTInterfaceDlg::OnCancel() { reject(); }

void CSelectBTInterfaceDlg::reject() {
    m_pTimer->stop();
    if (m_pDongle && !m_bConnecting) m_pDongle->StopDongle();
    CColoredDialog::reject();
}
