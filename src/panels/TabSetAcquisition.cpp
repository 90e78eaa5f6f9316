/*
 * Builds the acquisition page of the settings side bar and the power and energy sub-panels it
 * swaps in below its groups. The page's choices take two steps: ReadControls and WriteControls
 * move them between the controls and the page's members, StoreToChannel and LoadFromChannel
 * between those members and the power or energy block of the channel. The sub-panels have no such
 * middle copy of their numbers and read and write the channel's fields directly. A timer follows
 * the channel's mode, progress and save flag, and a second one keeps the enable rules current. The
 * busy counts hold back the first timer while an action or its message box is open.
 */
#include "panels/TabSetAcquisition.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "display/ChannelSelection.h"
#include "monitor/Acquisition.h"
#include "monitor/MonitorChannel.h"
#include "panels/PanelHost.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "processing/DisplayKind.h"
#include "widgets/FileDialogSuffix.h"
#include "widgets/LookColors.h"
#include "widgets/UiWait.h"
#include "widgets/XGroupBox.h"

namespace {

CTabSetAcquisition::FileAsker& Asker() {
    // One asker serves every page, and it is made on first use. While it is empty, OnChooseFile
    // opens the real file dialog.
    static CTabSetAcquisition::FileAsker asker;
    return asker;
}

// The sub-panel an effective mode shows: 1 power, 2 energy, 0 none.
int SubPanelKind(int effectiveMode) {
    // MODE_SINGLE_SHOT_POWER belongs to kind 2 in spite of its name: its panel counts pulses, not
    // time. For kind 0 UpdateSubPanel makes no panel at all.
    switch (effectiveMode) {
        case MODE_POWER:
        case MODE_MOVING_AVERAGE:
        case MODE_DBM:
        case MODE_IRRADIANCE:
            return 1;
        case MODE_ENERGY:
        case MODE_SINGLE_SHOT_ENERGY:
        case MODE_SINGLE_SHOT_POWER:
        case MODE_FLUENCE:
            return 2;
        default:
            return 0;
    }
}

// The acquisition file of both blocks and the statistics files. The
// statistics files are read where a run ends, under the processing lock.
void SetAllFileNames(CMonitorChannel& ch, const QString& name) {
    // The conversion is done before the lock is taken, so that the lock covers the four
    // assignments alone. Both blocks get the name, so it stays the same when the mode changes from
    // power to energy.
    const std::string file = name.toStdString();
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    ch.m_strPowerFile = file;
    ch.m_strEnergyFile = file;
    ch.m_strStatPowerFile = file;
    ch.m_strStatEnergyFile = file;
}

}  // namespace

// ================================================================ power sub-panel

CTabSetAcquisitionPower::CTabSetAcquisitionPower(QWidget* parent) : CEntryPanel(parent) {
    setObjectName("tabSetAcquisitionPower");
    QGridLayout* g = AddPanelGroup(IDC_GROUP, "Acquisition");
    QWidget* box = Group(IDC_GROUP);
    QLabel* intro = AddLabel(-1, "Enter your acquisition parameters below and select your file name:", box);
    intro->setWordWrap(true);
    g->addWidget(intro, 0, 0, 1, 8);
    g->addWidget(AddLabel(-1, "Sample Rate :", box), 1, 0);
    g->addWidget(AddEdit(IDC_RATE, box), 1, 1);
    g->addWidget(AddLabel(-1, "Measurement(s) each", box), 1, 2, 1, 2);
    auto* units = new QHBoxLayout;
    units->addWidget(AddCheck(IDC_SECOND, "Second", box));
    units->addWidget(AddCheck(IDC_MINUTE, "Minute", box));
    units->addWidget(AddCheck(IDC_HOUR, "Hour", box));
    units->addWidget(AddCheck(IDC_DAY, "Day", box));
    units->addStretch(1);
    g->addLayout(units, 2, 1, 1, 7);
    auto* info = new QHBoxLayout;
    QLabel* sign = AddLabel(-1, QString(), box);
    sign->setPixmap(PanelInformationSign());
    info->addWidget(sign);
    info->addWidget(AddLabel(-1, "Enter the # of measurements per period of time.", box), 1);
    g->addLayout(info, 3, 0, 1, 8);
    g->addWidget(AddLabel(-1, "Duration: ", box), 4, 0);
    auto* duration = new QGridLayout;
    duration->setHorizontalSpacing(6);
    duration->addWidget(AddEdit(IDC_DAYS, box), 0, 0);
    duration->addWidget(AddLabel(-1, "Day(s)", box), 0, 1);
    duration->addWidget(AddEdit(IDC_HOURS, box), 0, 2);
    duration->addWidget(AddLabel(-1, "Hour(s)", box), 0, 3);
    duration->addWidget(AddEdit(IDC_MINUTES, box), 1, 0);
    duration->addWidget(AddLabel(-1, "Minute(s)", box), 1, 1);
    duration->addWidget(AddEdit(IDC_SECONDS, box), 1, 2);
    duration->addWidget(AddLabel(-1, "Second(s)", box), 1, 3);
    duration->setColumnStretch(4, 1);
    g->addLayout(duration, 4, 1, 2, 7);
    g->setColumnStretch(7, 1);

    // The clicked signal comes from the user only; setChecked does not send it. WriteControls can
    // therefore set the four boxes without running OnRateUnit again.
    for (int id : {IDC_SECOND, IDC_MINUTE, IDC_HOUR, IDC_DAY})
        connect(Check(id), &QCheckBox::clicked, this, [this, id] { OnRateUnit(id); });
    ApplyColors();
}

