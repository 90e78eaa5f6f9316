// The sub-panels of the Display page: Scope, Needle, Averaging and Histogram
// settings of the current channel's displays.
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "display/ChannelSelection.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"
#include "panels/PanelHost.h"
#include "panels/PanelSupport.h"
#include "panels/TabSetDisplay.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"
#include "widgets/LookColors.h"
#include "widgets/XGroupBox.h"

namespace {

// Energy measured pulse by pulse: the Scope's X axis counts pulses.
bool PlainEnergyMode(const CMonitorChannel& ch) {
    const MeasureModeState mode = ch.Mode();
    return mode.code == MODE_ENERGY && mode.Plain();
}

// Six significant digits: 0.00123456789 gives "0.00123457" and 1500000 gives "1.5e+06". ReadNumber
// parses both forms back, so a commit after a load stores the rounded value that the field shows.
QString FloatText(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

}  // namespace

// ---------------------------------------------------------------- base

CDisplaySubPanel::CDisplaySubPanel(int templateId, QWidget* parent)
    : CColoredDialog(parent, Qt::Widget), m_nTemplate(templateId) {
    // A dialog is a window of its own unless told otherwise: this one is a
    // child of the page.
    setParent(parent, Qt::Widget);
    setObjectName(QString("displaySubPanel%1").arg(templateId));
    setFont(QFont("MS Sans Serif", 10));
    SetBackgroundColor(LookPanelBackground());
    SetStaticTextColor(LookStaticText());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
}


// Needs the column layout that the base constructor installs, because layout() is used here
// without a check. The grid belongs to the group box, so the controls placed in it should be
// created with that box as their parent, as the derived constructors do with Control(IDC_GROUP).
QGridLayout* CDisplaySubPanel::CreateGroup(int id, const QString& title) {
    CColoredGroupBox* box = AddGroup(id, title, this);
    layout()->addWidget(box);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    return grid;
}

QCheckBox* CDisplaySubPanel::AddCheck(int id, const QString& text, QWidget* parent) {
    // The qualified name is essential: an unqualified call would find this same method and recurse
    // without end.
    QCheckBox* check = CControlRegistry::AddCheck(id, text, parent);
    // A click beside the box and its text does not toggle it: the box keeps its own size.
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the filter on the box, Enter and Tab commit the sub-panel also while a check box has
    // the focus, not just from a text field.
    check->installEventFilter(this);
    return check;
}

// Looked up again at each call instead of being stored. A method that needs one consistent channel
// takes the reference once and keeps it to its end, as the UpdateData methods do.
CMonitorChannel& CDisplaySubPanel::Channel() const { return ShownChannel(); }

CUserInterface& CDisplaySubPanel::Ui() const {
    CMonitorChannel& ch = Channel();
    return ch.m_pUi ? *ch.m_pUi : DefaultUserInterface();
}

void CDisplaySubPanel::Refuse(const std::string& message, QLineEdit* field) {
    // The message comes first because showing it can move the focus; the field gets the focus back
    // afterwards, with its text selected for retyping. Callers pass a null field when the refused
    // value came from the members and not from typing, and then the focus is left alone.
    Ui().MessageBox(message);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

// On failure the caller's value stays as it was. Spaces around the number are ignored, so " 12 "
// reads as 12, while an empty field or "12.5" is refused.
bool CDisplaySubPanel::ReadInteger(QLineEdit* edit, int& value) {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        Refuse("Enter an integer.", edit);
        return false;
    }
    value = v;
    return true;
}

bool CDisplaySubPanel::ReadNumber(QLineEdit* edit, float& value) {
    bool ok = false;
    // Accepts the point as decimal separator whatever the system locale, matching what FloatText
    // writes. "1e39" parses as a double but is refused below, since converting it to float would
    // be undefined; "inf" and "nan" fail the finite test.
    const double v = edit->text().trimmed().toDouble(&ok);
    // A number a float cannot hold is no number for a float field.
    if (!ok || !std::isfinite(v) || std::fabs(v) > 3.4028234e38) {
        Refuse("Enter a number.", edit);
        return false;
    }
    value = static_cast<float>(v);
    return true;
}

void CDisplaySubPanel::RepaintDisplays() {
    if (CPanelHost* host = PanelHostOf(this)) host->InvalidateDisplays();
}

// Saves the controls, then loads them again so that the fields show the stored values in their
// normal form: "007" becomes "7". False means either that an entry was refused or that another
// check is still running, so callers can't take it as a sign of bad input alone.
bool CDisplaySubPanel::Commit() {
    if (m_nBusy) return false;
    // Held during both passes: a refusal shows a message and moves the focus, and without the
    // count those focus events would start a second commit inside this one.
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    UpdateData(false);
    return true;
}

// Does nothing by default; a sub-panel whose fields commit on leaving them overrides it.
void CDisplaySubPanel::OnEditFocusLost(int, QWidget*) {}

bool CDisplaySubPanel::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const int id = IdOf(widget);
    // Keys are handled here only for widgets with a nonzero control id; those of others go on to
    // the base class.
    if (event->type() == QEvent::KeyPress && id) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Commit();
            // Enter is consumed whether or not the commit succeeded, so it can't go on to trigger
            // the dialog's default handling.
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // A refused entry keeps the focus; the Tab key is dropped.
            if (m_nBusy) return true;
            // The result is inverted because true stops the event: an accepted entry returns false
            // and Qt moves the focus on, a refused one returns true and the focus stays.
            return !Commit();
        }
    } else if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(widget)) {
        // A focus change made by a running check (a message box, the field
        // it refused) runs no further check.
        auto* focus = static_cast<QFocusEvent*>(event);
        // Opening a popup such as the field's context menu, or switching to another window, leaves
        // a half-typed entry pending instead of checking it.
        if (!m_nBusy && focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason)
            OnEditFocusLost(id, QApplication::focusWidget());
    }
    return CColoredDialog::eventFilter(watched, event);
}

