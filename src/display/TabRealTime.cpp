/*
 * Paints one band per channel from a snapshot of its settings and processed values, plus an
 * optional last band with the live ratio of two channels. The ratio is fed by sample taps that
 * ShowRatio installs on both channels and HideRatio removes, each under the channel's
 * m_processLock. The tab keeps raw pointers to the pair, so ForgetChannel has to run while a
 * departing channel still exists. Painting and clicks both go through CollectState, so the cancel
 * notice is tested against the same state that is drawn.
 */
#include "display/TabRealTime.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "display/ChannelSelection.h"
#include "display/DisplayGlobals.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"

CTabRealTime::CTabRealTime(QWidget* parent) : CTabDialog(DISPLAY_REAL_TIME, parent) {
    m_nToolBarKind = 1;
    m_nImageMask = 2;
}

// Without this the channels would keep their taps, and through them the ratio object, after the
// tab is gone.
CTabRealTime::~CTabRealTime() { HideRatio(); }

QString CTabRealTime::MonitorText(const CMonitorChannel& ch) {
    const std::string serial = ch.GetHeadSerial();
    return QString::fromStdString(std::string(ch.m_strModelName) + (serial.empty() ? "" : " " + serial));
}

int CTabRealTime::BandCount() const { return static_cast<int>(g_channels.size()) + (m_pRatio ? 1 : 0); }

SRealTimeState CTabRealTime::CollectState(int i) const {
    SRealTimeState s;
    const int n = static_cast<int>(g_channels.size());
    // Divides by BandCount() rather than n, so the channels make room for the ratio: two channels
    // and a ratio in 600 pixels get 200 each. The area is set even for an index that names no
    // channel.
    s.area = ChannelBand(i, BandCount(), width(), height(), false);
    s.fontDelta = g_nFontSizeDelta;
    if (i < 0 || i >= n) return s;
    const CMonitorChannel& ch = *g_channels[i];
    s.bSelected = (i == SelectedIndex());
    // A monitor waited for after its link went keeps its band.
    if (!ch.IsConnected() && !ch.m_bReconnecting) return s;
    s.headName = BandName(ch);
    s.family = ch.m_nFamily;
    const MeasureModeState mode = ch.Mode();
    s.mode = mode.code;
    s.multiplier = ch.m_fMultiplier;
    s.offset = ch.m_fOffset;
    s.bDbm = mode.dbm;
    s.digits = ch.m_nRealTimeStyle;
    int current = 0, lowest = 0, highest = 0;
    ch.GetScaleLimits(current, lowest, highest);
    s.lowestRange = lowest;
    {
        // What the per-sample processing left for this tab.
        CMonitorChannel& mut = *g_channels[i];
        std::lock_guard<std::recursive_mutex> lock(mut.m_processLock);
        const CRealTimeDisplay& rt = Processing(mut).m_realTime;
        // The processing's own flag is not enough: the link must also be open or being waited for.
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
    s.bIrradiance = mode.irradiance;
    s.bFluence = mode.fluence;
    s.bAveragingRun = mode.averagingRun;
    s.bSspArmed = ch.m_bSspArmed;
    s.bReconnecting = ch.m_bReconnecting;
    s.bStale = ch.m_bStalled;
    if (s.bStale) {
        const std::time_t wall = static_cast<std::time_t>(ch.m_nLastValueWall.load());
        // A wall time of 0 gives "connecting", since formatting it would show the epoch as if it
        // were the time of a value.
        s.staleSince = wall ? QDateTime::fromSecsSinceEpoch(wall).toString("HH:mm:ss") : QString("connecting");
    }
    // An empty unit counts as unknown only until the settings have been read; after that it is
    // shown as it is.
    s.bUnitUnknown = s.unit.isEmpty() && !ch.m_bSettingsRead;
    return s;
}

void CTabRealTime::PaintContent(QPainter& painter) {
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        DrawRealTime(painter, CollectState(i));
    }
    if (m_pRatio) DrawRatio(painter, CollectRatioState());
}

void CTabRealTime::ShowRatio(CMonitorChannel& a, CMonitorChannel& b, bool percent) {
    // A channel has a single tap, so with the same channel twice the second assignment would
    // replace the first and A would get no values.
    if (&a == &b) return;
    // Has to come before the new taps are set. Going from A / B to A / C, a later call would
    // remove A's new tap, and no call at all would leave B feeding the old ratio.
    HideRatio();
    auto ratio = std::make_shared<CLiveRatio>();
    // The values reach the ratio on each monitor's reader thread.
    {
        std::lock_guard<std::recursive_mutex> lock(a.m_processLock);
        // The tap holds its own share of the ratio and touches no member of the tab, so the reader
        // thread does not depend on m_pRatio staying set.
        a.m_onSampleTap = [ratio](float value, float) { ratio->AddA(value); };
    }
    {
        std::lock_guard<std::recursive_mutex> lock(b.m_processLock);
        b.m_onSampleTap = [ratio](float value, float) { ratio->AddB(value); };
    }
    m_pRatio = ratio;
    m_pRatioA = &a;
    m_pRatioB = &b;
    m_bRatioPercent = percent;
    m_bRelayout = true;
    update();
}

