#include "app/gui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <deque>
#include <map>

#include "app/gui/AboutDlg.h"
#include "app/gui/MainFrame.h"
#include "app/gui/MonitorBySerialPortDlg.h"
#include "app/gui/OutlookBar.h"
#include "app/gui/PCKestravaView.h"
#include "widgets/QtUserInterface.h"
#include "widgets/Resource.h"
#include "app/gui/SerialScan.h"
#include "widgets/UiWait.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Trace.h"
#include "platform/Version.h"
#include "platform/UserInterface.h"
#include "sim/PtySimulator.h"
#include "monitor/MonitorFamily.h"

// The built-in simulator of demo mode, on a pseudo-terminal.
struct CPCKestravaApp::Demo {
    std::vector<std::unique_ptr<CPtySimulator>> sims;
    QStringList ports;
};

// What the open About box shows, on standard error, a line per row of its
// monitor list: "about: LABEL<TAB>VALUE...". A text that the list does not
// show whole (cut, scrolled or drawn outside the list) is written "[cut]".
static void ReportAboutBox(CAboutDlg& about) {
    QTableWidget* list = about.MonitorsList();
    const QRect viewport = list->viewport()->rect();
    const QFontMetrics metrics(list->font());
    for (int r = 0; r < list->rowCount(); ++r) {
        QString line = "about:";
        for (int c = 0; c < list->columnCount(); ++c) {
            const QTableWidgetItem* item = list->item(r, c);
            const QRect rect = item ? list->visualItemRect(item) : QRect();
            const bool whole = item && list->isVisible() && viewport.contains(rect) &&
                               metrics.horizontalAdvance(item->text()) <= rect.width() &&
                               metrics.height() <= rect.height();
            line += (c == 0 ? " " : "\t") + (whole ? item->text() : QString("[cut]"));
        }
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    const QScreen* screen = about.screen();
    if (screen && !screen->availableGeometry().contains(about.frameGeometry()))
        std::fprintf(stderr, "about: the box is larger than the screen\n");
}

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
    // The exchanges that run on this thread keep the window painting.
    m_pClock = std::make_unique<CUiWaitClock>(DefaultClock(), m_pUi.get());
    MainChannel().m_pClock = m_pClock.get();
    // A scripted run must end on its own: messages go to the log, not to boxes.
    if (options.nExitAfterMs > 0 || options.nExitAfterValues > 0) m_pUi->SetQuiet(true);
    m_extraPorts = options.ports;
    if (!options.trace.isEmpty()) StartApplicationTrace(options.trace);
    if (options.bDemo) {
        m_pDemo = std::make_unique<Demo>();
        int serial = 0;
        for (const QString& name : options.demoFamilies) {
            const int family = ParseFamilyName(name.toStdString());
            if (family < 0 || family == FAMILY_NONE) {
                std::fprintf(stderr, "kestrava: unknown monitor family '%s'\n", qPrintable(name));
                return false;
            }
            if (m_pDemo->sims.size() >= 4) {
                std::fprintf(stderr, "kestrava: at most four demo monitors\n");
                return false;
            }
            SimOptions sim;
            sim.family = family;
            auto pty = std::make_unique<CPtySimulator>(sim);
            // Each further demo monitor has a head of its own, so that their names differ.
            if (serial > 0) {
                const std::string own = pty->Monitor().HeadSerial();
                const bool digits = !own.empty() && own.size() < 9 &&
                                    own.find_first_not_of("0123456789") == std::string::npos;
                pty->Monitor().PowerCycle(digits ? std::to_string(std::stoul(own) + serial)
                                                 : own + std::to_string(serial + 1));
            }
            ++serial;
            if (!pty->Start()) {
                std::fprintf(stderr, "kestrava: the demo monitor could not be started\n");
                return false;
            }
            QString path = QString::fromStdString(pty->SlavePath());
            std::fprintf(stderr, "demo: %s monitor on %s\n", FamilyModelName(family), qPrintable(path));
            m_pDemo->ports << path;
            m_pDemo->sims.push_back(std::move(pty));
        }
        m_extraPorts = m_pDemo->ports + m_extraPorts;
    }

    m_pFrame = std::make_unique<CMainFrame>(DefaultFrameBus(), *m_pUi);
    // The demo monitors run at 115200 baud, as monitors straight from the box.
    // A scripted connection probes the port it connects first.
    m_pFrame->SerialDialog()->SetScanner(MakeSerialScanner(m_extraPorts, DemoPorts()));
    if (!options.dongle.isEmpty()) m_pFrame->SetDonglePath(options.dongle);
    if (!options.mqtt.isEmpty()) {
        SBrokerChoice broker;
        broker.enabled = true;
        broker.broker = options.mqtt;
        broker.prefix = options.mqttTopic;
        MqttSettings settings;
        QString why;
        if (!broker.ToSettings(settings, why)) {
            std::fprintf(stderr, "kestrava: --mqtt: %s\n", qPrintable(why));
            return false;
        }
        m_pFrame->ApplyBrokerChoice(broker);
    }
    for (const QString& tcp : options.tcp) {
        const int colon = tcp.lastIndexOf(':');
        in_addr address{};
        bool ok = colon > 0 && inet_pton(AF_INET, tcp.left(colon).toStdString().c_str(), &address) == 1;
        const int port = ok ? tcp.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port <= 0 || port > 65535) {
            std::fprintf(stderr, "kestrava: --tcp wants an IPv4 address and a port, e.g. 127.0.0.1:5000\n");
            return false;
        }
        m_tcpTargets.push_back({ntohl(address.s_addr), port});
    }
    if (!m_tcpTargets.empty()) m_pFrame->SetEthernetTarget(m_tcpTargets.front().first, m_tcpTargets.front().second);
    if (options.nView >= 0) m_pFrame->DisplayBar()->SetActivePage(options.nView);
    if (options.nPage >= 0) m_pFrame->View()->SetActiveTab(options.nPage);
    m_pFrame->show();
    StartScriptedRun(options);
    return true;
}

