/*
 * Scrolls a page's content with two bars, keeps a page's controls by id and paints the information
 * sign. Create must run first, since the other scrolling methods use the page, body and bars it
 * stores. User scrolling arrives through the bars' valueChanged, which updates the stored
 * positions and calls LayoutBody; UpdateRanges and Rewind block that signal and set the positions
 * themselves. On the registry side a widget enters the id map through Register, and the typed
 * lookups cast what Control returns.
 */
#include "panels/PanelSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "widgets/LookColors.h"
#include "widgets/XGroupBox.h"

QPixmap PanelInformationSign() {
    QPixmap pixmap(20, 20);
    // A new pixmap holds undefined pixels; unfilled, the corners around the disc could show them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(LookLightBlue());
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(8.5, 4, 3, 3));
    p.drawRect(QRectF(8.5, 8.5, 3, 7.5));
    return pixmap;
}

// ---------------------------------------------------------------- page scrolling

void CPageScroller::Create(QWidget* page, QWidget* body, const QString& prefix) {
    m_pPage = page;
    m_pBody = body;
    // The bars are children of the page, not of the body, so they stay in place while the body
    // moves, and Qt deletes them with the page.
    m_pVBar = new QScrollBar(Qt::Vertical, page);
    m_pVBar->setObjectName(prefix + "VScroll");
    m_pHBar = new QScrollBar(Qt::Horizontal, page);
    m_pHBar->setObjectName(prefix + "HScroll");
    m_pHBar->setTracking(false);  // the thumb moves the content when released
    // The lambda keeps this scroller's address, so the scroller must not move or go while the bars
    // can still signal.
    QObject::connect(m_pVBar, &QScrollBar::valueChanged, page, [this](int v) {
        m_nVScrollPos = v;
        LayoutBody();
    });
    QObject::connect(m_pHBar, &QScrollBar::valueChanged, page, [this](int v) {
        m_nHScrollPos = v;
        LayoutBody();
    });
}

QSize CPageScroller::Room() const {
    return QSize(std::max(0, m_pPage->width() - m_pVBar->sizeHint().width()),
                 std::max(0, m_pPage->height() - m_pHBar->sizeHint().height()));
}

void CPageScroller::UpdateRanges() {
    const int vw = m_pVBar->sizeHint().width();
    const int hh = m_pHBar->sizeHint().height();
    m_pVBar->setGeometry(m_pPage->width() - vw, 0, vw, m_pPage->height() - hh);
    m_pHBar->setGeometry(0, m_pPage->height() - hh, m_pPage->width() - vw, hh);
    const QSize room = Room();
    const int cx = room.width();
    const int cy = room.height();
    // A template 700 high in a room of 500 gives a range of 200, just enough to bring its lower
    // edge into view.
    const int vRange = cy < m_templateSize.height() ? m_templateSize.height() - cy : 0;
    const int hRange = cx > 474 ? 0 : std::max(0, m_templateSize.width() - cx);
    // setRange may pull a value back and signal it; blocked, no layout runs while only one bar is
    // up to date.
    const QSignalBlocker blockV(m_pVBar);
    const QSignalBlocker blockH(m_pHBar);
    m_pVBar->setRange(0, vRange);
    // At least 1, so that short ranges still step: a range of 200 gives steps of 20 and 8, a range
    // of 5 gives 1 and 1.
    m_pVBar->setPageStep(std::max(1, vRange / 10));
    m_pVBar->setSingleStep(std::max(1, vRange / 25));
    m_pVBar->setEnabled(vRange > 0);
    m_pHBar->setRange(0, hRange);
    m_pHBar->setPageStep(std::max(1, hRange / 10));
    m_pHBar->setSingleStep(std::max(1, hRange / 10));
    m_pHBar->setEnabled(hRange > 0);
    // Read back because setRange may have moved the values unheard: position 150 under a new range
    // of 100 is now 100.
    m_nVScrollPos = m_pVBar->value();
    m_nHScrollPos = m_pHBar->value();
    LayoutBody();
}

// Resets bars and positions but leaves the body where it is; it moves at the next LayoutBody or
// UpdateRanges.
void CPageScroller::Rewind() {
    const QSignalBlocker blockV(m_pVBar);
    const QSignalBlocker blockH(m_pHBar);
    m_pVBar->setValue(0);
    m_pHBar->setValue(0);
    m_nVScrollPos = m_nHScrollPos = 0;
}

void CPageScroller::LayoutBody() {
    // Larger than the template, the content takes the whole room.
    const QSize room = Room();
    const int w = std::max(m_templateSize.width(), room.width());
    const int h = std::max(m_templateSize.height(), room.height());
    m_pBody->setGeometry(-m_nHScrollPos, -m_nVScrollPos, w, h);
}

void CPageScroller::ScrollVertical(int delta) {
    if (m_pVBar->maximum() <= 0) return;
    // The body moves through the bar's valueChanged, so bar and content cannot disagree.
    m_pVBar->setValue(std::clamp(m_pVBar->value() + delta, 0, m_pVBar->maximum()));
}

void CPageScroller::Wheel(QWheelEvent* event) {
    const int line = m_pVBar->maximum() / 25;
    const int dy = event->angleDelta().y();
    if (dy > 0) ScrollVertical(-15 * line);
    else if (dy < 0) ScrollVertical(15 * line);
    // Accepted even when nothing moved, so the event does not go on to the parent.
    event->accept();
}

// ---------------------------------------------------------------- controls

QLineEdit* CControlRegistry::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QComboBox* CControlRegistry::List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QCheckBox* CControlRegistry::Check(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }
QPushButton* CControlRegistry::Button(int id) const { return qobject_cast<QPushButton*>(Control(id)); }
QLabel* CControlRegistry::Label(int id) const { return qobject_cast<QLabel*>(Control(id)); }
CColoredGroupBox* CControlRegistry::Group(int id) const {
    return qobject_cast<CColoredGroupBox*>(Control(id));
}

// The map does not own the widget, and a second one under the same id replaces the first in
// lookups.
void CControlRegistry::Register(int id, QWidget* widget) {
    widget->setObjectName(QString("ctl%1").arg(id));
    m_controls.insert(id, widget);
}

CColoredGroupBox* CControlRegistry::AddGroup(int id, const QString& title, QWidget* parent) {
    auto* box = new CColoredGroupBox(title, parent);
    box->SetTextColor(LookDarkBlue());
    box->SetBackgroundColor(LookPanelBackground());
    box->SetFrameColor(LookDarkBlue());
    Register(id, box);
    return box;
}

QLabel* CControlRegistry::AddLabel(int id, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Many labels share -1; registered, each would replace the one before it.
    if (id != -1) Register(id, label);
    return label;
}

QLineEdit* CControlRegistry::AddEdit(int id, QWidget* parent, bool digitsOnly, int width,
                                     QObject* watcher) {
    auto* edit = new QLineEdit(parent);
    Register(id, edit);
    // The pattern also takes an empty text, so a field can be cleared; whether it holds a number
    // is left to the reading.
    if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    edit->setFixedWidth(width);
    if (watcher) edit->installEventFilter(watcher);
    return edit;
}

QCheckBox* CControlRegistry::AddCheck(int id, const QString& text, QWidget* parent) {
    auto* check = new QCheckBox(text, parent);
    Register(id, check);
    return check;
}

QPushButton* CControlRegistry::AddButton(int id, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    Register(id, button);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
