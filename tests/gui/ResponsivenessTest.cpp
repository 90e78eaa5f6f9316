// The window keeps painting while the monitor exchanges of a command run on
// its thread: a probe asks for a repaint of the Real Time tab every 10 ms and
// records when the paints happen, on the real clock.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/gui/RibbonBar.h"
#include "app/gui/PCKestravaView.h"
#include "display/TabDialog.h"
#include "panels/TabSetMeasure.h"
#include "widgets/Resource.h"
#include "widgets/UiWait.h"
#include "widgets/WaitDialog.h"
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>


namespace {

// Well under the longest gap the window may show.
constexpr int kProbeMs = 10;

class CPaintProbe : public QObject {
public:
    CPaintProbe(QWidget* target, CQtUserInterface& ui) : m_pTarget(target), m_ui(ui) {
        m_clock.start();
        target->installEventFilter(this);
        m_timer.setInterval(kProbeMs);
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

// The channel's clock, counting the pauses taken on the window's thread:
// the monitor's exchanges run on its worker, so there are none.
class CThreadWatchClock : public CClock {
public:
    explicit CThreadWatchClock(CClock& base) : m_base(base) {}
    void Sleep(uint32_t ms) override {
        if (IsUiThread()) ++m_nUiPauses;
        m_base.Sleep(ms);
    }
    void SleepMicroseconds(uint64_t us) override {
        if (IsUiThread()) ++m_nUiPauses;
        m_base.SleepMicroseconds(us);
    }
    uint32_t GetTickCount() const override { return m_base.GetTickCount(); }
    int64_t QueryPerformanceCounter() const override { return m_base.QueryPerformanceCounter(); }
    int64_t QueryPerformanceFrequency() const override { return m_base.QueryPerformanceFrequency(); }
    double Scale() const override { return m_base.Scale(); }
    int UiPauses() const { return m_nUiPauses; }

private:
    CClock& m_base;
    std::atomic<int> m_nUiPauses{0};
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
    CUiWaitClock uiClock(DefaultClock(), &fx.m_ui);
    CThreadWatchClock clock(uiClock);
    MainChannel().m_pClock = &clock;
    fx.StartSimulator(FAMILY_TALVEN, "power", &DefaultClock());
    CPaintProbe probe(fx.Frame().DisplayTab(0), fx.m_ui);

    probe.Restart();
    fx.Frame().OnCommand(ID_BUTTON11);
    WaitForExchanges(fx.Frame());
    ASSERT_TRUE(MainChannel().IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    const qint64 connectMs = probe.Elapsed(), connectGap = probe.LongestGap();
    EXPECT_LT(connectGap, kLongestGapMs) << "connect took " << connectMs << " ms";
    EXPECT_TRUE(probe.WaitTexts().count("Connecting...")) << "the wait dialog never said \"Connecting...\"";

    probe.Restart();
    fx.Frame().OnCommand(ID_ZERO);
    WaitForExchanges(fx.Frame());
    const qint64 zeroMs = probe.Elapsed(), zeroGap = probe.LongestGap();
    EXPECT_LT(zeroGap, kLongestGapMs) << "Zero took " << zeroMs << " ms";

    fx.Frame().OnCommand(ID_SAVE_SETTINGS);
    WaitForExchanges(fx.Frame());
    probe.Restart();
    fx.Frame().OnCommand(ID_LOAD_SETTINGS);
    WaitForExchanges(fx.Frame());
    const qint64 loadMs = probe.Elapsed(), loadGap = probe.LongestGap();
    EXPECT_LT(loadGap, kLongestGapMs) << "Load Settings took " << loadMs << " ms";
    // A long exchange without a wait dialog of its own gets the plain one.
    if (loadMs > 2 * CUiWaitClock::kWaitDialogDelayMs) {
        EXPECT_TRUE(probe.WaitTexts().count("Wait for me to do my stuff..."));
    }

    probe.Restart();
    fx.Frame().OnCommand(ID_AUTO_CONNECT);  // disconnect
    WaitForExchanges(fx.Frame());
    const qint64 disconnectMs = probe.Elapsed(), disconnectGap = probe.LongestGap();
    EXPECT_FALSE(MainChannel().IsConnected());
    EXPECT_LT(disconnectGap, kLongestGapMs);
    // Not one of those exchanges paused the window's thread.
    EXPECT_EQ(clock.UiPauses(), 0);
    std::printf("longest paint gap: connect %lld ms (of %lld ms), Zero %lld ms (of %lld ms), Load Settings %lld ms "
                "(of %lld ms), disconnect %lld ms (of %lld ms)\n",
                static_cast<long long>(connectGap), static_cast<long long>(connectMs),
                static_cast<long long>(zeroGap), static_cast<long long>(zeroMs),
                static_cast<long long>(loadGap), static_cast<long long>(loadMs),
                static_cast<long long>(disconnectGap), static_cast<long long>(disconnectMs));
    MainChannel().m_pClock = &fx.m_clock;
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);
}

bool WaitDialogOnScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CWaitDialog*>(w) && w->isVisible()) return true;
    return false;
}

// A field edited but not confirmed keeps the focus while a ribbon command
// starts a long exchange (a wavelength, then Zero, Disconnect or Exit; a
// QUILLON-ZR rate, then Turbo). The exchange's wait dialog takes the focus:
// the field's own command goes out once the exchange has ended (never inside
// it), the exchange completes, no wait dialog stays on the screen, and Exit
// ends the window.
TEST(Responsiveness, AnUnconfirmedEditWaitsForTheExchangeThatTookItsFocus) {
    struct Case {
        int command;
        const char* name;
        bool connectedAfter;
        int family;
        int field;
        const char* typed;
        const char* fieldCommand;
        std::vector<std::string> exchange;  // one of these commands is the exchange's
    };
    const std::vector<std::string> zero = {"*COU", "*SOU", "*SDZ"};
    const Case cases[] = {
        {ID_AUTO_CONNECT, "Disconnect", false, FAMILY_TALVEN, CTabSetMeasure::IDC_WAVELENGTH, "1000", "*PWC01000", {}},
        {ID_ZERO, "Zero", true, FAMILY_TALVEN, CTabSetMeasure::IDC_WAVELENGTH, "1000", "*PWC01000", zero},
        {ID_APP_EXIT, "Exit", false, FAMILY_TALVEN, CTabSetMeasure::IDC_WAVELENGTH, "1000", "*PWC01000", {}},
        {ID_TURBO, "Turbo", true, FAMILY_QUILLON_ZR, CTabSetMeasure::IDC_RATE, "150", "*SSR0000150", {"*SS11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Real pauses: the exchanges last long enough for the wait dialog.
        CFrameFixture fx(nullptr, 1.0);
        CUiWaitClock clock(fx.m_clock, &fx.m_ui);
        MainChannel().m_pClock = &clock;
        fx.StartSimulator(c.family, "power");
        fx.Frame().OnCommand(ID_BUTTON11);
        WaitForExchanges(fx.Frame());
        ASSERT_TRUE(MainChannel().IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
        if (c.command == ID_TURBO) {
            // Turbo takes a fixed range.
            MainChannel().m_bAutoScale = false;
        }
        fx.Frame().View()->SetActiveTab(0);
        fx.Frame().activateWindow();
        // A loaded machine may take its time; the focus loop below activates
        // the window again until it is.
        (void)QTest::qWaitForWindowActive(&fx.Frame(), 5000);
        auto* panel = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
        ASSERT_NE(panel, nullptr);
        QLineEdit* edit = panel->Edit(c.field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isEnabled(); }, 5000));
        // The connection's own wait dialog may still hold the activation: the
        // user clicks into the window, then into the field.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!fx.Frame().isActiveWindow()) fx.Frame().activateWindow();
                else if (!edit->hasFocus()) edit->setFocus(Qt::MouseFocusReason);
                return edit->hasFocus();
            },
            10000))
            << "visible " << edit->isVisible() << " enabled " << edit->isEnabled() << " active "
            << fx.Frame().isActiveWindow() << " focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
            << " active window "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        // What the connection's refresh sends again has gone: keys typed
        // while an exchange runs are held from the window.
        WaitForExchanges(fx.Frame());
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        QTest::qWait(150);
        fx.Sim().Monitor().ClearLog();

