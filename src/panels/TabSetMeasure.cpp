/*
 * Builds the measurement settings page of a monitor and keeps it in step with the channel being
 * shown. RefreshFromChannel copies the channel's state into the page's members, UpdateData moves
 * values between members and controls, and Exchange carries changes to the monitor. A 100 ms timer
 * drives the refreshes and the enable rules, and it holds back while m_nBusy or UiWaitDepth shows
 * a running action. Typed fields are sent on focus loss, on Enter or through CommitTypedFields,
 * and only if their text was edited. Controls are looked up by id, so they must be created before
 * any refresh.
 */
#include "panels/TabSetMeasure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "display/ChannelSelection.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MeasureModes.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"
#include "panels/PanelHost.h"
#include "panels/PanelSupport.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"
#include "widgets/LookColors.h"
#include "widgets/UiWait.h"
#include "widgets/XGroupBox.h"

namespace {

// Register image: the head's wavelength limits and its attenuator.
constexpr int kRegWavelengthMax = 14;
// The limits are read as 32-bit integers in nm, and in both pairs the maximum comes before the
// minimum. Swapping a pair would make the wavelength check refuse nearly every value.
constexpr int kRegWavelengthMin = 16;
constexpr int kRegAttenuatorPresent = 18;
constexpr int kRegAttenuatedMax = 22;
constexpr int kRegAttenuatedMin = 24;

// Both HQZ families have no selectable ranges: the page treats them as permanently automatic and
// leaves their range list empty.
bool IsHqz(int family) { return family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ; }
// For these families the page offers no trigger level or external trigger and uses fixed
// wavelength limits instead of the head's own.
bool IsVoska(int family) { return family == FAMILY_VOSKA_250 || family == FAMILY_VOSKA_PLUS; }

// The channel is in moving-average mode.
bool InMovingAverage(const CMonitorChannel& ch) {
    // The irradiance and fluence flags win over a running average, so a channel with averagingRun
    // and fluence both set does not count as moving average here. OnModeSelected relies on this to
    // choose between its two paths.
    const MeasureModeState mode = ch.Mode();
    if (mode.irradiance || mode.fluence) return false;
    return mode.averagingRun || mode.code == MODE_MOVING_AVERAGE;
}

// The text-to-number conversion of the floating-point fields: the leading
// number of the text, 0 when there is none.
float TextToFloat(const QString& text) {
    // strtod skips leading blanks, which lets the space-padded text written by UpdateData read
    // back correctly. It stops at the first character that does not fit: "1.5abc" gives 1.5, while
    // "abc" and an empty field give 0.
    const QByteArray bytes = text.toLatin1();
    return static_cast<float>(std::strtod(bytes.constData(), nullptr));
}

// The 32 x 32 caption icons of the group boxes, drawn in the look's blues.
QIcon GroupIcon(int kind) {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined content, so it is cleared first; otherwise the corners outside
    // the rounded square would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(LookDarkBlue());
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QPen pen(LookLightBlue(), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case 0: {  // wavelength: a wave
            QPainterPath wave(QPointF(5, 16));
            // Three periods of 7.4 units run from x = 5 to x = 27.2. The control points at y = 6
            // and y = 26 pull the curve above and below the centre line at 16.
            for (int i = 0; i < 3; ++i) {
                const double x = 5 + i * 7.4;
                wave.cubicTo(x + 1.8, 6, x + 5.5, 6, x + 3.7, 16);
                wave.cubicTo(x + 1.8 + 3.7, 26, x + 5.5 + 3.7, 26, x + 7.4, 16);
            }
            p.drawPath(wave);
            break;
        }
        case 1:  // range: rising bars
            // The bars stand on y = 25, 5.5 units apart, and grow by 4 units a step: the first
            // ends at y = 21, the last, at x = 24.5, ends at y = 9.
            for (int i = 0; i < 4; ++i) p.drawLine(QPointF(8 + i * 5.5, 25), QPointF(8 + i * 5.5, 21 - i * 4));
            break;
        case 2:  // measure mode: a dial
            // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half
            // circle.
            p.drawArc(QRectF(6, 8, 20, 20), 0, 180 * 16);
            p.drawLine(QPointF(16, 18), QPointF(22, 11));
            break;
        case 3:  // corrections: plus and minus
            p.drawLine(QPointF(7, 12), QPointF(15, 12));
            p.drawLine(QPointF(11, 8), QPointF(11, 16));
            p.drawLine(QPointF(17, 22), QPointF(25, 22));
            break;
        default: {  // trigger level: a pulse over a level line
            QPainterPath pulse(QPointF(5, 24));
            pulse.lineTo(12, 24);
            pulse.lineTo(14, 8);
            pulse.lineTo(18, 8);
            pulse.lineTo(20, 24);
            pulse.lineTo(27, 24);
            p.drawPath(pulse);
            p.setPen(QPen(QColor(255, 255, 255), 1.5, Qt::DashLine));
            p.drawLine(QPointF(5, 17), QPointF(27, 17));
            break;
        }
    }
    return QIcon(pixmap);
}

}  // namespace

// ---------------------------------------------------------------- creation

CTabSetMeasure::CTabSetMeasure(QWidget* parent) : CColoredDialog(parent, Qt::Widget) {
    // The order matters: OnInitDialog fills controls that CreateControls has made, and the timer
    // starts last so that a tick never meets a half-built page.
    setObjectName("tabSetMeasure");
    setFont(QFont("MS Sans Serif", 10));
    CreateControls();
    OnInitDialog();
    m_pIdleTimer = new QTimer(this);
    m_pIdleTimer->setInterval(100);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CTabSetMeasure::OnIdleUpdate);
    m_pIdleTimer->start();
}

CTabSetMeasure::~CTabSetMeasure() = default;


