// The "Measure" page on a simulated monitor: values typed into its controls
// and committed with Enter, Tab and a click elsewhere, the refusals with
// their limits, the commands the monitor receives, the enable rules, the
// range and mode lists, the analog-output and beam-diameter dialogs, and the
// page's scrolling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "GuiTestSupport.h"
#include "app/gui/ColoredTabCtrl.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/CommandExchange.h"
#include "panels/TabSetMeasure.h"
#include "widgets/NumberDialogs.h"
#include "widgets/Resource.h"
#include "widgets/XGroupBox.h"

namespace {

using M = CTabSetMeasure;

// The frame connected to a simulated monitor, with its Measure page.
class CMeasureFixture {
public:
    // Up to three tries are made to reach the wanted family, and a failure is not reported here:
    // gtest's ASSERT macros return from the function they stand in and cannot be used in a
    // constructor. Each test therefore asserts Connected() before it touches anything else.
    CMeasureFixture(int family, const std::string& head) : m_nFamily(family) {
        fx.StartSimulator(family, head);
        if (family == FAMILY_VOSKA_250 || family == FAMILY_VOSKA_PLUS) {
            // The serial dialog's probe does not list these boxes: open the port directly.
            CMonitorChannel& ch = MainChannel();
            // A try that opened the port on another family is closed again before the next one.
            // ToggleConnection() is a toggle, so it is called only while the channel is connected;
            // called on a closed channel it would not disconnect.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (ch.OpenSerialChannel(fx.Sim().SlavePath(), 115200) && ch.m_nFamily == family) break;
                if (ch.IsConnected()) fx.Frame().ToggleConnection();
                WaitForExchanges(fx.Frame());
                QTest::qWait(200);
            }
            // The port was opened on the channel itself, past the ribbon's connect command, so the
            // frame has to be told to bring its pages in line with the channel.
            fx.Frame().RefreshAfterConnect();
            WaitForExchanges(fx.Frame());
        } else {
            // A loaded machine (sanitizers, parallel tests) can make the
            // simulator miss a reply's time: connect again, as a user would.
            for (int attempt = 0; attempt < 3; ++attempt) {
                // Only the messages of this try are searched below. With two messages left from
                // the first try, mid(2) starts at the third, so a read failure that a later try
                // has overcome does not force yet another one.
                const int before = static_cast<int>(fx.m_ui.Messages().size());
                fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
                WaitForExchanges(fx.Frame());
                CMonitorChannel& ch = MainChannel();
                const bool unread = fx.m_ui.Messages().mid(before).join("|").contains("could not be read");
                // Being connected is not enough: a connection with settings that could not be read
                // would leave the page with values the tests do not expect, so it is dropped and
                // made again.
                if (ch.IsConnected() && ch.m_nFamily == family && !unread) break;
                if (ch.IsConnected()) fx.Frame().ToggleConnection();
                WaitForExchanges(fx.Frame());
            }
        }
        fx.Frame().View()->SetActiveTab(0);
        fx.Frame().activateWindow();
        (void)QTest::qWaitForWindowActive(&fx.Frame(), 2000);
        // The cast gives null when page 0 is not the Measure page. Connected() tests the pointer,
        // so a test that asserts it first can use panel without a check of its own.
        panel = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
        // The page brings its controls up to date in its idle update. It is run by hand here, and
        // the commands it may cause are waited for, so that a test starts from a settled page and
        // a quiet link.
        if (panel) panel->OnIdleUpdate();
        WaitForExchanges(fx.Frame());
        // Taken last, so that whatever was shown while connecting does not count as new in the
        // first NewMessages().
        m_nMessages = fx.m_ui.Messages().size();
    }
    CMonitorChannel& Ch() { return MainChannel(); }
    bool Connected() { return panel && Ch().IsConnected() && Ch().m_nFamily == m_nFamily; }
    // The messages shown since the last call.
    QStringList NewMessages() {
        // The wait comes first because a message can come from an exchange that is still running;
        // taken too early, it would turn up in the next call and be blamed on the wrong step.
        // Called as a plain statement, the function just drops what is pending.
        WaitForExchanges(fx.Frame());
        return TakeNewMessages(fx.m_ui, m_nMessages);
    }
    // Commands without a terminator end at a quiet gap: the monitor logs
    // the last one a little later, so the log is cleared after that.
    void ClearLog() {
        WaitForExchanges(fx.Frame());
        QTest::qWait(120);
        fx.Sim().Monitor().ClearLog();
    }
    // The commands the monitor received since the last ClearLog, once
    // `last` (when given) has arrived.
    std::vector<std::string> Log(const std::string& last = {}) {
        // A page's commands run on the monitor's worker: they have all gone
        // once the window is idle again.
        WaitForExchanges(fx.Frame());
        // The result of the wait is not looked at: a command that does not arrive within 5 s shows
        // as a difference in the caller's comparison, which also prints what did arrive. Callers
        // pass either the whole command or just its start, such as "*MUL".
        if (!last.empty()) fx.Sim().Monitor().WaitForCommand(last, 5000);
        std::vector<std::string> out;
        for (const SimLogEntry& e : fx.Sim().Monitor().Log()) out.push_back(e.command);
        return out;
    }
    // Compares whole commands, and does not wait for a late one as Log() with an argument does. A
    // test that wants to prove a command was not sent has to let some time pass first.
    bool Received(const std::string& command) {
        for (const std::string& c : Log())
            if (c == command) return true;
        return false;
    }
    // Types text into an edit (replacing its content) and commits it.
    using Commit = EditCommit;
    static constexpr EditCommit ENTER = EditCommit::Enter, TAB = EditCommit::Tab, CLICK = EditCommit::Click;
    void Type(int id, const QString& text, EditCommit commit) {
        TypeAndCommit(panel->Edit(id), text, commit, panel->Body(), QPoint(3, 3));
        // The commit may start commands on the worker; waiting here lets the caller read the
        // channel's fields right after the call.
        WaitForExchanges(fx.Frame());
    }
    void Click(int id) {
        ClickNearLeft(panel->Control(id));
        WaitForExchanges(fx.Frame());
    }
    // Chooses an entry of a list as the user does.
    void Choose(int id, int index) {
        QComboBox* list = panel->List(id);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice
        // made by the user, so the signal is sent by hand. It goes out even when the entry was
        // already the current one, as when a user picks the same entry again.
        list->setCurrentIndex(index);
        emit list->activated(index);
        WaitForExchanges(fx.Frame());
    }
    QStringList Entries(int id) {
        QStringList out;
        for (int i = 0; i < panel->List(id)->count(); ++i) out << panel->List(id)->itemText(i);
        return out;
    }

    // The constructor's body already works with fx, and the page belongs to the window inside it.
    // The fixture keeps panel as a borrowed pointer and does not delete it.
    CFrameFixture fx;
    CTabSetMeasure* panel = nullptr;

private:
    int m_nFamily;
    qsizetype m_nMessages = 0;
};

// Runs fn on the next modal dialog as soon as it shows (for at most 10 s).
void OnNextDialog(std::function<void(QWidget*)> fn) {
    // Must be called before the action that opens the dialog: a modal dialog holds its caller
    // until it closes, so the answer has to come from a timer that fires inside the dialog's own
    // event loop. The lambda holds copies of fn and started because this function has returned by
    // then.
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, started] {
        QWidget* dlg = QApplication::activeModalWidget();
        // No dialog yet and less than 10 s gone: look again at the next 20 ms tick. After 10 s
        // without one the timer goes away and fn is not called, so the test sees its captured
        // values unchanged.
        if (!dlg && started->elapsed() < 10000) return;
        // Stopped before fn runs, because fn sends key events and may let the event loop turn; a
        // tick in the middle of it would find the same dialog and run fn a second time.
        timer->stop();
        timer->deleteLater();
        if (dlg) fn(dlg);
    });
    timer->start();
}

