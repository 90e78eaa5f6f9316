// The "Display" page: the Real Time font size and digits, the sub-panel that
// follows the active display tab and the channel's mode, values typed into
// the sub-panels and committed with Enter, Tab and clicks, the refusals with
// their limits, the displays drawing the new settings, a snapshot loaded
// back into the page, and the page's scrolling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "GuiTestSupport.h"
#include "app/gui/Application.h"
#include "app/gui/ColoredTabCtrl.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "app/gui/RibbonBar.h"
#include "display/DisplayGlobals.h"
#include "display/TabNeedle.h"
#include "display/TabRealTime.h"
#include "display/TabScope.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/Snapshot.h"
#include "panels/SettingsPages.h"
#include "panels/TabSetDisplay.h"
#include "panels/TabSettingsStats.h"
#include "processing/UnitRanges.h"
#include "widgets/Resource.h"
#include "widgets/XGroupBox.h"

namespace {

using P = CTabSetDisplayRealTime;
using S = CTabSettingScope;
using H = CTabSettingsHistogram;
using A = CTabSettingAveraging;
using N = CTabSettingNeedle;

// The settings a test changes on the process channel, put back at its end.
struct CDisplaySettingsGuard {
    // Restoring on entry too gives the test known values whatever was set before it; the expected
    // texts such as "60", "10" and "100" rest on them.
    CDisplaySettingsGuard() { Restore(); }
    ~CDisplaySettingsGuard() { Restore(); }
    // Reaches the channels that are in the registry at the moment of the call. The mode is not
    // among the restored settings, so a test that changes it sets it back itself.
    static void Restore() {
        g_nFontSizeDelta = 0;
        for (CMonitorChannel* ch : g_channels) {
            ch->m_nRealTimeStyle = 0;
            // Held over all the graph settings of one channel, so that code taking the same lock
            // does not meet a half restored set.
            std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
            CChannelProcessing& p = Processing(*ch);
            p.m_scope.m_fTimeWindow = 60.0f;
            p.m_scope.m_nPointLimit = 1000;
            // The wish for an automatic axis and the state in effect are set together, so that no
            // earlier fixed range stays in force.
            p.m_scope.m_bAutoY = p.m_scope.m_bAutoYEffective = true;
            p.m_scope.m_fYMinimum = 0.0f;
            p.m_scope.m_fYMaximum = 1.0f;
            p.m_scope.m_bShowStatistics = false;
            p.m_scope.m_nMarginRight = 75;
            p.m_needle.m_bShowMinimum = p.m_needle.m_bShowMaximum = false;
            p.m_average.m_nAveragingPeriod = 10;
            p.m_histogram.m_nBars = 10;
            p.m_histogram.m_nPeriod = 100;
        }
    }
};

// The frame with its Display page, on a simulated monitor when a family is given.
class CDisplayFixture {
public:
    // With the default family of -1 no simulator is started and the channel stays unconnected,
    // which is enough for tests of the page alone. Connecting comes before the page is opened, so
    // the page first shows a connected channel.
    explicit CDisplayFixture(int family = -1, const std::string& head = "power") {
        if (family >= 0) {
            fx.StartSimulator(family, head);
            fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
            WaitForExchanges(fx.Frame());
        }
        fx.Frame().View()->SetActiveTab(SETTINGS_DISPLAY);
        // Key and focus checks need an active window. The result of the wait is dropped, so a
        // platform that does not report activation does not stop the fixture.
        fx.Frame().activateWindow();
        (void)QTest::qWaitForWindowActive(&fx.Frame(), 2000);
        // Null when the page is of another class, which is why the tests check it before use.
        page = qobject_cast<CTabSetDisplayRealTime*>(fx.Frame().View()->Page(SETTINGS_DISPLAY));
        // Taken last, so messages from connecting are counted as old and do not turn up in a
        // test's expectations.
        m_nMessages = fx.m_ui.Messages().size();
    }
    CMonitorChannel& Ch() { return MainChannel(); }
    CChannelProcessing& Proc() { return Processing(Ch()); }
    // Returns the messages added since the previous call and moves the mark on, so a test can
    // compare with exactly one expected refusal after another.
    QStringList NewMessages() { return TakeNewMessages(fx.m_ui, m_nMessages); }
    // Shows a display tab and waits for the page's sub-panel of its kind.
    template <typename Panel>
    Panel* ShowDisplay(int kind) {
        // The sub-panel is exchanged while events run, so both the active kind and the panel's
        // class are awaited. The result is null if it has not appeared within 3 seconds, and a
        // pointer to the panel shown before must not be used any more.
        fx.Frame().DisplayBar()->SetActivePage(kind);
        PumpUntil([&] { return g_nDisplayKind == kind && qobject_cast<Panel*>(page->SubPanel()); }, 3000);
        return qobject_cast<Panel*>(page->SubPanel());
    }
    using Commit = EditCommit;
    static constexpr EditCommit ENTER = EditCommit::Enter, TAB = EditCommit::Tab, CLICK_PAGE = EditCommit::Click;
    // Types text into an edit of a sub-panel (replacing its content) and commits it.
    void Type(CDisplaySubPanel* panel, int id, const QString& text, EditCommit commit) {
        // The page's body and the point near its corner are the target for a commit by click;
        // Enter and Tab go to the edit itself.
        TypeAndCommit(panel->Edit(id), text, commit, page->Body(), QPoint(3, 3));
    }
    void ClickImage(int id) { QTest::mouseClick(page->ImageButton(id), Qt::LeftButton); }

