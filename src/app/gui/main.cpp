// PC-Kestrava, the desktop application.
//
//   kestrava [--port PATH]... [--dongle PATH] [--tcp HOST:PORT] [--demo [FAMILY]] [--autoconnect]
//            [--view NAME] [--page NAME] [--screenshot FILE [--about]] [--exit-after MS | --close-after MS]
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "app/gui/Application.h"
#include "platform/Version.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("PC-Kestrava");
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QApplication::setApplicationVersion(KESTRAVA_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Laser power and energy monitor software");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption port("port", "Offer the serial port PATH in the device list.", "PATH");
    QCommandLineOption dongle("dongle", "The Bluetooth LE dongle's serial port PATH (an emulated dongle too).",
                              "PATH");
    QCommandLineOption tcp("tcp", "Offer the monitor at HOST:PORT in \"IP Selection\".", "HOST:PORT");
    QCommandLineOption demo("demo", "Run the built-in monitor simulator (FAMILY: TALVEN, QUILLON, ...).");
    QCommandLineOption autoconnect("autoconnect",
                                   "Connect at start: through \"IP Selection\" with --tcp, else through the "
                                   "Bluetooth dialog with --dongle, else through the serial dialog to the first "
                                   "offered port.");
    QCommandLineOption screenshot("screenshot", "Save a picture of the window to FILE once values show.",
                                  "FILE");
    QCommandLineOption exitAfter("exit-after", "Exit (disconnecting first) MS milliseconds after start.",
                                 "MS");
    QCommandLineOption closeAfter("close-after",
                                  "Close the window (as its close button does) MS milliseconds after start.",
                                  "MS");
    QCommandLineOption view("view",
                            "Open the window on the display NAME: real-time, scope, needle, averaging, "
                            "histogram or statistics.",
                            "NAME");
    QCommandLineOption page("page", "Open the window on the settings page NAME: measure, display or acquisition.",
                            "NAME");
    QCommandLineOption trace("trace", "Write every byte exchanged with the monitor and the connection's events "
                                      "to FILE.", "FILE");
    QCommandLineOption about("about", "With --screenshot: open the About box once values show, save its picture "
                                      "instead, and list the texts it shows on standard error.");
    parser.addOptions(
        {port, dongle, tcp, demo, autoconnect, view, page, screenshot, exitAfter, closeAfter, trace, about});
    parser.addPositionalArgument("family", "Family of the demo monitor.", "[FAMILY]");
    parser.process(app);

    SApplicationOptions options;
    options.ports = parser.values(port);
    options.dongle = parser.value(dongle);
    options.tcp = parser.value(tcp);
    options.bDemo = parser.isSet(demo);
    if (!parser.positionalArguments().isEmpty()) options.demoFamily = parser.positionalArguments().first();
    options.bAutoConnect = parser.isSet(autoconnect);
    options.trace = parser.value(trace);
    options.screenshot = parser.value(screenshot);
    options.bAbout = parser.isSet(about);
    if (parser.isSet(view)) {
        options.nView = DisplayKindOfName(parser.value(view));
        if (options.nView < 0) {
            std::fprintf(stderr, "kestrava: unknown display '%s' (real-time, scope, needle, averaging, "
                                 "histogram, statistics)\n",
                         qPrintable(parser.value(view)));
            return 2;
        }
    }
    if (parser.isSet(page)) {
        options.nPage = SettingsPageOfName(parser.value(page));
        if (options.nPage < 0) {
            std::fprintf(stderr, "kestrava: unknown settings page '%s' (measure, display, acquisition)\n",
                         qPrintable(parser.value(page)));
            return 2;
        }
    }
    options.nExitAfterMs = parser.value(exitAfter).toInt();
    if (parser.isSet(closeAfter)) {
        options.nExitAfterMs = parser.value(closeAfter).toInt();
        options.bCloseOnly = true;
    }
    return RunApplication(app, options);
}