// Builds the body widget with its five groups, hands it to the scroller and connects the actions.
// The controls go on m_pBody rather than on the page itself, because the scroller moves that
// widget as a whole.
void CTabSetMeasure::CreateControls() {
    m_pBody = new QWidget(this);
    m_pBody->setObjectName("measureBody");
    // Lets a click on the empty body take the focus away from an edit, which triggers that edit's
    // commit.
    m_pBody->setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(m_pBody);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    // Makes a captioned group in the column and returns its grid. It must run before Control() is
    // asked for the same id, as the blocks below do. Column 0 takes the spare width, so the inputs
    // line up on the right.
    auto group = [&](int id, const QString& title, int icon) {
        CColoredGroupBox* box = AddGroup(id, title, m_pBody);
        box->SetCaptionIcon(GroupIcon(icon));
        column->addWidget(box);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(5);
        grid->setColumnStretch(0, 1);
        return grid;
    };
    auto label = [&](int id, const QString& text, QWidget* parent) { return AddLabel(id, text, parent); };
    auto edit = [&](int id, QWidget* parent, bool digitsOnly, bool rightAligned) {
        QLineEdit* e = AddEdit(id, parent, digitsOnly, 90, this);
        if (rightAligned) e->setAlignment(Qt::AlignRight);
        return e;
    };
    auto list = [&](int id, QWidget* parent) {
        auto* c = new QComboBox(parent);
        Register(id, c);
        // At least 110 pixels, and wide enough for the longest entry.
        c->setMinimumWidth(110);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Strong focus without wheel focus: a wheel turn over the list does not give it the focus,
        // so the event filter can still tell a list in use from one merely under the pointer.
        c->setFocusPolicy(Qt::StrongFocus);
        // The page's eventFilter decides whether a wheel turn reaches the list or scrolls the
        // page.
        c->installEventFilter(this);
        return c;
    };
    auto check = [&](int id, const QString& text, QWidget* parent) { return AddCheck(id, text, parent); };
    auto button = [&](int id, const QString& text, QWidget* parent) { return AddButton(id, text, parent); };

    // Wavelength.
    {
        QGridLayout* g = group(IDC_WAVELENGTH_GROUP, "Wavelength", 0);
        QWidget* box = Control(IDC_WAVELENGTH_GROUP);
        g->addWidget(label(IDC_WAVELENGTH_LABEL, "Enter Wavelength:", box), 0, 0);
        g->addWidget(edit(IDC_WAVELENGTH, box, true, false), 0, 1);
        g->addWidget(label(-1, "nm", box), 0, 2);
    }
    // Range.
    {
        QGridLayout* g = group(IDC_RANGE_GROUP, "Range", 1);
        QWidget* box = Control(IDC_RANGE_GROUP);
        g->addWidget(label(-1, "Choose from the list or select \"Auto\":", box), 0, 0);
        g->addWidget(list(IDC_RANGE_LIST, box), 0, 1);
        g->addWidget(check(IDC_AUTO_RANGE, "Auto", box), 0, 2);
    }
    // Measure mode.
    {
        QGridLayout* g = group(IDC_MODE_GROUP, "Measure Mode", 2);
        QWidget* box = Control(IDC_MODE_GROUP);
        g->addWidget(label(-1, "Choose your measurement mode:", box), 0, 0);
        g->addWidget(list(IDC_MODE_LIST, box), 0, 1, 1, 2);
        g->addWidget(label(IDC_AVERAGING_LABEL, "Set Moving Average", box), 1, 0);
        g->addWidget(edit(IDC_AVERAGING_PERIOD, box, true, false), 1, 1);
        g->addWidget(label(IDC_SECONDS, "Second(s)", box), 1, 2);
        auto* checks = new QHBoxLayout;
        checks->addWidget(check(IDC_ANTICIPATION, "Anticipation", box));
        checks->addWidget(check(IDC_ATTENUATOR, "Attenuator", box));
        checks->addWidget(check(IDC_ENHANCED_FILTERING, "Enhanced Filtering", box));
        checks->addStretch(1);
        g->addLayout(checks, 2, 0, 1, 3);
        // "SSP Ready" and the rate share one place; at most one shows.
        auto* shared = new QHBoxLayout;
        shared->addWidget(button(IDC_SSP_READY, "SSP Ready", box));
        shared->addWidget(label(IDC_RATE_LABEL, "Rate:", box));
        shared->addWidget(edit(IDC_RATE, box, false, false));
        shared->addStretch(1);
        g->addLayout(shared, 3, 0, 1, 3);
        g->addWidget(label(IDC_NOISE_LABEL, "Noise Suppression:", box), 4, 0);
        QComboBox* noise = list(IDC_NOISE_LIST, box);
        // The row index, not the number shown, is what OnNoiseSuppression sends: "None" goes out
        // as 0 and "8" as 3. Inserting or reordering entries would change the meaning of the
        // index.
        noise->addItems({"None", "2", "4", "8", "16", "32", "64", "128"});
        g->addWidget(noise, 4, 1, 1, 2);
    }
    // Corrections.
    {
        QGridLayout* g = group(IDC_CORRECTIONS_GROUP, "Corrections", 3);
        QWidget* box = Control(IDC_CORRECTIONS_GROUP);
        g->addWidget(label(-1, "Apply a multiplier and/or an offset to your measure:", box), 0, 0, 1, 3);
        g->addWidget(check(IDC_MULTIPLIER_ON, "Multiplier:", box), 1, 0);
        g->addWidget(edit(IDC_MULTIPLIER, box, false, true), 1, 1);
        g->addWidget(check(IDC_OFFSET_ON, "Offset:", box), 2, 0);
        g->addWidget(edit(IDC_OFFSET, box, false, true), 2, 1);
        g->addWidget(label(IDC_OFFSET_UNIT, " ", box), 2, 2);
        auto* info = new QHBoxLayout;
        QLabel* sign = label(1003, QString(), box);
        sign->setPixmap(PanelInformationSign());
        sign->setAlignment(Qt::AlignTop);
        info->addWidget(sign);
        QLabel* equation =
            label(IDC_EQUATION, "The equation used is: Result = (Value * Multiplier) + Offset", box);
        equation->setWordWrap(true);
        info->addWidget(equation, 1);
        g->addLayout(info, 3, 0, 1, 3);
    }
    // Trigger level.
    {
        QGridLayout* g = group(IDC_TRIGGER_GROUP, "Trigger Level", 4);
        QWidget* box = Control(IDC_TRIGGER_GROUP);
        QLabel* text =
            label(IDC_TRIGGER_TEXT, "Adjust the trigger level in 0.1% steps, from 0.1% to 99.9 %", box);
        text->setWordWrap(true);
        g->addWidget(text, 0, 0, 1, 4);
        g->addWidget(label(IDC_TRIGGER_LABEL, "Trigger Level:", box), 1, 0);
        g->addWidget(edit(IDC_TRIGGER_LEVEL, box, false, false), 1, 1);
        g->addWidget(label(IDC_TRIGGER_PERCENT, "%", box), 1, 2);
        g->addWidget(button(IDC_TRIGGER_DEFAULT, "Default", box), 1, 3);
        g->addWidget(check(IDC_EXTERNAL_TRIGGER, "External Trigger", box), 2, 0);
        g->addWidget(button(IDC_ANALOG_OUTPUT, "Set Analog output", box), 3, 0, 1, 2, Qt::AlignLeft);
    }
    column->addStretch(1);

    // The scroll bars stay visible; without a range they are disabled.
    m_scroll.Create(this, m_pBody, "measure");

    // Actions. Clicks on check boxes toggle the page's member; the member
    // then decides the box's state.
    connect(List(IDC_RANGE_LIST), &QComboBox::activated, this, &CTabSetMeasure::OnRangeSelected);
    connect(List(IDC_MODE_LIST), &QComboBox::activated, this, &CTabSetMeasure::OnModeSelected);
    connect(List(IDC_NOISE_LIST), &QComboBox::activated, this, &CTabSetMeasure::OnNoiseSuppression);
    // QCheckBox::clicked and QComboBox::activated are emitted for user actions, not for setChecked
    // or setCurrentIndex. A refresh can therefore write to the controls without setting off these
    // handlers and sending commands back to the monitor.
    connect(Check(IDC_AUTO_RANGE), &QCheckBox::clicked, this, &CTabSetMeasure::OnAutoRange);
    connect(Check(IDC_ANTICIPATION), &QCheckBox::clicked, this, &CTabSetMeasure::OnAnticipation);
    connect(Check(IDC_ATTENUATOR), &QCheckBox::clicked, this, &CTabSetMeasure::OnAttenuator);
    connect(Check(IDC_ENHANCED_FILTERING), &QCheckBox::clicked, this, &CTabSetMeasure::OnEnhancedFiltering);
    connect(Check(IDC_MULTIPLIER_ON), &QCheckBox::clicked, this, &CTabSetMeasure::OnMultiplierOn);
    connect(Check(IDC_OFFSET_ON), &QCheckBox::clicked, this, &CTabSetMeasure::OnOffsetOn);
    connect(Check(IDC_EXTERNAL_TRIGGER), &QCheckBox::clicked, this, &CTabSetMeasure::OnExternalTrigger);
    connect(Button(IDC_SSP_READY), &QPushButton::clicked, this, &CTabSetMeasure::OnSspReady);
    connect(Button(IDC_TRIGGER_DEFAULT), &QPushButton::clicked, this, &CTabSetMeasure::OnTriggerDefault);
    connect(Button(IDC_ANALOG_OUTPUT), &QPushButton::clicked, this, &CTabSetMeasure::OnAnalogOutput);

    // Controls that start disabled.
    for (int id : {IDC_AVERAGING_PERIOD, IDC_ANTICIPATION, IDC_ATTENUATOR, IDC_ENHANCED_FILTERING,
                   IDC_NOISE_LABEL, IDC_NOISE_LIST})
        Control(id)->setEnabled(false);
}

