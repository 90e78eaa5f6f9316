// Fonts of the displays: Arial with sizes in tenths of a point, at the
// 96 pixels per inch the layouts were made for, whatever the screen reports.
#pragma once

#include <QFont>

// A size of 0 or below is taken by its magnitude; 0 gives a small default.
QFont DisplayFont(int tenthsOfPoint);
// The smaller in magnitude of two font sizes.
int SmallerFontSize(int a, int b);
