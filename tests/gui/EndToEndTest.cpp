// The real kestrava program under a virtual X server: demo monitor, connect
// through the serial dialog, values on the Real Time tab, a picture of the
// window, then Exit with the disconnect sequence.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

TEST(EndToEnd, DemoConnectsShowsValuesAndExitsWithTheDisconnectSequence) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QDir().mkpath(KESTRAVA_ARTIFACT_DIR);
    const QString picture = QString(KESTRAVA_ARTIFACT_DIR) + "/main-window-connected.png";
    QFile::remove(picture);
    QTemporaryDir config;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_DATA_HOME", config.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(xvfb, {"-a", "-s", "-screen 0 1400x900x24", KESTRAVA_EXE, "--demo", "TALVEN",
                         "--autoconnect", "--screenshot", picture, "--exit-after", "500"});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(90000)) << "kestrava did not end";
    const QString log = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();

    // The picture shows the window with the Real Time bar's green fill.
    QImage image(picture);
    ASSERT_FALSE(image.isNull()) << log.toStdString();
    EXPECT_GE(image.width(), 800);
    int green = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x39B54A) ++green;
    EXPECT_GT(green, 100) << "no bar in the picture";

    // The monitor's log: the last "*CSU" comes after the last "*CAU", and
    // the port closes after it.
    const QStringList lines = log.split('\n');
    const int lastCau = lines.lastIndexOf("demo: received *CAU");
    const int lastCsu = lines.lastIndexOf("demo: received *CSU");
    const int closed = lines.indexOf("demo: port closed");
    ASSERT_GE(lastCau, 0) << log.toStdString();
    EXPECT_GT(lastCsu, lastCau) << log.toStdString();
    EXPECT_GT(closed, lastCsu) << log.toStdString();
}

}  // namespace
