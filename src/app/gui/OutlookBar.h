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

    int AddPage(QWidget* page, const QString& caption, const QPixmap& image, bool detachable);
    int PageCount() const;
    QWidget* Page(int index) const;
    QString PageCaption(int index) const;
    bool PageDetachable(int index) const;
    int ActivePage() const;
    void SetActivePage(int index);
    QToolButton* PageButton(int index) const;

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
    };
    QLabel* m_pCaption;
    QStackedWidget* m_pStack;
    QHBoxLayout* m_pButtons;
    QButtonGroup* m_pGroup;
    std::vector<PageInfo> m_pages;
    bool m_bAnimation = true;
};
