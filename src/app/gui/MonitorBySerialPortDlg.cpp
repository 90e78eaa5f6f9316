#include "app/gui/MonitorBySerialPortDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/WaitDialog.h"

CMonitorBySerialPortDlg::CMonitorBySerialPortDlg(QWidget* parent) : CColoredDialog(parent) {
    setObjectName("serialDialog");
    setWindowTitle("Add Monitor by Serial Port...");
    resize(240, 250);  // 147 x 152 dialog units
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Available Devices:", this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName("deviceList");
    layout->addWidget(m_pList, 1);
    auto* row = new QHBoxLayout;
    m_pRefresh = new QPushButton("Refresh", this);
    m_pConnect = new QPushButton("Connect", this);
    m_pCancel = new QPushButton("Cancel", this);
    m_pConnect->setDefault(true);
    row->addWidget(m_pRefresh);
    row->addWidget(m_pConnect);
    row->addWidget(m_pCancel);
    layout->addLayout(row);
    connect(m_pRefresh, &QPushButton::clicked, this, &CMonitorBySerialPortDlg::OnRefresh);
    connect(m_pConnect, &QPushButton::clicked, this, &CMonitorBySerialPortDlg::OnConnect);
    connect(m_pCancel, &QPushButton::clicked, this, &CMonitorBySerialPortDlg::OnCancel);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CMonitorBySerialPortDlg::OnConnect);
}

// The worker uses this object, so it must end before the members go. Stopping first spares the
// join the rest of the scan.
CMonitorBySerialPortDlg::~CMonitorBySerialPortDlg() {
    StopScan();
    JoinWorker();
}

void CMonitorBySerialPortDlg::JoinWorker() {
    if (m_worker.joinable()) m_worker.join();
}


// A port "ttyUSB0" without a path gives "/dev/ttyUSB0"; "/dev/pts/3" is a path already and stays
// as it is.
QString CMonitorBySerialPortDlg::PortPath(const Entry& entry) {
    if (!entry.path.isEmpty()) return entry.path;
    return entry.port.startsWith('/') ? entry.port : "/dev/" + entry.port;
}

QString CMonitorBySerialPortDlg::LineText(const Entry& entry) {
    return QString("%1 - (%2)").arg(entry.model, entry.port);
}

// The pointer leads into m_vecEntries, which the next scan clears, so a caller must copy what it
// needs before then.
const CMonitorBySerialPortDlg::Entry* CMonitorBySerialPortDlg::SelectedEntry() const {
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_vecEntries.size())) return nullptr;
    return &m_vecEntries[m_nSelected];
}

int CMonitorBySerialPortDlg::exec() {
    // Every opening starts a new scan and discards the previous entries.
    StartScan(true);
    return CColoredDialog::exec();
}

// Both scans run on a worker thread, so the dialog stays usable and Cancel
// can stop them between two probes.
void CMonitorBySerialPortDlg::StartScan(bool filtered) {
    if (m_bScanning.exchange(true)) return;
    if (m_worker.joinable() && !m_bWorkerDone) {
        // The scan before is still ending its probe: this one follows it.
        m_nPendingScan = filtered ? 1 : 0;
        return;
    }
    BeginScan(filtered);
}

void CMonitorBySerialPortDlg::BeginScan(bool filtered) {
    JoinWorker();
    int generation = ++m_nGeneration;
    m_pList->clear();
    m_vecEntries.clear();
    if (!m_scanner) {
        ScanDone(generation);
        return;
    }
    if (!m_bWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_bWaitCursor = true;
    }
    m_bStopScan = false;
    m_bWorkerDone = false;
    QPointer<CMonitorBySerialPortDlg> self(this);
    auto found = [this, generation](const Entry& entry) {
        QMetaObject::invokeMethod(
            this, [this, generation, entry] { AddEntry(generation, entry); }, Qt::QueuedConnection);
    };
    m_worker = std::thread([this, filtered, found, generation] {
        m_scanner(filtered, found, m_bStopScan);
        QMetaObject::invokeMethod(this, [this, generation] { ScanDone(generation); }, Qt::QueuedConnection);
        m_bWorkerDone = true;
        QMetaObject::invokeMethod(this, [this] { WorkerEnded(); }, Qt::QueuedConnection);
    });
}