bool CTabSetAcquisitionPower::ReadControls() {
    CMonitorChannel& ch = Channel();
    // A running acquisition keeps the settings it started with.
    if (ch.m_bRecording) return true;
    // The chain stops at the first field that fails, so one message at most appears. Fields before
    // it are already stored: with a good rate and a bad number of days, the channel has the new
    // rate but keeps its old duration. The rate is checked against the unit in m_nRateUnit, which
    // OnRateUnit sets before it calls this.
    return ReadInt(IDC_RATE, AcquisitionRateLimits(ch, m_nRateUnit), ch.m_nAcqRate) &&
           ReadInt(IDC_DAYS, kDurationDays, ch.m_nAcqDays) && ReadInt(IDC_HOURS, kDurationHours, ch.m_nAcqHours) &&
           ReadInt(IDC_MINUTES, kDurationMinutes, ch.m_nAcqMinutes) &&
           ReadInt(IDC_SECONDS, kDurationSeconds, ch.m_nAcqSeconds);
}

bool CTabSetAcquisitionPower::WriteControls() {
    CMonitorChannel& ch = Channel();
    const RateUnit unit = ch.m_rateUnit;
    // Must come before the rate is written, because the limits of the rate depend on the unit. It
    // also puts back a unit that OnRateUnit changed while a recording was running.
    m_nRateUnit = ::RateUnitSeconds(unit);
    Check(IDC_SECOND)->setChecked(unit == RateUnit::Second);
    Check(IDC_MINUTE)->setChecked(unit == RateUnit::Minute);
    Check(IDC_HOUR)->setChecked(unit == RateUnit::Hour);
    Check(IDC_DAY)->setChecked(unit == RateUnit::Day);
    // Every field shows its value; the first one outside its limits is named.
    bool ok = WriteInt(IDC_RATE, AcquisitionRateLimits(ch, m_nRateUnit), ch.m_nAcqRate);
    // The values are copied once into plain integers, in the order in which the fields are
    // checked.
    const std::pair<int, std::pair<CIntLimits, int>> fields[] = {
        {IDC_DAYS, {kDurationDays, ch.m_nAcqDays}},
        {IDC_HOURS, {kDurationHours, ch.m_nAcqHours}},
        {IDC_MINUTES, {kDurationMinutes, ch.m_nAcqMinutes}},
        {IDC_SECONDS, {kDurationSeconds, ch.m_nAcqSeconds}}};
    // After a failure the remaining fields are filled without a check, so that a single message is
    // shown. If the hours are out of range, the days have passed, and minutes and seconds are only
    // displayed.
    for (const auto& [id, field] : fields) {
        if (ok) ok = WriteInt(id, field.first, field.second);
        else Edit(id)->setText(QString::number(field.second));
    }
    return ok;
}

