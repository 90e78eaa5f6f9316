#include "display/TabDialog.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "display/ChannelSelection.h"
#include "display/DisplayFont.h"
#include "display/DisplayFormat.h"
#include "display/DisplayGlobals.h"
#include "display/GraphFrame.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "processing/UnitRanges.h"
#include "widgets/ColoredToolBar.h"
#include "widgets/Images.h"
#include "widgets/LookColors.h"
#include "widgets/Resource.h"

CTabDialog::CTabDialog(int displayKind, QWidget* parent)
    : CColoredDialog(parent, Qt::Widget), m_nDisplayKind(displayKind) {
    setObjectName(QString("displayTab%1").arg(displayKind));
    m_dwStartTick = DefaultClock().GetTickCount();
    SetBackgroundColor(DisplayBackground());
    SetStaticTextColor(DisplayForeground());
    // Qt doesn't erase an opaque widget before a paint, so PaintBackground has to fill the whole
    // rectangle or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTabDialog::ResetStartTick() { m_dwStartTick = DefaultClock().GetTickCount(); }

int CTabDialog::ResourceOfKind(int kind) {
    switch (kind) {
        case 1: return 132;
        case 3: return 133;
        case 4: return 130;
        default: return 131;
    }
}

// The order must agree with ImagesOfMask, because UpdateTabToolBar pairs buttons and images by
// position. Resource 130 gives save, settings, reset, and mask 7 gives printer, gears, arrows.
std::vector<int> CTabDialog::ButtonsOfResource(int resource) {
    switch (resource) {
        case 132: return {ID_TAB_SETTINGS};
        case 133: return {ID_TAB_SETTINGS, ID_TAB_STATISTICS};
        case 130: return {ID_TAB_SAVE_BITMAP, ID_TAB_SETTINGS, ID_TAB_RESET};
        default: return {ID_TAB_SETTINGS, ID_TAB_RESET};
    }
}

// The order of the tests sets the order of the images, and it isn't the order of the bit values.
// Mask 10 (8 + 2) gives gears, then play, or gears, then stop during a run.
std::vector<int> CTabDialog::ImagesOfMask(int mask, bool statisticsRunning) {
    std::vector<int> images;
    if (mask & 4) images.push_back(TOOLBAR_PRINTER);
    if (mask & 2) images.push_back(TOOLBAR_GEARS);
    if (mask & 1) images.push_back(TOOLBAR_ARROWS);
    if (mask & 8) images.push_back(statisticsRunning ? TOOLBAR_STOP : TOOLBAR_PLAY);
    return images;
}

void CTabDialog::CreateTabToolBar() {
    // Allows a second call: the old toolbar goes together with the actions it owns, and deleting
    // null does nothing on the first call.
    delete m_pToolBar;
    m_pToolBar = new CColoredToolBar(this);
    m_pToolBar->setObjectName("tabToolBar");
    m_pToolBar->setIconSize(QSize(50, 50));
    m_nToolBarResource = ResourceOfKind(m_nToolBarKind);
    for (int command : ButtonsOfResource(m_nToolBarResource)) {
        QAction* action = m_pToolBar->addAction(ToolBarButtonText(command));
        action->setToolTip(ToolBarButtonText(command));
        // The command kept in the action is how ToolBarAction and UpdateTabToolBar recognise the
        // button later.
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnToolBarCommand(command); });
    }
    m_pToolBar->SetBackgroundColor(DisplayBackground());
    // No mask in use equals -1, so the following update is sure to set the icons of the new
    // buttons.
    m_nShownMask = -1;
    UpdateTabToolBar();
    // Overrides the 5-pixel margin that UpdateTabToolBar has just applied; the next update or
    // resize goes back to 5.
    PlaceToolBar(2);
    m_pToolBar->show();
}

void CTabDialog::UpdateTabToolBar() {
    if (!m_pToolBar) return;
    bool running = StatisticsRunning();
    // The running state is folded in above the mask bits, so a start or stop changes the value
    // even when the mask stays the same: mask 10 becomes 0x10A during a run.
    int shown = m_nImageMask | (running ? 0x100 : 0);
    if (shown != m_nShownMask) {
        m_nShownMask = shown;
        std::vector<int> images = ImagesOfMask(m_nImageMask, running);
        m_buttonImages.clear();
        const auto actions = m_pToolBar->actions();
        for (int i = 0; i < actions.size(); ++i) {
            // A button beyond the end of the image list gets 0, which means an empty icon here and
            // "none" in ToolBarImage.
            int image = i < static_cast<int>(images.size()) ? images[i] : 0;
            actions[i]->setIcon(image ? QIcon(ToolbarButtonImage(image)) : QIcon());
            m_buttonImages.emplace_back(actions[i]->data().toInt(), image);
        }
    }
    PlaceToolBar(5);
}

