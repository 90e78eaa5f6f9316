#include "app/gui/OutlookBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

COutlookBar::COutlookBar(QWidget* parent) : QWidget(parent) {
    setObjectName("outlookBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pCaption = new QLabel(this);
    m_pCaption->setObjectName("outlookCaption");
    m_pCaption->setStyleSheet(
        "QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5f83ad, stop:1 #3c5e88);"
        " color: white; font-weight: bold; padding: 3px 6px; }");
    layout->addWidget(m_pCaption);
    m_pStack = new QStackedWidget(this);
    layout->addWidget(m_pStack, 1);
    auto* strip = new QWidget(this);
    strip->setObjectName("outlookButtons");
    strip->setStyleSheet("#outlookButtons { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                         " stop:0 #e9eef5, stop:1 #c9d5e4); border-top: 1px solid #8ea3bf; }");
    m_pButtons = new QHBoxLayout(strip);
    m_pButtons->setContentsMargins(4, 2, 4, 2);
    m_pButtons->setSpacing(2);
    m_pButtons->addStretch();
    layout->addWidget(strip);
    m_pGroup = new QButtonGroup(this);
    m_pGroup->setExclusive(true);
    connect(m_pGroup, &QButtonGroup::idClicked, this, &COutlookBar::SetActivePage);
}

int COutlookBar::AddPage(QWidget* page, const QString& caption, const QPixmap& image,
                         bool detachable) {
    int index = m_pStack->addWidget(page);
    auto* button = new QToolButton(this);
    button->setObjectName(QString("pageButton%1").arg(index));
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(32, 32));
    button->setToolTip(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    m_pGroup->addButton(button, index);
    m_pButtons->insertWidget(m_pButtons->count() - 1, button);
    m_pages.push_back({caption, detachable, button});
    if (index == 0) SetActivePage(0);
    return index;
}

int COutlookBar::PageCount() const { return static_cast<int>(m_pages.size()); }
QWidget* COutlookBar::Page(int index) const { return m_pStack->widget(index); }
QString COutlookBar::PageCaption(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].caption : QString();
}
bool COutlookBar::PageDetachable(int index) const {
    return index >= 0 && index < PageCount() && m_pages[index].detachable;
}
int COutlookBar::ActivePage() const { return m_pStack->currentIndex(); }
QToolButton* COutlookBar::PageButton(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].button : nullptr;
}

void COutlookBar::SetActivePage(int index) {
    if (index < 0 || index >= PageCount()) return;
    bool changed = index != m_pStack->currentIndex();
    m_pStack->setCurrentIndex(index);
    m_pages[index].button->setChecked(true);
    m_pCaption->setText(m_pages[index].caption);
    if (changed && m_bAnimation && isVisible()) {
        QWidget* page = m_pStack->widget(index);
        auto* slide = new QPropertyAnimation(page, "pos", page);
        slide->setDuration(120);
        slide->setStartValue(QPoint(m_pStack->width() / 3, 0));
        slide->setEndValue(QPoint(0, 0));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (changed) emit ActivePageChanged(index);
}
