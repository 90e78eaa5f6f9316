/*
 * Builds two interchangeable forms for the length of a statistics run, one in days to seconds and
 * one in pulses, and ties them to the channel. CreateStatisticsSettingsPanel picks the form from
 * the channel's mode, constructs it and then fills its fields. The shared base class draws the
 * continuous or fixed choice and handles clicks on it, calling the derived ReadControls and
 * WriteControls to carry the fields to the channel and back. Values live in the channel that
 * Channel() returns, so a handler changes the channel first and refreshes the controls from it.
 * Click handlers return at once while m_nBusy is set.
 */
#include "panels/TabSettingsStats.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "widgets/XGroupBox.h"

namespace {

// The file name controls of the templates that the panels never show.
void HideFileControls(QLabel* label, QLineEdit* edit, std::initializer_list<QPushButton*> buttons) {
    // Qt keeps an explicitly hidden child out of sight when its parent is shown later, so hiding
    // these once during construction is enough. The callers add none of them to the grid.
    label->hide();
    edit->hide();
    for (QPushButton* b : buttons) b->hide();
}

}  // namespace

// ================================================================ common ground

CStatisticsSettingsPanel::CStatisticsSettingsPanel(const DurationIds& ids, ChannelFlag continuous, ChannelFlag save,
                                                   QWidget* parent)
    : CEntryPanel(parent), m_ids(ids), m_continuous(continuous), m_save(save) {}

// Called from the derived constructor, once the base has stored m_ids. The group has to exist
// before Group() can look it up, and the check boxes before Check() can connect them. With columns
// = 4 the choice covers grid columns 1 to 4, next to the label in column 0.
QGridLayout* CStatisticsSettingsPanel::CreateDurationGroup(int columns) {
    QGridLayout* g = AddPanelGroup(m_ids.group, "Statistics Settings");
    QWidget* box = Group(m_ids.group);
    g->addWidget(AddLabel(m_ids.label, "Duration:", box), 0, 0);
    auto* choice = new QHBoxLayout;
    choice->addWidget(AddCheck(m_ids.continuous, QString(), box));
    choice->addWidget(AddLabel(m_ids.continuousLabel, "Continuous", box));
    choice->addSpacing(16);
    choice->addWidget(AddCheck(m_ids.fixed, QString(), box));
    choice->addWidget(AddLabel(m_ids.fixedLabel, "Fixed", box));
    choice->addStretch(1);
    g->addLayout(choice, 0, 1, 1, columns);
    // The signal is clicked, which Qt emits for the user's action but not for setChecked(), so
    // ShowContinuous can set both marks without starting these handlers again.
    connect(Check(m_ids.continuous), &QCheckBox::clicked, this, &CStatisticsSettingsPanel::OnContinuous);
    connect(Check(m_ids.fixed), &QCheckBox::clicked, this, &CStatisticsSettingsPanel::OnFixed);
    return g;
}

void CStatisticsSettingsPanel::ShowContinuous() {
    // The flag is a pointer to member applied to whatever Channel() returns now, so no address of
    // a particular channel is kept.
    const bool continuous = Channel().*m_continuous;
    Check(m_ids.continuous)->setChecked(continuous);
    Check(m_ids.fixed)->setChecked(!continuous);
}

void CStatisticsSettingsPanel::OnContinuous() { FlipDuration(true); }

void CStatisticsSettingsPanel::OnFixed() { FlipDuration(false); }

// Either mark inverts the flag, even one that is already set: with continuous true, a click on
// Continuous makes it false, and ShowContinuous then clears Continuous and checks Fixed. This
// keeps exactly one of the two marked.
void CStatisticsSettingsPanel::FlipDuration(bool dropSave) {
    if (m_nBusy) return;
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& ch = Channel();
    // Takes over what the user has typed before WriteControls below refills the fields; without
    // it, a click on a mark would discard those entries. The result is not looked at, so a refused
    // entry does not stop the flip.
    ReadControls();
    std::atomic<bool>& continuous = ch.*m_continuous;
    continuous = !continuous;
    if (dropSave) ch.*m_save = false;
    ShowContinuous();
    WriteControls();
}

// ================================================================ power-type

