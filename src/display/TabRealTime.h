// The Real Time tab: every channel's latest value, large, with its bar and
// status lines, in the channel's band of the tab.
#pragma once

#include <memory>
#include <optional>

#include "display/RealTimeDraw.h"
#include "display/TabDialog.h"
#include "processing/LiveRatio.h"

class QContextMenuEvent;

class CTabRealTime : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabRealTime(QWidget* parent = nullptr);
    // What is drawn for channel i (area, value, unit, status lines).
    SRealTimeState CollectState(int channel) const;
    ~CTabRealTime() override;

    // A reference beam: the ratio of two monitors' values (A / B) in a band
    // of its own below theirs, as a plain ratio or in %. The right-click
    // menu chooses the pair. A monitor that goes takes its ratio with it.
    void ShowRatio(CMonitorChannel& a, CMonitorChannel& b, bool percent);
    void HideRatio();
    void ForgetChannel(const CMonitorChannel& channel);
    bool ShowsRatio() const { return m_pRatio != nullptr; }
    std::optional<CLiveRatio::Reading> RatioReading() const;
    SRatioState CollectRatioState() const;
    int BandCount() const override;
    // A monitor as the ratio names it: its model and head serial.
    static QString MonitorText(const CMonitorChannel& channel);

protected:
    void PaintContent(QPainter& painter) override;
    bool ShowsValueHeader() const override { return false; }
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<CLiveRatio> m_pRatio;
    CMonitorChannel* m_pRatioA = nullptr;
    CMonitorChannel* m_pRatioB = nullptr;
    bool m_bRatioPercent = false;
};
