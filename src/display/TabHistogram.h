// The Histogram tab: the distribution of each channel's most recent values.
#pragma once

#include "display/HistogramDraw.h"
#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"

class CTabHistogram : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabHistogram(QWidget* parent = nullptr);
    // What is drawn for channel i: a copy taken under the channel's lock.
    SHistogramState CollectState(int channel) const;

protected:
    void PaintContent(QPainter& painter) override;
};