// Answers the next modal dialog: checks run on it, then the text typed into
// its first edit and Enter (or Escape when text is null).
void AnswerNextDialog(std::function<void(QWidget*)> check, QString text) {
    OnNextDialog([check, text](QWidget* dlg) {
        if (check) check(dlg);
        auto* edit = dlg->findChild<QLineEdit*>();
        // A null text, as QString() gives, means cancel. A dialog without an edit is cancelled
        // too, since leaving it open would hold the test in the dialog's loop.
        if (text.isNull() || !edit) {
            QTest::keyClick(dlg, Qt::Key_Escape);
            return;
        }
        // The dialog opens with a value in its field; selecting it makes the typed text replace
        // that value instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// ---------------------------------------------------------------- layout

TEST(MeasurePage, HasEveryControlWithItsTextAndTheFiveColouredGroups) {
    // No simulator is started in this test, so the page is seen as it stands before any
    // connection.
    CFrameFixture fx;
    auto* panel = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(fx.Frame().View()->TabCtrl()->tabText(0), "Measure");

    const std::vector<std::pair<int, QString>> texts = {
        {M::IDC_WAVELENGTH_LABEL, "Enter Wavelength:"},
        {M::IDC_AUTO_RANGE, "Auto"},
        {M::IDC_AVERAGING_LABEL, "Set Moving Average"},
        {M::IDC_SECONDS, "Second(s)"},
        {M::IDC_ANTICIPATION, "Anticipation"},
        {M::IDC_ATTENUATOR, "Attenuator"},
        {M::IDC_ENHANCED_FILTERING, "Enhanced Filtering"},
        {M::IDC_SSP_READY, "SSP Ready"},
        {M::IDC_RATE_LABEL, "Rate:"},
        {M::IDC_NOISE_LABEL, "Noise Suppression:"},
        {M::IDC_MULTIPLIER_ON, "Multiplier:"},
        {M::IDC_OFFSET_ON, "Offset:"},
        {M::IDC_EQUATION, "The equation used is: Result = (Value * Multiplier) + Offset"},
        {M::IDC_TRIGGER_TEXT, "Adjust the trigger level in 0.1% steps, from 0.1% to 99.9 %"},
        {M::IDC_TRIGGER_LABEL, "Trigger Level:"},
        {M::IDC_TRIGGER_PERCENT, "%"},
        {M::IDC_TRIGGER_DEFAULT, "Default"},
        {M::IDC_EXTERNAL_TRIGGER, "External Trigger"},
        {M::IDC_ANALOG_OUTPUT, "Set Analog output"}};
    for (const auto& [id, text] : texts) {
        // Labels and buttons have no common text() to call, so each control is tried as both. One
        // that is neither leaves shown empty and fails the comparison.
        QWidget* w = panel->Control(id);
        ASSERT_NE(w, nullptr) << id;
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        EXPECT_EQ(shown, text) << id;
    }
    // These labels are looked for by their text among all labels of the page rather than through a
    // control id, so the check does not tell where on the page they stand.
    QStringList labels;
    for (QLabel* l : panel->findChildren<QLabel*>()) labels << l->text();
    for (const char* t : {"nm", "Choose from the list or select \"Auto\":", "Choose your measurement mode:",
                          "Apply a multiplier and/or an offset to your measure:"})
        EXPECT_TRUE(labels.contains(t)) << t;

    const std::vector<std::pair<int, QString>> groups = {{M::IDC_WAVELENGTH_GROUP, "Wavelength"},
                                                         {M::IDC_RANGE_GROUP, "Range"},
                                                         {M::IDC_MODE_GROUP, "Measure Mode"},
                                                         {M::IDC_CORRECTIONS_GROUP, "Corrections"},
                                                         {M::IDC_TRIGGER_GROUP, "Trigger Level"}};
    // Starts below zero so that a first group at y = 0 passes. The rows of the table above are in
    // the expected order from top to bottom, so moving a row changes what is tested.
    int lastTop = -1;
    for (const auto& [id, title] : groups) {
        CColoredGroupBox* g = panel->Group(id);
        ASSERT_NE(g, nullptr) << id;
        EXPECT_EQ(g->title(), title);
        EXPECT_EQ(g->TextColor(), QColor(0, 79, 121));
        EXPECT_EQ(g->FrameColor(), QColor(0, 79, 121));
        EXPECT_EQ(g->BackgroundColor(), QColor(222, 226, 232));
        EXPECT_GT(g->y(), lastTop) << "groups stacked from top to bottom";
        lastTop = g->y();
    }
    EXPECT_EQ(panel->BackgroundColor(), QColor(222, 226, 232));
    QStringList noise;
    for (int i = 0; i < panel->List(M::IDC_NOISE_LIST)->count(); ++i) noise << panel->List(M::IDC_NOISE_LIST)->itemText(i);
    EXPECT_EQ(noise, QStringList({"None", "2", "4", "8", "16", "32", "64", "128"}));

    // Disconnected: the starting values and states.
    EXPECT_EQ(panel->Edit(M::IDC_WAVELENGTH)->text(), "1064");
    EXPECT_EQ(panel->Edit(M::IDC_TRIGGER_LEVEL)->text(), "2.0");
    EXPECT_EQ(panel->Edit(M::IDC_AVERAGING_PERIOD)->text(), "10");
    // The leading blanks belong to the expected text: the multiplier is padded to five characters
    // here, as in "  2.5" once a value has been refused. Switching the multiplier off writes a
    // plain "1" instead.
    EXPECT_EQ(panel->Edit(M::IDC_MULTIPLIER)->text(), "    1");
    EXPECT_EQ(panel->Edit(M::IDC_OFFSET)->text(), "           0");
    // isHidden() asks about the control itself, while isVisible() would also be false just because
    // a parent is not shown.
    EXPECT_TRUE(panel->Button(M::IDC_SSP_READY)->isHidden());
    EXPECT_TRUE(panel->Control(M::IDC_RATE)->isHidden());
    // The enable states below are what the idle update makes of a channel that is not connected,
    // so it has to run before they are read.
    panel->OnIdleUpdate();
    // Nothing that acts on a monitor is enabled without one.
    for (int id :
         {M::IDC_WAVELENGTH, M::IDC_MODE_LIST, M::IDC_RANGE_LIST, M::IDC_ANALOG_OUTPUT,
          M::IDC_TRIGGER_LEVEL, M::IDC_AVERAGING_PERIOD, M::IDC_NOISE_LIST, M::IDC_MULTIPLIER_ON,
          M::IDC_OFFSET_ON, M::IDC_MULTIPLIER, M::IDC_OFFSET, M::IDC_TRIGGER_DEFAULT,
          M::IDC_ATTENUATOR, M::IDC_EXTERNAL_TRIGGER, M::IDC_AUTO_RANGE, M::IDC_ANTICIPATION,
          M::IDC_ENHANCED_FILTERING, M::IDC_RATE, M::IDC_SSP_READY})
        EXPECT_FALSE(panel->Control(id)->isEnabled()) << id;
    // Escape and Enter leave the page where it is.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
}

TEST(MeasurePage, MonoboxNamesItsRangeVirtualAndItsOffsetSubtracts) {
    CMeasureFixture m(FAMILY_MONOBOX, "power");
    ASSERT_TRUE(m.Connected()) << m.fx.m_ui.Messages().join("|").toStdString();
    EXPECT_EQ(m.panel->Group(M::IDC_RANGE_GROUP)->title(), "Virtual Range");
    // The new caption keeps the group's inner margins, as every other group has them.
    EXPECT_EQ(m.panel->Group(M::IDC_RANGE_GROUP)->contentsMargins(),
              m.panel->Group(M::IDC_MODE_GROUP)->contentsMargins());
    // The sign differs from the text of the disconnected page, which ends in "+ Offset"; the label
    // follows the connected family.
    EXPECT_EQ(qobject_cast<QLabel*>(m.panel->Control(M::IDC_EQUATION))->text(),
              "The equation used is: Result = (Value * Multiplier) - Offset");
    EXPECT_EQ(m.panel->WavelengthMin(), 193);
    EXPECT_EQ(m.panel->WavelengthMax(), 10600);
    EXPECT_TRUE(m.panel->Control(M::IDC_ANALOG_OUTPUT)->isEnabled());
    EXPECT_TRUE(m.panel->Control(M::IDC_EXTERNAL_TRIGGER)->isEnabled());
}

// ---------------------------------------------------------------- edits

TEST(MeasurePage, WavelengthCommitsWithEnterTabAndFocusLossAndRefusesOutsideTheHeadsLimits) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    // The head's limits without the attenuator (190 to 250000 nm).
    EXPECT_EQ(m.panel->WavelengthMin(), 190);
    EXPECT_EQ(m.panel->WavelengthMax(), 250000);
    EXPECT_EQ(m.panel->Edit(M::IDC_WAVELENGTH)->text(), "1064");
    EXPECT_TRUE(m.panel->Control(M::IDC_WAVELENGTH)->isEnabled());

    struct Case { QString text; CMeasureFixture::Commit commit; std::string command; int stored; };
    // Up to five digits the wavelength goes out in nanometres, filled with zeros, so 980 becomes
    // *PWC00980. 100000 does not fit in five digits and goes out as *PWM100.0, in thousands of
    // nanometres. The channel stores nanometres in both forms.
    for (const Case& c : {Case{"1550", CMeasureFixture::ENTER, "*PWC01550", 1550},
                          Case{"1310", CMeasureFixture::TAB, "*PWC01310", 1310},
                          Case{"980", CMeasureFixture::CLICK, "*PWC00980", 980},
                          Case{"100000", CMeasureFixture::ENTER, "*PWM100.0", 100000}}) {
        m.ClearLog();
        m.Type(M::IDC_WAVELENGTH, c.text, c.commit);
        // The whole log is compared, not just searched, so a commit that went out twice, once for
        // the key and once for the loss of focus, would fail.
        EXPECT_EQ(m.Log(c.command), std::vector<std::string>({c.command})) << c.text.toStdString();
        EXPECT_EQ(m.Ch().CurrentWavelength(), c.stored);
        EXPECT_TRUE(m.NewMessages().isEmpty());
    }
    // The same value again sends nothing.
    m.ClearLog();
    m.Type(M::IDC_WAVELENGTH, "100000", CMeasureFixture::ENTER);
    // There is no command to wait for when nothing should be sent, so a fixed time is given in
    // which a wrong one could still arrive.
    QTest::qWait(150);
    EXPECT_TRUE(m.Log().empty());

    // Outside the limits: the message with them, no wavelength sent, the
    // channel's value shown again.
    auto wavelengthSent = [&] {
        // The start "*PW" covers both forms of the command, *PWC and *PWM. rfind with position 0
        // looks at the start of the string only.
        for (const std::string& c : m.Log())
            if (c.rfind("*PW", 0) == 0) return true;
        return false;
    };
    // One value lies well below the lower limit and one just 1 above the upper limit. Either way
    // the field goes back to 100000, the last value accepted in the loop above.
    for (QString text : {"100", "250001"}) {
        m.Type(M::IDC_WAVELENGTH, text, CMeasureFixture::TAB);
        EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 190 and 250000"}));
        EXPECT_EQ(m.panel->Edit(M::IDC_WAVELENGTH)->text(), "100000");
    }
    // An empty field is not an integer.
    m.Type(M::IDC_WAVELENGTH, "", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Enter an integer."}));
    QTest::qWait(150);
    // The log was last cleared before the repeated 100000, so this one check covers that entry,
    // both values outside the limits and the field without a number.
    EXPECT_FALSE(wavelengthSent());
    EXPECT_EQ(m.Ch().CurrentWavelength(), 100000);
    // Letters never reach the field.
    m.panel->Edit(M::IDC_WAVELENGTH)->clear();
    // Each key is taken or dropped by itself, so the 3 after the letters still arrives and the
    // field reads 123. Nothing is committed here.
    QTest::keyClicks(m.panel->Edit(M::IDC_WAVELENGTH), "12ab3");
    EXPECT_EQ(m.panel->Edit(M::IDC_WAVELENGTH)->text(), "123");
}

// A settings refresh (a Zero re-reads them) while a field holds a typed,
// unconfirmed value leaves that value in place; the other fields follow the
// monitor, and the typed value still goes out when it is confirmed.
TEST(MeasurePage, ARefreshKeepsWhatIsTypedButNotConfirmed) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    QLineEdit* wavelength = m.panel->Edit(M::IDC_WAVELENGTH);
    wavelength->setFocus();
    wavelength->selectAll();
    QTest::keyClicks(wavelength, "1550");
    // The new level is written straight into the channel and m_bSettingsRead is raised, which
    // stands for a finished read of the settings. The next idle update then reloads the fields,
    // without any command from the monitor.
    m.Ch().m_fTriggerLevel = 12.5f;
    m.Ch().m_bSettingsRead = true;
    m.panel->OnIdleUpdate();
    EXPECT_EQ(wavelength->text(), "1550");
    EXPECT_EQ(m.panel->Edit(M::IDC_TRIGGER_LEVEL)->text(), "12.5");
    m.ClearLog();
    QTest::keyClick(wavelength, Qt::Key_Return);
    EXPECT_EQ(m.Log("*PWC01550"), std::vector<std::string>({"*PWC01550"}));
    // Once confirmed, the field follows the monitor again.
    m.Ch().m_bSettingsRead = true;
    m.panel->OnIdleUpdate();
    EXPECT_EQ(wavelength->text(), "1550");
    // The text alone cannot tell whether the field was reloaded, since the typed value and the
    // monitor's are both 1550. The flag can: typing sets it, and setText() clears it.
    EXPECT_FALSE(wavelength->isModified());
}

TEST(MeasurePage, TriggerLevelKeepsTenthsAndRefusesZeroAndHundred) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    EXPECT_TRUE(m.panel->Control(M::IDC_TRIGGER_LEVEL)->isEnabled());
    struct Case { QString text; std::string command; QString message; float stored; };
    // The cases build on each other: the refused ones expect 99.9 because the third case left it
    // there. 99.95 is taken as 99.9 rather than refused for lying above the limit, while 0.05 is
    // refused rather than raised to 0.1. The number is sent with four characters, as 5.00 and
    // 50.0.
    for (const Case& c : {Case{"5", "*STL5.00", {}, 5.0f}, Case{"50", "*STL50.0", {}, 50.0f},
                          Case{"99.95", "*STL99.9", {}, 99.9f},
                          Case{"0.05", {}, "Please enter a value between 0.1 and 99.9", 99.9f},
                          Case{"100", {}, "Please enter a value between 0.1 and 99.9", 99.9f},
                          Case{"abc", {}, "Please enter a value between 0.1 and 99.9", 99.9f}}) {
        m.ClearLog();
        m.Type(M::IDC_TRIGGER_LEVEL, c.text, CMeasureFixture::ENTER);
        if (!c.command.empty()) EXPECT_EQ(m.Log(c.command), std::vector<std::string>({c.command}));
        else EXPECT_TRUE(m.Log().empty()) << c.text.toStdString();
        EXPECT_EQ(m.NewMessages(), c.message.isEmpty() ? QStringList() : QStringList({c.message}));
        EXPECT_FLOAT_EQ(m.Ch().m_fTriggerLevel, c.stored) << c.text.toStdString();
    }
    EXPECT_EQ(m.panel->Edit(M::IDC_TRIGGER_LEVEL)->text(), "99.9");
    m.ClearLog();
    // The default goes out like a typed value: 2 % is sent as *STL2.00, and the field shows it
    // with one decimal.
    m.Click(M::IDC_TRIGGER_DEFAULT);
    EXPECT_EQ(m.Log("*STL2.00"), std::vector<std::string>({"*STL2.00"}));
    EXPECT_EQ(m.panel->Edit(M::IDC_TRIGGER_LEVEL)->text(), "2.0");
}

TEST(MeasurePage, MultiplierAndOffsetFollowTheirCheckBoxesAndLimits) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    EXPECT_FALSE(m.panel->Control(M::IDC_MULTIPLIER)->isEnabled());
    m.Click(M::IDC_MULTIPLIER_ON);
    EXPECT_TRUE(m.panel->Check(M::IDC_MULTIPLIER_ON)->isChecked());
    EXPECT_TRUE(m.panel->Control(M::IDC_MULTIPLIER)->isEnabled());
    // Cleared after the box is ticked, so that anything the tick itself sends stays out of the
    // comparison that follows.
    m.ClearLog();
    m.Type(M::IDC_MULTIPLIER, "2.5", CMeasureFixture::TAB);
    EXPECT_EQ(m.Log("*MUL"), std::vector<std::string>({"*MUL" + FormatCommandNumber(2.5f)}));
    EXPECT_FLOAT_EQ(m.Ch().m_fMultiplier, 2.5f);
    m.Type(M::IDC_MULTIPLIER, "6000", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 0.000199 and 5000.000000"}));
    // A refusal puts the last accepted value back in the field, padded, and the monitor keeps 2.5.
    EXPECT_EQ(m.panel->Edit(M::IDC_MULTIPLIER)->text(), "  2.5");
    // Off: the monitor's multiplier goes back to 1 with the stream stopped around it.
    m.ClearLog();
    m.Click(M::IDC_MULTIPLIER_ON);
    // Waiting for *CAU, the last of the three, makes sure the whole sequence is in the log before
    // it is compared. The order counts: stop, change, start.
    EXPECT_EQ(m.Log("*CAU"), std::vector<std::string>({"*CSU", "*MUL" + FormatCommandNumber(1.0f), "*CAU"}));
    EXPECT_FLOAT_EQ(m.Ch().m_fMultiplier, 1.0f);
    EXPECT_EQ(m.panel->Edit(M::IDC_MULTIPLIER)->text(), "1");

    m.Click(M::IDC_OFFSET_ON);
    m.ClearLog();
    m.Type(M::IDC_OFFSET, "-0.25", CMeasureFixture::CLICK);
    EXPECT_EQ(m.Log("*OFF"), std::vector<std::string>({"*OFF" + FormatCommandNumber(-0.25f)}));
    EXPECT_FLOAT_EQ(m.Ch().m_fOffset, -0.25f);
    m.Type(M::IDC_OFFSET, "20000", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between -10000 and 10000"}));
    EXPECT_FLOAT_EQ(m.Ch().m_fOffset, -0.25f);
    EXPECT_EQ(qobject_cast<QLabel*>(m.panel->Control(M::IDC_OFFSET_UNIT))->text(), "Watts");
}

TEST(MeasurePage, VoskaPlusMultiplierLimitsAreNarrow) {
    CMeasureFixture m(FAMILY_VOSKA_PLUS, "power");
    ASSERT_TRUE(m.Connected());
    m.Click(M::IDC_MULTIPLIER_ON);
    // Drops whatever the tick may have shown, so that the next comparison sees the refusal alone.
    m.NewMessages();
    // 3 is a plain value for a Talven, whose limit is 5000, but lies above the 2.5 allowed here.
    m.Type(M::IDC_MULTIPLIER, "3", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 0.500000 and 2.500000"}));
}

TEST(MeasurePage, QuillonZrRateShowsAndFollowsTheTurboLimit) {
    CMeasureFixture m(FAMILY_QUILLON_ZR, "power");
    ASSERT_TRUE(m.Connected());
    EXPECT_FALSE(m.panel->Control(M::IDC_RATE)->isHidden());
    EXPECT_FALSE(m.panel->Control(M::IDC_RATE_LABEL)->isHidden());
    // The two values stand directly outside the limits, 1 below the lowest and 1 above the highest
    // rate.
    for (QString text : {"0", "201"}) {
        m.Type(M::IDC_RATE, text, CMeasureFixture::ENTER);
        EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 1 and 200"})) << text.toStdString();
    }
    m.ClearLog();
    m.Type(M::IDC_RATE, "150", CMeasureFixture::TAB);
    // The rate is sent with seven digits, so 150 becomes 0000150.
    EXPECT_EQ(m.Log("*SSR"), std::vector<std::string>({"*SSR0000150"}));
    EXPECT_EQ(m.Ch().m_nMaxRate, 150);
    m.Type(M::IDC_RATE, "x", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Enter an integer."}));
}

// A refused entry sends nothing, and neither does a visit to a field (in and
// out, nothing typed): the next accepted entry's command is the only one the
// monitor receives.
TEST(MeasurePage, RefusalsAndVisitsSendNothing) {
    struct Case {
        int family;
        const char* head;
        int mode;  // chosen from the mode list first, -1 none
        int id;
        const char* refused;  // null: a visit to every field
        // An entry that is accepted in any case. Since Log() waits for its command, anything the
        // refused entry or the visit had sent before it would stand in front of it in the log, and
        // the test needs no guess about how long to wait for nothing.
        int sentinelId;
        const char* sentinel;
        std::string command;
    };
    const Case cases[] = {
        {FAMILY_TALVEN, "power", -1, M::IDC_WAVELENGTH, "100", M::IDC_WAVELENGTH, "1310",
         "*PWC01310"},
        {FAMILY_TALVEN, "power", 2, M::IDC_AVERAGING_PERIOD, "101", M::IDC_WAVELENGTH, "1550",
         "*PWC01550"},
        {FAMILY_QUILLON, "energy", -1, M::IDC_TRIGGER_LEVEL, "0.05", M::IDC_TRIGGER_LEVEL, "5",
         "*STL5.00"},
        {FAMILY_QUILLON_ZR, "power", -1, M::IDC_RATE, "0", M::IDC_RATE, "150", "*SSR0000150"},
        {FAMILY_QUILLON_ZR, "power", -1, M::IDC_RATE, nullptr, M::IDC_RATE, "150", "*SSR0000150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.id) + " " +
                     (c.refused ? c.refused : "visit"));
        // Each case connects anew, so no value or mode carries over from the case before it.
        CMeasureFixture m(c.family, c.head);
        ASSERT_TRUE(m.Connected());
        if (c.mode >= 0) {
            // Entry 2 of the Talven's list is "Moving Average". The averaging period is enabled
            // only during such a run, and the idle update is what enables it. The log is cleared
            // afterwards, so the commands of the mode change do not count.
            m.Choose(M::IDC_MODE_LIST, c.mode);
            m.panel->OnIdleUpdate();
        }
        m.ClearLog();
        if (c.refused) {
            m.Type(c.id, c.refused, CMeasureFixture::TAB);
            EXPECT_EQ(m.NewMessages().size(), 1);
        } else {
            for (int id : {M::IDC_RATE, M::IDC_WAVELENGTH, M::IDC_TRIGGER_LEVEL, M::IDC_RATE}) {
                QLineEdit* edit = m.panel->Edit(id);
                // Fields that the family or the mode switches off, such as the trigger level of a
                // Quillon ZR in power mode, cannot be visited with the mouse and are passed over.
                if (!edit->isEnabled() || edit->isHidden()) continue;
                QTest::mouseClick(edit, Qt::LeftButton);
                // The click on the page's body takes the focus away from the field, which is the
                // moment at which an edited field would commit.
                QTest::mouseClick(m.panel->Body(), Qt::LeftButton, {}, QPoint(3, 3));
            }
            // Enter in a field that was not edited commits nothing either.
            m.panel->Edit(M::IDC_WAVELENGTH)->setFocus();
            QTest::keyClick(m.panel->Edit(M::IDC_WAVELENGTH), Qt::Key_Return);
            EXPECT_TRUE(m.NewMessages().isEmpty());
        }
        m.Type(c.sentinelId, c.sentinel, CMeasureFixture::TAB);
        EXPECT_EQ(m.Log(c.command), std::vector<std::string>({c.command}));
    }
}

// After Disconnect the controls that act on the monitor wait for the next
// connection, and a click that reaches one anyway changes nothing.
TEST(MeasurePage, AfterDisconnectNothingActsOnTheMonitor) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    // Ticked while still connected, so the channel holds a state that a click after the disconnect
    // could change.
    m.Click(M::IDC_MULTIPLIER_ON);
    ASSERT_TRUE(m.Ch().m_bMultiplierOn);
    m.fx.Frame().ToggleConnection();
    WaitForExchanges(m.fx.Frame());
    ASSERT_FALSE(m.Ch().IsConnected());
    m.panel->OnIdleUpdate();
    for (int id : {M::IDC_MULTIPLIER_ON, M::IDC_OFFSET_ON, M::IDC_MULTIPLIER,
                   M::IDC_TRIGGER_DEFAULT, M::IDC_ATTENUATOR, M::IDC_EXTERNAL_TRIGGER})
        EXPECT_FALSE(m.panel->Control(id)->isEnabled()) << id;
    m.NewMessages();
    // A disabled box does not react to clicks. It is enabled by hand to get past that and to test
    // that the handler itself does nothing without a connection.
    m.panel->Control(M::IDC_MULTIPLIER_ON)->setEnabled(true);
    m.Click(M::IDC_MULTIPLIER_ON);
    EXPECT_TRUE(m.NewMessages().isEmpty());
    // The channel comes from MainChannel() and not from the fixture, so a field the test has left
    // changed is put back by hand.
    m.Ch().m_bMultiplierOn = false;
}

// ---------------------------------------------------------------- lists

TEST(MeasurePage, RangeListFollowsTheHeadsLimitsAndSelectsTheMonitorsRange) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    ASSERT_TRUE(m.Ch().m_bAutoScale);  // the simulated head starts in automatic range
    EXPECT_EQ(m.Entries(M::IDC_RANGE_LIST), QStringList({"Range", "3 mW", "10 mW", "30 mW", "100 mW", "300 mW",
                                                          "1 W", "3 W", "10 W", "30 W"}));
    EXPECT_EQ(m.panel->List(M::IDC_RANGE_LIST)->currentIndex(), 0);
    EXPECT_TRUE(m.panel->Check(M::IDC_AUTO_RANGE)->isChecked());

    m.ClearLog();
    // Entry 0 is the heading and stands for the automatic range, so entry i is row lowest + i - 1
    // of the scales. With the lowest row of this head at 19, entry 3 gives 19 + 3 - 1 = 21, hence
    // *SCS21.
    m.Choose(M::IDC_RANGE_LIST, 3);  // 30 mW, row 21
    EXPECT_EQ(m.Log("*SCS21"), std::vector<std::string>({"*SCS21"}));
    EXPECT_FALSE(m.Ch().m_bAutoScale);
    EXPECT_EQ(m.Ch().GetScaleIndex(), 21);
    EXPECT_FALSE(m.panel->Check(M::IDC_AUTO_RANGE)->isChecked());

    m.ClearLog();
    m.Choose(M::IDC_RANGE_LIST, 0);
    EXPECT_EQ(m.Log("*SAS1"), std::vector<std::string>({"*SAS1"}));
    EXPECT_TRUE(m.Ch().m_bAutoScale);
    EXPECT_TRUE(m.panel->Check(M::IDC_AUTO_RANGE)->isChecked());

    // "Auto" off: the list shows the monitor's range and applies it.
    m.ClearLog();
    m.Click(M::IDC_AUTO_RANGE);
    // Row 21 was chosen further up and is still the channel's row after the automatic range, so
    // switching that off leads back to 30 mW. *SAS0 goes first, then the fixed range.
    EXPECT_EQ(m.Log("*SCS21"), std::vector<std::string>({"*SAS0", "*SCS21"}));
    EXPECT_FALSE(m.panel->Check(M::IDC_AUTO_RANGE)->isChecked());
    EXPECT_EQ(m.panel->List(M::IDC_RANGE_LIST)->currentText(), "30 mW");
}

TEST(MeasurePage, AutoRangeOffThenTurboFromTheRibbonOnAQuillon) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    CRibbonBar* ribbon = m.fx.Frame().Ribbon();
    ASSERT_TRUE(m.Ch().m_bAutoScale);
    ribbon->Trigger(ID_TURBO);
    WaitForExchanges(m.fx.Frame());
    // Refused because the automatic range is still on. The two exclude each other in both
    // directions, as the second half of the test shows for the range list and the "Auto" box.
    EXPECT_EQ(m.NewMessages(), QStringList({"In order to enable the turbo mode please remove the automatic range"}));
    EXPECT_FALSE(m.Ch().m_bBinaryStream);

    m.Click(M::IDC_AUTO_RANGE);
    EXPECT_FALSE(m.Ch().m_bAutoScale);
    EXPECT_TRUE(m.Received("*SAS0"));
    m.ClearLog();
    ribbon->Trigger(ID_TURBO);
    WaitForExchanges(m.fx.Frame());
    EXPECT_TRUE(m.Ch().m_bBinaryStream);
    // The turbo sequence; the page's refresh that follows sends the range again.
    const std::vector<std::string> turbo = m.Log("*CEU");
    // Must be an ASSERT: the range begin() + 3 below is valid only when at least three commands
    // are there.
    ASSERT_GE(turbo.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(turbo.begin(), turbo.begin() + 3),
              std::vector<std::string>({"*SS11", "*BAT1", "*CEU"}));
    EXPECT_TRUE(m.NewMessages().isEmpty());

    // In turbo the automatic range stays off, from the list and from "Auto".
    m.ClearLog();
    // Both ways to the automatic range are tried, since each has a handler that could let it
    // through. After the refusals the box must again be unticked.
    m.Choose(M::IDC_RANGE_LIST, 0);
    EXPECT_EQ(m.NewMessages(), QStringList({"The automatic range is unavailable in turbo mode"}));
    m.Click(M::IDC_AUTO_RANGE);
    EXPECT_EQ(m.NewMessages(), QStringList({"The automatic range is unavailable in turbo mode"}));
    EXPECT_FALSE(m.Ch().m_bAutoScale);
    EXPECT_FALSE(m.panel->Check(M::IDC_AUTO_RANGE)->isChecked());
    // The absence of *SAS1 is checked next, so a late command gets time to arrive.
    QTest::qWait(150);
    EXPECT_FALSE(m.Received("*SAS1"));
    ribbon->Trigger(ID_TURBO);  // off again
    WaitForExchanges(m.fx.Frame());
    EXPECT_FALSE(m.Ch().m_bBinaryStream);
}

struct ModeListCase {
    int family;
    const char* head;
    QStringList entries;
    int selected;
};

class MeasureModeList : public ::testing::TestWithParam<ModeListCase> {};

TEST_P(MeasureModeList, OffersTheHeadsModes) {
    const ModeListCase& c = GetParam();
    CMeasureFixture m(c.family, c.head);
    ASSERT_TRUE(m.Connected());
    // The order is part of the check: other tests choose modes by their index, such as 1 for
    // fluence on an energy head and 3 for irradiance on a Talven.
    EXPECT_EQ(m.Entries(M::IDC_MODE_LIST), c.entries);
    EXPECT_EQ(m.panel->List(M::IDC_MODE_LIST)->currentIndex(), c.selected);
    for (int i = 0; i < m.panel->List(M::IDC_MODE_LIST)->count(); ++i)
        EXPECT_EQ(m.panel->List(M::IDC_MODE_LIST)->itemText(i).isEmpty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, MeasureModeList,
    ::testing::Values(
        ModeListCase{FAMILY_TALVEN, "power", {"Power (W)", "SSE (J)", "Moving Average", "Irradiance"}, 0},
        ModeListCase{FAMILY_QUILLON, "energy", {"Energy (J)", "Fluence (J/cm2)"}, 0},
        ModeListCase{FAMILY_QUILLON, "dbm", {"Power (W)", "dBm (dBm)", "Moving Average"}, 0},
        ModeListCase{FAMILY_ZEFIR, "ranged", {"Power (W)", "Moving Average"}, 0},
        ModeListCase{FAMILY_HQZ, "power", {"Power (W)", "Moving Average"}, 0},
        ModeListCase{FAMILY_VOSKA_PLUS, "power", {"CWP (W)", "SSP (W)", "SSE (J)"}, 0}),
    [](const ::testing::TestParamInfo<ModeListCase>& info) {
        // Names of parameterised tests must be unique and may hold only letters, digits and
        // underscores. Family and head together keep the two Quillon rows apart, and other
        // characters of the model name are replaced. The cast is needed because isalnum() is
        // undefined for negative char values.
        std::string name = std::string(FamilyModelName(info.param.family)) + "_" + info.param.head;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(MeasurePage, VoskaTwoFiftyInPowerModeSelectsNoEntryAndAnUnknownHeadShowsNone) {
    CMeasureFixture m(FAMILY_VOSKA_250, "power");
    ASSERT_TRUE(m.Connected());
    // The mode is set on the channel without the page knowing, so the page is refreshed by hand.
    // This family's list has no entry for plain power, which leaves the index at -1 instead of
    // pointing at a wrong entry.
    m.Ch().SetModeCode(MODE_POWER);
    m.panel->RefreshFromChannel();
    m.panel->OnIdleUpdate();
    EXPECT_EQ(m.Entries(M::IDC_MODE_LIST), QStringList({"SSP (W)", "Moving Average"}));
    EXPECT_EQ(m.panel->List(M::IDC_MODE_LIST)->currentIndex(), -1);
    EXPECT_FALSE(m.panel->Control(M::IDC_AVERAGING_PERIOD)->isEnabled());
    EXPECT_FALSE(m.panel->Control(M::IDC_ANTICIPATION)->isEnabled());
    EXPECT_EQ(m.panel->WavelengthMin(), 193);
    EXPECT_EQ(m.panel->WavelengthMax(), 10600);
}

TEST(MeasurePage, NoiseSuppressionSendsPowersOfTwoInEnergyMode) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    EXPECT_TRUE(m.panel->Control(M::IDC_NOISE_LIST)->isEnabled());
    EXPECT_EQ(m.panel->List(M::IDC_NOISE_LIST)->currentText(), "None");
    m.ClearLog();
    // The index is the power of two: entry 7 sends 128, and entry 0, "None", sends 1. The number
    // always has three digits in these commands, as in 001.
    m.Choose(M::IDC_NOISE_LIST, 7);
    EXPECT_EQ(m.Log("*AVG128"), std::vector<std::string>({"*AVG128"}));
    m.ClearLog();
    m.Choose(M::IDC_NOISE_LIST, 0);
    EXPECT_EQ(m.Log("*AVG001"), std::vector<std::string>({"*AVG001"}));
}

// ---------------------------------------------------------------- modes

// Every entry of the mode list reads whole.
TEST(MeasurePage, ModeListIsWideEnoughForItsEntries) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    QComboBox* modes = m.panel->List(M::IDC_MODE_LIST);
    ASSERT_GT(modes->count(), 1);
    for (int i = 0; i < modes->count(); ++i)
        EXPECT_GT(modes->width(), modes->fontMetrics().horizontalAdvance(modes->itemText(i)) + 20)
            << modes->itemText(i).toStdString();
}

TEST(MeasurePage, SwitchingToFluenceAsksTheBeamDiameterWithTheStreamStopped) {
    CMeasureFixture m(FAMILY_QUILLON, "energy");
    ASSERT_TRUE(m.Connected());
    QString title, shown;
    // Set up before the mode is chosen, because Choose() does not return until the dialog has
    // closed. title and shown are filled inside that call, so they can be read straight after it.
    AnswerNextDialog(
        [&](QWidget* dlg) {
            title = dlg->windowTitle();
            shown = dlg->findChild<QLineEdit*>("ctl1008")->text();
        },
        "0.5");
    m.ClearLog();
    m.Choose(M::IDC_MODE_LIST, 1);  // "Fluence (J/cm2)"
    EXPECT_EQ(title, "Fluence");
    EXPECT_EQ(shown, "1.129");
    EXPECT_TRUE(m.Ch().Mode().fluence);
    EXPECT_EQ(m.Ch().Mode().code, MODE_FLUENCE);
    EXPECT_FLOAT_EQ(m.Ch().m_fBeamDiameter, 0.5f);
    // The unit of the values becomes J/cm^2, while the range list checked further down stays in J.
    EXPECT_EQ(m.Ch().m_strUnit, "J/cm^2");
    const std::vector<std::string> log = m.Log("*CAU");
    ASSERT_GE(log.size(), 3u);
    // The first and the last command frame the change: the stream is stopped before the mode, the
    // diameter and the settings are dealt with, and started again at the end. What else is sent in
    // between is left open, apart from *STS.
    EXPECT_EQ(log.front(), "*CSU");
    EXPECT_EQ(log.back(), "*CAU");
    EXPECT_NE(std::find(log.begin(), log.end(), "*STS"), log.end()) << "settings read again";
    // Refreshed: fluence selected, the range list in J.
    m.panel->OnIdleUpdate();
    m.panel->OnIdleUpdate();
    EXPECT_EQ(m.panel->List(M::IDC_MODE_LIST)->currentText(), "Fluence (J/cm2)");
    EXPECT_TRUE(m.panel->List(M::IDC_RANGE_LIST)->itemText(1).endsWith("J"));
    EXPECT_TRUE(m.panel->Control(M::IDC_TRIGGER_LEVEL)->isEnabled() == false);

    // Escape keeps the diameter.
    m.Choose(M::IDC_MODE_LIST, 0);
    // A null text makes the helper press Escape. The mode is changed to energy first, so that
    // choosing fluence is a real change and asks again.
    AnswerNextDialog({}, QString());
    m.Choose(M::IDC_MODE_LIST, 1);
    EXPECT_FLOAT_EQ(m.Ch().m_fBeamDiameter, 0.5f);
    m.Ch().m_fBeamDiameter = 1.129f;
}

TEST(MeasurePage, IrradianceDialogIsTitledIrradiance) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    QString title;
    // The same question as for fluence, on a power head; the dialog differs in its title, and the
    // answer goes into the same m_fBeamDiameter.
    AnswerNextDialog([&](QWidget* dlg) { title = dlg->windowTitle(); }, "2");
    m.Choose(M::IDC_MODE_LIST, 3);  // "Irradiance"
    EXPECT_EQ(title, "Irradiance");
    EXPECT_TRUE(m.Ch().Mode().irradiance);
    EXPECT_FLOAT_EQ(m.Ch().m_fBeamDiameter, 2.0f);
    m.panel->OnIdleUpdate();
    EXPECT_EQ(m.panel->List(M::IDC_MODE_LIST)->currentText(), "Irradiance");
    m.Ch().m_fBeamDiameter = 1.129f;
}

TEST(MeasurePage, MovingAverageStartsTheRunWithThePagesPeriod) {
    CMeasureFixture m(FAMILY_TALVEN, "power");
    ASSERT_TRUE(m.Connected());
    m.ClearLog();
    m.Choose(M::IDC_MODE_LIST, 2);  // "Moving Average"
    EXPECT_TRUE(m.Ch().Mode().averagingRun);
    EXPECT_EQ(m.Ch().m_nAveragingSeconds, 10);
    std::vector<std::string> log = m.Log("*CAU");
    // The page's idle refresh may have run just before (filter and range commands).
    while (!log.empty() && (log.front().rfind("*SEF", 0) == 0 || log.front().rfind("*SCS", 0) == 0))
        log.erase(log.begin());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "*CSU");
    EXPECT_EQ(log.back(), "*CAU");
    // Unlike the change to fluence, which reads the settings again, this one must not send *STS.
    EXPECT_EQ(std::find(log.begin(), log.end(), "*STS"), log.end()) << "no settings read in moving average";
    m.panel->OnIdleUpdate();
    EXPECT_TRUE(m.panel->Control(M::IDC_AVERAGING_PERIOD)->isEnabled());
    // 100 is the upper limit itself and is accepted; 101 is the first value refused, and the
    // channel keeps 100.
    m.Type(M::IDC_AVERAGING_PERIOD, "100", CMeasureFixture::ENTER);
    EXPECT_TRUE(m.NewMessages().isEmpty());
    EXPECT_EQ(m.Ch().m_nAveragingSeconds, 100);
    m.Type(M::IDC_AVERAGING_PERIOD, "101", CMeasureFixture::TAB);
    EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 1 and 100"}));
    EXPECT_EQ(m.Ch().m_nAveragingSeconds, 100);
    // Back to power: the run ends.
    m.Choose(M::IDC_MODE_LIST, 0);
    EXPECT_FALSE(m.Ch().Mode().averagingRun);
    EXPECT_EQ(m.Ch().Mode().code, MODE_POWER);
}