    // Declared before the frame, so it is built first and destroyed last: the settings are put
    // back once the window that uses them has gone.
    CDisplaySettingsGuard guard;
    CFrameFixture fx;
    CTabSetDisplayRealTime* page = nullptr;

private:
    qsizetype m_nMessages = 0;
};

// ---------------------------------------------------------------- Real Time

TEST(DisplayPage, FontArrowsStepWithinTheirLimitsAndShowThePressedLookBriefly) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    EXPECT_EQ(d.page->Group(P::IDC_FONT_GROUP)->title(), "Set Font Size");
    EXPECT_EQ(d.page->Group(P::IDC_DIGITS_GROUP)->title(), "Set Number of Digits");
    EXPECT_EQ(d.page->ImageButton(P::IDC_FONT_UP)->Image(), P::IMG_ARROW_UP);
    EXPECT_EQ(d.page->ImageButton(P::IDC_FONT_DOWN)->Image(), P::IMG_ARROW_DOWN);

    for (int i = 1; i <= 12; ++i) {
        d.ClickImage(P::IDC_FONT_UP);
        // Clicks 1 to 10 give 150 to 1500; clicks 11 and 12 would give 1650 and 1800 and stay at
        // 1500.
        EXPECT_EQ(g_nFontSizeDelta, std::min(i * 150, 1500)) << i;
    }
    // The last click changed nothing, since the limit was reached, yet the arrow still shows as
    // pressed.
    EXPECT_EQ(d.page->ImageButton(P::IDC_FONT_UP)->Image(), P::IMG_ARROW_UP_PRESSED);
    // Three timer ticks later the arrow looks normal again.
    EXPECT_TRUE(PumpUntil([&] { return d.page->ImageButton(P::IDC_FONT_UP)->Image() == P::IMG_ARROW_UP; }, 3000));

    // Back to 0 first, so that the downward steps below are counted from the default and not from
    // 1500.
    QTest::mouseClick(d.page->Button(P::IDC_FONT_DEFAULT), Qt::LeftButton);
    EXPECT_EQ(g_nFontSizeDelta, 0);
    for (int i = 1; i <= 7; ++i) {
        d.ClickImage(P::IDC_FONT_DOWN);
        // The lower limit is nearer than the upper one: click 5 reaches -750, and clicks 6 and 7
        // leave it there.
        EXPECT_EQ(g_nFontSizeDelta, std::max(-i * 150, -750)) << i;
    }
    EXPECT_EQ(d.page->ImageButton(P::IDC_FONT_DOWN)->Image(), P::IMG_ARROW_DOWN_PRESSED);
    // The Real Time tab draws with the page's change.
    auto* realTime = static_cast<CTabRealTime*>(d.fx.Frame().DisplayTab(DISPLAY_REAL_TIME));
    // CollectState gives the values the tab would draw with, so the effect is checked without
    // reading pixels.
    EXPECT_EQ(realTime->CollectState(0).fontDelta, -750);
}

TEST(DisplayPage, DigitsChoiceGoesToEveryChannelAndShowsItsChosenLook) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    // A second channel in the list takes the choice too.
    CExtraChannel extra;  // a second channel in the list
    CMonitorChannel& second = extra.Channel();
    struct Case { int id; int choice; int chosenImage; };
    // The choice of 1 comes last, so it is tested as a change from 3 and the buttons chosen before
    // must lose their look.
    for (const Case& c : {Case{P::IDC_DIGITS_2, 2, P::IMG_DIGITS_2_CHOSEN}, Case{P::IDC_DIGITS_3, 3, P::IMG_DIGITS_3_CHOSEN},
                          Case{P::IDC_DIGITS_1, 1, P::IMG_DIGITS_1_CHOSEN}}) {
        d.ClickImage(c.id);
        EXPECT_EQ(d.Ch().m_nRealTimeStyle, c.choice);
        EXPECT_EQ(second.m_nRealTimeStyle, c.choice);
        EXPECT_EQ(d.page->ImageButton(c.id)->Image(), c.chosenImage);
        for (int id : {P::IDC_DIGITS_1, P::IDC_DIGITS_2, P::IDC_DIGITS_3}) {
            if (id == c.id) continue;
            const int image = d.page->ImageButton(id)->Image();
            // Checks only that the other buttons have a plain image; which plain image belongs to
            // which button is checked after the default button below.
            EXPECT_TRUE(image == P::IMG_DIGITS_1 || image == P::IMG_DIGITS_2 || image == P::IMG_DIGITS_3);
        }
    }
    // The default is style 0, which is none of the three choices, so no button keeps its chosen
    // look.
    QTest::mouseClick(d.page->Button(P::IDC_DIGITS_DEFAULT), Qt::LeftButton);
    EXPECT_EQ(second.m_nRealTimeStyle, 0);
    EXPECT_EQ(d.page->ImageButton(P::IDC_DIGITS_1)->Image(), P::IMG_DIGITS_1);
    EXPECT_EQ(d.page->ImageButton(P::IDC_DIGITS_2)->Image(), P::IMG_DIGITS_2);
    EXPECT_EQ(d.page->ImageButton(P::IDC_DIGITS_3)->Image(), P::IMG_DIGITS_3);
}

