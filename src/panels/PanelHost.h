// What a settings page asks of the window that holds it: the main frame
// implements it. A page on its own (detached, or in a test) has no host and
// does without.
#pragma once

#include <QWidget>

class CPanelHost {
public:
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
