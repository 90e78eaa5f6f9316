// The real kestrava program under a virtual X server, started where run.sh
// starts it: connect through the serial dialog (demo monitor), "IP Selection"
// (a TCP simulator) and the Bluetooth dialog (an emulated dongle), values on
// the Real Time tab, a picture of the window, then Exit with the disconnect
// sequence.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "app/gui/Application.h"

namespace {

// The desktop program as run.sh starts it: the path of its exec line,
// relative to the build folder.
QString ProgramOfRunScript() {
    QFile script(QString(KESTRAVA_SOURCE_DIR) + "/run.sh");
    if (!script.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(script.readAll());
    QRegularExpressionMatch m =
        QRegularExpression(R"(exec build/ci/(\S*kestrava)\s+"\$@")").match(text);
    if (!m.hasMatch()) return {};
    return QString(KESTRAVA_BUILD_DIR) + "/" + m.captured(1);
}

// A simulator program of its own (TCP or dongle); its first output line
// tells where it listens.
class CSimProcess {
public:
    explicit CSimProcess(const QStringList& arguments) {
        m_process.start(KESTRAVA_SIM_EXE, arguments);
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            m_strWhere = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~CSimProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    QString Where() const { return m_strWhere; }

private:
    QProcess m_process;
    QString m_strWhere;
};

int GreenPixels(const QImage& image) {
    int green = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x39B54A) ++green;
    return green;
}

struct SRun {
    QString log;
    int exitCode = -1;
    bool finished = false;
};

// Runs kestrava under Xvfb with its demo monitor and the given arguments.
SRun RunKestrava(const QStringList& arguments) {
    SRun run;
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_DATA_HOME", config.path());
    program.setProcessEnvironment(env);
    const QString exe = ProgramOfRunScript();
    if (exe.isEmpty() || !QFile::exists(exe)) {
        run.log = "run.sh starts no program that the build made: " + exe;
        return run;
    }
    program.start(QStandardPaths::findExecutable("xvfb-run"),
                  QStringList{"-a", "-s", "-screen 0 1400x900x24", exe} + arguments);
    if (!program.waitForStarted(10000)) return run;
    run.finished = program.waitForFinished(90000) && program.exitStatus() == QProcess::NormalExit;
    run.exitCode = program.exitCode();
    run.log = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

// Number of "*CSU" the demo monitor received after its last "*CAU", or -1
// when the port did not close after them.
int StopsAfterLastStart(const QString& log) {
    const QStringList lines = log.split('\n');
    const int lastCau = lines.lastIndexOf("demo: received *CAU");
    const int closed = lines.indexOf("demo: port closed");
    if (lastCau < 0 || closed < lastCau) return -1;
    int stops = 0;
    for (int i = lastCau; i < closed; ++i) stops += lines[i] == "demo: received *CSU";
    return stops;
}

TEST(EndToEnd, ClosingTheWindowStillStopsTheMonitorAtTheEnd) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-before-close.png";
    SRun run = RunKestrava({"--demo", "TALVEN", "--autoconnect", "--screenshot", picture, "--close-after", "200"});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    // No disconnect sequence: the one "*CSU" of the channel's end.
    EXPECT_EQ(StopsAfterLastStart(run.log), 1) << run.log.toStdString();
}

TEST(EndToEnd, DemoConnectsShowsValuesAndExitsWithTheDisconnectSequence) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-connected.png";
    QFile::remove(picture);
    SRun run = RunKestrava({"--demo", "TALVEN", "--autoconnect", "--screenshot", picture, "--exit-after", "500"});
    const QString log = run.log;
    ASSERT_TRUE(run.finished) << log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << log.toStdString();

    // The picture shows the window with the Real Time bar's green fill.
    QImage image(picture);
    ASSERT_FALSE(image.isNull()) << log.toStdString();
    EXPECT_GE(image.width(), 800);
    EXPECT_GT(GreenPixels(image), 100) << "no bar in the picture";

    // The disconnect sequence stops the stream twice, and the channel's
    // close once more, before the port closes.
    EXPECT_GE(StopsAfterLastStart(log), 2) << log.toStdString();
}

// --help and --version answer without any display (a terminal, a package check).
TEST(EndToEnd, HelpAndVersionNeedNoDisplay) {
    for (const char* option : {"--help", "--version"}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(env);
        program.start(KESTRAVA_EXE, {option});
        ASSERT_TRUE(program.waitForFinished(20000)) << option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(program.exitCode(), 0) << option << program.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QString(option) == "--help" ? "--autoconnect" : "PC-Kestrava"))
            << option << out.toStdString();
    }
}

