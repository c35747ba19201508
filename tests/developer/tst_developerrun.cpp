// Running a project on the radio (Play and runProject) and the toolbar's own actions:
// Create Project, Delete Home Screen and the documentation page.
#include "DeveloperTestSupport.h"
#include "KeloResources.h"
#include "MultipartReader.h"
#include "SafeFileWriter.h"
#include "TestSupport.h"
#include "Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using namespace DeveloperTest;
using ProjectType = DeveloperWidget::ProjectType;
using WorkspaceTest::readFile;
using WorkspaceTest::writeFile;

namespace {

// Counts the completion's calls and keeps the last one.
struct Completions
{
    std::shared_ptr<QList<QPair<bool, QString>>> calls
        = std::make_shared<QList<QPair<bool, QString>>>();
    // Each call hands out a new callback over the same shared list, and every call to that
    // callback appends one (ok, message) pair, so the list's size counts completions and its last
    // element is the latest one.
    DeveloperWidget::RunCompletion callback() const
    {
        // Captures the shared pointer by value rather than this, so the callback keeps the list
        // alive and does not depend on the Completions object still existing when it runs.
        auto out = calls;
        return [out](bool ok, const QString &message) {
            out->append({ok, message});
        };
    }
};

// Builds the project-relative path output/<project>.tar and resolves it with projectFile; for
// "demo" that is output/demo.tar inside the demo project.
QString tarPath(const QString &project)
{
    return projectFile(project, "output/" + project + ".tar");
}

} // namespace

// The members used below without a declaration here (radio, manager, widget, home, status(),
// button(), makeProject(), found() and the rest) come from TabFixture; QObject is needed so Qt
// Test can find the private slots.
class DeveloperRunTest : public QObject, public TabFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playUploadsAndStarts_data();
    void playUploadsAndStarts();
    void runEndings_data();
    void runEndings();
    void playShowsTheRadiosErrorText_data();
    void playShowsTheRadiosErrorText();
    void noProjectAnswersAtOnce();
    void unsavedTextIsPackaged();
    void failedSaveStopsTheRun();
    void startGoesToTheUploadsRadio();
    void overlappingRunsKeepTheirOwnProject();
    void repliesAfterTheTabIsGoneCallNothing();
    void createProject_data();
    void createProject();
    void projectTypeDialogLooksLikeTheWelcomeCard();
    void deleteHomeScreen_data();
    void deleteHomeScreen();
    void docsOpensThePortal();
    // Packaging takes the project's own files only, and writes through no link.
    void packagingFollowsNoLink_data();
    void packagingFollowsNoLink();
    void linkedFilesAreNamedAfterPackaging();
    void killedSaveLeavesNothingInThePackage();
};

// Runs once before the first test function, so the resources are loaded and the proxies are unset
// before any widget is built.
void DeveloperRunTest::initTestCase()
{
    initKeloResources();
    TestSupport::unsetProxies();
}

// Qt Test calls init before every test function and every data row, so each row starts from the
// state setUp builds rather than from the previous row's leftovers.
void DeveloperRunTest::init()
{
    setUp();
}

void DeveloperRunTest::cleanup()
{
    tearDown();
}

// The type is stored as int because the column holds plain values, and it is cast back to
// ProjectType in the test. fileName is the name the multipart part must carry, members the tar's
// entries in order, and start the exact request line of the start request.
void DeveloperRunTest::playUploadsAndStarts_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QByteArray>("start");
    // An application is packaged under its own name with the .app suffix and started with
    // /app/exec?app=<name>. A home screen is packaged as .kbm with base/ as its root folder and
    // started with /model/base/exec, whatever the project is called.
    QTest::newRow("application") << "demo" << int(ProjectType::Application) << "demo.app"
                                 << QStringList {"demo/", "demo/app.qml", "demo/icon.png",
                                                 "demo/version"}
                                 << QByteArray("GET /app/exec?app=demo HTTP/1.1");
    QTest::newRow("home screen") << "clock" << int(ProjectType::HomeScreen) << "clock.kbm"
                                 << QStringList {"base/", "base/screen.qml"}
                                 << QByteArray("GET /model/base/exec HTTP/1.1");
    // Unescaped in the upload's part header, percent-encoded in the start request.
    QTest::newRow("space in the name")
        << "My App" << int(ProjectType::Application) << "My App.app"
        << QStringList {"My App/", "My App/app.qml", "My App/icon.png", "My App/version"}
        << QByteArray("GET /app/exec?app=My%20App HTTP/1.1");
    // The start request carries the UTF-8 bytes of the name percent-encoded, so "Ü" becomes
    // %C3%9C, while the part header keeps the name as typed.
    QTest::newRow("non-ASCII name")
        << QString::fromUtf8("Üben") << int(ProjectType::Application)
        << QString::fromUtf8("Üben.app")
        << QStringList {QString::fromUtf8("Üben/"), QString::fromUtf8("Üben/app.qml"),
                        QString::fromUtf8("Üben/icon.png"), QString::fromUtf8("Üben/version")}
        << QByteArray("GET /app/exec?app=%C3%9Cben HTTP/1.1");
}

