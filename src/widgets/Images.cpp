/*
 * Draws the program's icons with QPainter instead of loading picture files. Most public functions
 * pass a lambda to Draw, which prepares a transparent pixmap and scales the painter so that the
 * shapes can use a fixed 32 x 32 grid at any requested size. ToolbarButtonImage does the same
 * preparation itself on a 50 x 50 grid. Within a picture the order of calls matters: later shapes
 * cover earlier ones, and each shape takes the pen and brush last set.
 */
#include "widgets/Images.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace {

const QColor kInk(40, 60, 90);
const QColor kBlue(0, 120, 190);
const QColor kGreen(40, 160, 70);
const QColor kRed(200, 40, 40);

// Runs fn on a painter whose units are 1/32 of the image side. At size 48 the factor is 1.5, so a
// line of width 2 comes out 3 pixels wide.
QPixmap Draw(int size, const std::function<void(QPainter&, double)>& fn) {
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 32.0;
    p.scale(s, s);
    fn(p, s);
    return pm;
}

// Leaves its own pen and brush set on the painter, so a caller that draws a mark over the screen
// must set its pen afterwards.
void Monitor(QPainter& p, const QColor& screen) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(230, 235, 242));
    p.drawRoundedRect(QRectF(3, 5, 26, 17), 2, 2);
    p.setBrush(screen);
    p.drawRect(QRectF(6, 8, 20, 11));
    p.setBrush(kInk);
    p.drawRect(QRectF(13, 22, 6, 3));
    p.drawRect(QRectF(9, 25, 14, 2));
}

// Draws both connection states from one set of coordinates. The gap is taken half from each body
// while the outer ends stay at 4 and 28: joined, the bodies span 4 to 13 and 19 to 28; apart, 4 to
// 10.5 and 21.5 to 28. The cable stubs at the edges therefore fit both states.
void Plug(QPainter& p, bool joined) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(200, 205, 215));
    double gap = joined ? 0 : 5;
    p.drawRect(QRectF(4, 12, 9 - gap / 2, 8));         // left body
    p.drawRect(QRectF(19 + gap / 2, 12, 9 - gap / 2, 8));  // right body
    p.setPen(QPen(kInk, 2));
    // The two pins start at the left body's inner edge, which moves with the gap, and end at the
    // middle of the picture.
    p.drawLine(QPointF(13 - gap / 2, 14), QPointF(16, 14));
    p.drawLine(QPointF(13 - gap / 2, 18), QPointF(16, 18));
    p.drawLine(QPointF(1, 16), QPointF(4, 16));
    p.drawLine(QPointF(28, 16), QPointF(31, 16));
    if (!joined) {
        // A red cross above the plug marks the separated state, a green tick the joined one.
        p.setPen(QPen(kRed, 2));
        p.drawLine(QPointF(14, 6), QPointF(18, 10));
        p.drawLine(QPointF(18, 6), QPointF(14, 10));
    } else {
        p.setPen(QPen(kGreen, 2));
        p.drawLine(QPointF(12, 7), QPointF(15, 10));
        p.drawLine(QPointF(15, 10), QPointF(21, 4));
    }
}

}  // namespace

