// The Scope tab: recent values against time. Without an open link it shows "Disconnected".
#pragma once

#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabScope : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabScope(QWidget* parent = nullptr) : CTabDialog(DISPLAY_SCOPE, parent) {
        m_nToolBarKind = 4;
        m_nImageMask = 7;
    }
};
