// Zeroing the detector offset and switching the binary ("turbo") stream.
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"

void CMonitorChannel::Zero(bool set, bool restart) {
    // The monitor may pause its stream while it zeroes.
    const CStreamHold hold(*this);
    const int family = m_nFamily;
    const int head = m_nHeadType;
    const bool allRanges = head == HEAD_POWER_DBM || head == HEAD_POWER_RANGED;
    std::string command = set ? "*SOU" : "*COU";
    if (allRanges && set) command = family == FAMILY_MONOBOX ? "*SOU" : "*SDZ";
    if (family == FAMILY_HQZ) {
        if (!set && !restart) return;
        command = "*OFF";
    }
    if (!SendCommand(command))
        Report("Set zero offset failed. Please disconnect, connect and try again.");

    if (allRanges && m_bAutoScale && set) {
        Report(ChannelNotice::WaitBegin("Please wait...", "Wait for me to do my stuff..."));
        Report(ChannelNotice::WaitText("Zeroing all ranges."));
        const int steps = static_cast<int>(PauseMs(PauseStep::ZeroAllRanges, family) /
                                           std::max<uint32_t>(1, PauseMs(PauseStep::ZeroAllRangesSlice, family)));
        // Whether the user ended the wait is a question: it stays with the user interface.
        CUserInterface& ui = m_pUi ? *m_pUi : DefaultUserInterface();
        for (int k = 1; k <= steps; ++k) {
            PauseAfter(PauseStep::ZeroAllRangesSlice);
            Report(ChannelNotice::WaitProgress(std::min(k * 500 / steps, 100)));
            ui.PumpMessages();
            if (ui.WaitCancelled()) break;
        }
        Report(ChannelNotice::WaitEnd());
    } else if (set) {
        PauseAfter((Mode().dbm || m_bAutoScale) ? PauseStep::ZeroSetLong : PauseStep::ZeroSet);
    } else {
        PauseAfter(PauseStep::ZeroClear);
    }
    if (restart) SendCommand("*CAU");
    std::lock_guard<std::recursive_mutex> lock(m_processLock);
    if (m_pProcessing) m_pProcessing->ResetFilterRing();
}

void CMonitorChannel::ZeroAfterSettingsRead(bool set) {
    PauseAfter(PauseStep::ZeroReread);
    // No value is processed meanwhile: the serial reader waits for the read
    // to end, and TCP and Bluetooth text is kept as the reply. The processing
    // lock is not held, so the window paints on through the read.
    ReadSettingsByTransport();
    PauseAfter(PauseStep::ZeroReread);
    Zero(set, true);
}

bool CMonitorChannel::SetBinaryStream(bool on) {
    // The stream changes form: no value is due until the new one begins.
    const CStreamHold hold(*this);
    if (!SendCommand(on ? "*SS11" : "*SS10")) return false;
    PauseAfter(PauseStep::TurboSwitch);
    if (!SendCommand("*BAT1")) return false;
    PauseAfter(PauseStep::TurboBatch);
    const int family = m_nFamily;
    if (family == FAMILY_QUILLON || family == FAMILY_DUOBOX) {
        if (!SendCommand(on ? "*CEU" : "*CAU")) return false;
    } else {
        if (!SendCommand("*CAU")) return false;
    }
    m_bSettingsRead = true;
    return true;
}

TurboStart CMonitorChannel::StartTurbo() {
    TurboStart start;
    const int family = m_nFamily;
    if (family == FAMILY_HQZ || family == FAMILY_ZEFIR_HQZ || Mode().dbm) {
        start.result = TurboStart::Result::AutoRangeOnly;
        return start;
    }
    if (!m_bBinaryCapable) {
        start.result = TurboStart::Result::NoBinaryStream;
        return start;
    }
    if (m_bAutoScale) {
        int current = 0, lowest = 0, highest = 0;
        GetScaleLimits(current, lowest, highest);
        if (!SetScale(current, true)) {
            start.result = TurboStart::Result::RangeRefused;
            return start;
        }
        start.fixedRange = FormatRangeLabel(current) + m_strUnit.Get();
    }
    m_bBinaryStream = true;
    start.result = SetBinaryStream(true) ? TurboStart::Result::On : TurboStart::Result::NotTaken;
    return start;
}

bool CMonitorChannel::StopTurbo() {
    m_bBinaryStream = false;
    return SetBinaryStream(false);
}