void CTabSetAcquisitionPower::OnRateUnit(int id) {
    // A click that arrives while an earlier one is still being handled, for instance with its
    // message open, is dropped.
    if (m_nBusy) return;
    CPanelBusy busy(m_nBusy);
    CMonitorChannel& ch = Channel();
    // The unit is kept as its length in seconds: a click on Hour gives 3600. It is set before
    // ReadControls so that the typed rate is checked against the limits of the new unit.
    m_nRateUnit = id == IDC_SECOND ? 1 : id == IDC_MINUTE ? 60 : id == IDC_HOUR ? 3600 : 86400;
    ReadControls();
    if (!ch.m_bRecording) {
        // The four boxes act as one choice.
        ch.m_rateUnit = static_cast<RateUnit>(m_nRateUnit);
    }
    // Runs whatever the read returned. It leaves exactly the box of the channel's unit checked,
    // also when the user clicked the box that was already on. During a recording the unit was not
    // stored, so this undoes the click.
    WriteControls();
}

void CTabSetAcquisitionPower::UpdateEnableRules() {
    // The fields are locked for the length of a recording, in step with ReadControls, which reads
    // nothing then.
    const bool idle = !Channel().m_bRecording;
    for (int id : {IDC_SECOND, IDC_MINUTE, IDC_HOUR, IDC_DAY, IDC_RATE, IDC_DAYS, IDC_HOURS, IDC_MINUTES,
                   IDC_SECONDS})
        Control(id)->setEnabled(idle);
}

// ================================================================ energy sub-panel

CTabSetAcquisitionEnergy::CTabSetAcquisitionEnergy(QWidget* parent) : CEntryPanel(parent) {
    setObjectName("tabSetAcquisitionEnergy");
    QGridLayout* g = AddPanelGroup(IDC_GROUP, "Acquisition");
    QWidget* box = Group(IDC_GROUP);
    QLabel* intro = AddLabel(32955, "Enter your acquisition parameters below and select your file name:", box);
    intro->setWordWrap(true);
    g->addWidget(intro, 0, 0, 1, 5);
    g->addWidget(AddLabel(32956, "Sample Rate :", box), 1, 0);
    g->addWidget(AddLabel(32957, "1 /", box), 1, 1, Qt::AlignRight);
    // The field holds the N of "1 / N": an entry of 10 reads as 1 / 10 pulses.
    g->addWidget(AddEdit(IDC_DECIMATION, box), 1, 2);
    g->addWidget(AddLabel(32958, "Pulse(s)", box), 1, 3);
    g->addWidget(AddLabel(32959, "Duration: ", box), 2, 0);
    g->addWidget(AddEdit(IDC_TOTAL, box), 2, 2);
    g->addWidget(AddLabel(32960, "Pulse(s)", box), 2, 3);
    g->setColumnStretch(4, 1);
    ApplyColors();
}

bool CTabSetAcquisitionEnergy::ReadControls() {
    CMonitorChannel& ch = Channel();
    // As in the power panel, a recording keeps its settings, and the commit counts as passed.
    if (ch.m_bRecording) return true;
    return ReadInt(IDC_DECIMATION, kPulseDecimation, ch.m_nPulseDecimation) &&
           ReadInt(IDC_TOTAL, kPulseTotal, ch.m_nPulseTotal);
}

bool CTabSetAcquisitionEnergy::WriteControls() {
    CMonitorChannel& ch = Channel();
    bool ok = WriteInt(IDC_DECIMATION, kPulseDecimation, ch.m_nPulseDecimation);
    // The total is checked only when the decimation passed; otherwise it is just displayed, so
    // that two messages never follow each other.
    if (ok) ok = WriteInt(IDC_TOTAL, kPulseTotal, ch.m_nPulseTotal);
    else Edit(IDC_TOTAL)->setText(QString::number(ch.m_nPulseTotal.load()));
    return ok;
}

void CTabSetAcquisitionEnergy::UpdateEnableRules() {
    const bool idle = !Channel().m_bRecording;
    Control(IDC_DECIMATION)->setEnabled(idle);
    Control(IDC_TOTAL)->setEnabled(idle);
}

// ================================================================ the page

CTabSetAcquisition::CTabSetAcquisition(QWidget* parent) : CEntryPanel(parent) {
    setObjectName("tabSetAcquisition");
    // The controls must exist first, since OnInitDialog looks them up by id and measures them.
    CreateControls();
    OnInitDialog();
}

CTabSetAcquisition::~CTabSetAcquisition() {
    // The sub-panel is a child of the body and goes only when the base class deletes the children.
    // It is marked before that, so that an edit losing the focus on the way out starts no check.
    if (m_pSubPanel) m_pSubPanel->SetClosing();
}

// Replaces the file dialog for all pages. Setting an empty function brings the dialog back.
void CTabSetAcquisition::SetFileAsker(FileAsker asker) { Asker() = std::move(asker); }

