// The "Acquisition" page and the statistics settings panels on a simulated
// monitor: values typed into their fields and committed with Enter, Tab and
// a click, the refusals with their limits, the sub-panel each mode shows,
// the file choice, stamps and statistics choice, an acquisition started
// from the ribbon that writes what the page set, a fixed statistics run
// that ends on time, the values of a loaded snapshot, and the page's
// scrolling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "GuiTestSupport.h"
#include "app/core/StatisticsCommands.h"
#include "app/gui/ColoredTabCtrl.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "display/BitmapCapture.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "panels/SettingsPages.h"
#include "panels/TabSetAcquisition.h"
#include "panels/TabSettingsStats.h"
#include "widgets/Resource.h"
#include "widgets/XGroupBox.h"

namespace {

using A = CTabSetAcquisition;
using P = CTabSetAcquisitionPower;
using E = CTabSetAcquisitionEnergy;
using S = CTabSettingsStats;
using SE = CTabSettingsStatsEnergy;

// The acquisition and statistics settings of a fresh program.
void ResetAcquisitionSettings(CMonitorChannel& ch) {
    // The channel comes from MainChannel() and outlives a test, so values left by one test would
    // show up in the next. The tests count on the exact defaults set here: 10 samples a second, 10
    // minutes, 10000 pulses, and for the statistics 1 minute or 100 pulses.
    ch.m_bAcqTimeColumns = ch.m_bAcqIndex = ch.m_bAcqDate = ch.m_bAcqSecond = false;
    ch.m_rateUnit = RateUnit::Second;
    ch.m_bAcqMeasurement = true;
    ch.m_nAcqRate = 10;
    // The duration is kept as four separate parts, not as one sum. The 10 in the minutes is what
    // "Same as the acquisition" later copies to the statistics minutes.
    ch.m_nAcqDays = 0, ch.m_nAcqHours = 0, ch.m_nAcqMinutes = 10, ch.m_nAcqSeconds = 0;
    ch.m_strPowerFile.clear();
    ch.m_bEnergyTimeColumns = ch.m_bEnergyIndex = ch.m_bEnergyDate = ch.m_bEnergySecond = false;
    ch.m_bEnergyMeasurement = true;
    ch.m_nPulseDecimation = 1;
    // This total is the source of the 10000 that "Same as the acquisition" is expected to put into
    // m_nStatPulses.
    ch.m_nPulseTotal = 10000;
    ch.m_strEnergyFile.clear();
    // Not continuous means a run of fixed length. A test that waits for a run to end needs this
    // flag off.
    ch.m_bStatPowerContinuous = ch.m_bStatPowerSave = false;
    ch.m_nStatDays = 0, ch.m_nStatHours = 0, ch.m_nStatMinutes = 1, ch.m_nStatSeconds = 0;
    ch.m_strStatPowerFile.clear();
    ch.m_bStatEnergyContinuous = ch.m_bStatEnergySave = false;
    ch.m_nStatPulses = 100;
    ch.m_strStatEnergyFile.clear();
    // Clears the three flags that can override the mode code when a panel is chosen. The code
    // itself is left as it is, so a test that changes it puts it back.
    ch.UpdateMode([](MeasureModeState& m) { m.fluence = m.irradiance = m.averagingRun = false; });
}

using Commit = EditCommit;
// Short names that keep the case tables readable. The three ways to commit are mixed in the tables
// because a refused value must keep its field focused whichever way the user tried to leave it.
constexpr EditCommit ENTER = EditCommit::Enter, TAB = EditCommit::Tab, CLICK = EditCommit::Click;

// Types text into an edit of a panel (replacing its content) and commits it.
void Type(CEntryPanel* panel, int id, const QString& text, EditCommit commit) {
    // The ASSERT below returns from this helper, not from the calling test. With an unknown id the
    // failure is recorded and the test carries on with its next line.
    QLineEdit* edit = panel->Edit(id);
    ASSERT_NE(edit, nullptr) << id;
    TypeAndCommit(edit, text, commit, panel, QPoint(2, 2));
    // Lets queued events run before the caller looks at the channel, the focus or the messages.
    QCoreApplication::processEvents();
}

// A Qt check box reacts to the mouse over its indicator and label, which may cover just the left
// part of a wide control. A click in the middle could miss it.
void Click(QWidget* w) { ClickNearLeft(w); }

// The texts of every label, button and group box under a widget.
QStringList Texts(QWidget* root) {
    // findChildren descends through all levels and also finds hidden widgets, so a text counts
    // even if its control is not shown. The list is ordered by kind of widget, not by position, so
    // callers test it with contains().
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) out << l->text();
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // search covers them.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) out << b->text();
    for (QGroupBox* g : root->findChildren<QGroupBox*>()) out << g->title();
    return out;
}

// The frame connected to a simulated monitor, with its Acquisition page
// showing a sub-panel.
class CAcquisitionFixture {
public:
    // A clock scale of 0.05 makes a simulated second last 50 ms, so a 20 s acquisition takes about
    // one real second. A test that needs the real pace passes 1.0.
    explicit CAcquisitionFixture(int family = FAMILY_TALVEN, const std::string& head = "power",
                                 double clockScale = 0.05)
        : fx(nullptr, clockScale) {
        // The reset comes before the simulator starts and the page is opened, so that the page
        // first reads the defaults and not what an earlier test left.
        ResetAcquisitionSettings(MainChannel());
        fx.StartSimulator(family, head);
        fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
        WaitForExchanges(fx.Frame());
        fx.Frame().View()->SetActiveTab(SETTINGS_ACQUISITION);
        // A widget has the focus only while its window is active, and several tests check
        // hasFocus(). The result of the wait is dropped on purpose: a failed activation shows in
        // those checks.
        fx.Frame().activateWindow();
        (void)QTest::qWaitForWindowActive(&fx.Frame(), 2000);
        // The cast gives null if the tab holds another kind of page. Ready() then returns false
        // and the test stops at its first ASSERT instead of using the pointer.
        page = qobject_cast<CTabSetAcquisition*>(fx.Frame().View()->Page(SETTINGS_ACQUISITION));
        // The sub-panel appears some time after the settings are read. Running out of the 5000 ms
        // is no failure here; Ready() reports it.
        if (page) PumpUntil([this] { return page->SubPanel() != nullptr; }, 5000);
        // Takes the present count as the starting point, so messages shown while connecting do not
        // turn up in the first NewMessages().
        m_nMessages = fx.m_ui.Messages().size();
        // Answers in place of a file dialog, which would block the test. An empty m_strAnswer
        // makes it return false, the same as a cancelled dialog. The asker is static and captures
        // this fixture, so the destructor has to remove it.
        CTabSetAcquisition::SetFileAsker([this](QWidget*, QString& path) {
            ++m_nAsked;
            path = m_strAnswer;
            return !m_strAnswer.isEmpty();
        });
    }
    // Also runs when an ASSERT leaves a test in the middle of a recording. The acquisition and its
    // writer are stopped in this body, while fx still exists, because members are destroyed after
    // the body.
    ~CAcquisitionFixture() {
        CMonitorChannel& ch = MainChannel();
        StopAcquisition(ch);
        Processing(ch).m_recorder.StopWriter();
        ch.UpdateMode([](MeasureModeState& m) { m.fluence = m.irradiance = m.averagingRun = false; });
        // The installed lambda holds a pointer to this object and would dangle once the fixture is
        // gone.
        CTabSetAcquisition::SetFileAsker(nullptr);
    }
    CMonitorChannel& Ch() { return MainChannel(); }
    // The order matters: page is tested before it is dereferenced. Tests assert this first, since
    // Sub() and the direct uses of page have no check of their own.
    bool Ready() { return page && page->SubPanel() && Ch().IsConnected(); }
    // Null in a mode without a sub-panel and while disconnected. A change of mode can bring
    // another panel, so fetch the pointer again afterwards instead of keeping an old one.
    CEntryPanel* Sub() { return page->SubPanel(); }
    // The messages shown since the last call.
    QStringList NewMessages() { return TakeNewMessages(fx.m_ui, m_nMessages); }
    // The sub-panel after the page's timer has followed a change of mode.
    QString SubPanelAfterTimer() {
        // Waits a fixed time, 750 ms with the next line, because some cases expect the same panel
        // as before or none. There is then no change to wait for, and returning early could report
        // the old panel.
        QTest::qWait(400);
        // A predicate that stays false makes PumpUntil use up its whole time while events are
        // handled.
        PumpUntil([] { return false; }, 350);
        return page->SubPanel() ? page->SubPanel()->objectName() : QString("none");
    }

