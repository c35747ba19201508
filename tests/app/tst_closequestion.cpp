// Closing the window, or Escape, while the Developer tab holds unsaved work: the whole
// program as a child process, in a loopback-only namespace (its scanner has nothing to
// sweep). The child edits with real key events, closes, answers the question as told and
// reports what it shows; the process ends inside the close handler, as it does for users.
#include "KeloMain.h"
#include "NetnsGuard.h"
#include "SimThread.h"
#include "TabDialog.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QByteArray originalQml = "import QtQuick 2.12\nItem {}\n";
const QByteArray originalVersion = "0 0 1 \n";
const QString typedQml = QStringLiteral("// unsaved ");

std::unique_ptr<TestSupport::FileSizeLimit> fullDisk;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char('|'));
}

// KELO_TEST_SHOT names a PNG: the first question on a real X server is saved there, the
// whole screen as the user sees it, to be looked at.
void shootOnce(QWidget *box)
{
    static bool shot = false;
    const QString path = qEnvironmentVariable("KELO_TEST_SHOT");
    if (shot || path.isEmpty())
        return;
    shot = true;
    QTest::qWait(500);
    QScreen *screen = box->screen();
    const QRect window = box->window()->frameGeometry().united(tab_dlg->frameGeometry());
    say(QStringLiteral("SHOT: %1").arg(screen->grabWindow(0).copy(window).save(path)));
}

