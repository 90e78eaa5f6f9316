// The display bar docked on the left: one page per display tab, a caption
// showing the active page, and a row of page buttons reduced to icons.
#pragma once

#include <QWidget>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

class COutlookBar : public QWidget {
    Q_OBJECT
public:
    explicit COutlookBar(QWidget* parent = nullptr);
    ~COutlookBar() override;

    int AddPage(QWidget* page, const QString& caption, const QPixmap& image, bool detachable);
    int PageCount() const;
    QWidget* Page(int index) const;
    QString PageCaption(int index) const;
    bool PageDetachable(int index) const;
    int ActivePage() const;
    void SetActivePage(int index);
    QToolButton* PageButton(int index) const;
    // A detachable page moves into a window of its own (its page button's
    // context menu offers it) and comes back when that window closes.
    bool DetachPage(int index);
    void AttachPage(int index);
    bool PageDetached(int index) const;
    QWidget* DetachedWindow(int index) const;

    // Page changes slide the new page in when animation is on.
    void SetAnimation(bool on) { m_bAnimation = on; }
    bool Animation() const { return m_bAnimation; }

signals:
    void ActivePageChanged(int index);

private:
    struct PageInfo {
        QString caption;
        bool detachable;
        QToolButton* button;
        QWidget* page;
        QWidget* holder;            // the page's place in the bar
        QWidget* placeholder;       // shown there while the page is detached
        QWidget* window = nullptr;  // the page's own window while detached
    };
    QLabel* m_pCaption;
    QStackedWidget* m_pStack;
    QHBoxLayout* m_pButtons;
    QButtonGroup* m_pGroup;
    std::vector<PageInfo> m_pages;
    bool m_bAnimation = true;
};
