// The view beside the display bar: the settings side tab control with the
// Measure, Display and Acquisition pages.
#pragma once

#include <QWidget>

class CColoredTabCtrl;

class CPCKestravaView : public QWidget {
    Q_OBJECT
public:
    explicit CPCKestravaView(QWidget* parent = nullptr);

    CColoredTabCtrl* TabCtrl() const { return m_pTabs; }
    int ActiveTab() const { return m_nActiveTab; }
    void SetActiveTab(int index);
    QWidget* Page(int index) const;

    // The "Edit" popup menu (its commands have no handlers and show disabled).
    static void ShowEditMenu(QWidget* parent, const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnActiveTabChanged(int index);

    CColoredTabCtrl* m_pTabs;
    int m_nActiveTab = 0;
};
