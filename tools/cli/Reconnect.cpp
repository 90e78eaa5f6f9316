// A serial or TCP monitor that goes away in the middle of a run (a knocked
// cable, a hub that resets, a network that drops) is waited for: when the
// same monitor comes back it gets its settings again, its stream resumes and
// the run goes on; the gap is reported.
#include <cstdio>
#include <string>

#include "app/core/Disconnect.h"
#include "app/core/Reconnect.h"
#include "cli/CliSession.h"
#include "monitor/Acquisition.h"
#include "monitor/MonitorChannel.h"
#include "platform/Interrupt.h"

std::vector<std::string>& CCliSession::Gaps() {
    static std::vector<std::string> gaps;
    return gaps;
}

bool CCliSession::TryReconnect(bool stalled) {
    CMonitorChannel& ch = Channel();
    if (!ch.m_bHoldOnLoss || m_options.reconnectSeconds <= 0 || s_bInterrupted) {
        ch.m_bHoldOnLoss = false;
        ch.m_bHoldOnStall = false;
        // A recording that held through a stall ends at its last measured line.
        if (stalled && ch.m_bAway) {
            ch.m_bAway = false;
            StopAcquisitionOnStall(ch, false);
        }
        ch.m_bAway = false;
        return false;
    }
    ReconnectTarget target;
    target.tcp = m_kind == "tcp";
    target.serialPath = m_serialPath;
    target.adapter = m_adapter;
    target.tcpAddress = m_options.tcp;
    target.reopenTcp = m_reopenTcp;
    CReconnect reconnect(ch, std::move(target), stalled);
    const std::string& name = reconnect.Name();
    const std::string lostAt = CReconnect::ClockText(reconnect.LostAt());
    const std::string wait = CReconnect::SecondsText(m_options.reconnectSeconds);
    std::fprintf(stderr,
                 stalled ? "Monitor %s silent at %s; opening it again, waiting up to %s for it on %s (Ctrl-C ends "
                           "the run).\n"
                         : "Monitor %s lost at %s; waiting up to %s for it to come back on %s (Ctrl-C ends the "
                           "run).\n",
                 name.c_str(), lostAt.c_str(), wait.c_str(), reconnect.Where().c_str());
    reconnect.DropLink();
    if (m_onAway) m_onAway(true);

    auto giveUp = [&](const std::string& why) {
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        // The run ends as a lost link (or a stall): the recording at its last real line.
        ch.m_bHoldOnLoss = false;
        ch.m_bHoldOnStall = false;
        ch.m_bAway = false;
        if (ch.IsConnected()) DisconnectChannel(ch, DisconnectSteps::Needed);
        if (stalled) {
            ch.m_bStalled = true;
            StopAcquisitionOnStall(ch, false);
        } else {
            ch.m_bLinkLost = true;
        }
        return false;
    };

    const CReconnect::Outcome outcome = reconnect.Run(m_options.reconnectSeconds);
    // The disconnection after Ctrl-C still runs in full.
    if (s_bInterrupted) SetInterrupted(false);
    switch (outcome) {
        case CReconnect::Outcome::Back: break;
        case CReconnect::Outcome::Cancelled: return giveUp({});
        case CReconnect::Outcome::TimedOut:
            return giveUp("Monitor " + name + " did not come back within " + wait + ".");
        case CReconnect::Outcome::Different:
            return giveUp("A different monitor (" + reconnect.OtherName() + ") answered on " + reconnect.AnsweredOn() +
                          " instead of " + name + ": the run is not resumed on it.");
        case CReconnect::Outcome::NoValues:
            return giveUp("Monitor " + name + " came back but sent no value in " +
                          CReconnect::SecondsText(CReconnect::kFirstValueSeconds) + ".");
    }
    if (!reconnect.NewPath().empty())
        std::fprintf(stderr, "The adapter %s is back on %s.\n", m_adapter.Describe().c_str(),
                     reconnect.NewPath().c_str());
    if (m_onAway) m_onAway(false);
    const std::string gap = reconnect.GapText();
    std::fprintf(stderr, "%s\n", gap.c_str());
    Gaps().push_back(gap);
    return true;
}
