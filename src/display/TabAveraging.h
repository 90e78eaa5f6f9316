// The Averaging tab: one column per averaging period and the line of the means.
#pragma once

#include "display/AveragingDraw.h"
#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabAveraging : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabAveraging(QWidget* parent = nullptr);
    // What is drawn for channel i: a copy taken under the channel's lock.
    SAveragingState CollectState(int channel) const;

protected:
    void PaintContent(QPainter& painter) override;
};
