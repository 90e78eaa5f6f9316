/*
 * Records each incoming value as both raw and last value, then calls m_onSample, if set, still
 * holding the recursive lock.
 */
#include <mutex>

#include "monitor/MonitorChannel.h"

void CMonitorChannel::ProcessSample(float value) {
    std::lock_guard<std::recursive_mutex> lock(m_processLock);
    m_fLastRawValue = value;
    m_fLastValue = value;
    if (m_onSample) m_onSample(value, value);
}

void CMonitorChannel::OnQuillonZrTextValue() {}