void DeveloperRunTest::playUploadsAndStarts()
{
    QFETCH(QString, project);
    QFETCH(int, type);
    QFETCH(QString, fileName);
    QFETCH(QStringList, members);
    QFETCH(QByteArray, start);
    QVERIFY(makeProject(project, ProjectType(type)));
    makeWidget();
    found();
    selectProject(project);
    // The upload reply is held back 200 ms so the state between the click and the answer can be
    // seen: Play disabled and "Uploading..." right after the click.
    radio->setResponse("/upload.html", FakeResponse::text("OK").delayed(200));

    QToolButton *play = button("playButton");
    play->click();
    QVERIFY(!play->isEnabled());
    QCOMPARE(status(), QString("Uploading..."));
    // Packaging, the upload and the start all have to finish inside 10 s. Play is enabled again
    // only at the end of the run.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Uploaded and executed."), 10000);
    QVERIFY(play->isEnabled());

    // The package stays in output/ and is exactly what was uploaded.
    const QByteArray package = readFile(tarPath(project));
    // The tar is read back from output/ after the run and later compared byte for byte with the
    // uploaded part, which shows that the file left on disk is the one that was sent.
    QVERIFY(!package.isEmpty());
    QCOMPARE(tarMembers(tarPath(project)), members);
    QCOMPARE(radio->requestsFor("/upload.html").size(), 1);
    // The raw upload request is parsed as multipart. The body must parse, have no defects and hold
    // exactly one part named "file" with the package's file name and an octet-stream type.
    const MultipartReader::Result body
        = MultipartReader::parse(radio->requestsFor("/upload.html").first());
    QVERIFY2(body.ok, qPrintable(body.failure));
    QCOMPARE(body.defects, 0);
    QCOMPARE(body.parts.size(), 1);
    QCOMPARE(body.parts[0].name, QString("file"));
    QCOMPARE(body.parts[0].fileName, fileName);
    QCOMPARE(body.parts[0].contentType, QString("application/octet-stream"));
    QVERIFY(body.parts[0].data == package);

    // Upload first, then the start; nothing else.
    QByteArrayList lines;
    // Request lines are collected in arrival order from every request the fake radio saw, so an
    // extra or reordered request fails the comparison.
    for (const FakeRequest &r : radio->requests())
        lines << r.requestLine;
    QCOMPARE(lines, (QByteArrayList {"POST /upload.html HTTP/1.1", start}));
    // Transfer time-outs: 15 s for the upload and 1 s per 64 KiB of its body (the radio may
    // store it in silence), 5 s for the start.
    QCOMPARE(manager->sent.size(), 2);
    // The expected upload time-out is derived from the body size with integer division. For
    // example, a body of 131072 bytes gives 15000 + 131072*1000/65536 = 17000 ms, and one of
    // 100000 bytes gives 15000 + 1525 = 16525 ms.
    const qint64 uploaded = radio->requestsFor("/upload.html").first().body.size();
    QCOMPARE(manager->sent[0]->request.transferTimeout(), int(15000 + uploaded * 1000 / 65536));
    QCOMPARE(manager->sent[1]->request.transferTimeout(), 5000);
}

// setup is a keyword that runEndings turns into one arrangement. uploads is how many upload
// requests the radio must have received, and packaged is whether output/<project>.tar must exist
// after the run.
void DeveloperRunTest::runEndings_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // a trailing "…" means: starts with
    QTest::addColumn<int>("uploads");
    QTest::addColumn<bool>("packaged");
    // found() is never called for this row, so packaging succeeds but nothing is sent and no start
    // is requested.
    QTest::newRow("no radio") << "no radio"
                              << "Packaged, but no radio is connected to upload it to." << 0
                              << true;
    // Every file in src/ is removed before the run, so packaging fails and no tar is written.
    QTest::newRow("empty src") << "empty src"
                               << "Failed: Nothing to package - src/ is empty." << 0 << false;
    QTest::newRow("upload refused by the radio") << "upload 500"
                                                 << "Upload failed: …" << 1 << true;
    QTest::newRow("start refused by the radio")
        << "exec 500"
        << "Uploaded, but executing it failed: …" << 1 << true;
    // The radio is closed after it was found, so the widget still tries to upload but the radio
    // counts no upload request.
    QTest::newRow("radio gone") << "radio closed"
                                << "Upload failed: …" << 0 << true;
    // A line of the package that starts with the body's boundary would cut the upload short:
    // refused before sending, and Play comes back.
    QTest::newRow("boundary inside a QML comment")
        << "boundary"
        << "Upload failed: Cannot upload \"demo.app\": …" << 0 << true;
    // A folder made by hand with a name the Create dialog would refuse, and no output/: the
    // radio takes any name its upload can carry.
    QTest::newRow("name too long for the Create dialog") << "long name"
                                                         << "Uploaded and executed." << 1 << true;
    // 64 MiB of data and the archive's headers: just over what the radio is sent.
    QTest::newRow("package over 64 MB")
        << "big" << "\"demo.app\" is 65 MB; the radio takes packages of at most 64 MB." << 0
        << true;
}

