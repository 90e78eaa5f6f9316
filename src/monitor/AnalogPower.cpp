// The analog output full scale of the interface boxes and the battery state
// of charge of Bluetooth monitors.
#include <cstdio>
#include <mutex>

#include "monitor/ChannelTransport.h"
#include "monitor/CommandExchange.h"
#include "monitor/MeasureSettings.h"
#include "monitor/MonitorChannel.h"
#include "platform/CLocale.h"
#include "platform/UserInterface.h"

// Text ahead of the first "State" is skipped, so "xxState of charge (SOC)= 87.5" gives "87.5 %". A
// reply that does not match, an empty one included, gives "0.0 %".
std::string ParseStateOfCharge(const std::string& reply) {
    const size_t at = reply.find("State");
    const std::string text = at == std::string::npos ? reply : reply.substr(at);
    float soc = 0.0f;
    const CLocaleC cNumbers;
    if (std::sscanf(text.c_str(), "State of charge (SOC)= %f", &soc) != 1) soc = 0.0f;
    return StrPrintf("%.1f %%", static_cast<double>(soc));
}

void CMonitorChannel::SetAnalogOutput() {
    if (!m_pUi) return;
    // Only entry 0 of the registry is ever connected, so its family is this one's.
    if (m_nFamily == FAMILY_DUOBOX) {
        // The dialog edits copies, so a cancelled one leaves the stored values and the monitor as
        // they were.
        float maxMeasurement = m_fAnalogMaxMeasurement;
        float maxVoltage = m_fAnalogMaxVoltage;
        if (!m_pUi->AskAnalogOut(maxMeasurement, maxVoltage)) return;
        m_fAnalogMaxMeasurement = maxMeasurement;
        m_fAnalogMaxVoltage = maxVoltage;
        SendCommand("*AOB" + FormatCommandNumber(maxMeasurement));
        PauseAfter(PauseStep::AnalogOutput);
        SendCommand("*SFS" + FormatCommandNumber(maxVoltage));
        PauseAfter(PauseStep::AnalogOutput);
        return;
    }
    float fullScale = m_regs.m_fAnalogFullScale();
    if (!m_pUi->AskNumber("2.0475V for a measurement of ...", fullScale)) return;
    SendCommand("*AOB" + FormatCommandNumber(fullScale));
    // Taken only now, so that m_processLock is not held while the user answers the dialog.
    std::lock_guard<std::recursive_mutex> lock(m_processLock);
    m_regs.m_fAnalogFullScale() = fullScale;
}

// The busy flag spans the request, the pause and the pick-up of the reply. Without a link nothing
// is sent, but the pause and the parsing still run.
std::string CMonitorChannel::GetStateOfCharge() {
    if (!OverBluetooth()) return "N/A";
    m_bBluetoothBusy = true;
    // The local shared_ptr keeps the transport alive until SendText returns.
    if (const std::shared_ptr<CChannelTransport> link = m_pBleLink) link->SendText("*QSO");
    PauseAfter(PauseStep::StateOfChargeBle);
    const std::string reply = TakeBluetoothReply();
    m_bBluetoothBusy = false;
    return ParseStateOfCharge(reply);
}
