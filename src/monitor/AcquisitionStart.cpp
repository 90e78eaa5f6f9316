// Starting a recording: file name, header block, power writer.
#include <algorithm>

#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

bool StartAcquisition(CMonitorChannel& ch, int channelIndex) {
    ch.m_nAcqChannel = channelIndex;
    const int kind = GetAcquisitionKind(ch);
    if (kind == ACQ_NONE) return true;
    if (ch.m_bRecording) return true;
    std::string& file = kind == ACQ_POWER ? ch.m_strPowerFile : ch.m_strEnergyFile;
    CUserInterface& ui = (ch.m_pUi ? *ch.m_pUi : DefaultUserInterface());
    if (file.empty()) {
        std::string chosen;
        if (ui.AskSaveFileName("Acquisition file", "Acquisition files (*.acq *.csv *.txt)", chosen) &&
            !chosen.empty())
            file = chosen;
    }
    if (file.empty()) {
        ch.Report("Please select a file name for the acquisition.");
        return false;
    }
    if (kind == ACQ_POWER && ch.m_nAcqRate < 1) {
        ch.Report("Please enter a value between 1 and 1000");
        return false;
    }

    const CAcquisitionHeaderInfo info = CollectHeaderInfo(ch, channelIndex);
    CChannelProcessing& p = Processing(ch);
    // A writer that has not yet noticed an earlier stop is joined first,
    // without the lock it may be waiting for.
    p.m_recorder.StopWriter();
    bool ok;
    {
        Lock lock(ch.m_processLock);
        std::string head;
        if (kind == ACQ_POWER)
            head = FormatHeaderBlock(BuildPowerHeaderLines(info)) + FormatPowerTitles(PowerColumns(ch));
        else
            head = FormatHeaderBlock(BuildEnergyHeaderLines(info)) + FormatEnergyTitles(EnergyColumns(ch));
        ok = p.m_recorder.Open(file, head);
        if (ok) {
            const CClock& clock = (ch.m_pClock ? *ch.m_pClock : DefaultClock());
            ch.m_nAcqCount = 0;
            ch.m_fAcqProgress = 0.0f;
            ch.m_liAcqStart = clock.QueryPerformanceCounter();
            // The Second column counts from here for every family; frame lines
            // count their frames from the frame count at the start.
            ch.m_dwAcqStartTick = clock.GetTickCount();
            ch.m_nAcqStartFrame = ch.m_nFrameCount.load();
            ch.m_bRecording = true;
        }
    }
    ShowPendingMessages(ch);
    if (!ok) return false;
    if (kind == ACQ_POWER) p.m_recorder.StartWriter([&ch] { PowerWriterLoop(ch); });
    return true;
}

