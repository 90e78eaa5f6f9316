// The base of every settings page, display tab and dialog: one solid
// background colour and one colour for static texts.
#pragma once

#include <QColor>
#include <QDialog>

class CColoredDialog : public QDialog {
    Q_OBJECT
public:
    explicit CColoredDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    QColor BackgroundColor() const { return m_crBackground; }
    QColor StaticTextColor() const { return m_crStaticText; }
    void SetBackgroundColor(const QColor& color);
    void SetStaticTextColor(const QColor& color);

protected:
    // Applies the colours: the background fills the client area, labels draw
    // transparently in the static-text colour; other controls keep their own.
    void InitColors();
    void paintEvent(QPaintEvent* event) override;

    QColor m_crBackground;
    QColor m_crStaticText;
};