        bool dialogSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { dialogSeen = dialogSeen || WaitDialogOnScreen(); });
        watch.start(50);
        fx.Frame().OnCommand(c.command);
        WaitForExchanges(fx.Frame());
        watch.stop();
        ASSERT_TRUE(dialogSeen) << "the exchange was too short to take the field's focus";
        // Where the window system left the focus in the field (a loaded machine
        // may not activate the wait dialog), the user now clicks elsewhere:
        // the edit is confirmed then, after the exchange, either way.
        if (edit->hasFocus()) edit->clearFocus();
        EXPECT_EQ(MainChannel().IsConnected(), c.connectedAfter);
        // The field's command, when it goes at all, goes after the exchange:
        // wait for it (a loaded machine takes its time), or give a
        // disconnected window a moment to show that nothing goes.
        auto sent = [&] {
            for (const SimLogEntry& e : fx.Sim().Monitor().Log())
                if (e.command == c.fieldCommand) return true;
            return false;
        };
        if (c.connectedAfter) (void)QTest::qWaitFor(sent, 10000);
        else QTest::qWait(500);
        EXPECT_TRUE(QTest::qWaitFor([] { return !WaitDialogOnScreen(); }, 5000));
        if (c.command == ID_APP_EXIT) {
            // The window is gone and the application is told to end.
            EXPECT_FALSE(fx.Frame().isVisible());
            EXPECT_TRUE(ApplicationQuitRequested());
        } else {
            EXPECT_TRUE(fx.Frame().isEnabled());
        }
        std::vector<std::string> log;
        for (const SimLogEntry& e : fx.Sim().Monitor().Log()) log.push_back(e.command);
        const auto field = std::find(log.begin(), log.end(), c.fieldCommand);
        if (c.connectedAfter) {
            std::string all;
            for (const std::string& s : log) all += s + " ";
            ASSERT_NE(field, log.end()) << "the typed value was never sent: " << all << " field '"
                                        << edit->text().toStdString() << "' modified " << edit->isModified();
            const auto exchange = std::find_if(log.begin(), log.end(), [&](const std::string& s) {
                return std::find(c.exchange.begin(), c.exchange.end(), s) != c.exchange.end();
            });
            ASSERT_NE(exchange, log.end());
            EXPECT_GT(field, exchange) << "the typed value was sent inside the " << c.name << " exchange";
        } else {
            EXPECT_EQ(field, log.end()) << "the typed value was sent inside the disconnection";
        }
        if (MainChannel().IsConnected()) fx.Frame().ToggleConnection();
        RequestApplicationQuit(false);
        MainChannel().m_pClock = &fx.m_clock;
    }
}