void CTabDialog::PlaceToolBar(int margin) {
    if (!m_pToolBar) return;
    QSize natural = m_pToolBar->sizeHint() + QSize(2, 2);
    // Anchored to the right edge: in a tab 800 wide, a toolbar 160 wide with margin 5 starts at x
    // = 635. It therefore has to be placed again whenever the width changes.
    m_pToolBar->setGeometry(width() - margin - natural.width(), margin, natural.width(),
                            natural.height());
}

QString CTabDialog::ToolBarButtonText(int command) {
    switch (command) {
        case ID_TAB_SETTINGS:
            return "Display settings";
        case ID_TAB_RESET:
            return "Clear the data of this display";
        case ID_TAB_SAVE_BITMAP:
            return "Save this display as a bitmap";
        case ID_TAB_STATISTICS:
            return "Start or stop the statistics";
        default:
            return {};
    }
}

QAction* CTabDialog::ToolBarAction(int command) const {
    if (!m_pToolBar) return nullptr;
    for (QAction* action : m_pToolBar->actions()) {
        if (action->data().toInt() == command) return action;
    }
    return nullptr;
}

int CTabDialog::ToolBarImage(int command) const {
    for (const auto& [cmd, image] : m_buttonImages) {
        if (cmd == command) return image;
    }
    return 0;
}

void CTabDialog::OnToolBarCommand(int command) {
    // Without a sender the press is dropped completely, and the current display doesn't change
    // either.
    if (!m_sendToFrame) return;
    // A button acts on the display it belongs to.
    MakeCurrent();
    switch (command) {
        case ID_TAB_SETTINGS: m_sendToFrame(WM_SHOW_DISPLAY_PANEL, 0, 0); break;
        case ID_TAB_RESET: m_sendToFrame(WM_CLEAR_DISPLAY_DATA, 0, 0); break;
        case ID_TAB_SAVE_BITMAP: m_sendToFrame(WM_SAVE_DISPLAY_BITMAP, 0, 0); break;
        case ID_TAB_STATISTICS:
            m_sendToFrame(WM_TOGGLE_STATISTICS_ALL, 0, 0);
            // The repaint lets PaintBackground notice the new running state and exchange the play
            // and stop images.
            update();
            break;
        default: break;
    }
}

void CTabDialog::PaintBackground(QPainter& painter) {
    painter.fillRect(rect(), DisplayBackground());
    // The toolbar has no signal for a run that starts or ends elsewhere. Bit 0x100 of the shown
    // mask is compared with StatisticsRunning() at each paint instead.
    if (g_nDisplayKind != m_nDisplayKind || m_bRelayout || m_nShownMask < 0 ||
        ((m_nShownMask & 0x100) != 0) != StatisticsRunning()) {
        UpdateTabToolBar();
    }
    // A run needs a monitor; one going on can always be stopped.
    if (QAction* play = ToolBarAction(ID_TAB_STATISTICS))
        play->setEnabled(SelectedChannelConnected() || StatisticsRunning());
}

CMonitorChannel* CTabDialog::SelectedChannel() { return ::SelectedChannel(); }

bool CTabDialog::SelectedChannelConnected() {
    CMonitorChannel* channel = SelectedChannel();
    return channel && channel->IsConnected();
}

QString CTabDialog::HeaderText() const {
    CMonitorChannel* channel = SelectedChannel();
    if (!channel || !channel->IsConnected()) return {};
    // The quantity Real Time shows: converted in fluence, irradiance and dBm.
    const MeasureModeState mode = channel->Mode();
    const float value =
        DisplayQuantity(channel->m_fLastValue, mode.code, mode.dbm, channel->m_fBeamDiameter);
    const QString unit = QString::fromStdString(channel->m_strUnit);
    return JoinValueText(DisplayFormatValue(0, value, channel->m_nRealTimeStyle, unit), unit);
}

