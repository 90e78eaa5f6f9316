/*
 * Runs one session for each chosen monitor and keeps their states in vectors that share one index.
 * Construction splits the combined options into a copy per monitor; Connect opens the sessions in
 * order and names them once all are open. CheckLinks then takes monitors out of the run as their
 * links fail. EndTurbo belongs before DisconnectAll, while the link can still take its command.
 */
#include "cli/SeveralMonitors.h"

#include <cstdio>

#include "cli/MonitorNames.h"
#include "cli/Turbo.h"
#include "monitor/MonitorChannel.h"

CMonitorSet::CMonitorSet(const CliOptions& options) {
    for (const MonitorChoice& choice : options.monitors) {
        auto own = std::make_unique<CliOptions>(options);
        own->monitors.clear();
        own->port.clear();
        own->tcp.clear();
        own->demo.clear();
        own->ble.clear();
        own->bleGiven = false;
        switch (choice.kind) {
            case MonitorChoice::Kind::Port: own->port = choice.value; break;
            case MonitorChoice::Kind::Tcp: own->tcp = choice.value; break;
            case MonitorChoice::Kind::Demo: own->demo = choice.value; break;
            case MonitorChoice::Kind::Ble:
                own->ble = choice.value;
                own->bleGiven = true;
                break;
        }
        // The session holds on to this copy of the options. Moving the pointer into m_options
        // leaves the object itself in place.
        m_sessions.push_back(std::make_unique<CCliSession>(*own));
        m_options.push_back(std::move(own));
    }
    m_ended.assign(m_sessions.size(), false);
    m_turboOn.assign(m_sessions.size(), false);
}

CMonitorSet::~CMonitorSet() {
    // The sessions go before the options they hold on to.
    DisconnectAll();
    m_sessions.clear();
}

int CMonitorSet::Connect(const std::function<void(CCliSession&)>& before) {
    std::vector<std::string> names;
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        CCliSession& session = *m_sessions[i];
        if (before) before(session);
        const int result = session.Connect();
        if (result != EXIT_OK) {
            // The others are let go of as a run of one would be.
            for (size_t j = 0; j < i; ++j) m_sessions[j]->Disconnect();
            return result;
        }
        CMonitorChannel& ch = session.Channel();
        names.push_back(MonitorLabel(ch.m_strModelName, ch.GetHeadSerial(), ch.m_strPortPath));
    }
    // The labels are made unique as a set, so this waits for the last monitor; a failed Connect
    // leaves m_names as it was.
    m_names = UniqueNames(names);
    for (size_t i = 0; i < m_sessions.size(); ++i) m_sessions[i]->SetName(m_names[i]);
    return EXIT_OK;
}

bool CMonitorSet::CheckLinks(const std::function<void(size_t, bool)>& end) {
    bool all = true;
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_ended[i]) continue;
        CCliSession& session = *m_sessions[i];
        if (session.LinkLost()) {
            // The mark follows the callback, so Ended(i) is still false inside it.
            end(i, true);
            m_ended[i] = true;
        } else if (session.Stalled()) {
            end(i, false);
            m_ended[i] = true;
        } else {
            all = false;
        }
    }
    return all;
}

void CMonitorSet::DisconnectAll() {
    for (auto& session : m_sessions) session->Disconnect();
}

void CMonitorSet::EndTurbo(size_t i) {
    if (!m_turboOn[i]) return;
    // The mark is dropped first, so a second call sends nothing even when this command fails.
    m_turboOn[i] = false;
    if (!m_sessions[i]->LinkLost() && !TurboOff(m_sessions[i]->Channel()))
        std::fprintf(stderr, "%s: the monitor did not take the command that ends turbo\n", m_names[i].c_str());
}

void CMonitorSet::EndAllTurbo() {
    for (size_t i = 0; i < m_sessions.size(); ++i) EndTurbo(i);
}