QProgressBar* CTabSetAcquisition::Progress() const {
    return qobject_cast<QProgressBar*>(Control(IDC_PROGRESS));
}

void CTabSetAcquisition::CreateControls() {
    m_pBody = new QWidget(this);
    m_pBody->setObjectName("acquisitionBody");
    // A click on the empty part of the body takes the focus from an edit, and that focus loss is
    // what commits the edit.
    m_pBody->setFocusPolicy(Qt::ClickFocus);
    m_pColumn = new QVBoxLayout(m_pBody);
    m_pColumn->setContentsMargins(0, 8, 0, 8);
    m_pColumn->setSpacing(8);
    // The column itself has no side margins. Each group gets its 8 pixels left and right from a
    // holder layout, while the sub-panel is put straight into the column.
    auto group = [&](int id, const QString& title) {
        CColoredGroupBox* box = AddGroup(id, title, m_pBody);
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(8, 0, 8, 0);
        holder->addWidget(box);
        m_pColumn->addLayout(holder);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(5);
        return grid;
    };

    // Time stamps.
    {
        QGridLayout* g = group(IDC_TIMESTAMP_GROUP, QString());
        QWidget* box = Control(IDC_TIMESTAMP_GROUP);
        g->addWidget(AddCheck(IDC_TIMESTAMP, "Timestamp", box), 0, 0, 1, 2);
        int row = 1;
        // The boxes carry no text of their own. Their labels are registered under separate ids
        // because UpdateEnableRules greys each label together with its box.
        for (auto [check, label, text] : {std::tuple{IDC_INDEX, IDC_INDEX_LABEL, "Index"},
                                          std::tuple{IDC_DATE, IDC_DATE_LABEL, "Date and Time"},
                                          std::tuple{IDC_SECONDS, IDC_SECONDS_LABEL, "Stamp In Seconds"}}) {
            g->addWidget(AddCheck(check, QString(), box), row, 0);
            g->addWidget(AddLabel(label, text, box), row, 1);
            ++row;
        }
        g->setColumnStretch(1, 1);
    }
    // File.
    {
        QGridLayout* g = group(IDC_FILE_GROUP, "File");
        QWidget* box = Control(IDC_FILE_GROUP);
        g->addWidget(AddLabel(-1, "File Name:", box), 0, 0);
        QLineEdit* name = AddEdit(IDC_FILE_NAME, box, false);
        name->setReadOnly(true);
        // AddEdit made the field 80 pixels wide. Both limits have to be replaced before it can
        // grow with its column, here from 200 pixels upwards.
        name->setMinimumWidth(200);
        name->setMaximumWidth(QWIDGETSIZE_MAX);
        name->removeEventFilter(this);  // nothing to check in it
        g->addWidget(name, 0, 1);
        QPushButton* choose = AddButton(IDC_CHOOSE_FILE, "...", box);
        choose->setFixedWidth(32);
        g->addWidget(choose, 0, 2);
        QCheckBox* raw = AddCheck(IDC_SAVE_RAW_DATA, "save Raw Data", box);
        // UpdateEnableRules leaves this box out, so it stays disabled and only displays a state
        // that is set elsewhere.
        raw->setEnabled(false);
        g->addWidget(raw, 1, 0, 1, 2);
        g->addWidget(AddCheck(IDC_SAVE_STATISTICS, "SaveStatistics", box), 2, 0, 1, 2);
        g->addWidget(AddButton(IDC_VERIFY_STATISTICS, "Verify the Statistic Settings", box), 2, 1, 1, 2,
                     Qt::AlignRight);
        g->setColumnStretch(1, 1);
    }
    // Progress.
    {
        QGridLayout* g = group(IDC_PROGRESS_GROUP, "Progress");
        QWidget* box = Control(IDC_PROGRESS_GROUP);
        auto* bar = new QProgressBar(box);
        Register(IDC_PROGRESS, bar);
        bar->setTextVisible(false);
        g->addWidget(bar, 0, 0);
    }
    // The sub-panel goes here.
    m_pColumn->addStretch(1);

    m_scroll.Create(this, m_pBody, "acquisition");

    connect(Button(IDC_CHOOSE_FILE), &QPushButton::clicked, this, &CTabSetAcquisition::OnChooseFile);
    connect(Check(IDC_TIMESTAMP), &QCheckBox::clicked, this, &CTabSetAcquisition::OnTimestamp);
    // The id is captured by value, since the loop variable is gone by the time a click arrives.
    for (int id : {IDC_INDEX, IDC_DATE, IDC_SECONDS})
        connect(Check(id), &QCheckBox::clicked, this, [this, id] { OnStamp(id); });
    connect(Check(IDC_SAVE_STATISTICS), &QCheckBox::clicked, this, &CTabSetAcquisition::OnSaveStatistics);
    connect(Button(IDC_VERIFY_STATISTICS), &QPushButton::clicked, this,
            &CTabSetAcquisition::OnVerifyStatistics);
}

