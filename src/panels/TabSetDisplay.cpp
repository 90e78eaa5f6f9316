/*
 * Runs the page that sets the real-time font size and extra digits, with a sub-panel below for the
 * active display tab. A 100 ms timer compares the current channel, display kind and effective mode
 * with the last ones used; on a difference it deletes the sub-panel and builds the matching one
 * from values copied out of the channel's processing data. Button clicks write straight to the
 * shared font delta or to the channels, then ask the panel host to repaint the displays. Each
 * sub-panel change or resize measures the content again for the scroller. Controls must be created
 * and registered before the timer or slots look them up by id.
 */
#include "panels/TabSetDisplay.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <mutex>

#include "display/ChannelSelection.h"
#include "display/DisplayGlobals.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "monitor/SettingLimits.h"
#include "panels/PanelHost.h"
#include "panels/PanelSupport.h"
#include "panels/TabSettingsStats.h"
#include "widgets/LookColors.h"
#include "widgets/UiWait.h"
#include "widgets/XGroupBox.h"

namespace {

// Width of the page's template in pixels; below it the page scrolls sideways.
constexpr int kTemplateWidth = 474;

// The mode is copied once, so both tests judge the same state. An energy mode that is not plain
// gives false, and the scope settings then take a time window instead of a pulse count.
bool PlainEnergyMode(const CMonitorChannel& ch) {
    const MeasureModeState mode = ch.Mode();
    return mode.code == MODE_ENERGY && mode.Plain();
}

// The 32 x 32 caption icons of the two groups: a large and a small letter
// for the font size (341), a number with decimals for the digits (366).
QIcon GroupIcon(int image) {
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined pixels, so it is cleared before the rounded corners leave parts
    // of it unpainted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(LookDarkBlue());
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(LookLightBlue());
    QFont font("Arial");
    font.setBold(true);
    if (image == 341) {
        font.setPixelSize(20);
        p.setFont(font);
        p.drawText(QRectF(3, 4, 16, 24), Qt::AlignCenter, "A");
        // The painter keeps its own copy of the font, so a changed pixel size counts only after
        // another setFont.
        font.setPixelSize(12);
        p.setFont(font);
        p.drawText(QRectF(17, 10, 12, 18), Qt::AlignCenter, "A");
    } else {
        font.setPixelSize(12);
        p.setFont(font);
        p.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, "0.00");
    }
    return QIcon(pixmap);
}

}  // namespace

// ---------------------------------------------------------------- image buttons

CImageButton::CImageButton(int image, QWidget* parent) : QLabel(parent), m_nImage(0) {
    // The member starts at 0 so that SetImage sees a different number and draws the first picture;
    // passing 0 here would leave the label empty.
    setCursor(Qt::PointingHandCursor);
    SetImage(image);
}

// Asking for the picture already shown returns at once, so callers may reset buttons freely
// without a redraw. The label takes the size of its picture, 40 x 40 for arrows and 48 x 40 for
// digits, which keeps the clickable area equal to what is drawn.
void CImageButton::SetImage(int image) {
    if (image == m_nImage) return;
    m_nImage = image;
    setPixmap(ImagePixmap(image));
    setFixedSize(pixmap().size());
}

// An accepted left press stops here and does not travel up to the page, whose own handler would
// commit the sub-panel. Other buttons take the label's normal path.
void CImageButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

