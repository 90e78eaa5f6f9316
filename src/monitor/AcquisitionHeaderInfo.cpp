// Fills the header block's facts from the channel's identity and settings texts.
#include "monitor/Acquisition.h"
#include "monitor/MonitorChannel.h"

// Takes no lock itself: StartAcquisition calls it before acquiring m_processLock and then builds
// the header block from this copy.
CAcquisitionHeaderInfo CollectHeaderInfo(CMonitorChannel& ch, int channelIndex) {
    CAcquisitionHeaderInfo info;
    info.nChannelIndex = channelIndex;
    info.bConnected = ch.IsConnected();
    info.nFamily = ch.m_nFamily;
    // A disconnected channel leaves these fields as the struct initialises them, while the
    // settings further down are copied either way.
    if (info.bConnected) {
        info.strPortPath = ch.m_strPortPath;
        info.strModelName = ch.m_strModelName;
        info.strVersion = ch.m_strVersion;
        info.strHeadName = ch.GetHeadName();
        info.strHeadSerial = ch.GetHeadSerial();
        info.strRangeMinText = ch.GetRangeMinText();
        info.strRangeMaxText = ch.GetRangeMaxText();
        info.fMultiplier = ch.m_fMultiplier;
        info.strOffsetText = ch.GetOffsetText();
        info.strWavelengthText = ch.GetWavelengthText();
        info.strModeName = ch.GetModeName();
        info.strTriggerText = ch.GetTriggerText();
    }
    // Settings of both kinds go in; StartAcquisition picks the power or the energy header lines by
    // acquisition kind, so nothing is filtered here.
    info.nRate = ch.m_nAcqRate;
    info.nDays = ch.m_nAcqDays;
    info.nHours = ch.m_nAcqHours;
    info.nMinutes = ch.m_nAcqMinutes;
    info.nSeconds = ch.m_nAcqSeconds;
    info.nPulseDecimation = ch.m_nPulseDecimation;
    info.nPulseTotal = ch.m_nPulseTotal;
    return info;
}