void CDisplaySubPanel::mousePressEvent(QMouseEvent* event) {
    // A click inside a sub-panel stays with it.
    event->accept();
}

void CDisplaySubPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Commit();
        return;
    }
    // The dialog's own handling of Escape would hide the sub-panel inside its page, so the key
    // stops here.
    if (event->key() == Qt::Key_Escape) return;
    CColoredDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- Scope

CTabSettingScope::CTabSettingScope(int xLength, bool displayStats, QWidget* parent)
    : CDisplaySubPanel(IDD, parent), m_nXLength(xLength), m_bDisplayStats(displayStats) {
    // The controls must exist before the first UpdateData, which looks them up by id. The unit
    // texts given here last only until UpdateYControls runs at the end of the constructor.
    QGridLayout* g = CreateGroup(IDC_GROUP, "Scope Settings");
    QWidget* box = Control(IDC_GROUP);
    g->addWidget(AddLabel(IDC_X_LABEL, "X-Axis", box), 0, 0);
    g->addWidget(AddEdit(IDC_X_LENGTH, box, true), 0, 1);
    g->addWidget(AddLabel(IDC_X_UNIT, "Second(s)", box), 0, 2);
    g->addWidget(AddLabel(IDC_Y_LABEL, "Y-Axis", box), 1, 0);
    g->addWidget(AddCheck(IDC_AUTO_Y, "Auto", box), 1, 1);
    g->addWidget(AddLabel(IDC_Y_MIN_LABEL, "Min:", box), 2, 0, Qt::AlignRight);
    g->addWidget(AddEdit(IDC_Y_MIN, box, false), 2, 1);
    g->addWidget(AddLabel(IDC_Y_MIN_UNIT, "J", box), 2, 2);
    g->addWidget(AddLabel(IDC_Y_MAX_LABEL, "Max:", box), 3, 0, Qt::AlignRight);
    g->addWidget(AddEdit(IDC_Y_MAX, box, false), 3, 1);
    g->addWidget(AddLabel(IDC_Y_MAX_UNIT, "J", box), 3, 2);
    g->addWidget(AddLabel(IDC_STATS_LABEL, "Display Stats", box), 4, 0);
    g->addWidget(AddCheck(IDC_DISPLAY_STATS, QString(), box), 4, 1);
    g->setColumnStretch(3, 1);
    Edit(IDC_Y_MIN)->setAlignment(Qt::AlignRight);
    Edit(IDC_Y_MAX)->setAlignment(Qt::AlignRight);
    // The clicked signal is used because setChecked doesn't emit it. UpdateYControls sets this box
    // on every timer tick, and a signal that follows the state would toggle the axis mode back
    // from there.
    connect(Check(IDC_AUTO_Y), &QCheckBox::clicked, this, &CTabSettingScope::OnAuto);
    connect(Check(IDC_DISPLAY_STATS), &QCheckBox::clicked, this, &CTabSettingScope::OnDisplayStats);

    {
        CPanelBusy busy(m_nBusy);
        UpdateData(false);
    }
    UpdateYControls();
    // Polling picks up changes of channel, mode, unit or automatic scaling made outside this
    // sub-panel. The timer is a child of the sub-panel and ends with it.
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(100);
    connect(m_pTimer, &QTimer::timeout, this, &CTabSettingScope::UpdateYControls);
    m_pTimer->start();
}

