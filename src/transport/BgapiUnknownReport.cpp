/*
 * Decides which unknown messages earn a line of their own and folds the others into a periodic
 * count. Note runs for each message and returns the text to print, if any; Flush hands out
 * whatever is still pending at the end. The public methods defined here take the lock, and
 * SummaryLocked relies on its caller holding it.
 */
#include "transport/BgapiUnknownReport.h"

#include <algorithm>
#include <cstdio>

std::string CBgapiUnknownReport::Note(uint8_t cls, uint8_t id, uint32_t nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nCount;
    // Class and id in one key: class 6, id 9 becomes 0x0609.
    const auto kind = static_cast<uint16_t>(cls << 8 | id);
    const bool shown =
        std::find(m_shownKinds.begin(), m_shownKinds.end(), kind) != m_shownKinds.end();
    // Once eight pairs have been shown, a new pair is counted as pending just like a repeat.
    if (!shown && m_shownKinds.size() < kKindsShown) {
        m_shownKinds.push_back(kind);
        // A shown line also restarts the minute before the next summary.
        m_nLastLineMs = nowMs;
        char text[48];
        std::snprintf(text, sizeof text, "ERROR: Message not found:%d:%d", cls, id);
        return text;
    }
    ++m_nPending;
    // Tick differences are taken modulo 2^32, so the wrap of the tick does not matter.
    if (static_cast<uint32_t>(nowMs - m_nLastLineMs) < kSummaryEveryMs) return {};
    m_nLastLineMs = nowMs;
    return SummaryLocked();
}

std::string CBgapiUnknownReport::Flush() {
    std::lock_guard<std::mutex> lock(m_lock);
    return SummaryLocked();
}

std::string CBgapiUnknownReport::SummaryLocked() {
    if (m_nPending == 0) return {};
    char text[128];
    std::snprintf(
        text, sizeof text,
        "ERROR: Message not found: %zu more %s outside the protocol tables, not shown one by one",
        m_nPending, m_nPending == 1 ? "message" : "messages");
    m_nPending = 0;
    return text;
}

void CBgapiUnknownReport::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shownKinds.clear();
    m_nCount = 0;
    m_nPending = 0;
    m_nLastLineMs = 0;
}

size_t CBgapiUnknownReport::Count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nCount;
}

size_t CBgapiUnknownReport::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nPending;
}
