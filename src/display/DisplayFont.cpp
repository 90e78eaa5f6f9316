/*
 * Builds the displays' fonts and compares their sizes by magnitude.
 */
#include "display/DisplayFont.h"

#include <cmath>
#include <cstdlib>

QFont DisplayFont(int tenthsOfPoint) {
    int tenths = std::abs(tenthsOfPoint);
    if (tenths == 0) tenths = 90;
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    // 90 tenths are 9 points: 9 × 96 / 72 = 12 pixels.
    int pixels = static_cast<int>(std::lround(tenths / 10.0 * 96.0 / 72.0));
    font.setPixelSize(std::max(1, pixels));
    return font;
}

int SmallerFontSize(int a, int b) { return std::abs(a) <= std::abs(b) ? a : b; }
