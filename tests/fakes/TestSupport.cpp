/*
 * Helpers shared by the test suites: environment and sharding, whole-program child runs and a
 * check of the output they print on close, whole-file I/O, synthetic mouse events, a fake radio
 * process, answering modal dialogs, filling file dialogs, a file-size limit, URL capture and paint
 * counting. Most are independent free functions. answerNextModal writes g_lastModalText, which
 * lastModalText returns. FileSizeLimit, OpenedUrls and FakeRadioProgram each undo in their
 * destructor what they set up.
 */
#include "TestSupport.h"

#include <QPaintEvent>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace TestSupport {

// Holds the text of the last message box answerNextModal found; other dialogs leave the earlier
// text in place.
static QString g_lastModalText;

void unsetProxies()
{
    // Both lower- and upper-case spellings are listed, since either may be set and Qt reads them.
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "ftp_proxy", "FTP_PROXY"})
        unsetenv(name);
}

bool inShard(int row)
{
    // Example: "2/3" gives index 2 and count 3, so rows 1, 4, 7, ... run, because row % 3 == 1.
    const QStringList shard = qEnvironmentVariable("KELO_TEST_SHARD").split(QLatin1Char('/'));
    // When the variable is unset or is not two parts around '/', the run is not sharded.
    if (shard.size() != 2)
        return true;
    const int index = shard.at(0).toInt();
    const int count = shard.at(1).toInt();
    // toInt gives 0 for text that is not a number, so a value like "a/b" ends here as well.
    if (count < 1 || index < 1 || index > count)
        qFatal("KELO_TEST_SHARD must be i/n with 1 <= i <= n");
    return row % count == index - 1;
}

bool startChild(QProcess &child, const QStringList &arguments, const QProcessEnvironment &env)
{
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // It returns false when the child has not started within Qt's default wait.
    return child.waitForStarted();
}

QString closedOutputProblem(const QString &out, const QStringList &workerLines,
                            const QStringList &stopLines)
{
    // Every message carries the last 4000 characters of the output, so a failure shows what the
    // child printed.
    auto problem = [&out](const QString &what) {
        return what + QStringLiteral("\n--- the child's standard output (end):\n")
            + out.right(4000);
    };
    // A partial last line means the child's output stopped in the middle of a write.
    if (!out.endsWith(QLatin1Char('\n')))
        return problem(QStringLiteral("the output does not end with a whole line"));
    // SkipEmptyParts drops blank lines and the empty piece after the final newline.
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int last = -1;
    for (const QString &line : workerLines) {
        const int at = lines.indexOf(line);
        // Each worker line must appear exactly once, at an index above the one before. With
        // workerLines {A, B} and output {B, A}, A is found at 1, then B at 0 < 1, which is out of
        // order.
        if (at < 0 || lines.count(line) != 1)
            return problem(QStringLiteral("the worker's line \"%1\" is printed %2 times, not once")
                               .arg(line)
                               .arg(lines.count(line)));
        if (at < last)
            return problem(QStringLiteral("the worker's line \"%1\" is out of order").arg(line));
        last = at;
    }
    // With the worker lines taken out, the rest must end with the closing sequence, whichever side
    // of "> Close Event" the worker printed on.
    for (const QString &line : workerLines)
        lines.removeOne(line);
    const QStringList tail = QStringList {QStringLiteral("> Close Event")} + stopLines
        + QStringList {QStringLiteral("> Closing app")};
    // The last tail.size() lines must equal the tail line for line, and the stop lines must come
    // exactly between the two markers.
    if (lines.size() < tail.size() || lines.mid(lines.size() - tail.size()) != tail)
        return problem(QStringLiteral("the output (less the worker's start-up lines) does not "
                                      "end with:\n")
                       + tail.join(QLatin1Char('\n')));
    // The tail check alone would pass a second "> Close Event" printed earlier, so its count is
    // checked as well.
    if (lines.count(tail.first()) != 1)
        return problem(QStringLiteral("\"> Close Event\" is printed more than once"));
    return QString();
}

QStringList workerLinesWithoutDevice(const QString &devicePath)
{
    // The system's own text for the error, in the child's locale (the same as this one's).
    return {QStringLiteral("> Sim Over WiFi launched"),
            QStringLiteral("Unable to open the virtual joystick driver: %1: %2")
                .arg(devicePath, QString::fromLocal8Bit(std::strerror(ENOENT)))};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // A short write counts as a failure, the same as a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty file both give an empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void sendMouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    // The global position is taken from pos rounded to whole pixels.
    QMouseEvent event(type, pos, w->mapToGlobal(pos.toPoint()), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void sendMouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButton button)
{
    // A press of LeftButton holds {LeftButton}. A release names LeftButton but holds nothing. A
    // move names NoButton and holds nothing.
    sendMouse(w, type, pos, type == QEvent::MouseMove ? Qt::NoButton : button,
              type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons());
}

QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Removing it makes the Documents folder follow the new HOME.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program sets these from its scale file; none may come from the test's own.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    return env;
}

