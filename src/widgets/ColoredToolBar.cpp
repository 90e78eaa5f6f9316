/*
 * Draws a toolbar as one flat colour behind borderless buttons, and lets the owner's handler set
 * the state of each action whenever UpdateCommandUi is called.
 */
#include "widgets/ColoredToolBar.h"

#include <QAction>
#include <QPainter>

CColoredToolBar::CColoredToolBar(QWidget* parent) : QToolBar(parent), m_crBackground(Qt::black) {
    setMovable(false);
    setFloatable(false);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet("QToolBar { border: none; spacing: 2px; padding: 0px; }"
                  "QToolButton { border: none; padding: 0px; margin: 0px; }"
                  "QToolButton:hover { background: rgba(255,255,255,40); }"
                  "QToolButton:pressed { background: rgba(255,255,255,80); }");
}

void CColoredToolBar::SetBackgroundColor(const QColor& color) {
    m_crBackground = color;
    update();
}

void CColoredToolBar::UpdateCommandUi() {
    // Without a handler the actions keep their states; calling an empty std::function would throw.
    if (!m_update) return;
    for (QAction* action : actions()) m_update(action);
}

void CColoredToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_crBackground);
    painter.setPen(m_crBackground);
    // A one-pixel outline extends one pixel past its rectangle, so the size is reduced to stay
    // inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