QPixmap CImageButton::ImagePixmap(int image) {
    using P = CTabSetDisplayRealTime;
    // This range test relies on the four arrow numbers being consecutive, 344 to 347. The digits
    // numbers follow no such order (398 is the chosen 3, 402 the chosen 1), so they are compared
    // one by one.
    const bool arrow = image >= P::IMG_ARROW_DOWN && image <= P::IMG_ARROW_UP_PRESSED;
    const bool pressedOrChosen = image == P::IMG_ARROW_DOWN_PRESSED || image == P::IMG_ARROW_UP_PRESSED ||
                                 image == P::IMG_DIGITS_1_CHOSEN || image == P::IMG_DIGITS_2_CHOSEN ||
                                 image == P::IMG_DIGITS_3_CHOSEN;
    QPixmap pixmap(arrow ? 40 : 48, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(LookDarkBlue(), 1.5));
    p.setBrush(pressedOrChosen ? LookLightBlue() : LookDarkBlue());
    // The outline is inset by one pixel because the 1.5 pixel pen reaches 0.75 pixel beyond it and
    // would otherwise be cut at the edge.
    p.drawRoundedRect(QRectF(1, 1, pixmap.width() - 2, 38), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    if (arrow) {
        const bool up = image == P::IMG_ARROW_UP || image == P::IMG_ARROW_UP_PRESSED;
        QPainterPath path;
        if (up) {
            path.moveTo(20, 8), path.lineTo(32, 22), path.lineTo(24, 22), path.lineTo(24, 32);
            path.lineTo(16, 32), path.lineTo(16, 22), path.lineTo(8, 22);
        } else {
            // The down arrow is the up arrow mirrored in the 40 pixel height: each y becomes 40 -
            // y, so the tip moves from 8 to 32 and the shoulders from 22 to 18.
            path.moveTo(20, 32), path.lineTo(32, 18), path.lineTo(24, 18), path.lineTo(24, 8);
            path.lineTo(16, 8), path.lineTo(16, 18), path.lineTo(8, 18);
        }
        path.closeSubpath();
        p.drawPath(path);
    } else {
        // An image number that matches no case is drawn as a normal "+1".
        int digits = 1;
        if (image == P::IMG_DIGITS_2 || image == P::IMG_DIGITS_2_CHOSEN) digits = 2;
        else if (image == P::IMG_DIGITS_3 || image == P::IMG_DIGITS_3_CHOSEN) digits = 3;
        QFont font("Arial");
        font.setBold(true);
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255));
        p.drawText(QRectF(0, 0, pixmap.width(), 40), Qt::AlignCenter, QString("+%1").arg(digits));
    }
    return pixmap;
}

// ---------------------------------------------------------------- page

CTabSetDisplayRealTime::CTabSetDisplayRealTime(QWidget* parent) : CColoredDialog(parent, Qt::Widget) {
    // No sub-panel is built here; the timer does that on a tick where the channel, kind or mode
    // differs from the members' starting values.
    setObjectName("tabSetDisplay");
    setFont(QFont("MS Sans Serif", 10));
    CreateControls();

    // OnInitDialog: colours, the arrows' normal images, no digits chosen.
    SetBackgroundColor(LookPanelBackground());
    SetStaticTextColor(LookStaticText());
    ImageButton(IDC_FONT_UP)->SetImage(IMG_ARROW_UP);
    ImageButton(IDC_FONT_DOWN)->SetImage(IMG_ARROW_DOWN);
    ShowDigitsChoice(0);
    UpdateScrollRanges();

    // Started last, because a tick uses the image buttons and the column that CreateControls
    // makes.
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(100);
    connect(m_pTimer, &QTimer::timeout, this, &CTabSetDisplayRealTime::OnTimer);
    m_pTimer->start();
}

CTabSetDisplayRealTime::~CTabSetDisplayRealTime() = default;

// Gives nullptr when the id is unknown or belongs to another kind of control. The callers here use
// the result unchecked, so the arrows and digits buttons must stay registered as CImageButton.
CImageButton* CTabSetDisplayRealTime::ImageButton(int id) const {
    return qobject_cast<CImageButton*>(Control(id));
}