// A question an exchange asks (the beam diameter of Irradiance) stays in
// front: the wait dialog of the exchange, due after half a second, never
// covers it, and the answer reaches the monitor's worker.
TEST(Responsiveness, AQuestionOfAnExchangeIsNotCoveredByTheWaitDialog) {
    CFrameFixture fx(nullptr, 1.0);
    CUiWaitClock clock(fx.m_clock, &fx.m_ui);
    MainChannel().m_pClock = &clock;
    fx.StartSimulator(FAMILY_TALVEN, "power");
    fx.Command(ID_BUTTON11);
    ASSERT_TRUE(MainChannel().IsConnected()) << fx.m_ui.Messages().join("|").toStdString();
    fx.Frame().View()->SetActiveTab(0);
    auto* panel = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
    ASSERT_NE(panel, nullptr);
    WaitForExchanges(fx.Frame());

    bool asked = false, covered = false;
    QTimer watch;
    QElapsedTimer open;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* question = QApplication::activeModalWidget();
        if (!question) return;
        if (!asked) {
            asked = true;
            open.start();
        }
        // Past the wait dialog's half second, then answered.
        if (open.elapsed() < 2 * CUiWaitClock::kWaitDialogDelayMs) return;
        watch.stop();
        covered = WaitDialogOnScreen();
        if (covered) {
            // The window under it is disabled: no user could answer.
            if (auto* dialog = qobject_cast<QDialog*>(question)) dialog->reject();
            return;
        }
        auto* edit = question->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, "2");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    watch.start(20);
    QComboBox* modes = panel->List(CTabSetMeasure::IDC_MODE_LIST);
    const int irradiance = modes->findText("Irradiance");
    ASSERT_GE(irradiance, 0);
    modes->setCurrentIndex(irradiance);
    emit modes->activated(irradiance);
    WaitForExchanges(fx.Frame());
    watch.stop();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(covered) << "the wait dialog covered the question";
    EXPECT_TRUE(MainChannel().Mode().irradiance);
    EXPECT_FLOAT_EQ(MainChannel().m_fBeamDiameter, 2.0f);
    MainChannel().m_fBeamDiameter = 1.129f;
    MainChannel().m_pClock = &fx.m_clock;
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
