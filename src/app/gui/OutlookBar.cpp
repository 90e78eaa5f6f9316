/*
 * Shows one page at a time in a stack, with a caption above and a strip of page buttons below, and
 * can move a page into a window of its own. AddPage wraps each page in a holder that stays in the
 * stack for good, so a detached page keeps its index and its button while a placeholder fills its
 * place. One index serves the stack, the button group and m_pages, which grow together. Button
 * clicks and code both change pages through SetActivePage, and a page is detached exactly while
 * its window pointer is set.
 */
#include "app/gui/OutlookBar.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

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
    // The stretch stays the last item of the row and pushes the page buttons to the left.
    m_pButtons->addStretch();
    layout->addWidget(strip);
    m_pGroup = new QButtonGroup(this);
    m_pGroup->setExclusive(true);
    // idClicked comes from the user's clicks and not from setChecked, so SetActivePage can check a
    // button without calling itself again.
    connect(m_pGroup, &QButtonGroup::idClicked, this, &COutlookBar::SetActivePage);
}

namespace {
// The window of a detached page; closing it puts the page back.
class CDetachedPage : public QWidget {
public:
    // A window of the main window's: it does not keep the application running.
    CDetachedPage(QWidget* owner, const QString& caption, std::function<void()> onClose)
        : QWidget(owner, Qt::Window), m_onClose(std::move(onClose)) {
        setWindowTitle(caption);
        setObjectName("detachedPage");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // The call is queued because AttachPage takes the page out of this window and disposes of the
    // window, which must not happen while the close is still being handled. As this window is its
    // context, the call is dropped if the window is destroyed first.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (m_onClose) QMetaObject::invokeMethod(this, m_onClose, Qt::QueuedConnection);
    }

private:
    std::function<void()> m_onClose;
};
}  // namespace

// Detached pages go with the bar, in their windows.
COutlookBar::~COutlookBar() {
    // A detached window is a child of the top-level window and not of the bar, so it would outlive
    // the bar, and its close handler would call into a destroyed object. The page inside is
    // deleted with it.
    for (PageInfo& info : m_pages) {
        delete info.window;
        info.window = nullptr;
    }
}

int COutlookBar::AddPage(QWidget* page, const QString& caption, const QPixmap& image,
                         bool detachable) {
    auto* holder = new QWidget(m_pStack);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(page);
    auto* placeholder = new QLabel(QString("%1 is in a window of its own.").arg(caption), holder);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->hide();
    holderLayout->addWidget(placeholder);
    int index = m_pStack->addWidget(holder);
    auto* button = new QToolButton(this);
    button->setObjectName(QString("pageButton%1").arg(index));
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(32, 32));
    button->setToolTip(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    m_pGroup->addButton(button, index);
    // Inserts before the stretch: for the third page the row holds two buttons and the stretch, so
    // the button goes in at position 2.
    m_pButtons->insertWidget(m_pButtons->count() - 1, button);
    m_pages.push_back({caption, detachable, button, page, holder, placeholder});
    if (detachable) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this, [this, index, button](const QPoint& pos) {
            QMenu menu(button);
            QAction* detach = menu.addAction("Detach");
            QAction* attach = menu.addAction("Attach");
            detach->setEnabled(!PageDetached(index));
            attach->setEnabled(PageDetached(index));
            // Dismissing the menu gives null, which matches neither action.
            QAction* chosen = menu.exec(button->mapToGlobal(pos));
            if (chosen == detach) DetachPage(index);
            else if (chosen == attach) AttachPage(index);
        });
    }
    // Needs the entry in m_pages, as SetActivePage checks the index against it. The stack has
    // already made its first widget current, so this sets the button and caption without emitting
    // ActivePageChanged.
    if (index == 0) SetActivePage(0);
    return index;
}

// Returns false for a bad index, a page not marked detachable or one already detached. The active
// page does not change.
bool COutlookBar::DetachPage(int index) {
    if (index < 0 || index >= PageCount() || !m_pages[index].detachable || m_pages[index].window) return false;
    PageInfo& info = m_pages[index];
    // Read before the move, so the new window opens at the size the page had in the bar. An empty
    // size such as 0 x 0 falls back to 640 x 480.
    const QSize size = info.page->size();
    auto* window = new CDetachedPage(this->window(), info.caption, [this, index] { AttachPage(index); });
    window->layout()->addWidget(info.page);
    // Qt hides a widget when its parent changes, so the page has to be shown again.
    info.page->show();
    info.placeholder->show();
    info.window = window;
    window->resize(size.isValid() && !size.isEmpty() ? size : QSize(640, 480));
    window->show();
    return true;
}

void COutlookBar::AttachPage(int index) {
    if (index < 0 || index >= PageCount() || !m_pages[index].window) return;
    PageInfo& info = m_pages[index];
    info.placeholder->hide();
    // Puts the page back above the placeholder. This must come before the window is deleted, or
    // the page would be deleted with it.
    static_cast<QVBoxLayout*>(info.holder->layout())->insertWidget(0, info.page);
    info.page->show();
    QWidget* window = info.window;
    info.window = nullptr;
    window->hide();
    // Deferred because this function may be running in a call queued on that very window.
    window->deleteLater();
}

bool COutlookBar::PageDetached(int index) const {
    return index >= 0 && index < PageCount() && m_pages[index].window;
}

QWidget* COutlookBar::DetachedWindow(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].window : nullptr;
}

int COutlookBar::PageCount() const { return static_cast<int>(m_pages.size()); }
QWidget* COutlookBar::Page(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].page : nullptr;
}
QString COutlookBar::PageCaption(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].caption : QString();
}
bool COutlookBar::PageDetachable(int index) const {
    return index >= 0 && index < PageCount() && m_pages[index].detachable;
}
// Gives -1 while the bar has no pages; a detached page can be the active one.
int COutlookBar::ActivePage() const { return m_pStack->currentIndex(); }
QToolButton* COutlookBar::PageButton(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[index].button : nullptr;
}

void COutlookBar::SetActivePage(int index) {
    if (index < 0 || index >= PageCount()) return;
    // Compared before the stack switches; choosing the current page again refreshes button and
    // caption but neither slides nor signals.
    bool changed = index != m_pStack->currentIndex();
    m_pStack->setCurrentIndex(index);
    m_pages[index].button->setChecked(true);
    m_pCaption->setText(m_pages[index].caption);
    if (changed && m_bAnimation && isVisible()) {
        QWidget* page = m_pStack->widget(index);  // the page's place in the bar
        auto* slide = new QPropertyAnimation(page, "pos", page);
        slide->setDuration(120);
        // In a stack 600 pixels wide the page starts at x = 200 and slides to 0 in 120 ms.
        slide->setStartValue(QPoint(m_pStack->width() / 3, 0));
        slide->setEndValue(QPoint(0, 0));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Emitted last, so receivers find the stack, button and caption already on the new page.
    if (changed) emit ActivePageChanged(index);
}