// ---------------------------------------------------------------- sub-panels

TEST(DisplayPage, SubPanelFollowsTheActiveDisplayTab) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    auto* scope = d.ShowDisplay<S>(DISPLAY_SCOPE);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->Group(S::IDC_GROUP)->title(), "Scope Settings");
    EXPECT_EQ(scope->Edit(S::IDC_X_LENGTH)->text(), "60");
    EXPECT_EQ(scope->Label(S::IDC_X_UNIT)->text(), "Seconds");
    // A QPointer turns null when its widget is destroyed, which makes the end of the old sub-panel
    // visible without touching the widget.
    QPointer<QWidget> old = scope;

    auto* needle = d.ShowDisplay<N>(DISPLAY_NEEDLE);
    ASSERT_NE(needle, nullptr);
    EXPECT_TRUE(old.isNull()) << "the Scope sub-panel was not destroyed";
    EXPECT_EQ(needle->Group(N::IDC_GROUP)->title(), "Needle Settings");

    auto* averaging = d.ShowDisplay<A>(DISPLAY_AVERAGING);
    ASSERT_NE(averaging, nullptr);
    EXPECT_EQ(averaging->Edit(A::IDC_PERIOD)->text(), "10");

    auto* histogram = d.ShowDisplay<H>(DISPLAY_HISTOGRAM);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->Edit(H::IDC_BARS)->text(), "10");
    EXPECT_EQ(histogram->Edit(H::IDC_PERIOD)->text(), "100");

    // Real Time shows none.
    d.fx.Frame().DisplayBar()->SetActivePage(DISPLAY_REAL_TIME);
    EXPECT_TRUE(PumpUntil([&] { return d.page->SubPanel() == nullptr; }, 3000));
    // The statistics settings of the channel's mode show for the Statistics
    // tab, and the other kind when the mode changes.
    d.Ch().SetModeCode(MODE_POWER);
    d.fx.Frame().DisplayBar()->SetActivePage(DISPLAY_STATISTICS);
    EXPECT_TRUE(PumpUntil([&] { return qobject_cast<CTabSettingsStats*>(d.page->SubPanel()) != nullptr; }, 3000));
    // The display tab stays the same here: the change of mode alone has to bring the other
    // sub-panel.
    d.Ch().SetModeCode(MODE_ENERGY);
    EXPECT_TRUE(
        PumpUntil([&] { return qobject_cast<CTabSettingsStatsEnergy*>(d.page->SubPanel()) != nullptr; }, 3000));
    // The main channel is shared with the tests that follow, so the mode is put back by hand.
    d.Ch().SetModeCode(MODE_NONE);
    EXPECT_TRUE(d.NewMessages().isEmpty());
}

TEST(DisplayPage, StatisticsSubPanelKindFollowsTheModeFlags) {
    struct Case { int mode; bool irradiance, fluence, averaging; bool energy; };
    // The last column says whether the energy panel is expected. Energy with irradiance or with a
    // running average uses the power panel, power with fluence uses the energy panel, and with
    // both flags irradiance wins. Single shot power counts as energy although its name says power.
    const Case cases[] = {{MODE_POWER, false, false, false, false},      {MODE_MOVING_AVERAGE, false, false, false, false},
                          {MODE_DBM, false, false, false, false},        {MODE_IRRADIANCE, false, false, false, false},
                          {MODE_ENERGY, false, false, false, true},      {MODE_SINGLE_SHOT_ENERGY, false, false, false, true},
                          {MODE_SINGLE_SHOT_POWER, false, false, false, true},
                          {MODE_ENERGY, true, false, false, false},      {MODE_POWER, false, true, false, true},
                          {MODE_ENERGY, false, false, true, false},      {MODE_POWER, true, true, false, false}};
    for (const Case& c : cases) {
        CMonitorChannel ch;
        // The code and the flags are changed in one update, so the channel goes to the tested
        // combination in a single step.
        ch.UpdateMode([&](MeasureModeState& m) {
            m.code = c.mode;
            m.irradiance = c.irradiance;
            m.fluence = c.fluence;
            m.averagingRun = c.averaging;
        });
        EXPECT_EQ(!UsesPowerStatisticsPanel(ch), c.energy)
            << c.mode << c.irradiance << c.fluence << c.averaging;
    }
}