CTabSettingsStats::CTabSettingsStats(QWidget* parent)
    : CStatisticsSettingsPanel({IDC_GROUP, IDC_DURATION_LABEL, IDC_CONTINUOUS, IDC_CONTINUOUS_LABEL, IDC_FIXED,
                                IDC_FIXED_LABEL},
                               &CMonitorChannel::m_bStatPowerContinuous, &CMonitorChannel::m_bStatPowerSave, parent) {
    setObjectName("tabSettingsStats");
    QGridLayout* g = CreateDurationGroup(4);
    QWidget* box = Group(IDC_GROUP);
    g->addWidget(AddLabel(IDC_DURATION_TEXT, "Enter the duration for the statistics:", box), 1, 0, 1, 5);
    g->addWidget(AddEdit(IDC_DAYS, box), 2, 1);
    g->addWidget(AddLabel(-1, "Day(s)", box), 2, 2);
    g->addWidget(AddEdit(IDC_HOURS, box), 2, 3);
    g->addWidget(AddLabel(-1, "Hour(s)", box), 2, 4);
    g->addWidget(AddEdit(IDC_MINUTES, box), 3, 1);
    g->addWidget(AddLabel(-1, "Minute(s)", box), 3, 2);
    g->addWidget(AddEdit(IDC_SECONDS, box), 3, 3);
    g->addWidget(AddLabel(-1, "Second(s)", box), 3, 4);
    auto* same = new QHBoxLayout;
    QLabel* sign = AddLabel(-1, QString(), box);
    sign->setPixmap(PanelInformationSign());
    same->addWidget(sign);
    same->addWidget(AddButton(IDC_SAME_AS_ACQUISITION, "Same as the acquisition", box));
    same->addStretch(1);
    g->addLayout(same, 4, 0, 1, 5);
    QLabel* fileLabel = AddLabel(-1, "File Name:", box);
    QLineEdit* file = AddEdit(IDC_FILE_NAME, box, false);
    HideFileControls(fileLabel, file,
                          {AddButton(IDC_CHOOSE_FILE, "...", box), AddButton(IDC_UPDATE_NAME, "Update Name", box)});
    // Column 5 holds no widget; it takes the spare width so that the fields in columns 0 to 4 stay
    // together on the left.
    g->setColumnStretch(5, 1);

    connect(Button(IDC_SAME_AS_ACQUISITION), &QPushButton::clicked, this,
            &CTabSettingsStats::OnSameAsAcquisition);
    ApplyColors();
    ShowContinuous();
}

// Reading stops at the first field that ReadInt refuses: if the hours fail, the days have already
// been handled, while the minutes and seconds are not looked at.
bool CTabSettingsStats::ReadControls() {
    CMonitorChannel& ch = Channel();
    // The file name is never shown: the Acquisition page chooses it, and a
    // name it chose after this panel was filled must not be replaced here.
    return ReadInt(IDC_DAYS, kDurationDays, ch.m_nStatDays) && ReadInt(IDC_HOURS, kDurationHours, ch.m_nStatHours) &&
           ReadInt(IDC_MINUTES, kDurationMinutes, ch.m_nStatMinutes) &&
           ReadInt(IDC_SECONDS, kDurationSeconds, ch.m_nStatSeconds);
}

// Refreshes the edit fields only. The continuous and fixed marks are set by ShowContinuous, so
// code that changes that flag has to call it as well.
bool CTabSettingsStats::WriteControls() {
    CMonitorChannel& ch = Channel();
    Edit(IDC_DAYS)->setText(QString::number(ch.m_nStatDays.load()));
    Edit(IDC_HOURS)->setText(QString::number(ch.m_nStatHours.load()));
    Edit(IDC_MINUTES)->setText(QString::number(ch.m_nStatMinutes.load()));
    Edit(IDC_SECONDS)->setText(QString::number(ch.m_nStatSeconds.load()));
    Edit(IDC_FILE_NAME)->setText(QString::fromStdString(ch.m_strStatPowerFile));
    return true;
}

// Typed durations are not read first because all four are replaced here. The continuous or fixed
// choice stays as it was.
void CTabSettingsStats::OnSameAsAcquisition() {
    if (m_nBusy) return;
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& ch = Channel();
    // load() yields a plain value to store, since one std::atomic cannot be assigned from another.
    ch.m_nStatDays = ch.m_nAcqDays.load();
    ch.m_nStatHours = ch.m_nAcqHours.load();
    ch.m_nStatMinutes = ch.m_nAcqMinutes.load();
    ch.m_nStatSeconds = ch.m_nAcqSeconds.load();
    WriteControls();
}

// ================================================================ energy-type

