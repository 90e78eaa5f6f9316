// The Averaging tab: per-period averages. Without an open link it shows "Disconnected".
#pragma once

#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabAveraging : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabAveraging(QWidget* parent = nullptr) : CTabDialog(DISPLAY_AVERAGING, parent) {
        m_nToolBarKind = 4;
        m_nImageMask = 7;
    }
};
