// The look: group boxes, side tab colours, the wait dialog, the profile
// values, the About box and the Ethernet dialog's checks.
#include <gtest/gtest.h>

#include <QDialog>
#include <algorithm>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDir>
#include <QTableWidget>
#include <QPushButton>
#include <QSettings>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include "GuiTestSupport.h"
#include "app/gui/AboutDlg.h"
#include "app/gui/ColoredTabCtrl.h"
#include "app/gui/IPServerDlg.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "app/gui/SelectBTInterfaceDlg.h"
#include "widgets/LookColors.h"
#include "widgets/WaitDialog.h"
#include "widgets/XGroupBox.h"

namespace {

// An event filter sees a press before the watched object handles it, so a press counts here
// whatever the receiver then does with it.
class CKeyCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
        // False lets the event go on to its receiver, so that counting does not change what the
        // dialog does.
        return false;
    }
    std::vector<int> keys;
};

// The presses are sent to the box while the counter watches the dialog, so a count tells how often
// the dialog was handed a key. Zero would mean the box kept the key; two would mean it reached the
// dialog by two ways, such as forwarding by the box on top of Qt's own passing of ignored keys to
// the parent. A is sent as well, but no count is checked for it.
TEST(Look, GroupBoxPassesAltAndTabToItsDialogOnce) {
    QDialog dialog;
    auto* box = new CColoredGroupBox("Mode", &dialog);
    CKeyCounter counter;
    dialog.installEventFilter(&counter);
    for (int key : {int(Qt::Key_Alt), int(Qt::Key_Tab), int(Qt::Key_A)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    }
    // Delivers whatever was posted rather than sent, so that a late second press would be counted
    // too.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(counter.keys.begin(), counter.keys.end(), int(Qt::Key_Alt)), 1);
    EXPECT_EQ(std::count(counter.keys.begin(), counter.keys.end(), int(Qt::Key_Tab)), 1);
}

TEST(Look, GroupBoxWithAFrameColourDrawsItsOwnFrame) {
    QDialog dialog;
    auto* box = new CColoredGroupBox("Range", &dialog);
    box->resize(200, 100);
    box->SetFrameColor(LookDarkBlue());
    box->SetTextColor(LookDarkBlue());
    box->SetBackgroundColor(LookPanelBackground());
    QImage image = box->grab().toImage();
    // The box is 200 by 100, so (100, 99) lies in the middle of its bottom row and (0, 60) on its
    // left edge, below the title. The mask drops the alpha byte and leaves only red, green and
    // blue to compare.
    EXPECT_EQ(image.pixel(100, 99) & 0xFFFFFF, LookDarkBlue().rgb() & 0xFFFFFF);
    EXPECT_EQ(image.pixel(0, 60) & 0xFFFFFF, LookDarkBlue().rgb() & 0xFFFFFF);
}

TEST(Look, SideTabsAreLightBlueWhenActiveAndDarkBlueOtherwise) {
    CPCKestravaView view;
    CColoredTabBar* bar = view.TabCtrl()->ColoredTabBar();
    ASSERT_EQ(view.TabCtrl()->count(), 3);
    EXPECT_EQ(view.TabCtrl()->tabText(0), "Measure");
    EXPECT_EQ(view.TabCtrl()->tabText(1), "Display");
    EXPECT_EQ(view.TabCtrl()->tabText(2), "Acquisition");
    EXPECT_EQ(bar->TabBkColor(0), LookLightBlue());
    EXPECT_EQ(bar->TabBkColor(1), LookDarkBlue());
    // Tab 0 is active in a new view. Moving to tab 2 must both light the new tab and darken the
    // old one.
    view.SetActiveTab(2);
    EXPECT_EQ(bar->TabBkColor(0), LookDarkBlue());
    EXPECT_EQ(bar->TabBkColor(2), LookLightBlue());
    EXPECT_EQ(bar->TabTextColor(2), QColor(255, 255, 255));
    EXPECT_EQ(view.ActiveTab(), 2);
}

TEST(Look, WaitDialogCancelClearsTheFlagAndEnablesTheWindow) {
    QWidget main;
    std::atomic<bool> go{true};
    {
        CWaitDialog wait(&go, &main);
        wait.show();
        EXPECT_FALSE(main.isEnabled());
        wait.SetProgress(40);
        EXPECT_EQ(wait.Progress(), 40);
        wait.CancelButton()->click();
        EXPECT_FALSE(go);
        // Checked while the dialog still exists: Cancel itself gives the window back, not the
        // dialog's destructor. The check after the block makes sure that destroying the dialog
        // leaves it enabled.
        EXPECT_TRUE(main.isEnabled());
    }
    EXPECT_TRUE(main.isEnabled());
}

TEST(Look, WaitLoopOfTheUserInterfaceEndsOnCancel) {
    CQtUserInterface ui;
    ui.WaitBegin("Please wait...", "Wait for me to do my stuff...");
    ui.WaitSetText("Zeroing all ranges.");
    ASSERT_NE(ui.WaitDialog(), nullptr);
    EXPECT_EQ(ui.WaitDialog()->windowTitle(), "Please wait...");
    EXPECT_EQ(ui.WaitDialog()->Text(), "Zeroing all ranges.");
    int steps = 0;
    // Steps 1 and 2 pass, step 3 clicks Cancel and still finishes its round, then the condition
    // sees the cancel and the loop ends with steps at 3. The bound of 100 keeps a cancel that goes
    // unnoticed from hanging the test; the count then fails instead.
    while (!ui.WaitCancelled() && steps < 100) {
        if (++steps == 3) ui.WaitDialog()->CancelButton()->click();
        ui.WaitSetProgress(steps);
        ui.PumpMessages();
    }
    EXPECT_EQ(steps, 3);
    ui.WaitEnd();
    EXPECT_EQ(ui.WaitDialog(), nullptr);
}

TEST(Look, ProfileValuesAtStart) {
    QSettings profile("Local AppWizard-Generated Applications", "PC-Kestrava");
    profile.setValue("ApplicationLook", 100);
    profile.setValue("OutlookAnimation", 0);
    // The values have to be stored before the fixture builds its frame, since the frame's bar is
    // expected to follow them.
    profile.sync();
    {
        CFrameFixture fx;
        EXPECT_FALSE(fx.Frame().DisplayBar()->Animation());
    }
    // The first frame is gone by now, and the 100 stored before it must have been replaced by 217.
    QSettings after("Local AppWizard-Generated Applications", "PC-Kestrava");
    EXPECT_EQ(after.value("ApplicationLook").toInt(), 217);
    after.setValue("OutlookAnimation", 1);
    after.sync();
    CFrameFixture fx;
    EXPECT_TRUE(fx.Frame().DisplayBar()->Animation());
    QStringList captions;
    for (int i = 0; i < fx.Frame().DisplayBar()->PageCount(); ++i)
        captions << fx.Frame().DisplayBar()->PageCaption(i);
    EXPECT_EQ(captions, QStringList({"Real Time", "Scope", "Needle", "Averaging", "Histogram", "Statistics"}));
    EXPECT_TRUE(fx.Frame().DisplayBar()->PageDetachable(1));
    EXPECT_FALSE(fx.Frame().DisplayBar()->PageDetachable(2));
}

// What the About box shows at its own size: the labels in one column, the
// monitor's texts beside them on the same lines, nothing cut or scrolled away.
TEST(About, MonitorsListWithAConnectedTalven) {
    {
        CAboutDlg empty;
        EXPECT_EQ(empty.windowTitle(), "About PC-Kestrava");
        EXPECT_EQ(empty.MonitorsList()->rowCount() * empty.MonitorsList()->columnCount(), 0);
    }
    CFrameFixture fx;
    fx.StartSimulator(FAMILY_TALVEN);
    fx.Frame().OnCommand(32782);
    // The command returns before its exchange has ended, so the connection can be checked only
    // after this wait.
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(MainChannel().IsConnected());
    CAboutDlg about;
    about.show();
    QCoreApplication::processEvents();
    QTableWidget* list = about.MonitorsList();
    ASSERT_EQ(list->columnCount(), 2);
    // An assertion that ends the test, because the loop below dereferences the items of 13 rows
    // and item() gives null for a row that does not exist.
    ASSERT_EQ(list->rowCount(), 13);
    const QRect viewport = list->viewport()->rect();
    const QFontMetrics metrics(list->font());
    for (int r = 0; r < 13; ++r) {
        QTableWidgetItem* label = list->item(r, 0);
        QTableWidgetItem* value = list->item(r, 1);
        const QRect labelRect = list->visualItemRect(label);
        const QRect valueRect = list->visualItemRect(value);
        // Each cell is tested in two ways: its rectangle lies wholly within the viewport, so no
        // scrolling is needed, and its text is no wider than the cell, so nothing is elided.
        for (auto [item, rect] : {std::pair{label, labelRect}, std::pair{value, valueRect}}) {
            EXPECT_TRUE(viewport.contains(rect)) << item->text().toStdString() << " is not fully visible";
            EXPECT_LE(metrics.horizontalAdvance(item->text()), rect.width())
                << item->text().toStdString() << " is cut";
        }
        EXPECT_EQ(labelRect.top(), valueRect.top()) << "row " << r;
        EXPECT_LE(labelRect.right(), valueRect.left()) << "row " << r;
    }
    EXPECT_EQ(list->item(0, 0)->text(), "Connection:");
    EXPECT_EQ(list->item(12, 0)->text(), "Battery Level:");
    EXPECT_EQ(list->item(0, 1)->text(), QString::fromStdString(fx.Sim().SlavePath()));
    EXPECT_EQ(list->item(1, 1)->text(), "TALVEN");
    EXPECT_EQ(list->item(7, 1)->text(), "1.000000");
    EXPECT_EQ(list->item(12, 1)->text(), "N/A");
    // Saving a pixmap does not create missing directories, so the path is made first.
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    about.grab().save(QString(KESTRAVA_ARTIFACT_DIR) + "/about-box.png");
}

TEST(IpSelection, PortLimits) {
    CIPServerDlg dlg;
    dlg.SetQuiet(true);
    dlg.AddressEdit()->setText("192.168.1.10");
    dlg.PortEdit()->setText("65535");
    EXPECT_TRUE(dlg.ReadControls());
    EXPECT_EQ(CIPServerDlg::AddressText(dlg.Address()), "192.168.1.10");
    EXPECT_EQ(dlg.Port(), 65535);
    // 65535 is the largest port accepted, and one more must be refused with the message that names
    // the range.
    dlg.PortEdit()->setText("65536");
    EXPECT_FALSE(dlg.ReadControls());
    EXPECT_EQ(dlg.LastError(), "Please enter an integer between 0 and 65535.");
}

}  // namespace

