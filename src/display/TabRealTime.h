// The Real Time tab: every channel's latest value, large, with its bar and
// status lines, in the channel's band of the tab.
#pragma once

#include "display/RealTimeDraw.h"
#include "display/TabDialog.h"

class CTabRealTime : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabRealTime(QWidget* parent = nullptr);
    // What is drawn for channel i (area, value, unit, status lines).
    SRealTimeState CollectState(int channel) const;

protected:
    void PaintContent(QPainter& painter) override;
    bool ShowsValueHeader() const override { return false; }
    void mousePressEvent(QMouseEvent* event) override;
};