// An index without a case, such as 10, still returns a pixmap of the requested size, fully
// transparent rather than null.
QPixmap RibbonLargeImage(int index, int size) {
    return Draw(size, [index](QPainter& p, double) {
        switch (index) {
            case 0:  // save settings: a diskette
                p.setPen(QPen(kInk, 1.5));
                p.setBrush(kBlue);
                p.drawRoundedRect(QRectF(5, 5, 22, 22), 2, 2);
                p.setBrush(Qt::white);
                p.drawRect(QRectF(9, 5, 14, 8));
                p.setBrush(QColor(220, 220, 220));
                p.drawRect(QRectF(9, 17, 14, 10));
                break;
            case 1:  // load settings: a folder with an arrow
                p.setPen(QPen(kInk, 1.5));
                p.setBrush(QColor(240, 200, 90));
                p.drawRect(QRectF(3, 10, 26, 17));
                p.drawRect(QRectF(3, 7, 10, 3));
                p.setPen(QPen(kBlue, 2.5));
                // The shaft and both head strokes end at the same point (16, 23), which forms the
                // tip of a downward arrow.
                p.drawLine(QPointF(16, 13), QPointF(16, 23));
                p.drawLine(QPointF(12, 19), QPointF(16, 23));
                p.drawLine(QPointF(20, 19), QPointF(16, 23));
                break;
            case 2:  // no device
                Monitor(p, QColor(120, 120, 130));
                // Set after Monitor, which would otherwise replace this pen with its own.
                p.setPen(QPen(kRed, 2.5));
                p.drawLine(QPointF(11, 10), QPointF(21, 18));
                p.drawLine(QPointF(21, 10), QPointF(11, 18));
                break;
            case 3:  // device connected
                Monitor(p, QColor(20, 40, 60));
                p.setPen(QPen(kGreen, 2.5));
                p.drawLine(QPointF(10, 14), QPointF(14, 17));
                p.drawLine(QPointF(14, 17), QPointF(22, 10));
                break;
            case 4:  // disconnect (shown while connected)
                Plug(p, true);
                break;
            case 5:  // connect (shown while disconnected)
                Plug(p, false);
                break;
            case 6: {  // zero: a zero in a ring
                p.setPen(QPen(kBlue, 2.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(4, 4, 24, 24));
                QFont f("Arial");
                // The font height is in grid units and is scaled with the painter: 16 here becomes
                // 32 pixels in a 64-pixel image. A point size would depend on the screen
                // resolution as well.
                f.setPixelSize(16);
                f.setBold(true);
                p.setFont(f);
                // Text takes its colour from the pen, so the blue ring pen has to be replaced
                // first.
                p.setPen(kInk);
                p.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, "0");
                break;
            }
            case 7: {  // statistics: bars with a play mark
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                // Top and height of each bar add up to 28 (18 + 10, 12 + 16, 6 + 22), which puts
                // all three on one baseline.
                p.drawRect(QRectF(4, 18, 5, 10));
                p.drawRect(QRectF(11, 12, 5, 16));
                p.drawRect(QRectF(18, 6, 5, 22));
                QPainterPath tri;
                tri.moveTo(22, 14);
                tri.lineTo(30, 19);
                tri.lineTo(22, 24);
                tri.closeSubpath();
                p.setBrush(kGreen);
                // Drawn last because the triangle starts at x = 22 and overlaps the right bar,
                // which ends at 23.
                p.drawPath(tri);
                break;
            }
            case 8:  // stop
                p.setPen(QPen(QColor(120, 20, 20), 1.5));
                p.setBrush(kRed);
                p.drawRoundedRect(QRectF(7, 7, 18, 18), 2, 2);
                break;
            case 9:  // acquisition: a record dot over a sheet
                p.setPen(QPen(kInk, 1.5));
                p.setBrush(Qt::white);
                p.drawRect(QRectF(5, 3, 18, 24));
                p.setPen(QPen(kInk, 1));
                // Gives four text lines, at y = 8, 12, 16 and 20.
                for (int y = 8; y <= 20; y += 4) p.drawLine(QPointF(8, y), QPointF(20, y));
                p.setPen(QPen(QColor(120, 20, 20), 1));
                p.setBrush(kRed);
                // The dot spans 17 to 29 both ways and so covers the sheet's lower right corner,
                // which lies at (23, 27); it has to follow the sheet and its lines.
                p.drawEllipse(QRectF(17, 17, 12, 12));
                break;
            case 11: {  // about: an "i" in a circle
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                p.drawEllipse(QRectF(4, 4, 24, 24));
                QFont f("Arial");
                f.setPixelSize(18);
                f.setBold(true);
                p.setFont(f);
                p.setPen(Qt::white);
                p.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, "i");
                break;
            }
            case 18: {  // turbo: a lightning bolt
                QPainterPath bolt;
                // The outline runs down the left side to the tip at (12, 30) and back up the right
                // side; closeSubpath joins it to the start.
                bolt.moveTo(18, 2);
                bolt.lineTo(7, 18);
                bolt.lineTo(15, 18);
                bolt.lineTo(12, 30);
                bolt.lineTo(25, 12);
                bolt.lineTo(17, 12);
                bolt.closeSubpath();
                p.setPen(QPen(QColor(160, 110, 0), 1.2));
                p.setBrush(QColor(255, 200, 40));
                p.drawPath(bolt);
                break;
            }
            default:
                break;
        }
    });
}

QPixmap ApplicationButtonImage(int size) {
    return Draw(size, [](QPainter& p, double) {
        // The gradient centre lies up and left of the disc's centre (16, 16), which makes the disc
        // look lit from that side. The far rim is about 20.8 units away, beyond the radius of 18,
        // and there the last colour simply continues.
        QRadialGradient g(QPointF(13, 11), 18);
        g.setColorAt(0, QColor(120, 200, 255));
        g.setColorAt(1, QColor(0, 79, 121));
        p.setPen(QPen(QColor(0, 50, 80), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1, 1, 30, 30));
        QFont f("Arial");
        f.setPixelSize(17);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, "K");
    });
}