    // Owns the frame and thereby the page that the pointer below refers to. The page pointer is
    // borrowed and must not be deleted.
    CFrameFixture fx;
    CTabSetAcquisition* page = nullptr;
    // The path the next file choice returns; empty stands for a cancelled choice. Set it before
    // clicking the choose button.
    QString m_strAnswer;
    // Counts the calls of the file asker, so a test can tell that one click asked once.
    int m_nAsked = 0;

private:
    // How far into the message list the test has already looked.
    qsizetype m_nMessages = 0;
};

// ---------------------------------------------------------------- layout

TEST(AcquisitionPage, HasEveryCaptionOfThePageAndItsPanels) {
    // No simulator is started here, so the page is seen in its state before any settings are read.
    CFrameFixture fx;
    auto* page = qobject_cast<CTabSetAcquisition*>(fx.Frame().View()->Page(SETTINGS_ACQUISITION));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(fx.Frame().View()->TabCtrl()->tabText(SETTINGS_ACQUISITION), "Acquisition");
    EXPECT_EQ(page->SubPanel(), nullptr);  // none until a monitor's settings are read
    // Progress is shown in thousandths, so a completed acquisition stands at 1000.
    EXPECT_EQ(page->Progress()->maximum(), 1000);
    // Disabled and checked together: the user sees that raw data is saved but cannot switch it
    // off.
    EXPECT_FALSE(page->Control(A::IDC_SAVE_RAW_DATA)->isEnabled());
    EXPECT_TRUE(page->Check(A::IDC_SAVE_RAW_DATA)->isChecked());
    EXPECT_TRUE(page->Edit(A::IDC_FILE_NAME)->isReadOnly());

    // The panels are created directly, as no monitor is there to bring them up. They are children
    // of the page but live on the stack after fx, so they are destroyed first and detach
    // themselves before the page could delete them.
    CTabSetAcquisitionPower power(page);
    CTabSetAcquisitionEnergy energy(page);
    CTabSettingsStats stats(page);
    CTabSettingsStatsEnergy statsEnergy(page);
    const std::vector<std::pair<QWidget*, QStringList>> expected = {
        {page,
         {"Timestamp", "Index", "Date and Time", "Stamp In Seconds", "File", "File Name:", "...", "save Raw Data",
          "SaveStatistics", "Verify the Statistic Settings", "Progress"}},
        {&power,
         {"Acquisition", "Enter your acquisition parameters below and select your file name:", "Sample Rate :",
          "Measurement(s) each", "Second", "Minute", "Hour", "Day",
          "Enter the # of measurements per period of time.", "Duration: ", "Day(s)", "Hour(s)", "Minute(s)",
          "Second(s)"}},
        {&energy,
         {"Acquisition", "Enter your acquisition parameters below and select your file name:", "Sample Rate :",
          "1 /", "Pulse(s)", "Duration: "}},
        {&stats,
         {"Statistics Settings", "Duration:", "Continuous", "Fixed", "Enter the duration for the statistics:",
          "Day(s)", "Hour(s)", "Minute(s)", "Second(s)", "Same as the acquisition"}},
        {&statsEnergy,
         {"Statistics Settings", "Duration:", "Continuous", "Fixed", "Enter the total duration of the acquisition:",
          "Pulse(s)", "Same as the acquisition"}}};
    for (const auto& [panel, texts] : expected) {
        // Texts are compared whole, including blanks at the end: "Duration: " on the acquisition
        // panels and "Duration:" on the statistics panels are different entries. Additional texts
        // on a panel do not fail the test.
        const QStringList shown = Texts(panel);
        for (const QString& t : texts) EXPECT_TRUE(shown.contains(t)) << panel->objectName().toStdString() << ": " << t.toStdString();
    }
    // The statistics file controls are there but never shown.
    for (int id : {S::IDC_FILE_NAME, S::IDC_CHOOSE_FILE, S::IDC_UPDATE_NAME}) EXPECT_TRUE(stats.Control(id)->isHidden());
    for (int id : {SE::IDC_FILE_NAME, SE::IDC_CHOOSE_FILE, SE::IDC_UPDATE_NAME, SE::IDC_UNUSED_BUTTON})
        EXPECT_TRUE(statsEnergy.Control(id)->isHidden());
    // The group boxes in the look of the side bar.
    for (int id : {A::IDC_TIMESTAMP_GROUP, A::IDC_FILE_GROUP, A::IDC_PROGRESS_GROUP})
        EXPECT_EQ(page->Group(id)->FrameColor(), QColor(0, 79, 121)) << id;
}

// ---------------------------------------------------------------- power sub-panel

