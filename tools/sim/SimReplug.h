// Unplugging a running kestrava-sim and plugging it back, from outside: SIGUSR1 unplugs at
// once, SIGUSR2 plugs back at once, and a timer can do both (--unplug-after, --unplug-for,
// --unplug-every). The signals are blocked in every thread and taken with sigtimedwait.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

struct SimReplugPlan {
    double unplugAfter = -1;   // seconds from the start to the first unplug; < 0: none planned
    double unplugFor = 5;      // seconds away before the timer plugs back
    double unplugEvery = 0;    // seconds from each return to the next unplug; 0: once
    std::string returnSerial;  // head serial number after a return; empty: the same monitor
    bool verbose = false;      // say on stderr what happens
};

// The timer's plan: what it does next and when.
class CReplugTimer {
public:
    using Clock = std::chrono::steady_clock;
    enum Action { NONE, UNPLUG, REPLUG };

    CReplugTimer(const SimReplugPlan& plan, Clock::time_point start);
    Action Next() const { return m_next; }
    Clock::time_point When() const { return m_when; }
    // The next action was taken (or found nothing to do): plans the one after.
    void Advance();

private:
    SimReplugPlan m_plan;
    Action m_next = NONE;
    Clock::time_point m_when;
};

struct SimReplugHooks {
    std::function<void()> unplug;  // SIGUSR1 or the timer; a no-op when already away
    std::function<void()> replug;  // SIGUSR2 or the timer; a no-op when plugged in
    std::function<bool()> tick;    // every 200 ms at most; false ends the run
};

// Adds SIGUSR1 and SIGUSR2 to a set of signals to block.
void AddReplugSignals(sigset_t& signals);

// Runs until one of stopSignals arrives (or tick returns false), unplugging and plugging
// back on SIGUSR1, SIGUSR2 and the plan's timer. The caller has blocked stopSignals and
// the replug signals before starting any thread.
void RunWithReplug(const sigset_t& stopSignals, const SimReplugPlan& plan, const SimReplugHooks& hooks);
