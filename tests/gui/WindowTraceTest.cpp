// kestrava --trace: the desktop application connected to its demo monitor
// through the serial dialog writes the opening sequence, the values and the
// disconnect of Exit to the trace file.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// Cuts each line after the marker, which is 12 characters long, and drops the closing quote: a
// line ending in -> serial "*VER" gives *VER. Lines without the marker add nothing, so the list
// keeps the order of the trace.
QStringList SentCommands(const QString& trace) {
    QStringList commands;
    for (const QString& line : trace.split('\n')) {
        const int at = line.indexOf(" -> serial \"");
        if (at >= 0) commands << line.mid(at + 12).chopped(1);
    }
    return commands;
}

TEST(WindowTrace, DemoConnectAndExitAreTraced) {
    QTemporaryDir folder;
    const QString path = folder.filePath("trace.txt");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // With both XDG folders inside the temporary one, whatever the program looks up there starts
    // out empty and goes away with the folder.
    env.insert("XDG_CONFIG_HOME", folder.path());
    env.insert("XDG_DATA_HOME", folder.path());
    program.setProcessEnvironment(env);
    program.start(KESTRAVA_EXE, {"--demo", "TALVEN", "--autoconnect", "--exit-after", "9000", "--trace", path});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(90000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    const QStringList commands = SentCommands(trace);
    const QStringList opening = {"*CSU", "*VER", "*COU", "*STS", "*GAS", "*GAN", "*GAT", "*GUO", "*GUM", "*GEF"};
    ASSERT_GE(commands.size(), opening.size()) << trace.toStdString();
    EXPECT_EQ(commands.mid(0, opening.size()), opening) << trace.toStdString();
    qsizetype at = 0;
    for (const char* event : {"trace started: kestrava ", "connect serial ", "identified TALVEN", "settings read",
                              "disconnect"}) {
        // Each search starts at the previous hit, so the order of the events counts as well as
        // their presence. The loop stops at a miss because indexOf would take -1 as a start
        // counted from the end.
        at = trace.indexOf(QString("-- event  ") + event, at);
        EXPECT_GE(at, 0) << event << "\n" << trace.toStdString();
        if (at < 0) break;
    }
    // The doubled backslashes match a line end that the trace spells out as the characters \r\n; a
    // value such as 1.234E-03 before it fits.
    EXPECT_TRUE(trace.contains(QRegularExpression(R"(<- serial "[^\n]*\d\.\d+E[+-]\d\d\\r\\n)"))) << trace.toStdString();
}
}  // namespace