void DeveloperRunTest::runEndings()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(int, uploads);
    QFETCH(bool, packaged);
    // Every row uses "demo" except the long-name row, which builds its project by hand.
    QString project = "demo";
    // Only src/app.qml is written, with no output/ folder and no other files, so the package must
    // hold just the folder and app.qml.
    if (setup == "long name") {
        project = "a-very-long-name-17";
        QVERIFY(writeFile(DeveloperWorkspace::sourcePath(project) + "/app.qml", "Item {}\n"));
    } else {
        QVERIFY(makeProject(project, ProjectType::Application));
    }
    // Only plain files are removed (QDir::Files), so src/ itself stays and is empty.
    if (setup == "empty src") {
        QDir src(DeveloperWorkspace::sourcePath(project));
        for (const QString &name : src.entryList(QDir::Files))
            QVERIFY(src.remove(name));
    }
    // The second line of notes.qml starts with "--" followed by the boundary text, which is
    // exactly the case the row's comment says must be refused before any upload.
    if (setup == "boundary")
        QVERIFY(writeFile(DeveloperWorkspace::sourcePath(project) + "/notes.qml",
                          "/* a note\r\n--KeloStudioUploadBoundary */\r\n"));
    // The file is opened and resized to 64 MiB without writing any data, which is enough to push
    // the package past the limit together with the tar headers.
    if (setup == "big") {
        QFile big(DeveloperWorkspace::sourcePath(project) + "/big.png");
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(64 * 1024 * 1024));
    }
    if (setup == "upload 500")
        radio->setResponse("/upload.html", FakeResponse::error(500, "full"));
    if (setup == "exec 500")
        radio->setResponse("/app/exec", FakeResponse::error(500, "no"));
    makeWidget();
    if (setup != "no radio")
        found();
    // The radio is closed only after found(), so the widget starts the run as if a radio were
    // connected.
    if (setup == "radio closed")
        radio->close();
    selectProject(project);

    button("playButton")->click();
    // Play being enabled again marks the end of every kind of run. The 20 s allows for packaging
    // the 64 MiB case.
    QTRY_VERIFY_WITH_TIMEOUT(button("playButton")->isEnabled(), 20000);
    // A trailing ellipsis means prefix matching. The status must also be longer than the prefix,
    // so some reason text has to follow it.
    if (message.endsWith(QString::fromUtf8("…"))) {
        const QString start = message.chopped(1);
        QVERIFY2(status().startsWith(start) && status().size() > start.size(),
                 qPrintable(status()));
    } else {
        QCOMPARE(status(), message);
    }
    QCOMPARE(radio->countFor("/upload.html"), uploads);
    QCOMPARE(QFile::exists(tarPath(project)), packaged);
    // The long-name row also checks the members of the tar. Every row except "exec 500" must have
    // sent no start request, because only that row's upload succeeded.
    if (setup == "long name")
        QCOMPARE(tarMembers(tarPath(project)),
                 (QStringList {"a-very-long-name-17/", "a-very-long-name-17/app.qml"}));
    else if (setup != "exec 500")
        QCOMPARE(radio->countFor("/app/exec"), 0);
}

void DeveloperRunTest::playShowsTheRadiosErrorText_data()
{
    // path is the request to refuse, and start is the status prefix Play must show for that
    // refusal.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("start");
    QTest::newRow("upload") << QByteArray("/upload.html") << "Upload failed: ";
    QTest::newRow("start") << QByteArray("/app/exec") << "Uploaded, but executing it failed: ";
}

