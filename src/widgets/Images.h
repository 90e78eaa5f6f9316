// The application's own images, drawn at run time: ribbon buttons, the
// application button, the display-bar pages, the settings tabs and the
// display-tab toolbar buttons.
#pragma once

#include <QPixmap>

// Large ribbon images, 32 x 32, by image index (0 save, 1 load, 2 no device,
// 3 device connected, 4 disconnect, 5 connect, 6 zero, 7 statistics,
// 8 stop, 9 acquisition, 11 about, 18 turbo; others blank).
QPixmap RibbonLargeImage(int index, int size = 32);
// The application button.
QPixmap ApplicationButtonImage(int size = 36);
// Display-bar page images by display kind 0..5.
QPixmap DisplayPageImage(int kind, int size = 32);
// Settings tab images: 0 Measure, 1 Display, 2 Acquisition.
QPixmap SettingsTabImage(int index, int size = 32);

// Display-tab toolbar button images.
enum ToolbarImage { TOOLBAR_PRINTER = 420, TOOLBAR_GEARS = 386, TOOLBAR_ARROWS = 388,
                    TOOLBAR_PLAY = 391, TOOLBAR_STOP = 392 };
QPixmap ToolbarButtonImage(int image, int size = 50);