void CPCKestravaApp::StartScriptedRun(const SApplicationOptions& options) {
    CMainFrame* frame = m_pFrame.get();
    // Exit disconnects first; closing the window does not. Neither cuts into
    // a running exchange, and a dialog still open is closed first.
    const bool closeOnly = options.bCloseOnly;
    auto leaveNow = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> again = leaveNow;
    *leaveNow = [frame, closeOnly, again] {
        RunWhenUiIdle(frame, [frame, closeOnly, again] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modal->reject();
                if (auto retry = again.lock()) QTimer::singleShot(50, frame, *retry);
                return;
            }
            if (closeOnly) frame->close();
            else frame->OnCommand(ID_APP_EXIT);
        });
    };
    // The connections --autoconnect makes, one after the other.
    auto steps = std::make_shared<std::deque<std::function<void()>>>();
    // Set once the last of them has ended (its dialogs closed, its sequence over).
    auto stepsDone = std::make_shared<bool>(true);
    // Every monitor of the run connected, its connection sequence over.
    auto linkedAll = [frame, stepsDone] {
        if (!*stepsDone || !frame->isEnabled() || frame->UserInterface().WaitDialog() ||
            frame->ConnectionPending() || QApplication::activeModalWidget() || g_channels.empty())
            return false;
        for (CMonitorChannel* ch : g_channels) {
            if (!ch->IsConnected()) return false;
        }
        return true;
    };
    // Turbo once the connections are complete, and the exit after so many
    // values (of every monitor).
    if (options.bTurbo || options.nExitAfterValues > 0) {
        auto* poll = new QTimer(frame);
        const bool turbo = options.bTurbo;
        const uint64_t values = static_cast<uint64_t>(options.nExitAfterValues);
        auto turboDone = std::make_shared<bool>(!turbo);
        auto base = std::make_shared<std::map<CMonitorChannel*, uint64_t>>();
        QObject::connect(poll, &QTimer::timeout, frame, [frame, poll, turboDone, base, values, leaveNow, linkedAll] {
            if (!*turboDone) {
                if (!linkedAll() || UiWaitDepth() > 0) return;
                *turboDone = true;
                frame->StartTurboForRun();
                // Values of the text stream before the switch do not count.
                for (CMonitorChannel* ch : g_channels) (*base)[ch] = ch->m_nValuesProcessed;
                return;
            }
            if (values == 0) {
                poll->stop();
                return;
            }
            if (!linkedAll() && base->empty()) return;
            for (CMonitorChannel* ch : g_channels) {
                if (ch->m_nValuesProcessed - (*base)[ch] < values) return;
            }
            poll->stop();
            std::fprintf(stderr, "values: %llu\n", static_cast<unsigned long long>(values));
            (*leaveNow)();
        });
        poll->start(10);
    }
    if (options.bAutoConnect) {
        frame->SetAutoConfirmDialogs(true);
        // Every monitor given, one after the other: each serial port (the
        // scan probes it first), each TCP address, then the dongle's monitor.
        const QStringList demos = DemoPorts();
        for (const QString& port : m_extraPorts) {
            const QStringList all = m_extraPorts;
            steps->push_back([frame, port, all, demos] {
                frame->SerialDialog()->SetScanner(MakeSerialScanner(all, demos, port));
                frame->SerialDialog()->SetAutoConfirm(port);
                frame->OnCommand(ID_BUTTON11);
            });
        }
        for (const auto& [address, port] : m_tcpTargets) {
            steps->push_back([frame, address = address, port = port] {
                frame->SetEthernetTarget(address, port);
                frame->OnCommand(ID_BUTTON12);
            });
        }
        if (!options.dongle.isEmpty()) steps->push_back([frame] { frame->OnCommand(ID_BUTTON20); });
        if (!steps->empty()) {
            *stepsDone = false;
            auto* next = new QTimer(frame);
            next->setInterval(50);
            QObject::connect(next, &QTimer::timeout, frame, [frame, next, steps, stepsDone] {
                // The next connection once the last one (and its dialogs) ended.
                if (!frame->isEnabled() || frame->UserInterface().WaitDialog() || UiWaitDepth() > 0 ||
                    frame->ConnectionPending() || QApplication::activeModalWidget())
                    return;
                if (steps->empty()) {
                    *stepsDone = true;
                    next->stop();
                    next->deleteLater();
                    return;
                }
                auto step = std::move(steps->front());
                steps->pop_front();
                step();
            });
            QTimer::singleShot(200, next, [next] { next->start(); });
        }
    }
    if (!options.screenshot.isEmpty()) {
        // Once the channel is connected and shows values, wait one more
        // repaint period and take the picture. A monitor that reads 0 shows
        // values too, and a run whose connection fails still gets its
        // picture (and its exit) after a while.
        constexpr int kValueWaitMs = 3000;
        constexpr int kPictureDeadlineMs = 20000;
        // A connection still going on (a monitor behind a dongle takes long
        // to connect) puts the deadline off, up to a cap: a scripted run
        // always ends.
        constexpr int kConnectingCapMs = 120000;
        auto* poll = new QTimer(frame);
        QString file = options.screenshot;
        const bool waitForValues = options.bAutoConnect;
        const int exitAfter = options.nExitAfterMs;
        const bool about = options.bAbout;
        auto sinceStart = std::make_shared<QElapsedTimer>();
        auto sinceConnect = std::make_shared<QElapsedTimer>();
        auto sinceQuiet = std::make_shared<QElapsedTimer>();  // since no connection went on
        sinceStart->start();
        sinceQuiet->start();
        QObject::connect(poll, &QTimer::timeout, frame,
                         [frame, poll, file, waitForValues, exitAfter, about, leaveNow, sinceStart, sinceConnect,
                          sinceQuiet, stepsDone, linkedAll] {
            if (!*stepsDone || frame->UserInterface().WaitDialog() || frame->ConnectionPending())
                sinceQuiet->start();
            // Connected means: every connection sequence and its wait dialog are over.
            const bool linked = linkedAll();
            if (!linked) sinceConnect->invalidate();
            else if (!sinceConnect->isValid()) sinceConnect->start();
            bool shown = true;
            for (CMonitorChannel* ch : g_channels) shown = shown && ch->m_fLastValue != 0.0f;
            const bool values = linked && (shown || sinceConnect->elapsed() >= kValueWaitMs);
            if (waitForValues && !values && sinceQuiet->elapsed() < kPictureDeadlineMs &&
                sinceStart->elapsed() < kConnectingCapMs)
                return;
            poll->stop();
            if (about) {
                // The box runs modal, as from the ribbon; it is pictured and
                // read while it is open, and the exit closes it.
                QTimer::singleShot(1500, frame, [frame, file, exitAfter, leaveNow] {
                    // Filling the box may ask the monitor (battery level):
                    // it is read once it shows, or given up after a while.
                    auto* shown = new QTimer(frame);
                    auto since = std::make_shared<QElapsedTimer>();
                    since->start();
                    QObject::connect(shown, &QTimer::timeout, frame, [frame, shown, since, file, exitAfter, leaveNow] {
                        auto* box = frame->findChild<CAboutDlg*>();
                        if ((!box || !box->isVisible()) && since->elapsed() < kPictureDeadlineMs) return;
                        shown->stop();
                        shown->deleteLater();
                        QTimer::singleShot(500, frame, [frame, file, exitAfter, leaveNow] {
                            auto* box = frame->findChild<CAboutDlg*>();
                            bool ok = false;
                            if (box && box->isVisible()) {
                                ReportAboutBox(*box);
                                QDir().mkpath(QFileInfo(file).absolutePath());
                                ok = box->grab().save(file);
                            }
                            std::fprintf(stderr, "screenshot %s: %s\n", ok ? "saved" : "failed", qPrintable(file));
                            if (exitAfter > 0) QTimer::singleShot(exitAfter, frame, *leaveNow);
                        });
                    });
                    shown->start(100);
                    frame->OnCommand(ID_APP_ABOUT);
                });
                return;
            }
            QTimer::singleShot(1500, frame, [frame, file, exitAfter, leaveNow] {
                frame->InvalidateDisplays();
                QDir().mkpath(QFileInfo(file).absolutePath());
                bool ok = frame->grab().save(file);
                std::fprintf(stderr, "screenshot %s: %s\n", ok ? "saved" : "failed", qPrintable(file));
                if (exitAfter > 0) QTimer::singleShot(exitAfter, frame, *leaveNow);
            });
        });
        poll->start(100);
    }
    // With a picture to take, the exit time counts from the picture.
    if (options.nExitAfterMs > 0 && options.screenshot.isEmpty()) {
        QTimer::singleShot(options.nExitAfterMs, frame, *leaveNow);
    }
}

