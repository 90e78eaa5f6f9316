// A tab control whose tabs carry their own background and text colours:
// dark blue tabs with white text, as the settings side bar shows them.
#pragma once

#include <QColor>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

class CColoredTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CColoredTabBar(QWidget* parent = nullptr);

    void SetTabBkColor(int index, const QColor& color);
    void SetTabTextColor(int index, const QColor& color);
    QColor TabBkColor(int index) const;
    QColor TabTextColor(int index) const;
    void SetActiveTabBoldFont(bool bold) { m_bActiveBold = bold; update(); }
    void SetTabBorderSize(int pixels) { m_nBorder = pixels; update(); }
    void SetAreaColor(const QColor& color) { m_crArea = color; update(); }

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TabColors {
        QColor background;
        QColor text;
    };
    std::vector<TabColors> m_colors;
    QColor m_crArea;
    bool m_bActiveBold = false;
    int m_nBorder = 1;
};

class CColoredTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CColoredTabCtrl(QWidget* parent = nullptr);
    CColoredTabBar* ColoredTabBar() const { return m_pBar; }

protected:
    // A new tab is dark blue with white text.
    void tabInserted(int index) override;

private:
    CColoredTabBar* m_pBar;
};