namespace {

// Real Time and Scope can leave the display bar for a window of their own
// and come back when it closes; the others stay.
TEST(DisplayBar, DetachablePagesGoToAWindowAndComeBack) {
    CFrameFixture fx;
    COutlookBar* bar = fx.Frame().DisplayBar();
    EXPECT_FALSE(bar->DetachPage(2));
    ASSERT_TRUE(bar->DetachPage(0));
    QWidget* window = bar->DetachedWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Real Time");
    // The page widget itself moves: window() gives its top-level widget, first the detached window
    // and, after closing, the main frame again.
    EXPECT_EQ(bar->Page(0)->window(), window);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->PageDetached(0));
    EXPECT_EQ(bar->Page(0)->window(), &fx.Frame());
    ASSERT_TRUE(bar->DetachPage(1));  // still detached when the frame goes
}

// The "Edit" menu opens over the settings pages, not only on the tab strip,
// with its three commands disabled; the application menu has its
// recent-file list.
TEST(View, EditMenuOverThePagesAndRecentFileList) {
    CFrameFixture fx;
    QWidget* page = fx.Frame().View()->Page(0);
    QStringList shown;
    // Set up before the event is sent, because the list is compared right after sendEvent, so the
    // menu has to open and close within that call. The timer fires while the menu is up, notes its
    // entries and closes it. With no menu open the list stays empty and the comparison fails.
    QTimer::singleShot(100, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // The last character is the state, not part of the shortcut: "&Copy\tCtrl+C-" is a
            // disabled Copy, and an enabled one would end in "+".
            for (QAction* a : menu->actions()) shown << (a->text() + (a->isEnabled() ? "+" : "-"));
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 200), page->mapToGlobal(QPoint(20, 200)));
    // A real right click goes to the innermost child under the pointer, so the event does too; the
    // page itself is the target only where no child lies at that point.
    QWidget* target = page->childAt(20, 200) ? page->childAt(20, 200) : page;
    QApplication::sendEvent(target, &event);
    EXPECT_EQ(shown, QStringList({"Cu&t\tCtrl+X-", "&Copy\tCtrl+C-", "&Paste\tCtrl+V-"}));
    EXPECT_EQ(fx.Frame().Ribbon()->RecentFileTitle(), "Kestrava");
    EXPECT_GE(fx.Frame().Ribbon()->ApplicationMenu()->minimumWidth(), 300);
}

}  // namespace