// Answers the next modal dialogs in turn, with a real click or key: save, discard, cancel,
// escape (a key press on the question), ok; "save-full" saves on a full disk, "close-cancel"
// closes the window once more and then cancels.
void answerModals(QStringList answers)
{
    if (answers.isEmpty())
        return;
    TestSupport::answerNextModal([answers](QWidget *modal) mutable {
        const QString answer = answers.takeFirst();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            say(QStringLiteral("MODAL: not a message box"));
            static_cast<QDialog *>(modal)->reject();
            return;
        }
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        buttons.sort();
        say(QStringLiteral("MODAL: %1 / %2 / %3")
                .arg(box->windowTitle(), oneLine(box->text()), buttons.join(QLatin1Char(','))));
        shootOnce(box);
        answerModals(answers);
        if (answer == QLatin1String("close-cancel")) {
            // The window is closed again while the question is open.
            say(QStringLiteral("CLOSE AGAIN: %1").arg(tab_dlg->close()));
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
            return;
        }
        if (answer == QLatin1String("escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        QMessageBox::StandardButton which = QMessageBox::Ok;
        if (answer == QLatin1String("save"))
            which = QMessageBox::Save;
        else if (answer == QLatin1String("save-full")) {
            which = QMessageBox::Save;
            fullDisk = std::make_unique<TestSupport::FileSizeLimit>(10);
        } else if (answer == QLatin1String("discard"))
            which = QMessageBox::Discard;
        else if (answer == QLatin1String("cancel"))
            which = QMessageBox::Cancel;
        else
            fullDisk.reset();
        QAbstractButton *button = box->button(which);
        if (!button) {
            say(QStringLiteral("MODAL: no button for ") + answer);
            box->reject();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

void clickItem(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    if (items.isEmpty()) {
        say(QStringLiteral("NO ENTRY: ") + text);
        return;
    }
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
}

// Closes the way the row says: Escape on the window, on a page or on the file list, or a
// close event. Returns only when the program goes on.
void closeAsTold(TabDialog *dialog, const QString &how)
{
    QWidget *developer = tabWidget->widget(6);
    if (how == QLatin1String("escape-window")) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (how == QLatin1String("escape-tab")) {
        tabWidget->setCurrentIndex(0);
        QTest::keyClick(tabWidget->widget(0), Qt::Key_Escape);
        tabWidget->setCurrentWidget(developer);
    } else if (how == QLatin1String("escape-file-list")) {
        auto *files = developer->findChild<QListWidget *>(QStringLiteral("fileList"));
        files->setFocus();
        QTest::keyClick(files, Qt::Key_Escape);
    } else {
        say(QStringLiteral("CLOSED: %1").arg(dialog->close()));
    }
}

void editAndClose(TabDialog *dialog)
{
    const QString how = qEnvironmentVariable("KELO_TEST_CLOSE");
    const QString edit = qEnvironmentVariable("KELO_TEST_EDIT");
    dialog->show();
    QTimer::singleShot(0, dialog, [dialog, how, edit]() {
        if (!QTest::qWaitForWindowExposed(dialog))
            say(QStringLiteral("NOT EXPOSED"));
        if (!QTest::qWaitFor([]() { return simThread.isRunning(); }))
            say(QStringLiteral("NO WORKER"));
        QWidget *developer = tabWidget->widget(6);
        tabWidget->setCurrentWidget(developer);
        clickItem(developer->findChild<QListWidget *>(QStringLiteral("projectList")),
                  QStringLiteral("demo"));
        auto *editor = developer->findChild<QPlainTextEdit *>(QStringLiteral("editor"));
        auto *files = developer->findChild<QListWidget *>(QStringLiteral("fileList"));
        auto *version = developer->findChild<QLineEdit *>(QStringLiteral("versionEdit"));
        if (edit == QLatin1String("qml")) {
            editor->setFocus();
            QTest::keyClicks(editor, typedQml);
        } else if (edit.startsWith(QLatin1String("version "))) {
            clickItem(files, QStringLiteral("version"));
            version->setFocus();
            QTest::keyClick(version, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(version, edit.mid(8));
        }
        const QString text = edit == QLatin1String("qml") ? editor->toPlainText() : version->text();
        answerModals(
            qEnvironmentVariable("KELO_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts));
        closeAsTold(dialog, how);
        const QString shown
            = edit == QLatin1String("qml") ? editor->toPlainText() : version->text();
        say(QStringLiteral("AFTER: running=%1 stop=%2 visible=%3 kept=%4 marker=%5")
                .arg(simThread.isRunning())
                .arg(simThread.stopRequested())
                .arg(dialog->isVisible())
                .arg(shown == text)
                .arg(files->currentItem() ? files->currentItem()->text() : QString()));
        closeAsTold(dialog, how);
        say(QStringLiteral("NOT REACHED"));
    });
}

} // namespace

class CloseQuestionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closeWithUnsavedWork_data();
    void closeWithUnsavedWork();
};

void CloseQuestionTest::initTestCase()
{
    if (qgetenv("KELO_NETNS") != "loopback" && qgetenv("KELO_NETNS") != "lan")
        QFAIL("the program starts a sweep: run this through scripts/netns.sh --no-lan");
}

void CloseQuestionTest::closeWithUnsavedWork_data()
{
    const QString question
        = "MODAL: Unsaved Changes / \"app.qml\" in the project \"demo\" has changes that are not "
          "saved.||Save them before Kelo Studio closes? / Cancel,Discard,Save";
    const QString versionQuestion = QString(question).replace("app.qml", "version");
    const QString edited = typedQml + QString::fromUtf8(originalQml);
    // What the child reports after a close that did not end it: the worker still runs and
    // was never told to stop, the window and the edit are still there.
    const QString goesOn = "AFTER: running=1 stop=0 visible=1 kept=1 marker=app.qml *";

    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("edit"); // qml, "version X.Y.Z" or none
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("modals");
    QTest::addColumn<QString>("after"); // empty: the first close ends the program
    QTest::addColumn<QByteArray>("qmlOnDisk");
    QTest::addColumn<QByteArray>("versionOnDisk");

    for (const char *how : {"escape-window", "escape-tab", "close"}) {
        const QString close = QLatin1String(how);
        QTest::addRow("%s, save", how)
            << close << "qml"
            << "save" << QStringList {question} << QString() << edited.toUtf8() << originalVersion;
        QTest::addRow("%s, discard", how)
            << close << "qml"
            << "discard" << QStringList {question} << QString() << originalQml << originalVersion;
        QTest::addRow("%s, cancel", how) << close << "qml"
                                         << "cancel,discard" << QStringList {question, question}
                                         << goesOn << originalQml << originalVersion;
    }
    QTest::newRow("escape on the file list, cancel")
        << "escape-file-list"
        << "qml"
        << "cancel,save" << QStringList {question, question} << goesOn << edited.toUtf8()
        << originalVersion;
    // Escape on the question is its Cancel.
    QTest::newRow("escape answers cancel") << "escape-window"
                                           << "qml"
                                           << "escape,discard" << QStringList {question, question}
                                           << goesOn << originalQml << originalVersion;
    // No second question, and nothing ends, while the first one waits for its answer.
    QTest::newRow("second close while asking")
        << "escape-window"
        << "qml"
        << "close-cancel,discard" << QStringList {question, "CLOSE AGAIN: 0", question} << goesOn
        << originalQml << originalVersion;
    // The save fails (no file may grow past 10 bytes): the user is told, nothing ends; the
    // second try, with room again, saves and ends.
    QTest::newRow("failed save keeps running")
        << "escape-window"
        << "qml"
        << "save-full,ok,save"
        << QStringList {question,
                        "MODAL: Unsaved Changes / \"app.qml\" in the project \"demo\" could not "
                        "be saved. Kelo Studio stays open and keeps the changes.||Failed to save "
                        "app.qml / OK",
                        question}
        << goesOn << edited.toUtf8() << originalVersion;
    QTest::newRow("edited version, save") << "close"
                                          << "version 1.2.3"
                                          << "save" << QStringList {versionQuestion} << QString()
                                          << originalQml << QByteArray("1 2 3");
    QTest::newRow("invalid version, save refused")
        << "escape-window"
        << "version 1.2"
        << "save,ok,discard"
        << QStringList {versionQuestion,
                        "MODAL: Unsaved Changes / \"version\" in the project \"demo\" could not "
                        "be saved. Kelo Studio stays open and keeps the changes.||Version must "
                        "have exactly 3 numbers separated by dots, e.g. 1.0.0. / OK",
                        versionQuestion}
        << "AFTER: running=1 stop=0 visible=1 kept=1 marker=version *" << originalQml
        << originalVersion;
    // Nothing unsaved: no question, the program ends as it always has.
    for (const char *how : {"escape-window", "escape-tab", "close"})
        QTest::addRow("%s, nothing unsaved", how)
            << QString(how) << "none" << QString() << QStringList() << QString() << originalQml
            << originalVersion;
}

void CloseQuestionTest::closeWithUnsavedWork()
{
    QFETCH(QString, close);
    QFETCH(QString, edit);
    QFETCH(QString, answers);
    QFETCH(QStringList, modals);
    QFETCH(QString, after);
    QFETCH(QByteArray, qmlOnDisk);
    QFETCH(QByteArray, versionOnDisk);

    QTemporaryDir home;
    const QString src = home.path() + "/Documents/Kelo Developer/demo/src/";
    QVERIFY(TestSupport::writeFile(src + "app.qml", originalQml));
    QVERIFY(TestSupport::writeFile(src + "version", originalVersion));
    QVERIFY(QDir().mkpath(home.path() + "/Documents/Kelo Developer/demo/output"));
    QVERIFY(TestSupport::writeFile(home.path() + "/uhid", QByteArray()));

    QProcessEnvironment env = TestSupport::programEnvironment(home.path());
    env.insert("KELO_TEST_CLOSE", close);
    env.insert("KELO_TEST_EDIT", edit);
    env.insert("KELO_TEST_ANSWERS", answers);
    env.insert("KELO_TEST_UHID", home.path() + "/uhid");
    // Only for looking at the question (see shootOnce): an X server's window.
    if (env.contains("KELO_TEST_SHOT"))
        env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess child;
    QVERIFY(TestSupport::startChild(child, {"--child"}, env));
    QVERIFY(child.waitForFinished(90000));

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(out + err));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QStringList shown;
    QString reported;
    for (const QString &line : lines) {
        if (line.startsWith("MODAL: ") || line.startsWith("CLOSE AGAIN: "))
            shown << line;
        else if (line.startsWith("AFTER: "))
            reported = line;
    }
    QCOMPARE(shown, modals);
    QCOMPARE(reported, after);
    QVERIFY2(!out.contains("NOT REACHED") && !out.contains("NO ENTRY"), qPrintable(out));
    const QString closed = TestSupport::closedOutputProblem(out, {"> Sim Over WiFi launched"});
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
    QCOMPARE(TestSupport::readFile(src + "app.qml"), qmlOnDisk);
    QCOMPARE(TestSupport::readFile(src + "version"), versionOnDisk);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        // The bridge's worker runs, listening, with a plain file for the joystick device.
        simThread.setDevicePath(qgetenv("KELO_TEST_UHID"));
        return keloMain(1, argv, editAndClose);
    }
    QCoreApplication app(argc, argv);
    CloseQuestionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closequestion.moc"
