/*
 * Paints a group box with its own caption strip, frame and margins, and hands Alt and Tab on to
 * the surrounding dialog. CaptionHeight ties layout to painting: UpdateMargins keeps that height
 * free above the children, and paintEvent fills a strip just as high. A change of font, icon or
 * title therefore has to end in UpdateMargins, while a change of colour needs a repaint alone.
 */
#include "widgets/XGroupBox.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

CXGroupBox::CXGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent),
      m_crText(palette().color(QPalette::ButtonText)),
      m_crBackground(palette().color(QPalette::Button)) {
    UpdateMargins();
}

void CXGroupBox::SetTextColor(const QColor& color) {
    m_crText = color;
    update();
}

void CXGroupBox::SetBackgroundColor(const QColor& color) {
    m_crBackground = color;
    update();
}

void CXGroupBox::SetFrameColor(const QColor& color) {
    m_crFrame = color;
    update();
}

void CXGroupBox::SetCaptionIcon(const QIcon& icon) {
    m_icon = icon;
    UpdateMargins();
    update();
}

void CXGroupBox::SetCaption(const QString& title) {
    setTitle(title);
    UpdateMargins();
}

void CXGroupBox::changeEvent(QEvent* event) {
    // The base class goes first because it may set the style's margins; in the other order it
    // would overwrite the ones set here.
    QGroupBox::changeEvent(event);
    // A new font or style brings the style's margins back.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateMargins();
}

void CXGroupBox::SetEtched(bool etched) {
    m_bEtched = etched;
    update();
}

int CXGroupBox::CaptionHeight() const {
    int textHeight = fontMetrics().height();
    // The nominal icon size counts, not that of the picture. With text 15 pixels high, an icon
    // makes the caption 32 high and the top margin 36.
    int iconHeight = m_icon.isNull() ? 0 : m_iconSize.height();
    return std::max(textHeight, iconHeight);
}

void CXGroupBox::UpdateMargins() { setContentsMargins(6, CaptionHeight() + 4, 6, 6); }

bool CXGroupBox::event(QEvent* e) {
    // Alt and Tab are passed to the dialog once, as a posted key-down, so
    // that keyboard navigation keeps working inside the panels.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Tab) {
            QWidget* target = parentWidget();
            // The nearest enclosing dialog gets the key. Without one it goes to the direct parent,
            // and without a parent it is dropped.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                if (qobject_cast<QDialog*>(w)) {
                    target = w;
                    break;
                }
            }
            if (target) {
                // The event queue takes ownership of the new event and delivers it later.
                // Modifiers are not carried over.
                QCoreApplication::postEvent(
                    target, new QKeyEvent(QEvent::KeyPress, key->key(), Qt::NoModifier));
            }
            // The posted key-down is the one the dialog sees.
            e->accept();
            return true;
        }
    }
    return QGroupBox::event(e);
}

void CXGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    const int caption = CaptionHeight();
    // What lies behind: the parent's background shows through (autoFill off).
    QRect frame = rect().adjusted(0, caption / 2, -1, -1);

    // The frame starts at half the caption height, so its top line runs behind the middle of the
    // text until the strip covers it. A disabled box gets the dark frame even when no frame colour
    // is set.
    if (m_crFrame.isValid() || !enabled) {
        if (m_bEtched) {
            // The light line lies one pixel down and to the right and is drawn first, so the frame
            // drawn next stays whole on top of it.
            painter.setPen(QPen(palette().color(QPalette::Light), 2));
            painter.drawRect(frame.adjusted(1, 1, 1, 1));
        }
        QColor color = enabled ? m_crFrame : palette().color(QPalette::Dark);
        painter.setPen(QPen(color, 1));
        painter.drawRect(frame);
    } else {
        QStyleOptionFrame opt;
        opt.initFrom(this);
        opt.rect = frame;
        opt.features = QStyleOptionFrame::None;
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &opt, &painter, this);
    }

    // Caption strip: icon, then text, on the background colour.
    int x = m_nCaptionMargin;
    int textWidth = fontMetrics().horizontalAdvance(title());
    int iconWidth = m_icon.isNull() ? 0 : m_iconSize.width() + 2;
    // With an icon and a text 50 pixels wide the strip is 34 + 50 + 4 = 88 wide. It starts at 8,
    // the icon too, and the text at 8 + 34 + 2 = 44.
    QRect strip(x, 0, iconWidth + textWidth + 4, caption);
    painter.fillRect(strip, m_crBackground);
    if (!m_icon.isNull()) {
        QPixmap pm = m_icon.pixmap(m_iconSize, enabled ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(x, (caption - m_iconSize.height()) / 2, pm);
        x += iconWidth;
    }
    painter.setPen(enabled ? m_crText : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(QRect(x + 2, 0, textWidth + 2, caption), Qt::AlignLeft | Qt::AlignVCenter,
                     title());
}