TEST(DisplayPage, ScopeSubPanelCountsPulsesInThePlainEnergyModeAndIsRebuiltOnAModeChange) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    auto* scope = d.ShowDisplay<S>(DISPLAY_SCOPE);
    ASSERT_NE(scope, nullptr);
    QPointer<QWidget> old = scope;
    d.Ch().SetModeCode(MODE_ENERGY);
    // Set before any event is processed, so the sub-panel built for the new mode already reads
    // 250.
    Processing(d.Ch()).m_scope.m_nPointLimit = 250;
    // The old and the new sub-panel have the same class, so the cast alone would succeed on the
    // old one. Waiting for the old one to be destroyed as well makes sure the new one is examined.
    ASSERT_TRUE(PumpUntil([&] { return old.isNull() && qobject_cast<S*>(d.page->SubPanel()); }, 3000));
    scope = qobject_cast<S*>(d.page->SubPanel());
    EXPECT_EQ(scope->Edit(S::IDC_X_LENGTH)->text(), "250");
    EXPECT_EQ(scope->Label(S::IDC_X_UNIT)->text(), "Pulses");
    d.Type(scope, S::IDC_X_LENGTH, "400", CDisplayFixture::ENTER);
    EXPECT_EQ(Processing(d.Ch()).m_scope.m_nPointLimit, 400);
    // The one field serves two settings and the mode picks between them: typing a number of pulses
    // must leave the time window in seconds alone.
    EXPECT_EQ(Processing(d.Ch()).m_scope.m_fTimeWindow, 60.0f);
    d.Ch().SetModeCode(MODE_NONE);
}

TEST(DisplayPage, ScopeLengthAndLimitsAreCheckedAndReachTheScope) {
    CDisplayFixture d(FAMILY_TALVEN);
    ASSERT_TRUE(d.Ch().IsConnected());
    auto* scope = d.ShowDisplay<S>(DISPLAY_SCOPE);
    ASSERT_NE(scope, nullptr);
    // Belongs to the channel, not to the sub-panel, so it can still be read at the end, when the
    // sub-panel has gone.
    CScopeGraph& graph = d.Proc().m_scope;

    // The X-axis length with Enter, Tab, focus loss and a click on the page.
    struct Case { QString text; CDisplayFixture::Commit commit; float window; };
    // The upper limit itself is accepted. 3000000 is below 2 to the power of 24, so a float holds
    // it exactly and the comparison needs no tolerance.
    for (const Case& c : {Case{"30", CDisplayFixture::ENTER, 30.0f}, Case{"45", CDisplayFixture::TAB, 45.0f},
                          Case{"3000000", CDisplayFixture::CLICK_PAGE, 3000000.0f}}) {
        d.Type(scope, S::IDC_X_LENGTH, c.text, c.commit);
        EXPECT_EQ(graph.m_fTimeWindow, c.window) << c.text.toStdString();
        EXPECT_TRUE(d.NewMessages().isEmpty()) << c.text.toStdString();
    }
    // Too short or too long: the message with the limits, 5 in the field,
    // the window unchanged; Tab stays in the field.
    for (QString text : {"4", "3000001"}) {
        // The two texts lie one below and one above the limits 5 and 3000000.
        d.Type(scope, S::IDC_X_LENGTH, text, CDisplayFixture::TAB);
        EXPECT_EQ(d.NewMessages(), QStringList({"Please enter a value between 5 and 3000000"}));
        EXPECT_EQ(scope->Edit(S::IDC_X_LENGTH)->text(), "5");
        // The 5 put in the field is only a proposal: the graph keeps the last accepted length
        // until the field is committed again.
        EXPECT_EQ(graph.m_fTimeWindow, 3000000.0f);
        EXPECT_TRUE(scope->Edit(S::IDC_X_LENGTH)->hasFocus());
    }
    d.Type(scope, S::IDC_X_LENGTH, "", CDisplayFixture::ENTER);
    EXPECT_EQ(d.NewMessages(), QStringList({"Enter an integer."}));
    // A click inside the sub-panel reads it too.
    scope->Edit(S::IDC_X_LENGTH)->setText("20");
    // Aimed 4 pixels inside the lower right corner, to hit the sub-panel's own surface and not one
    // of its fields.
    QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(scope->width() - 4, scope->height() - 4));
    EXPECT_EQ(graph.m_fTimeWindow, 20.0f);

    // Auto off: the limits start at 0 and the full scale of the channel's range.
    ASSERT_TRUE(scope->Check(S::IDC_AUTO_Y)->isChecked());
    EXPECT_FALSE(scope->Edit(S::IDC_Y_MIN)->isEnabled());
    QTest::mouseClick(scope->Check(S::IDC_AUTO_Y), Qt::LeftButton);
    int current = 0, lowest = 0, highest = 0;
    // Only the index of the current range is used; its limit in the range table is the expected
    // full scale.
    d.Ch().GetScaleLimits(current, lowest, highest);
    EXPECT_FALSE(graph.m_bAutoY);
    EXPECT_EQ(graph.m_fYMinimum, 0.0f);
    EXPECT_EQ(graph.m_fYMaximum, UnitRanges()[current].limit);
    EXPECT_TRUE(scope->Edit(S::IDC_Y_MIN)->isEnabled());
    // Formatted with six significant digits, as the field does, so that the texts can be compared
    // directly.
    EXPECT_EQ(scope->Edit(S::IDC_Y_MAX)->text(), QString::number(double(UnitRanges()[current].limit), 'g', 6));
    EXPECT_EQ(scope->Label(S::IDC_Y_MIN_UNIT)->text(), "W");

    // Typed limits reach the Scope's drawing.
    scope->Edit(S::IDC_Y_MIN)->setText("0.5");
    // setText commits nothing by itself. Enter in the maximum field reads both limits, so the
    // minimum of 0.5 is taken along with 2.5.
    d.Type(scope, S::IDC_Y_MAX, "2.5", CDisplayFixture::ENTER);
    EXPECT_TRUE(d.NewMessages().isEmpty());
    auto* tab = static_cast<CTabScope*>(d.fx.Frame().DisplayTab(DISPLAY_SCOPE));
    SScopeState state = tab->CollectState(0);
    EXPECT_EQ(state.yMinimum, 0.5f);
    EXPECT_EQ(state.yMaximum, 2.5f);
    // A minimum above the maximum is refused and the Scope keeps its limits.
    scope->Edit(S::IDC_Y_MIN)->setText("10");
    d.Type(scope, S::IDC_Y_MAX, "5", CDisplayFixture::ENTER);
    EXPECT_EQ(d.NewMessages(),
              QStringList({"Please enter a minimum value smaller than a maximum value"}));
    // The pair is refused as a whole: neither the 10 nor the 5 is taken over.
    EXPECT_EQ(graph.m_fYMinimum, 0.5f);
    EXPECT_EQ(graph.m_fYMaximum, 2.5f);
    // A comma is no decimal point here, infinity is no limit, and 1e39 fits a double but is beyond
    // the largest float of about 3.4e38. The minimum field still holds 10, yet the only message is
    // the one about the number, so this check comes before the comparison of the limits.
    for (QString text : {"abc", "1,5", "inf", "1e39"}) {
        d.Type(scope, S::IDC_Y_MAX, text, CDisplayFixture::ENTER);
        EXPECT_EQ(d.NewMessages(), QStringList({"Enter a number."})) << text.toStdString();
    }
    EXPECT_EQ(graph.m_fYMaximum, 2.5f);
    // Auto on again: the Scope follows its values.
    QTest::mouseClick(scope->Check(S::IDC_AUTO_Y), Qt::LeftButton);
    EXPECT_TRUE(graph.m_bAutoY);
    // The graph's flag changes with the click, while the fields may need some events before they
    // are disabled again.
    EXPECT_TRUE(PumpUntil([&] { return !scope->Edit(S::IDC_Y_MIN)->isEnabled(); }, 2000));

    // A field being typed when the display tab changes goes with its
    // sub-panel: nothing is read, nothing is shown.
    QLineEdit* length = scope->Edit(S::IDC_X_LENGTH);
    length->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier);
    // Typed key by key without a commit. The 4 is below the limit of 5, so reading it at any point
    // would show a message and be noticed below.
    QTest::keyClicks(length, "4");
    QPointer<QWidget> old = scope;
    ASSERT_NE(d.ShowDisplay<N>(DISPLAY_NEEDLE), nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(d.NewMessages().isEmpty());
    // Still the value from the click inside the sub-panel: the unfinished 4 went with its field.
    EXPECT_EQ(graph.m_fTimeWindow, 20.0f);
}

