// Shared pieces of the window tests: a clock the test moves by hand, a
// frame fixture with a quiet user interface, and a simulated monitor that
// the serial dialog finds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/MainFrame.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/RibbonBar.h"
#include "display/ChannelSelection.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "sim/PtySimulator.h"
#include "transport/SerialDiscovery.h"
#include "widgets/QtUserInterface.h"
#include "widgets/Resource.h"
#include "widgets/UiWait.h"

// A clock that stands still until the test moves it.
class CManualClock : public CClock {
public:
    void Sleep(uint32_t ms) override { m_nTick += ms; }
    void SleepMicroseconds(uint64_t) override {}
    uint32_t GetTickCount() const override { return m_nTick; }
    int64_t QueryPerformanceCounter() const override { return int64_t(m_nTick.load()) * 1000000; }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
    void Advance(uint32_t ms) { m_nTick += ms; }

private:
    std::atomic<uint32_t> m_nTick{100000};
};

// Runs the event loop until done() holds or ms of real time pass.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The messages a user interface recorded after the first `seen` ones;
// `seen` moves on to the end.
inline QStringList TakeNewMessages(const CQtUserInterface& ui, qsizetype& seen) {
    const QStringList all = ui.Messages();
    const QStringList fresh = all.mid(seen);
    seen = all.size();
    return fresh;
}

// Waits until the window's exchanges with its monitors have ended, and what
// their end let run (the bus's messages, a refresh that sends the range
// again) has ended too. Input to the window is held while one runs.
inline bool WaitForExchanges(CMainFrame& frame, int ms = 60000) {
    auto idle = [&] { return frame.ExchangesPending() == 0 && UiWaitDepth() == 0; };
    QElapsedTimer since;
    since.start();
    for (;;) {
        if (!QTest::qWaitFor(idle, ms)) return false;
        QTest::qWait(60);
        if (idle()) return true;
        if (since.elapsed() > ms) return false;
    }
}

// The same for the window that holds w (nothing when it is no main window).
// Input is dropped while any window's exchange runs, so a widget of another
// window (a page on a test's own host) waits for the same.
inline void WaitForWindowIdle(QWidget* w) {
    if (auto* frame = qobject_cast<CMainFrame*>(w ? w->window() : nullptr)) WaitForExchanges(*frame);
    else if (UiWaitDepth() > 0) (void)QTest::qWaitFor([] { return UiWaitDepth() == 0; }, 60000);
}

// A further channel in the registry while it lives: it leaves the registry
// when the test ends, also when an assertion ends it early.
class CExtraChannel {
public:
    CExtraChannel() { m_bRegistered = RegisterChannel(m_channel); }
    ~CExtraChannel() {
        if (m_bRegistered) UnregisterShownChannel(m_channel);
    }
    CExtraChannel(const CExtraChannel&) = delete;
    CExtraChannel& operator=(const CExtraChannel&) = delete;
    CMonitorChannel& Channel() { return m_channel; }

private:
    CMonitorChannel m_channel;
    bool m_bRegistered = false;
};

// How a typed value is committed: Enter, Tab, or a click outside the edit.
enum class EditCommit { Enter, Tab, Click };

// Types text into an edit (replacing its content) and commits it; a click
// goes to `at` on `clickTarget`.
inline void TypeAndCommit(QLineEdit* edit, const QString& text, EditCommit commit, QWidget* clickTarget,
                          QPoint at) {
    WaitForWindowIdle(edit);
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (commit == EditCommit::Enter) QTest::keyClick(edit, Qt::Key_Return);
    else if (commit == EditCommit::Tab) QTest::keyClick(edit, Qt::Key_Tab);
    else QTest::mouseClick(clickTarget, Qt::LeftButton, {}, at);
    WaitForWindowIdle(edit);
}

// Clicks a button or box a little inside its left edge, where its mark is.
inline void ClickNearLeft(QWidget* w) {
    WaitForWindowIdle(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    WaitForWindowIdle(w);
}

// Counts the pixels of a colour inside a rectangle of an image.
inline int CountPixels(const QImage& image, const QRect& area, QRgb color) {
    int n = 0;
    QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) ++n;
    return n;
}

// The serial dialog's scan over these ports only (first: probed first).
inline CMonitorBySerialPortDlg::Scanner ScannerOf(const std::vector<std::string>& ports,
                                                   const std::string& first = {}) {
    auto device = std::make_shared<CSerialDevice>();
    device->m_listPorts = [] { return std::vector<SystemPortInfo>{}; };
    device->m_standardPorts.clear();
    for (const std::string& port : ports) device->AddPortPath(port);
    if (!first.empty()) device->SetFirstPath(first);
    return [device](bool filtered, const std::function<void(const CMonitorBySerialPortDlg::Entry&)>& found,
             const std::atomic<bool>& stop) {
        device->m_pStop = &stop;
        device->m_onLine = [device, &found](const std::string&) {
            const auto e = device->Entries().back();
            found({QString::fromStdString(e.strPortName), QString::fromStdString(e.strPath),
                   QString::fromStdString(e.strModel), e.nBaudRate});
        };
        device->ScanPorts(filtered);
        device->m_onLine = nullptr;
        device->m_pStop = nullptr;
    };
}