// The dark rounded frame is drawn before the kind is looked at, so an unknown kind yields an empty
// frame, not a blank image.
QPixmap DisplayPageImage(int kind, int size) {
    return Draw(size, [kind](QPainter& p, double) {
        p.setPen(QPen(QColor(90, 110, 130), 1));
        p.setBrush(QColor(0, 13, 25));
        p.drawRoundedRect(QRectF(1, 3, 30, 26), 3, 3);
        QPen pen(QColor(0, 174, 239), 2);
        // Default pen for the kinds below; the scope trace, the needle's arc and the averaging
        // bars rely on it.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (kind) {
            case 0: {  // real time: big digits and a bar
                QFont f("Arial");
                f.setPixelSize(11);
                f.setBold(true);
                p.setFont(f);
                p.setPen(Qt::white);
                p.drawText(QRectF(2, 5, 28, 13), Qt::AlignCenter, "1.23");
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(57, 181, 74));
                // The fill is 14 of the outline's 22 units, a bar at roughly two thirds. The white
                // outline follows so that the fill does not cover it.
                p.drawRect(QRectF(5, 20, 14, 5));
                p.setPen(QPen(Qt::white, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRectF(5, 20, 22, 5));
                break;
            }
            case 1: {  // scope: a trace
                QPainterPath path;
                path.moveTo(4, 20);
                // One point per grid unit. The sine runs to 24 * 0.55 = 13.2 radians, a little
                // over two periods, and y stays between 9 and 23. It is subtracted because y grows
                // downwards, so the first swing goes up.
                for (int x = 4; x <= 28; ++x) path.lineTo(x, 16 - 7 * qSin((x - 4) * 0.55));
                p.drawPath(path);
                break;
            }
            case 2:  // needle
                // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
                // o'clock: this arc starts at 30 degrees and sweeps 120, leaving a dial open at
                // the bottom.
                p.drawArc(QRectF(5, 9, 22, 22), 30 * 16, 120 * 16);
                p.setPen(QPen(QColor(255, 0, 0), 2));
                p.drawLine(QPointF(16, 22), QPointF(22, 11));
                break;
            case 3:  // averaging: min-max bars and a mean line
                // The remainders vary the bar ends without a table: the tops alternate between 10
                // and 13, the bottoms run 24, 23, 22, 24, 23.
                for (int i = 0; i < 5; ++i) p.drawLine(QPointF(6 + 5 * i, 10 + (i % 2) * 3), QPointF(6 + 5 * i, 24 - (i % 3)));
                p.setPen(QPen(QColor(255, 226, 38), 1.5));
                p.drawLine(QPointF(4, 17), QPointF(28, 17));
                break;
            case 4:  // histogram
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 174, 239));
                {
                    const int h[] = {4, 9, 15, 11, 6, 2};
                    // Each bar starts at 26 - h and is h high, so all stand on y = 26. A step of 4
                    // with a width of 3 leaves a gap of 1. The loop bound must match the number of
                    // heights in the array.
                    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(4 + 4 * i, 26 - h[i], 3, h[i]));
                }
                break;
            case 5: {  // statistics: a table
                p.setPen(QPen(Qt::white, 1));
                // Five rules from y = 8 to 24 enclose four rows, and the vertical line below
                // splits them into two columns.
                for (int y = 8; y <= 24; y += 4) p.drawLine(QPointF(5, y), QPointF(27, y));
                p.drawLine(QPointF(14, 8), QPointF(14, 24));
                QFont f("Arial");
                f.setPixelSize(8);
                p.setFont(f);
                break;
            }
            default:
                break;
        }
    });
}