TEST(AcquisitionPage, PowerSubPanelTakesValuesWithinTheirLimitsAndRefusesTheOthers) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CEntryPanel* sub = t.Sub();
    ASSERT_EQ(sub->objectName(), "tabSetAcquisitionPower");
    CMonitorChannel& ch = t.Ch();
    // The channel's values show.
    EXPECT_EQ(sub->Edit(P::IDC_RATE)->text(), "10");
    EXPECT_EQ(sub->Edit(P::IDC_MINUTES)->text(), "10");
    EXPECT_TRUE(sub->Check(P::IDC_SECOND)->isChecked());

    // One attempt at one field. The field pointer leads into the live channel, so the table can
    // name the value to check after the commit; stored is what the channel must hold then, taken
    // or refused.
    struct Case {
        int id;
        QString text;
        Commit commit;
        QString message;  // empty: taken
        std::atomic<int>* field;
        int stored;
    };
    // The rows run in order on one panel, so the stored values build on each other: after "7" is
    // taken, the refused "11" and "0" and the empty text must all leave 7. The limits are
    // inclusive, which is why 365 days, 24 hours and 60 seconds are taken and one more is refused.
    // Empty text gets a message of its own, since there is no number to compare.
    const std::vector<Case> cases = {
        {P::IDC_RATE, "7", ENTER, "", &ch.m_nAcqRate, 7},
        {P::IDC_RATE, "11", ENTER, "Please enter a value between 1 and 10", &ch.m_nAcqRate, 7},
        {P::IDC_RATE, "0", CLICK, "Please enter a value between 1 and 10", &ch.m_nAcqRate, 7},
        {P::IDC_RATE, "", ENTER, "Enter an integer.", &ch.m_nAcqRate, 7},
        {P::IDC_RATE, "3", CLICK, "", &ch.m_nAcqRate, 3},
        {P::IDC_DAYS, "366", ENTER, "Please enter a value between 0 and 365", &ch.m_nAcqDays, 0},
        {P::IDC_DAYS, "365", TAB, "", &ch.m_nAcqDays, 365},
        {P::IDC_HOURS, "25", TAB, "Please enter a value between 0 and 24", &ch.m_nAcqHours, 0},
        {P::IDC_HOURS, "24", ENTER, "", &ch.m_nAcqHours, 24},
        {P::IDC_MINUTES, "61", CLICK, "Please enter a value between 0 and 60", &ch.m_nAcqMinutes, 10},
        {P::IDC_MINUTES, "0", ENTER, "", &ch.m_nAcqMinutes, 0},
        {P::IDC_SECONDS, "61", ENTER, "Please enter a value between 0 and 60", &ch.m_nAcqSeconds, 0},
        {P::IDC_SECONDS, "60", TAB, "", &ch.m_nAcqSeconds, 60},
    };
    for (const Case& c : cases) {
        // Names the id and the typed text in a failure, as the checks below are shared by all
        // rows.
        SCOPED_TRACE(QString("%1 <- \"%2\"").arg(c.id).arg(c.text).toStdString());
        Type(sub, c.id, c.text, c.commit);
        const QStringList messages = t.NewMessages();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        } else {
            // Comparing the whole list also catches a refusal that is reported twice.
            EXPECT_EQ(messages, QStringList{c.message});
            // The refused value stays in the field and keeps the focus.
            EXPECT_EQ(sub->Edit(c.id)->text(), c.text);
            EXPECT_TRUE(sub->Edit(c.id)->hasFocus());
            // A refused value left in the field would be reported again as soon as the next row
            // moves the focus. Typing the stored value, 7 after the refused "11", clears that and
            // shows that the field still accepts input.
            Type(sub, c.id, QString::number(c.field->load()), ENTER);  // put it right again
            EXPECT_TRUE(t.NewMessages().isEmpty());
        }
        EXPECT_EQ(c.field->load(), c.stored);
    }
}

// Changing the unit changes the meaning of a rate already entered. The test enters a rate that is
// fine per minute, switches to seconds, where it is too high, and then tries to start with it.
TEST(AcquisitionPage, SwitchingTheUnitChecksTheRateAgainstTheNewUnitAndARefusedRateStartsNothing) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    auto* sub = qobject_cast<CTabSetAcquisitionPower*>(t.Sub());
    ASSERT_NE(sub, nullptr);
    CMonitorChannel& ch = t.Ch();
    // The unit goes first, because the rate typed next is checked against the unit then in force;
    // 300 would be refused per second.
    Click(sub->Check(P::IDC_MINUTE));
    EXPECT_EQ(ch.m_rateUnit, RateUnit::Minute);
    EXPECT_EQ(sub->RateUnitSeconds(), 60);
    Type(sub, P::IDC_RATE, "300", ENTER);  // 5 per second
    EXPECT_TRUE(t.NewMessages().isEmpty());
    EXPECT_EQ(ch.m_nAcqRate, 300);

    // Back to seconds: refused when read and when written back.
    Click(sub->Check(P::IDC_SECOND));
    // One click, two checks of the same rate, so two messages: 300 a second is far above the limit
    // of 10.
    EXPECT_EQ(t.NewMessages(), QStringList({"Please enter a value between 1 and 10",
                                            "Please enter a value between 1 and 10"}));
    // The unit is switched although the rate is refused, and the channel keeps 300. Channel and
    // page now hold a pair that does not fit, which is the state the start below has to catch.
    EXPECT_EQ(ch.m_rateUnit, RateUnit::Second);
    EXPECT_TRUE(sub->Check(P::IDC_SECOND)->isChecked());
    EXPECT_FALSE(sub->Check(P::IDC_MINUTE)->isChecked());
    EXPECT_EQ(ch.m_nAcqRate, 300);

    // Start Acquisition reads the page first: the refused rate starts nothing.
    QTemporaryDir dir;
    // With a file chosen, the rate is left as the reason for not starting.
    t.m_strAnswer = dir.filePath("refused.csv");
    Click(t.page->Button(A::IDC_CHOOSE_FILE));
    // The click took the focus from the refused rate, which said so again.
    t.NewMessages();
    t.fx.Frame().Ribbon()->Trigger(ID_START_ACQUISITION);
    WaitForExchanges(t.fx.Frame());
    // Exactly one message: the start checks the page once and stops there.
    EXPECT_EQ(t.NewMessages(), QStringList{"Please enter a value between 1 and 10"});
    EXPECT_FALSE(ch.m_bRecording);
    // The refusal comes before the file is opened, so not even an empty file may be left behind.
    EXPECT_FALSE(QFile::exists(t.m_strAnswer));
}

// For this family the limit is the channel's m_nMaxRate instead of 10. The test tries the limit
// itself, one above it, and the same speed expressed per minute.
TEST(AcquisitionPage, StreamRateOfAQuillonZrBoundsItsSamplesPerUnit) {
    CAcquisitionFixture t(FAMILY_QUILLON_ZR);
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    auto* sub = qobject_cast<CTabSetAcquisitionPower*>(t.Sub());
    ASSERT_NE(sub, nullptr);
    const int rate = ch.m_nMaxRate;
    // If the maximum were 10 or less, the test could not tell this limit from the one of the other
    // monitor.
    ASSERT_GT(rate, 10);
    Type(sub, P::IDC_RATE, QString::number(rate), ENTER);
    EXPECT_EQ(ch.m_nAcqRate, rate);
    Type(sub, P::IDC_RATE, QString::number(rate + 1), ENTER);
    EXPECT_EQ(t.NewMessages(), QStringList{QString("Please enter a value between 1 and %1").arg(rate)});
    // Puts a valid rate back first. The click on the unit takes the focus from the field, and a
    // refused rate there would bring up another message.
    Type(sub, P::IDC_RATE, QString::number(rate), ENTER);
    Click(sub->Check(P::IDC_MINUTE));
    // Sixty times the rate per minute is the same speed, so it lies just on the limit: with a
    // maximum of 1000 a second, 60000 a minute must be taken.
    Type(sub, P::IDC_RATE, QString::number(60 * rate), TAB);
    EXPECT_EQ(ch.m_nAcqRate, 60 * rate);
    // Disconnecting reads the page without the limits of a monitor that went.
    t.fx.Frame().ToggleConnection();
    // The field still holds 60 times the maximum. No message may appear when it is read after the
    // monitor has gone.
    WaitForExchanges(t.fx.Frame());
    EXPECT_TRUE(t.NewMessages().isEmpty());
}

// ---------------------------------------------------------------- modes