void CTabSetAcquisition::OnInitDialog() {
    ApplyColors();
    QPalette pal = m_pBody->palette();
    pal.setColor(QPalette::Window, LookPanelBackground());
    m_pBody->setPalette(pal);

    // The template holds the three groups and the larger sub-panel below them.
    m_pBody->adjustSize();
    const QSize groups = m_pBody->minimumSizeHint().expandedTo(m_pBody->sizeHint());
    // A power panel is built only to be measured and goes at the end of this function. With groups
    // of 300 by 320 and a panel of 340 by 200, the template becomes 340 by 520: the larger width
    // and the sum of the heights.
    CTabSetAcquisitionPower probe;
    const QSize sub = probe.minimumSizeHint().expandedTo(probe.sizeHint());
    m_scroll.SetTemplateSize(QSize(std::max(groups.width(), sub.width()), groups.height() + sub.height()));
    m_scroll.Rewind();

    // The bar counts in thousandths, and OnTimer scales its fraction to match.
    Progress()->setRange(0, 1000);
    Progress()->setValue(0);
    WriteControls();
    UpdateEnableRules();

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(300);
    connect(m_pTimer, &QTimer::timeout, this, &CTabSetAcquisition::OnTimer);
    m_pTimer->start();
    m_pIdleTimer = new QTimer(this);
    // This timer has no busy check. The controls are locked or freed within about 100 ms of a
    // recording's start or end, even while OnTimer is held back. Both timers are children of the
    // page and end with it.
    m_pIdleTimer->setInterval(100);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CTabSetAcquisition::UpdateEnableRules);
    m_pIdleTimer->start();
}

// ---------------------------------------------------------------- channel blocks

void CTabSetAcquisition::StoreToChannel() {
    // Works on the channel the page is bound to, which can differ from the selected one until
    // UpdateSubPanel moves on. A kind that is neither power nor energy stores nothing.
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    const int kind = GetAcquisitionKind(ch);
    const std::string file = m_strFile.toStdString();
    if (kind == ACQ_POWER) {
        ch.m_bAcqTimeColumns = m_bTimestamp;
        ch.m_bAcqIndex = m_bIndex;
        ch.m_bAcqDate = m_bDate;
        ch.m_bAcqSecond = m_bSecond;
        ch.m_bAcqMeasurement = m_bSaveRawData;
        ch.m_strPowerFile = file;
        ch.m_bStatPowerSave = m_bSaveStatistics;
    } else if (kind == ACQ_ENERGY) {
        ch.m_bEnergyTimeColumns = m_bTimestamp;
        ch.m_bEnergyIndex = m_bIndex;
        ch.m_bEnergyDate = m_bDate;
        ch.m_bEnergySecond = m_bSecond;
        ch.m_bEnergyMeasurement = m_bSaveRawData;
        ch.m_strEnergyFile = file;
        ch.m_bStatEnergySave = m_bSaveStatistics;
    }
}

void CTabSetAcquisition::LoadFromChannel() {
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    // With any other kind the members keep their last values, so the page goes on showing them.
    const int kind = GetAcquisitionKind(ch);
    if (kind == ACQ_POWER) {
        m_bTimestamp = ch.m_bAcqTimeColumns;
        m_bIndex = ch.m_bAcqIndex;
        m_bDate = ch.m_bAcqDate;
        m_bSecond = ch.m_bAcqSecond;
        m_bSaveRawData = ch.m_bAcqMeasurement;
        m_strFile = QString::fromStdString(ch.m_strPowerFile);
        m_bSaveStatistics = ch.m_bStatPowerSave;
    } else if (kind == ACQ_ENERGY) {
        m_bTimestamp = ch.m_bEnergyTimeColumns;
        m_bIndex = ch.m_bEnergyIndex;
        m_bDate = ch.m_bEnergyDate;
        m_bSecond = ch.m_bEnergySecond;
        m_bSaveRawData = ch.m_bEnergyMeasurement;
        m_strFile = QString::fromStdString(ch.m_strEnergyFile);
        m_bSaveStatistics = ch.m_bStatEnergySave;
    }
}

