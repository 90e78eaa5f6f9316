#include "display/TabRealTime.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "display/DisplayGlobals.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"

CTabRealTime::CTabRealTime(QWidget* parent) : CTabDialog(DISPLAY_REAL_TIME, parent) {
    m_nToolBarKind = 1;
    m_nImageMask = 2;
}

SRealTimeState CTabRealTime::CollectState(int i) const {
    SRealTimeState s;
    const int n = static_cast<int>(g_channels.size());
    s.area = ChannelBand(i, n, width(), height(), false);
    s.fontDelta = g_nFontSizeDelta;
    if (i < 0 || i >= n) return s;
    const CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == g_nCurrentChannel);
    // A monitor waited for after its link went keeps its band.
    if (!ch.IsConnected() && !ch.m_bReconnecting) return s;
    s.headName = QString::fromStdString(ch.GetHeadName());
    s.family = ch.m_nFamily;
    s.mode = ch.m_nMode;
    s.multiplier = ch.m_fMultiplier;
    s.offset = ch.m_fOffset;
    s.bDbm = ch.m_bDbm;
    s.digits = ch.m_nRealTimeStyle;
    int current = 0, lowest = 0, highest = 0;
    ch.GetScaleLimits(current, lowest, highest);
    s.lowestRange = lowest;
    {
        // What the per-sample processing left for this tab.
        CMonitorChannel& mut = *g_channels[i];
        std::lock_guard<std::recursive_mutex> lock(mut.m_processLock);
        const CRealTimeDisplay& rt = Processing(mut).m_realTime;
        s.bConnected = rt.m_bConnected && (ch.IsConnected() || ch.m_bReconnecting);
        s.unit = QString::fromStdString(rt.m_strUnit);
        s.fixedRange = rt.m_nFixedRange;
        s.value = rt.m_fValue;
        s.flow = rt.m_fFlow;
        s.temperature = rt.m_fTemperature;
        s.ctin = rt.m_fCtin;
        s.bStable = rt.m_bStable;
        s.bTemperatureWarning = rt.m_bTemperatureWarning;
        s.bFlowWarning = rt.m_bFlowWarning;
    }
    s.bIrradiance = ch.m_bIrradiance;
    s.bFluence = ch.m_bFluence;
    s.bAveragingRun = ch.m_bAveragingRun;
    s.bSspArmed = ch.m_bSspArmed;
    s.bReconnecting = ch.m_bReconnecting;
    s.bStale = ch.m_bStalled;
    if (s.bStale) {
        const std::time_t wall = static_cast<std::time_t>(ch.m_nLastValueWall.load());
        s.staleSince = wall ? QDateTime::fromSecsSinceEpoch(wall).toString("HH:mm:ss") : QString("connecting");
    }
    s.bUnitUnknown = s.unit.isEmpty() && !ch.m_bSettingsRead;
    return s;
}

void CTabRealTime::PaintContent(QPainter& painter) {
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        DrawRealTime(painter, CollectState(i));
    }
}

void CTabRealTime::mousePressEvent(QMouseEvent* event) {
    // "(Cancel)" on a band whose monitor is waited for stops the wait.
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        const SRealTimeState s = CollectState(i);
        if (s.bReconnecting && RealTimeNoticeRect(s).contains(at)) {
            CMonitorChannel& ch = *g_channels[i];
            CFrameBus* bus = ch.m_pBus ? ch.m_pBus : &DefaultFrameBus();
            bus->PostMessage(WM_CANCEL_RECONNECT, static_cast<uintptr_t>(i), 0);
        }
    }
    CTabDialog::mousePressEvent(event);
}