// Works in both directions, and a load also writes to the scope: the length goes from the member
// into the current channel. On a save the length is applied before the Y fields are read, so a
// refused Y entry leaves the new length in force.
bool CTabSettingScope::UpdateData(bool save) {
    CMonitorChannel& ch = Channel();
    QLineEdit* length = Edit(IDC_X_LENGTH);
    if (save) {
        if (!ReadInteger(length, m_nXLength)) return false;
    } else {
        length->setText(QString::number(m_nXLength));
    }
    // An out-of-range length is replaced by the smallest allowed one, in member and field, before
    // the message appears. The scope isn't touched in this pass, and the result is false even
    // though the field now holds a valid number.
    if (!kScopeLength.Contains(m_nXLength)) {
        m_nXLength = kScopeLength.nMin;
        length->setText(QString::number(m_nXLength));
        Refuse(BetweenMessage(kScopeLength), save ? length : nullptr);
        return false;
    }
    const bool energy = PlainEnergyMode(ch);
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CScopeGraph& scope = Processing(ch).m_scope;
        // The same number means pulses or seconds depending on the mode: 60 becomes a limit of 60
        // points in plain energy mode and a window of 60.0 seconds otherwise. The setting of the
        // other kind keeps its value.
        if (energy) scope.m_nPointLimit = m_nXLength;
        else scope.m_fTimeWindow = static_cast<float>(m_nXLength);
    }

    QCheckBox* stats = Check(IDC_DISPLAY_STATS);
    if (save) m_bDisplayStats = stats->isChecked();
    else stats->setChecked(m_bDisplayStats);

    QLineEdit* minimum = Edit(IDC_Y_MIN);
    QLineEdit* maximum = Edit(IDC_Y_MAX);
    float yMin = 0.0f, yMax = 0.0f;
    if (save) {
        if (!ReadNumber(minimum, yMin) || !ReadNumber(maximum, yMax)) return false;
    } else {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        const CScopeGraph& scope = Processing(ch).m_scope;
        yMin = scope.m_fYMinimum;
        yMax = scope.m_fYMaximum;
        minimum->setText(FloatText(yMin));
        maximum->setText(FloatText(yMax));
    }
    // By now the lock taken for reading is released, so the message box doesn't block threads that
    // wait for the channel's processing.
    if (yMin > yMax) {
        // A refused pair never reaches the Scope: its axis keeps its limits.
        Refuse("Please enter a minimum value smaller than a maximum value",
               save ? minimum : nullptr);
        return false;
    }
    // Both limits change under one lock; code that reads them under the same lock can't see a new
    // minimum with an old maximum.
    if (save) {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CScopeGraph& scope = Processing(ch).m_scope;
        scope.m_fYMinimum = yMin;
        scope.m_fYMaximum = yMax;
    }
    RepaintDisplays();
    return true;
}