TEST(AcquisitionPage, SubPanelFollowsTheModeAndThePageChoicesCarryOver) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    ASSERT_EQ(ch.Mode().code, MODE_POWER);
    // Choices made in power mode.
    QTemporaryDir dir;
    t.m_strAnswer = dir.filePath("carried.csv");
    Click(t.page->Button(A::IDC_CHOOSE_FILE));
    Click(t.page->Check(A::IDC_TIMESTAMP));
    Click(t.page->Check(A::IDC_DATE));
    // A choice is stored in the block of the mode in force, here power. The energy flag is still
    // off, which is what makes the later check of the carry-over meaningful.
    EXPECT_TRUE(ch.m_bAcqDate);
    EXPECT_FALSE(ch.m_bEnergyDate);

    // A mode with its three flags and the object name of the panel expected for it; "none" stands
    // for no panel.
    struct Case {
        int mode;
        bool averaging, fluence, irradiance;
        QString panel;
    };
    // Each row starts from the panel the previous one left. The flags outrank the code: fluence
    // brings the energy panel in power mode, and an averaging run brings the power panel in energy
    // mode. Single shot power belongs to the energy panel in spite of its name, and average power
    // has no panel at all.
    const std::vector<Case> cases = {
        {MODE_ENERGY, false, false, false, "tabSetAcquisitionEnergy"},
        {MODE_SINGLE_SHOT_POWER, false, false, false, "tabSetAcquisitionEnergy"},
        {MODE_AVERAGE_POWER, false, false, false, "none"},
        {MODE_DBM, false, false, false, "tabSetAcquisitionPower"},
        {MODE_SINGLE_SHOT_ENERGY, false, false, false, "tabSetAcquisitionEnergy"},
        {MODE_POWER, false, false, true, "tabSetAcquisitionPower"},
        {MODE_POWER, false, true, false, "tabSetAcquisitionEnergy"},
        {MODE_ENERGY, true, false, false, "tabSetAcquisitionPower"},
        {MODE_POWER, false, false, false, "tabSetAcquisitionPower"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.toStdString() + " for mode " + std::to_string(c.mode));
        // Flags and code are set in one call, so the test itself does not create a mixture of two
        // rows for the page's timer to follow.
        ch.UpdateMode([&](MeasureModeState& m) {
            m.averagingRun = c.averaging;
            m.fluence = c.fluence;
            m.irradiance = c.irradiance;
            m.code = c.mode;
        });
        EXPECT_EQ(t.SubPanelAfterTimer(), c.panel);
        // Holds for the first row alone; the later energy row has an averaging run and shows the
        // power panel. The energy date was off before the loop, so finding it on proves that the
        // choice was carried over.
        if (c.mode == MODE_ENERGY && !c.averaging) {
            // The page's choices went into the energy block and show again.
            EXPECT_EQ(QString::fromStdString(ch.m_strEnergyFile), t.m_strAnswer);
            EXPECT_TRUE(ch.m_bEnergyTimeColumns);
            EXPECT_TRUE(ch.m_bEnergyDate);
            EXPECT_TRUE(t.page->Check(A::IDC_DATE)->isChecked());
        }
    }
    // In fluence mode the page's choices stay off the channel.
    ch.UpdateMode([](MeasureModeState& m) {
        // The code stays at power and the flag alone brings the energy panel, so neither block is
        // plainly the right one for the page's choices.
        m.fluence = true;
        m.code = MODE_POWER;
    });
    EXPECT_EQ(t.SubPanelAfterTimer(), "tabSetAcquisitionEnergy");
    // The index box can be clicked because "Timestamp" was switched on at the start. Both blocks
    // are checked, since a store into either would be wrong.
    Click(t.page->Check(A::IDC_INDEX));
    EXPECT_FALSE(ch.m_bAcqIndex);
    EXPECT_FALSE(ch.m_bEnergyIndex);
    ch.UpdateMode([](MeasureModeState& m) { m.fluence = false; });
    EXPECT_EQ(t.SubPanelAfterTimer(), "tabSetAcquisitionPower");

    // Disconnected, the page has no sub-panel.
    t.fx.Frame().ToggleConnection();
    WaitForExchanges(t.fx.Frame());
    EXPECT_EQ(t.SubPanelAfterTimer(), "none");
    EXPECT_TRUE(t.NewMessages().isEmpty());
}

// Both pulse fields start at 1, but their upper limits differ by a factor of ten: 1000000 for the
// decimation, 10000000 for the total. The values tried lie on a limit or one beyond it.
TEST(AcquisitionPage, EnergySubPanelChecksTheDecimationAndTheTotal) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    ch.SetModeCode(MODE_ENERGY);
    // Setting the code does not swap the panel at once; the page's timer does that. The panel must
    // be fetched after this wait.
    ASSERT_EQ(t.SubPanelAfterTimer(), "tabSetAcquisitionEnergy");
    CEntryPanel* sub = t.Sub();
    EXPECT_EQ(sub->Edit(E::IDC_DECIMATION)->text(), "1");
    EXPECT_EQ(sub->Edit(E::IDC_TOTAL)->text(), "10000");
    Type(sub, E::IDC_DECIMATION, "0", TAB);
    EXPECT_EQ(t.NewMessages(), QStringList{"Please enter a value between 1 and 1000000"});
    // Tab would normally move on to the next field; a refusal has to bring the focus back.
    EXPECT_TRUE(sub->Edit(E::IDC_DECIMATION)->hasFocus());
    EXPECT_EQ(ch.m_nPulseDecimation, 1);
    Type(sub, E::IDC_DECIMATION, "1000000", TAB);
    EXPECT_EQ(ch.m_nPulseDecimation, 1000000);
    Type(sub, E::IDC_TOTAL, "10000001", CLICK);
    EXPECT_EQ(t.NewMessages(), QStringList{"Please enter a value between 1 and 10000000"});
    EXPECT_EQ(ch.m_nPulseTotal, 10000);
    // Replaces the refused total, so nothing is left in the field that a later change of focus
    // could report.
    Type(sub, E::IDC_TOTAL, "25", ENTER);
    EXPECT_EQ(ch.m_nPulseTotal, 25);
    EXPECT_TRUE(t.NewMessages().isEmpty());
    // ResetAcquisitionSettings does not touch the mode code, so it is put back here.
    ch.SetModeCode(MODE_POWER);
}

// ---------------------------------------------------------------- page actions

