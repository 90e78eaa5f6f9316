#include "panels/PanelSupport.h"

#include <QPainter>

#include "app/gui/LookColors.h"

QPixmap PanelInformationSign() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(LookLightBlue());
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(8.5, 4, 3, 3));
    p.drawRect(QRectF(8.5, 8.5, 3, 7.5));
    return pixmap;
}
