// Monitor sessions against the simulator: each owns its channel, bus and
// worker thread; many come and go in one process, several run at once, and
// every event names its session.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/core/MonitorSession.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"

namespace {
// Collects a session's events and lets a test wait for them.
class CEventLog {
public:
    void Add(const SessionEvent& e) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }
    // Waits (on the events, at most `seconds` of real time) until the
    // predicate over the events so far holds.
    bool WaitUntil(const std::function<bool(const std::vector<SessionEvent>&)>& done, double seconds = 30) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(m_events); });
    }
    std::vector<SessionEvent> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<SessionEvent> m_events;
};

size_t CountValues(const std::vector<SessionEvent>& events, int session) {
    size_t n = 0;
    for (const SessionEvent& e : events) n += e.kind == SessionEvent::Kind::Value && e.session == session;
    return n;
}

SimOptions Monitor(int family, CClock& clock) {
    SimOptions options;
    options.family = family;
    options.head = family == FAMILY_QUILLON ? "energy" : "power";
    options.clock = &clock;
    options.valuesPerSecond = 50;
    options.repRate = 50;
    return options;
}

TEST(MonitorSession, RequestsRunInOrderOnTheSessionsOwnThread) {
    CEventLog log;  // outlives the session: its worker may still be reporting
    CMonitorSession session;
    session.SetEventHandler([&](const SessionEvent& e) { log.Add(e); });
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::mutex lock;
    std::vector<uint64_t> numbers;
    for (int i = 0; i < 3; ++i)
        numbers.push_back(session.Request([&, i](CMonitorChannel&) {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            return 10 + i;
        }));
    EXPECT_EQ(session.Call([](CMonitorChannel&) { return 7; }), 7);  // after the three
    const auto events = log.Events();
    std::vector<std::pair<uint64_t, int>> done;
    for (const SessionEvent& e : events)
        if (e.kind == SessionEvent::Kind::Done) done.emplace_back(e.request, e.result);
    ASSERT_GE(done.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(done[i], std::make_pair(numbers[i], 10 + i));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    for (const SessionEvent& e : events) EXPECT_EQ(e.session, session.Id());
}

// Sessions come and go: a hundred in one process, each connected to its own
// simulated monitor, streaming, then closed and destroyed, with no thread or
// record left behind (the sanitizer builds run this too).
TEST(MonitorSession, AHundredSessionsOpenStreamAndCloseInOneProcess) {
    CScaledClock clock(0.1);
    std::set<int> ids;
    const int families[] = {FAMILY_TALVEN, FAMILY_QUILLON, FAMILY_MONOBOX, FAMILY_ZEFIR};
    for (int i = 0; i < 100; ++i) {
        const int family = families[i % 4];
        CPtySimulator sim(Monitor(family, clock));
        ASSERT_TRUE(sim.Start());
        CRecordingUserInterface ui;
        auto session = std::make_unique<CMonitorSession>(&clock, &ui);
        ids.insert(session->Id());
        CEventLog log;
        session->SetEventHandler([&](const SessionEvent& e) { log.Add(e); });
        const std::string path = sim.SlavePath();
        ASSERT_EQ(session->Call([&](CMonitorChannel&) { return session->OpenSerial(path, 115200) ? 1 : 0; }), 1)
            << "session " << i;
        EXPECT_EQ(session->Call([](CMonitorChannel& c) { return c.m_nFamily.load(); }), family);
        const int id = session->Id();
        ASSERT_TRUE(log.WaitUntil([&](const auto& events) { return CountValues(events, id) >= 3; })) << "session " << i;
        session->Call([&](CMonitorChannel&) {
            session->Close();
            return 0;
        });
        EXPECT_FALSE(session->Call([](CMonitorChannel& c) { return c.IsConnected() ? 1 : 0; }));
        session.reset();
        sim.Stop();
    }
    EXPECT_EQ(ids.size(), 100u);
}

// Two monitors at once: each session's values carry its own number, and
// closing one leaves the other streaming.
TEST(MonitorSession, TwoSessionsStreamSideBySide) {
    CScaledClock clock(0.2);
    CPtySimulator simA(Monitor(FAMILY_TALVEN, clock)), simB(Monitor(FAMILY_QUILLON, clock));
    ASSERT_TRUE(simA.Start());
    ASSERT_TRUE(simB.Start());
    CRecordingUserInterface ui;
    CEventLog log;  // outlives the sessions: their threads report until they go
    CMonitorSession a(&clock, &ui), b(&clock, &ui);
    a.SetEventHandler([&](const SessionEvent& e) { log.Add(e); });
    b.SetEventHandler([&](const SessionEvent& e) { log.Add(e); });
    // Both connect at the same time, each on its own thread.
    const std::string pathA = simA.SlavePath(), pathB = simB.SlavePath();
    a.Request([&](CMonitorChannel&) { return a.OpenSerial(pathA, 115200) ? 1 : 0; });
    b.Request([&](CMonitorChannel&) { return b.OpenSerial(pathB, 115200) ? 1 : 0; });
    ASSERT_TRUE(log.WaitUntil([&](const auto& events) {
        return CountValues(events, a.Id()) >= 5 && CountValues(events, b.Id()) >= 5;
    }));
    EXPECT_EQ(a.Call([](CMonitorChannel& c) { return c.m_nFamily.load(); }), FAMILY_TALVEN);
    EXPECT_EQ(b.Call([](CMonitorChannel& c) { return c.m_nFamily.load(); }), FAMILY_QUILLON);

    a.Call([&](CMonitorChannel&) {
        a.Close();
        return 0;
    });
    const size_t bBefore = CountValues(log.Events(), b.Id());
    ASSERT_TRUE(log.WaitUntil([&](const auto& events) { return CountValues(events, b.Id()) >= bBefore + 5; }));
    // Each monitor heard its own conversation only.
    bool aStopped = false;
    for (const SimLogEntry& entry : simA.Monitor().Log()) aStopped = entry.command == "*CSU";
    EXPECT_TRUE(aStopped) << "the closed session's monitor was told to stop last";
    const auto logB = simB.Monitor().Log();
    ASSERT_FALSE(logB.empty());
    EXPECT_NE(logB.back().command, "*CSU") << "the open session's monitor was told to stop";
}
}  // namespace