TEST(AcquisitionPage, FileChoiceStampsAndSaveStatistics) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    CTabSetAcquisition* page = t.page;

    // Statistics need a file first: the box waits for one, and is refused
    // should a click reach it anyway.
    EXPECT_FALSE(page->Control(A::IDC_SAVE_STATISTICS)->isEnabled());
    // click() does nothing on a disabled button, so the box is enabled by force. No events are
    // handled between the two calls, so the page cannot disable it again in between.
    page->Control(A::IDC_SAVE_STATISTICS)->setEnabled(true);
    page->Check(A::IDC_SAVE_STATISTICS)->click();
    EXPECT_EQ(t.NewMessages(), QStringList{"Select a file before applying the settings to the statistics"});
    // The click had already ticked the box; the refusal has to take the tick back as well as leave
    // the channel alone.
    EXPECT_FALSE(page->Check(A::IDC_SAVE_STATISTICS)->isChecked());
    EXPECT_FALSE(ch.m_bStatPowerSave);

    // The chosen file goes to the four file names of the channel.
    QTemporaryDir dir;
    t.m_strAnswer = dir.filePath("run.acq");
    Click(page->Button(A::IDC_CHOOSE_FILE));
    EXPECT_EQ(t.m_nAsked, 1);
    EXPECT_EQ(page->Edit(A::IDC_FILE_NAME)->text(), t.m_strAnswer);
    // Power and energy, acquisition and statistics each have a file name of their own. One choice
    // sets the four, so a change of mode does not lose the file.
    for (const std::string* name : {&ch.m_strPowerFile, &ch.m_strEnergyFile, &ch.m_strStatPowerFile,
                                    &ch.m_strStatEnergyFile})
        EXPECT_EQ(QString::fromStdString(*name), t.m_strAnswer);
    // The page enables the box a little later, not within the click on the file button. A mouse
    // click before that would be ignored.
    PumpUntil([&] { return page->Control(A::IDC_SAVE_STATISTICS)->isEnabled(); }, 1000);
    Click(page->Check(A::IDC_SAVE_STATISTICS));
    EXPECT_TRUE(ch.m_bStatPowerSave);
    EXPECT_TRUE(ch.m_bStatEnergySave);

    // The stamps wait for "Timestamp"; switching it off clears them.
    PumpUntil([] { return false; }, 150);
    // The wait before this gives the page time to enable the stamps wrongly; checking at once
    // would prove little.
    EXPECT_FALSE(page->Control(A::IDC_INDEX)->isEnabled());
    Click(page->Check(A::IDC_TIMESTAMP));
    PumpUntil([&] { return page->Control(A::IDC_INDEX)->isEnabled(); }, 1000);
    Click(page->Check(A::IDC_INDEX));
    Click(page->Check(A::IDC_SECONDS));
    EXPECT_TRUE(ch.m_bAcqTimeColumns && ch.m_bAcqIndex && ch.m_bAcqSecond);
    EXPECT_FALSE(ch.m_bAcqDate);
    Click(page->Check(A::IDC_TIMESTAMP));
    // Index and seconds were on and must go off together with "Timestamp", or they would remain
    // set with boxes the user cannot reach.
    EXPECT_FALSE(ch.m_bAcqTimeColumns || ch.m_bAcqIndex || ch.m_bAcqSecond);
    EXPECT_FALSE(page->Check(A::IDC_INDEX)->isChecked());

    // A cancelled choice changes nothing.
    const QString chosen = t.m_strAnswer;
    // An empty answer plays the cancelled dialog. The old name was copied first, because the
    // checks below need it.
    t.m_strAnswer.clear();
    Click(page->Button(A::IDC_CHOOSE_FILE));
    EXPECT_EQ(page->Edit(A::IDC_FILE_NAME)->text(), chosen);
    for (const std::string* name : {&ch.m_strPowerFile, &ch.m_strEnergyFile, &ch.m_strStatPowerFile,
                                    &ch.m_strStatEnergyFile})
        EXPECT_EQ(QString::fromStdString(*name), chosen);
    EXPECT_TRUE(t.NewMessages().isEmpty());
}

// The dialog's default suffix follows its filter, in lower case.
TEST(AcquisitionPage, FileDialogSuffixFollowsTheFilter) {
    QFileDialog dialog;
    // Uses Qt's own dialog, so the result does not depend on the desktop's file dialog. It is not
    // shown or run.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    CTabSetAcquisition::ConfigureFileDialog(dialog);
    EXPECT_EQ(dialog.defaultSuffix(), "csv");
    dialog.selectNameFilter("Acquisition File (*.txt)");
    // Qt emits this signal when the user picks a filter, not for selectNameFilter(), so the test
    // emits it by hand.
    emit dialog.filterSelected("Acquisition File (*.txt)");
    EXPECT_EQ(dialog.defaultSuffix(), "txt");
    QFileDialog bitmap;
    ConfigureBitmapSaveDialog(bitmap);
    EXPECT_EQ(bitmap.defaultSuffix(), "bmp");
}

// "Continuous" drops the channel's save flag: the page shows it, and both
// ribbon starts apply the page alike (no statistics recorded by either).
TEST(AcquisitionPage, SaveStatisticsFollowsTheChannelAndBothStartsApplyThePage) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    CTabSetAcquisition* page = t.page;
    QTemporaryDir dir;
    t.m_strAnswer = dir.filePath("run.csv");
    Click(page->Button(A::IDC_CHOOSE_FILE));
    PumpUntil([&] { return page->Control(A::IDC_SAVE_STATISTICS)->isEnabled(); }, 1000);
    Click(page->Check(A::IDC_SAVE_STATISTICS));
    ASSERT_TRUE(ch.m_bStatPowerSave);

    // The host is declared before the panel pointer, so the panel is deleted first and leaves its
    // parent. In the opposite order the host would delete the panel and the pointer would delete
    // it again.
    QWidget host;
    std::unique_ptr<CEntryPanel> stats(new CTabSettingsStats(&host));
    // Fills the controls from the channel, so the click below starts from the real state.
    stats->WriteControls();
    host.show();
    Click(stats->Check(S::IDC_CONTINUOUS));
    EXPECT_FALSE(ch.m_bStatPowerSave);
    // The statistics panel changes the channel and not the page. The page picks the change up
    // later by itself, hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return !page->Check(A::IDC_SAVE_STATISTICS)->isChecked(); }, 2000));

    // This command starts the statistics and, triggered again, stops them. Had this start applied
    // an outdated tick from the page, the save flag would be back on.
    t.fx.Frame().Ribbon()->Trigger(ID_DISPLAY_PLAY);
    WaitForExchanges(t.fx.Frame());
    EXPECT_TRUE(StatisticsRunning(ch));
    EXPECT_FALSE(ch.m_bStatPowerSave);
    EXPECT_FALSE(ch.m_bRecording);
    t.fx.Frame().Ribbon()->Trigger(ID_DISPLAY_PLAY);
    WaitForExchanges(t.fx.Frame());
    // The second way to start must give the same result for the flag, this time with a recording
    // and without statistics.
    t.fx.Frame().Ribbon()->Trigger(ID_START_ACQUISITION);
    WaitForExchanges(t.fx.Frame());
    EXPECT_FALSE(ch.m_bStatPowerSave);
    EXPECT_TRUE(ch.m_bRecording);
    EXPECT_FALSE(StatisticsRunning(ch));
    // Brings the captions up to date now, so the check does not depend on when the ribbon would
    // next be refreshed.
    t.fx.Frame().UpdateCommandUi();
    EXPECT_EQ(t.fx.Frame().Ribbon()->FindButton(ID_START_ACQUISITION)->Caption(),
              "Stop Acquisition");
    // The same command stops a running acquisition, and the caption goes back with it.
    t.fx.Frame().Ribbon()->Trigger(ID_START_ACQUISITION);
    WaitForExchanges(t.fx.Frame());
    t.fx.Frame().UpdateCommandUi();
    EXPECT_EQ(t.fx.Frame().Ribbon()->FindButton(ID_START_ACQUISITION)->Caption(),
              "Start Acquisition");
    // The setting lives in the shared channel, so it is switched off again for later tests.
    ch.m_bStatPowerContinuous = false;
}

TEST(AcquisitionPage, VerifyingTheStatisticSettingsShowsTheStatisticsTabAndTheDisplayPage) {
    CFrameFixture fx;
    auto* page = qobject_cast<CTabSetAcquisition*>(fx.Frame().View()->Page(SETTINGS_ACQUISITION));
    ASSERT_NE(page, nullptr);
    fx.Frame().View()->SetActiveTab(SETTINGS_ACQUISITION);
    QCoreApplication::processEvents();
    // The button leads away from the page in two places: the settings view goes to its display tab
    // and the display bar to its statistics page. No monitor is needed for that.
    Click(page->Button(A::IDC_VERIFY_STATISTICS));
    EXPECT_TRUE(PumpUntil([&] { return fx.Frame().View()->ActiveTab() == SETTINGS_DISPLAY; }, 2000));
    EXPECT_EQ(fx.Frame().DisplayBar()->ActivePage(), DISPLAY_STATISTICS);
}

