// The Statistics tab: the statistics of each channel. Without an open link it shows "Disconnected".
#pragma once

#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabStat : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabStat(QWidget* parent = nullptr) : CTabDialog(DISPLAY_STATISTICS, parent) {
        m_nToolBarKind = 3;
        m_nImageMask = 10;
    }
};