void CTabSetDisplayRealTime::CreateControls() {
    m_pBody = new QWidget(this);
    m_pBody->setObjectName("displayBody");
    // The body takes the focus on a click but is skipped by Tab.
    m_pBody->setFocusPolicy(Qt::ClickFocus);
    QPalette pal = m_pBody->palette();
    pal.setColor(QPalette::Window, LookPanelBackground());
    m_pBody->setPalette(pal);
    m_pColumn = new QVBoxLayout(m_pBody);
    m_pColumn->setContentsMargins(8, 8, 8, 8);
    m_pColumn->setSpacing(8);

    // Hands back only the row; the box itself is fetched afterwards through Control(id) to serve
    // as parent of the group's controls.
    auto group = [&](int id, const QString& title, int icon) {
        CColoredGroupBox* box = AddGroup(id, title, m_pBody);
        box->SetCaptionIcon(GroupIcon(icon));
        m_pColumn->addWidget(box);
        auto* row = new QHBoxLayout(box);
        row->setSpacing(8);
        return row;
    };
    auto button = [&](int id, const QString& text, QWidget* parent) { return AddButton(id, text, parent); };
    auto image = [&](int id, int picture, QWidget* parent) {
        auto* b = new CImageButton(picture, parent);
        // Without this registration ImageButton(id) would not find the picture, and the
        // connections below would get a null sender.
        Register(id, b);
        return b;
    };
    auto explanation = [](const QString& text, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        label->setWordWrap(true);
        return label;
    };

    // Font size.
    {
        QHBoxLayout* row = group(IDC_FONT_GROUP, "Set Font Size", 341);
        QWidget* box = Control(IDC_FONT_GROUP);
        row->addWidget(image(IDC_FONT_UP, IMG_ARROW_UP, box));
        row->addWidget(image(IDC_FONT_DOWN, IMG_ARROW_DOWN, box));
        row->addSpacing(12);
        auto* right = new QVBoxLayout;
        right->addWidget(explanation("The default setting resets the font to its original size.", box));
        right->addWidget(button(IDC_FONT_DEFAULT, "Default", box), 0, Qt::AlignLeft);
        row->addLayout(right, 1);
    }
    // Digits.
    {
        QHBoxLayout* row = group(IDC_DIGITS_GROUP, "Set Number of Digits", 366);
        QWidget* box = Control(IDC_DIGITS_GROUP);
        row->addWidget(image(IDC_DIGITS_1, IMG_DIGITS_1, box));
        row->addWidget(image(IDC_DIGITS_2, IMG_DIGITS_2, box));
        row->addWidget(image(IDC_DIGITS_3, IMG_DIGITS_3, box));
        row->addSpacing(12);
        auto* right = new QVBoxLayout;
        auto* info = new QHBoxLayout;
        auto* sign = new QLabel(box);
        sign->setPixmap(PanelInformationSign());
        sign->setAlignment(Qt::AlignTop);
        info->addWidget(sign);
        info->addWidget(
            explanation("The default settings lets the device choose the best resolution for the range", box), 1);
        right->addLayout(info);
        right->addWidget(button(IDC_DIGITS_DEFAULT, "Default", box), 0, Qt::AlignLeft);
        row->addLayout(right, 1);
    }
    // The groups are items 0 and 1 of the column and this stretch is item 2. UpdateDisplaySubPanel
    // inserts at index 2, so adding another item above means changing that index too.
    m_pColumn->addStretch(1);

    // The scroll bars stay visible; without a range they are disabled.
    m_scroll.Create(this, m_pBody, "display");

    connect(ImageButton(IDC_FONT_UP), &CImageButton::clicked, this, &CTabSetDisplayRealTime::OnFontUp);
    connect(ImageButton(IDC_FONT_DOWN), &CImageButton::clicked, this, &CTabSetDisplayRealTime::OnFontDown);
    connect(Button(IDC_FONT_DEFAULT), &QPushButton::clicked, this, &CTabSetDisplayRealTime::OnFontDefault);
    connect(ImageButton(IDC_DIGITS_1), &CImageButton::clicked, this, [this] { OnDigits(1); });
    connect(ImageButton(IDC_DIGITS_2), &CImageButton::clicked, this, [this] { OnDigits(2); });
    connect(ImageButton(IDC_DIGITS_3), &CImageButton::clicked, this, [this] { OnDigits(3); });
    // Default is choice 0, so it takes the same path as the three digits buttons and leaves none
    // of them chosen.
    connect(Button(IDC_DIGITS_DEFAULT), &QPushButton::clicked, this, [this] { OnDigits(0); });
}

// Outside a panel host nothing is repainted; the setting itself has already been stored by the
// caller.
void CTabSetDisplayRealTime::RepaintDisplays() {
    if (CPanelHost* host = PanelHostOf(this)) host->InvalidateDisplays();
}

// ---------------------------------------------------------------- font and digits

void CTabSetDisplayRealTime::OnFontUp() {
    if (g_nFontSizeDelta < kFontSizeDelta.nMax) g_nFontSizeDelta += kFontSizeStep;
    ImageButton(IDC_FONT_UP)->SetImage(IMG_ARROW_UP_PRESSED);
    // Both arrows share this countdown. OnTimer takes it from 3 to 2 to 1 and restores the images
    // on the third tick, 200 to 300 ms after the click; a further click starts it again.
    m_nPressedCountdown = 3;
    RepaintDisplays();
}

void CTabSetDisplayRealTime::OnFontDown() {
    // A step is taken only while a whole one fits above the minimum, so the delta cannot drop
    // below nMin. At the limit the arrow still shows its pressed image.
    if (g_nFontSizeDelta >= kFontSizeDelta.nMin + kFontSizeStep) g_nFontSizeDelta -= kFontSizeStep;
    ImageButton(IDC_FONT_DOWN)->SetImage(IMG_ARROW_DOWN_PRESSED);
    m_nPressedCountdown = 3;
    RepaintDisplays();
}

