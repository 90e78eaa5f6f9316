// The window's publishing to an MQTT broker: while it is switched on, every
// connected monitor is published (values, status, the statistics records),
// each by its own publisher. Connecting to the broker and draining its queue
// run on a thread of their own: the window's thread never waits here.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/MqttPublisher.h"

class CMonitorChannel;

class CBrokerPublishing {
public:
    CBrokerPublishing();
    // Ends every publisher (its last status, "disconnected", goes first).
    ~CBrokerPublishing();
    CBrokerPublishing(const CBrokerPublishing&) = delete;
    CBrokerPublishing& operator=(const CBrokerPublishing&) = delete;

    // Switches publishing on with these settings, or off; the monitors being
    // published start again under the new settings.
    void Configure(bool enabled, const MqttSettings& settings);
    bool Enabled() const;

    // Called often on the window's thread; never waits. Starts publishing a
    // channel once its monitor is connected and identified, tells the broker
    // when it stalls or comes back, and ends it when the link is lost or closed.
    void Follow(const std::vector<CMonitorChannel*>& channels);

    // Called on the publishing thread: what the user should learn. `failure`:
    // the broker could not be used at all (refused, unreachable, TLS), and
    // that monitor is not published; else the broker went away, came back,
    // or the queue overflowed. Set before Configure.
    std::function<void(const std::string& text, bool failure)> m_onNotice;
    // A line for the settings dialog: what is published where, or why not.
    std::string StateText() const;
    // Monitors published right now (connected to the broker or waiting for it).
    int Publishing() const;
    // Blocks until the publishing thread has nothing left to do (tests).
    void WaitIdle();
    // Runs `then` on the publishing thread once every job posted before it
    // has run (a channel's last statuses): its owner may then let it go.
    void AfterPending(std::function<void()> then) { Post(std::move(then)); }

private:
    struct Entry {
        std::string name;  // the monitor's topic name; another monitor on the channel is another entry
        std::shared_ptr<CMqttPublisher> publisher;
        bool stalled = false;
        bool reconnecting = false;
    };
    void Post(std::function<void()> job);
    void Run();
    // On the publishing thread: connects a channel's publisher and hooks it
    // to the channel's values; unhooks it and sends what is left.
    void Begin(CMonitorChannel* channel, const std::shared_ptr<CMqttPublisher>& publisher);
    void End(CMonitorChannel* channel, const std::shared_ptr<CMqttPublisher>& publisher, const std::string& state,
             double drainSeconds);

    mutable std::mutex m_lock;
    bool m_bEnabled = false;
    MqttSettings m_settings;
    uint64_t m_nGeneration = 0;  // counts Configure calls
    // The window's thread only: the publishers and the settings they were made with.
    std::map<CMonitorChannel*, Entry> m_entries;
    uint64_t m_nFollowed = 0;
    // The publishing thread only: publishers connected to their broker.
    std::set<CMqttPublisher*> m_started;
    std::string m_strState = "Publishing is off.";
    int m_nPublishing = 0;

    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_worker;
};
