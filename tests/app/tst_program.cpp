// The whole program, started as a child process with the real start-up code, inside the
// namespace's test LAN with the fake radio at 10.77.0.2. The child reports what it shows
// once the radio is known, then presses Escape.
#include "FakeRadio.h"
#include "KeloMain.h"
#include "LogGenerator.h"
#include "NetnsGuard.h"
#include "PlotWidget.h"
#include "RadioScanner.h"
#include "ReplayWidget.h"
#include "SettingsFiles.h"
#include "SimThread.h"
#include "TabDialog.h"
#include "TestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>

// Hook for the child started with --child. It waits until the scanner has both an address and a
// serial. On the next turn of the event loop it prints the title, the radio strip and whether the
// tab file exists, flushes, then presses Escape. The parent fails the test if the NOT REACHED line
// shows up, so the Escape press must end the process before keyClick returns.
static void reportAndEscape(TabDialog *dialog)
{
    RadioScanner *scanner = dialog->radioScanner();
    auto report = [dialog, scanner]() {
        // serialFound can arrive while either field is still empty; the report then does nothing
        // and waits for a later emission.
        if (scanner->ip.isEmpty() || scanner->serial.isEmpty())
            return;
        // Let the strip's own slot run first.
        QTimer::singleShot(0, dialog, [dialog]() {
            // If several labels start with "RADIO: ", the last one found wins; if none does, STRIP
            // prints empty and the parent's exact comparison fails.
            QString strip;
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text().startsWith(QStringLiteral("RADIO: ")))
                    strip = label->text();
            }
            std::printf("TITLE: %s\n", qPrintable(dialog->windowTitle()));
            std::printf("STRIP: %s\n", qPrintable(strip));
            std::printf("TABFILE: %s\n",
                        QFile::exists(SettingsFiles::tabFilePath()) ? "written" : "absent");
            // The flush puts the three lines on the pipe before Escape, since nothing after the
            // key press is expected to run.
            std::fflush(stdout);
            QTest::keyClick(dialog, Qt::Key_Escape);
            std::printf("NOT REACHED\n");
        });
    };
    // With the dialog as context, the connection goes away when the dialog is destroyed.
    QObject::connect(scanner, &RadioScanner::serialFound, dialog, report);
    dialog->show();
}

// Both log tabs start parsing a long log; Escape comes while they are at it.
static void openLogAndEscape(TabDialog *dialog)
{
    dialog->show();
    // The zero-delay timer runs after show() has returned to the event loop, so both tabs exist
    // and are shown when loading starts.
    QTimer::singleShot(0, dialog, [dialog]() {
        const QString path = qEnvironmentVariable("KELO_TEST_LOG");
        auto *viewer = dialog->findChild<PlotWidget *>();
        auto *replay = dialog->findChild<ReplayWidget *>();
        viewer->loadLogFile(path);
        replay->loadLogFile(path);
        // Prints 1 only if both widgets still report loading right after loadLogFile returns,
        // which means parsing goes on after the call.
        std::printf("LOADING: %d\n", viewer->isLoading() && replay->isLoading());
        std::fflush(stdout);
        QTest::keyClick(dialog, Qt::Key_Escape);
        std::printf("NOT REACHED\n");
    });
}

// Reports the scale the program started with, then presses Escape.
static void reportScaleAndEscape(TabDialog *dialog)
{
    dialog->show();
    QTimer::singleShot(0, dialog, [dialog]() {
        // Unset variables print as empty fields and %g drops trailing zeros, so no scale file
        // gives "||1" and a ratio of 1.5 gives "1.5".
        std::printf("SCALE: %s|%s|%g\n", qgetenv("QT_SCALE_FACTOR").constData(),
                    qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR").constData(),
                    dialog->devicePixelRatioF());
        std::fflush(stdout);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

// Presses Escape once a radio streams its sticks to the bridge. The Joystick page tells:
// the bridge may have connected before this hook could listen for its status.
static void escapeWhileStreaming(TabDialog *dialog)
{
    dialog->show();
    // Parented to the dialog, the poll timer is deleted with it. Every 50 ms it scans all labels
    // for the connected text; on a match it stops and presses Escape 300 ms later, while packets
    // are still arriving.
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll]() {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Varnek Kelo is connected.")) {
                poll->stop();
                QTimer::singleShot(300, dialog,
                                   [dialog]() { QTest::keyClick(dialog, Qt::Key_Escape); });
                return;
            }
        }
    });
    poll->start(50);
}