// ---------------------------------------------------------------- enable rules

struct EnableCase {
    // Goes into the test's name unchanged, so it must be unique and hold nothing but letters,
    // digits and underscores.
    const char* name;
    int family;
    const char* head;
    int mode;        // set on the channel before the refresh (-1: as connected)
    bool averaging;  // the averaging run
    // The two lists need not cover the page: a control in neither is not checked for this case.
    std::vector<int> enabled;
    std::vector<int> disabled;
};

class MeasureEnableRules : public ::testing::TestWithParam<EnableCase> {};

TEST_P(MeasureEnableRules, FollowFamilyHeadAndMode) {
    const EnableCase& c = GetParam();
    CMeasureFixture m(c.family, c.head);
    ASSERT_TRUE(m.Connected());
    if (c.mode >= 0) m.Ch().SetModeCode(c.mode);
    // The averaging run is a flag beside the mode code, not a code of its own: the moving-average
    // row of the table has MODE_POWER with the flag set. UpdateMode() changes it in place through
    // the function it is given.
    m.Ch().UpdateMode([&](MeasureModeState& mode) { mode.averagingRun = c.averaging; });
    m.panel->RefreshFromChannel();
    // The refresh sends the range again; the idle update follows once it has gone.
    WaitForExchanges(m.fx.Frame());
    m.panel->OnIdleUpdate();
    for (int id : c.enabled) EXPECT_TRUE(m.panel->Control(id)->isEnabled()) << c.name << " " << id;
    for (int id : c.disabled) EXPECT_FALSE(m.panel->Control(id)->isEnabled()) << c.name << " " << id;
    m.Ch().UpdateMode([](MeasureModeState& mode) { mode.averagingRun = false; });
}

