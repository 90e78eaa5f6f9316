// A toolbar painted in one solid colour, used by the display tabs. Its
// buttons' enabled states are asked from its owner before each paint.
#pragma once

#include <QColor>
#include <QToolBar>
#include <functional>

class CColoredToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CColoredToolBar(QWidget* parent = nullptr);

    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const { return m_crBackground; }
    // The owner decides enable and check states of the actions (command-UI routing).
    void SetUpdateHandler(std::function<void(QAction*)> handler) { m_update = std::move(handler); }
    void UpdateCommandUi();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_crBackground;
    std::function<void(QAction*)> m_update;
};
