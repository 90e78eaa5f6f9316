// Waits on the user-interface thread that keep the window alive.
//
// The monitor exchanges run on the user-interface thread and are paced by
// sleeps. CUiWaitClock turns every such sleep into a wait in a local event
// loop: the window repaints and its timers run, while mouse and keyboard
// input is dropped (except in the wait dialog), so no second command can
// start in the middle of an exchange. An exchange that lasts longer than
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
// How many such waits are running on the stack (0 in the main event loop).
int UiWaitDepth();
// Runs fn from the event loop once no wait runs (at once when none does).
// Commands that would cut into a running exchange (closing the window, a
// link that went away, a scripted exit) go through here.
void RunWhenUiIdle(QObject* context, std::function<void()> fn);