// Rows of the same family show what the mode alone does. A Talven in power mode has the
// anticipation on and the trigger level off; in single-shot energy it is the other way round, and
// an averaging run turns the enhanced filtering off.
INSTANTIATE_TEST_SUITE_P(
    Table, MeasureEnableRules,
    ::testing::Values(
        EnableCase{"TalvenPower", FAMILY_TALVEN, "power", MODE_POWER, false,
                   {M::IDC_WAVELENGTH, M::IDC_MODE_LIST, M::IDC_RANGE_LIST, M::IDC_ANTICIPATION,
                    M::IDC_ENHANCED_FILTERING},
                   {M::IDC_AVERAGING_PERIOD, M::IDC_TRIGGER_LEVEL, M::IDC_EXTERNAL_TRIGGER, M::IDC_NOISE_LIST,
                    M::IDC_ANALOG_OUTPUT, M::IDC_ATTENUATOR}},
        EnableCase{"TalvenSingleShotEnergy", FAMILY_TALVEN, "power", MODE_SINGLE_SHOT_ENERGY, false,
                   {M::IDC_TRIGGER_LEVEL, M::IDC_EXTERNAL_TRIGGER},
                   {M::IDC_ANTICIPATION, M::IDC_ENHANCED_FILTERING}},
        EnableCase{"TalvenMovingAverageRun", FAMILY_TALVEN, "power", MODE_POWER, true,
                   {M::IDC_AVERAGING_PERIOD},
                   {M::IDC_ENHANCED_FILTERING, M::IDC_TRIGGER_LEVEL, M::IDC_EXTERNAL_TRIGGER}},
        EnableCase{"QuillonEnergy", FAMILY_QUILLON, "energy", MODE_ENERGY, false,
                   {M::IDC_TRIGGER_LEVEL, M::IDC_NOISE_LIST, M::IDC_NOISE_LABEL},
                   {M::IDC_EXTERNAL_TRIGGER, M::IDC_ANTICIPATION, M::IDC_ENHANCED_FILTERING, M::IDC_ANALOG_OUTPUT}},
        EnableCase{"QuillonDbmWithAttenuator", FAMILY_QUILLON, "dbm", MODE_POWER, false,
                   {M::IDC_ATTENUATOR},
                   {M::IDC_ANTICIPATION, M::IDC_ENHANCED_FILTERING, M::IDC_TRIGGER_LEVEL}},
        EnableCase{"QuillonZrPower", FAMILY_QUILLON_ZR, "power", MODE_POWER, false,
                   {M::IDC_EXTERNAL_TRIGGER, M::IDC_RATE},
                   {M::IDC_TRIGGER_LEVEL, M::IDC_NOISE_LIST}},
        EnableCase{"DuoboxEnergy", FAMILY_DUOBOX, "energy", MODE_ENERGY, false,
                   {M::IDC_EXTERNAL_TRIGGER, M::IDC_ANALOG_OUTPUT, M::IDC_NOISE_LIST, M::IDC_TRIGGER_LEVEL},
                   {M::IDC_ATTENUATOR}},
        EnableCase{"MonoboxPower", FAMILY_MONOBOX, "power", MODE_POWER, false,
                   {M::IDC_EXTERNAL_TRIGGER, M::IDC_ANALOG_OUTPUT},
                   {M::IDC_ATTENUATOR, M::IDC_NOISE_LIST}},
        EnableCase{"HqzPower", FAMILY_HQZ, "power", MODE_POWER, false,
                   {M::IDC_WAVELENGTH, M::IDC_ENHANCED_FILTERING},
                   {M::IDC_AUTO_RANGE, M::IDC_ATTENUATOR, M::IDC_EXTERNAL_TRIGGER}},
        EnableCase{"VoskaPlusSingleShotEnergy", FAMILY_VOSKA_PLUS, "power", MODE_SINGLE_SHOT_ENERGY, false,
                   {M::IDC_TRIGGER_LEVEL},
                   {M::IDC_EXTERNAL_TRIGGER, M::IDC_ENHANCED_FILTERING}}),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

TEST(MeasurePage, SingleShotPowerShowsSspReadyInThePlaceOfTheRate) {
    CMeasureFixture m(FAMILY_VOSKA_250, "power");
    ASSERT_TRUE(m.Connected());
    m.Ch().SetModeCode(MODE_SINGLE_SHOT_POWER);
    // The mode was written to the channel directly, so the page has to be refreshed before it can
    // swap the rate for the button.
    m.panel->RefreshFromChannel();
    EXPECT_FALSE(m.panel->Button(M::IDC_SSP_READY)->isHidden());
    EXPECT_TRUE(m.panel->Control(M::IDC_RATE)->isHidden());
    EXPECT_FALSE(m.panel->Control(M::IDC_TRIGGER_DEFAULT)->isEnabled());
    m.ClearLog();
    m.Click(M::IDC_SSP_READY);
    // Either sign of arming will do: the flag in the channel or the command in the monitor's log.
    // *STQ is required in both cases.
    EXPECT_TRUE(m.Ch().m_bSspArmed || m.Received("*PRS1"));
    EXPECT_TRUE(m.Received("*STQ"));
}

TEST(MeasurePage, EnhancedFilteringSetsTheApplicationsFilterLength) {
    CMeasureFixture m(FAMILY_QUILLON, "power");
    ASSERT_TRUE(m.Connected());
    auto length = [&] {
        // The filter belongs to the channel's processing and is guarded by m_processLock. The lock
        // is held for this one read and released before the test clicks again, so it cannot hold
        // up the handler.
        std::lock_guard<std::recursive_mutex> lock(m.Ch().m_processLock);
        return Processing(m.Ch()).m_filter.Length();
    };
    ASSERT_TRUE(m.panel->EnhancedFilteringOn());
    // On a Quillon the filtering is done by the application and not by the monitor, so just one of
    // the two flags may be set. Switched off, the filter has length 1 instead of 12.
    EXPECT_TRUE(m.Ch().m_bSoftwareFilter);
    EXPECT_FALSE(m.Ch().m_bDeviceFilter);
    EXPECT_EQ(length(), 12);
    m.Click(M::IDC_ENHANCED_FILTERING);
    EXPECT_FALSE(m.panel->Check(M::IDC_ENHANCED_FILTERING)->isChecked());
    EXPECT_FALSE(m.Ch().m_bSoftwareFilter);
    EXPECT_EQ(length(), 1);
    EXPECT_EQ(CTabSetMeasure::SoftwareFilterLength(FAMILY_MONOBOX), 20);
    EXPECT_EQ(CTabSetMeasure::SoftwareFilterLength(FAMILY_ZEFIR_HQZ), 47);
}

TEST(MeasurePage, TalvenFiltersInTheMonitorFromVersionOneZeroFourEighteen) {
    // A bare channel without window or port is enough, since the rule is a static function that
    // reads the channel's fields.
    CMonitorChannel ch;
    ch.m_nFamily = FAMILY_TALVEN;
    ch.m_nHeadType = HEAD_POWER;
    ch.SetModeCode(MODE_SINGLE_SHOT_POWER);
    ch.m_strVersion = "Version 1.04.18";
    EXPECT_TRUE(CTabSetMeasure::EnhancedFilteringAvailable(ch));
    ch.m_strVersion = "Version 1.04.17";
    EXPECT_FALSE(CTabSetMeasure::EnhancedFilteringAvailable(ch));
    ch.m_strVersion.clear();
    // With no version known, power mode still offers the filtering, so the version decides in
    // single-shot power but not here. An energy head is refused even in this mode.
    ch.SetModeCode(MODE_POWER);
    EXPECT_TRUE(CTabSetMeasure::EnhancedFilteringAvailable(ch));
    ch.m_nHeadType = HEAD_ENERGY;
    EXPECT_FALSE(CTabSetMeasure::EnhancedFilteringAvailable(ch));
}

TEST(MeasurePage, AttenuatorNarrowsTheWavelengthLimits) {
    CMeasureFixture m(FAMILY_QUILLON, "dbm");
    ASSERT_TRUE(m.Connected());
    EXPECT_EQ(m.panel->WavelengthMax(), 1800);
    m.ClearLog();
    m.Click(M::IDC_ATTENUATOR);
    EXPECT_TRUE(m.Ch().m_bAttenuator);
    const std::vector<std::string> log = m.Log("*CAU");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "*ATT1");
    EXPECT_EQ(log.back(), "*CAU");
    EXPECT_EQ(m.panel->WavelengthMin(), 400);
    EXPECT_EQ(m.panel->WavelengthMax(), 1100);
    // 1550 would have been accepted before the click, when the limit was 1800; with the attenuator
    // on the limit is 1100. The page has to take its limits anew each time the box changes.
    m.Type(M::IDC_WAVELENGTH, "1550", CMeasureFixture::ENTER);
    EXPECT_EQ(m.NewMessages(), QStringList({"Please enter a value between 400 and 1100"}));
    m.Click(M::IDC_ATTENUATOR);
    EXPECT_FALSE(m.Ch().m_bAttenuator);
}

