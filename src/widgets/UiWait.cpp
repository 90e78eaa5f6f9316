#include "widgets/UiWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "widgets/QtUserInterface.h"
#include "widgets/WaitDialog.h"

namespace {
int g_nWaitDepth = 0;
int g_nExchanges = 0;  // exchanges running on monitors' workers

bool Busy() { return g_nWaitDepth > 0 || g_nExchanges > 0; }

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

// Drops user input to the window while a wait or an exchange runs; dialogs
// (the wait dialog's Cancel, an exchange's questions) keep theirs.
// Closing a main window is put off until the exchange has ended.
class CInputGate : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!Busy() || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Close && widget->isWindow() && !widget->parentWidget() &&
            !qobject_cast<CWaitDialog*>(widget)) {
            event->ignore();
            QPointer<QWidget> target(widget);
            RunWhenUiIdle(widget, [target] {
                if (target) target->close();
            });
            return true;
        }
        if (!IsUserInput(event->type())) return false;
        // Dialogs take their input: the wait dialog's Cancel, and the
        // questions an exchange asks (a number, a beam diameter).
        return !qobject_cast<QDialog*>(widget->window());
    }
};

CInputGate& Gate() {
    static CInputGate* gate = [] {
        auto* g = new CInputGate;
        // Qt ignores an event filter that lives in another thread than the object it watches, and
        // the first wait decides where this one is made.
        g->moveToThread(qApp->thread());
        qApp->installEventFilter(g);
        return g;
    }();
    return *gate;
}
}  // namespace

bool IsUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

int UiWaitDepth() { return g_nWaitDepth + g_nExchanges; }

void BeginUiExchange() {
    Gate();
    ++g_nExchanges;
}

void EndUiExchange() {
    if (g_nExchanges > 0) --g_nExchanges;
}

int UiExchanges() { return g_nExchanges; }

void WaitOnUiThread(int realMs) {
    Gate();
    ++g_nWaitDepth;
    if (realMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(realMs);
        loop.exec(QEventLoop::AllEvents);
    }
    --g_nWaitDepth;
}

void WaitOnUiThreadUntil(const std::function<bool()>& done, const std::function<void()>& eachTurn) {
    Gate();
    ++g_nWaitDepth;
    QEventLoop loop;
    while (!done()) {
        if (eachTurn) eachTurn();
        if (done()) break;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --g_nWaitDepth;
}

void WakeUiThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
}

void RunWhenUiIdle(QObject* context, std::function<void()> fn) {
    if (!Busy()) {
        fn();
        return;
    }
    QTimer::singleShot(20, context, [context, fn = std::move(fn)]() mutable {
        RunWhenUiIdle(context, std::move(fn));
    });
}

CUiWaitClock::CUiWaitClock(CClock& base, CQtUserInterface* ui) : m_base(base), m_pUi(ui) {
    // A timer that fires outside any wait means the exchange has ended.
    m_pIdleWatch = std::make_unique<QTimer>();
    m_pIdleWatch->setInterval(100);
    QObject::connect(m_pIdleWatch.get(), &QTimer::timeout, [this] {
        if (Busy() || !m_busy.isValid()) return;
        m_busy.invalidate();
        if (m_pUi) m_pUi->EndBusyWait();
    });
    m_pIdleWatch->start();
}

CUiWaitClock::~CUiWaitClock() = default;

void CUiWaitClock::BusyWait(int realMs) {
    // Started by the first wait and left running by the later ones. With sleeps of 200 ms, the
    // waits that begin at 0, 200 and 400 ms show nothing and the one at 600 ms brings up the
    // dialog.
    if (!m_busy.isValid()) m_busy.start();
    if (m_pUi && m_busy.elapsed() >= kWaitDialogDelayMs) {
        // Showing the dialog disables the window and takes the focus from a
        // field with an unconfirmed edit: that counts as inside the wait, so
        // the field's command waits for the end of this exchange.
        ++g_nWaitDepth;
        m_pUi->BeginBusyWait();
        --g_nWaitDepth;
    }
    WaitOnUiThread(realMs);
}

void CUiWaitClock::Sleep(uint32_t ms) {
    if (!IsUiThread()) {
        m_base.Sleep(ms);
        return;
    }
    // With a scale of 0.05, 10 ms become 0.5 and go to the base clock, while 30 ms become 1.5 and
    // are rounded to a wait of 2 ms.
    const double real = ms * m_base.Scale();
    if (real < 1.0) {
        m_base.Sleep(ms);
        return;
    }
    BusyWait(static_cast<int>(real + 0.5));
}

void CUiWaitClock::SleepMicroseconds(uint64_t us) {
    if (!IsUiThread() || us * m_base.Scale() < 1000.0) {
        m_base.SleepMicroseconds(us);
        return;
    }
    BusyWait(static_cast<int>(us * m_base.Scale() / 1000.0 + 0.5));
}
