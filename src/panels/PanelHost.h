// What a settings page asks of the window that holds it: the main frame
// implements it. A page on its own (detached, or in a test) has no host and
// does without.
#pragma once

#include <QWidget>
#include <functional>

class CMonitorChannel;

// An exchange with a monitor: runs with its channel, returns its result.
using ExchangeWork = std::function<int(CMonitorChannel&)>;
// What follows an exchange on the window's thread, with its result.
using ExchangeThen = std::function<void(int)>;

class CPanelHost {
public:
    // Runs work on the worker of channel's monitor, never on this thread;
    // then(result) runs on this thread once it has ended.
    virtual void RunExchange(CMonitorChannel& channel, ExchangeWork work, ExchangeThen then) = 0;
    // Repaints the display tabs at once (a display setting changed).
    virtual void InvalidateDisplays() = 0;
    // Brings the ribbon and the displays up to date after a new connection.
    virtual void RefreshAfterConnect() = 0;
    // Brings a display tab (a DisplayKind) to front in the display bar.
    virtual void ShowDisplayPage(int kind) = 0;

protected:
    ~CPanelHost() = default;
};

// The host of the window that holds widget, or null.
inline CPanelHost* PanelHostOf(QWidget* widget) {
    return widget ? dynamic_cast<CPanelHost*>(widget->window()) : nullptr;
}

// An exchange of a page: on the monitor's worker through the window that
// holds the page; a page without a window (detached, in a test) runs it and
// then at once.
inline void RunPageExchange(QWidget* page, CMonitorChannel& channel, ExchangeWork work, ExchangeThen then = {}) {
    if (CPanelHost* host = PanelHostOf(page)) {
        host->RunExchange(channel, std::move(work), std::move(then));
        return;
    }
    const int result = work ? work(channel) : 0;
    if (then) then(result);
}