// ---------------------------------------------------------------- dialogs

TEST(MeasurePage, DuoboxAnalogOutputDialogChecksItsLimits) {
    CMeasureFixture m(FAMILY_DUOBOX, "energy");
    ASSERT_TRUE(m.Connected());
    QString title, firstError;
    OnNextDialog([&](QWidget* widget) {
        auto* dlg = qobject_cast<CAnalogOutDuoboxDlg*>(widget);
        if (!dlg) return;
        // In quiet mode the test reads a refusal from LastError(). Without it the handler could be
        // held up by a second window.
        dlg->SetQuiet(true);
        title = dlg->windowTitle();
        QLineEdit* voltage = dlg->findChild<QLineEdit*>("ctl1008");
        QLineEdit* measurement = dlg->findChild<QLineEdit*>("ctl1002");
        voltage->setText("2.5");
        measurement->setText("0");
        // The first Return is refused, 2.5 being above 2, and must leave the dialog open, for the
        // same dialog gets the second Return. 2 is the limit itself and is accepted; only then
        // does the Click() below return.
        QTest::keyClick(voltage, Qt::Key_Return);
        firstError = dlg->LastError();
        voltage->setText("2");
        QTest::keyClick(voltage, Qt::Key_Return);
    });
    m.ClearLog();
    m.Click(M::IDC_ANALOG_OUTPUT);
    EXPECT_EQ(title, "Set Analog Out");
    EXPECT_EQ(firstError, "Enter a number between 0 and 2.");
    // 0 is the lower limit of the measurement and valid, so it is stored and sent like any other
    // number.
    EXPECT_FLOAT_EQ(m.Ch().m_fAnalogMaxMeasurement, 0.0f);
    EXPECT_FLOAT_EQ(m.Ch().m_fAnalogMaxVoltage, 2.0f);
    EXPECT_EQ(m.Log("*SFS"), std::vector<std::string>({"*AOB" + FormatCommandNumber(0.0f),
                                                       "*SFS" + FormatCommandNumber(2.0f)}));

    // Cancel leaves both fields.
    OnNextDialog([](QWidget* dlg) {
        // Escape must throw the typed 7 away, so the field in the channel keeps the 0 of the first
        // round.
        dlg->findChild<QLineEdit*>("ctl1002")->setText("7");
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    m.Click(M::IDC_ANALOG_OUTPUT);
    EXPECT_FLOAT_EQ(m.Ch().m_fAnalogMaxMeasurement, 0.0f);
    // Put back by hand, as the channel is not part of the fixture.
    m.Ch().m_fAnalogMaxMeasurement = 2.0f;
}

TEST(MeasurePage, MonoboxAnalogOutputAsksOneNumber) {
    CMeasureFixture m(FAMILY_MONOBOX, "power");
    ASSERT_TRUE(m.Connected());
    QString title;
    AnswerNextDialog([&](QWidget* dlg) { title = dlg->windowTitle(); }, "5");
    m.ClearLog();
    m.Click(M::IDC_ANALOG_OUTPUT);
    EXPECT_EQ(title, "2.0475V for a measurement of ...");
    // One number is asked and one command sent; the *SFS of the Duobox does not appear, as the
    // voltage is fixed in the question itself.
    EXPECT_EQ(m.Log("*AOB"), std::vector<std::string>({"*AOB" + FormatCommandNumber(5.0f)}));
}

TEST(MeasureDialogs, NumbersAreCheckedAndTheCaptionFollowsTheMode) {
    // The dialogs are tested without being run: ReadFields() checks the fields as they stand and
    // tells by its result whether they were accepted.
    CAnalogOutDuoboxDlg analog;
    analog.SetQuiet(true);
    // 100000 and 0 are limits of their fields and must pass; 100001 is the first whole number
    // refused.
    analog.SetValues(100000, 0);
    EXPECT_TRUE(analog.ReadFields());
    analog.Edit(0)->setText("100001");
    EXPECT_FALSE(analog.ReadFields());
    EXPECT_EQ(analog.LastError(), "Enter a number between 0 and 100000.");
    analog.Edit(0)->setText("abc");
    EXPECT_FALSE(analog.ReadFields());
    EXPECT_EQ(analog.LastError(), "Enter a number.");

    CFluence fluence;
    fluence.SetQuiet(true);
    EXPECT_EQ(fluence.windowTitle(), "Fluence");
    EXPECT_EQ(fluence.Edit(0)->text(), "1.129");
    fluence.SetIrradiance(true);
    EXPECT_EQ(fluence.windowTitle(), "Irradiance");
    EXPECT_EQ(fluence.findChildren<QPushButton*>().size(), 1) << "only OK";
    fluence.Edit(0)->setText("x");
    EXPECT_FALSE(fluence.ReadFields());
    EXPECT_EQ(fluence.LastError(), "Enter a number.");

    // Non-finite numbers are none; a beam diameter must be positive.
    for (const char* text : {"nan", "NaN", "inf", "-inf"}) {
        // The first field still holds "abc" from above. It gets a valid number, so that the
        // refusal can only come from the second field.
        analog.Edit(0)->setText("5");
        // Common number parsers read these texts as numbers, and a NaN is neither below a lower
        // nor above an upper limit. A plain check of the limits would let it through, so it has to
        // be refused on its own.
        analog.Edit(1)->setText(text);
        EXPECT_FALSE(analog.ReadFields()) << text;
        EXPECT_EQ(analog.LastError(), "Enter a number.") << text;
        fluence.Edit(0)->setText(text);
        EXPECT_FALSE(fluence.ReadFields()) << text;
    }
    for (const char* text : {"0", "-0.5"}) {
        // These are numbers, so the message differs from the one for text: a diameter of 0 would
        // leave no area to divide by.
        fluence.Edit(0)->setText(text);
        EXPECT_FALSE(fluence.ReadFields()) << text;
        EXPECT_EQ(fluence.LastError(), "Enter a number greater than 0.") << text;
    }
    fluence.Edit(0)->setText("0.5");
    EXPECT_TRUE(fluence.ReadFields());

    CSelectNumber number;
    number.setWindowTitle("kept");
    number.SetTitle("");
    EXPECT_EQ(number.windowTitle(), "kept");
    number.SetQuiet(true);
    number.Edit(0)->setText("nan");
    EXPECT_FALSE(number.ReadFields());
    // The question stands beside the field, wide enough to be read.
    number.SetTitle("2.0475V for a measurement of ...");
    ASSERT_NE(number.Question(), nullptr);
    EXPECT_EQ(number.Question()->text(), "2.0475V for a measurement of ...");
    number.show();
    // The layout gives the label its width only once the dialog is shown and its events have been
    // handled; measured earlier, the width would say nothing.
    QCoreApplication::processEvents();
    EXPECT_GE(number.Question()->width(),
              number.Question()->fontMetrics().horizontalAdvance(number.Question()->text()));
    EXPECT_GT(number.width(), 300);
}

// ---------------------------------------------------------------- scrolling

TEST(MeasurePage, ScrollsWhenSmallerThanItsTemplateAndFillsWhenLarger) {
    CFrameFixture fx;
    auto* panel = qobject_cast<CTabSetMeasure*>(fx.Frame().View()->Page(0));
    ASSERT_NE(panel, nullptr);
    // The template's size follows the fonts; it is wider than the small
    // page below on every machine.
    const QSize tmpl = panel->TemplateSize();
    // The page is made 300 and 320 wide further down, and both must be narrower than the template
    // for the horizontal bar to have something to scroll.
    ASSERT_GT(tmpl.width(), 320);
    // A lone page of a given size.
    CTabSetMeasure page;
    page.resize(tmpl.width() + 100, tmpl.height() + 200);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.VerticalBar()->maximum(), 0);
    // The vertical bar stays in place when there is nothing to scroll and is just disabled. The
    // body therefore has the page's width less that of the bar.
    EXPECT_FALSE(page.VerticalBar()->isEnabled());
    EXPECT_TRUE(page.VerticalBar()->isVisible());
    EXPECT_GE(page.Body()->width(), tmpl.width() + 100 - page.VerticalBar()->width());

    page.resize(300, 300);
    QCoreApplication::processEvents();
    // The horizontal bar takes its height from the visible part. What is left over of the template
    // is the range: with a template 685 high and 285 visible it is 400, which gives a page step of
    // 40 and a single step of 16.
    const int cy = 300 - page.HorizontalBar()->height();
    const int range = tmpl.height() - cy;
    EXPECT_EQ(page.VerticalBar()->maximum(), range);
    EXPECT_EQ(page.VerticalBar()->pageStep(), range / 10);
    EXPECT_EQ(page.VerticalBar()->singleStep(), range / 25);
    EXPECT_GT(page.HorizontalBar()->maximum(), 0);
    // One wheel step down scrolls fifteen lines; over the mode list too.
    QWheelEvent down(QPointF(50, 50), page.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&page, &down);
    // With a range of 400 one wheel step moves 15 * 16 = 240. The division is rounded down first,
    // so the steps must be worked out in this order to match the bar.
    EXPECT_EQ(page.VerticalBar()->value(), std::min(range, 15 * (range / 25)));
    // Scrolling moves the body up under the page, so its position is the negative of the bar's
    // value.
    EXPECT_EQ(page.Body()->y(), -page.VerticalBar()->value());
    QComboBox* modes = page.List(M::IDC_MODE_LIST);
    const int before = page.VerticalBar()->value();
    QWheelEvent overList(QPointF(5, 5), modes->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A combo box would normally change its entry on the wheel, and with it the monitor's mode.
    // Sent to the list, the event must scroll the page instead.
    QCoreApplication::sendEvent(modes, &overList);
    EXPECT_EQ(page.VerticalBar()->value(), std::max(0, before - 15 * (range / 25)));
    // Resizing brings the content back to the top.
    page.resize(320, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.VerticalBar()->value(), 0);
    EXPECT_EQ(page.Body()->y(), 0);
}

}  // namespace

// ---------------------------------------------------------------- on screen

namespace {

// Chooses a list entry with the mouse and the keyboard: a click opens the
// list, arrow keys move to the entry, Return takes it.
void ChooseWithEvents(QComboBox* list, int index) {
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() / 2, list->height() / 2));
    // The result is not checked, since a list that did not open is dealt with at the end.
    PumpUntil([&] { return list->view()->isVisible(); }, 3000);
    QWidget* view = list->view();
    // With no entry chosen the index is -1, and counting starts at the first row. From 0 to entry
    // 2, for example, takes two presses of the Down key.
    int at = list->currentIndex() < 0 ? 0 : list->currentIndex();
    while (at < index) QTest::keyClick(view, Qt::Key_Down), ++at;
    while (at > index) QTest::keyClick(view, Qt::Key_Up), --at;
    QTest::keyClick(view, Qt::Key_Return);
    PumpUntil([&] { return !list->view()->isVisible(); }, 3000);
    // Where no list opened (some platforms refuse the popup), the arrow
    // keys on the focused list choose the entry.
    if (list->currentIndex() != index) {
        list->setFocus(Qt::MouseFocusReason);
        while (list->currentIndex() < index) QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > index) QTest::keyClick(list, Qt::Key_Up);
    }
}

