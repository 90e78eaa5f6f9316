// The Scope tab: each channel's recent values against time (or pulse
// number) on a dotted grid, with the optional mean, minimum and maximum
// lines. A 100 ms timer trims the series; it does not repaint.
#pragma once

#include "display/DisplayGlobals.h"
#include "display/ScopeDraw.h"
#include "display/TabDialog.h"

class CTabScope : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabScope(QWidget* parent = nullptr);
    // What is drawn for channel i: a copy taken under the channel's lock.
    SScopeState CollectState(int channel) const;
    // The trim timer's tick: every channel's series is trimmed by time or by count.
    void OnTrimTimer();
    int TrimTicks() const { return m_nTrimTicks; }

protected:
    void PaintContent(QPainter& painter) override;

private:
    int m_nTrimTicks = 0;
};