// Runs at each timer tick, so it must leave the text of the edit fields alone: rewriting the
// limits here would wipe out what the user is typing. The flag is copied under the lock, which is
// released before the widgets are updated.
void CTabSettingScope::UpdateYControls() {
    CMonitorChannel& ch = Channel();
    bool autoY = true;
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        autoY = Processing(ch).m_scope.m_bAutoY;
    }
    for (int id : {IDC_Y_MIN, IDC_Y_MAX, IDC_Y_MIN_LABEL, IDC_Y_MAX_LABEL}) Control(id)->setEnabled(!autoY);
    Check(IDC_AUTO_Y)->setChecked(autoY);
    const QString unit = QString::fromStdString(ch.m_strUnit.Get());
    Label(IDC_Y_MIN_UNIT)->setText(unit);
    Label(IDC_Y_MAX_UNIT)->setText(unit);
    Label(IDC_X_UNIT)->setText(PlainEnergyMode(ch) ? "Pulses" : "Seconds");
}

void CTabSettingScope::OnAuto() {
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& ch = Channel();
    // Starting at -1 makes the range test below fail if no scale index is filled in; the upper
    // limit then keeps its value.
    int current = -1, lowest = 0, highest = 0;
    ch.GetScaleLimits(current, lowest, highest);
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CScopeGraph& scope = Processing(ch).m_scope;
        // The new state comes from the scope and not from the check box, which UpdateYControls
        // sets afterwards. Switching in either direction restarts the axis at 0 up to the limit of
        // the current scale, so manual limits begin from a sensible pair.
        scope.m_bAutoY = !scope.m_bAutoY;
        scope.m_bAutoYEffective = scope.m_bAutoY;
        scope.m_fYMinimum = 0.0f;
        if (current >= 0 && current < UNIT_RANGE_COUNT) scope.m_fYMaximum = UnitRanges()[current].limit;
    }
    // Shows the new limits in the fields. It also rewrites the X-axis length from its member, so
    // typed text that was not yet committed is dropped.
    UpdateData(false);
    UpdateYControls();
    RepaintDisplays();
}

void CTabSettingScope::OnDisplayStats() {
    CPanelBusy busy(m_nBusy);
    bool show = false;
    {
        CMonitorChannel& ch = Channel();
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        // The current channel decides and the others follow: if it hides the statistics while
        // another shows them, one click makes both show them. Typed entries stay pending, as no
        // UpdateData runs here.
        show = !Processing(ch).m_scope.m_bShowStatistics;
    }
    for (CMonitorChannel* ch : g_channels) {
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        CScopeGraph& scope = Processing(*ch).m_scope;
        scope.m_bShowStatistics = show;
        scope.m_nMarginRight = show ? 120 : 75;
    }
    m_bDisplayStats = show;
    Check(IDC_DISPLAY_STATS)->setChecked(show);
    RepaintDisplays();
}

// Moving between fields by mouse doesn't commit the Y limits, so a pair can be replaced as a
// whole. With 0 to 10 in force, typing 20 as minimum and clicking into the maximum to enter 30
// works; a commit in between would refuse 20 against 10.
void CTabSettingScope::OnEditFocusLost(int id, QWidget* newFocus) {
    // The X-axis length commits when it loses the focus; every field when
    // the focus leaves the sub-panel.
    if (id == IDC_X_LENGTH || !newFocus || !isAncestorOf(newFocus)) Commit();
}

void CTabSettingScope::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // A refused entry keeps the focus in its field.
    if (Commit()) setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------- Needle

