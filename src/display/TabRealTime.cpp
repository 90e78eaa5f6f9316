#include "display/TabRealTime.h"

#include <QPainter>
#include <cmath>

#include "display/DisplayGlobals.h"
#include "monitor/MonitorChannel.h"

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
    s.bConnected = ch.IsConnected();
    if (!s.bConnected) return s;
    s.headName = QString::fromStdString(ch.GetHeadName());
    s.unit = QString::fromStdString(ch.m_strUnit);
    s.family = ch.m_nFamily;
    s.mode = ch.m_nMode;
    s.multiplier = ch.m_fMultiplier;
    s.offset = ch.m_fOffset;
    s.bDbm = ch.m_bDbm;
    s.digits = ch.m_nRealTimeStyle;
    int current = 0, lowest = 0, highest = 0;
    ch.GetScaleLimits(current, lowest, highest);
    s.lowestRange = lowest;
    s.fixedRange = (ch.m_bAutoScale || s.family == 5 || s.family == 6) ? -1 : ch.m_regs.Get<int32_t>(6);
    // The displayed quantity: per beam area in fluence and irradiance, dBm when chosen.
    float v = ch.m_fLastValue;
    if (!s.bDbm && (s.mode == 7 || s.mode == 8)) {
        float d = ch.m_fBeamDiameter;
        v = v / (d * 0.785398163398f * d);
    } else if (s.bDbm) {
        v = v > 0 ? 10.0f * std::log10(v * 1000.0f) : -3.4028235e38f;
    }
    s.value = v;
    s.bIrradiance = ch.m_bIrradiance;
    s.bFluence = ch.m_bFluence;
    s.bAveragingRun = ch.m_bAveragingRun;
    s.bSspArmed = ch.m_bSspArmed;
    return s;
}

void CTabRealTime::PaintContent(QPainter& painter) {
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        DrawRealTime(painter, CollectState(i));
    }
}
