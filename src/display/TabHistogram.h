// The Histogram tab: the distribution of the values. Without an open link it shows "Disconnected".
#pragma once

#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabHistogram : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabHistogram(QWidget* parent = nullptr) : CTabDialog(DISPLAY_HISTOGRAM, parent) {
        m_nToolBarKind = 4;
        m_nImageMask = 7;
    }
};