// The main frame over the process channel, with message boxes recorded and
// the connection's pauses run twenty times faster (or at another pace).
class CFrameFixture {
public:
    // clockScale: the scale of the connection's and the simulator's pauses (1: real time).
    explicit CFrameFixture(CClock* repaintClock = nullptr, double clockScale = 0.05)
        : m_clock(clockScale) {
        m_ui.SetQuiet(true);
        CMonitorChannel& ch = MainChannel();
        ch.m_pUi = &m_ui;
        ch.m_pClock = &m_clock;
        ch.m_pBus = &DefaultFrameBus();
        // Each test starts from the state of a fresh program.
        ch.SetModeCode(MODE_NONE);
        ch.m_bBinaryCapable = false;
        ch.m_bBinaryStream = false;
        m_pFrame = std::make_unique<CMainFrame>(DefaultFrameBus(), m_ui, repaintClock);
        m_pFrame->resize(1280, 820);
        m_pFrame->show();
        QCoreApplication::processEvents();
    }
    ~CFrameFixture() {
        CMonitorChannel& ch = MainChannel();
        if (ch.IsConnected()) m_pFrame->ToggleConnection();
        WaitForExchanges(*m_pFrame);
        m_pFrame.reset();
        if (m_pSim) m_pSim->Stop();
        ch.m_pClock = &DefaultClock();
        ch.m_pUi = &DefaultUserInterface();
    }
    // Starts a simulated monitor and lets the serial dialog probe only its port.
    // clock: the simulator's time (the fixture's fast clock when null).
    // linkPath: a symbolic link the simulator keeps pointed at its port.
    void StartSimulator(int family, const std::string& head = "power", CClock* clock = nullptr,
                        const std::string& linkPath = {}) {
        SimOptions options;
        options.family = family;
        options.head = head;
        options.clock = clock ? clock : &m_clock;
        m_pSim = std::make_unique<CPtySimulator>(options);
        if (!linkPath.empty()) {
            ASSERT_TRUE(m_pSim->SetLinkPath(linkPath));
        }
        ASSERT_TRUE(m_pSim->Start());
        m_pFrame->SerialDialog()->SetScanner(ScannerOf({m_pSim->SlavePath()}));
        m_pFrame->SerialDialog()->SetAutoConfirm(QString::fromStdString(m_pSim->SlavePath()));
    }
    CMainFrame& Frame() { return *m_pFrame; }
    CPtySimulator& Sim() { return *m_pSim; }
    // A ribbon command, as a click: it returns at once, its exchange runs on
    // the monitor's worker; this waits for the exchange's end.
    void Command(int id) {
        m_pFrame->OnCommand(id);
        WaitForExchanges(*m_pFrame);
    }

    CScaledClock m_clock;
    CQtUserInterface m_ui;
    std::unique_ptr<CPtySimulator> m_pSim;
    std::unique_ptr<CMainFrame> m_pFrame;
};

// Simulated monitors the serial dialog finds (only their ports), each
// connected through "Select your device (com port)" as a user would.
class CSimulatorBench {
public:
    explicit CSimulatorBench(CFrameFixture& fx) : m_fx(fx) {}
    ~CSimulatorBench() {
        m_fx.Frame().DisconnectAll();
        WaitForExchanges(m_fx.Frame());
        for (auto& sim : m_sims) sim->Stop();
    }
    // A monitor of the family whose source reads `level` (W).
    CPtySimulator& Add(int family, double level) {
        SimOptions options;
        options.family = family;
        options.level = level;
        options.clock = &m_fx.m_clock;
        m_sims.push_back(std::make_unique<CPtySimulator>(options));
        CPtySimulator& sim = *m_sims.back();
        // A head of its own, so that the monitors' names differ.
        sim.Monitor().PowerCycle(std::to_string(300000 + m_sims.size()));
        EXPECT_TRUE(sim.Start());
        return sim;
    }
    // Connects the i-th simulator through the serial dialog.
    void Connect(size_t i) {
        std::vector<std::string> ports;
        for (auto& sim : m_sims) ports.push_back(sim->SlavePath());
        m_fx.Frame().SerialDialog()->SetScanner(ScannerOf(ports, m_sims[i]->SlavePath()));
        m_fx.Frame().SerialDialog()->SetAutoConfirm(QString::fromStdString(m_sims[i]->SlavePath()));
        m_fx.Frame().Ribbon()->Trigger(ID_BUTTON11);
        WaitForExchanges(m_fx.Frame());
    }
    CPtySimulator& Sim(size_t i) { return *m_sims[i]; }
    // The registry's channel whose port is the i-th simulator's.
    CMonitorChannel* Channel(size_t i) const {
        for (CMonitorChannel* ch : g_channels) {
            if (ch->IsConnected() && std::string(ch->m_strPortPath) == m_sims[i]->SlavePath()) return ch;
        }
        return nullptr;
    }
    bool Received(size_t i, const std::string& command) const {
        for (const SimLogEntry& e : m_sims[i]->Monitor().Log()) {
            if (e.command == command) return true;
        }
        return false;
    }

private:
    CFrameFixture& m_fx;
    std::vector<std::unique_ptr<CPtySimulator>> m_sims;
};