// Gives the page a valid first state from the channel, even when no monitor is connected. The
// connected details, such as the mode list and the wavelength limits, follow from
// RefreshFromChannel.
void CTabSetMeasure::OnInitDialog() {
    SetBackgroundColor(LookPanelBackground());
    SetStaticTextColor(LookStaticText());
    QPalette pal = m_pBody->palette();
    pal.setColor(QPalette::Window, LookPanelBackground());
    m_pBody->setPalette(pal);

    // The scroll size is taken after the layout has settled and is the larger of the two hints, so
    // that no control is squeezed below its minimum when the panel is small.
    m_pBody->adjustSize();
    m_scroll.SetTemplateSize(m_pBody->minimumSizeHint().expandedTo(m_pBody->sizeHint()));
    m_scroll.Rewind();

    CMonitorChannel& ch = Channel();
    // The page shows one filtering switch although the channel keeps two flags: whichever of the
    // device or software filter is active ticks the box.
    m_bEnhancedFiltering = ch.m_bDeviceFilter || ch.m_bSoftwareFilter;
    m_bAttenuator = ch.m_bAttenuator;
    // HQZ families and the dBm mode count as automatic whatever m_bAutoScale says. The same
    // expression is used in RefreshFromChannel, OnRangeSelected and OnAutoRange and must stay the
    // same in all of them.
    m_bAutoRange = IsHqz(ch.m_nFamily) || ch.Mode().dbm || ch.m_bAutoScale;
    Button(IDC_SSP_READY)->hide();
    UpdateRateVisibility();
    UpdateData(false);
}

// ---------------------------------------------------------------- channel

CMonitorChannel& CTabSetMeasure::Channel() const { return ShownChannel(); }

// The channel's own interface comes first, and the default one is used when it has none, so
// callers can show a message without a null check.
CUserInterface& CTabSetMeasure::Ui() const {
    CMonitorChannel& ch = Channel();
    return ch.m_pUi ? *ch.m_pUi : DefaultUserInterface();
}

bool CTabSetMeasure::Connected() const { return Channel().IsConnected(); }

// Runs work against the shown channel and then hands its integer result to the continuation. The
// work functions on this page capture plain values and reach the monitor through their parameter,
// not through the page's members. The QPointer guards the continuation: if the page is destroyed
// before the exchange ends, it is dropped instead of running on a dead object.
void CTabSetMeasure::Exchange(ExchangeWork work, ExchangeThen then) {
    QPointer<CTabSetMeasure> self(this);
    RunPageExchange(this, Channel(), std::move(work), [self, then = std::move(then)](int result) {
        if (self && then) then(result);
    });
}

// Sends through the channel's bus, or through the default bus when the channel has none set.
void CTabSetMeasure::SendToFrame(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    CMonitorChannel& ch = Channel();
    CFrameBus* bus = ch.m_pBus ? ch.m_pBus : &DefaultFrameBus();
    bus->SendMessage(msg, wParam, lParam);
}

// ---------------------------------------------------------------- data exchange

bool CTabSetMeasure::UpdateData(bool save) {
    QLineEdit* wavelength = Edit(IDC_WAVELENGTH);
    QLineEdit* trigger = Edit(IDC_TRIGGER_LEVEL);
    QLineEdit* multiplier = Edit(IDC_MULTIPLIER);
    QLineEdit* offset = Edit(IDC_OFFSET);
    QLineEdit* period = Edit(IDC_AVERAGING_PERIOD);
    QLineEdit* rate = Edit(IDC_RATE);
    if (save) {
        // The integer fields refuse anything but an integer; nothing is
        // taken from the controls then.
        int values[3];
        // All three are parsed into a local array first, and the members are assigned after the
        // loop. If the period is "5" but the rate is empty, the period is not taken either and the
        // focus moves to the rate. This check applies whichever field is being committed.
        QLineEdit* integers[3] = {wavelength, period, rate};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            values[i] = integers[i]->text().trimmed().toInt(&ok);
            if (!ok) {
                Ui().MessageBox("Enter an integer.");
                // This moves the focus out of another field, which would start a further check.
                // The callers hold m_nBusy during the save, and eventFilter skips checks while it
                // is set.
                integers[i]->setFocus();
                integers[i]->selectAll();
                return false;
            }
        }
        m_nWavelength = values[0];
        m_nAveragingPeriod = values[1];
        m_nRate = values[2];
        m_fTriggerLevel = TextToFloat(trigger->text());
        m_fMultiplier = TextToFloat(multiplier->text());
        m_fOffset = TextToFloat(offset->text());
        return true;
    }
    wavelength->setText(QString::number(m_nWavelength));
    trigger->setText(QString::asprintf("%.1f", static_cast<double>(m_fTriggerLevel)));
    // %g drops trailing zeros and keeps six significant digits; the width pads on the left. A
    // multiplier of 1 becomes four blanks and "1".
    multiplier->setText(QString::asprintf("%*g", 5, static_cast<double>(m_fMultiplier)));
    offset->setText(QString::asprintf("%*g", 12, static_cast<double>(m_fOffset)));
    period->setText(QString::number(m_nAveragingPeriod));
    rate->setText(QString::number(m_nRate));
    Check(IDC_MULTIPLIER_ON)->setChecked(m_bMultiplierOn);
    Check(IDC_OFFSET_ON)->setChecked(m_bOffsetOn);
    Check(IDC_EXTERNAL_TRIGGER)->setChecked(m_bExternalTrigger);
    Check(IDC_ANTICIPATION)->setChecked(m_bAnticipation);
    Check(IDC_ATTENUATOR)->setChecked(m_bAttenuator);
    Check(IDC_AUTO_RANGE)->setChecked(m_bAutoRange);
    Check(IDC_ENHANCED_FILTERING)->setChecked(m_bEnhancedFiltering);
    return true;
}

// ---------------------------------------------------------------- refresh

