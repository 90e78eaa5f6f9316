/*
 * Publishes each live monitor through its own MQTT publisher and keeps the slow broker work off
 * the caller's thread. Follow compares the channels with m_entries and only posts jobs; a single
 * worker thread runs them in posting order as Begin and End. That order matters: a channel's old
 * publisher is unhooked before its replacement is hooked. m_lock guards the settings, the state
 * text, the count and the job queue, while m_entries belongs to Follow's thread and m_started to
 * the worker.
 */
#include "app/core/BrokerPublishing.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <set>

#include "app/core/StatisticsJson.h"
#include "monitor/DisplayState.h"
#include "monitor/MonitorChannel.h"
#include "platform/TimeText.h"

namespace {
// How long the last messages may take at the end: longer when the user
// switches publishing off than when the program closes.
constexpr double kDrainSeconds = 10.0;
constexpr double kDrainAtExitSeconds = 2.0;

std::string ConnectionKind(const CMonitorChannel& ch) {
    if (ch.OverTcp()) return "tcp";
    if (ch.OverBluetooth()) return "bluetooth";
    return "serial";
}
}  // namespace

// m_worker is declared last, so the lock, the queue and the flags exist before Run first touches
// them.
CBrokerPublishing::CBrokerPublishing() : m_worker([this] { Run(); }) {}

// The End jobs are queued before m_bStop is set, and Run returns only on an empty queue, so they
// all finish before the join. They lock and unhook the channels, so the channels must outlive this
// object.
CBrokerPublishing::~CBrokerPublishing() {
    for (auto& [channel, entry] : m_entries)
        Post([this, ch = channel, publisher = entry.publisher] {
            End(ch, publisher, "disconnected", kDrainAtExitSeconds);
        });
    // The publishers survive this: each queued job holds its own shared_ptr.
    m_entries.clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void CBrokerPublishing::Configure(bool enabled, const MqttSettings& settings) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bEnabled = enabled;
    m_settings = settings;
    // Follow compares this number with the one it last worked under, so a call with unchanged
    // settings restarts the publishers too.
    ++m_nGeneration;
    if (!enabled) m_strState = "Publishing is off.";
}

bool CBrokerPublishing::Enabled() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bEnabled;
}

std::string CBrokerPublishing::StateText() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_strState;
}

int CBrokerPublishing::Publishing() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nPublishing;
}

void CBrokerPublishing::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    // WaitIdle waits on the same condition variable; waking a single thread could pick it and
    // leave the worker asleep.
    m_wake.notify_all();
}

void CBrokerPublishing::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_bStop; });
        if (m_jobs.empty()) return;  // stopping, and every job done
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before the lock is released, otherwise WaitIdle would see an empty queue while the
        // last job still runs.
        m_bBusy = true;
        // Begin and End take m_lock themselves, and it is not recursive. Unlocked, a job that
        // waits for the broker does not hold up Post or Follow either.
        lock.unlock();
        job();
        lock.lock();
        m_bBusy = false;
        m_wake.notify_all();
    }
}

void CBrokerPublishing::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return m_jobs.empty() && !m_bBusy; });
}

