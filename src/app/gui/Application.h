// The application object: creates the user interface, the main frame and
// (in demo mode) the built-in simulator, runs the event loop and shuts down
// in order.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class QApplication;
class CMainFrame;
class CQtUserInterface;
class CUiWaitClock;

// The id of the desktop entry (packaging/<id>.desktop): the window's class
// names it, so that the desktop groups the window under its entry.
inline constexpr const char* kDesktopFileName = "org.kestrava.PCKestrava";

struct SApplicationOptions {
    QStringList ports;      // extra serial ports to offer (paths)
    QString dongle;         // the Bluetooth dongle's port (found by enumeration when empty)
    QStringList tcp;        // "HOST:PORT" offered by "IP Selection" (the first), each connected by --autoconnect
    bool bDemo = false;     // run the built-in simulator
    QStringList demoFamilies;  // a simulator for each ("TALVEN" when empty)
    bool bAutoConnect = false;  // connect every --port, demo monitor, --tcp and the --dongle at start
    int nView = -1;         // display tab to open on (-1: the last one used)
    int nPage = -1;         // settings page to open on (-1: Measure)
    QString screenshot;     // picture of the window once values show
    bool bAbout = false;    // with a picture: open the About box then, picture it, list what it shows
    int nExitAfterMs = 0;   // Exit after this long (0: never)
    int nExitAfterValues = 0;  // Exit once this many values were processed (0: never)
    bool bTurbo = false;    // switch turbo on once connected
    bool bCloseOnly = false;  // close the window instead of Exit (no disconnect sequence)
    QString trace;          // wire trace file (empty: none)
    QString mqtt;           // publish to this broker for this run (empty: as the dialog says)
    QString mqttTopic;      // its topics' prefix
};

class CPCKestravaApp {
public:
    CPCKestravaApp();
    ~CPCKestravaApp();

    bool InitInstance(const SApplicationOptions& options);
    int ExitInstance();
    CMainFrame* MainFrame() const { return m_pFrame.get(); }
    // Ports the serial dialog offers beside the enumerated ones.
    QStringList ExtraPorts() const { return m_extraPorts; }
    // The demo monitors' ports.
    QStringList DemoPorts() const;

private:
    struct Demo;
    void StartScriptedRun(const SApplicationOptions& options);

    std::unique_ptr<CQtUserInterface> m_pUi;
    std::unique_ptr<CUiWaitClock> m_pClock;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<Demo> m_pDemo;
    QStringList m_extraPorts;
    std::vector<std::pair<uint32_t, int>> m_tcpTargets;  // --tcp: address (host order), port
};

int RunApplication(QApplication& app, const SApplicationOptions& options);
// The display kind of a --view name ("real-time", "scope", ...), -1 when unknown.
int DisplayKindOfName(const QString& name);
// The settings page of a --page name ("measure", "display", "acquisition"), -1 when unknown.
int SettingsPageOfName(const QString& name);