int CTabDialog::HeaderBottom() const {
    // The graphs' plots and the Statistics table start 120 pixels down.
    return 120;
}

// Starts from a size based on the tab and shrinks it until the measured text fits the room above
// the content. A result of 0 tells the callers to leave the header out, as for an empty text or a
// tab at most 375 pixels wide.
int CTabDialog::HeaderFontSize(const QString& text, QRect* drawn) const {
    QRect area = rect();
    area.setTop(30);
    if (area.width() <= 375 || text.isEmpty()) return 0;
    // The first guess grows with the tab; the header then shrinks to the
    // room between y = 30 and the content, clear of the toolbar's corner.
    int size = std::min(static_cast<int>(std::ceil(0.4 * area.width())),
                        static_cast<int>(std::ceil(0.7 * (area.height()))));
    // With the content starting at 120, the room is 120 - 2 - 30 = 88 pixels high.
    const int roomHeight = HeaderBottom() - 2 - area.top();
    const int toolbarLeft = m_pToolBar ? m_pToolBar->geometry().left() : width();
    // The text is centred, so the tighter side counts twice. In a tab 1000 wide with the toolbar
    // at x = 830, the sides offer 496 and 324 pixels, which leaves 648 for the text.
    const int roomWidth = 2 * std::min(width() / 2 - 4, toolbarLeft - 6 - width() / 2);
    if (roomHeight <= 0 || roomWidth <= 0) return 0;
    // Sizes are tenths of a point, so nothing below 6 points is tried; a text that still doesn't
    // fit then is not drawn.
    for (int i = 0; i < 40 && size >= 60; ++i) {
        const QFontMetrics fm(DisplayFont(size));
        // The area and alignment flags must stay the same as in PaintCurrentValue, otherwise
        // HeaderRect would report a different place from the one drawn.
        const QRect box =
            fm.boundingRect(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        if (box.height() <= roomHeight && box.width() <= roomWidth) {
            if (drawn) *drawn = box;
            return size;
        }
        const double scale = std::min(static_cast<double>(roomHeight) / box.height(),
                                      static_cast<double>(roomWidth) / box.width());
        // At size 120, a box 176 high in a room of 88 gives scale 0.5 and next size 60, if the
        // width fits. Taking at most size - 1 makes every round shrink, even when the scale is
        // close to 1.
        size = std::min(size - 1, static_cast<int>(size * scale));
    }
    return 0;
}

QRect CTabDialog::HeaderRect() const {
    QRect drawn;
    return HeaderFontSize(HeaderText(), &drawn) > 0 ? drawn : QRect();
}

void CTabDialog::PaintCurrentValue(QPainter& painter) {
    CMonitorChannel* channel = SelectedChannel();
    if (!channel || !channel->IsConnected()) return;
    const MeasureModeState mode = channel->Mode();
    m_fHeaderValue =
        DisplayQuantity(channel->m_fLastValue, mode.code, mode.dbm, channel->m_fBeamDiameter);
    m_strUnit = QString::fromStdString(channel->m_strUnit);
    const QString text = HeaderText();
    QRect area = rect();
    area.setTop(30);
    const int size = HeaderFontSize(text, nullptr);
    if (size <= 0) return;
    painter.setFont(DisplayFont(size));
    painter.setPen(DisplayForeground());
    // Transparent: what lies beside the text stays visible.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CTabDialog::PaintDisconnected(QPainter& painter) {
    QRect area = rect();
    int size = SmallerFontSize(static_cast<int>(0.9 * area.width()),
                               static_cast<int>(2.25 * area.height()));
    painter.setFont(DisplayFont(size));
    painter.setPen(DisplayForeground());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, "Disconnected");
}

// The text is measured and drawn in the painter's current font, so the caller sets the font first.
// An index outside the list shows "N/A".
void CTabDialog::DrawChannelLabel(QPainter& painter, int channel, int x, int y) {
    QString name = "N/A";
    if (channel >= 0 && channel < static_cast<int>(g_channels.size())) {
        name = BandName(*g_channels[channel]);
    }
    painter.setPen(DisplayForeground());
    QFontMetrics fm(painter.font());
    // drawText takes the baseline at a point; adding the ascent makes y the top of the text.
    painter.drawText(QPoint(x, y + fm.ascent()), name);
}

