// PC-Kestrava, the desktop application.
//
//   kestrava [--port PATH]... [--demo [FAMILY]] [--autoconnect]
//            [--screenshot FILE] [--exit-after MS | --close-after MS]
#include <QApplication>
#include <QCommandLineParser>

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
    QCommandLineOption demo("demo", "Run the built-in monitor simulator (FAMILY: TALVEN, QUILLON, ...).");
    QCommandLineOption autoconnect("autoconnect",
                                   "Connect at start through the serial dialog to the first offered port.");
    QCommandLineOption screenshot("screenshot", "Save a picture of the window to FILE once values show.",
                                  "FILE");
    QCommandLineOption exitAfter("exit-after", "Exit (disconnecting first) MS milliseconds after start.",
                                 "MS");
    QCommandLineOption closeAfter("close-after",
                                  "Close the window (as its close button does) MS milliseconds after start.",
                                  "MS");
    QCommandLineOption trace("trace", "Write every byte exchanged with the monitor and the connection's events "
                                      "to FILE.", "FILE");
    parser.addOptions({port, demo, autoconnect, screenshot, exitAfter, closeAfter, trace});
    parser.addPositionalArgument("family", "Family of the demo monitor.", "[FAMILY]");
    parser.process(app);

    SApplicationOptions options;
    options.ports = parser.values(port);
    options.bDemo = parser.isSet(demo);
    if (!parser.positionalArguments().isEmpty()) options.demoFamily = parser.positionalArguments().first();
    options.bAutoConnect = parser.isSet(autoconnect);
    options.trace = parser.value(trace);
    options.screenshot = parser.value(screenshot);
    options.nExitAfterMs = parser.value(exitAfter).toInt();
    if (parser.isSet(closeAfter)) {
        options.nExitAfterMs = parser.value(closeAfter).toInt();
        options.bCloseOnly = true;
    }
    return RunApplication(app, options);
}