// Play words a refusal as the other tabs do, with the reply's error text; only the
// assistant's run_project answer keeps to the status code.
void DeveloperRunTest::playShowsTheRadiosErrorText()
{
    // The refusal is a 507 with a custom reason phrase, "Storage Is Full". The status must carry
    // that phrase and not a generic wording built from the status code.
    QFETCH(QByteArray, path);
    QFETCH(QString, start);
    QVERIFY(makeProject("demo", ProjectType::Application));
    FakeResponse refused = FakeResponse::error(507, "no");
    refused.reason = "Storage Is Full";
    radio->setResponse(path, refused);
    makeWidget();
    found();
    selectProject("demo");

    button("playButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(button("playButton")->isEnabled(), 20000);
    QVERIFY2(status().startsWith(start), qPrintable(status()));
    QVERIFY2(status().contains("Storage Is Full"), qPrintable(status()));
    QVERIFY2(!status().contains("HTTP status"), qPrintable(status()));
}

// No project is selected yet, so runProject has nothing to package.
void DeveloperRunTest::noProjectAnswersAtOnce()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    makeWidget();
    found();
    Completions done;
    // The completion runs synchronously with false. Nothing is packaged, no request is sent and
    // the status line stays empty.
    widget->runProject(done.callback());
    // Before runProject returned.
    QCOMPARE(*done.calls, (QList<QPair<bool, QString>> {{false, "No project is open."}}));
    QVERIFY(!QFile::exists(tarPath("demo")));
    QCOMPARE(manager->sent.size(), 0);
    QCOMPARE(status(), QString());

    // Every ending of runProject itself calls the completion once: a refused body too.
    selectProject("demo");
    // x.qml holds a line that starts with the closing boundary marker, so the body is refused
    // before sending and the run ends with a failure.
    QVERIFY(writeFile(DeveloperWorkspace::sourcePath("demo") + "/x.qml",
                      "//\r\n--KeloStudioUploadBoundary--\r\n"));
    Completions refused;
    widget->runProject(refused.callback());
    // After exactly one call reporting false, a further 200 ms wait checks that no second
    // completion arrives later.
    QTRY_COMPARE_WITH_TIMEOUT(refused.calls->size(), 1, 10000);
    QCOMPARE(refused.calls->first().first, false);
    QTest::qWait(200);
    QCOMPARE(refused.calls->size(), 1);
}

// The edit is typed into the editor and left unsaved, so runProject has to save it before
// packaging.
void DeveloperRunTest::unsavedTextIsPackaged()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    makeWidget();
    found();
    selectProject("demo");
    editor()->moveCursor(QTextCursor::End);
    typeInEditor("// edited");
    Completions done;
    widget->runProject(done.callback());
    QTRY_COMPARE_WITH_TIMEOUT(done.calls->size(), 1, 10000);
    QCOMPARE(done.calls->first(), qMakePair(true, QString("Uploaded and executed.")));
    // The edited text reached src/app.qml on disk, and the file's list item shows only its bare
    // name after that save.
    QVERIFY(readFile(projectFile("demo", "src/app.qml")).endsWith("// edited"));
    QCOMPARE(fileItem("app.qml")->text(), QString("app.qml"));
    // A run started this way leaves the status line at its upload text.
    QCOMPARE(status(), QString("Uploading..."));
    QTest::qWait(100);
    QCOMPARE(done.calls->size(), 1);
}

// The text is edited and Play is pressed while writes are size-limited, so the save before
// packaging fails.
void DeveloperRunTest::failedSaveStopsTheRun()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    makeWidget();
    found();
    selectProject("demo");
    const QByteArray before = readFile(projectFile("demo", "src/app.qml"));
    typeInEditor("// edited");
    {
        // FileSizeLimit lasts only for this block. The click runs inside it, and the failure is
        // visible right after the click, with the limit already lifted.
        WorkspaceTest::FileSizeLimit full(10);
        button("playButton")->click();
    }
    QCOMPARE(status(), QString("Failed to save before packaging."));
    QVERIFY(button("playButton")->isEnabled());
    // A failed save leaves app.qml as it was. No tar is written and no request is sent.
    QCOMPARE(readFile(projectFile("demo", "src/app.qml")), before);
    QVERIFY(!QFile::exists(tarPath("demo")));
    QCOMPARE(manager->sent.size(), 0);
}

// other is a second fake radio that would answer a start request; the upload to the first radio is
// delayed 500 ms so the radio can be swapped while the upload is still in flight.
void DeveloperRunTest::startGoesToTheUploadsRadio()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    FakeRadio other;
    QVERIFY(other.listen());
    other.setResponse("/app/exec", FakeResponse::text("OK"));
    radio->setResponse("/upload.html", FakeResponse::text("OK").delayed(500));
    makeWidget();
    found();
    selectProject("demo");
    button("playButton")->click();
    QVERIFY(radio->waitForRequests("/upload.html", 1));
    // Lost and found again elsewhere while the upload is answered.
    lost();
    // The radio is lost and found again as other while the upload is pending. The start must still
    // go to the radio that took the upload, so other must receive no request at all.
    found(&other);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Uploaded and executed."), 10000);
    QCOMPARE(radio->countFor("/app/exec"), 1);
    QCOMPARE(other.requests().size(), 0);
}

