// Several monitors in one run of the command-line tool ("--port A --port B",
// "--demo TALVEN --tcp HOST", …): one CCliSession each, connected in the
// order given, named for the output, and ended one by one when a link is
// lost or a stream falls silent while the others go on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSession.h"

// True when the command line names two or more monitors.
inline bool SeveralMonitors(const CliOptions& options) { return options.monitors.size() > 1; }

class CMonitorSet {
public:
    // One session per monitor the options name, each with its own copy of
    // the options holding only its own connection.
    explicit CMonitorSet(const CliOptions& options);
    ~CMonitorSet();
    CMonitorSet(const CMonitorSet&) = delete;
    CMonitorSet& operator=(const CMonitorSet&) = delete;

    // Connects each monitor in turn (`before` runs on each session first)
    // and names them. A monitor that cannot be connected ends it: those
    // already connected are disconnected, and its exit code is returned
    // (its message was printed).
    int Connect(const std::function<void(CCliSession&)>& before = nullptr);

    size_t Size() const { return m_sessions.size(); }
    CCliSession& Session(size_t i) { return *m_sessions[i]; }
    CMonitorChannel& Channel(size_t i) { return m_sessions[i]->Channel(); }
    const std::string& Name(size_t i) const { return m_names[i]; }
    const std::vector<std::string>& Names() const { return m_names; }

    // A monitor's run is over: its link lost or its stream silent for good
    // (after waiting for it with --reconnect), or it was stopped.
    bool Ended(size_t i) const { return m_ended[i]; }
    // Looks at every monitor still running; one whose link is lost or whose
    // stream stalled for good (LinkLost(), Stalled(): with --reconnect it is
    // waited for first, while the others go on) has `end` called, which ends
    // its run and says so (EndOnLinkLost, EndOnStall), and is marked ended.
    // True when every monitor has ended.
    bool CheckLinks(const std::function<void(size_t, bool lost)>& end);
    // Marks a monitor's run over (it got all it was asked for): its link is
    // no longer looked at.
    void MarkEnded(size_t i) { m_ended[i] = true; }
    // The exit code of the first monitor that was lost (6) or fell silent
    // (7); EXIT_OK when none did.
    int LostCode() const { return m_lostCode; }
    void SetLostCode(int code) {
        if (m_lostCode == EXIT_OK) m_lostCode = code;
    }
    // Disconnects every monitor still connected.
    void DisconnectAll();
    // Turbo of a monitor: marked on once switched on; EndTurbo switches it
    // off (while its link is there to take it) once, whatever ends its run;
    // ForgetTurbo drops the mark of a monitor whose run ended another way.
    void MarkTurboOn(size_t i) { m_turboOn[i] = true; }
    void EndTurbo(size_t i);
    void EndAllTurbo();
    void ForgetTurbo(size_t i) { m_turboOn[i] = false; }

private:
    std::vector<std::unique_ptr<CliOptions>> m_options;  // each session holds on to its own
    std::vector<std::unique_ptr<CCliSession>> m_sessions;
    std::vector<std::string> m_names;
    std::vector<bool> m_ended;
    std::vector<bool> m_turboOn;
    int m_lostCode = EXIT_OK;
};
