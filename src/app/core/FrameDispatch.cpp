/*
 * Routes frame messages to handlers by number and turns binary records into channel values. Single
 * records and batches both end in OnBinarySample, which scales the value, passes it to the served
 * channel and asks for a repaint. RepaintDisplays limits those requests across threads, so values
 * may come far faster than the display is redrawn.
 */
#include "app/core/FrameDispatch.h"

#include <algorithm>

#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "processing/UnitRanges.h"

CFrameDispatch::CFrameDispatch(CClock* clock)
    : m_pClock(clock ? clock : &DefaultClock()), m_batchCopy(std::make_unique<FrameBatch>()) {
    // Counts as a repaint just done: the first real one comes more than 300 ms after construction.
    m_dwLastRepaint = m_pClock->GetTickCount();
    auto repaint = [this](uintptr_t, intptr_t) -> intptr_t {
        RepaintDisplays();
        return 0;
    };
    m_handlers[WM_SAMPLE_ARRIVED] = repaint;
    m_handlers[WM_STATUS_SAMPLE_ARRIVED] = repaint;
    m_handlers[WM_BINARY_SAMPLE] =
        PayloadHandler<WM_BINARY_SAMPLE>([this](uintptr_t w, const BinarySampleRecord& record) {
            OnBinarySample(record, w != 0, true);
            return intptr_t{0};
        });
    m_handlers[WM_BINARY_SAMPLE_PLAIN] =
        PayloadHandler<WM_BINARY_SAMPLE_PLAIN>([this](uintptr_t, const BinarySampleRecord& record) {
            OnBinarySample(record, false, true);
            return intptr_t{0};
        });
    m_handlers[WM_BINARY_SAMPLE_BATCH] =
        PayloadHandler<WM_BINARY_SAMPLE_BATCH>([this](uintptr_t count, const FrameBatch& batch) {
            OnBinaryBatch(batch, count);
            return intptr_t{0};
        });
}

void CFrameDispatch::Install(CFrameBus& bus) {
    bus.SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) { return Handle(msg, w, l); });
}

void CFrameDispatch::MarkStreamDirect(CFrameBus& bus) {
    bus.SetDirect({WM_SAMPLE_ARRIVED, WM_STATUS_SAMPLE_ARRIVED, WM_BINARY_SAMPLE, WM_BINARY_SAMPLE_PLAIN,
                   WM_BINARY_SAMPLE_BATCH, WM_SOCKET_DATA, WM_ETHERNET_VALUE_LINE, WM_BLE_VALUE_LINE,
                   WM_BLE_ADC_LINE});
}

// Messages arrive on the reader and transport threads while the user-interface
// thread may still add handlers: the table is read and changed under its lock,
// and a handler runs outside it (it may send messages or add handlers itself).
intptr_t CFrameDispatch::Handle(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // A copy, so replacing the handler meanwhile does not destroy the one being run.
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_handlersLock);
        const auto it = m_handlers.find(msg);
        if (it == m_handlers.end()) return 0;
        handler = it->second;
    }
    return handler(wParam, lParam);
}

void CFrameDispatch::SetHandler(uint32_t msg, MessageHandler handler) {
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_handlers[msg] = std::move(handler);
}

CMonitorChannel* CFrameDispatch::ServedChannel() const {
    if (m_pBound) return m_pBound;
    return g_channels.empty() ? nullptr : g_channels[0];
}

void CFrameDispatch::OnBinarySample(const BinarySampleRecord& record, bool overrange, bool clampAux) {
    // The range indexes the unit table below, so a record outside it is dropped, an overrange one
    // included.
    if (record.range < 0 || record.range >= UNIT_RANGE_COUNT) return;
    CMonitorChannel* channel = ServedChannel();
    if (!channel) return;
    const auto& rows = UnitRanges();
    // The record holds a fraction of its range's full scale: with a limit of 2.0, a value of 0.25
    // gives 0.5. On overrange the record's own value is ignored.
    const float value = overrange ? 10.0f * rows[41].limit : rows[record.range].limit * record.value;
    channel->ProcessSample(value);
    if (channel->m_nFamily == FAMILY_QUILLON_ZR) {
        channel->m_nFrameCount++;
        if (m_onFrameLine) {
            // With clampAux, 9.5 passes and 12 becomes 0, not 10. Batch records pass their
            // auxiliary value unchanged.
            const float aux = clampAux ? (record.timeOrRate < 10 ? record.timeOrRate : 0.0f) : record.timeOrRate;
            m_onFrameLine(*channel, aux);
        }
    }
    RepaintDisplays();
}

void CFrameDispatch::OnBinaryBatch(const FrameBatch& batch, size_t count) {
    // A count that exactly fills the buffer is reported as well, though all its records are
    // processed; beyond that the surplus is cut off, which keeps the copy within both arrays.
    if (count >= FRAME_BATCH_SIZE) {
        if (CMonitorChannel* channel = ServedChannel()) channel->Report("Overflow");
        count = FRAME_BATCH_SIZE;
    }
    std::copy_n(batch.begin(), count, m_batchCopy->begin());
    for (size_t i = 0; i < count; ++i) OnBinarySample((*m_batchCopy)[i], false, false);
}

bool CFrameDispatch::ChannelZeroState(CMonitorChannel& channel) {
    switch (channel.m_nFamily.load()) {
        case FAMILY_MONOBOX: return static_cast<float>(channel.m_regs.m_fDevOffset()) != 0.0f;
        case FAMILY_HQZ:
        case FAMILY_ZEFIR_HQZ: return static_cast<int>(channel.m_regs.m_nDeviceMode()) != 0;
        default: return false;
    }
}

bool CFrameDispatch::RepaintDisplays() {
    const uint32_t now = m_pClock->GetTickCount();
    uint32_t last = m_dwLastRepaint.load();
    // Values of several threads may ask at once: one of them wins the repaint.
    do {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x64 it gives
        // 356, so the repaint is due. A thread that loses the exchange gets the winner's time in
        // `last` and tests again; with the same tick the difference is 0 and it returns false.
        if (now - last <= 300) return false;
    } while (!m_dwLastRepaint.compare_exchange_weak(last, now));
    if (m_onRepaint) m_onRepaint();
    // Refreshed only with a granted repaint and after the callback, so the zero state can lag the
    // channel by the same 300 ms or more.
    if (CMonitorChannel* channel = ServedChannel()) m_bZeroState = ChannelZeroState(*channel);
    return true;
}