QString CTabDialog::BandName(const CMonitorChannel& ch) {
    QString name = QString::fromStdString(ch.GetHeadName());
    // With several monitors the band also says which monitor it is.
    if (g_channels.size() > 1) {
        // A head without a serial number leaves just the model in the brackets, with no trailing
        // space.
        const std::string serial = ch.GetHeadSerial();
        name += QString("  (%1%2)").arg(QString::fromStdString(std::string(ch.m_strModelName)),
                                       serial.empty() ? QString() : " " + QString::fromStdString(serial));
    }
    return name;
}

void CTabDialog::DrawSelectionFrame(QPainter& painter, const QRect& rect) {
    QRect inner = rect.adjusted(1, 1, -1, -1);
    // The fill covers whatever was painted in the rectangle before, so the frame has to come
    // before the band's contents.
    painter.fillRect(inner, DisplayBackground());
    QPen pen(DisplayForeground(), 3);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 3-pixel pen is centred on the path: keep the whole line inside.
    painter.drawRect(inner.adjusted(1, 1, -2, -2));
}

// Both styles give the same height but may differ in the top because of integer division. With
// height 101 and three bands, each is 33 high; the last one starts at 66 in graph style and at 202
// / 3 = 67 otherwise. Rows left over by the division belong to no band.
QRect CTabDialog::ChannelBand(int i, int n, int width, int height, bool graphStyle) {
    if (n <= 0) return {};
    int band = height / n;
    int top = graphStyle ? i * band : i * height / n;
    return QRect(0, top, width, band);
}

CMonitorChannel* CTabDialog::CollectGraphBand(int i, SGraphBand& s) const {
    const int n = static_cast<int>(g_channels.size());
    s.band = ChannelBand(i, n, width(), height(), true);
    if (i < 0 || i >= n) return nullptr;
    CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == SelectedIndex());
    s.headName = BandName(ch);
    s.unit = QString::fromStdString(ch.m_strUnit);
    return &ch;
}

void CTabDialog::PaintGraphBands(QPainter& painter, const std::function<void(int)>& paintBand) {
    // Just the selected channel's link decides. Once it is open, the other channels are painted
    // whether or not they are connected.
    if (!SelectedChannelConnected()) {
        PaintDisconnected(painter);
        return;
    }
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) paintBand(i);
}

QRect CTabDialog::RealTimeArea(int channel) const {
    // Every tab selects by the Real Time layout: the channel's band of this size.
    return ChannelBand(channel, BandCount(), width(), height(), false);
}

int CTabDialog::BandCount() const { return static_cast<int>(g_channels.size()); }

void CTabDialog::SelectChannelAt(const QPoint& point) {
    int hit = -1;
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        if (RealTimeArea(i).contains(point)) hit = i;
    }
    if (hit < 0 || hit == SelectedIndex()) return;
    // The frame changes the selection: the pages and the ribbon follow it.
    if (m_sendToFrame) m_sendToFrame(WM_SELECT_CHANNEL, static_cast<uintptr_t>(hit), 0);
    else SelectIndex(hit);
}

void CTabDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter);
    PaintContent(painter);
    if (ShowsValueHeader()) PaintCurrentValue(painter);
}

void CTabDialog::PaintContent(QPainter& painter) {
    if (!SelectedChannelConnected()) PaintDisconnected(painter);
}

void CTabDialog::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    // Makes the next paint run UpdateTabToolBar.
    m_bRelayout = true;
    PlaceToolBar(5);
    update();
}

void CTabDialog::MakeCurrent() { g_nDisplayKind = m_nDisplayKind; }

void CTabDialog::changeEvent(QEvent* event) {
    CColoredDialog::changeEvent(event);
    // A tab in a window of its own becomes current when its window does.
    if (event->type() == QEvent::ActivationChange && !isWindow() && window()->isActiveWindow() &&
        window()->objectName() == "detachedPage")
        MakeCurrent();
}

void CTabDialog::mousePressEvent(QMouseEvent* event) {
    // Comes before the selection, so whoever handles WM_SELECT_CHANNEL already finds this tab as
    // the current display.
    MakeCurrent();
    SelectChannelAt(event->position().toPoint());
    update();
    CColoredDialog::mousePressEvent(event);
}