// Both uploads are delayed 300 ms, so the second run starts while the first is still waiting.
// Selecting "clock" in between must not change what the first run uploads or starts.
void DeveloperRunTest::overlappingRunsKeepTheirOwnProject()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    QVERIFY(makeProject("clock", ProjectType::HomeScreen));
    radio->setResponse("/upload.html", FakeResponse::text("OK").delayed(300));
    makeWidget();
    found();
    selectProject("demo");
    Completions first;
    widget->runProject(first.callback());
    selectProject("clock");
    Completions second;
    widget->runProject(second.callback());
    // Each run calls its own completion once. The application start carries app=demo, and the home
    // screen start uses its fixed path.
    QTRY_VERIFY_WITH_TIMEOUT(first.calls->size() == 1 && second.calls->size() == 1, 10000);
    QCOMPARE(first.calls->first().second, QString("Uploaded and executed."));
    QCOMPARE(second.calls->first().second, QString("Uploaded and executed."));
    QCOMPARE(radio->countFor("/app/exec"), 1);
    QCOMPARE(radio->requestsFor("/app/exec").first().query, QByteArray("app=demo"));
    QCOMPARE(radio->countFor("/model/base/exec"), 1);
    QStringList names;
    for (const FakeRequest &r : radio->requestsFor("/upload.html"))
        names << MultipartReader::parse(r).parts.value(0).fileName;
    // The file names are sorted because the two uploads may reach the radio in either order.
    names.sort();
    QCOMPARE(names, (QStringList {"clock.kbm", "demo.app"}));
}

// The widget is deleted while its upload is still waiting for the delayed reply.
void DeveloperRunTest::repliesAfterTheTabIsGoneCallNothing()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    radio->setResponse("/upload.html", FakeResponse::text("OK").delayed(300));
    makeWidget();
    found();
    selectProject("demo");
    Completions done;
    widget->runProject(done.callback());
    QVERIFY(radio->waitForRequests("/upload.html", 1));
    delete widget.data();
    // Once the manager has no unfinished requests, a further 100 ms passes. No completion may run
    // and no start may be sent for a widget that no longer exists.
    QTRY_COMPARE_WITH_TIMEOUT(manager->unfinished(), 0, 10000);
    QTest::qWait(100);
    QCOMPARE(done.calls->size(), 0);
    QCOMPARE(radio->countFor("/app/exec"), 0);
}

// warning is the text of the one message box expected, created the project name that must appear
// in the list, and opened the file that must be shown after creating it. An empty created means
// nothing is made.
void DeveloperRunTest::createProject_data()
{
    QTest::addColumn<QString>("typeButton"); // empty: the type dialog is closed
    QTest::addColumn<QString>("typed"); // null: the name dialog is cancelled
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("opened");
    // With an empty typeButton the type dialog is closed, so no name dialog follows and the
    // project list keeps just "demo".
    QTest::newRow("type dialog closed") << "" << QString() << ""
                                        << ""
                                        << "";
    QTest::newRow("name dialog cancelled") << "applicationButton" << QString() << ""
                                           << ""
                                           << "";
    // Leading and trailing spaces are trimmed. A home screen opens screen.qml and an application
    // opens app.qml.
    QTest::newRow("home screen, name trimmed") << "homeScreenButton"
                                               << "  my clock "
                                               << ""
                                               << "my clock"
                                               << "screen.qml";
    QTest::newRow("application") << "applicationButton"
                                 << "demo2"
                                 << ""
                                 << "demo2"
                                 << "app.qml";
    // A name of only spaces trims to nothing and is refused with a message box. The same happens
    // for an existing name and for a character not allowed in a folder name.
    QTest::newRow("only spaces") << "applicationButton"
                                 << "   "
                                 << "Please enter a project name."
                                 << ""
                                 << "";
    QTest::newRow("existing") << "homeScreenButton"
                              << "demo"
                              << "A project named \"demo\" already exists. Please pick "
                                 "another name."
                              << ""
                              << "";
    QTest::newRow("forbidden character")
        << "applicationButton"
        << "a:b"
        << "The name contains characters that aren't allowed in a folder name."
        << ""
        << "";
    // The field takes 16 characters, no more.
    QTest::newRow("cut at 16") << "applicationButton"
                               << "abcdefghijklmnopq"
                               << ""
                               << "abcdefghijklmnop"
                               << "app.qml";
}