void CTabRealTime::HideRatio() {
    for (CMonitorChannel* ch : {m_pRatioA, m_pRatioB}) {
        // Both pointers are null when no ratio is shown, so calling this again does nothing.
        if (!ch) continue;
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        ch->m_onSampleTap = nullptr;
    }
    const bool shown = m_pRatio != nullptr;
    m_pRatio.reset();
    m_pRatioA = m_pRatioB = nullptr;
    if (shown) update();
}

void CTabRealTime::ForgetChannel(const CMonitorChannel& channel) {
    // HideRatio locks both channels through the stored pointers, so either one leaving must end
    // the ratio before it is destroyed.
    if (&channel == m_pRatioA || &channel == m_pRatioB) HideRatio();
}

std::optional<CLiveRatio::Reading> CTabRealTime::RatioReading() const {
    if (!m_pRatio) return std::nullopt;
    return m_pRatio->Latest();
}

SRatioState CTabRealTime::CollectRatioState() const {
    SRatioState s;
    const int n = static_cast<int>(g_channels.size());
    // The ratio takes the band after the last channel: with two channels, index 2 of 3, the bottom
    // third.
    s.area = ChannelBand(n, n + 1, width(), height(), false);
    s.fontDelta = g_nFontSizeDelta;
    s.bPercent = m_bRatioPercent;
    // The pair's pointers are set and cleared together with m_pRatio, so past this check both can
    // be dereferenced.
    if (!m_pRatio) return s;
    s.label = "Ratio " + MonitorText(*m_pRatioA) + " / " + MonitorText(*m_pRatioB);
    s.ratio = m_pRatio->Latest().ratio;
    return s;
}

void CTabRealTime::contextMenuEvent(QContextMenuEvent* event) {
    // The pairs of connected monitors, each way round.
    std::vector<CMonitorChannel*> linked;
    for (CMonitorChannel* ch : g_channels) {
        if (ch->IsConnected()) linked.push_back(ch);
    }
    // With a ratio on show the menu opens even when fewer than two monitors are linked, so that it
    // can still be hidden.
    if (linked.size() < 2 && !m_pRatio) return;
    QMenu menu(this);
    menu.setObjectName("ratioMenu");
    for (CMonitorChannel* a : linked) {
        for (CMonitorChannel* b : linked) {
            // Order matters in a ratio, so three linked monitors give 3 × 2 = 6 entries.
            if (a == b) continue;
            QAction* pair = menu.addAction("Ratio " + MonitorText(*a) + " / " + MonitorText(*b));
            pair->setCheckable(true);
            pair->setChecked(m_pRatio && a == m_pRatioA && b == m_pRatioB);
            // Choosing another pair keeps the current plain or percent setting.
            connect(pair, &QAction::triggered, this, [this, a, b] { ShowRatio(*a, *b, m_bRatioPercent); });
        }
    }
    menu.addSeparator();
    QAction* percent = menu.addAction("Ratio in %");
    percent->setCheckable(true);
    percent->setChecked(m_bRatioPercent);
    connect(percent, &QAction::toggled, this, [this](bool on) {
        m_bRatioPercent = on;
        update();
    });
    QAction* hide = menu.addAction("Hide Ratio");
    hide->setEnabled(m_pRatio != nullptr);
    connect(hide, &QAction::triggered, this, [this] { HideRatio(); });
    menu.exec(event->globalPos());
}

void CTabRealTime::mousePressEvent(QMouseEvent* event) {
    // "(Cancel)" on a band whose monitor is waited for stops the wait.
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < static_cast<int>(g_channels.size()); ++i) {
        const SRealTimeState s = CollectState(i);
        if (s.bReconnecting && RealTimeNoticeRect(s).contains(at)) {
            if (m_sendToFrame) {
                // The channel index travels as wParam. Without a frame sender the same message is
                // posted on the channel's own bus, or on the default bus if it has none.
                m_sendToFrame(WM_CANCEL_RECONNECT, static_cast<uintptr_t>(i), 0);
            } else {
                CMonitorChannel& ch = *g_channels[i];
                CFrameBus* bus = ch.m_pBus ? ch.m_pBus : &DefaultFrameBus();
                bus->PostMessage(WM_CANCEL_RECONNECT, static_cast<uintptr_t>(i), 0);
            }
        }
    }
    // The base class gets the click as well, even when it hit the cancel notice.
    CTabDialog::mousePressEvent(event);
}