// Drawn mostly in white on a transparent ground, so the images need a darker surface behind them
// to be visible. An unknown index gives a blank image.
QPixmap SettingsTabImage(int index, int size) {
    return Draw(size, [index](QPainter& p, double) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        switch (index) {
            case 0:  // measure: a detector head and beam
                // An alpha of 60 out of 255 lets about three quarters of the background show
                // through the detector head.
                p.setBrush(QColor(255, 255, 255, 60));
                p.drawEllipse(QRectF(14, 8, 14, 16));
                p.setPen(QPen(QColor(255, 80, 80), 2));
                // The beam ends at x = 14, the left edge of the head, at the height of its centre.
                p.drawLine(QPointF(2, 16), QPointF(14, 16));
                break;
            case 1:  // display: a screen
                p.drawRect(QRectF(4, 6, 24, 16));
                p.drawLine(QPointF(12, 26), QPointF(20, 26));
                p.drawLine(QPointF(7, 18), QPointF(13, 12));
                p.drawLine(QPointF(13, 12), QPointF(18, 16));
                p.drawLine(QPointF(18, 16), QPointF(25, 9));
                break;
            case 2:  // acquisition: a sheet with a record dot
                p.drawRect(QRectF(6, 4, 16, 24));
                p.drawLine(QPointF(9, 10), QPointF(19, 10));
                p.drawLine(QPointF(9, 15), QPointF(19, 15));
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 80, 80));
                p.drawEllipse(QRectF(17, 18, 11, 11));
                break;
            default:
                break;
        }
    });
}

// Selects by the ToolbarImage constants, not by a running index; other values return a transparent
// pixmap. Coordinates are on a 50-unit grid, so Draw with its 32 units cannot be used here.
QPixmap ToolbarButtonImage(int image, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 50.0, size / 50.0);
    switch (image) {
        case TOOLBAR_PRINTER:
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(QColor(70, 90, 110));
            p.drawRoundedRect(QRectF(8, 18, 34, 16), 3, 3);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(15, 8, 20, 10));
            // The lower sheet starts at y = 30 while the body reaches down to 34; drawn later, it
            // appears to come out of the printer.
            p.drawRect(QRectF(15, 30, 20, 12));
            p.setPen(QPen(QColor(70, 90, 110), 1.5));
            p.drawLine(QPointF(18, 35), QPointF(32, 35));
            p.drawLine(QPointF(18, 38), QPointF(28, 38));
            break;
        case TOOLBAR_GEARS: {
            // Builds a gear outline from two points per tooth, alternating between 1.3 * r and r.
            // With 8 teeth and r = 10 that is 16 points, 22.5 degrees apart, at distances 13 and
            // 10 from the centre.
            auto gear = [&p](QPointF c, double r, int teeth) {
                QPainterPath path;
                for (int i = 0; i < teeth * 2; ++i) {
                    double a = i * M_PI / teeth;
                    double rr = (i % 2) ? r : r * 1.3;
                    QPointF pt(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
                    // The first point must open the path; a lineTo on an empty path would start
                    // from (0, 0).
                    if (i == 0) path.moveTo(pt); else path.lineTo(pt);
                }
                path.closeSubpath();
                // With the path's default odd-even fill, this inner circle becomes a hole instead
                // of being painted.
                path.addEllipse(c, r * 0.4, r * 0.4);
                p.setPen(QPen(Qt::white, 1));
                p.setBrush(QColor(180, 190, 200));
                p.drawPath(path);
            };
            gear(QPointF(20, 22), 10, 8);
            // The gears overlap slightly, and the smaller one lies on top because it is drawn
            // second.
            gear(QPointF(34, 34), 7, 6);
            break;
        }
        case TOOLBAR_ARROWS: {
            p.setPen(QPen(QColor(0, 174, 239), 4));
            p.setBrush(Qt::NoBrush);
            // The arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees
            // between them.
            p.drawArc(QRectF(11, 11, 28, 28), 30 * 16, 150 * 16);
            p.drawArc(QRectF(11, 11, 28, 28), 210 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 174, 239));
            QPainterPath a1;
            a1.moveTo(38, 12); a1.lineTo(40, 24); a1.lineTo(29, 19); a1.closeSubpath();
            QPainterPath a2;
            // This head is the first one turned by half a circle about the centre (25, 25): (38,
            // 12) becomes (12, 38). A change to one head needs the mirrored change in the other.
            a2.moveTo(12, 38); a2.lineTo(10, 26); a2.lineTo(21, 31); a2.closeSubpath();
            p.drawPath(a1);
            p.drawPath(a2);
            break;
        }
        case TOOLBAR_PLAY: {
            QPainterPath tri;
            tri.moveTo(15, 10); tri.lineTo(40, 25); tri.lineTo(15, 40); tri.closeSubpath();
            p.setPen(QPen(QColor(20, 100, 40), 1.5));
            p.setBrush(QColor(40, 190, 70));
            p.drawPath(tri);
            break;
        }
        case TOOLBAR_STOP:
            p.setPen(QPen(QColor(120, 20, 20), 1.5));
            p.setBrush(QColor(220, 40, 40));
            p.drawRect(QRectF(12, 12, 26, 26));
            break;
        default:
            break;
    }
    return pm;
}