// The steps are played in order against each modal widget as it appears. The lambdas capture the
// fetched locals by reference, which live until the function returns.
void DeveloperRunTest::createProject()
{
    QFETCH(QString, typeButton);
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    QFETCH(QString, created);
    QFETCH(QString, opened);
    QVERIFY(makeProject("demo", ProjectType::Application));
    makeWidget();
    QList<ModalScript::Step> steps;
    QString typeTitle;
    QString nameTitle;
    // The first step always meets the type dialog: it records the title, then either closes the
    // window or clicks the named button.
    steps << [&](QWidget *w) {
        typeTitle = w->windowTitle();
        if (typeButton.isEmpty())
            w->close(); // its window button
        else
            clickButton(typeButton.toLatin1().constData())(w);
    };
    if (!typeButton.isEmpty()) {
        // A name step exists only when a type was chosen. A null typed cancels the name dialog,
        // and any other value is typed in.
        steps << [&](QWidget *w) {
            nameTitle = w->windowTitle();
            (typed.isNull() ? rejectDialog() : typeName(typed))(w);
        };
    }
    // Only a refused name shows a message box; its OK is pressed as a third step.
    if (!warning.isEmpty())
        steps << ModalScript::press(QMessageBox::Ok);
    ScopedModalScript script;
    script.run(steps);
    button("createButton")->click();
    // The test goes on only once no modal dialog is open, so all the steps have run.
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);

    QCOMPARE(typeTitle, QString("Select Project Type"));
    QCOMPARE(nameTitle, typeButton.isEmpty() ? QString() : QString("Create Project"));
    // script.texts collects the texts of the message boxes met, so it must be empty or hold
    // exactly the expected warning.
    QCOMPARE(*script.texts, warning.isEmpty() ? QStringList() : QStringList {warning});
    QStringList expected {"demo"};
    if (!created.isEmpty())
        expected << created;
    expected.sort();
    QCOMPARE(projectTexts(), expected);
    // When nothing was created, no project is left selected.
    if (created.isEmpty()) {
        QVERIFY(!projects()->currentItem());
        return;
    }
    QCOMPARE(projects()->currentItem()->text(), created);
    QCOMPARE(fileLabel(), created + " / " + opened);
    // The project's icon is compared as 16x16 images with the home screen or the application icon,
    // chosen by which file was opened.
    QCOMPARE(projects()->currentItem()->icon().pixmap(16, 16).toImage(),
             QIcon(opened == "screen.qml" ? ":/icons/icon-project-home.svg"
                                          : ":/icons/icon-project-app.svg")
                 .pixmap(16, 16)
                 .toImage());
}

void DeveloperRunTest::projectTypeDialogLooksLikeTheWelcomeCard()
{
    makeWidget();
    QStringList texts;
    QString style;
    QSize minimum;
    bool bold = false;
    ScopedModalScript script;
    // The one step reads the dialog's push buttons, then the application button's style sheet,
    // minimum size and bold font, and closes the dialog without choosing.
    script.run({[&](QWidget *w) {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            texts << b->text();
        auto *app = w->findChild<QPushButton *>("applicationButton");
        style = app->styleSheet();
        minimum = app->minimumSize();
        bold = app->font().bold();
        w->close();
    }});
    button("createButton")->click();
    QCOMPARE(texts, (QStringList {"Application", "Home Screen"}));
    QCOMPARE(style, Theme::primaryButtonStyleSheet());
    QCOMPARE(minimum, QSize(260, 44));
    QVERIFY(bold);
}

// yes is the answer to the confirmation box, and status is the code the radio's delete reply
// carries.
void DeveloperRunTest::deleteHomeScreen_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("no") << false << 200 << "";
    QTest::newRow("deleted") << true << 200
                             << "Home Screen deleted - reverted to the radio's default.";
    QTest::newRow("refused") << true << 500 << "Failed to delete Home Screen: …";
}

void DeveloperRunTest::deleteHomeScreen()
{
    QFETCH(bool, yes);
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(makeProject("clock", ProjectType::HomeScreen));
    // For 200, an OK text reply is set for the same path after the error reply.
    radio->setResponse("/model/base/delete", FakeResponse::error(status, "x"));
    if (status == 200)
        radio->setResponse("/model/base/delete", FakeResponse::text("OK"));
    makeWidget();
    found();
    selectProject("clock");
    ScopedModalScript script;
    script.run({ModalScript::press(yes ? QMessageBox::Yes : QMessageBox::No)});
    button("deleteHomeScreenButton")->click();
    // The confirmation box is shown in every row, whatever the answer.
    QCOMPARE(*script.texts,
             QStringList {"Delete the radio's custom Home Screen and revert it to the built-in "
                          "default? This cannot be undone from here - you'd need to Play a Home "
                          "Screen project again to restore one."});
    // Answering No sends nothing and leaves the status empty, even after 100 ms.
    if (!yes) {
        QTest::qWait(100);
        QCOMPARE(manager->sent.size(), 0);
        QCOMPARE(this->status(), QString());
        return;
    }
    // The status changes at once on Yes. Exactly one GET is sent to the delete path, with a 5 s
    // time-out.
    QCOMPARE(this->status(), QString("Deleting Home Screen..."));
    QCOMPARE(manager->sent.size(), 1);
    QCOMPARE(manager->sent[0]->request.transferTimeout(), 5000);
    QVERIFY(radio->waitForRequests("/model/base/delete", 1));
    QCOMPARE(radio->requests().first().requestLine, QByteArray("GET /model/base/delete HTTP/1.1"));
    // The trailing ellipsis means the status must start with the text before it and go on past the
    // full message's length.
    if (message.endsWith(QString::fromUtf8("…"))) {
        QTRY_VERIFY(this->status().startsWith(message.chopped(1)));
        QVERIFY(this->status().size() > message.size());
    } else {
        QTRY_COMPARE(this->status(), message);
    }
}

