// PC-Kestrava, the desktop application.
//
//   kestrava [--port PATH]... [--dongle PATH] [--tcp HOST:PORT]... [--demo [FAMILY]]... [--autoconnect]
//            [--turbo] [--view NAME] [--page NAME] [--screenshot FILE [--about]]
//            [--exit-after MS | --close-after MS] [--exit-after-values N]
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <string_view>

#include "app/gui/Application.h"
#include "platform/Version.h"

namespace {

// The options of the command line.
struct SCommandLine {
    // The body runs after the member initializers, so the options declared below are complete when
    // addOptions copies them into the parser. An option missing from that list would be rejected
    // on the command line as unknown.
    SCommandLine() {
        parser.setApplicationDescription("Laser power and energy monitor software");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({port, dongle, tcp, demo, autoconnect, view, page, screenshot, exitAfter,
                           closeAfter, exitAfterValues, turbo, trace, about, mqtt, mqttTopic});
        parser.addPositionalArgument("family", "Family of a demo monitor (one simulator each).", "[FAMILY...]");
    }
    QCommandLineParser parser;
    const QCommandLineOption port{"port", "Offer the serial port PATH in the device list.", "PATH"};
    const QCommandLineOption dongle{
        "dongle", "The Bluetooth LE dongle's serial port PATH (an emulated dongle too).", "PATH"};
    const QCommandLineOption tcp{"tcp", "Offer the monitor at HOST:PORT in \"IP Selection\" (may be repeated).",
                                 "HOST:PORT"};
    // Without a value name this is a plain flag. In "--demo QUILLON TALVEN" both families are
    // therefore positional arguments, and main reads them from there.
    const QCommandLineOption demo{
        "demo",
        "Run the built-in monitor simulator (FAMILY: TALVEN, QUILLON, ...); each family named "
        "after the options runs one more."};
    const QCommandLineOption autoconnect{
        "autoconnect",
        "Connect at start every monitor given: each --port and demo monitor through the serial "
        "dialog, each --tcp through \"IP Selection\", then the --dongle's through the Bluetooth "
        "dialog."};
    const QCommandLineOption screenshot{
        "screenshot", "Save a picture of the window to FILE once values show.", "FILE"};
    const QCommandLineOption exitAfter{
        "exit-after", "Exit (disconnecting first) MS milliseconds after start.", "MS"};
    const QCommandLineOption exitAfterValues{
        "exit-after-values",
        "Exit (disconnecting first) once N values were received; \"values: N\" on standard error "
        "says when.",
        "N"};
    const QCommandLineOption turbo{
        "turbo",
        "Switch turbo on once connected; an automatic range is left at the range the monitor is "
        "in."};
    const QCommandLineOption closeAfter{
        "close-after", "Close the window (as its close button does) MS milliseconds after start.",
        "MS"};
    const QCommandLineOption view{
        "view",
        "Open the window on the display NAME: real-time, scope, needle, averaging, "
        "histogram or statistics.",
        "NAME"};
    const QCommandLineOption page{
        "page", "Open the window on the settings page NAME: measure, display or acquisition.",
        "NAME"};
    const QCommandLineOption trace{
        "trace",
        "Write every byte exchanged with the monitor and the connection's events "
        "to FILE.",
        "FILE"};
    const QCommandLineOption mqtt{
        "mqtt",
        "Publish the monitors to the MQTT broker at URL (mqtt://[USER@]HOST[:PORT]) for this run; "
        "the password from KESTRAVA_MQTT_PASSWORD.",
        "URL"};
    // The fourth argument is the default, so value() gives "kestrava" when the option is absent,
    // with or without --mqtt.
    const QCommandLineOption mqttTopic{"mqtt-topic", "The topics' prefix with --mqtt (default kestrava).",
                                       "PREFIX", "kestrava"};
    const QCommandLineOption about{
        "about",
        "With --screenshot: open the About box once values show, save its picture "
        "instead, and list the texts it shows on standard error."};
};

// Needs to run before the parser processes the arguments, since the version text is built from the
// application's name and version.
void SetApplicationNames() {
    QCoreApplication::setApplicationName("PC-Kestrava");
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationVersion(KESTRAVA_VERSION);
}

// Help and version need no display: they are answered before the window's
// application (which needs one) exists.
bool AsksHelpOrVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        // A string_view makes == compare the text; comparing the char pointers would compare
        // addresses. Only whole arguments match, at whatever position they stand.
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (AsksHelpOrVersion(argc, argv)) {
        // Lives in this block alone, because a process may hold one application object at a time
        // and the other path builds a QApplication.
        QCoreApplication app(argc, argv);
        SetApplicationNames();
        SCommandLine line;
        line.parser.process(app);  // prints, then exits
        return 0;
    }
    // Qt takes the arguments it knows itself, such as -platform, out of the list here, so the
    // parser below does not meet them as unknown options.
    QApplication app(argc, argv);
    SetApplicationNames();
    // The window's class matches the desktop entry's id.
    QGuiApplication::setDesktopFileName(kDesktopFileName);

