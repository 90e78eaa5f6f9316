#include "display/TabDialog.h"

#include "display/GraphFrame.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "display/DisplayFont.h"
#include "display/DisplayFormat.h"
#include "display/DisplayGlobals.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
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

std::vector<int> CTabDialog::ButtonsOfResource(int resource) {
    switch (resource) {
        case 132: return {ID_TAB_SETTINGS};
        case 133: return {ID_TAB_SETTINGS, ID_TAB_STATISTICS};
        case 130: return {ID_TAB_SAVE_BITMAP, ID_TAB_SETTINGS, ID_TAB_RESET};
        default: return {ID_TAB_SETTINGS, ID_TAB_RESET};
    }
}

std::vector<int> CTabDialog::ImagesOfMask(int mask, bool statisticsRunning) {
    std::vector<int> images;
    if (mask & 4) images.push_back(TOOLBAR_PRINTER);
    if (mask & 2) images.push_back(TOOLBAR_GEARS);
    if (mask & 1) images.push_back(TOOLBAR_ARROWS);
    if (mask & 8) images.push_back(statisticsRunning ? TOOLBAR_STOP : TOOLBAR_PLAY);
    return images;
}

void CTabDialog::CreateTabToolBar() {
    delete m_pToolBar;
    m_pToolBar = new CColoredToolBar(this);
    m_pToolBar->setObjectName("tabToolBar");
    m_pToolBar->setIconSize(QSize(50, 50));
    m_nToolBarResource = ResourceOfKind(m_nToolBarKind);
    for (int command : ButtonsOfResource(m_nToolBarResource)) {
        QAction* action = m_pToolBar->addAction(QString::number(command));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnToolBarCommand(command); });
    }
    m_pToolBar->SetBackgroundColor(DisplayBackground());
    m_nShownMask = -1;
    UpdateTabToolBar();
    PlaceToolBar(2);
    m_pToolBar->show();
}

void CTabDialog::UpdateTabToolBar() {
    if (!m_pToolBar) return;
    bool running = StatisticsRunning();
    int shown = m_nImageMask | (running ? 0x100 : 0);
    if (shown != m_nShownMask) {
        m_nShownMask = shown;
        std::vector<int> images = ImagesOfMask(m_nImageMask, running);
        m_buttonImages.clear();
        const auto actions = m_pToolBar->actions();
        for (int i = 0; i < actions.size(); ++i) {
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
    m_pToolBar->setGeometry(width() - margin - natural.width(), margin, natural.width(),
                            natural.height());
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
    if (!m_sendToFrame) return;
    switch (command) {
        case ID_TAB_SETTINGS: m_sendToFrame(WM_SHOW_DISPLAY_PANEL, 0, 0); break;
        case ID_TAB_RESET: m_sendToFrame(WM_CLEAR_DISPLAY_DATA, 0, 0); break;
        case ID_TAB_SAVE_BITMAP: m_sendToFrame(WM_SAVE_DISPLAY_BITMAP, 0, 0); break;
        case ID_TAB_STATISTICS:
            m_sendToFrame(WM_TOGGLE_STATISTICS_ALL, 0, 0);
            update();
            break;
        default: break;
    }
}

void CTabDialog::PaintBackground(QPainter& painter) {
    painter.fillRect(rect(), DisplayBackground());
    if (g_nDisplayKind != m_nDisplayKind || m_bRelayout || m_nShownMask < 0 ||
        ((m_nShownMask & 0x100) != 0) != StatisticsRunning()) {
        UpdateTabToolBar();
    }
    g_nDisplayKind = m_nDisplayKind;
}

CMonitorChannel* CTabDialog::SelectedChannel() {
    int index = g_nCurrentChannel;
    if (index < 0 || index >= static_cast<int>(g_channels.size())) return nullptr;
    return g_channels[index];
}

bool CTabDialog::SelectedChannelConnected() {
    CMonitorChannel* channel = SelectedChannel();
    return channel && channel->IsConnected();
}

void CTabDialog::PaintCurrentValue(QPainter& painter) {
    CMonitorChannel* channel = SelectedChannel();
    if (!channel || !channel->IsConnected()) return;
    m_fHeaderValue = channel->m_fLastValue;
    m_strUnit = QString::fromStdString(channel->m_strUnit);
    QRect area = rect();
    area.setTop(30);
    if (area.width() <= 375) return;
    int size = std::min(static_cast<int>(std::ceil(0.4 * area.width())),
                        static_cast<int>(std::ceil(0.7 * (area.height()))));
    SValueText text = DisplayFormatSplit(0, m_fHeaderValue, channel->m_nRealTimeStyle);
    painter.setFont(DisplayFont(size));
    painter.setPen(DisplayForeground());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(DisplayBackground());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                     JoinValueText(text, m_strUnit));
    painter.setBackgroundMode(Qt::TransparentMode);
}

void CTabDialog::PaintDisconnected(QPainter& painter) {
    QRect area = rect();
    int size = SmallerFontSize(static_cast<int>(0.9 * area.width()),
                               static_cast<int>(2.25 * area.height()));
    painter.setFont(DisplayFont(size));
    painter.setPen(DisplayForeground());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, "Disconnected");
}

void CTabDialog::DrawChannelLabel(QPainter& painter, int channel, int x, int y) {
    QString name = "N/A";
    if (channel >= 0 && channel < static_cast<int>(g_channels.size())) {
        name = QString::fromStdString(g_channels[channel]->GetHeadName());
    }
    painter.setPen(DisplayForeground());
    QFontMetrics fm(painter.font());
    painter.drawText(QPoint(x, y + fm.ascent()), name);
}

void CTabDialog::DrawSelectionFrame(QPainter& painter, const QRect& rect) {
    QRect inner = rect.adjusted(1, 1, -1, -1);
    painter.fillRect(inner, DisplayBackground());
    QPen pen(DisplayForeground(), 3);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 3-pixel pen is centred on the path: keep the whole line inside.
    painter.drawRect(inner.adjusted(1, 1, -2, -2));
}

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
    s.bSelected = (i == g_nCurrentChannel);
    s.headName = QString::fromStdString(ch.GetHeadName());
    s.unit = QString::fromStdString(ch.m_strUnit);
    return &ch;
}

void CTabDialog::PaintGraphBands(QPainter& painter, const std::function<void(int)>& paintBand) {
    if (!SelectedChannelConnected()) {
        PaintDisconnected(painter);
        return;
    }
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) paintBand(i);
}

QRect CTabDialog::RealTimeArea(int channel) const {
    // Every tab selects by the Real Time layout: the channel's band of this size.
    return ChannelBand(channel, static_cast<int>(g_channels.size()), width(), height(), false);
}

void CTabDialog::SelectChannelAt(const QPoint& point) {
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        if (RealTimeArea(i).contains(point)) g_nCurrentChannel = i;
    }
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
    m_bRelayout = true;
    PlaceToolBar(5);
    update();
}

void CTabDialog::mousePressEvent(QMouseEvent* event) {
    SelectChannelAt(event->position().toPoint());
    update();
    CColoredDialog::mousePressEvent(event);
}