// ---------------------------------------------------------------- controls

bool CTabSetAcquisition::ReadControls() {
    // The page's own controls have no limits to break, so this never fails. Numbers are checked in
    // the sub-panel.
    m_bTimestamp = Check(IDC_TIMESTAMP)->isChecked();
    m_bIndex = Check(IDC_INDEX)->isChecked();
    m_bDate = Check(IDC_DATE)->isChecked();
    m_bSecond = Check(IDC_SECONDS)->isChecked();
    m_bSaveRawData = Check(IDC_SAVE_RAW_DATA)->isChecked();
    m_bSaveStatistics = Check(IDC_SAVE_STATISTICS)->isChecked();
    m_strFile = Edit(IDC_FILE_NAME)->text();
    return true;
}

bool CTabSetAcquisition::WriteControls() {
    Check(IDC_TIMESTAMP)->setChecked(m_bTimestamp);
    Check(IDC_INDEX)->setChecked(m_bIndex);
    Check(IDC_DATE)->setChecked(m_bDate);
    Check(IDC_SECONDS)->setChecked(m_bSecond);
    Check(IDC_SAVE_RAW_DATA)->setChecked(m_bSaveRawData);
    Check(IDC_SAVE_STATISTICS)->setChecked(m_bSaveStatistics);
    // An unchanged name is not written again. This runs repeatedly from the timer, and setting the
    // text each time would drop the user's selection and cursor position.
    if (Edit(IDC_FILE_NAME)->text() != m_strFile) {
        Edit(IDC_FILE_NAME)->setText(m_strFile);
        Edit(IDC_FILE_NAME)->setCursorPosition(m_strFile.size());  // the name's end shows
    }
    return true;
}

void CTabSetAcquisition::UpdateEnableRules() {
    const bool idle = !ShownChannel().m_bRecording;
    for (int id : {IDC_CHOOSE_FILE, IDC_FILE_NAME, IDC_TIMESTAMP, IDC_VERIFY_STATISTICS})
        Control(id)->setEnabled(idle);
    // The three stamps need the Timestamp box as well, and saving statistics needs a file name.
    for (int id : {IDC_INDEX, IDC_DATE, IDC_SECONDS, IDC_INDEX_LABEL, IDC_DATE_LABEL, IDC_SECONDS_LABEL})
        Control(id)->setEnabled(idle && m_bTimestamp);
    Control(IDC_SAVE_STATISTICS)->setEnabled(idle && !m_strFile.isEmpty());
    if (m_pSubPanel) m_pSubPanel->UpdateEnableRules();
}

// ---------------------------------------------------------------- sub-panel

bool CTabSetAcquisition::AnyBusy() const {
    // Timer events keep arriving while a message box runs its own event loop. This check keeps
    // them from changing the page underneath it.
    return m_nBusy > 0 || (m_pSubPanel && m_pSubPanel->Busy()) || UiWaitDepth() > 0;
}

void CTabSetAcquisition::DestroySubPanel() {
    if (!m_pSubPanel) return;
    CEntryPanel* sub = m_pSubPanel;
    // The pointer is cleared first, so that whatever hiding the panel sets off finds no sub-panel.
    // The object itself lives until control is back in the event loop, which matters if one of its
    // own handlers is still running.
    m_pSubPanel = nullptr;
    // Its edits lose the focus as it goes: they check nothing then.
    sub->SetClosing();
    sub->hide();
    m_pColumn->removeWidget(sub);
    sub->deleteLater();
}

