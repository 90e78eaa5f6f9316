// "Add Monitor by Serial Port..." while its opening scan still probes ports:
// Cancel, Esc and the close button end the scan at once; Connect waits for
// the scan under the wait dialog, the window going on meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/gui/MonitorBySerialPortDlg.h"
#include "widgets/WaitDialog.h"

namespace {

// A scan that finds one monitor at once, then probes further ports for
// `probeMs` (real time), looking at the stop flag as the discovery does.
struct SSlowScan {
    std::atomic<bool> sawStop{false};
    std::atomic<bool> ended{false};
};

CMonitorBySerialPortDlg::Scanner SlowScanner(const std::shared_ptr<SSlowScan>& state, int probeMs) {
    return [state, probeMs](bool, const std::function<void(const CMonitorBySerialPortDlg::Entry&)>& found,
                            const std::atomic<bool>& stop) {
        found({"ttyS0", "/dev/ttyS0", "TALVEN", 115200});
        for (int waited = 0; waited < probeMs && !stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state->sawStop = stop.load();
        state->ended = true;
    };
}

// Keeps the event loop running until the predicate holds or the time is out.
bool ProcessUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer since;
    since.start();
    while (!done() && since.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SerialDialogScan, CancelEscAndCloseEndTheScanAtOnce) {
    const struct {
        const char* how;
        std::function<void(CMonitorBySerialPortDlg&)> close;
    } ways[] = {
        {"Cancel", [](CMonitorBySerialPortDlg& d) {
             for (auto* b : d.findChildren<QPushButton*>())
                 if (b->text() == "Cancel") b->click();
         }},
        {"Esc", [](CMonitorBySerialPortDlg& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &press);
         }},
        {"close button", [](CMonitorBySerialPortDlg& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        auto state = std::make_shared<SSlowScan>();
        CMonitorBySerialPortDlg dlg;
        dlg.SetScanner(SlowScanner(state, 60000));  // a minute of probing unless stopped
        bool wasScanning = false;
        QTimer::singleShot(300, &dlg, [&] {
            wasScanning = dlg.Scanning();
            way.close(dlg);
        });
        QTimer::singleShot(20000, &dlg, &QDialog::reject);  // never hang the suite
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_TRUE(wasScanning);
        // The probing thread has been told and ends long before its minute.
        EXPECT_TRUE(ProcessUntil([&] { return state->ended.load(); }, 10000));
        EXPECT_TRUE(state->sawStop);
        EXPECT_EQ(dlg.SelectedEntry(), nullptr);
    }
}

TEST(SerialDialogScan, ConnectDuringTheScanWaitsForItUnderTheWaitDialog) {
    auto state = std::make_shared<SSlowScan>();
    CMonitorBySerialPortDlg dlg;
    dlg.SetScanner(SlowScanner(state, 1500));
    bool waitShown = false;
    QString waitTitle;
    int ticksDuringWait = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* wait = qobject_cast<CWaitDialog*>(w); wait && wait->isVisible()) {
                waitShown = true;
                waitTitle = wait->windowTitle();
                ++ticksDuringWait;  // timers run while Connect waits
            }
        }
    });
    watch.start(50);
    QTimer::singleShot(300, &dlg, [&] {
        ASSERT_TRUE(dlg.Scanning());
        ASSERT_EQ(dlg.List()->count(), 1);
        dlg.List()->setCurrentRow(0);  // the user picks the monitor found so far
        dlg.ConnectButton()->click();
    });
    QTimer::singleShot(20000, &dlg, &QDialog::reject);  // never hang the suite
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    watch.stop();
    EXPECT_TRUE(state->ended);
    EXPECT_FALSE(state->sawStop);  // the scan ran to its end
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(waitTitle, "Please wait...");
    EXPECT_GE(ticksDuringWait, 3);
    ASSERT_NE(dlg.SelectedEntry(), nullptr);
    EXPECT_EQ(dlg.SelectedEntry()->port, "ttyS0");
}

}  // namespace