void CTabSetMeasure::RefreshFromChannel() {
    CMonitorChannel& ch = Channel();
    const int family = ch.m_nFamily;
    // The filter choice is adopted from the channel once per connection or mode change;
    // OnModeSelected clears the flag. After that the page's member is the master, so a later
    // refresh does not undo what the user ticked.
    if (!m_bFilteringInit && ch.IsConnected() && family != FAMILY_NONE) {
        m_bEnhancedFiltering = ch.m_bDeviceFilter || ch.m_bSoftwareFilter;
        m_bFilteringInit = true;
    }
    if (!ch.IsConnected()) return;

    CColoredGroupBox* rangeGroup = Group(IDC_RANGE_GROUP);
    const QString rangeTitle = family == FAMILY_MONOBOX ? "Virtual Range" : "Range";
    // The caption is set only when it differs, which avoids needless repainting on repeated
    // refreshes.
    if (rangeGroup->title() != rangeTitle) rangeGroup->SetCaption(rangeTitle);

    m_bAnticipation = ch.m_bAnticipation;
    m_bAttenuator = ch.m_bAttenuator;
    m_bAutoRange = IsHqz(family) || ch.Mode().dbm || ch.m_bAutoScale;

    m_nWavelength = ch.CurrentWavelength();
    m_fTriggerLevel = ch.m_fTriggerLevel;
    m_nAveragingPeriod = ch.m_nAveragingSeconds;

    SelectEffectiveMode();

    // These families use a fixed span of 193 to 10600 nm. For the others the limits come from the
    // register image, with a separate pair while the attenuator is in. OnKillFocusWavelength
    // checks typed values against whatever was stored here last.
    if (family == FAMILY_MONOBOX || IsVoska(family) || IsHqz(family)) {
        m_nWavelengthMin = 193;
        m_nWavelengthMax = 10600;
    } else if (ch.m_bAttenuator) {
        m_nWavelengthMax = ch.m_regs.Get<int32_t>(kRegAttenuatedMax);
        m_nWavelengthMin = ch.m_regs.Get<int32_t>(kRegAttenuatedMin);
    } else {
        m_nWavelengthMax = ch.m_regs.Get<int32_t>(kRegWavelengthMax);
        m_nWavelengthMin = ch.m_regs.Get<int32_t>(kRegWavelengthMin);
    }

    // The mode list depends on family and head, so it is rebuilt on every refresh; the ranges and
    // the offset unit depend on the mode and follow it.
    FillModeList();
    List(IDC_NOISE_LIST)->setCurrentIndex(0);
    FillRangeList();
    UpdateCorrectionTexts();
    UpdateRateVisibility();

    // The two check boxes are derived from the values: a multiplier of 1 or an offset of 0 changes
    // nothing and shows as off. A multiplier of 2.5 read from the channel ticks its box and,
    // through UpdateEnableRules, opens its field.
    m_fMultiplier = ch.m_fMultiplier;
    m_bMultiplierOn = m_fMultiplier != 1.0f;
    m_fOffset = ch.m_fOffset;
    m_bOffsetOn = m_fOffset != 0.0f;

    const MeasureModeState now = ch.Mode();
    const int effective = now.Effective();
    const int triggerIds[] = {IDC_TRIGGER_TEXT, IDC_TRIGGER_LABEL, IDC_TRIGGER_PERCENT, IDC_TRIGGER_LEVEL,
                              IDC_TRIGGER_DEFAULT, IDC_TRIGGER_GROUP, IDC_EXTERNAL_TRIGGER};
    bool triggerOn;
    // Single-shot power is armed with the "SSP Ready" button and uses no trigger level, so the
    // whole trigger group goes grey.
    if (effective == MODE_SINGLE_SHOT_POWER) {
        triggerOn = false;
        Button(IDC_SSP_READY)->show();
        // The rate shares the place of "SSP Ready".
        Control(IDC_RATE)->hide();
        Control(IDC_RATE_LABEL)->hide();
    } else {
        Button(IDC_SSP_READY)->hide();
        const int mode = now.code;
        // An irradiance flag switches the trigger off even if averaging runs. Otherwise fluence or
        // a running average switches it on, and failing both the mode code decides: energy gives
        // on, power and dBm give off. UpdateEnableRules later applies stricter rules to the level
        // field and the external trigger.
        triggerOn = !now.irradiance &&
                    (now.fluence || now.averagingRun ||
                     (mode != MODE_POWER && mode != MODE_DBM && mode != MODE_IRRADIANCE));
    }
    for (int id : triggerIds) {
        // The group box only greys its caption: its frame holds controls
        // with rules of their own.
        if (id == IDC_TRIGGER_GROUP) Group(id)->SetTextColor(triggerOn ? LookDarkBlue() : QColor(128, 128, 128));
        else Control(id)->setEnabled(triggerOn);
    }

    // Noise suppression is offered in energy mode on two families only. The code itself is tested,
    // not the effective mode.
    const bool noise =
        now.code == MODE_ENERGY && (family == FAMILY_QUILLON || family == FAMILY_DUOBOX);
    Control(IDC_NOISE_LABEL)->setEnabled(noise);
    Control(IDC_NOISE_LIST)->setEnabled(noise);
    // Returns to "None" on screen only; setCurrentIndex does not emit activated, so nothing is
    // sent.
    List(IDC_NOISE_LIST)->setCurrentIndex(0);

    ApplyEnhancedFiltering();

    Control(IDC_ANALOG_OUTPUT)->setEnabled(family == FAMILY_DUOBOX || family == FAMILY_MONOBOX);

    // A field typed into and not yet confirmed keeps what was typed: its
    // commit may be waiting for an exchange to end (a Zero re-reads the
    // settings), and the monitor's value must not overwrite it first.
    std::vector<std::pair<QLineEdit*, QString>> typed;
    for (int id : {IDC_WAVELENGTH, IDC_TRIGGER_LEVEL, IDC_MULTIPLIER, IDC_OFFSET, IDC_AVERAGING_PERIOD, IDC_RATE})
        if (QLineEdit* edit = Edit(id); edit && edit->isModified()) typed.emplace_back(edit, edit->text());
    UpdateData(false);
    // QLineEdit::setText clears the modified flag. It must be set again, because CommitField
    // ignores an unmodified field and the typed value would never be sent.
    for (auto& [edit, text] : typed) {
        edit->setText(text);
        edit->setModified(true);
    }
}

// Finds the list entry by its stored mode number, not by its label. If the list does not offer the
// effective mode, nothing is selected (index -1), and UpdateEnableRules then treats the mode as
// unselected and keeps the averaging period and Anticipation disabled.
void CTabSetMeasure::SelectEffectiveMode() {
    QComboBox* modes = List(IDC_MODE_LIST);
    const int effective = Channel().EffectiveMode();
    int found = -1;
    for (int i = 0; i < modes->count(); ++i) {
        if (modes->itemData(i).toInt() == effective) {
            found = i;
            break;
        }
    }
    modes->setCurrentIndex(found);
}

// Rebuilds the list for the family and the connected head, storing the mode number as item data.
// OnModeSelected and SelectEffectiveMode depend on that data. Clearing the list loses the
// selection, hence the call at the end.
void CTabSetMeasure::FillModeList() {
    CMonitorChannel& ch = Channel();
    QComboBox* modes = List(IDC_MODE_LIST);
    modes->clear();
    const int head = ch.ClassifyHead();
    for (const CMeasureModeEntry& entry : MeasureModeList(ch.m_nFamily, head))
        modes->addItem(entry.label, entry.mode);
    // Every entry reads whole ("Fluence (J/cm2)").
    modes->setMinimumWidth(std::max(110, modes->sizeHint().width()));
    SelectEffectiveMode();
}

// Fills the list with the ranges the channel allows and selects the one in use. Entry 0 is the
// heading "Range" and stands for automatic, so real ranges start at entry 1.
void CTabSetMeasure::FillRangeList() {
    CMonitorChannel& ch = Channel();
    QComboBox* ranges = List(IDC_RANGE_LIST);
    QCheckBox* autoRange = Check(IDC_AUTO_RANGE);
    if (IsHqz(ch.m_nFamily)) {
        ranges->clear();
        ranges->setEnabled(false);
        autoRange->setEnabled(false);
        return;
    }
    ranges->setEnabled(true);
    autoRange->setEnabled(true);
    // Without a connection there are no limits to ask for, so the old entries stay as they are.
    if (!ch.IsConnected()) return;
    ranges->clear();
    ranges->addItem("Range");
    int current = 0, lowest = 0, highest = 0;
    ch.GetScaleLimits(current, lowest, highest);
    const MeasureModeState mode = ch.Mode();
    // The unit follows the quantity behind the range, not the one displayed: a dBm reading still
    // has ranges in watts, and fluence has them in joules. In the remaining modes the channel's
    // own unit is used.
    std::string unit;
    if (mode.dbm) unit = "W";
    else if (mode.code == MODE_FLUENCE) unit = "J";
    else if (mode.code == MODE_IRRADIANCE) unit = "W";
    else unit = ch.m_strUnit.Get();
    for (int row = lowest; row <= highest; ++row) {
        std::string label;
        FormatRangeLabel(row, label);
        ranges->addItem(QString::fromStdString(label + unit));
    }
    if (mode.dbm || ch.m_bAutoScale) {
        ranges->setCurrentIndex(0);
    } else {
        // Turns the channel's scale number into a list position. With lowest = 5 and current = 8,
        // the entries 1 to 4 hold scales 5 to 8, and the position is 8 - 5 + 1 = 4.
        const int position = current - lowest + 1;
        ranges->setCurrentIndex(position >= 0 && position < ranges->count() ? position : -1);
        // Sends the list position, the same number OnRangeSelected sends for a user's choice.
        // Filling the list in manual mode thus also sets the range at the monitor.
        Exchange([position](CMonitorChannel& c) { return c.SetScale(position, false) ? 1 : 0; });
    }
}

