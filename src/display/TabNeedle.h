// The Needle tab: each channel's value on an analogue dial with optional
// minimum and maximum markers.
#pragma once

#include "display/DisplayGlobals.h"
#include "display/NeedleDraw.h"
#include "display/TabDialog.h"

class CTabNeedle : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabNeedle(QWidget* parent = nullptr);
    SNeedleState CollectState(int channel) const;
    // Lays the dials out for the current size (also done at every size change).
    void LayoutChannels();
    // The top of the first dial's labels.
    int HeaderBottom() const override;

protected:
    void PaintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
};
