// The window keeps painting while the monitor exchanges of a command run on
// its thread: a probe asks for a repaint of the Real Time tab every 50 ms and
// records when the paints happen, on the real clock.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <set>

#include "GuiTestSupport.h"
#include "app/gui/RibbonBar.h"
#include "app/gui/PCKestravaView.h"
#include "display/TabDialog.h"
#include "widgets/Resource.h"
#include "widgets/UiWait.h"
#include "widgets/WaitDialog.h"
#include <QPushButton>


namespace {

class CPaintProbe : public QObject {
public:
    CPaintProbe(QWidget* target, CQtUserInterface& ui) : m_pTarget(target), m_ui(ui) {
        m_clock.start();
        target->installEventFilter(this);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_pTarget->update();
            if (CWaitDialog* wait = m_ui.WaitDialog(); wait && wait->isVisible()) m_waitTexts.insert(wait->Text());
        });
        m_timer.start();
    }
    ~CPaintProbe() override { m_pTarget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_paints.push_back(m_clock.elapsed());
        return false;
    }
    void Restart() {
        m_paints.clear();
        m_waitTexts.clear();
        m_nStart = m_clock.elapsed();
    }
    // The longest time without a paint since Restart, up to now.
    qint64 LongestGap() const {
        qint64 last = m_nStart, gap = 0;
        for (qint64 t : m_paints) {
            gap = std::max(gap, t - last);
            last = t;
        }
        return std::max(gap, m_clock.elapsed() - last);
    }
    qint64 Elapsed() const { return m_clock.elapsed() - m_nStart; }
    std::set<QString> WaitTexts() const { return m_waitTexts; }

private:
    QWidget* m_pTarget;
    CQtUserInterface& m_ui;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nStart = 0;
    std::vector<qint64> m_paints;
    std::set<QString> m_waitTexts;
};

// Generous for a loaded machine; the figures measured on an idle one are in
// docs/performance.md.
constexpr qint64 kLongestGapMs = 1000;

TEST(Responsiveness, WindowPaintsDuringConnectAndLoadSettings) {
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    CFrameFixture fx;
    // Real-time pauses that keep the window alive, as the program runs them.
    CUiWaitClock clock(DefaultClock(), &fx.m_ui);
    MainChannel().m_pClock = &clock;
    fx.StartSimulator(FAMILY_TALVEN, "power", &DefaultClock());
    CPaintProbe probe(fx.Frame().DisplayTab(0), fx.m_ui);

    probe.Restart();
    fx.Frame().OnCommand(ID_BUTTON11);
    ASSERT_TRUE(MainChannel().IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    const qint64 connectMs = probe.Elapsed(), connectGap = probe.LongestGap();
    EXPECT_LT(connectGap, kLongestGapMs) << "connect took " << connectMs << " ms";
    EXPECT_TRUE(probe.WaitTexts().count("Connecting...")) << "the wait dialog never said \"Connecting...\"";

    fx.Frame().OnCommand(ID_SAVE_SETTINGS);
    probe.Restart();
    fx.Frame().OnCommand(ID_LOAD_SETTINGS);
    const qint64 loadMs = probe.Elapsed(), loadGap = probe.LongestGap();
    EXPECT_LT(loadGap, kLongestGapMs) << "Load Settings took " << loadMs << " ms";
    // A long exchange without a wait dialog of its own gets the plain one.
    if (loadMs > 2 * CUiWaitClock::kWaitDialogDelayMs) {
        EXPECT_TRUE(probe.WaitTexts().count("Wait for me to do my stuff..."));
    }

    probe.Restart();
    fx.Frame().OnCommand(ID_AUTO_CONNECT);  // disconnect
    const qint64 disconnectMs = probe.Elapsed(), disconnectGap = probe.LongestGap();
    EXPECT_FALSE(MainChannel().IsConnected());
    EXPECT_LT(disconnectGap, kLongestGapMs);
    std::printf("longest paint gap: connect %lld ms (of %lld ms), Load Settings %lld ms (of %lld ms), "
                "disconnect %lld ms (of %lld ms)\n",
                static_cast<long long>(connectGap), static_cast<long long>(connectMs),
                static_cast<long long>(loadGap), static_cast<long long>(loadMs),
                static_cast<long long>(disconnectGap), static_cast<long long>(disconnectMs));
    MainChannel().m_pClock = &fx.m_clock;
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);
}

// User input does not reach the window while an exchange waits, so no
// second command starts inside the first; the wait dialog still takes it.
TEST(Responsiveness, InputIsDroppedOutsideTheWaitDialogDuringAWait) {
    CFrameFixture fx;
    int clicks = 0;
    QObject::connect(fx.Frame().Ribbon(), &CRibbonBar::CommandTriggered, [&](int) { ++clicks; });
    std::atomic<bool> goOn{true};
    QTimer::singleShot(20, [&] {
        QTest::mouseClick(fx.Frame().Ribbon()->FindButton(ID_APP_ABOUT), Qt::LeftButton);
    });
    WaitOnUiThread(300);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(UiWaitDepth(), 0);

    CWaitDialog wait(&goOn, &fx.Frame());
    wait.SetCancellable(true);
    wait.show();
    QTimer::singleShot(20, [&] { QTest::mouseClick(wait.CancelButton(), Qt::LeftButton); });
    WaitOnUiThread(300);
    EXPECT_FALSE(goOn);
}

}  // namespace