// An owner of two sessions (the window) takes every notice of both, each
// named after its own channel, as their workers report them.
TEST(MonitorSession, NoticesOfTwoSessionsNameTheirChannel) {
    CScaledClock clock(0.01);
    CRecordingUserInterface ui;
    std::mutex lock;
    std::vector<std::pair<const CMonitorChannel*, std::string>> notices;
    CMonitorSession a(&clock, &ui), b(&clock, &ui);
    for (CMonitorSession* s : {&a, &b}) {
        s->Channel().SetNoticeSink([&](const ChannelNotice& n) {
            std::lock_guard<std::mutex> hold(lock);
            notices.emplace_back(n.source, n.text);
        });
    }
    // No link: the commands fail on both workers at once.
    a.Request([](CMonitorChannel& c) { return c.SetMultiplier(2.0f) ? 1 : 0; });
    b.Request([](CMonitorChannel& c) { return c.SetSampleRate(0) ? 1 : 0; });
    a.Call([](CMonitorChannel& c) { return c.SetOffset(1.0f) ? 1 : 0; });
    b.Call([](CMonitorChannel&) { return 0; });
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> ofA, ofB;
    for (const auto& [source, text] : notices) {
        ASSERT_TRUE(source == &a.Channel() || source == &b.Channel());
        (source == &a.Channel() ? ofA : ofB).push_back(text);
    }
    EXPECT_EQ(ofA, (std::vector<std::string>{
                       "Set multiplier failed. Please disconnect, connect and try again.",
                       "Set offset failed. Please disconnect, connect and try again."}));
    EXPECT_EQ(ofB, std::vector<std::string>{"Please enter a value between 1 and 200"});
    EXPECT_TRUE(ui.Messages().empty());
}