// The whole screen under a real X server, else the window.
QImage Picture(QWidget& window) {
    // grabWindow(0) takes the whole screen, open popups and neighbouring windows included. It may
    // give an empty picture; then, and on other platforms, the window draws itself into the image.
    if (QGuiApplication::platformName() == "xcb") {
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!screen.isNull()) return screen.toImage();
    }
    return window.grab().toImage();
}

uint64_t ValuesSent(CMeasureFixture& m) { return m.fx.Sim().Monitor().State().valuesSent; }

// The simulated monitor keeps sending: more values arrive within a while.
bool StreamRuns(CMeasureFixture& m) {
    // At least four more values must be sent: from 10 the count has to reach 14. A stream that has
    // stopped costs the full 3 s before the answer is false.
    const uint64_t before = ValuesSent(m);
    return PumpUntil([&] { return ValuesSent(m) > before + 3; }, 3000);
}

struct ScreenCase {
    int family;
    const char* head;
    const char* picture;
    int firstRange, secondRange;  // entries of the range list
};

class MeasurePageOnScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(MeasurePageOnScreen, WavelengthAndRangeChangeThroughThePage) {
    const ScreenCase& c = GetParam();
    CMeasureFixture m(c.family, c.head);
    ASSERT_TRUE(m.Connected());
    CMainFrame& frame = m.fx.Frame();
    frame.resize(1400, 860);
    frame.raise();
    frame.activateWindow();
    (void)QTest::qWaitForWindowActive(&frame, 3000);
    // Checked before anything is changed, so that a stream which stops later can be put down to
    // the change.
    ASSERT_TRUE(StreamRuns(m));