namespace {

// Keeps nothing but the open flag and reports no devices, so the flag shows which of open and stop
// the dialog called last.
class CFakeDongle : public CBleDongleControl {
public:
    void OpenDongle() override { m_bOpen = true; }
    void StopDongle() override { m_bOpen = false; }
    bool IsDongleOpen() const override { return m_bOpen; }
    void Discover() override {}
    int DeviceCount() const override { return 0; }
    QString DeviceLine(int) const override { return {}; }
    void ConnectDevice(int) override {}
    bool m_bOpen = false;
};

// Esc and the window's close button stop the dongle as Cancel does, so that
// the next Connect finds it closed.
TEST(BluetoothDialog, EveryWayOfClosingStopsTheDongle) {
    for (int way = 0; way < 3; ++way) {
        // Each round has its own dongle, declared before the dialog that holds its pointer and
        // therefore destroyed after it.
        CFakeDongle dongle;
        CSelectBTInterfaceDlg dlg(&dongle, [] { return false; });
        dlg.show();
        // The test never opens the dongle itself; the dialog must have done so by now. Without
        // this check, a dongle that was never opened would pass as stopped below.
        ASSERT_TRUE(dongle.IsDongleOpen());
        if (way == 0) QTest::keyClick(&dlg, Qt::Key_Escape);
        else if (way == 1) dlg.close();
        else dlg.OnCancel();
        EXPECT_FALSE(dongle.IsDongleOpen()) << way;
        EXPECT_FALSE(dlg.isVisible()) << way;
    }
}

}  // namespace