// The parent side: each test starts this same binary with one of the child flags and judges it
// only by exit status and printed output.
class ProgramTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsFindsRadioAndEscapes();
    void escapeWhileParsingEndsCleanly();
    void scaleFile_data();
    void scaleFile();
    void closeWaitsForTheBridge();
};

void ProgramTest::initTestCase()
{
    // Every test needs the namespace's test LAN; without it the run stops here.
    KELO_REQUIRE_TEST_LAN("start the program");
}

void ProgramTest::startsFindsRadioAndEscapes()
{
    // The fake radio listens on the namespace address in this process, so it can answer the child
    // only while this process's event loop runs.
    FakeRadio radio;
    QVERIFY(radio.listen(QHostAddress(QStringLiteral("10.77.0.2")), 80));

    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents")));
    QProcessEnvironment env = TestSupport::programEnvironment(home.path());

    QProcess child;
    // programEnvironment points the child's home at the temporary directory, so settings files are
    // read and written there.
    QVERIFY(TestSupport::startChild(child, {QStringLiteral("--child")}, env));
    // The fake radio answers from this process's event loop: wait without blocking it.
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(child.exitCode(), 0);

    // SkipEmptyParts drops the blank piece after the final newline; the first kept line must be
    // the program's Locale line.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith(QStringLiteral("Locale: ")),
             qPrintable(out));
    QVERIFY2(lines.contains(QStringLiteral("TITLE: Kelo Studio v2.1.2")), qPrintable(out));
    QVERIFY2(lines.contains(QStringLiteral("STRIP: RADIO: 10.77.0.2&nbsp;&nbsp;MODEL: <b>Heli "
                                           "450</b>&nbsp;&nbsp;SERIAL: <b>12-AB-3-4-5-6</b>")),
             qPrintable(out));
    QVERIFY2(lines.contains(QStringLiteral("TABFILE: absent")), qPrintable(out));
    // closedOutputProblem returns an empty string when the shutdown output matches, otherwise a
    // message that becomes the failure text.
    const QString closed
        = TestSupport::closedOutputProblem(out, TestSupport::workerLinesWithoutDevice());
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
    QVERIFY(!out.contains(QStringLiteral("NOT REACHED")));
    // The window file was rewritten when the window was first shown.
    QCOMPARE(SettingsFiles::decodeWindowSize(*SettingsFiles::readFile(
                 home.path() + QStringLiteral("/Documents/.kelo-window.cfg"))),
             std::optional<QSize>(QSize(640, 600)));
    // Info may be fetched more than once, but the serial must be fetched exactly once.
    QVERIFY(radio.countFor("/system/info") >= 1);
    QCOMPARE(radio.countFor("/system/serial"), 1);
}

void ProgramTest::escapeWhileParsingEndsCleanly()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents")));
    const QString logPath = home.path() + QStringLiteral("/hour.log");
    QVERIFY(TestSupport::writeFile(logPath, LogGenerator::flight(3600)));
    QProcessEnvironment env = TestSupport::programEnvironment(home.path());
    env.insert(QStringLiteral("KELO_TEST_LOG"), logPath);

    QProcess child;
    QVERIFY(TestSupport::startChild(child, {QStringLiteral("--child-parse")}, env));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit,
             qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("LOADING: 1")), qPrintable(out));
    // Escape comes at once: the worker may not have run yet.
    const QString closed
        = TestSupport::closedOutputProblem(out, TestSupport::workerLinesWithoutDevice());
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
    // indexOf gives -1 for a missing line, so a missing "> Close Event" makes this fail; otherwise
    // it checks that loading had begun before the close handler ran.
    QVERIFY2(lines.indexOf(QStringLiteral("LOADING: 1"))
                 < lines.indexOf(QStringLiteral("> Close Event")),
             qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("NOT REACHED")));
}