QStringList CPCKestravaApp::DemoPorts() const { return m_pDemo ? m_pDemo->ports : QStringList(); }

int CPCKestravaApp::ExitInstance() {
    m_pFrame.reset();
    // The channel outlives the window: with its serial port still open it
    // stops the monitor's stream before the port closes.
    CMonitorChannel& ch = MainChannel();
    ch.m_pClock = &DefaultClock();
    if (ch.m_hComPort != INVALID_HANDLE_VALUE) {
        ch.StopStream();
        ch.ClosePort();
    }
    SetDefaultUserInterface(nullptr);
    ch.m_pUi = &DefaultUserInterface();
    m_pClock.reset();
    m_pUi.reset();
    if (m_pDemo) {
        // What each demo monitor received, in order, for scripted checks
        // ("demo:" for the first, "demo 2:" and on for the others).
        for (size_t i = 0; i < m_pDemo->sims.size(); ++i) {
            const std::string who = i == 0 ? "demo" : "demo " + std::to_string(i + 1);
            for (const SimLogEntry& entry : m_pDemo->sims[i]->Monitor().Log())
                std::fprintf(stderr, "%s: received %s\n", who.c_str(), entry.command.c_str());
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

int DisplayKindOfName(const QString& name) {
    static const char* const kNames[] = {"real-time", "scope", "needle", "averaging", "histogram", "statistics"};
    for (int kind = 0; kind < 6; ++kind) {
        if (name.compare(kNames[kind], Qt::CaseInsensitive) == 0) return kind;
    }
    return -1;
}

int SettingsPageOfName(const QString& name) {
    static const char* const kNames[] = {"measure", "display", "acquisition"};
    for (int page = 0; page < 3; ++page) {
        if (name.compare(kNames[page], Qt::CaseInsensitive) == 0) return page;
    }
    return -1;
}