void CTabSetAcquisition::UpdateSubPanel() {
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    const int effective = ch.EffectiveMode();
    // A panel that still fits the channel and the mode is left alone, together with what is being
    // typed in it. Without a panel the rest runs on each call, so a new connection gets its panel
    // here.
    if (m_nChannel != SelectedIndex() || effective != m_nLastMode) DestroySubPanel();
    else if (m_pSubPanel) return;
    if (ch.IsConnected()) {
        // The page's choices go to the block the present mode selects.
        StoreToChannel();
        // The choices were stored under the old index; only now does the page turn to the selected
        // channel. LoadFromChannel below then reads the new one. When only the mode changed, for
        // example from power to energy, the choices have gone into the energy block and come back
        // unchanged.
        m_nChannel = SelectedIndex();
        m_nLastMode = ChannelOrMain(m_nChannel).EffectiveMode();
        const int kind = SubPanelKind(m_nLastMode);
        if (kind == 1) m_pSubPanel = new CTabSetAcquisitionPower(m_pBody);
        else if (kind == 2) m_pSubPanel = new CTabSetAcquisitionEnergy(m_pBody);
        if (m_pSubPanel) {
            // The last item of the column is the stretch, so the panel goes in just before it and
            // stays below the groups.
            m_pColumn->insertWidget(m_pColumn->count() - 1, m_pSubPanel);
            m_pSubPanel->show();
            // WriteControls may open a message about a value outside its limits. The mark stops
            // the timer from removing the panel while that message is open.
            CPanelBusy busy(m_nBusy);
            m_pSubPanel->WriteControls();
            m_pSubPanel->UpdateEnableRules();
        }
    }
    LoadFromChannel();
    WriteControls();
}

void CTabSetAcquisition::OnTimer() {
    if (AnyBusy()) return;
    FollowChannelSaveFlag();
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    if (ch.m_bRateLimited) {
        const float progress = ch.m_fAcqProgress;
        // Clamping does not help with a NaN, and converting one to int is undefined, so a value
        // that is not finite counts as 0. Otherwise 0.25 gives 250 and 1.7 gives 1000.
        const float fraction = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
        Progress()->setValue(static_cast<int>(fraction * 1000.0f));
        UpdateSubPanel();
    }
    // Checked on every tick that is not busy, outside the condition above, so that a lost monitor
    // takes its panel away in any case.
    if (!ch.IsConnected() && m_pSubPanel) DestroySubPanel();
}

void CTabSetAcquisition::FollowChannelSaveFlag() {
    // The statistics settings may drop the channel's save flag ("Continuous"):
    // the page shows what a start will record.
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    const int kind = GetAcquisitionKind(ch);
    if (kind != ACQ_POWER && kind != ACQ_ENERGY) return;
    const bool save = kind == ACQ_POWER ? ch.m_bStatPowerSave.load() : ch.m_bStatEnergySave.load();
    // The member and the box are compared separately, as either may differ from the channel.
    // Setting the box sends no clicked signal, so OnSaveStatistics does not run.
    if (save == m_bSaveStatistics && save == Check(IDC_SAVE_STATISTICS)->isChecked()) return;
    m_bSaveStatistics = save;
    Check(IDC_SAVE_STATISTICS)->setChecked(save);
}

bool CTabSetAcquisition::OnOK() {
    // While something is running nothing is read or stored, and the call counts as passed.
    if (AnyBusy()) return true;
    bool ok = true;
    // The sub-panel's limits are those of the connected monitor: once it has
    // gone (the OK action also runs on disconnection) there is nothing to check.
    if (m_pSubPanel && ChannelOrMain(m_nChannel).IsConnected()) ok = m_pSubPanel->Commit();
    CPanelBusy busy(m_nBusy);
    // The page's own choices are stored even when the sub-panel refused a value. The result speaks
    // of the sub-panel alone.
    ReadControls();
    StoreToChannel();
    return ok;
}

void CTabSetAcquisition::ShowChannelSettings() {
    if (AnyBusy()) return;
    CPanelBusy busy(m_nBusy);
    // Goes the opposite way to OnOK: the channel's values replace those of the page, so choices
    // not yet stored are lost.
    LoadFromChannel();
    WriteControls();
    if (m_pSubPanel) m_pSubPanel->WriteControls();
    UpdateEnableRules();
}

// ---------------------------------------------------------------- actions

QString CTabSetAcquisition::DefaultRecordingName(const CMonitorChannel& ch) {
    // A model "AB-1 X" with the serial "12/7" gives "AB-1_X_12_7.csv". Without a serial the
    // underscore is left out too, and with neither the name is "recording.csv".
    QString name = QString::fromStdString(std::string(ch.m_strModelName));
    const std::string serial = ch.GetHeadSerial();
    if (!serial.empty()) name += "_" + QString::fromStdString(serial);
    // Only what every file system takes.
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != '-' && c != '_') c = '_';
    }
    return (name.isEmpty() ? QString("recording") : name) + ".csv";
}