// Matches the offset unit and the equation to the channel. The unit is blank for modes without a
// plain power or energy reading, since an offset in watts or joules would mislead there.
void CTabSetMeasure::UpdateCorrectionTexts() {
    CMonitorChannel& ch = Channel();
    const MeasureModeState now = ch.Mode();
    const int mode = now.code;
    QString unit;
    if (mode == MODE_POWER) unit = "Watts";
    else if (mode == MODE_ENERGY || mode == MODE_SINGLE_SHOT_ENERGY) unit = "Joules";
    if (!now.Plain()) unit.clear();
    qobject_cast<QLabel*>(Control(IDC_OFFSET_UNIT))->setText(unit);

    auto* equation = qobject_cast<QLabel*>(Control(IDC_EQUATION));
    const int family = ch.m_nFamily;
    // On a MONOBOX the offset is subtracted. With a value of 10, a multiplier of 2 and an offset
    // of 3, the result is 17 there and 23 on the families that add it.
    if (family == FAMILY_MONOBOX) {
        equation->setText("The equation used is: Result = (Value * Multiplier) - Offset");
    } else if (IsVoska(family)) {
        Control(IDC_TRIGGER_LEVEL)->setEnabled(false);
        Control(IDC_EXTERNAL_TRIGGER)->setEnabled(false);
    } else {
        equation->setText("The equation used is: Result = (Value * Multiplier) + Offset");
        Control(IDC_MULTIPLIER_ON)->setEnabled(true);
        Control(IDC_OFFSET_ON)->setEnabled(true);
    }
}

// The rate field belongs to one family and shows only while such a monitor is connected. OnOK
// applies the same condition before it commits the rate.
void CTabSetMeasure::UpdateRateVisibility() {
    CMonitorChannel& ch = Channel();
    const bool show = ch.IsConnected() && ch.m_nFamily == FAMILY_QUILLON_ZR;
    Control(IDC_RATE)->setVisible(show);
    Control(IDC_RATE_LABEL)->setVisible(show);
}

bool CTabSetMeasure::EnhancedFilteringAvailable(const CMonitorChannel& ch) {
    return ::EnhancedFilteringAvailable(ch);
}

int CTabSetMeasure::SoftwareFilterLength(int family) { return ::SoftwareFilterLength(family); }

// Sends the page's choice, not the channel's flags, so m_bEnhancedFiltering must be up to date
// before the call. The value is copied into the lambda because the member may change before the
// work runs.
void CTabSetMeasure::ApplyEnhancedFiltering() {
    CMonitorChannel& ch = Channel();
    Control(IDC_ENHANCED_FILTERING)->setEnabled(EnhancedFilteringAvailable(ch));
    const bool on = m_bEnhancedFiltering;
    Exchange([on](CMonitorChannel& c) { return ::ApplyEnhancedFiltering(c, on) ? 1 : 0; });
    Check(IDC_ENHANCED_FILTERING)->setChecked(m_bEnhancedFiltering);
}

// ---------------------------------------------------------------- idle update

void CTabSetMeasure::UpdateEnableRules() {
    CMonitorChannel& ch = Channel();
    // A monitor waited for is not talked to, even while its port stays open
    // on a silent monitor: the wait's worker has the link.
    const bool connected = ch.IsConnected() && !ch.m_bReconnecting;
    const int family = ch.m_nFamily;
    const MeasureModeState now = ch.Mode();
    const int effective = now.Effective();
    QComboBox* modes = List(IDC_MODE_LIST);
    const bool modeSelected = modes->currentIndex() >= 0;

    // With the attenuator in and an energy mode active, the wavelength cannot be edited.
    Control(IDC_WAVELENGTH)->setEnabled(connected && !(ch.m_bAttenuator && effective == MODE_ENERGY));
    modes->setEnabled(connected);
    List(IDC_RANGE_LIST)->setEnabled(connected);
    // Fills the list once after a connection, and once more after a mode change, for which
    // OnModeSelected clears the flag. Refilling on every tick would send the range over and over.
    if (connected && !m_bRangeListFilled) {
        m_bRangeListFilled = true;
        FillRangeList();
    }
    Control(IDC_AVERAGING_PERIOD)->setEnabled(modeSelected && now.averagingRun);

    // Anticipation is tied to the label text of the selected mode. If "Power (W)" or "CWP (W)" is
    // reworded in the mode table, this comparison has to be changed with it or the box stays
    // disabled.
    const QString modeText = modeSelected ? modes->currentText() : QString();
    Control(IDC_ANTICIPATION)
        ->setEnabled(connected && modeSelected && now.code != MODE_SINGLE_SHOT_POWER &&
                     ch.m_nHeadType == HEAD_POWER && (modeText == "Power (W)" || modeText == "CWP (W)"));
    // Taken from the channel on every tick, so the box follows changes made outside this page.
    m_bAnticipation = ch.m_bAnticipation;
    Check(IDC_ANTICIPATION)->setChecked(m_bAnticipation);

    // Needs a head whose register image reports an attenuator; the MONOBOX and HQZ families never
    // offer it.
    Control(IDC_ATTENUATOR)
        ->setEnabled(family != FAMILY_MONOBOX && !IsHqz(family) &&
                     ch.m_regs.Get<int32_t>(kRegAttenuatorPresent) != 0);
    Control(IDC_ENHANCED_FILTERING)
        ->setEnabled(connected && effective == MODE_POWER && EnhancedFilteringAvailable(ch));
    Control(IDC_MULTIPLIER_ON)->setEnabled(true);
    Control(IDC_OFFSET_ON)->setEnabled(true);
    // The value fields follow the page's own switches: a multiplier or offset can be edited only
    // while its box is ticked.
    Control(IDC_MULTIPLIER)->setEnabled(m_bMultiplierOn);
    Control(IDC_OFFSET)->setEnabled(m_bOffsetOn);
    Control(IDC_TRIGGER_LEVEL)
        ->setEnabled(connected && (effective == MODE_ENERGY || effective == MODE_SINGLE_SHOT_ENERGY));

    // Decides the external trigger in steps. QUILLON_ZR allows it in any mode. Others need a mode
    // that is not power, averaging, single-shot power or irradiance, and a QUILLON also needs
    // "-INE" in its head name. The DUOBOX and MONOBOX allow it in every mode.
    bool external = false;
    if (connected && !IsVoska(family)) {
        if (family == FAMILY_QUILLON_ZR) {
            external = true;
        } else if (effective != MODE_POWER && effective != MODE_MOVING_AVERAGE &&
                   effective != MODE_SINGLE_SHOT_POWER && effective != MODE_IRRADIANCE) {
            external = family != FAMILY_QUILLON ||
                       QString::fromStdString(ch.GetHeadName()).contains("-INE");
        }
    }
    if (family == FAMILY_DUOBOX || family == FAMILY_MONOBOX) external = true;
    Control(IDC_EXTERNAL_TRIGGER)->setEnabled(external);

    Control(IDC_ANALOG_OUTPUT)
        ->setEnabled((family == FAMILY_DUOBOX || family == FAMILY_MONOBOX) && connected);

    // Without a monitor nothing here can act: a click would only fail.
    if (connected) {
        Control(IDC_AUTO_RANGE)->setEnabled(!IsHqz(family));
        for (int id : {IDC_SSP_READY, IDC_RATE, IDC_RATE_LABEL}) Control(id)->setEnabled(true);
    } else {
        // This block has to come last: several rules above enable controls without looking at the
        // connection, for example the multiplier box and the external trigger of a DUOBOX, and it
        // takes them back.
        for (int id :
             {IDC_AVERAGING_PERIOD, IDC_ATTENUATOR, IDC_MULTIPLIER_ON, IDC_OFFSET_ON,
              IDC_MULTIPLIER, IDC_OFFSET, IDC_TRIGGER_DEFAULT, IDC_EXTERNAL_TRIGGER, IDC_AUTO_RANGE,
              IDC_NOISE_LIST, IDC_NOISE_LABEL, IDC_SSP_READY, IDC_RATE, IDC_RATE_LABEL})
            Control(id)->setEnabled(false);
    }
}

