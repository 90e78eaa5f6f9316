// The colours of the application's look, shared by the dialogs, the settings
// pages, the display tabs and the ribbon.
#pragma once

#include <QColor>

inline QColor LookPanelBackground() { return QColor(222, 226, 232); }
inline QColor LookDarkBlue() { return QColor(0, 79, 121); }
inline QColor LookLightBlue() { return QColor(0, 174, 239); }
inline QColor LookTabText() { return QColor(255, 255, 255); }
inline QColor LookStaticText() { return QColor(0, 0, 0); }

// Displays.
inline QColor DisplayBackground() { return QColor(0, 13, 25); }
inline QColor DisplayForeground() { return QColor(255, 255, 255); }
inline QColor DisplayBars() { return QColor(0, 174, 239); }
inline QColor DisplayAlternateRow() { return QColor(0, 139, 191); }
inline QColor DisplayMeanLine() { return QColor(255, 226, 38); }
inline QColor DisplayWarning() { return QColor(255, 0, 0); }
inline QColor DisplayRealTimeBar() { return QColor(57, 181, 74); }