void CTabSetAcquisition::ConfigureFileDialog(QFileDialog& dialog) {
    dialog.setObjectName("acquisitionFileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {"Acquisition File (*.acq)", "Acquisition File (*.csv)", "Acquisition File (*.txt)"});
    // The second filter is preselected because it matches the ending that DefaultRecordingName
    // gives.
    dialog.selectNameFilter("Acquisition File (*.csv)");
    FollowFilterSuffix(dialog);
}

void CTabSetAcquisition::OnChooseFile() {
    if (m_nBusy) return;
    // Held while the dialog is open, so that the timer cannot reload the members or swap the
    // sub-panel before the answer is used.
    CPanelBusy busy(m_nBusy);
    ReadControls();
    QString path;
    bool chosen;
    if (Asker()) {
        chosen = Asker()(window(), path);
    } else {
        QFileDialog dialog(window());
        ConfigureFileDialog(dialog);
        // A new recording is offered a name of its monitor's own, so that the
        // recordings of several monitors stay apart.
        if (m_strFile.isEmpty()) dialog.selectFile(DefaultRecordingName(ChannelOrMain(m_nChannel)));
        chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (chosen) path = dialog.selectedFiles().first();
    }
    // Cancel changes nothing.
    if (!chosen || path.isEmpty()) return;
    // StoreToChannel fills only the block of the present kind. SetAllFileNames then gives the same
    // name to the other block and to the statistics files. The enable rules come last, since a
    // name frees the statistics box.
    m_strFile = path;
    StoreToChannel();
    SetAllFileNames(ChannelOrMain(m_nChannel), m_strFile);
    WriteControls();
    UpdateEnableRules();
}

void CTabSetAcquisition::OnTimestamp() {
    CPanelBusy busy(m_nBusy);
    // The member is flipped, not read from the box, and WriteControls then brings the box in line.
    // Switching off clears the three stamps as well; switching on again does not bring them back.
    m_bTimestamp = !m_bTimestamp;
    if (!m_bTimestamp) m_bIndex = m_bDate = m_bSecond = false;
    StoreToChannel();
    WriteControls();
    UpdateEnableRules();
}

void CTabSetAcquisition::OnStamp(int id) {
    CPanelBusy busy(m_nBusy);
    // A reference to the member behind the clicked box, so that one handler serves all three.
    bool& stamp = id == IDC_INDEX ? m_bIndex : id == IDC_DATE ? m_bDate : m_bSecond;
    stamp = !stamp;
    Check(id)->setChecked(stamp);
    StoreToChannel();
}

void CTabSetAcquisition::OnSaveStatistics() {
    CPanelBusy busy(m_nBusy);
    m_bSaveStatistics = !m_bSaveStatistics;
    // Without a file the choice is taken back before the message opens, so the box is already
    // clear behind it. The channel is not touched on this path.
    if (m_strFile.isEmpty()) {
        m_bSaveStatistics = false;
        Check(IDC_SAVE_STATISTICS)->setChecked(false);
        Ui().MessageBox("Select a file before applying the settings to the statistics");
        return;
    }
    CMonitorChannel& ch = ChannelOrMain(m_nChannel);
    // Both blocks get the flag, so the choice holds when the mode changes between power and
    // energy.
    ch.m_bStatPowerSave = m_bSaveStatistics;
    ch.m_bStatEnergySave = m_bSaveStatistics;
    SetAllFileNames(ch, m_strFile);
    m_bSaveRawData = true;
    WriteControls();
}

void CTabSetAcquisition::OnVerifyStatistics() {
    CPanelHost* host = PanelHostOf(this);
    // A page without a host has no display bar to bring forward, so the button does nothing there.
    if (!host) return;
    host->ShowDisplayPage(DISPLAY_STATISTICS);
    CMonitorChannel& ch = ShownChannel();
    // A channel without a bus of its own uses the default one. The message goes out after the
    // statistics tab has been brought to front.
    CFrameBus* bus = ch.m_pBus ? ch.m_pBus : &DefaultFrameBus();
    bus->SendMessage(WM_SHOW_DISPLAY_PANEL, 0, 0);
}

// ---------------------------------------------------------------- scrolling

void CTabSetAcquisition::resizeEvent(QResizeEvent* event) {
    CEntryPanel::resizeEvent(event);
    // A new size brings the content back to the top.
    m_scroll.Rewind();
    m_scroll.UpdateRanges();
    update();
}

// Turns of the wheel that no child control takes are passed up to the page and scroll it from
// here.
void CTabSetAcquisition::wheelEvent(QWheelEvent* event) { m_scroll.Wheel(event); }