// Wayland matches the window to its entry by the desktop file name, X11 by
// the window's class (the application's name).
TEST(EndToEnd, TheWindowNamesTheDesktopEntryThePackageInstalls) {
    QFile entry(QString(KESTRAVA_SOURCE_DIR) + "/packaging/" + kDesktopFileName + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(entry.readAll()).split('\n').contains("StartupWMClass=PC-Kestrava"));
}

TEST(EndToEnd, RunScriptStartsTheProgramTheBuildMade) {
    const QString exe = ProgramOfRunScript();
    ASSERT_FALSE(exe.isEmpty()) << "no exec line for the desktop program in run.sh";
    EXPECT_EQ(QFileInfo(exe).canonicalFilePath(), QFileInfo(KESTRAVA_EXE).canonicalFilePath());
}

struct SLinkCase {
    const char* name;
    QStringList simArguments;
    const char* option;  // how the window reaches what the simulator prints
};

class EndToEndLink : public ::testing::TestWithParam<SLinkCase> {};

TEST_P(EndToEndLink, ConnectsShowsValuesAndExits) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const SLinkCase& c = GetParam();
    CSimProcess sim(c.simArguments);
    ASSERT_FALSE(sim.Where().isEmpty()) << "the simulator did not start";
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-" + c.name + ".png";
    QFile::remove(picture);
    SRun run = RunKestrava({c.option, sim.Where(), "--autoconnect", "--screenshot", picture, "--exit-after", "500"});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    QImage image(picture);
    ASSERT_FALSE(image.isNull()) << run.log.toStdString();
    EXPECT_GT(GreenPixels(image), 100) << "no bar in the picture\n" << run.log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEndLink,
                         ::testing::Values(SLinkCase{"tcp", {"--family", "TALVEN", "--tcp", "0"}, "--tcp"},
                                           SLinkCase{"dongle", {"--family", "ZEFIR", "--ble"}, "--dongle"}),
                         [](const ::testing::TestParamInfo<SLinkCase>& info) { return info.param.name; });

// Three monitors of three links at start: a demo monitor (serial), a TCP
// simulator and one behind the emulated dongle, each with its band.
TEST(EndToEnd, AutoconnectAddsEveryMonitorGivenWhateverItsLink) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    CSimProcess tcp({"--family", "QUILLON", "--tcp", "0"});
    CSimProcess dongle({"--family", "ZEFIR", "--ble"});
    ASSERT_FALSE(tcp.Where().isEmpty() || dongle.Where().isEmpty()) << "a simulator did not start";
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-three-links.png";
    QFile::remove(picture);
    SRun run = RunKestrava({"--demo", "TALVEN", "--tcp", tcp.Where(), "--dongle", dongle.Where(), "--autoconnect",
                            "--about", "--screenshot", picture, "--exit-after", "300"});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    // The About box lists the three monitors: a column of labels and one per monitor.
    const QStringList rows = run.log.split('\n').filter(QRegularExpression("^about: "));
    ASSERT_FALSE(rows.isEmpty()) << run.log.toStdString();
    EXPECT_EQ(rows.first().count('\t'), 3) << rows.first().toStdString();
    const QString all = rows.join('\n');
    for (const char* model : {"TALVEN", "QUILLON", "ZEFIR"}) EXPECT_TRUE(all.contains(model)) << model;
}

TEST(EndToEnd, ScriptedRunEndsWhenThePortIsMissing) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-no-port.png";
    SRun run = RunKestrava({"--port", "/dev/kestrava-no-such-port", "--autoconnect", "--screenshot", picture,
                            "--exit-after", "200"});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    EXPECT_TRUE(QFile::exists(picture));
}