// ---------------------------------------------------------------- recording

std::vector<QStringList> ReadLines(const QString& path) {
    // Splits a recording into lines and tab-separated fields. A file that cannot be opened gives
    // an empty list, so callers check the size before they index into it.
    QFile file(path);
    std::vector<QStringList> out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QString text = QString::fromLatin1(file.readAll());
    // Empty parts are kept. List positions therefore match the lines of the file, a line that ends
    // in a tab has one more, empty field, and a final line break leaves a last entry with a single
    // empty field.
    for (const QString& line : text.split("\r\n")) out.push_back(line.split('\t'));
    return out;
}

TEST(AcquisitionPage, RibbonStartRecordsWhatThePageSet) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    CTabSetAcquisition* page = t.page;
    CEntryPanel* sub = t.Sub();
    QTemporaryDir dir;
    t.m_strAnswer = dir.filePath("page.csv");
    Click(page->Button(A::IDC_CHOOSE_FILE));
    Click(page->Check(A::IDC_TIMESTAMP));
    PumpUntil([&] { return page->Control(A::IDC_INDEX)->isEnabled(); }, 1000);
    Click(page->Check(A::IDC_INDEX));
    Click(page->Check(A::IDC_SECONDS));
    // Committed with Tab one after the other, which leaves the duration at zero except for the
    // seconds. The default of 10 minutes would otherwise be added.
    Type(sub, P::IDC_RATE, "10", TAB);
    Type(sub, P::IDC_DAYS, "0", TAB);
    Type(sub, P::IDC_HOURS, "0", TAB);
    Type(sub, P::IDC_MINUTES, "0", TAB);
    // The last field is typed but not committed: the ribbon's start reads it.
    QLineEdit* seconds = sub->Edit(P::IDC_SECONDS);
    seconds->setFocus();
    // Selects the old content so that the typed digits replace it.
    QTest::keyClick(seconds, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(seconds, "20");
    // Still the old value. This shows that the 20 found after the start was read by the start and
    // not stored while typing.
    EXPECT_EQ(ch.m_nAcqSeconds, 0);

    t.fx.Frame().Ribbon()->Trigger(ID_START_ACQUISITION);
    WaitForExchanges(t.fx.Frame());
    EXPECT_EQ(ch.m_nAcqSeconds, 20);
    EXPECT_TRUE(ch.m_bRecording);
    // While it runs the file, the stamps and the sub-panel's fields wait.
    PumpUntil([&] { return !page->Control(A::IDC_CHOOSE_FILE)->isEnabled() || !ch.m_bRecording; }, 2000);
    // The run lasts about one real second and may be over by now. The controls are then enabled
    // again and there is nothing to check.
    if (ch.m_bRecording) {
        EXPECT_FALSE(page->Control(A::IDC_TIMESTAMP)->isEnabled());
        EXPECT_FALSE(sub->Control(P::IDC_RATE)->isEnabled());
    }
    // 20 s of the fast clock.
    ASSERT_TRUE(PumpUntil([&] { return !ch.m_bRecording; }, 30000));
    // The bar follows on its own time and may reach its end shortly after the recording flag has
    // dropped.
    EXPECT_TRUE(PumpUntil([&] { return page->Progress()->value() == 1000; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return page->Control(A::IDC_CHOOSE_FILE)->isEnabled(); }, 2000));
    EXPECT_TRUE(PumpUntil([&] { return t.fx.m_ui.Messages().contains("The acquisition has completed successfully"); }));

    const std::vector<QStringList> lines = ReadLines(t.m_strAnswer);
    ASSERT_GT(lines.size(), 19u);
    EXPECT_EQ(lines[13].join('\t'), "Sample Rate:\t10 per Second");
    // Days, hours, minutes and seconds, two digits each.
    EXPECT_EQ(lines[14].join('\t'), "Total Duration:\t00:00:00:20");
    EXPECT_EQ(lines[17].join('\t'), "Index\tSecond\tMeasurement\t");
    // One line per 100 ms for 20 s and the line that completes it (a writer
    // woken late on a busy machine may end a line or two early).
    std::vector<QStringList> data(lines.begin() + 19, lines.end());
    while (!data.empty() && data.back().join("").isEmpty()) data.pop_back();
    // 20 s at 10 lines a second give 200 lines, and the completing line makes 201. The lower bound
    // leaves room for a writer that ends two lines early.
    EXPECT_GE(data.size(), 199u);
    EXPECT_LE(data.size(), 201u);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(data[i].size(), 4) << i;  // three columns, each ending in a tab
        // The index starts at 0 and rises by one per line, so a lost or doubled line shows at
        // once.
        EXPECT_EQ(data[i][0].toInt(), static_cast<int>(i));
    }
}

// A QUILLON-ZR turbo acquisition writes seconds since the acquisition's
// start in the Second column, as every family does: rising, within the
// duration, many lines a second.
TEST(AcquisitionPage, QuillonZrTurboWritesSecondsSinceTheStart) {
    // At the real pace: thousands of frames a second on a loaded machine.
    CAcquisitionFixture t(FAMILY_QUILLON_ZR, "power", 1.0);
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    CTabSetAcquisition* page = t.page;
    if (ch.m_bAutoScale) ch.SetAutoScale(false);
    t.fx.Frame().Ribbon()->Trigger(ID_TURBO);
    WaitForExchanges(t.fx.Frame());
    // The stream flag tells that the switch to turbo has taken effect; starting earlier would
    // record in the normal way. A failure prints the messages shown so far.
    ASSERT_TRUE(PumpUntil([&] { return ch.m_bBinaryStream.load(); }, 3000))
        << t.NewMessages().join("|").toStdString();
    QTemporaryDir dir;
    t.m_strAnswer = dir.filePath("turbo.csv");
    Click(page->Button(A::IDC_CHOOSE_FILE));
    Click(page->Check(A::IDC_TIMESTAMP));
    PumpUntil([&] { return page->Control(A::IDC_SECONDS)->isEnabled(); }, 1000);
    Click(page->Check(A::IDC_SECONDS));
    // Fetched after the switch to turbo, since the panel may have been replaced. During a change
    // there can be none for a moment.
    PumpUntil([&] { return t.Sub() != nullptr; }, 3000);
    CEntryPanel* sub = t.Sub();
    ASSERT_NE(sub, nullptr);
    Type(sub, P::IDC_DAYS, "0", TAB);
    Type(sub, P::IDC_HOURS, "0", TAB);
    Type(sub, P::IDC_MINUTES, "0", TAB);
    // At a clock scale of 1.0 this is two real seconds.
    Type(sub, P::IDC_SECONDS, "2", TAB);
    t.fx.Frame().Ribbon()->Trigger(ID_START_ACQUISITION);
    WaitForExchanges(t.fx.Frame());
    ASSERT_TRUE(ch.m_bRecording) << t.NewMessages().join("|").toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !ch.m_bRecording; }, 30000));

    const std::vector<QStringList> lines = ReadLines(t.m_strAnswer);
    // The column line is searched for, so the test does not depend on the number of lines above
    // it. If it is not found, header ends up equal to the size and the next ASSERT fails.
    size_t header = 0;
    while (header < lines.size() && lines[header].join('\t') != "Second\tMeasurement\t") ++header;
    ASSERT_LT(header, lines.size());
    std::vector<double> seconds;
    // Two columns, each ending in a tab, give three fields. The empty last line has one and is
    // skipped.
    for (size_t i = header + 1; i < lines.size(); ++i)
        if (lines[i].size() == 3) seconds.push_back(lines[i][0].toDouble());
    // More than 20 lines in 2 s means more than 10 a second.
    ASSERT_GT(seconds.size(), 20u);
    // Equal neighbours are allowed, since two close lines may be written with the same time; going
    // back is not.
    for (size_t i = 1; i < seconds.size(); ++i) ASSERT_GE(seconds[i], seconds[i - 1]) << i;
    EXPECT_GE(seconds.front(), 0.0);
    // Half a second of slack over the 2 s. A time of day or a time since the connection was made
    // would normally lie well above it.
    EXPECT_LE(seconds.back(), 2.5);
    t.fx.Frame().Ribbon()->Trigger(ID_TURBO);
    WaitForExchanges(t.fx.Frame());
}