void CTabSetMeasure::OnIdleUpdate() {
    // A running action's waits, or an exchange's waits on this thread, may let
    // the timer fire: it holds back then (a command sent from here would cut
    // into the exchange).
    if (m_nBusy || UiWaitDepth() > 0) return;
    // Nor while a TCP or Bluetooth link is being opened or read on its worker
    // thread: the channel counts as connected, but its settings are not read
    // yet, and a range or filter sent now would change the monitor's own.
    const CMonitorChannel& link = Channel();
    if ((link.OverTcp() && link.m_bEthernetBusy) || (link.OverBluetooth() && link.m_bBluetoothBusy))
        return;
    // Marks the page as busy for the whole tick, so that a refresh that moves the focus or lets
    // events through does not start a field check or a second tick's work.
    CPanelBusy busy(m_nBusy);
    UpdateEnableRules();
    CMonitorChannel& ch = Channel();
    bool refreshed = false;
    // The channel raises this flag when its settings have been read. It is lowered after the
    // refresh, so one reading leads to one refresh.
    if (ch.m_bSettingsRead) {
        RefreshFromChannel();
        ch.m_bSettingsRead = false;
        refreshed = true;
    }
    const int index = SelectedIndex();
    // Both the index and the object are compared, because either can change without the other. On
    // a switch, the page is refreshed even if the new channel has not raised m_bSettingsRead.
    if (index != m_nLastChannel || &ch != m_pLastChannel) {
        m_nLastChannel = index;
        m_pLastChannel = &ch;
        UpdateCorrectionTexts();
        RefreshFromChannel();
        refreshed = true;
    }
    // The refresh greys the trigger group as a whole; each control's own rule
    // (External Trigger on a MONOBOX or DUOBOX) has the last word, now and
    // not only at the next tick.
    if (refreshed) UpdateEnableRules();
}

intptr_t CTabSetMeasure::OnRefreshMeasurePanel(uintptr_t, intptr_t) {
    RefreshFromChannel();
    return 0;
}

// A direct, synchronous call into the page that handles a single message; any other number returns
// 0 without effect.
intptr_t CTabSetMeasure::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == WM_REFRESH_MEASURE_PANEL) return OnRefreshMeasurePanel(wParam, lParam);
    return 0;
}

// ---------------------------------------------------------------- edit checks

bool CTabSetMeasure::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const int id = IdOf(widget);
    if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(widget)) {
        // A focus change made by a running check (back to the field it
        // refused) runs no further check.
        if (!m_nBusy) {
            auto* focus = static_cast<QFocusEvent*>(event);
            // Opening a popup, such as the edit's context menu, also takes the focus, but the user
            // has not left the field, so nothing is committed.
            if (focus->reason() != Qt::PopupFocusReason) {
                // The focus went because an exchange with the monitor runs
                // (its wait dialog came up): the field's commands wait until
                // that exchange has ended, never cut into it.
                if (UiWaitDepth() > 0) RunWhenUiIdle(this, [this, id] { OnEditFocusLost(id); });
                else OnEditFocusLost(id);
            }
        }
    } else if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(widget)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The key is consumed here so that keyPressEvent does not see the same Enter and run
            // the commit twice.
            OnOK();
            return true;
        }
    } else if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(widget)) {
        // The mode list never takes the wheel, the other lists only while
        // they have the focus: the wheel scrolls the page.
        if (id == IDC_MODE_LIST || !widget->hasFocus()) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
    }
    return CColoredDialog::eventFilter(watched, event);
}

// Covers Enter pressed while the page itself or a control without its own handling has the focus.
// Escape is dropped before the base class can act on it, so the page stays as it is.
void CTabSetMeasure::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    if (event->key() == Qt::Key_Escape) return;
    CColoredDialog::keyPressEvent(event);
}

void CTabSetMeasure::OnEditFocusLost(int id) { CommitField(id); }

// Commits all edited fields at once, without waiting for a focus change. Unlike CommitField, it
// clears the modified flag even after a refusal, so a bad text is reported once and then
// forgotten.
void CTabSetMeasure::CommitTypedFields() {
    if (m_nBusy) return;
    for (int id : {IDC_WAVELENGTH, IDC_TRIGGER_LEVEL, IDC_MULTIPLIER, IDC_OFFSET, IDC_AVERAGING_PERIOD, IDC_RATE}) {
        QLineEdit* edit = Edit(id);
        if (!edit || !edit->isModified()) continue;
        CommitField(id);
        // Sent (or refused and said so): nothing is pending for the next monitor.
        edit->setModified(false);
    }
}

// Sends one edited field through its handler. False means that UpdateData refused the text as not
// an integer: the flag stays set and the field is checked again next time. An out-of-range value
// returns true, because the handler has already reported it and restored the old one.
bool CTabSetMeasure::CommitField(int id) {
    QLineEdit* edit = Edit(id);
    // A visit (in and out, nothing typed) sends nothing: a rate or a period
    // sent again would restart what the monitor is doing.
    if (!edit || !edit->isModified()) return true;
    bool ok = true;
    switch (id) {
        case IDC_WAVELENGTH:
            ok = OnKillFocusWavelength();
            break;
        case IDC_AVERAGING_PERIOD:
            ok = OnKillFocusAveragingPeriod();
            break;
        case IDC_MULTIPLIER:
            ok = OnKillFocusMultiplier();
            break;
        case IDC_OFFSET:
            ok = OnKillFocusOffset();
            break;
        case IDC_TRIGGER_LEVEL:
            ok = OnKillFocusTriggerLevel();
            break;
        case IDC_RATE:
            ok = OnKillFocusRate();
            break;
        default: break;
    }
    if (ok) edit->setModified(false);
    return ok;
}

// Commits the fields in a fixed order on Enter. The || chain stops at the first refusal, so the
// user sees one message and the focus stays on the refused field.
void CTabSetMeasure::OnOK() {
    if (m_nBusy) return;
    // The checks stop at a field that does not hold a number.
    if (!CommitField(IDC_WAVELENGTH) || !CommitField(IDC_MULTIPLIER) || !CommitField(IDC_OFFSET) ||
        !CommitField(IDC_TRIGGER_LEVEL) || !CommitField(IDC_AVERAGING_PERIOD))
        return;
    CMonitorChannel& ch = Channel();
    if (ch.IsConnected() && ch.m_nFamily == FAMILY_QUILLON_ZR) CommitField(IDC_RATE);
}

// Checks a typed wavelength against the limits set by the last refresh, both ends included: with
// 193 to 10600, 193 is taken and 192 is refused. A value equal to the channel's current one sends
// nothing.
bool CTabSetMeasure::OnKillFocusWavelength() {
    if (!Connected()) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    CMonitorChannel& ch = Channel();
    if (m_nWavelength >= m_nWavelengthMin && m_nWavelength <= m_nWavelengthMax) {
        if (const int nm = m_nWavelength; nm != ch.CurrentWavelength())
            Exchange([nm](CMonitorChannel& c) { return c.SetWavelength(nm) ? 1 : 0; });
    } else {
        // A refusal sends nothing: only the field returns to the monitor's value.
        m_nWavelength = ch.CurrentWavelength();
        Ui().MessageBox(QString::asprintf("Please enter a value between %i and %i", m_nWavelengthMin,
                                          m_nWavelengthMax)
                            .toStdString());
        UpdateData(false);
    }
    return true;
}

// Accepts 1 to 100 seconds and only while an average is running; otherwise the field has no effect
// and counts as done.
bool CTabSetMeasure::OnKillFocusAveragingPeriod() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected() || !ch.Mode().averagingRun) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    if (m_nAveragingPeriod < 1 || m_nAveragingPeriod > 100) {
        m_nAveragingPeriod = ch.m_nAveragingSeconds;
        Ui().MessageBox("Please enter a value between 1 and 100");
        UpdateData(false);
        return true;
    }
    // The first argument switches averaging on (1) or off (0), the second is the period in
    // seconds. It goes through the frame bus, not through Exchange.
    SendToFrame(WM_SET_MOVING_AVERAGE, 1, m_nAveragingPeriod);
    return true;
}

