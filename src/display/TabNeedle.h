// The Needle tab: the gauge of the current value. Without an open link it shows "Disconnected".
#pragma once

#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabNeedle : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabNeedle(QWidget* parent = nullptr) : CTabDialog(DISPLAY_NEEDLE, parent) {
        m_nToolBarKind = 2;
        m_nImageMask = 3;
    }
};