// ---------------------------------------------------------------- snapshots

TEST(AcquisitionPage, ShowsTheValuesOfALoadedSnapshot) {
    QTemporaryDir data;
    // Kept so it can be put back at the end; the environment belongs to the whole process and
    // would otherwise affect later tests.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Points the user data folder at a temporary one before the frame is created, so the saved
    // snapshot does not land in the real folder.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    {
        // Lives in a block of its own, so the frame is gone before the variable is restored and
        // the temporary folder removed.
        CAcquisitionFixture t;
        ASSERT_TRUE(t.Ready());
        CMonitorChannel& ch = t.Ch();
        CTabSetAcquisition* page = t.page;
        t.m_strAnswer = data.filePath("saved.csv");
        Click(page->Button(A::IDC_CHOOSE_FILE));
        Click(page->Check(A::IDC_TIMESTAMP));
        // The saved state has three marks: saved.csv, timestamps on and a rate of 4.
        Type(t.Sub(), P::IDC_RATE, "4", ENTER);
        t.fx.Frame().Ribbon()->Trigger(ID_SAVE_SETTINGS);
        WaitForExchanges(t.fx.Frame());
        EXPECT_EQ(t.NewMessages(), QStringList{"Your settings has been saved."});

        // All three marks are changed, so each check after the load can fail on its own:
        // other.csv, timestamps off, a rate of 9.
        t.m_strAnswer = data.filePath("other.csv");
        Click(page->Button(A::IDC_CHOOSE_FILE));
        Click(page->Check(A::IDC_TIMESTAMP));
        Type(t.Sub(), P::IDC_RATE, "9", ENTER);
        ASSERT_EQ(ch.m_nAcqRate, 9);

        t.fx.Frame().Ribbon()->Trigger(ID_LOAD_SETTINGS);
        WaitForExchanges(t.fx.Frame());
        // Channel and controls are both checked, because the load has to reach the page as well as
        // the settings behind it.
        EXPECT_EQ(ch.m_nAcqRate, 4);
        EXPECT_EQ(QString::fromStdString(ch.m_strPowerFile), data.filePath("saved.csv"));
        EXPECT_EQ(page->Edit(A::IDC_FILE_NAME)->text(), data.filePath("saved.csv"));
        EXPECT_TRUE(page->Check(A::IDC_TIMESTAMP)->isChecked());
        EXPECT_EQ(t.Sub()->Edit(P::IDC_RATE)->text(), "4");
        // The page's next store keeps them.
        PumpUntil([] { return false; }, 400);
        // The page writes its controls to the channel from time to time. Had they kept the old
        // state, other.csv would be back by now.
        EXPECT_EQ(QString::fromStdString(ch.m_strPowerFile), data.filePath("saved.csv"));
        EXPECT_TRUE(ch.m_bAcqTimeColumns);
    }
    // qgetenv returns an empty array both for an unset and for an empty variable; the two cases
    // are treated alike and the variable is removed.
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);
}

// ---------------------------------------------------------------- scrolling

TEST(AcquisitionPage, ScrollsWhenSmallerThanItsTemplate) {
    CFrameFixture fx;
    CTabSetAcquisition page;
    const QSize tmpl = page.TemplateSize();
    // The test shrinks the page to 300 pixels later. A template no higher than that would leave
    // nothing to scroll.
    ASSERT_GT(tmpl.height(), 300);
    page.resize(tmpl.width() + 100, tmpl.height() + 200);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.VerticalBar()->maximum(), 0);
    EXPECT_FALSE(page.VerticalBar()->isEnabled());

    page.resize(300, 300);
    QCoreApplication::processEvents();
    // The range is what does not fit: the template's height less the visible height, which the
    // horizontal bar reduces. With a template of 500 and a bar of 15 that is 500 - 285 = 215,
    // giving a page step of 21 and a single step of 8.
    const int range = tmpl.height() - (300 - page.HorizontalBar()->height());
    EXPECT_EQ(page.VerticalBar()->maximum(), range);
    EXPECT_EQ(page.VerticalBar()->pageStep(), range / 10);
    EXPECT_EQ(page.VerticalBar()->singleStep(), range / 25);
    EXPECT_GT(page.HorizontalBar()->maximum(), 0);
    // An angle of -120 is one notch of a common wheel, turned down. It is expected to move 15
    // single steps, so 15 * 8 = 120 pixels with the numbers above.
    QWheelEvent down(QPointF(50, 50), page.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&page, &down);
    EXPECT_EQ(page.VerticalBar()->value(), std::min(range, 15 * (range / 25)));
    // Scrolling moves the body up inside the page, so its position is the negative of the bar's
    // value.
    EXPECT_EQ(page.Body()->y(), -page.VerticalBar()->value());
}

// ---------------------------------------------------------------- statistics panels

TEST(StatisticsPanels, AreChosenByTheModeFlags) {
    // A mode with its flags; power tells whether the power panel is expected rather than the
    // energy panel.
    struct Case {
        int mode;
        bool averaging, fluence, irradiance, power;
    };
    // Without flags the code decides, and MODE_NONE falls to the energy panel. Averaging or
    // irradiance gives the power panel even in energy mode, fluence the energy panel even in power
    // mode. The last row sets fluence and irradiance together: irradiance wins.
    const std::vector<Case> cases = {
        {MODE_POWER, false, false, false, true},       {MODE_MOVING_AVERAGE, false, false, false, true},
        {MODE_DBM, false, false, false, true},         {MODE_IRRADIANCE, false, false, false, true},
        {MODE_ENERGY, false, false, false, false},     {MODE_SINGLE_SHOT_ENERGY, false, false, false, false},
        {MODE_SINGLE_SHOT_POWER, false, false, false, false}, {MODE_AVERAGE_POWER, false, false, false, false},
        {MODE_NONE, false, false, false, false},       {MODE_ENERGY, true, false, false, true},
        {MODE_POWER, false, true, false, false},       {MODE_ENERGY, false, true, true, true},
    };
    QWidget host;
    for (const Case& c : cases) {
        // A new channel for each row, so no flag is left over from the row before and the shared
        // channel stays untouched.
        CMonitorChannel ch;
        ch.UpdateMode([&](MeasureModeState& m) {
            m.code = c.mode;
            m.averagingRun = c.averaging;
            m.fluence = c.fluence;
            m.irradiance = c.irradiance;
        });
        EXPECT_EQ(UsesPowerStatisticsPanel(ch), c.power) << c.mode;
        std::unique_ptr<CEntryPanel> panel(CreateStatisticsSettingsPanel(ch, &host));
        EXPECT_EQ(panel->objectName(), c.power ? "tabSettingsStats" : "tabSettingsStatsEnergy") << c.mode;
        // The panel must sit inside the host as a child and not open as a window of its own.
        EXPECT_FALSE(panel->isWindow());
    }
}

