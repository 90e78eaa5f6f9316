// Messages from the dongle that are outside the protocol tables. A dongle
// that sends garbage would otherwise print a line per packet without end, so
// the first message of each class/id pair is shown, for a few pairs only;
// the others are counted and summed up at most once a minute, and when the
// dongle closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CBgapiUnknownReport {
public:
    static constexpr size_t kKindsShown = 8;
    static constexpr uint32_t kSummaryEveryMs = 60000;

    // Counts one message; returns the line to show now ("ERROR: Message not
    // found:C:I" for a new pair, or a summary), empty when there is none.
    std::string Note(uint8_t cls, uint8_t id, uint32_t nowMs);
    // The summary of the messages not shown yet, then none are pending;
    // empty when there are none.
    std::string Flush();
    void Reset();

    size_t Count() const;    // every message counted since the reset
    size_t Pending() const;  // counted, neither shown nor summed up yet

private:
    std::string SummaryLocked();

    mutable std::mutex m_lock;  // the dongle reader notes, the closing thread flushes
    std::vector<uint16_t> m_shownKinds;
    size_t m_nCount = 0;
    size_t m_nPending = 0;
    uint32_t m_nLastLineMs = 0;
};