TEST(DisplayPage, DisplayStatsWidensEveryChannelsMarginAndTheScopeDrawsItsLines) {
    CDisplayFixture d(FAMILY_TALVEN);
    ASSERT_TRUE(d.Ch().IsConnected());
    CExtraChannel extra;  // a second channel in the list
    CMonitorChannel& second = extra.Channel();
    auto* scope = d.ShowDisplay<S>(DISPLAY_SCOPE);
    ASSERT_NE(scope, nullptr);
    auto* tab = static_cast<CTabScope*>(d.fx.Frame().DisplayTab(DISPLAY_SCOPE));
    // The edge before the statistics are shown, kept as the reference for the shift of the margin
    // and for its return.
    const int plotRight = tab->CollectState(0).plot.right();
    // Waits until some values are drawn, so that there is a mean to show and the zero count before
    // the click means something.
    ASSERT_TRUE(PumpUntil([&] { return tab->CollectState(0).drawnCount > 3; }, 5000));
    // Renders the tab into an image and counts the pixels in the mean line's colour, so the
    // drawing itself is tested and not only the setting.
    auto meanLinePixels = [&] { return CountPixels(tab->grab().toImage(), tab->rect(), 0xFFE226); };
    EXPECT_EQ(meanLinePixels(), 0);

    QTest::mouseClick(scope->Check(S::IDC_DISPLAY_STATS), Qt::LeftButton);
    // The Scope draws its mean line at once.
    EXPECT_GT(meanLinePixels(), 100);
    EXPECT_TRUE(scope->Check(S::IDC_DISPLAY_STATS)->isChecked());
    EXPECT_EQ(d.Proc().m_scope.m_nMarginRight, 120);
    EXPECT_EQ(Processing(second).m_scope.m_nMarginRight, 120);
    EXPECT_TRUE(Processing(second).m_scope.m_bShowStatistics);
    SScopeState state = tab->CollectState(0);
    EXPECT_TRUE(state.bShowStatistics);
    // The margin grows from 75 to 120, so the plot loses 120 - 75 = 45 pixels on its right.
    EXPECT_EQ(state.plot.right(), plotRight - 45);

    QTest::mouseClick(scope->Check(S::IDC_DISPLAY_STATS), Qt::LeftButton);
    EXPECT_EQ(d.Proc().m_scope.m_nMarginRight, 75);
    EXPECT_EQ(Processing(second).m_scope.m_nMarginRight, 75);
    EXPECT_EQ(tab->CollectState(0).plot.right(), plotRight);
}

