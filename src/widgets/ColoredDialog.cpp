/*
 * Paints a dialog in one solid colour. Either setter stores its colour and reruns InitColors,
 * which hands both colours to the palette, while paintEvent fills the window straight from the
 * stored background.
 */
#include "widgets/ColoredDialog.h"

#include <QPainter>

#include "widgets/LookColors.h"

CColoredDialog::CColoredDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_crBackground(LookPanelBackground()), m_crStaticText(LookStaticText()) {
    InitColors();
}

void CColoredDialog::SetBackgroundColor(const QColor& color) {
    m_crBackground = color;
    InitColors();
}

void CColoredDialog::SetStaticTextColor(const QColor& color) {
    m_crStaticText = color;
    InitColors();
}

void CColoredDialog::InitColors() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_crBackground);
    pal.setColor(QPalette::WindowText, m_crStaticText);
    setPalette(pal);
    // paintEvent covers the whole rectangle itself, so no automatic fill is requested.
    setAutoFillBackground(false);
    update();
}

void CColoredDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_crBackground);
}