// The accepted span depends on the family. IsMultiplierAccepted makes the decision, and the two
// limits serve only for the message.
bool CTabSetMeasure::OnKillFocusMultiplier() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected() || !m_bMultiplierOn) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    float lowest = 0, highest = 0;
    MultiplierLimits(ch.m_nFamily, lowest, highest);
    if (IsMultiplierAccepted(ch.m_nFamily, m_fMultiplier)) {
        if (const float value = m_fMultiplier; value != ch.m_fMultiplier)
            Exchange([value](CMonitorChannel& c) { return c.SetMultiplier(value) ? 1 : 0; });
    } else {
        Ui().MessageBox(QString::asprintf("Please enter a value between %f and %f", static_cast<double>(lowest),
                                          static_cast<double>(highest))
                            .toStdString());
        m_fMultiplier = ch.m_fMultiplier;
        UpdateData(false);
    }
    return true;
}

// Works like the multiplier handler, but with one range for all families. Nothing is sent while
// the offset is switched off or the value is unchanged.
bool CTabSetMeasure::OnKillFocusOffset() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected() || !m_bOffsetOn) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    if (IsOffsetAccepted(m_fOffset)) {
        if (const float value = m_fOffset; value != ch.m_fOffset)
            Exchange([value](CMonitorChannel& c) { return c.SetOffset(value) ? 1 : 0; });
    } else {
        m_fOffset = ch.m_fOffset;
        Ui().MessageBox("Please enter a value between -10000 and 10000");
        UpdateData(false);
    }
    return true;
}

// Refuses values outside the accepted range and restores the channel's level; an accepted value is
// sent only if it differs from the current one.
bool CTabSetMeasure::OnKillFocusTriggerLevel() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    if (!IsTriggerLevelAccepted(m_fTriggerLevel)) {
        m_fTriggerLevel = ch.m_fTriggerLevel;
        Ui().MessageBox("Please enter a value between 0.1 and 99.9");
        UpdateData(false);
        return true;
    }
    if (m_fTriggerLevel != ch.m_fTriggerLevel) {
        // Cuts the level down to tenths of a percent, without rounding: 12.37 becomes 123.7, then
        // 123, and goes out as 12.3.
        const float percent = static_cast<float>(static_cast<int>(m_fTriggerLevel * 10.0f)) / 10.0f;
        Exchange([percent](CMonitorChannel& c) { return c.SetTriggerLevel(percent) ? 1 : 0; });
    }
    return true;
}

// The monitor side judges the rate here, not the page: the result of SetSampleRate decides whether
// the field keeps the typed number.
bool CTabSetMeasure::OnKillFocusRate() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) return true;
    CPanelBusy busy(m_nBusy);
    if (!UpdateData(true)) return false;
    const int rate = m_nRate;
    CMonitorChannel* channel = &ch;
    Exchange([rate](CMonitorChannel& c) { return c.SetSampleRate(rate) ? 1 : 0; }, [this, channel](int taken) {
        // The channel is compared because the user may have switched monitors while the exchange
        // ran; writing this one's rate into the other's page would be wrong.
        if (taken || channel != &Channel()) return;
        // Refused: the field shows the rate the monitor keeps.
        m_nRate = channel->m_nMaxRate;
        UpdateData(false);
    });
    return true;
}

// ---------------------------------------------------------------- actions

void CTabSetMeasure::OnRangeSelected(int index) {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) return;
    CPanelBusy busy(m_nBusy);
    if (index > 0) {
        ch.m_bAutoScale = false;
        Exchange([index](CMonitorChannel& c) { return c.SetScale(index, false) ? 1 : 0; });
    } else if (index == 0) {
        if (ch.m_bBinaryStream) {
            Ui().MessageBox("The automatic range is unavailable in turbo mode");
            // The list shows the range the monitor keeps.
            int current = 0, lowest = 0, highest = 0;
            ch.GetScaleLimits(current, lowest, highest);
            // Entry 0 if automatic ranging is on, otherwise the same position formula as in
            // FillRangeList. This undoes the user's selection without sending anything.
            List(IDC_RANGE_LIST)->setCurrentIndex(ch.m_bAutoScale ? 0 : current - lowest + 1);
            return;
        }
        ch.m_bAutoScale = true;
        Exchange([](CMonitorChannel& c) { return c.SetAutoScale(true) ? 1 : 0; });
    }
    m_bAutoRange = IsHqz(ch.m_nFamily) || ch.Mode().dbm || ch.m_bAutoScale;
    UpdateData(false);
}

// Toggles from the channel's state, not from the box, which Qt has already flipped by the time the
// click arrives.
void CTabSetMeasure::OnAutoRange() {
    CMonitorChannel& ch = Channel();
    CPanelBusy busy(m_nBusy);
    const bool on = !(IsHqz(ch.m_nFamily) || ch.Mode().dbm || ch.m_bAutoScale);
    if (on && ch.m_bBinaryStream) {
        Ui().MessageBox("The automatic range is unavailable in turbo mode");
        // Puts the box back to the member's value, undoing the flip made by the click.
        UpdateData(false);
        return;
    }
    m_bAutoRange = on;
    ch.m_bAutoScale = on;
    // The list is filled after the monitor has answered, because the range it settled on is known
    // only then. When automatic is switched off, the fill selects and sends that range.
    Exchange([on](CMonitorChannel& c) { return c.SetAutoScale(on) ? 1 : 0; }, [this](int) {
        CPanelBusy busy(m_nBusy);
        FillRangeList();
        UpdateData(false);
    });
}

// Carries out a mode change as a chain of exchanges, where the next step starts in the
// continuation of the one before. The order must be kept: the range list needs the settings read
// in the first step, and the stream must not restart until the pages have followed the new mode.
void CTabSetMeasure::OnModeSelected(int index) {
    CMonitorChannel& ch = Channel();
    QComboBox* modes = List(IDC_MODE_LIST);
    if (!ch.IsConnected()) {
        // The next connection is to bring its own filter setting, so the page's choice is marked
        // as not yet taken over.
        m_bFilteringInit = false;
        if (!InMovingAverage(ch)) SendMessage(WM_REFRESH_MEASURE_PANEL, 0, 0);
        return;
    }
    // An index outside the list gives -1, and then no mode command is sent, though the rest of the
    // sequence still runs.
    const int mode = index >= 0 && index < modes->count() ? modes->itemData(index).toInt() : -1;
    CMonitorChannel* channel = &ch;
    // The stream stops, the mode goes out and its settings are read again;
    // the range list is filled (its range sent) between the two pauses that
    // follow, the pages follow the new mode, and the stream starts again last.
    Exchange([mode](CMonitorChannel& c) {
        c.StopStream();
        c.PauseAfter(PauseStep::ModeStopStream);
        if (mode >= 0) c.SetMeasureMode(mode, false);
        // The returned 1 travels through the chain as averaging. That path skips the re-reading of
        // settings and the range list, and turns averaging on at the end.
        if (InMovingAverage(c)) return 1;
        c.PauseAfter(PauseStep::ModeReread);
        if (c.OverTcp()) {
            // While this flag is set, OnIdleUpdate keeps away from the link, so no tick sends a
            // range or filter before the new settings are complete. The next exchange clears it.
            c.m_bEthernetBusy = true;
            c.m_bBluetoothBusy = false;
        } else if (c.OverBluetooth()) {
            c.m_bBluetoothBusy = true;
            c.m_bEthernetBusy = false;
        }
        c.ReadSettingsByTransport();
        c.PauseAfter(PauseStep::ModeRefresh);
        return 0;
    }, [this, channel](int averaging) {
        if (!averaging && channel == &Channel()) {
            CPanelBusy busy(m_nBusy);
            FillRangeList();
            // Has the enable rules fill the range list again on the next free tick.
            m_bRangeListFilled = false;
        }
        Exchange([averaging](CMonitorChannel& c) {
            if (averaging) return 0;
            c.PauseAfter(PauseStep::ModeRefresh);
            if (c.OverTcp() || c.OverBluetooth()) {
                c.m_bEthernetBusy = false;
                c.m_bBluetoothBusy = false;
            }
            return 0;
        }, [this, averaging](int) {
            if (!averaging) {
                // Climbs to the nearest enclosing tab widget and repaints it; if the page sits in
                // none, the loop ends at the top without effect.
                for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                        tabs->update();
                        break;
                    }
                }
            }
            {
                CPanelBusy busy(m_nBusy);
                if (CPanelHost* host = PanelHostOf(this)) host->RefreshAfterConnect();
                // Tells the frame which way the change went: averaging on with the page's period,
                // or off.
                if (averaging) SendToFrame(WM_SET_MOVING_AVERAGE, 1, m_nAveragingPeriod);
                else SendToFrame(WM_SET_MOVING_AVERAGE, 0, 0);
            }
            // Queued after the block above, so the restart does not run while the page is still
            // marked busy with refreshing the panels.
            Exchange([](CMonitorChannel& c) {
                c.PauseAfter(PauseStep::ModeRestart);
                return c.SendCommand("*CAU") ? 1 : 0;
            });
            m_bFilteringInit = false;
            if (!averaging) SendMessage(WM_REFRESH_MEASURE_PANEL, 0, 0);
        });
    });
}