void CBrokerPublishing::Follow(const std::vector<CMonitorChannel*>& channels) {
    bool enabled;
    MqttSettings settings;
    uint64_t generation;
    {
        // One snapshot serves the whole pass, so a Configure that comes meanwhile cannot mix old
        // and new settings.
        std::lock_guard<std::mutex> lock(m_lock);
        enabled = m_bEnabled;
        settings = m_settings;
        generation = m_nGeneration;
    }
    std::set<CMonitorChannel*> seen;
    for (CMonitorChannel* ch : channels) {
        seen.insert(ch);
        const std::string model = ch->m_strModelName.Get();
        // A monitor waited for after its link went stays published, as reconnecting.
        const bool away = ch->m_bReconnecting;
        const bool live = enabled && !model.empty() && (away || (ch->IsConnected() && !ch->m_bLinkLost));
        const std::string name = live ? MonitorTopicName(model, ch->GetHeadSerial()) : "";
        auto it = m_entries.find(ch);
        if (it != m_entries.end() && (!live || it->second.name != name || generation != m_nFollowed)) {
            // Ends the publisher: the link went, another monitor took the
            // channel, or the settings changed.
            const std::string state = ch->m_bLinkLost ? "lost" : "disconnected";
            // Follow does not wait for this, and the erased entry's publisher lives on in the job.
            // A monitor that replaced another on the channel gets its new entry in this same pass,
            // with Begin queued behind this End.
            Post([this, ch, publisher = it->second.publisher, state] { End(ch, publisher, state, kDrainSeconds); });
            m_entries.erase(it);
            it = m_entries.end();
        }
        // A monitor is published once its connection is complete: its
        // identity and settings are read when its stream starts.
        if (it == m_entries.end() && live && !ch->m_bStreamStopped) {
            nlohmann::json identity;
            identity["model"] = model;
            identity["head_name"] = ch->GetHeadName();
            identity["head_serial"] = ch->GetHeadSerial();
            identity["family"] = ch->m_nFamily.load();
            identity["version"] = ch->m_strVersion.Get();
            identity["firmware"] = ch->m_strFirmware.Get();
            identity["connection"] = ConnectionKind(*ch);
            identity["port"] = ch->m_strPortPath.Get();
            Entry entry;
            entry.name = name;
            entry.publisher = std::make_shared<CMqttPublisher>(settings, name, identity.dump());
            entry.publisher->m_onNotice = [this, name](const std::string& text) {
                if (m_onNotice) m_onNotice(name + ": " + text, false);
            };
            Post([this, ch, publisher = entry.publisher] { Begin(ch, publisher); });
            it = m_entries.emplace(ch, std::move(entry)).first;
        }
        if (it != m_entries.end()) {
            Entry& e = it->second;
            // Reconnecting takes precedence over stalled. A new entry starts with both flags
            // false, so a healthy monitor gets its first "connected" from Begin, not from here.
            const bool stalled = ch->m_bStalled && !away;
            if (stalled != e.stalled || away != e.reconnecting) {
                e.stalled = stalled;
                e.reconnecting = away;
                e.publisher->PublishStatus(away ? "reconnecting" : stalled ? "stalled" : "connected");
            }
        }
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        // The job still uses the channel after it has left the list, so its owner must keep it
        // until the job has run; AfterPending tells when.
        Post([this, ch = it->first, publisher = it->second.publisher] {
            End(ch, publisher, "disconnected", kDrainSeconds);
        });
        it = m_entries.erase(it);
    }
    // The snapshot's number, not the current one: if Configure moves 5 to 6 during this pass, 5 is
    // stored here and the next pass sees the difference and restarts.
    m_nFollowed = generation;
}

void CBrokerPublishing::Begin(CMonitorChannel* ch, const std::shared_ptr<CMqttPublisher>& publisher) {
    std::string why;
    // On failure no hook is set and m_started stays without the publisher. Its entry remains in
    // m_entries, so Follow makes no new attempt until the link, the topic name or the settings
    // change.
    if (publisher->Start(10.0, why) != MqttFailure::None) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_strState = why;
        }
        if (m_onNotice) m_onNotice(why, true);
        return;
    }
    publisher->PublishStatus(ch->m_bStalled ? "stalled" : "connected");
    // A raw pointer is enough for the hooks, because End clears them before its job gives up the
    // publisher.
    CMqttPublisher* p = publisher.get();
    {
        // Values come on the reader thread, under the processing lock.
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        ch->m_onSample = [p, ch](float value, float) {
            p->AddValue(std::chrono::system_clock::now(), DisplayedValue(*ch, value), ch->m_strUnit.Get());
        };
        ch->m_onStatisticsRunEnd = [p, ch](CStatistics& run) {
            nlohmann::json record = StatisticsJson(run, ch->m_nRealTimeStyle);
            record["time"] = FormatIsoLocalTime(std::chrono::system_clock::now());
            p->PublishStats(record.dump());
        };
    }
    m_started.insert(p);
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nPublishing;
    m_strState = "Publishing " + std::to_string(m_nPublishing) + (m_nPublishing == 1 ? " monitor" : " monitors") +
                 " to " + BrokerText(m_settings) + " under " + m_settings.prefix + "/";
}

void CBrokerPublishing::End(CMonitorChannel* ch, const std::shared_ptr<CMqttPublisher>& publisher,
                            const std::string& state, double drainSeconds) {
    // Makes End harmless after a failed Begin: there are no hooks to clear and m_nPublishing was
    // not raised.
    if (!m_started.erase(publisher.get())) return;  // it never reached the broker
    {
        // Samples are processed under this lock, so once it is held no hook is running, and none
        // can add a value after Stop.
        std::lock_guard<std::recursive_mutex> lock(ch->m_processLock);
        ch->m_onSample = nullptr;
        ch->m_onStatisticsRunEnd = nullptr;
    }
    const size_t left = publisher->Stop(state, drainSeconds);
    if (left > 0 && m_onNotice)
        m_onNotice(std::to_string(left) + " messages did not reach the MQTT broker before publishing ended: it was away",
                   false);
    std::lock_guard<std::mutex> lock(m_lock);
    --m_nPublishing;
    // When publishing was switched off, the text set by Configure stays.
    if (m_nPublishing == 0 && m_bEnabled) m_strState = "Publishing is on: no monitor is connected.";
}
