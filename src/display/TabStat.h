// The Statistics tab: the statistics of each channel. Without an open link
// it shows "Disconnected". Its play button turns into stop while the
// selected channel's statistics run.
#pragma once

#include "app/core/StatisticsCommands.h"
#include "display/DisplayGlobals.h"
#include "display/TabDialog.h"
#include "monitor/MonitorChannel.h"

class CTabStat : public CTabDialog {
    Q_OBJECT
public:
    explicit CTabStat(QWidget* parent = nullptr) : CTabDialog(DISPLAY_STATISTICS, parent) {
        m_nToolBarKind = 3;
        m_nImageMask = 10;
    }

protected:
    bool StatisticsRunning() const override {
        CMonitorChannel* channel = SelectedChannel();
        return channel && ::StatisticsRunning(*channel);
    }
};
