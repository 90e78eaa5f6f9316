// Group boxes of the settings panels: coloured caption, frame and background,
// an optional 32 x 32 caption icon, and keyboard forwarding so that Alt and
// Tab keep working inside the panels.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QIcon>

class CXGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CXGroupBox(const QString& title = {}, QWidget* parent = nullptr);

    void SetTextColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    // An invalid colour means "no frame colour": the style draws the frame.
    void SetFrameColor(const QColor& color);
    // A null icon leaves the caption without an icon.
    void SetCaptionIcon(const QIcon& icon);
    void SetEtched(bool etched);
    // setTitle with the group's own margins kept (QGroupBox puts the style's
    // back whenever the title changes).
    void SetCaption(const QString& title);

    QColor TextColor() const { return m_crText; }
    QColor BackgroundColor() const { return m_crBackground; }
    QColor FrameColor() const { return m_crFrame; }
    // Height of the caption strip: the larger of the icon and the text.
    int CaptionHeight() const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateMargins();

    QColor m_crText;
    QColor m_crBackground;
    QColor m_crFrame;  // invalid: none
    QIcon m_icon;
    QSize m_iconSize{32, 32};
    int m_nCaptionMargin = 8;
    bool m_bEtched = true;
};

// The group box class of all panels.
class CColoredGroupBox : public CXGroupBox {
    Q_OBJECT
public:
    using CXGroupBox::CXGroupBox;
};