TEST(DisplayPage, NeedleMarkersGoToEveryChannel) {
    CDisplayFixture d(FAMILY_TALVEN);
    ASSERT_TRUE(d.Ch().IsConnected());
    CExtraChannel extra;  // a second channel in the list
    CMonitorChannel& second = extra.Channel();
    auto* needle = d.ShowDisplay<N>(DISPLAY_NEEDLE);
    ASSERT_NE(needle, nullptr);
    auto* tab = static_cast<CTabNeedle*>(d.fx.Frame().DisplayTab(DISPLAY_NEEDLE));
    QTest::mouseClick(needle->Check(N::IDC_SHOW_MAXIMUM), Qt::LeftButton);
    EXPECT_TRUE(needle->Check(N::IDC_SHOW_MAXIMUM)->isChecked());
    EXPECT_TRUE(d.Proc().m_needle.m_bShowMaximum);
    EXPECT_TRUE(Processing(second).m_needle.m_bShowMaximum);
    // The two markers are independent: switching the maximum on must not bring the minimum with
    // it.
    EXPECT_FALSE(d.Proc().m_needle.m_bShowMinimum);
    // The needle tab draws from a collected copy of the gauge, so the flag has to arrive there as
    // well as in the channel.
    EXPECT_TRUE(tab->CollectState(0).gauge.m_bShowMaximum);
    QTest::mouseClick(needle->Check(N::IDC_SHOW_MINIMUM), Qt::LeftButton);
    EXPECT_TRUE(Processing(second).m_needle.m_bShowMinimum);
    QTest::mouseClick(needle->Check(N::IDC_SHOW_MAXIMUM), Qt::LeftButton);
    EXPECT_FALSE(d.Proc().m_needle.m_bShowMaximum);
    EXPECT_FALSE(Processing(second).m_needle.m_bShowMaximum);
}

TEST(DisplayPage, AveragingPeriodIsCheckedAndCommitsOnFocusLoss) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    auto* averaging = d.ShowDisplay<A>(DISPLAY_AVERAGING);
    ASSERT_NE(averaging, nullptr);
    // One below and one above the accepted range of 1 to 120; the limits themselves are accepted
    // further down.
    for (QString text : {"0", "121"}) {
        d.Type(averaging, A::IDC_PERIOD, text, CDisplayFixture::ENTER);
        EXPECT_EQ(d.NewMessages(), QStringList({"Please enter a value between 1 and 120"}));
        // Unlike the Scope's length, a refused period is not replaced, so the user can correct
        // what was typed.
        EXPECT_EQ(averaging->Edit(A::IDC_PERIOD)->text(), text);  // stays as typed
        EXPECT_EQ(d.Proc().m_average.m_nAveragingPeriod, 10);
    }
    d.Type(averaging, A::IDC_PERIOD, "120", CDisplayFixture::CLICK_PAGE);
    EXPECT_EQ(d.Proc().m_average.m_nAveragingPeriod, 120);
    d.Type(averaging, A::IDC_PERIOD, "1", CDisplayFixture::TAB);
    EXPECT_EQ(d.Proc().m_average.m_nAveragingPeriod, 1);
    EXPECT_TRUE(d.NewMessages().isEmpty());
}