    SCommandLine line;
    QCommandLineParser& parser = line.parser;
    const SCommandLine& o = line;
    // Exits the process with a message on an unknown option or a missing value, so the code below
    // sees only a command line that parsed.
    parser.process(app);

    SApplicationOptions options;
    // values() keeps each occurrence in the order given, while value() keeps the last: two --port
    // options offer two ports, but of two --dongle options the second wins.
    options.ports = parser.values(o.port);
    options.dongle = parser.value(o.dongle);
    options.tcp = parser.values(o.tcp);
    options.bDemo = parser.isSet(o.demo);
    options.demoFamilies = parser.positionalArguments();
    // A bare --demo runs one TALVEN simulator. Named families replace this default rather than
    // adding to it, so "--demo QUILLON" runs no TALVEN.
    if (options.bDemo && options.demoFamilies.isEmpty()) options.demoFamilies << "TALVEN";
    options.bAutoConnect = parser.isSet(o.autoconnect);
    options.trace = parser.value(o.trace);
    options.screenshot = parser.value(o.screenshot);
    options.bAbout = parser.isSet(o.about);
    options.mqtt = parser.value(o.mqtt);
    options.mqttTopic = parser.value(o.mqttTopic);
    // Without the option nView keeps the default from SApplicationOptions. A negative result marks
    // an unknown name, and the program then ends with status 2 before a window is opened.
    if (parser.isSet(o.view)) {
        options.nView = DisplayKindOfName(parser.value(o.view));
        if (options.nView < 0) {
            std::fprintf(stderr,
                         "kestrava: unknown display '%s' (real-time, scope, needle, averaging, "
                         "histogram, statistics)\n",
                         qPrintable(parser.value(o.view)));
            return 2;
        }
    }
    // Handled like --view: an unknown page name ends the program with status 2, an absent option
    // leaves nPage at its default.
    if (parser.isSet(o.page)) {
        options.nPage = SettingsPageOfName(parser.value(o.page));
        if (options.nPage < 0) {
            std::fprintf(stderr,
                         "kestrava: unknown settings page '%s' (measure, display, acquisition)\n",
                         qPrintable(parser.value(o.page)));
            return 2;
        }
    }
    // An absent option gives an empty string, which toInt turns into 0.
    options.nExitAfterMs = parser.value(o.exitAfter).toInt();
    options.bTurbo = parser.isSet(o.turbo);
    if (parser.isSet(o.exitAfterValues)) {
        bool ok = false;
        options.nExitAfterValues = parser.value(o.exitAfterValues).toInt(&ok);
        // Both tests are needed: "abc" and numbers too large for an int clear ok, while "0" and
        // "-5" convert well and are caught by the comparison.
        if (!ok || options.nExitAfterValues <= 0) {
            std::fprintf(stderr, "kestrava: --exit-after-values wants a count above 0\n");
            return 2;
        }
    }
    // Shares nExitAfterMs with --exit-after and must come after it to win: "--exit-after 5000
    // --close-after 2000" leaves 2000 with bCloseOnly set.
    if (parser.isSet(o.closeAfter)) {
        options.nExitAfterMs = parser.value(o.closeAfter).toInt();
        options.bCloseOnly = true;
    }
    // The result becomes the exit status of the process.
    return RunApplication(app, options);
}