    // Wavelength: a click into the field, the number typed, Return.
    QLineEdit* wavelength = m.panel->Edit(M::IDC_WAVELENGTH);
    QTest::mouseClick(wavelength, Qt::LeftButton);
    // Selects the old number, so that the typed one replaces it.
    QTest::keyClick(wavelength, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(wavelength, "1550");
    QTest::keyClick(wavelength, Qt::Key_Return);
    ASSERT_TRUE(m.fx.Sim().Monitor().WaitForCommand("*PWC01550", 5000));
    WaitForExchanges(frame);
    // The command being in the log does not yet mean the simulator has applied it, so its state is
    // waited for as well.
    ASSERT_TRUE(PumpUntil([&] { return m.fx.Sim().Monitor().State().wavelength == 1550; }));
    EXPECT_EQ(m.Ch().CurrentWavelength(), 1550);

    // Range: two entries of the list, one after the other.
    QComboBox* ranges = m.panel->List(M::IDC_RANGE_LIST);
    ChooseWithEvents(ranges, c.firstRange);
    WaitForExchanges(frame);
    int current = 0, lowest = 0, highest = 0;
    // Fills its three arguments. Entry 0 of the list is the heading, so the chosen entry 2 must be
    // row lowest + 1.
    m.Ch().GetScaleLimits(current, lowest, highest);
    EXPECT_EQ(current, lowest + c.firstRange - 1);
    ASSERT_TRUE(PumpUntil([&] { return !m.fx.Sim().Monitor().State().autoRange; }));
    EXPECT_EQ(m.fx.Sim().Monitor().State().range, lowest + c.firstRange - 1);
    if (m.Ch().m_nHeadType == HEAD_ENERGY) {
        // Pulses far below the trigger level of the range go unseen.
        QTest::qWait(300);
        EXPECT_FALSE(StreamRuns(m)) << "the 3 J range still shows 2.5 mJ pulses";
    }
    ChooseWithEvents(ranges, c.secondRange);
    WaitForExchanges(frame);
    ASSERT_TRUE(PumpUntil([&] { return m.fx.Sim().Monitor().State().range == lowest + c.secondRange - 1; }));
    // The second range is small enough for the pulses to be seen again, which shows that the
    // silence came from the range and not from a broken link.
    EXPECT_TRUE(StreamRuns(m));
    EXPECT_EQ(m.Ch().GetScaleIndex(), lowest + c.secondRange - 1);
    EXPECT_TRUE(m.NewMessages().isEmpty()) << m.fx.m_ui.Messages().join("|").toStdString();

    PumpUntil([] { return false; }, 400);  // a few repaints with the new settings
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    const QString base = QString(KESTRAVA_ARTIFACT_DIR) + "/" + c.picture;
    EXPECT_TRUE(Picture(frame).save(base + ".png"));
    EXPECT_TRUE(m.panel->grab().save(base + "-page.png"));
}

INSTANTIATE_TEST_SUITE_P(Heads, MeasurePageOnScreen,
                         ::testing::Values(ScreenCase{FAMILY_TALVEN, "power", "measure-page-power", 2, 7},
                                           ScreenCase{FAMILY_QUILLON, "energy", "measure-page-energy", 13, 8}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             // The head alone serves as the name, which works as long as no two
                             // rows have the same head.
                             return std::string(info.param.head);
                         });

}  // namespace
