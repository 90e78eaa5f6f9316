#include "app/gui/Application.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "app/gui/MainFrame.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/QtUserInterface.h"
#include "app/gui/Resource.h"
#include "app/gui/SerialScan.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/UserInterface.h"

struct CPCKestravaApp::Demo {};

CPCKestravaApp::CPCKestravaApp() = default;
CPCKestravaApp::~CPCKestravaApp() = default;

bool CPCKestravaApp::InitInstance(const SApplicationOptions& options) {
    m_pUi = std::make_unique<CQtUserInterface>();
    SetDefaultUserInterface(m_pUi.get());
    MainChannel().m_pUi = m_pUi.get();
    m_extraPorts = options.ports;

    m_pFrame = std::make_unique<CMainFrame>(DefaultFrameBus(), *m_pUi);
    QStringList extra = m_extraPorts;
    m_pFrame->SerialDialog()->SetScanner(MakeSerialScanner(extra));
    m_pFrame->show();
    StartScriptedRun(options);
    return true;
}

void CPCKestravaApp::StartScriptedRun(const SApplicationOptions& options) {
    CMainFrame* frame = m_pFrame.get();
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
        QObject::connect(poll, &QTimer::timeout, frame, [frame, poll, file, waitForValues] {
            CMonitorChannel& ch = MainChannel();
            if (waitForValues && (!ch.IsConnected() || ch.m_fLastValue == 0.0f)) return;
            poll->stop();
            QTimer::singleShot(1500, frame, [frame, file] {
                frame->InvalidateDisplays();
                QDir().mkpath(QFileInfo(file).absolutePath());
                bool ok = frame->grab().save(file);
                std::fprintf(stderr, "screenshot %s: %s\n", ok ? "saved" : "failed", qPrintable(file));
            });
        });
        poll->start(100);
    }
    if (options.nExitAfterMs > 0) {
        QTimer::singleShot(options.nExitAfterMs, frame, [frame] { frame->OnCommand(ID_APP_EXIT); });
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
    m_pDemo.reset();
    return 0;
}

int RunApplication(QApplication& app, const SApplicationOptions& options) {
    CPCKestravaApp theApp;
    if (!theApp.InitInstance(options)) return 1;
    int code = app.exec();
    theApp.ExitInstance();
    return code;
}