TEST(EndToEnd, EveryDisplayTabDrawsTheStreamingDemoMonitor) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    // The colour each display shows besides white text on navy: the Real Time
    // bar, the Scope trace, the Histogram bars, the Statistics rows.
    struct View {
        const char* name;
        QRgb colour;
    };
    const View views[] = {{"real-time", 0x39B54A}, {"scope", 0x00AEEF}, {"needle", 0xFFFFFF},
                          {"averaging", 0xFFFFFF}, {"histogram", 0x00AEEF}, {"statistics", 0x008BBF}};
    for (const View& view : views) {
        const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/display-" + view.name + ".png";
        QFile::remove(picture);
        SRun run = RunKestrava({"--demo", "TALVEN", "--autoconnect", "--view", view.name, "--screenshot", picture,
                                "--exit-after", "200"});
        ASSERT_TRUE(run.finished) << view.name << run.log.toStdString();
        EXPECT_EQ(run.exitCode, 0) << view.name << run.log.toStdString();
        QImage image(picture);
        ASSERT_FALSE(image.isNull()) << view.name;
        int navy = 0, marked = 0;
        for (int y = 150; y < image.height() - 60; y += 2)
            for (int x = 0; x < 760 && x < image.width(); x += 2) {
                const QRgb c = image.pixel(x, y) & 0xFFFFFF;
                navy += c == 0x000D19;
                marked += c == view.colour;
            }
        EXPECT_GT(navy, 20000) << view.name << ": the display tab is not the one shown";
        EXPECT_GT(marked, 20) << view.name;
    }
}

}  // namespace

namespace {

// The About box of the real program over each link: every row of its list
// shown whole, the monitor's texts beside the labels.
struct SAboutCase {
    const char* name;
    QStringList simArguments;  // empty: the demo monitor on a pseudo-terminal
    const char* option;
    QStringList expected;  // lines the program lists, "LABEL\tVALUE"
};

class EndToEndAbout : public ::testing::TestWithParam<SAboutCase> {};

TEST_P(EndToEndAbout, ListsEveryTextWhole) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    const SAboutCase& c = GetParam();
    std::unique_ptr<CSimProcess> sim;
    QStringList arguments{"--demo", "TALVEN"};
    if (!c.simArguments.isEmpty()) {
        sim = std::make_unique<CSimProcess>(c.simArguments);
        ASSERT_FALSE(sim->Where().isEmpty()) << "the simulator did not start";
        arguments = QStringList{c.option, sim->Where()};
    }
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/about-box-" + c.name + ".png";
    QFile::remove(picture);
    SRun run = RunKestrava(arguments + QStringList{"--autoconnect", "--about", "--screenshot", picture,
                                                   "--exit-after", "300"});
    ASSERT_TRUE(run.finished) << run.log.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    QStringList rows;
    for (const QString& line : run.log.split('\n'))
        if (line.startsWith("about: ")) rows.push_back(line.mid(7));
    ASSERT_EQ(rows.size(), 13) << run.log.toStdString();
    const QStringList labels{"Connection:", "Model Name:", "Firmware:",  "Name:",          "Serial Name:",
                             "Range Min:",  "Range Max:",  "Multiplier:", "Offset:",       "Wavelength:",
                             "Mode:",       "Trigger Level:", "Battery Level:"};
    for (int r = 0; r < 13; ++r) {
        const QStringList cells = rows[r].split('\t');
        ASSERT_EQ(cells.size(), 2) << rows[r].toStdString();  // the labels and one monitor
        EXPECT_EQ(cells[0], labels[r]);
        EXPECT_FALSE(cells[1].isEmpty()) << rows[r].toStdString();
        EXPECT_NE(cells[1], "[cut]") << rows[r].toStdString();
    }
    for (const QString& line : c.expected) EXPECT_TRUE(rows.contains(line)) << line.toStdString();
    EXPECT_FALSE(rows.join('\n').contains("[cut]"));
    EXPECT_FALSE(QImage(picture).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Links, EndToEndAbout,
    ::testing::Values(
        SAboutCase{"serial", {}, "", {"Model Name:\tTALVEN", "Firmware:\tVersion 1.10", "Multiplier:\t1.000000"}},
        SAboutCase{"tcp", {"--family", "TALVEN", "--tcp", "0"}, "--tcp",
                   {"Connection:\tEthernet", "Model Name:\tTALVEN"}},
        SAboutCase{"dongle", {"--family", "ZEFIR", "--ble"}, "--dongle",
                   {"Model Name:\tZEFIR", "Battery Level:\t87.5 %"}}),
    [](const ::testing::TestParamInfo<SAboutCase>& info) { return info.param.name; });

}  // namespace