TEST(StatisticsPanels, DurationChecksContinuousOrFixedAndSameAsTheAcquisition) {
    CFrameFixture fx;
    // The panels below are given a parent but no channel; they work on this shared one.
    CMonitorChannel& ch = MainChannel();
    ResetAcquisitionSettings(ch);
    QWidget host;
    host.resize(600, 400);
    std::unique_ptr<CEntryPanel> power(new CTabSettingsStats(&host));
    power->WriteControls();
    host.show();
    // Messages already shown are skipped by counting from here.
    const qsizetype before = fx.m_ui.Messages().size();
    EXPECT_EQ(power->Edit(S::IDC_MINUTES)->text(), "1");
    EXPECT_FALSE(power->Check(S::IDC_CONTINUOUS)->isChecked());
    EXPECT_TRUE(power->Check(S::IDC_FIXED)->isChecked());

    Type(power.get(), S::IDC_HOURS, "25", ENTER);
    EXPECT_EQ(fx.m_ui.Messages().mid(before), QStringList{"Please enter a value between 0 and 24"});
    EXPECT_EQ(ch.m_nStatHours, 0);
    EXPECT_EQ(power->Edit(S::IDC_HOURS)->text(), "25");
    // The hours come first because that field still holds the refused 25. Leaving it for another
    // field would bring the message again.
    for (int id : {S::IDC_HOURS, S::IDC_DAYS, S::IDC_MINUTES}) Type(power.get(), id, "0", TAB);
    Type(power.get(), S::IDC_SECONDS, "0", ENTER);
    // Still one message: a duration of zero in all four fields is accepted here, since 0 lies
    // within the limits of each.
    EXPECT_EQ(fx.m_ui.Messages().size(), before + 1);
    EXPECT_EQ(ch.m_nStatMinutes, 0);

    // Continuous switches the save flag off; Fixed leaves it.
    ch.m_bStatPowerSave = true;
    Click(power->Check(S::IDC_CONTINUOUS));
    EXPECT_TRUE(ch.m_bStatPowerContinuous);
    EXPECT_FALSE(ch.m_bStatPowerSave);
    EXPECT_FALSE(power->Check(S::IDC_FIXED)->isChecked());
    // Switched on again because "Continuous" has just cleared it; only then can the next click
    // show that "Fixed" leaves it alone.
    ch.m_bStatPowerSave = true;
    Click(power->Check(S::IDC_FIXED));
    EXPECT_FALSE(ch.m_bStatPowerContinuous);
    EXPECT_TRUE(ch.m_bStatPowerSave);
    EXPECT_FALSE(power->Check(S::IDC_CONTINUOUS)->isChecked());
    // Clicking the checked "Fixed" again toggles as well: the boxes stay opposite.
    Click(power->Check(S::IDC_FIXED));
    EXPECT_TRUE(ch.m_bStatPowerContinuous);
    EXPECT_TRUE(power->Check(S::IDC_CONTINUOUS)->isChecked());
    EXPECT_FALSE(power->Check(S::IDC_FIXED)->isChecked());

    // The acquisition's duration (its defaults: 10 minutes).
    Click(power->Button(S::IDC_SAME_AS_ACQUISITION));
    EXPECT_EQ(ch.m_nStatMinutes, 10);
    EXPECT_EQ(power->Edit(S::IDC_MINUTES)->text(), "10");

    // Pulses for energy-type modes.
    std::unique_ptr<CEntryPanel> energy(new CTabSettingsStatsEnergy(&host));
    energy->WriteControls();
    // The host is already visible, and Qt does not show a child added after that by itself. The
    // first panel needed no such call, as it was there before the host was shown.
    energy->show();
    Type(energy.get(), SE::IDC_PULSES, "0", CLICK);
    // Skips the message about the hours, which came first.
    EXPECT_EQ(fx.m_ui.Messages().mid(before + 1), QStringList{"Please enter a value between 1 and 1000000"});
    EXPECT_EQ(ch.m_nStatPulses, 100);
    Type(energy.get(), SE::IDC_PULSES, "1000000", TAB);
    EXPECT_EQ(ch.m_nStatPulses, 1000000);
    Click(energy->Button(SE::IDC_SAME_AS_ACQUISITION));
    // Copied from the acquisition's total of 10000 and clearly different from the 1000000 typed
    // before.
    EXPECT_EQ(ch.m_nStatPulses, 10000);
    EXPECT_EQ(fx.m_ui.Messages().size(), before + 2);
    // Its fields wait while a statistics run is active.
    Processing(ch).m_statistics.m_bRunning = true;
    // The flag is set by hand, so no real run is needed. The panel notices it a little later,
    // hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return !energy->Control(SE::IDC_PULSES)->isEnabled(); }, 2000));
    EXPECT_FALSE(energy->Control(SE::IDC_CONTINUOUS)->isEnabled());
    EXPECT_TRUE(power->Control(S::IDC_DAYS)->isEnabled());
    // Must be cleared again: the flag belongs to the shared channel, and a later test would see a
    // run that does not exist.
    Processing(ch).m_statistics.m_bRunning = false;
    EXPECT_TRUE(PumpUntil([&] { return energy->Control(SE::IDC_PULSES)->isEnabled(); }, 2000));
    // Later tests that use the plain frame fixture do not reset these settings themselves.
    ResetAcquisitionSettings(ch);
}

TEST(StatisticsPanels, AFixedRunSetOnThePanelEndsOnTime) {
    CAcquisitionFixture t;
    ASSERT_TRUE(t.Ready());
    CMonitorChannel& ch = t.Ch();
    QWidget host;
    host.resize(600, 400);
    std::unique_ptr<CEntryPanel> panel(CreateStatisticsSettingsPanel(ch, &host));
    host.show();
    ASSERT_EQ(panel->objectName(), "tabSettingsStats");
    // The default of one minute has to go, or the run would last 90 s instead of 30.
    for (int id : {S::IDC_DAYS, S::IDC_HOURS, S::IDC_MINUTES}) Type(panel.get(), id, "0", TAB);
    Type(panel.get(), S::IDC_SECONDS, "30", ENTER);
    ASSERT_EQ(ch.m_nStatSeconds, 30);
    // A continuous run would not end, and the wait below would use up its 30 real seconds.
    ASSERT_FALSE(ch.m_bStatPowerContinuous);

    t.fx.Frame().Ribbon()->Trigger(ID_DISPLAY_PLAY);
    WaitForExchanges(t.fx.Frame());
    ASSERT_TRUE(StatisticsRunning(ch));
    // 30 s of the fast clock; the run's length is counted on that clock. It
    // never ends early; a busy machine that delays the values a little
    // delays its end by twenty times as much on this clock.
    ASSERT_TRUE(PumpUntil([&] { return !StatisticsRunning(ch); }, 30000));
    // Counted in simulated seconds. The 15 s allowed on top are 0.75 s of real time at a scale of
    // 0.05, so a short delay of the machine does not fail the test.
    EXPECT_GE(Processing(ch).m_statistics.m_nLastRunLength, 30);
    EXPECT_LE(Processing(ch).m_statistics.m_nLastRunLength, 45);
    EXPECT_TRUE(Processing(ch).m_statistics.m_bDone);
}

}  // namespace