CTabSettingsStatsEnergy::CTabSettingsStatsEnergy(QWidget* parent)
    : CStatisticsSettingsPanel({IDC_GROUP, IDC_DURATION_LABEL, IDC_CONTINUOUS, IDC_CONTINUOUS_LABEL, IDC_FIXED,
                                IDC_FIXED_LABEL},
                               &CMonitorChannel::m_bStatEnergyContinuous, &CMonitorChannel::m_bStatEnergySave, parent) {
    setObjectName("tabSettingsStatsEnergy");
    QGridLayout* g = CreateDurationGroup(3);
    QWidget* box = Group(IDC_GROUP);
    g->addWidget(AddLabel(IDC_DURATION_TEXT, "Enter the total duration of the acquisition:", box), 1, 0, 1, 4);
    g->addWidget(AddEdit(IDC_PULSES, box), 2, 1);
    g->addWidget(AddLabel(IDC_PULSES_LABEL, "Pulse(s)", box), 2, 2);
    g->addWidget(AddButton(IDC_SAME_AS_ACQUISITION, "Same as the acquisition", box), 3, 1, 1, 2, Qt::AlignLeft);
    QLabel* fileLabel = AddLabel(-1, "File Name:", box);
    QLineEdit* file = AddEdit(IDC_FILE_NAME, box, false);
    HideFileControls(fileLabel, file,
                          {AddButton(IDC_UNUSED_BUTTON, "GRR", box), AddButton(IDC_CHOOSE_FILE, "...", box),
                           AddButton(IDC_UPDATE_NAME, "Update Name", box)});
    g->setColumnStretch(3, 1);

    connect(Button(IDC_SAME_AS_ACQUISITION), &QPushButton::clicked, this,
            &CTabSettingsStatsEnergy::OnSameAsAcquisition);
    ApplyColors();
    ShowContinuous();
    // The idle update of the enable rules.
    auto* idle = new QTimer(this);
    idle->setInterval(100);
    connect(idle, &QTimer::timeout, this, &CTabSettingsStatsEnergy::UpdateEnableRules);
    idle->start();
}

bool CTabSettingsStatsEnergy::ReadControls() {
    return ReadInt(IDC_PULSES, kStatisticsPulses, Channel().m_nStatPulses);
}

bool CTabSettingsStatsEnergy::WriteControls() {
    CMonitorChannel& ch = Channel();
    Edit(IDC_PULSES)->setText(QString::number(ch.m_nStatPulses.load()));
    // Fills the hidden field; ReadControls does not read it back, so the name travels only from
    // channel to control.
    Edit(IDC_FILE_NAME)->setText(QString::fromStdString(ch.m_strStatEnergyFile));
    return true;
}

void CTabSettingsStatsEnergy::UpdateEnableRules() {
    // Polled by the timer, so a run that starts or ends elsewhere shows here at about the next 100
    // ms tick.
    const bool idle = !StatisticsRunning(Channel());
    for (int id : {IDC_PULSES, IDC_SAME_AS_ACQUISITION, IDC_CONTINUOUS, IDC_FIXED}) Control(id)->setEnabled(idle);
}

void CTabSettingsStatsEnergy::OnSameAsAcquisition() {
    if (m_nBusy) return;
    CPanelBusy busy(m_nBusy);
    Channel().m_nStatPulses = Channel().m_nPulseTotal.load();
    WriteControls();
}

// ================================================================ choice

bool UsesPowerStatisticsPanel(const CMonitorChannel& ch) {
    // One copy of the mode serves all the tests, so they judge the same state. The order matters:
    // irradiance wins over fluence, and fluence wins over the mode code and averagingRun, so
    // MODE_POWER with fluence set gives the energy form.
    const MeasureModeState now = ch.Mode();
    if (now.irradiance) return true;
    if (now.fluence) return false;
    const int mode = now.code;
    return now.averagingRun || mode == MODE_POWER || mode == MODE_MOVING_AVERAGE ||
           mode == MODE_DBM || mode == MODE_IRRADIANCE;
}

// The channel argument only decides which class is built; the panel itself works through
// Channel(). The choice is made once, so a later mode change that calls for the other form needs a
// new panel. With a parent, Qt deletes the panel along with it; with a null parent the caller owns
// it.
CEntryPanel* CreateStatisticsSettingsPanel(const CMonitorChannel& channel, QWidget* parent) {
    CEntryPanel* panel;
    if (UsesPowerStatisticsPanel(channel)) panel = new CTabSettingsStats(parent);
    else panel = new CTabSettingsStatsEnergy(parent);
    // The constructors set the marks but leave the edit fields unfilled, so this call has to
    // follow them.
    panel->WriteControls();
    // Applies the enable rules at once instead of leaving the energy form enabled until its first
    // timer tick.
    panel->UpdateEnableRules();
    return panel;
}
