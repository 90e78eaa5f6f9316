// Waits on the user-interface thread that keep the window alive.
//
// The window's exchanges with its monitors run on the monitors' workers
// (CMainFrame::RunExchange); while one runs, the user-interface thread stays
// in its event loop with user input held (BeginUiExchange). What still
// pauses on the user-interface thread (the serial dialog's scan, the joins of
// connection workers) goes through CUiWaitClock, which turns every such pause
// into a wait in a local event loop: the window repaints and its timers run,
// while mouse and keyboard input is dropped (except in the wait dialog), so
// no second command can start in the middle. A wait that lasts longer than
// half a second shows the wait dialog.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/Clock.h"

class CQtUserInterface;
class QObject;
class QTimer;

class CUiWaitClock : public CClock {
public:
    // base keeps the time; ui shows the wait dialog of long exchanges (may be null).
    explicit CUiWaitClock(CClock& base, CQtUserInterface* ui = nullptr);
    ~CUiWaitClock() override;

    void Sleep(uint32_t ms) override;
    void SleepMicroseconds(uint64_t us) override;
    uint32_t GetTickCount() const override { return m_base.GetTickCount(); }
    int64_t QueryPerformanceCounter() const override { return m_base.QueryPerformanceCounter(); }
    int64_t QueryPerformanceFrequency() const override { return m_base.QueryPerformanceFrequency(); }
    double Scale() const override { return m_base.Scale(); }

    // An exchange longer than this shows the wait dialog.
    static constexpr int kWaitDialogDelayMs = 500;

private:
    void BusyWait(int realMs);

    CClock& m_base;
    QPointer<CQtUserInterface> m_pUi;
    QElapsedTimer m_busy;       // since the first wait of the running exchange
    std::unique_ptr<QTimer> m_pIdleWatch;
};

// True on the thread that runs the windows.
bool IsUiThread();
// Waits realMs milliseconds on the user-interface thread in a local event
// loop that repaints and runs timers but drops user input outside the wait
// dialog.
void WaitOnUiThread(int realMs);
// Waits, as WaitOnUiThread, until done() holds: the loop sleeps until an
// event comes, runs eachTurn (may be empty) after each, and looks again.
// Whoever makes done() hold from another thread calls WakeUiThread() after.
void WaitOnUiThreadUntil(const std::function<bool()>& done, const std::function<void()>& eachTurn);
// Wakes a WaitOnUiThreadUntil (any thread).
void WakeUiThread();
// How many such waits are running on the stack, plus the exchanges running
// on monitors' workers (0 when the window is idle).
int UiWaitDepth();
// An exchange runs on a monitor's worker while this thread stays in its main
// event loop: user input is dropped and what waits for idleness waits for
// its end, as during a wait, but nothing runs nested.
void BeginUiExchange();
void EndUiExchange();
int UiExchanges();
// Runs fn from the event loop once no wait runs (at once when none does).
// Commands that would cut into a running exchange (closing the window, a
// link that went away, a scripted exit) go through here.
void RunWhenUiIdle(QObject* context, std::function<void()> fn);