TEST(DisplayPage, HistogramBarsAndPeriodAreCheckedAndRestartEveryChannelsHistogram) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    CExtraChannel extra;  // a second channel in the list
    CMonitorChannel& second = extra.Channel();
    // Three values per channel serve as a marker: as long as they are there, the histogram has not
    // been restarted.
    for (CMonitorChannel* ch : g_channels)
        for (float v : {1.0f, 2.0f, 3.0f}) Processing(*ch).m_histogram.AddSample(v);
    auto* histogram = d.ShowDisplay<H>(DISPLAY_HISTOGRAM);
    ASSERT_NE(histogram, nullptr);
    // Showing the sub-panel leaves the histograms as they are.
    EXPECT_EQ(Processing(second).m_histogram.m_samples.size(), 3u);

    struct Refusal { int id; QString text; QString message; };
    // The values lie directly outside the limits, one step below or above. The empty text gets the
    // message about integers, not the one about the range.
    for (const Refusal& r : {Refusal{H::IDC_BARS, "5", "Please enter a value between 10 and 100"},
                             Refusal{H::IDC_BARS, "101", "Please enter a value between 10 and 100"},
                             Refusal{H::IDC_PERIOD, "9", "Please enter a value between 10 and 100000"},
                             Refusal{H::IDC_PERIOD, "100001", "Please enter a value between 10 and 100000"},
                             Refusal{H::IDC_PERIOD, "", "Enter an integer."}}) {
        d.Type(histogram, r.id, r.text, CDisplayFixture::ENTER);
        EXPECT_EQ(d.NewMessages(), QStringList({r.message})) << r.text.toStdString();
        // A commit reads both fields, so a wrong text left in one would spoil the next case. Both
        // are set back to valid values, without a commit.
        histogram->Edit(H::IDC_BARS)->setText("10");
        histogram->Edit(H::IDC_PERIOD)->setText("100");
    }
    // None of the refused entries may restart a histogram, on the other channel either.
    EXPECT_EQ(Processing(second).m_histogram.m_samples.size(), 3u);

    // Only Enter, Tab or a click on the page reads the fields: focus loss does not.
    histogram->Edit(H::IDC_BARS)->setFocus();
    histogram->Edit(H::IDC_BARS)->setText("20");
    histogram->Edit(H::IDC_PERIOD)->setFocus();
    // Lets the change of focus be fully handled, so that a commit caused by it would show in the
    // next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.Proc().m_histogram.m_nBars, 10);
    // One click takes both fields: the 20 bars left uncommitted above and the new period of 500.
    d.Type(histogram, H::IDC_PERIOD, "500", CDisplayFixture::CLICK_PAGE);
    for (CMonitorChannel* ch : g_channels) {
        const CHistogramGraph& g = Processing(*ch).m_histogram;
        EXPECT_EQ(g.m_nBars, 20);
        EXPECT_EQ(g.m_nPeriod, 500);
        EXPECT_TRUE(g.m_samples.empty());  // started again
    }
    // New values fill the new number of bins.
    for (int i = 0; i < 40; ++i) Processing(d.Ch()).m_histogram.AddSample(float(i));
    // The number of bins follows the setting of 20 bars and not the 40 values added.
    EXPECT_EQ(d.Proc().m_histogram.m_bins.size(), 20u);
}

// ---------------------------------------------------------------- snapshot

TEST(DisplayPage, LoadSettingsShowsTheLoadedDigitsAndDisplaySettings) {
    CDisplayFixture d(FAMILY_TALVEN);
    ASSERT_TRUE(d.Ch().IsConnected());
    auto* averaging = d.ShowDisplay<A>(DISPLAY_AVERAGING);
    ASSERT_NE(averaging, nullptr);
    d.ClickImage(P::IDC_DIGITS_2);
    d.Type(averaging, A::IDC_PERIOD, "45", CDisplayFixture::ENTER);
    ASSERT_EQ(d.Proc().m_average.m_nAveragingPeriod, 45);
    d.fx.Frame().Ribbon()->Trigger(ID_SAVE_SETTINGS);
    WaitForExchanges(d.fx.Frame());
    // Without the file, loading below would have nothing to bring back and the later checks would
    // fail for the wrong reason.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(SnapshotPath(d.Ch()))));

    // Both settings are moved away from the saved ones, so that 2 digits and a period of 45 can
    // only come back through the file.
    d.ClickImage(P::IDC_DIGITS_3);
    d.Type(averaging, A::IDC_PERIOD, "7", CDisplayFixture::ENTER);
    ASSERT_EQ(d.Proc().m_average.m_nAveragingPeriod, 7);
    d.fx.Frame().Ribbon()->Trigger(ID_LOAD_SETTINGS);
    WaitForExchanges(d.fx.Frame());
    EXPECT_EQ(d.Ch().m_nRealTimeStyle, 2);
    EXPECT_EQ(d.page->DigitsChoiceShown(), 2);
    EXPECT_EQ(d.page->ImageButton(P::IDC_DIGITS_2)->Image(), P::IMG_DIGITS_2_CHOSEN);
    EXPECT_EQ(d.page->ImageButton(P::IDC_DIGITS_3)->Image(), P::IMG_DIGITS_3);
    // Fetched again, because loading may have rebuilt the sub-panel and the earlier pointer could
    // then refer to a destroyed one.
    averaging = qobject_cast<A*>(d.page->SubPanel());
    ASSERT_NE(averaging, nullptr);
    EXPECT_EQ(averaging->Edit(A::IDC_PERIOD)->text(), "45");
    EXPECT_EQ(d.Proc().m_average.m_nAveragingPeriod, 45);
    // Removes the file, so that the snapshot does not stay behind for later tests of the same
    // monitor.
    QFile::remove(QString::fromStdString(SnapshotPath(d.Ch())));
}

// ---------------------------------------------------------------- scrolling