// While opened is in scope, the click's URL is recorded in opened.urls and no browser is used.
void DeveloperRunTest::docsOpensThePortal()
{
    makeWidget();
    {
        OpenedUrls opened;
        button("docsButton")->click();
        QCOMPARE(opened.urls, QList<QUrl> {QUrl("https://developer.varnek.com/dev/")});
    }
    // No browser: the address is shown instead.
    ScopedModalScript script;
    // With no recorder active, opening fails and a message box shows the address; its OK is
    // pressed.
    script.run({ModalScript::press(QMessageBox::Ok)});
    button("docsButton")->click();
    QCOMPARE(*script.texts,
             QStringList {"The browser could not be opened. The address is:\n"
                          "https://developer.varnek.com/dev/"});
}

// planted names what is replaced before the run. %1 in the expected message is filled with
// home->documents() when compared.
void DeveloperRunTest::packagingFollowsNoLink_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("message");
    const QString out = "Failed: Cannot write %1/Kelo Developer/demo/output/demo.tar: ";
    QTest::newRow("output/ is a link")
        << "output" << out + "its folder is a link, which is not followed";
    QTest::newRow("output/demo.tar is a link")
        << "package" << out + "it is a link, which is not followed";
    QTest::newRow("output/demo.tar is a dangling link")
        << "dangling package" << out + "it is a link, which is not followed";
    QTest::newRow("output/demo.tar is a FIFO")
        << "fifo package" << out + "it is not a regular file";
    const QString linkedOut = "Failed: the project's folder or its src/ is a link to a folder "
                              "outside the Kelo Developer folder; it is not packaged.";
    QTest::newRow("src/ is a link outside") << "src" << linkedOut;
    QTest::newRow("the project folder is a link outside") << "project" << linkedOut;
}

// The outside folder holds files a link could reach. Its contents are snapshotted before the run
// and compared after it, to show nothing was written or replaced through a link.
void DeveloperRunTest::packagingFollowsNoLink()
{
    QFETCH(QString, planted);
    QFETCH(QString, message);
    QVERIFY(makeProject("demo", ProjectType::Application));
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("victim.tar"), "keep me"));
    QVERIFY(writeFile(outside.filePath("secret.txt"), "secret"));
    const QString project = DeveloperWorkspace::projectPath("demo");
    const QString output = DeveloperWorkspace::outputPath("demo");
    // "output" replaces output/ with a link to the outside folder. "package" links the tar path to
    // an existing outside file, and "dangling package" to one that does not exist.
    if (planted == "output") {
        QVERIFY(QDir(output).removeRecursively());
        QVERIFY(QFile::link(outside.path(), output));
    } else if (planted == "package") {
        QVERIFY(QFile::link(outside.filePath("victim.tar"), tarPath("demo")));
    } else if (planted == "dangling package") {
        QVERIFY(QFile::link(outside.filePath("new.tar"), tarPath("demo")));
    } else if (planted == "fifo package") {
        // mkfifo with mode 0644 puts a FIFO where the tar would go. mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(tarPath("demo")).constData(), 0644), 0);
    } else if (planted == "src") {
        QVERIFY(QDir(DeveloperWorkspace::sourcePath("demo")).removeRecursively());
        QVERIFY(QFile::link(outside.path(), DeveloperWorkspace::sourcePath("demo")));
    } else {
        // The whole project folder is moved outside and a link to it is left in its place.
        QVERIFY(QDir().rename(project, outside.filePath("demo")));
        QVERIFY(QFile::link(outside.filePath("demo"), project));
    }
    const QMap<QString, QByteArray> outsideBefore = WorkspaceTest::folderContents(outside.path());
    makeWidget();
    found();
    selectProject("demo");
    button("playButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(button("playButton")->isEnabled(), 10000);
    // Every case ends with its message, Play enabled again and no upload request.
    QCOMPARE(status(), message.arg(home->documents()));
    QCOMPARE(WorkspaceTest::folderContents(outside.path()), outsideBefore);
    QCOMPARE(radio->countFor("/upload.html"), 0);
}

