/*
 * Turns the calling thread into a loop that sleeps in sigtimedwait and wakes for a signal, for the
 * next planned action or for the tick. The timer only holds the plan: RunWithReplug reads its next
 * action and time, moves it on and then calls the matching hook. Signals call the same hooks but
 * leave the plan as it is. Hooks run one after another on the calling thread, so a slow one delays
 * whatever comes next.
 */
#include "sim/SimReplug.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {
CReplugTimer::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<CReplugTimer::Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

CReplugTimer::CReplugTimer(const SimReplugPlan& plan, Clock::time_point start) : m_plan(plan) {
    // Zero is a valid unplugAfter and is due at once. With unplugAfter -1 and unplugEvery 10 the
    // first unplug falls 10 s after the start.
    if (plan.unplugAfter >= 0) {
        m_next = UNPLUG;
        m_when = start + Seconds(plan.unplugAfter);
    } else if (plan.unplugEvery > 0) {
        m_next = UNPLUG;
        m_when = start + Seconds(plan.unplugEvery);
    }
}

void CReplugTimer::Advance() {
    // Counted from the planned time, so that a late wake-up does not shift the rest.
    if (m_next == UNPLUG) {
        m_next = REPLUG;
        // With unplugAfter 3, unplugFor 5 and unplugEvery 10 the monitor leaves at 3 s, returns at
        // 8, leaves at 18 and returns at 23.
        m_when += Seconds(m_plan.unplugFor);
    } else if (m_next == REPLUG && m_plan.unplugEvery > 0) {
        m_next = UNPLUG;
        m_when += Seconds(m_plan.unplugEvery);
    } else {
        m_next = NONE;
    }
}

void AddReplugSignals(sigset_t& signals) {
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
}

void RunWithReplug(const sigset_t& stopSignals, const SimReplugPlan& plan, const SimReplugHooks& hooks) {
    using Clock = CReplugTimer::Clock;
    sigset_t signals = stopSignals;
    AddReplugSignals(signals);
    CReplugTimer timer(plan, Clock::now());
    const auto tickPeriod = std::chrono::milliseconds(200);
    for (;;) {
        const auto now = Clock::now();
        auto until = now + tickPeriod;
        if (timer.Next() != CReplugTimer::NONE) until = std::min(until, timer.When());
        // A planned time already past would give a negative timeout, which sigtimedwait refuses
        // with EINVAL, and that would end the run below.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(until - now, Clock::duration::zero()));
        const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                               static_cast<long>(wait.count() % 1000000000)};
        const int signal = sigtimedwait(&signals, nullptr, &timeout);
        if (signal == SIGUSR1) {
            if (hooks.unplug) hooks.unplug();
        } else if (signal == SIGUSR2) {
            if (hooks.replug) hooks.replug();
        } else if (signal > 0) {
            return;  // a stop signal
        } else if (errno != EAGAIN && errno != EINTR) {
            // A timeout (EAGAIN) or an interrupted wait (EINTR) goes on to the timer and the tick
            // instead.
            return;
        }
        if (timer.Next() != CReplugTimer::NONE && Clock::now() >= timer.When()) {
            const auto action = timer.Next();
            timer.Advance();
            if (action == CReplugTimer::UNPLUG && hooks.unplug) hooks.unplug();
            if (action == CReplugTimer::REPLUG && hooks.replug) hooks.replug();
        }
        if (hooks.tick && !hooks.tick()) return;
    }
}