void ProgramTest::scaleFile_data()
{
    // Each row pairs the bytes of the scale file with the SCALE line the child must print and the
    // reason it must print for ignoring the file, if any.
    QTest::addColumn<QByteArray>("file"); // empty: no file; "FIFO": a named pipe
    QTest::addColumn<QString>("shown"); // QT_SCALE_FACTOR|QT_AUTO_SCREEN_SCALE_FACTOR|ratio
    QTest::addColumn<QString>("ignored"); // the line printed after "Ignored <path>: "
    QTest::newRow("no file") << QByteArray() << "||1" << QString();
    QTest::newRow("150 %") << QByteArray("\x96\x00", 2) << "1.5||1.5" << QString();
    QTest::newRow("100 % is the platform's") << QByteArray("\x64\x00", 2) << "|1|1" << QString();
    QTest::newRow("50 %") << QByteArray("\x32\x00", 2) << "0.5||0.5" << QString();
    QTest::newRow("3 bytes ignored") << QByteArray("\x96\x00\x00", 3) << "||1" << QString();
    // Out of memory at every start.
    QTest::newRow("32767 % ignored") << QByteArray("\xff\x7f", 2) << "||1"
                                     << "a scale of 32767 % is outside 50-400 %";
    // Blocked the start for good.
    QTest::newRow("FIFO ignored") << QByteArray("FIFO") << "||1" << "it is not a regular file";
}

void ProgramTest::scaleFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QString, ignored);
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents")));
    const QString path = home.path() + QStringLiteral("/Documents/.kelo-scale.cfg");
    // The FIFO row makes a named pipe at the file's path; any other non-empty row writes its bytes
    // there.
    if (file == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (!file.isEmpty())
        QVERIFY(TestSupport::writeFile(path, file));
    QProcess child;
    QVERIFY(TestSupport::startChild(child, {QStringLiteral("--child-scale")},
                                    TestSupport::programEnvironment(home.path())));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("SCALE: ") + shown), qPrintable(lines.join('\n')));
    const QStringList printed = lines.filter(QStringLiteral("Ignored "));
    // An empty expected reason means no "Ignored " line at all; otherwise exactly one line naming
    // the full path and the reason.
    QCOMPARE(printed, ignored.isEmpty() ? QStringList()
                                        : QStringList {"Ignored " + path + ": " + ignored});
}

// Closing while a radio streams: the window waits for the bridge, which closes its server
// ("> server closed") between the close handler's two lines. A plain file stands in for
// /dev/uhid, which this machine may not have.
void ProgramTest::closeWaitsForTheBridge()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents")));
    // An empty plain file that the child opens as its device through KELO_TEST_UHID.
    const QString uhid = home.path() + QStringLiteral("/uhid");
    {
        QFile file(uhid);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment env = TestSupport::programEnvironment(home.path());
    env.insert(QStringLiteral("KELO_TEST_UHID"), uhid);
    QProcess child;
    QVERIFY(TestSupport::startChild(child, {QStringLiteral("--child-joystick")}, env));

    // The radio: connects to the bridge's port and sends a stick packet every 50 ms.
    QTcpSocket radio;
    QTimer sender;
    // Each 50 ms tick connects to port 2600 on localhost if unconnected, writes 38 zero bytes once
    // connected, and does nothing while the socket is looking up or connecting. Failed attempts
    // fall back to unconnected and are retried on the next tick.
    QObject::connect(&sender, &QTimer::timeout, &radio, [&radio]() {
        if (radio.state() == QAbstractSocket::UnconnectedState)
            radio.connectToHost(QHostAddress::LocalHost, 2600);
        else if (radio.state() == QAbstractSocket::ConnectedState)
            radio.write(QByteArray(38, '\0'));
    });
    sender.start(50);
    // Waiting with QTRY keeps this process's event loop running, so the sender keeps firing until
    // the child exits.
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    sender.stop();

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit,
             qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    QCOMPARE(child.exitCode(), 0);
    // Besides the usual shutdown lines, the bridge's launch line and "> server closed" must appear
    // in the places closedOutputProblem checks.
    const QString closed = TestSupport::closedOutputProblem(
        out, {QStringLiteral("> Sim Over WiFi launched")}, {QStringLiteral("> server closed")});
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
}

// A child flag in argv[1] runs the real start-up code with a hook; argc 1 keeps the flag from
// reaching keloMain. With no child flag the test runner starts.
int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child-scale") == 0)
        return keloMain(1, argv, reportScaleAndEscape);
    if (argc > 1 && qstrcmp(argv[1], "--child-joystick") == 0) {
        // The device path has to be set before keloMain starts the program, so the bridge uses the
        // plain file.
        simThread.setDevicePath(qgetenv("KELO_TEST_UHID"));
        return keloMain(1, argv, escapeWhileStreaming);
    }
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return keloMain(1, argv, reportAndEscape);
    if (argc > 1 && qstrcmp(argv[1], "--child-parse") == 0)
        return keloMain(1, argv, openLogAndEscape);
    // The parent only starts processes, serves sockets and compares output, so a core application
    // is enough.
    QCoreApplication app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