CTabSettingNeedle::CTabSettingNeedle(bool showMinimum, bool showMaximum, QWidget* parent)
    : CDisplaySubPanel(IDD, parent), m_bShowMinimum(showMinimum), m_bShowMaximum(showMaximum) {
    QGridLayout* g = CreateGroup(IDC_GROUP, "Needle Settings");
    QWidget* box = Control(IDC_GROUP);
    g->addWidget(AddLabel(IDC_MIN_LABEL, "Show Minimum:", box), 0, 0);
    g->addWidget(AddCheck(IDC_SHOW_MINIMUM, QString(), box), 0, 1);
    g->addWidget(AddLabel(IDC_MAX_LABEL, "Show Maximum:", box), 1, 0);
    g->addWidget(AddCheck(IDC_SHOW_MAXIMUM, QString(), box), 1, 1);
    g->setColumnStretch(2, 1);
    connect(Check(IDC_SHOW_MINIMUM), &QCheckBox::clicked, this, &CTabSettingNeedle::OnShowMinimum);
    connect(Check(IDC_SHOW_MAXIMUM), &QCheckBox::clicked, this, &CTabSettingNeedle::OnShowMaximum);
    UpdateData(false);
}

// Only moves values between members and check boxes and can't refuse. The needles themselves
// change in the click handlers, so a commit by Enter or Tab doesn't alter any channel's display.
bool CTabSettingNeedle::UpdateData(bool save) {
    if (save) {
        m_bShowMinimum = Check(IDC_SHOW_MINIMUM)->isChecked();
        m_bShowMaximum = Check(IDC_SHOW_MAXIMUM)->isChecked();
    } else {
        Check(IDC_SHOW_MINIMUM)->setChecked(m_bShowMinimum);
        Check(IDC_SHOW_MAXIMUM)->setChecked(m_bShowMaximum);
    }
    return true;
}

void CTabSettingNeedle::OnShowMinimum() {
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& current = Channel();
    bool show = false;
    {
        std::lock_guard<std::recursive_mutex> lock(current.m_processLock);
        // The opposite of the current channel's setting becomes the common one, even for channels
        // that already differed from it.
        show = !Processing(current).m_needle.m_bShowMinimum;
    }
    // The first lock is released before this loop, which then takes one channel's lock at a time.
    // Holding two together could deadlock with a thread that takes them in another order.
    for (CMonitorChannel* ch : g_channels) {
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        Processing(*ch).m_needle.SetShowMinimum(show);
    }
    m_bShowMinimum = show;
    Check(IDC_SHOW_MINIMUM)->setChecked(show);
    RepaintDisplays();
}

// Works like OnShowMinimum, with its own flag: either marker can be switched without affecting the
// other.
void CTabSettingNeedle::OnShowMaximum() {
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& current = Channel();
    bool show = false;
    {
        std::lock_guard<std::recursive_mutex> lock(current.m_processLock);
        show = !Processing(current).m_needle.m_bShowMaximum;
    }
    for (CMonitorChannel* ch : g_channels) {
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        Processing(*ch).m_needle.SetShowMaximum(show);
    }
    m_bShowMaximum = show;
    Check(IDC_SHOW_MAXIMUM)->setChecked(show);
    RepaintDisplays();
}

// ---------------------------------------------------------------- Averaging

CTabSettingAveraging::CTabSettingAveraging(int period, QWidget* parent)
    : CDisplaySubPanel(IDD, parent), m_nPeriod(period) {
    QGridLayout* g = CreateGroup(IDC_GROUP, "Averaging Settings");
    QWidget* box = Control(IDC_GROUP);
    g->addWidget(AddLabel(IDC_PERIOD_LABEL, "Averaging period:", box), 0, 0);
    g->addWidget(AddEdit(IDC_PERIOD, box, true), 0, 1);
    g->addWidget(AddLabel(-1, "Second(s)", box), 0, 2);
    g->setColumnStretch(3, 1);
    CPanelBusy busy(m_nBusy);
    // This load also checks the given period and writes it into the current channel; a period out
    // of range brings up the message, without a field to return to.
    UpdateData(false);
}

