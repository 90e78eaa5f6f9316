/*
 * Draws a tab bar in which each tab has its own background and text colour, and a tab widget that
 * uses this bar. The bar keeps the colours in a list beside Qt's tabs, which the insert and remove
 * hooks keep in step. Painting is done wholly here and takes colours from that list by tab index.
 */
#include "app/gui/ColoredTabCtrl.h"

#include <QPainter>
#include <QStyleOptionTab>

#include "widgets/LookColors.h"

CColoredTabBar::CColoredTabBar(QWidget* parent) : QTabBar(parent), m_crArea(LookDarkBlue()) {
    setDrawBase(false);
    setIconSize(QSize(32, 32));
}

void CColoredTabBar::tabInserted(int index) {
    // The entry goes in at the tab's own position, so later tabs keep their colours. paintEvent
    // reads the list without a range check and relies on one entry for each tab.
    m_colors.insert(m_colors.begin() + index, TabColors{LookDarkBlue(), LookTabText()});
    QTabBar::tabInserted(index);
}

void CColoredTabBar::tabRemoved(int index) {
    if (index >= 0 && index < static_cast<int>(m_colors.size())) {
        m_colors.erase(m_colors.begin() + index);
    }
    QTabBar::tabRemoved(index);
}

void CColoredTabBar::SetTabBkColor(int index, const QColor& color) {
    if (index < 0 || index >= static_cast<int>(m_colors.size())) return;
    m_colors[index].background = color;
    update();
}

void CColoredTabBar::SetTabTextColor(int index, const QColor& color) {
    if (index < 0 || index >= static_cast<int>(m_colors.size())) return;
    m_colors[index].text = color;
    update();
}

QColor CColoredTabBar::TabBkColor(int index) const {
    // An unknown index gives an invalid QColor, which callers can tell by isValid().
    if (index < 0 || index >= static_cast<int>(m_colors.size())) return {};
    return m_colors[index].background;
}

QColor CColoredTabBar::TabTextColor(int index) const {
    if (index < 0 || index >= static_cast<int>(m_colors.size())) return {};
    return m_colors[index].text;
}

QSize CColoredTabBar::tabSizeHint(int index) const {
    QFont bold = font();
    // Measured in bold even when the tab is drawn plain, so a tab keeps its width when it becomes
    // active. With a border of 1 and 32-pixel icons the width is the text plus 32 + 6 + 8 = 46,
    // and the height at least 32 + 2 + 4 = 38.
    bold.setBold(true);
    QFontMetrics fm(bold);
    int w = fm.horizontalAdvance(tabText(index)) + iconSize().width() + 6 * m_nBorder + 8;
    int h = std::max(fm.height(), iconSize().height()) + 2 * m_nBorder + 4;
    return QSize(w, h);
}

void CColoredTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_crArea);
    for (int i = 0; i < count(); ++i) {
        QRect r = tabRect(i).adjusted(1, 1, -1, 0);
        const TabColors& c = m_colors[i];
        painter.fillRect(r, c.background);
        painter.setPen(QPen(c.background.lighter(130), 1));
        // Qt draws a one-pixel outline one pixel beyond the rectangle's right and bottom, so it is
        // shrunk to stay on the filled area.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        int x = r.left() + 2 * m_nBorder;
        QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            QSize is = iconSize();
            painter.drawPixmap(x, r.top() + (r.height() - is.height()) / 2, icon.pixmap(is));
            x += is.width() + 4;
        }
        QFont f = font();
        f.setBold(m_bActiveBold && i == currentIndex());
        painter.setFont(f);
        painter.setPen(c.text);
        painter.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         tabText(i));
    }
}

CColoredTabCtrl::CColoredTabCtrl(QWidget* parent) : QTabWidget(parent), m_pBar(new CColoredTabBar(this)) {
    // Qt wants its tab bar replaced before the first page is added.
    setTabBar(m_pBar);
    setDocumentMode(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, LookDarkBlue());
    setPalette(pal);
}

void CColoredTabCtrl::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    m_pBar->SetTabBkColor(index, LookDarkBlue());
    m_pBar->SetTabTextColor(index, LookTabText());
    update();
}