// No radio is found, so the run ends with the "no radio" message, plus a note counting the linked
// files left out.
void DeveloperRunTest::linkedFilesAreNamedAfterPackaging()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("shared.qml"), "Item {}\n"));
    // src/shared.qml is a link to a real file outside, so it is counted once and kept out of the
    // package.
    QVERIFY(QFile::link(outside.filePath("shared.qml"),
                        DeveloperWorkspace::sourcePath("demo") + "/shared.qml"));
    makeWidget();
    selectProject("demo");
    button("playButton")->click();
    QTRY_VERIFY(button("playButton")->isEnabled());
    QCOMPARE(status(),
             QString("Packaged, but no radio is connected to upload it to. 1 linked "
                     "file in src/ was left out of the package (links are not "
                     "followed)."));
    QCOMPARE(tarMembers(tarPath("demo")),
             (QStringList {"demo/", "demo/app.qml", "demo/icon.png", "demo/version"}));

    // A link to nothing is left out as well, and named with the others.
    QVERIFY(QFile::link(outside.filePath("gone.qml"),
                        DeveloperWorkspace::sourcePath("demo") + "/gone.qml"));
    // A second, dangling link is added, so the count becomes 2 and the wording turns plural. The
    // package still holds only the three real files.
    button("playButton")->click();
    QTRY_VERIFY(button("playButton")->isEnabled());
    QCOMPARE(status(),
             QString("Packaged, but no radio is connected to upload it to. 2 linked "
                     "files in src/ were left out of the package (links are not "
                     "followed)."));
    QCOMPARE(tarMembers(tarPath("demo")),
             (QStringList {"demo/", "demo/app.qml", "demo/icon.png", "demo/version"}));
}

void DeveloperRunTest::killedSaveLeavesNothingInThePackage()
{
    QVERIFY(makeProject("demo", ProjectType::Application));
    const QString src = DeveloperWorkspace::sourcePath("demo");
    makeWidget();
    found();
    selectProject("demo");
    // The version file is opened in its own editor, and "1.0.0" replaces its whole text.
    selectFile("version");
    auto *versionEdit = child<QLineEdit>("versionEdit");
    versionEdit->setFocus();
    versionEdit->selectAll();
    QTest::keyClicks(versionEdit, "1.0.0");
    // The program dies at the rename of the save: its temporary file stays behind.
    QString leftOver;
    // The hook records the temporary file's path and returns false, so the save stops before the
    // rename, as if the program had died there.
    SafeFileWriter::beforeRenameHook = [&leftOver](const QString &path) {
        leftOver = path;
        return false;
    };
    ScopedModalScript script;
    // The failed save shows one message box, whose OK is pressed. The hook is cleared right after
    // pressSave so later saves rename as usual.
    script.run({ModalScript::press(QMessageBox::Ok)});
    pressSave();
    SafeFileWriter::beforeRenameHook = nullptr;
    QTRY_COMPARE(script.texts->size(), 1);
    // The temporary file is still there, and version still holds its earlier contents.
    QVERIFY(QFileInfo::exists(leftOver));
    QCOMPARE(readFile(src + "/version"), QByteArray("0 0 1 \n"));

    selectFile("app.qml");
    // Play packages the project while the temporary file sits in src/. The package must hold only
    // the real files, both by tarMembers and by the system tar tool's listing.
    button("playButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Uploaded and executed."), 10000);
    QVERIFY(QFileInfo::exists(leftOver));
    const QStringList members {"demo/", "demo/app.qml", "demo/icon.png", "demo/version"};
    QCOMPARE(tarMembers(tarPath("demo")), members);
    QProcess tar;
    tar.start("tar", {"-tf", tarPath("demo")});
    QVERIFY(tar.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             members);
    // Opening the project again leaves it while it may be another running copy's save...
    projects()->setCurrentItem(nullptr);
    selectProject("demo");
    QVERIFY(QFileInfo::exists(leftOver));
    // ...and clears it away once it is an hour old.
    QVERIFY(WorkspaceTest::setAge(leftOver, 3601));
    projects()->setCurrentItem(nullptr);
    selectProject("demo");
    QVERIFY(!QFileInfo::exists(leftOver));
    QCOMPARE(WorkspaceTest::allEntries(src), (QStringList {"app.qml", "icon.png", "version"}));
}

QTEST_MAIN(DeveloperRunTest)
#include "tst_developerrun.moc"
