// The main frame's handling of the private messages, without any window
// system: the desktop application and the command-line tool both install it
// on the frame bus. The GUI adds repainting through m_onRepaint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "monitor/BinarySample.h"

class CClock;
class CFrameBus;
class CMonitorChannel;

class CFrameDispatch {
public:
    using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

    explicit CFrameDispatch(CClock* clock = nullptr);

    // Installs Handle() as the bus's handler.
    void Install(CFrameBus& bus);
    // Marks the stream's value messages direct on a bus with a dispatcher
    // thread: the reader and transport threads process their values at once
    // and never wait for the window; a repaint is only requested.
    static void MarkStreamDirect(CFrameBus& bus);
    // Dispatches one message; unknown numbers are ignored (returns 0).
    intptr_t Handle(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Adds or replaces the handler of a message number (subsystems register theirs).
    void SetHandler(uint32_t msg, MessageHandler handler);

    // Sample intake of a 9-byte frame record; overrange gives ten times the
    // full scale of the last range.
    void OnBinarySample(const BinarySampleRecord& record, bool overrange, bool clampAux);
    // Batch intake of up to 5000 6-byte frame records.
    void OnBinaryBatch(const FrameBatch& batch, size_t count);

    // Requests a repaint when more than 300 ms passed since the last one;
    // returns true when it did. Also refreshes the zero state. Any thread:
    // m_onRepaint runs on the thread that wins the request.
    bool RepaintDisplays();
    // Zero state of a channel: MONOBOX offset set, HQZ device mode set.
    static bool ChannelZeroState(CMonitorChannel& channel);

    // A session's own dispatch serves its one channel, whatever the registry
    // holds; unbound, the dispatch serves the registry's first entry.
    void BindChannel(CMonitorChannel* channel) { m_pBound = channel; }
    CMonitorChannel* BoundChannel() const { return m_pBound; }

    std::function<void()> m_onRepaint;
    // Called for each QUILLON-ZR frame with its auxiliary value (acquisition frame lines).
    std::function<void(CMonitorChannel&, float)> m_onFrameLine;
    std::atomic<bool> m_bZeroState{false};
    std::atomic<uint32_t> m_dwLastRepaint;

private:
    // The bound channel, or the registry's first entry.
    CMonitorChannel* ServedChannel() const;

    CClock* m_pClock;
    CMonitorChannel* m_pBound = nullptr;
    std::mutex m_handlersLock;  // guards m_handlers
    std::map<uint32_t, MessageHandler> m_handlers;
    std::unique_ptr<FrameBatch> m_batchCopy;  // the frame works on a copy of the batch
};
