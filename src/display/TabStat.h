// The Statistics tab: the running statistics of each channel as a table.
// Its play button turns into stop while the selected channel's statistics run.
#pragma once

#include "display/DisplayGlobals.h"
#include "display/StatisticsDraw.h"
#include "display/TabDialog.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"

class CTabStat : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabStat(QWidget* parent = nullptr);
    // What is drawn for channel i (texts built under the channel's lock).
    SStatisticsState CollectState(int channel) const;

protected:
    void PaintContent(QPainter& painter) override;
    bool StatisticsRunning() const override {
        CMonitorChannel* channel = SelectedChannel();
        return channel && ::StatisticsRunning(*channel);
    }
};