TEST(DisplayPage, ScrollsWhenSmallerThanItsContentAndFillsWhenLarger) {
    CDisplayFixture d;
    ASSERT_NE(d.page, nullptr);
    ASSERT_NE(d.ShowDisplay<S>(DISPLAY_SCOPE), nullptr);
    // Includes the Scope sub-panel, so it holds only while that one is shown; the end of the test
    // relies on this.
    const QSize content = d.page->TemplateSize();
    // The page's template is as wide as the side bar's pages.
    EXPECT_LE(content.width(), 520);

    // Larger than the content in both directions, so neither scroll bar takes space from the other
    // and there is nothing to scroll.
    d.page->resize(content.width() + 100, content.height() + 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.page->VerticalBar()->maximum(), 0);
    EXPECT_FALSE(d.page->VerticalBar()->isEnabled());

    d.page->resize(300, 250);
    QCoreApplication::processEvents();
    // At a width of 300 the horizontal bar is needed and takes its height from the visible part.
    // With a bar of 16 and a content of 500, 250 - 16 = 234 is visible and the range is 500 - 234
    // = 266.
    const int cy = 250 - d.page->HorizontalBar()->height();
    const int range = content.height() - cy;
    EXPECT_EQ(d.page->VerticalBar()->maximum(), range);
    EXPECT_GT(d.page->HorizontalBar()->maximum(), 0);
    // An angle of -120 is one notch of a usual mouse wheel, turned towards the user.
    QWheelEvent down(QPointF(50, 50), d.page->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(d.page, &down);
    // One notch moves 15 steps of a 25th of the range, in whole numbers: a range of 266 gives 266
    // / 25 = 10 and so 150. The minimum covers a result beyond the end.
    EXPECT_EQ(d.page->VerticalBar()->value(), std::min(range, 15 * (range / 25)));
    // The body moves up by the amount scrolled, hence the negative position.
    EXPECT_EQ(d.page->Body()->y(), -d.page->VerticalBar()->value());
    // The sub-panel scrolls with the groups: the Scope's last field is reachable.
    d.page->VerticalBar()->setValue(range);
    auto* scope = qobject_cast<S*>(d.page->SubPanel());
    // Mapped into the page's coordinates, so the scroll position is included; between 0 and 249
    // the top of the check box is inside the page.
    const QPoint bottom = scope->Check(S::IDC_DISPLAY_STATS)->mapTo(d.page, QPoint(0, 0));
    EXPECT_GE(bottom.y(), 0);
    EXPECT_LT(bottom.y(), 250);
    // A smaller sub-panel shrinks the range.
    ASSERT_NE(d.ShowDisplay<A>(DISPLAY_AVERAGING), nullptr);
    EXPECT_LT(d.page->TemplateSize().height(), content.height());
    // The range has to follow the new sub-panel without a resize of the page.
    EXPECT_LT(d.page->VerticalBar()->maximum(), range);
}

}  // namespace

// ---------------------------------------------------------------- --page

namespace {

TEST(PageOption, OpensTheWindowOnTheNamedSettingsPageAndItsSubPanel) {
    // Names are matched without regard to case, as "Display" shows, and an unknown name gives -1,
    // which the program's option check relies on being no page.
    EXPECT_EQ(SettingsPageOfName("measure"), SETTINGS_MEASURE);
    EXPECT_EQ(SettingsPageOfName("Display"), SETTINGS_DISPLAY);
    EXPECT_EQ(SettingsPageOfName("acquisition"), SETTINGS_ACQUISITION);
    EXPECT_EQ(SettingsPageOfName("statistics"), -1);

    // Outside the inner block, so the settings are put back after the application and its window
    // have been destroyed.
    CDisplaySettingsGuard guard;
    SApplicationOptions options;
    options.nPage = SETTINGS_DISPLAY;
    options.nView = DISPLAY_HISTOGRAM;
    {
        CPCKestravaApp app;
        ASSERT_TRUE(app.InitInstance(options));
        CMainFrame* frame = app.MainFrame();
        EXPECT_EQ(frame->View()->ActiveTab(), SETTINGS_DISPLAY);
        EXPECT_EQ(frame->View()->TabCtrl()->currentIndex(), SETTINGS_DISPLAY);
        auto* page = qobject_cast<CTabSetDisplayRealTime*>(frame->View()->Page(SETTINGS_DISPLAY));
        ASSERT_NE(page, nullptr);
        // The page was opened through one option and the display through the other; the sub-panel
        // proves that both took effect together.
        EXPECT_TRUE(PumpUntil([&] { return qobject_cast<CTabSettingsHistogram*>(page->SubPanel()) != nullptr; }));
        // Closed down explicitly before the application object leaves its block.
        app.ExitInstance();
    }
}

// The refusal ends the program, so it runs as a process of its own, where the exit code and the
// error output can be read.
TEST(PageOption, RefusesAnUnknownPageName) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the program start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(KESTRAVA_EXE, {"--page", "statistics"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError())
                    .contains("kestrava: unknown settings page 'statistics' (measure, display, acquisition)"));
}

}  // namespace