void CTabSetDisplayRealTime::OnFontDefault() {
    // The delta is relative to the original size, so 0 restores it.
    g_nFontSizeDelta = 0;
    RepaintDisplays();
}

// The choice goes to every channel in the list, not just the one shown, so switching channels
// keeps the same digits.
void CTabSetDisplayRealTime::OnDigits(int choice) {
    for (CMonitorChannel* ch : g_channels) ch->m_nRealTimeStyle = choice;
    ShowDigitsChoice(choice);
    RepaintDisplays();
}

// All three buttons are reset before one is marked, so no earlier choice has to be known. Going
// from 2 to 3 turns button 2 from 403 to 400 and button 3 from 401 to 398. A value outside 1 to 3
// marks none but is still remembered.
void CTabSetDisplayRealTime::ShowDigitsChoice(int choice) {
    ImageButton(IDC_DIGITS_1)->SetImage(IMG_DIGITS_1);
    ImageButton(IDC_DIGITS_2)->SetImage(IMG_DIGITS_2);
    ImageButton(IDC_DIGITS_3)->SetImage(IMG_DIGITS_3);
    if (choice == 1) ImageButton(IDC_DIGITS_1)->SetImage(IMG_DIGITS_1_CHOSEN);
    else if (choice == 2) ImageButton(IDC_DIGITS_2)->SetImage(IMG_DIGITS_2_CHOSEN);
    else if (choice == 3) ImageButton(IDC_DIGITS_3)->SetImage(IMG_DIGITS_3_CHOSEN);
    m_nDigitsShown = choice;
}

void CTabSetDisplayRealTime::OnSnapshotLoaded() {
    // The rebuild is forced because a snapshot can change the values while channel, kind and mode
    // stay the same, and sub-panels such as Scope receive their values only when constructed.
    ShowDigitsChoice(ShownChannel().m_nRealTimeStyle);
    UpdateDisplaySubPanel(true);
}

// ---------------------------------------------------------------- timer and sub-panel

void CTabSetDisplayRealTime::OnTimer() {
    // This may return early while the sub-panel is busy; the arrow countdown below runs
    // regardless.
    UpdateDisplaySubPanel();
    if (m_nPressedCountdown == 1) {
        ImageButton(IDC_FONT_UP)->SetImage(IMG_ARROW_UP);
        ImageButton(IDC_FONT_DOWN)->SetImage(IMG_ARROW_DOWN);
        m_nPressedCountdown = 0;
    } else if (m_nPressedCountdown > 1) {
        --m_nPressedCountdown;
    }
}