bool CTabSettingAveraging::UpdateData(bool save) {
    QLineEdit* period = Edit(IDC_PERIOD);
    if (save) {
        if (!ReadInteger(period, m_nPeriod)) return false;
    } else {
        period->setText(QString::number(m_nPeriod));
    }
    // Tested in both directions, so a value from the constructor is checked like a typed one. The
    // channel keeps its old period unless the test passes.
    if (!kAveragingPeriod.Contains(m_nPeriod)) {
        Refuse(BetweenMessage(kAveragingPeriod), save ? period : nullptr);
        return false;
    }
    CMonitorChannel& ch = Channel();
    {
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        // Only the shown channel gets the period, unlike the histogram values, which go to all
        // channels.
        Processing(ch).m_average.m_nAveragingPeriod = m_nPeriod;
    }
    RepaintDisplays();
    return true;
}

void CTabSettingAveraging::OnEditFocusLost(int id, QWidget*) {
    // The new focus doesn't matter here: with a single field, leaving it is enough to commit.
    if (id == IDC_PERIOD) Commit();
}

// ---------------------------------------------------------------- Histogram

CTabSettingsHistogram::CTabSettingsHistogram(int bars, int period, QWidget* parent)
    : CDisplaySubPanel(IDD, parent), m_nBars(bars), m_nPeriod(period) {
    QGridLayout* g = CreateGroup(IDC_GROUP, "Histogram Settings");
    QWidget* box = Control(IDC_GROUP);
    g->addWidget(AddLabel(IDC_BARS_LABEL, "Bars", box), 0, 0);
    g->addWidget(AddEdit(IDC_BARS, box, true), 0, 1);
    g->addWidget(AddLabel(IDC_PERIOD_LABEL, "Period", box), 1, 0);
    g->addWidget(AddEdit(IDC_PERIOD, box, true), 1, 1);
    g->addWidget(AddLabel(-1, "Samples", box), 1, 2);
    g->setColumnStretch(3, 1);
    CPanelBusy busy(m_nBusy);
    // Loading stores both values into all channels, so creating the sub-panel brings a histogram
    // with different settings into line and clears its data.
    UpdateData(false);
}

bool CTabSettingsHistogram::UpdateData(bool save) {
    // Stores an accepted value into every channel's histogram. A histogram
    // whose value changes starts again with its new bins; one that keeps its
    // value keeps its data (showing the sub-panel changes nothing).
    auto store = [](int CHistogramGraph::*member, int value) {
        for (CMonitorChannel* ch : g_channels) {
            std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
            CHistogramGraph& histogram = Processing(*ch).m_histogram;
            // Decided for each channel separately: if the new value is 20, a histogram already at
            // 20 keeps its samples while one at 10 is changed and reset.
            if (histogram.*member == value) continue;
            histogram.*member = value;
            // Stays under the same lock as the assignment, so no thread that takes the lock meets
            // the new setting together with data collected under the old one.
            histogram.Reset();
        }
    };
    QLineEdit* bars = Edit(IDC_BARS);
    QLineEdit* period = Edit(IDC_PERIOD);
    if (save) {
        if (!ReadInteger(bars, m_nBars)) return false;
    } else {
        bars->setText(QString::number(m_nBars));
    }
    if (!kHistogramBars.Contains(m_nBars)) {
        Refuse(BetweenMessage(kHistogramBars), save ? bars : nullptr);
        return false;
    }
    // Stored before the period is looked at. If the bars are valid and the period is then refused,
    // the new number of bars remains in effect in all channels.
    store(&CHistogramGraph::m_nBars, m_nBars);

    if (save) {
        if (!ReadInteger(period, m_nPeriod)) return false;
    } else {
        period->setText(QString::number(m_nPeriod));
    }
    if (!kHistogramPeriod.Contains(m_nPeriod)) {
        Refuse(BetweenMessage(kHistogramPeriod), save ? period : nullptr);
        return false;
    }
    store(&CHistogramGraph::m_nPeriod, m_nPeriod);
    RepaintDisplays();
    return true;
}