FakeRadioProgram::FakeRadioProgram(const QString &path)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(path,
                  {QStringLiteral("10.77.0.2"), QStringLiteral("80"), QStringLiteral("Heli 450")});
}

FakeRadioProgram::~FakeRadioProgram()
{
    stop();
}

bool FakeRadioProgram::waitUntilListening(int timeoutMs)
{
    // The same timeoutMs applies to the start and then again to the listening wait, so the whole
    // call may take up to twice that.
    if (!process.waitForStarted(timeoutMs))
        return false;
    return QTest::qWaitFor(
        [this]() {
            // Output builds up across calls, so a word that is split between two reads still
            // matches.
            output += process.readAllStandardOutput();
            return output.contains("listening");
        },
        timeoutMs);
}

bool FakeRadioProgram::stop()
{
    // An already-ended process counts as stopped; otherwise it is sent SIGTERM and given 10 s to
    // exit.
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    return process.waitForFinished(10000);
}

QStringList FakeRadioProgram::lines()
{
    output += process.readAllStandardOutput();
    // After a trailing newline the last element is empty, and a line still being written shows up
    // partial.
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'));
}

void answerNextModal(std::function<void(QWidget *)> answer, int timeoutMs)
{
    // The timer is parented to qApp so that it outlives the calling test function; it polls every
    // 10 ms.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    // The deadline counts from this call. If no modal shows up by then, the timer removes itself
    // and answer is never called.
    QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, deadline, timeoutMs]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                g_lastModalText = box->text();
            // The timer stops before answer runs, so a dialog still open while answer runs is not
            // answered again.
            timer->stop();
            timer->deleteLater();
            // Fail-safe: never leave a test blocked in this dialog. Only this one: a later
            // test's dialog open at that moment is none of this answer's business.
            QPointer<QDialog> answered = qobject_cast<QDialog *>(modal);
            // The fail-safe fires timeoutMs after the dialog was found, not after the call. A
            // modal that is not a QDialog leaves answered null, so it gets no fail-safe.
            QTimer::singleShot(timeoutMs, qApp, [answered]() {
                if (answered && answered->isVisible())
                    answered->reject();
            });
            answer(modal);
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

std::shared_ptr<int> rejectAndCountNextModal(int timeoutMs)
{
    // The count is shared with the lambda, so it stays valid for the caller whenever the watch
    // fires.
    auto count = std::make_shared<int>(0);
    answerNextModal(
        [count](QWidget *modal) {
            ++*count;
            static_cast<QDialog *>(modal)->reject();
        },
        timeoutMs);
    return count;
}

void selectFileInDialog(QFileDialog *dialog, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // setDirectory is applied only when the folder exists; selectFile still receives the full path
    // either way.
    if (QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
    // The file-name field is looked up by its object name.
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (field)
        field->clearFocus();
    else
        qWarning("selectFileInDialog: the dialog has no file-name field");
    dialog->selectFile(path);
}

FileSizeLimit::FileSizeLimit(rlim_t maxBytes)
{
    // The current limits are saved first, so the destructor can restore them exactly; only the
    // soft limit is lowered, and the hard limit is kept.
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = maxBytes;
    // Past the limit the kernel sends SIGXFSZ, which would end the test; ignored, the
    // write fails with EFBIG instead.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored before the limit is lowered, so no write between the two steps can
    // raise SIGXFSZ with the old handler.
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit is restored before the handler, so SIGXFSZ stays ignored as long as the lower
    // limit is in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
}

QString lastModalText()
{
    return g_lastModalText;
}

OpenedUrls::OpenedUrls(const QStringList &schemes)
    : schemes(schemes)
{
    // Every opened URL of these schemes is routed to the open slot by its name.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls()
{
    // qAsConst keeps the loop from detaching the member list.
    for (const QString &scheme : qAsConst(schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

bool PaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        ++paints;
        // The regions add up to the union of all areas painted; returning false lets each paint
        // reach its widget.
        painted += static_cast<QPaintEvent *>(event)->region();
    }
    return false;
}

} // namespace TestSupport