// Brings the sub-panel in line with the current channel, display kind and mode. The early returns
// for a busy state leave the remembered values untouched, so a change that arrives meanwhile is
// still noticed on a later tick.
void CTabSetDisplayRealTime::UpdateDisplaySubPanel(bool force) {
    // A forced rebuild that cannot run now runs at the next tick.
    if (force) m_nLastDisplayKind = -2;
    // Never under a running check of the sub-panel (its message box lets
    // this timer run) nor under an exchange that waits on this thread.
    if (auto* sub = qobject_cast<CDisplaySubPanel*>(m_pSubPanel); sub && sub->Busy()) return;
    // A sub-panel may derive from either of two bases, each with its own busy state, so both casts
    // are needed here, as they are when closing and committing it.
    if (auto* sub = qobject_cast<CEntryPanel*>(m_pSubPanel); sub && sub->Busy()) return;
    if (UiWaitDepth() > 0) return;
    CMonitorChannel& ch = ShownChannel();
    const int index = SelectedIndex();
    const int kind = g_nDisplayKind;
    const int mode = ch.EffectiveMode();
    if (index == m_nLastChannel && kind == m_nLastDisplayKind && mode == m_nLastMode) return;
    m_nLastChannel = index;
    m_nLastDisplayKind = kind;
    m_nLastMode = mode;
    if (m_pSubPanel) {
        // Must come before the focus is moved: the raised busy count keeps the resulting focus
        // loss from reading and checking fields of a panel about to be deleted.
        if (auto* sub = qobject_cast<CDisplaySubPanel*>(m_pSubPanel)) sub->Retire();
        if (auto* sub = qobject_cast<CEntryPanel*>(m_pSubPanel)) sub->SetClosing();
        // The focus leaves the sub-panel before it goes.
        if (m_pSubPanel->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
        m_pColumn->removeWidget(m_pSubPanel);
        delete m_pSubPanel;
        // This is a plain pointer that does not clear itself. If the new kind has no sub-panel it
        // stays null, and CommitSubPanel relies on that.
        m_pSubPanel = nullptr;
    }

    QWidget* sub = nullptr;
    switch (kind) {
        case DISPLAY_SCOPE: {
            int length = 0;
            bool stats = false;
            {
                // The lock covers only the copying of values; it is released before the widgets
                // are built, so processing is not held up by that work. The other cases follow the
                // same pattern.
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                const CScopeGraph& scope = Processing(ch).m_scope;
                // The length counts pulses in the plain energy mode and seconds otherwise. The
                // cast drops the fraction, so a window of 12.5 is shown as 12.
                length = PlainEnergyMode(ch) ? scope.m_nPointLimit : static_cast<int>(scope.m_fTimeWindow);
                stats = scope.m_bShowStatistics;
            }
            sub = new CTabSettingScope(length, stats, m_pBody);
            break;
        }
        case DISPLAY_NEEDLE: {
            bool minimum = false, maximum = false;
            {
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                const CNeedleGauge& needle = Processing(ch).m_needle;
                minimum = needle.m_bShowMinimum;
                maximum = needle.m_bShowMaximum;
            }
            sub = new CTabSettingNeedle(minimum, maximum, m_pBody);
            break;
        }
        case DISPLAY_AVERAGING: {
            int period = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                period = Processing(ch).m_average.m_nAveragingPeriod;
            }
            sub = new CTabSettingAveraging(period, m_pBody);
            break;
        }
        case DISPLAY_HISTOGRAM: {
            int bars = 0, period = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
                const CHistogramGraph& histogram = Processing(ch).m_histogram;
                bars = histogram.m_nBars;
                period = histogram.m_nPeriod;
            }
            sub = new CTabSettingsHistogram(bars, period, m_pBody);
            break;
        }
        case DISPLAY_STATISTICS:
            // The power- or energy-type statistics settings of the mode.
            sub = CreateStatisticsSettingsPanel(ch, m_pBody);
            break;
        // A kind without settings leaves only the two groups on the page, as the previous
        // sub-panel is already gone.
        default:
            break;
    }
    if (sub) {
        m_pSubPanel = sub;
        // Below the two groups, before the closing stretch.
        m_pColumn->insertWidget(2, sub);
        sub->show();
    }
    // Needed after a removal as well as an insertion, since both change the height of the content.
    UpdateScrollRanges();
}

// With no sub-panel there is nothing to refuse, so the result is true and a click on the page can
// take the focus.
bool CTabSetDisplayRealTime::CommitSubPanel() {
    if (!m_pSubPanel) return true;
    if (auto* sub = qobject_cast<CDisplaySubPanel*>(m_pSubPanel)) return sub->Commit();
    if (auto* sub = qobject_cast<CEntryPanel*>(m_pSubPanel)) return sub->Commit();
    return true;
}

void CTabSetDisplayRealTime::mousePressEvent(QMouseEvent* event) {
    // A left click on the page reads the sub-panel's controls; when they
    // pass, the page takes the focus (a refused field keeps it).
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (CommitSubPanel()) setFocus(Qt::MouseFocusReason);
}

void CTabSetDisplayRealTime::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The result can be ignored because the focus is not moved here. Enter and Escape both end
        // in this handler and never reach the base dialog's key handling.
        CommitSubPanel();
        return;
    }
    if (event->key() == Qt::Key_Escape) return;
    CColoredDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- scrolling

void CTabSetDisplayRealTime::UpdateScrollRanges() {
    // The template is as wide as the side bar's pages (316 dialog units);
    // the explanations wrap within it.
    QLayout* column = m_pBody->layout();
    // Brings the layout up to date first, so that the sizes read below include a sub-panel just
    // added or removed.
    column->activate();
    // The template width is a lower bound: a column needing 430 pixels gets 474, one needing 520
    // keeps 520.
    const int templateWidth = std::max(column->minimumSize().width(), kTemplateWidth);
    // The explanations wrap, so the height depends on the width and can be asked for only once the
    // width is settled.
    const int templateHeight = column->hasHeightForWidth() ? column->totalHeightForWidth(templateWidth)
                                                           : column->sizeHint().height();
    m_scroll.SetTemplateSize(QSize(templateWidth, std::max(templateHeight, column->minimumSize().height())));
    m_scroll.UpdateRanges();
}

void CTabSetDisplayRealTime::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    // A new size brings the content back to the top.
    m_scroll.Rewind();
    UpdateScrollRanges();
    update();
}

void CTabSetDisplayRealTime::wheelEvent(QWheelEvent* event) { m_scroll.Wheel(event); }