void CMonitorBySerialPortDlg::WorkerEnded() {
    if (!m_bWorkerDone) return;  // a newer scan runs
    JoinWorker();
    if (m_bConnectPending) {
        FinishConnect();
        return;
    }
    if (m_nPendingScan >= 0) {
        const bool filtered = m_nPendingScan == 1;
        m_nPendingScan = -1;
        BeginScan(filtered);
    }
}

void CMonitorBySerialPortDlg::StopScan() {
    m_bStopScan = true;
    ++m_nGeneration;  // what the stopped scan still reports is dropped
    m_bScanning = false;
    if (m_bWaitCursor) {
        QApplication::restoreOverrideCursor();
        m_bWaitCursor = false;
    }
}

void CMonitorBySerialPortDlg::AddEntry(int generation, const Entry& entry) {
    if (generation != m_nGeneration) return;
    m_vecEntries.push_back(entry);
    m_pList->addItem(LineText(entry));
    if (!m_strAutoConfirm.isEmpty() &&
        (entry.port == m_strAutoConfirm || PortPath(entry) == m_strAutoConfirm)) {
        m_pList->setCurrentRow(m_pList->count() - 1);
        // The choice is made: the other ports need not be probed.
        m_bStopScan = true;
        // The click waits for the event loop, so OnConnect and its waiting do not run inside
        // AddEntry. The generation is left alone, so this scan's ScanDone still counts.
        QTimer::singleShot(0, m_pConnect, &QPushButton::click);
    }
}

void CMonitorBySerialPortDlg::ScanDone(int generation) {
    if (generation != m_nGeneration) return;
    if (m_bWaitCursor) {
        QApplication::restoreOverrideCursor();
        m_bWaitCursor = false;
    }
    // The most recently found monitor is selected.
    if (m_pList->count() > 0 && m_pList->currentRow() < 0) m_pList->setCurrentRow(m_pList->count() - 1);
    m_bScanning = false;
    // A scripted run whose port was not found does not wait for a user.
    if (!m_strAutoConfirm.isEmpty() && isVisible() && m_pList->currentRow() < 0) reject();
}

void CMonitorBySerialPortDlg::OnRefresh() { StartScan(false); }

void CMonitorBySerialPortDlg::OnConnect() {
    m_nSelected = m_pList->currentRow();
    // The scan may still probe other ports; it ends before the port is
    // opened (the dialog stays in its own event loop meanwhile). Its wait
    // dialog's Cancel stops it.
    if (m_worker.joinable() && !m_bWorkerDone) {
        if (m_bConnectPending) return;
        m_bConnectPending = true;
        m_bWaitGoOn = true;
        m_pWait = new CWaitDialog(&m_bWaitGoOn, this);
        m_pWait->setWindowTitle("Please wait...");
        m_pWait->SetText("Wait for me to do my stuff...");
        m_pWait->show();
        if (!m_pCancelWatch) {
            m_pCancelWatch = new QTimer(this);
            m_pCancelWatch->setInterval(20);
            connect(m_pCancelWatch, &QTimer::timeout, this, [this] {
                if (!m_bWaitGoOn) m_bStopScan = true;
            });
        }
        m_pCancelWatch->start();
        return;
    }
    FinishConnect();
}

void CMonitorBySerialPortDlg::FinishConnect() {
    m_bConnectPending = false;
    if (m_pCancelWatch) m_pCancelWatch->stop();
    delete m_pWait;
    JoinWorker();
    StopScan();
    if (m_nSelected < 0) {
        reject();
    } else {
        accept();
    }
}

void CMonitorBySerialPortDlg::OnCancel() { reject(); }

void CMonitorBySerialPortDlg::reject() {
    m_bConnectPending = false;
    if (m_pCancelWatch) m_pCancelWatch->stop();
    delete m_pWait;
    StopScan();
    CColoredDialog::reject();
}
