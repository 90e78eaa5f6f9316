#include "app/gui/Application.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/gui/MainFrame.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/QtUserInterface.h"
#include "app/gui/Resource.h"
#include "app/gui/SerialScan.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Trace.h"
#include "platform/Version.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"
#include "monitor/MonitorFamily.h"

// The built-in simulator of demo mode, on a pseudo-terminal.
struct CPCKestravaApp::Demo {
    std::unique_ptr<CPtySimulator> sim;
};

CPCKestravaApp::CPCKestravaApp() = default;
CPCKestravaApp::~CPCKestravaApp() = default;

// A trace that cannot be written is said once, on standard error and in a
// message box; the program goes on measuring.
static void StartApplicationTrace(const QString& path) {
    auto report = [](const std::string& text) {
        std::fprintf(stderr, "kestrava: %s\n", text.c_str());
        QMetaObject::invokeMethod(
            qApp, [text] { QMessageBox::warning(nullptr, "PC-Kestrava", QString::fromStdString(text)); },
            Qt::QueuedConnection);
    };
    SetTraceFailureHandler(report);
    std::string error;
    if (!StartTrace(path.toStdString(), error)) {
        report(error + " (going on without a trace)");
        return;
    }
    TraceEvent(std::string("trace started: kestrava ") + KESTRAVA_VERSION);
}

bool CPCKestravaApp::InitInstance(const SApplicationOptions& options) {
    m_pUi = std::make_unique<CQtUserInterface>();
    SetDefaultUserInterface(m_pUi.get());
    MainChannel().m_pUi = m_pUi.get();
    m_extraPorts = options.ports;
    if (!options.trace.isEmpty()) StartApplicationTrace(options.trace);
    if (options.bDemo) {
        SimOptions sim;
        int family = options.demoFamily.isEmpty() ? FAMILY_TALVEN
                                                  : ParseFamilyName(options.demoFamily.toStdString());
        if (family < 0 || family == FAMILY_NONE) {
            std::fprintf(stderr, "kestrava: unknown monitor family '%s'\n", qPrintable(options.demoFamily));
            return false;
        }
        sim.family = family;
        m_pDemo = std::make_unique<Demo>();
        m_pDemo->sim = std::make_unique<CPtySimulator>(sim);
        if (!m_pDemo->sim->Start()) {
            std::fprintf(stderr, "kestrava: the demo monitor could not be started\n");
            return false;
        }
        QString path = QString::fromStdString(m_pDemo->sim->SlavePath());
        std::fprintf(stderr, "demo: %s monitor on %s\n", FamilyModelName(family), qPrintable(path));
        m_extraPorts.prepend(path);
    }

    m_pFrame = std::make_unique<CMainFrame>(DefaultFrameBus(), *m_pUi);
    QStringList extra = m_extraPorts;
    m_pFrame->SerialDialog()->SetScanner(MakeSerialScanner(extra));
    m_pFrame->show();
    StartScriptedRun(options);
    return true;
}

void CPCKestravaApp::StartScriptedRun(const SApplicationOptions& options) {
    CMainFrame* frame = m_pFrame.get();
    // Exit disconnects first; closing the window does not.
    const bool closeOnly = options.bCloseOnly;
    auto leave = [frame, closeOnly] {
        if (closeOnly) frame->close();
        else frame->OnCommand(ID_APP_EXIT);
    };
    if (options.bAutoConnect && !m_extraPorts.isEmpty()) {
        QString port = m_extraPorts.first();
        QTimer::singleShot(200, frame, [frame, port] {
            frame->SerialDialog()->SetAutoConfirm(port);
            frame->OnCommand(ID_BUTTON11);
        });
    }
    if (!options.screenshot.isEmpty()) {
        // Once the channel is connected and a value has been shown, wait one
        // more repaint period and take the picture.
        auto* poll = new QTimer(frame);
        QString file = options.screenshot;
        const bool waitForValues = options.bAutoConnect;
        const int exitAfter = options.nExitAfterMs;
        QObject::connect(poll, &QTimer::timeout, frame, [frame, poll, file, waitForValues, exitAfter, leave] {
            CMonitorChannel& ch = MainChannel();
            if (waitForValues && (!ch.IsConnected() || ch.m_fLastValue == 0.0f)) return;
            poll->stop();
            QTimer::singleShot(1500, frame, [frame, file, exitAfter, leave] {
                frame->InvalidateDisplays();
                QDir().mkpath(QFileInfo(file).absolutePath());
                bool ok = frame->grab().save(file);
                std::fprintf(stderr, "screenshot %s: %s\n", ok ? "saved" : "failed", qPrintable(file));
                if (exitAfter > 0) {
                    QTimer::singleShot(exitAfter, frame, leave);
                }
            });
        });
        poll->start(100);
    }
    // With a picture to take, the exit time counts from the picture.
    if (options.nExitAfterMs > 0 && options.screenshot.isEmpty()) {
        QTimer::singleShot(options.nExitAfterMs, frame, leave);
    }
}

int CPCKestravaApp::ExitInstance() {
    m_pFrame.reset();
    // The channel outlives the window: with its serial port still open it
    // stops the monitor's stream before the port closes.
    CMonitorChannel& ch = MainChannel();
    if (ch.m_hComPort != INVALID_HANDLE_VALUE) {
        ch.SendCommand("*CSU");
        ch.ClosePort();
    }
    SetDefaultUserInterface(nullptr);
    ch.m_pUi = &DefaultUserInterface();
    m_pUi.reset();
    if (m_pDemo) {
        // What the demo monitor received, in order, for scripted checks.
        for (const SimLogEntry& entry : m_pDemo->sim->Monitor().Log()) {
            std::fprintf(stderr, "demo: received %s\n", entry.command.c_str());
        }
        std::fprintf(stderr, "demo: port closed\n");
        m_pDemo.reset();
    }
    return 0;
}

int RunApplication(QApplication& app, const SApplicationOptions& options) {
    CPCKestravaApp theApp;
    if (!theApp.InitInstance(options)) return 1;
    int code = app.exec();
    theApp.ExitInstance();
    return code;
}