// Stores the choice in the channel even without a connection; the command itself goes out only
// when a monitor is there.
void CTabSetMeasure::OnAnticipation() {
    CMonitorChannel& ch = Channel();
    CPanelBusy busy(m_nBusy);
    m_bAnticipation = !m_bAnticipation;
    ch.m_bAnticipation = m_bAnticipation;
    if (const bool on = m_bAnticipation; ch.IsConnected())
        Exchange([on](CMonitorChannel& c) { return c.SetAnticipation(on) ? 1 : 0; });
    Check(IDC_ANTICIPATION)->setChecked(m_bAnticipation);
}

// Without a connection, the box is put back to the member's value, since the click has already
// flipped it.
void CTabSetMeasure::OnAttenuator() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) {
        Check(IDC_ATTENUATOR)->setChecked(m_bAttenuator);
        return;
    }
    CPanelBusy busy(m_nBusy);
    m_bAttenuator = !m_bAttenuator;
    ch.m_bAttenuator = m_bAttenuator;
    Check(IDC_ATTENUATOR)->setChecked(m_bAttenuator);
    if (!ch.IsConnected()) return;
    const int on = m_bAttenuator ? 1 : 0;
    // Switching the attenuator changes what the head reports, so the settings are read again, with
    // a pause before the reading and another before the restart. The refresh that follows picks up
    // the matching pair of wavelength limits.
    Exchange([on](CMonitorChannel& c) {
        c.SetAttenuator(on);
        c.PauseAfter(PauseStep::AttenuatorReread);
        c.ReadSettingsByTransport();
        c.PauseAfter(PauseStep::AttenuatorReread);
        c.SendCommand("*CAU");
        return 0;
    }, [this](int) { RefreshFromChannel(); });
}

// Sends nothing directly: the refresh passes the toggled member on through ApplyEnhancedFiltering.
// The member must therefore be flipped before the call.
void CTabSetMeasure::OnEnhancedFiltering() {
    CPanelBusy busy(m_nBusy);
    m_bEnhancedFiltering = !m_bEnhancedFiltering;
    RefreshFromChannel();
    Check(IDC_ENHANCED_FILTERING)->setChecked(m_bEnhancedFiltering);
}

void CTabSetMeasure::OnSspReady() {
    Exchange([](CMonitorChannel& c) {
        c.ArmSingleShot();
        return 0;
    });
}

// Passes the list row on unchanged, with 0 for "None".
void CTabSetMeasure::OnNoiseSuppression(int index) {
    Exchange([index](CMonitorChannel& c) {
        c.SetNoiseSuppression(index);
        return 0;
    });
}

// Ticking the box only opens the field; a value is sent once one has been typed and committed.
// Unticking resets the multiplier to the neutral 1 and sends that at once.
void CTabSetMeasure::OnMultiplierOn() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) {
        Check(IDC_MULTIPLIER_ON)->setChecked(m_bMultiplierOn);
        return;
    }
    CPanelBusy busy(m_nBusy);
    m_bMultiplierOn = !m_bMultiplierOn;
    ch.m_bMultiplierOn = m_bMultiplierOn;
    Check(IDC_MULTIPLIER_ON)->setChecked(m_bMultiplierOn);
    if (!m_bMultiplierOn) {
        Edit(IDC_MULTIPLIER)->setText("1");
        m_fMultiplier = 1.0f;
        // The stream is stopped before the value changes and restarted after a pause, so the
        // change does not fall into a running stream.
        Exchange([](CMonitorChannel& c) {
            c.StopStream();
            c.SetMultiplier(1.0f);
            c.PauseAfter(PauseStep::ResetValue);
            c.SendCommand("*CAU");
            return 0;
        });
    }
    UpdateData(true);
    Control(IDC_MULTIPLIER)->setEnabled(m_bMultiplierOn);
}

// Mirrors OnMultiplierOn with 0 as the neutral value: unticking sends an offset of 0, ticking
// sends nothing yet.
void CTabSetMeasure::OnOffsetOn() {
    CMonitorChannel& ch = Channel();
    if (!ch.IsConnected()) {
        Check(IDC_OFFSET_ON)->setChecked(m_bOffsetOn);
        return;
    }
    CPanelBusy busy(m_nBusy);
    m_bOffsetOn = !m_bOffsetOn;
    ch.m_bOffsetOn = m_bOffsetOn;
    Check(IDC_OFFSET_ON)->setChecked(m_bOffsetOn);
    if (!m_bOffsetOn) {
        Edit(IDC_OFFSET)->setText("0");
        m_fOffset = 0.0f;
        Exchange([](CMonitorChannel& c) {
            c.StopStream();
            c.SetOffset(0.0f);
            c.PauseAfter(PauseStep::ResetValue);
            c.SendCommand("*CAU");
            return 0;
        });
    }
    UpdateData(true);
    Control(IDC_OFFSET)->setEnabled(m_bOffsetOn);
}

// Sets the level to 2 percent. The member is set first, so the field shows "2.0" without waiting
// for a new reading of the settings.
void CTabSetMeasure::OnTriggerDefault() {
    if (!Connected()) return;
    CPanelBusy busy(m_nBusy);
    m_fTriggerLevel = 2.0f;
    Exchange([](CMonitorChannel& c) { return c.SetTriggerLevel(2.0f) ? 1 : 0; });
    UpdateData(false);
}

void CTabSetMeasure::OnExternalTrigger() {
    if (!Connected()) return;
    CPanelBusy busy(m_nBusy);
    m_bExternalTrigger = !m_bExternalTrigger;
    const bool on = m_bExternalTrigger;
    Exchange([on](CMonitorChannel& c) { return c.SetExternalTrigger(on) ? 1 : 0; });
    // Writes the toggled member back to the box, so the two agree whatever state the click left
    // behind.
    UpdateData(false);
}

void CTabSetMeasure::OnAnalogOutput() {
    Exchange([](CMonitorChannel& c) {
        c.SetAnalogOutput();
        return 0;
    });
}

// ---------------------------------------------------------------- scrolling

void CTabSetMeasure::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    const QSize room = m_scroll.Room();
    m_nLastWidth = room.width();
    m_nLastHeight = room.height();
    // A new size brings the content back to the top.
    m_scroll.Rewind();
    m_scroll.UpdateRanges();
    update();
}

// Also called by eventFilter for wheel turns over a list, so the page scrolls the same way
// wherever the pointer is.
void CTabSetMeasure::wheelEvent(QWheelEvent* event) { m_scroll.Wheel(event); }

void CTabSetMeasure::mousePressEvent(QMouseEvent* event) {
    // A click on the background takes the focus: a focused edit runs its check.
    setFocus(Qt::MouseFocusReason);
    CColoredDialog::mousePressEvent(event);
}
