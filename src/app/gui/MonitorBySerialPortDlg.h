// "Add Monitor by Serial Port...": lists the monitors found on the serial
// ports and yields the chosen port and baud rate. Opening the dialog scans
// the candidate ports on a worker thread; "Refresh" scans every port.
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "widgets/ColoredDialog.h"

class QListWidget;
class QPushButton;
class QTimer;
class CWaitDialog;

class CMonitorBySerialPortDlg : public CColoredDialog {
    Q_OBJECT
public:
    struct Entry {
        QString port;   // port name ("ttyUSB0") or a path ("/dev/pts/3")
        QString path;   // the device path to open ("/dev/ttyUSB0")
        QString model;  // model text of the probe ("TALVEN")
        int baud = 0;
    };
    // One scan: filtered (candidate ports only) or all ports; found is called
    // for each monitor in scan order from a worker thread; the scan ends
    // early once stop is set.
    using Scanner = std::function<void(bool filtered, const std::function<void(const Entry&)>& found,
                                       const std::atomic<bool>& stop)>;

    explicit CMonitorBySerialPortDlg(QWidget* parent = nullptr);
    ~CMonitorBySerialPortDlg() override;

    void SetScanner(Scanner scanner) { m_scanner = std::move(scanner); }
    // The entry confirmed by the last Connect, or nullptr.
    const Entry* SelectedEntry() const;
    const std::vector<Entry>& Entries() const { return m_vecEntries; }
    QListWidget* List() const { return m_pList; }
    QPushButton* ConnectButton() const { return m_pConnect; }
    QPushButton* RefreshButton() const { return m_pRefresh; }
    bool Scanning() const { return m_bScanning; }
    // Confirms through the Connect button as soon as an entry of this port is
    // listed (scripted runs of the demo); a scan that ends without it closes
    // the dialog as cancelled.
    void SetAutoConfirm(const QString& port) { m_strAutoConfirm = port; }
    // The path to open: the entry's path, else the port name under /dev.
    static QString PortPath(const Entry& entry);
    static QString LineText(const Entry& entry);

    int exec() override;

    void OnRefresh();
    void OnConnect();
    void OnCancel();
    // Esc, the close button and Cancel stop the scan at once.
    void reject() override;

private:
    void StartScan(bool filtered);
    void StopScan();
    void AddEntry(int generation, const Entry& entry);
    void ScanDone(int generation);
    // A scan starts once the one before has ended on its thread.
    void BeginScan(bool filtered);
    // The scan's thread has ended: what waited for it goes on.
    void WorkerEnded();
    // Connect once no scan runs any more: the dialog closes with the choice.
    void FinishConnect();
    void JoinWorker();

    Scanner m_scanner;
    QListWidget* m_pList;
    QPushButton* m_pRefresh;
    QPushButton* m_pConnect;
    QPushButton* m_pCancel;
    std::vector<Entry> m_vecEntries;
    int m_nSelected = -1;
    std::atomic<bool> m_bScanning{false};
    std::atomic<int> m_nGeneration{0};
    std::atomic<bool> m_bStopScan{false};
    std::atomic<bool> m_bWorkerDone{true};
    bool m_bWaitCursor = false;
    int m_nPendingScan = -1;         // a scan asked for while the last one ended (1: filtered)
    bool m_bConnectPending = false;  // Connect waits for the scan to end
    std::atomic<bool> m_bWaitGoOn{true};
    QPointer<CWaitDialog> m_pWait;   // the wait of a pending Connect (its Cancel stops the scan)
    QTimer* m_pCancelWatch = nullptr;
    std::thread m_worker;
    QString m_strAutoConfirm;
};
