/*
 * Checks the developer workspace functions (project creation under Documents, name rules, file
 * listings, icons, version files, text decoding) and the SafeFileWriter path that writes project
 * files, icons and packages. Each test function, and each data row, runs against a fresh
 * TemporaryHome made in init() and dropped in cleanup(), so every row can create a project named
 * "demo" from nothing. Data-driven tests pair a _data table, whose rows hold inputs and the exact
 * expected result or message, with a function that fetches the columns and compares. Write faults
 * are staged with per-process file-size limits, a hook SafeFileWriter calls before its rename, an
 * AsNobody scope that drops the thread's file-system uid from root, and the replaced fsync and
 * close below, which the flags make fail with EIO. Hooks, flags and umask are reset right after
 * the call under test, before any check can return early.
 */
#include "DeveloperWorkspace.h"
#include "KeloResources.h"
#include "ProcessMemory.h"
#include "RegularFile.h"
#include "SafeFileWriter.h"
#include "TestImages.h"
#include "WorkspaceTestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A disk that loses a write reports it only at fsync or close (a full NFS share, a failing
// drive). These two stand in for the system's own in this test program and fail, with EIO,
// while a test asks them to: fsync always, close for a save's temporary file only.
std::atomic<bool> failFsync {false};
// Read on every close, so it is atomic; tests set it only around one write call.
std::atomic<bool> failClose {false};

// Tells whether fd names a save's temporary file by resolving /proc/self/fd/<fd> to the path it
// was opened at and looking for the "/.kelo-save-" prefix, the one the staleTemporaries rows use.
// readlink does not add a terminator, so one byte of the buffer is held back for it. An invalid or
// closed descriptor gives a size of -1, and the function answers false.
bool isSaveTemporary(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size <= 0)
        return false;
    target[size] = '\0';
    return std::strstr(target, "/.kelo-save-") != nullptr;
}

} // namespace

// Defined in this program, these replace the C library's fsync and close for its calls. The real
// call is made through syscall(), since calling ::fsync here would land in this same function
// again.
extern "C" int fsync(int fd)
{
    if (failFsync) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

// The path is looked up before the real close, because once the descriptor is closed its
// /proc/self/fd entry is gone.
extern "C" int close(int fd)
{
    const bool fail = failClose && isSaveTemporary(fd);
    // The descriptor is always really closed, so a staged failure leaks nothing; EIO is reported
    // only over a close that succeeded, and a real error passes through as it came.
    const int result = int(::syscall(SYS_close, fd));
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

using namespace DeveloperWorkspace;
using namespace WorkspaceTest;

namespace {

// Messages the workspace functions return, compared for exact text in several tables.
const QString folderCharsText
    = QStringLiteral("The name contains characters that aren't allowed in a folder name.");
const QString fileCharsText
    = QStringLiteral("The name contains characters that aren't allowed in a file name.");
const QString lengthText = QStringLiteral("Project names must be 1-16 characters.");

// Encodes a solid 4-byte-per-pixel image of the given size into memory in the named format, so
// tests get real decodable bytes whose dimensions are known.
QByteArray imageBytes(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 132, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Keeps only the names, in the listing's order, so a whole listing can be compared to one
// QStringList.
QStringList names(const QVector<ProjectFile> &files)
{
    QStringList out;
    for (const ProjectFile &file : files)
        out << file.name;
    return out;
}

} // namespace

// QtTest runs the private slots in their declared order and calls init() and cleanup() around each
// one and around each row of a data-driven one.
class DeveloperWorkspaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workspaceUnderDocuments();
    void packageTargets_data();
    void packageTargets();
    void projectNames_data();
    void projectNames();
    void existingNamesRefused();
    void createdFiles_data();
    void createdFiles();
    void templates();
    void projectListing();
    void typeFollowsScreenQml();
    void fileListing();
    void fileNameRules_data();
    void fileNameRules();
    void newQmlFile_data();
    void newQmlFile();
    void newQmlFileNeverFollowsSymlink();
    void addImage_data();
    void addImage();
    void iconCheck_data();
    void iconCheck();
    void replaceIcon();
    void failedIconCopyKeepsIcon_data();
    void failedIconCopyKeepsIcon();
    void versions_data();
    void versions();
    void versionDisplay_data();
    void versionDisplay();
    void failedVersionWriteKeepsFile();
    // The one write path of project files, icons and packages.
    void safeWriteRefuses_data();
    void safeWriteRefuses();
    void safeWriteReplacesALinkSwappedInAfterTheCheck();
    void safeWriteKeepsTheMode_data();
    void safeWriteKeepsTheMode();
    void safeWriteInAReadOnlyFolder();
    void safeWriteOnAFullDiskKeepsTheOldFile();
    void safeWriteKilledAtTheRename();
    void staleTemporaries_data();
    void staleTemporaries();
    void saveFaultsKeepTheFile_data();
    void saveFaultsKeepTheFile();
    void copyWithAFailingReadKeepsTheIcon();
    void failedSyncOrCloseKeepsTheFile_data();
    void failedSyncOrCloseKeepsTheFile();
    void readRefusesWhatIsNoRegularFile_data();
    void readRefusesWhatIsNoRegularFile();
    void textKeepsItsBytes_data();
    void textKeepsItsBytes();
    void lineEndingMostLinesUse_data();
    void lineEndingMostLinesUse();
    void linkedSourceFilesAreCounted();
    void sameFileByIdentity();

private:
    // Owned here and rebuilt by init(); cleanup() destroys it so no project or file carries over
    // into the next test or row.
    std::unique_ptr<TemporaryHome> home;
};

void DeveloperWorkspaceTest::initTestCase()
{
    // Called once before any test; the ":/dev/" and ":/icons/" paths read below rely on it.
    initKeloResources();
}

void DeveloperWorkspaceTest::init()
{
    home = std::make_unique<TemporaryHome>();
    QVERIFY(home->isValid());
}

void DeveloperWorkspaceTest::cleanup()
{
    home.reset();
}

void DeveloperWorkspaceTest::workspaceUnderDocuments()
{
    // Documents does not exist yet: nothing but project creation makes it.
    QCOMPARE(developerRootPath(), home->path() + QStringLiteral("/Documents/Kelo Developer"));
    // A root folder that does not exist yet lists as no projects, not as an error.
    QCOMPARE(listProjects(), QStringList());
    QVERIFY(!QFileInfo::exists(home->documents()));
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    // One createProject call made Documents, the workspace root, the project folder and src.
    QVERIFY(QFileInfo(developerRootPath() + QStringLiteral("/demo/src")).isDir());
    QCOMPARE(listProjects(), QStringList {"demo"});
}

void DeveloperWorkspaceTest::packageTargets_data()
{
    QTest::addColumn<bool>("homeScreen");
    QTest::addColumn<bool>("publish");
    QTest::addColumn<QString>("file"); // below the Documents folder
    QTest::addColumn<QString>("uploadName");
    // A run keeps one package file whatever the type; only its upload name tells the type.
    QTest::newRow("run, application") << false << false << "Kelo Developer/clock/output/clock.tar"
                                      << "clock.app";
    QTest::newRow("run, home screen") << true << false << "Kelo Developer/clock/output/clock.tar"
                                      << "clock.kbm";
    QTest::newRow("publish, application")
        << false << true << "Kelo Developer/clock/output/clock.app"
        << "clock.app";
    QTest::newRow("publish, home screen") << true << true << "Kelo Developer/clock/output/clock.kbm"
                                          << "clock.kbm";
}

void DeveloperWorkspaceTest::packageTargets()
{
    QFETCH(bool, homeScreen);
    QFETCH(bool, publish);
    QFETCH(QString, file);
    QFETCH(QString, uploadName);
    // Row "run, home screen" traced: name clock, HomeScreen, Run gives Documents/Kelo
    // Developer/clock/output/clock.tar, uploaded as clock.kbm.
    const PackageTarget target = packageTarget(
        QStringLiteral("clock"), homeScreen ? ProjectType::HomeScreen : ProjectType::Application,
        publish ? PackageUse::Publish : PackageUse::Run);
    QCOMPARE(target.path, home->documents() + QLatin1Char('/') + file);
    QCOMPARE(target.fileName, uploadName);
}

void DeveloperWorkspaceTest::projectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // empty = created

    // 16 units pass and 17 fail, so the length bound is inclusive at 16.
    QTest::newRow("16 characters") << QString(16, QLatin1Char('a')) << QString();
    QTest::newRow("17 characters") << QString(17, QLatin1Char('a')) << lengthText;
    // An empty name fails on length, not on its characters.
    QTest::newRow("empty") << QString() << lengthText;
    // The text field counts UTF-16 units: an emoji takes two.
    QTest::newRow("16 units with an emoji")
        << QString(14, QLatin1Char('a')) + QString::fromUtf8("🙂") << QString();
    QTest::newRow("17 units with an emoji")
        << QString(15, QLatin1Char('a')) + QString::fromUtf8("🙂") << lengthText;
    QTest::newRow("spaces and accents") << QString::fromUtf8(" My Äpp ") << QString();
    // Each forbidden character sits between 'a' and 'b' so that only it can cause the refusal; row
    // names come out as "forbidden /", "forbidden :" and so on.
    const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (const QChar c : forbidden)
        QTest::addRow("forbidden %c", c.toLatin1())
            << QStringLiteral("a%1b").arg(c) << folderCharsText;
    // Refused for its characters, though it is only four units long.
    QTest::newRow("../x") << "../x" << folderCharsText;
    // A hidden folder would never be listed again.
    QTest::newRow("leading dot") << ".demo" << folderCharsText;
    QTest::newRow("dot dot") << ".." << folderCharsText;
    // Only a leading dot is refused; a dot inside the name is allowed.
    QTest::newRow("inner dot") << "v1.0" << QString();
    QTest::newRow("line feed") << "a\nb" << folderCharsText;
    QTest::newRow("carriage return") << "a\rb" << folderCharsText;
    QTest::newRow("tab") << "a\tb" << folderCharsText;
    // NUL is inserted with arg(), since a NUL inside a C string literal would end the string
    // there.
    QTest::newRow("NUL") << QString(QStringLiteral("a%1b")).arg(QChar(0)) << folderCharsText;
    // The literal is split because a \x escape takes every hex digit after it, and 'b' is one:
    // "a\x7fb" would read as one escape.
    QTest::newRow("DEL") << "a\x7f"
                            "b"
                         << folderCharsText;
    // 0x85 lies in the C1 control range, refused like the C0 controls in the rows above.
    QTest::newRow("C1 control") << QStringLiteral("a%1b").arg(QChar(0x85)) << folderCharsText;
    // It cannot be written as a file name; the folder would get another name.
    QTest::newRow("lone surrogate") << QStringLiteral("a%1b").arg(QChar(0xd83d)) << folderCharsText;
}

void DeveloperWorkspaceTest::projectNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString checked;
    // checkProjectName and createProject must agree: the same answer and the same message, with
    // the message left empty on success.
    QCOMPARE(checkProjectName(name, checked), error.isEmpty());
    QCOMPARE(checked, error);
    QString reason;
    const bool created = createProject(name, ProjectType::Application, reason);
    QCOMPARE(reason, error);
    QCOMPARE(created, error.isEmpty());
    if (created) {
        // The listed name is the name as typed, leading and trailing spaces included.
        QCOMPARE(listProjects(), QStringList {name});
        QVERIFY(QFileInfo(sourcePath(name) + QStringLiteral("/app.qml")).isFile());
    } else {
        // Refused before anything is made.
        QVERIFY(!QFileInfo::exists(home->documents()));
    }
}

void DeveloperWorkspaceTest::existingNamesRefused()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    const QByteArray app
        = readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/app.qml"));
    // Only the name decides: asking for another type under a taken name is refused too.
    QVERIFY(!createProject(QStringLiteral("demo"), ProjectType::HomeScreen, error));
    QCOMPARE(error,
             QStringLiteral("A project named \"demo\" already exists. Please pick another "
                            "name."));
    // The first project's files stay as they were; the refused call wrote nothing into src.
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));
    QCOMPARE(readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/app.qml")), app);

    // A plain file of that name is no project; its folders cannot be made.
    QVERIFY(writeFile(developerRootPath() + QStringLiteral("/notes"), "mine"));
    QVERIFY(!createProject(QStringLiteral("notes"), ProjectType::Application, error));
    QCOMPARE(error, QStringLiteral("Failed to create the project directories."));
    QCOMPARE(readFile(developerRootPath() + QStringLiteral("/notes")), QByteArray("mine"));
}

void DeveloperWorkspaceTest::createdFiles_data()
{
    QTest::addColumn<bool>("homeScreen");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("Application") << false << QStringList {"app.qml", "icon.png", "version"};
    QTest::newRow("Home Screen") << true << QStringList {"screen.qml"};
}

void DeveloperWorkspaceTest::createdFiles()
{
    QFETCH(bool, homeScreen);
    QFETCH(QStringList, files);
    const ProjectType type = homeScreen ? ProjectType::HomeScreen : ProjectType::Application;
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), type, error));
    // A new project holds only output and src, and output starts empty.
    QCOMPARE(allEntries(projectPath(QStringLiteral("demo"))), QStringList({"output", "src"}));
    QCOMPARE(allEntries(outputPath(QStringLiteral("demo"))), QStringList());
    // A Home Screen starts with screen.qml alone: no icon and no version file.
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))), files);
    // The type reads back from the files on disk, as typeFollowsScreenQml shows.
    QCOMPARE(projectTypeForName(QStringLiteral("demo")), type);
    for (const QString &file : files) {
        const QString path = sourcePath(QStringLiteral("demo")) + QLatin1Char('/') + file;
        // Resources are read-only; the copies must be rw-r--r-- (root would hide a 0444).
        QCOMPARE(fileMode(path), 0644);
        // Each file is a byte-for-byte copy of its resource under ":/dev/".
        QCOMPARE(readFile(path), readFile(QStringLiteral(":/dev/") + file));
    }
}

// What a new project starts from.
void DeveloperWorkspaceTest::templates()
{
    // The template version is three numbers split by spaces with a trailing space and line feed;
    // versionDisplay turns it into "0.0.1".
    QCOMPARE(readFile(QStringLiteral(":/dev/version")), QByteArray("0 0 1 \n"));
    QImageReader icon(QStringLiteral(":/dev/icon.png"));
    QCOMPARE(icon.format(), QByteArray("png"));
    const QImage iconImage = icon.read();
    // 64x64 is the size checkIconFile demands, so the default icon passes its own check.
    QCOMPARE(iconImage.size(), QSize(64, 64));
    QVERIFY(iconImage.hasAlphaChannel());
    const QByteArray app = readFile(QStringLiteral(":/dev/app.qml"));
    QVERIFY(app.startsWith("import QtQuick 2.12\nimport QtQuick.Controls 2.12\n"));
    QVERIFY(app.contains("\tproperty string name: \"Kelo App Template\"\n"));
    QVERIFY(app.contains("text: \"Hello World!\""));
    // The endings are compared byte for byte, so any change to a template's trailing white space
    // shows up here.
    QVERIFY(app.endsWith("}\n\n\n \n"));
    const QByteArray screen = readFile(QStringLiteral(":/dev/screen.qml"));
    QVERIFY(screen.contains("\tproperty string name: \"My Home Screen\"\n"));
    QVERIFY(screen.contains("enabled: !system_lock"));
    QVERIFY(screen.endsWith("}\n \n"));
}

void DeveloperWorkspaceTest::projectListing()
{
    // Sorted by character code, upper case first; hidden folders and plain files are no
    // projects.
    for (const char *name : {"b", "A", "a", "Zed", ".hidden"})
        QVERIFY(QDir().mkpath(developerRootPath() + QLatin1Char('/') + QLatin1String(name)));
    QVERIFY(writeFile(developerRootPath() + QStringLiteral("/file"), "x"));
    // By code 'A' (0x41) and 'Z' (0x5A) come before 'a' (0x61), so "A" < "Zed" < "a" < "b".
    QCOMPARE(listProjects(), QStringList({"A", "Zed", "a", "b"}));
}

void DeveloperWorkspaceTest::typeFollowsScreenQml()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("app"), ProjectType::Application, error));
    QCOMPARE(projectTypeForName(QStringLiteral("app")), ProjectType::Application);
    QCOMPARE(projectTypeIconPath(ProjectType::Application),
             QStringLiteral(":/icons/icon-project-app.svg"));
    QString created;
    // Adding screen.qml to an Application project makes it a Home Screen: the type follows the
    // presence of that file, not what was chosen at creation.
    QVERIFY(createQmlFile(QStringLiteral("app"), QStringLiteral("screen"), created, error));
    QCOMPARE(projectTypeForName(QStringLiteral("app")), ProjectType::HomeScreen);
    QCOMPARE(projectTypeIconPath(ProjectType::HomeScreen),
             QStringLiteral(":/icons/icon-project-home.svg"));
    // Deleting screen.qml turns it back into an Application.
    QVERIFY(deleteProjectFile(QStringLiteral("app"), QStringLiteral("screen.qml")));
    QCOMPARE(projectTypeForName(QStringLiteral("app")), ProjectType::Application);
    // Every type and file-kind icon path named by the workspace must exist as a resource.
    for (const QString &path :
         {projectTypeIconPath(ProjectType::Application),
          projectTypeIconPath(ProjectType::HomeScreen), fileKindIconPath(FileKind::Qml),
          fileKindIconPath(FileKind::Version)})
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
}

void DeveloperWorkspaceTest::fileListing()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    QCOMPARE(names(listProjectFiles(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));

    const QString src = sourcePath(QStringLiteral("demo")) + QLatin1Char('/');
    // "sub/deep.qml" lands in a subfolder, and subfolders are not listed; ".hidden" files are
    // never listed; "notes.txt" is not listed but is packaged below.
    for (const char *name : {"b.png", "A.jpg", "c.JPEG", "ICON.PNG", "z.qml", "Main.QML",
                             ".hidden.qml", ".hidden.png", "notes.txt", "sub/deep.qml"})
        QVERIFY(writeFile(src + QLatin1String(name), "x"));
    // A folder is not listed, even with a .qml name.
    QVERIFY(QDir().mkpath(src + QStringLiteral("folder.qml")));
    // Links, here one to a file and one to an image, appear in neither listing below.
    QVERIFY(QFile::link(src + QStringLiteral("z.qml"), src + QStringLiteral("link.qml")));
    QVERIFY(QFile::link(src + QStringLiteral("b.png"), src + QStringLiteral("link.png")));

    const QVector<ProjectFile> files = listProjectFiles(QStringLiteral("demo"));
    // QML files come first, then images, the icon, then the version file, each group sorted by
    // code; extensions match in any case (Main.QML, c.JPEG). ICON.PNG is neither an image nor the
    // icon here, so it is left out.
    QCOMPARE(names(files),
             QStringList({"Main.QML", "app.qml", "z.qml", "A.jpg", "b.png", "c.JPEG", "icon.png",
                          "version"}));
    const QVector<FileKind> kinds {FileKind::Qml,   FileKind::Qml,    FileKind::Qml,
                                   FileKind::Image, FileKind::Image,  FileKind::Image,
                                   FileKind::Icon,  FileKind::Version};
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(files.at(i).kind, kinds.at(i));

    // What a package holds: every regular file, in code order.
    QCOMPARE(sourceFiles(QStringLiteral("demo")),
             QStringList({"A.jpg", "ICON.PNG", "Main.QML", "app.qml", "b.png", "c.JPEG", "icon.png",
                          "notes.txt", "version", "z.qml"}));

    // With the flag set the entry text gains " *" after the name; without it the name stands
    // alone.
    QCOMPARE(fileEntryText(QStringLiteral("app.qml"), true), QStringLiteral("app.qml *"));
    QCOMPARE(fileEntryText(QStringLiteral("app.qml"), false), QStringLiteral("app.qml"));
}

void DeveloperWorkspaceTest::fileNameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("validForAssistant");
    QTest::addColumn<bool>("reserved");

    // Columns: whether the name counts as an added image, whether the assistant may use it, and
    // whether it names one of the template files.
    QTest::newRow("png") << "a.png" << true << true << false;
    QTest::newRow("JPG upper case") << "A.JPG" << true << true << false;
    QTest::newRow("jpeg") << "photo.jpeg" << true << true << false;
    // icon.png is reserved and not an image; ICON.PNG differs in case, so it is not reserved, yet
    // it is not an image either.
    QTest::newRow("icon.png") << "icon.png" << false << true << true;
    QTest::newRow("ICON.PNG is the icon too") << "ICON.PNG" << false << true << false;
    QTest::newRow("gif") << "a.gif" << false << true << false;
    // Only the text after the last dot counts as the extension.
    QTest::newRow("png inside the name") << "a.png.qml" << false << true << false;
    QTest::newRow("app.qml") << "app.qml" << false << true << true;
    QTest::newRow("App.qml differs in case") << "App.qml" << false << true << false;
    QTest::newRow("screen.qml") << "screen.qml" << false << true << true;
    QTest::newRow("version") << "version" << false << true << true;
    // Empty names are invalid for the assistant and reserved for nothing.
    QTest::newRow("empty") << "" << false << false << false;
    QTest::newRow("slash") << "sub/a.qml" << false << false << false;
    QTest::newRow("backslash") << "sub\\a.qml" << false << false << false;
    QTest::newRow("two periods") << "a..qml" << false << false << false;
    QTest::newRow("parent") << "../a.qml" << false << false << false;
    // What the tab refuses in a name, the assistant refuses too.
    QTest::newRow("leading dot") << ".a.qml" << false << false << false;
    QTest::newRow("colon") << "a:b.qml" << false << false << false;
    QTest::newRow("vertical bar") << "a|b.qml" << false << false << false;
    QTest::newRow("control character") << "a\x01b.qml" << false << false << false;
}

void DeveloperWorkspaceTest::fileNameRules()
{
    QFETCH(QString, name);
    QFETCH(bool, image);
    QFETCH(bool, validForAssistant);
    QFETCH(bool, reserved);
    QCOMPARE(isProjectImageFile(name), image);
    QCOMPARE(isValidProjectFilename(name), validForAssistant);
    QCOMPARE(isReservedFileName(name), reserved);
}

void DeveloperWorkspaceTest::newQmlFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("created"); // empty = refused
    QTest::addColumn<QString>("error");

    // ".qml" is appended only when the typed name does not already end in it, in any case.
    QTest::newRow("extension added") << "test"
                                     << "test.qml" << QString();
    QTest::newRow("extension in any case kept") << "test.QML"
                                                << "test.QML" << QString();
    // Spaces and tabs at both ends are trimmed before the extension is added.
    QTest::newRow("trimmed") << "  main \t"
                             << "main.qml" << QString();
    // A reserved name may still be created; isReservedFileName does not limit createQmlFile.
    QTest::newRow("reserved name allowed") << "screen"
                                           << "screen.qml" << QString();
    QTest::newRow("empty") << "" << QString() << "Please enter a file name.";
    QTest::newRow("only spaces") << "   " << QString() << "Please enter a file name.";
    QTest::newRow("slash") << "a/b" << QString() << fileCharsText;
    QTest::newRow("colon") << "a:b" << QString() << fileCharsText;
    QTest::newRow("parent folder") << "../x" << QString() << fileCharsText;
    // Hidden files are never listed nor packaged.
    QTest::newRow("leading dot") << ".hidden" << QString() << fileCharsText;
    QTest::newRow("inner tab") << "a\tb" << QString() << fileCharsText;
    // "app" becomes "app.qml" before the check for an existing file.
    QTest::newRow("existing") << "app" << QString()
                              << "A file named \"app.qml\" already exists. Please pick another "
                                 "name.";
}

void DeveloperWorkspaceTest::newQmlFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, created);
    QFETCH(QString, error);
    QString reason;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, reason));
    const QByteArray app
        = readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/app.qml"));
    // Snapshot so a refusal can be shown to leave every entry as it was.
    const QStringList before = allEntries(sourcePath(QStringLiteral("demo")));

    QString fileName;
    QCOMPARE(createQmlFile(QStringLiteral("demo"), typed, fileName, reason), error.isEmpty());
    QCOMPARE(reason, error);
    QCOMPARE(fileName, created);
    if (created.isEmpty()) {
        QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))), before);
        QCOMPARE(readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/app.qml")), app);
    } else {
        const QString path = sourcePath(QStringLiteral("demo")) + QLatin1Char('/') + created;
        QVERIFY(QFileInfo(path).isFile());
        // A new QML file starts empty.
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }
}

void DeveloperWorkspaceTest::newQmlFileNeverFollowsSymlink()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    // The link's target does not exist, so creating through the link would make a file outside the
    // project.
    const QString target = home->path() + QStringLiteral("/elsewhere.txt");
    QVERIFY(QFile::link(target, sourcePath(QStringLiteral("demo")) + QStringLiteral("/link.qml")));
    QString fileName;
    // The link itself counts as an existing file, so the name is refused.
    QVERIFY(!createQmlFile(QStringLiteral("demo"), QStringLiteral("link"), fileName, error));
    QCOMPARE(error,
             QStringLiteral("A file named \"link.qml\" already exists. Please pick another "
                            "name."));
    QVERIFY(!QFileInfo::exists(target));
}

void DeveloperWorkspaceTest::addImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Rows with "%1" get the chosen path filled in before comparing.
    QTest::addColumn<QString>("error"); // %1 = the chosen file's path; empty = added

    QTest::newRow("png") << "pic.png" << imageBytes(20, 10, "PNG") << QString();
    QTest::newRow("jpeg") << "photo.JPEG" << imageBytes(20, 10, "JPG") << QString();
    // ICON.PNG is refused by name even though its bytes are a valid PNG.
    QTest::newRow("ICON.PNG refused")
        << "ICON.PNG" << imageBytes(64, 64, "PNG") << "Only PNG and JPG images are supported.";
    // Refused by name: the bytes are PNG, but a .gif name is not an image name.
    QTest::newRow("gif refused") << "anim.gif" << imageBytes(20, 10, "PNG")
                                 << "Only PNG and JPG images are supported.";
    // The content is checked too: a .png name holding text cannot be loaded.
    QTest::newRow("not an image") << "broken.png" << QByteArray("just text")
                                  << "Cannot load image: %1";
    QTest::newRow("name taken") << "taken.png" << imageBytes(20, 10, "PNG")
                                << "A file named \"taken.png\" already exists. Please rename the "
                                   "image before adding it.";
}

void DeveloperWorkspaceTest::addImage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString reason;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, reason));
    const QString src = sourcePath(QStringLiteral("demo")) + QLatin1Char('/');
    // Present before the add, for the "name taken" row and to show the refusal leaves it alone.
    QVERIFY(writeFile(src + QStringLiteral("taken.png"), "mine"));
    const QString chosen = home->path() + QStringLiteral("/pictures/") + name;
    QVERIFY(writeFile(chosen, bytes));
    // The source is 0600, yet the copy must come out 0644: the mode is not taken from the source.
    QVERIFY(QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QString fileName;
    const bool added = addImageFile(QStringLiteral("demo"), chosen, fileName, reason);
    QCOMPARE(added, error.isEmpty());
    if (added) {
        QCOMPARE(fileName, name);
        // Compared with the source bytes, so the image was copied and not decoded and saved again.
        QCOMPARE(readFile(src + name), bytes); // copied, never re-encoded
        QCOMPARE(fileMode(src + name), 0644);
    } else {
        QCOMPARE(reason, error.contains("%1") ? error.arg(chosen) : error);
        QCOMPARE(readFile(src + QStringLiteral("taken.png")), QByteArray("mine"));
        // A refusal leaves src with exactly the template files plus taken.png.
        QCOMPARE(allEntries(src), QStringList({"app.qml", "icon.png", "taken.png", "version"}));
    }
}

void DeveloperWorkspaceTest::iconCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // %1 = the path; empty = accepted

    QTest::newRow("64x64 PNG") << imageBytes(64, 64, "PNG") << QString();
    // The content decides, not the name.
    QTest::newRow("64x64 JPEG named .png") << imageBytes(64, 64, "JPG") << QString();
    QTest::newRow("64x65") << imageBytes(64, 65, "PNG")
                           << "The icon must be exactly 64x64 pixels. Selected image is 64x65.";
    QTest::newRow("128x128") << imageBytes(128, 128, "PNG")
                             << "The icon must be exactly 64x64 pixels. Selected image is "
                                "128x128.";
    QTest::newRow("not an image") << QByteArray("text") << "Cannot load image: %1";
    // The first 40 bytes keep the PNG signature but lose the image data, so loading fails.
    QTest::newRow("truncated PNG") << imageBytes(64, 64, "PNG").left(40) << "Cannot load image: %1";
    // A megabyte of PNG that unpacks to 16000 x 16000 cost 1.1 GB here: its header tells.
    QTest::newRow("PNG of 16000 x 16000")
        << TestImages::hugePng(16000, 16000)
        << "The icon must be exactly 64x64 pixels. Selected image is 16000x16000.";
    // The declared size is reported from the header alone, without decoding the pixels.
    QTest::newRow("JPEG claiming 60000 x 60000")
        << TestImages::jpegClaiming(60000, 60000)
        << "The icon must be exactly 64x64 pixels. Selected image is 60000x60000.";
    // "sparse N" is a marker: iconCheck makes a sparse file of N bytes, here 64 * 1024 * 1024 + 1,
    // one byte past 64 MB.
    QTest::newRow("over 64 MB") << QByteArray("sparse 67108865")
                                << "Cannot load image: %1\nThe file is larger than 64 MB.";
    // "FIFO" is a marker: iconCheck makes a named pipe at the path instead of writing bytes.
    QTest::newRow("FIFO") << QByteArray("FIFO")
                          << "Cannot load image: %1\nThe file cannot be read: it is not a "
                             "regular file.";
}

void DeveloperWorkspaceTest::iconCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = home->path() + QStringLiteral("/pictures/new.png");
    QFile::remove(path);
    QVERIFY(QDir().mkpath(home->path() + QStringLiteral("/pictures")));
    if (bytes == "FIFO") {
        // Nothing ever writes to the pipe, so a reader that opened it blocking would wait for
        // good.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (bytes.startsWith("sparse ")) {
        QFile sparse(path);
        // resize() sets the length without writing data, so the file is sparse; mid(7) drops the
        // "sparse " marker to leave the size.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(bytes.mid(7).toLongLong()));
    } else {
        QVERIFY(writeFile(path, bytes));
    }
    // Decoding 16000 x 16000 at 4 bytes per pixel would take 1,024,000,000 bytes, so a rise in
    // peak memory under 64 MB shows only the header was read.
    const long peakBefore = ProcessMemory::peakRssMb();
    QString reason;
    QCOMPARE(checkIconFile(path, reason), error.isEmpty());
    QCOMPARE(reason, error.contains("%1") ? error.arg(path) : error);
    QVERIFY2(ProcessMemory::peakRssMb() - peakBefore < 64,
             qPrintable(QString::number(ProcessMemory::peakRssMb() - peakBefore)));
    QFile::remove(path);
}

void DeveloperWorkspaceTest::replaceIcon()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    const QString icon = sourcePath(QStringLiteral("demo")) + QStringLiteral("/icon.png");

    // A JPEG under a .png name is copied byte for byte, made rw-r--r--.
    const QString chosen = home->path() + QStringLiteral("/pictures/new.png");
    const QByteArray jpeg = imageBytes(64, 64, "JPG");
    QVERIFY(writeFile(chosen, jpeg));
    // The source is readable by its owner only, yet the copy still ends 0644.
    QVERIFY(QFile::setPermissions(chosen, QFileDevice::ReadOwner));
    QVERIFY(replaceProjectIcon(QStringLiteral("demo"), chosen, error));
    QCOMPARE(readFile(icon), jpeg);
    QCOMPARE(fileMode(icon), 0644);

    // The icon chosen as its own replacement stays as it was.
    QVERIFY(replaceProjectIcon(QStringLiteral("demo"), icon, error));
    QCOMPARE(readFile(icon), jpeg);

    // Default Icon restores the template.
    QVERIFY(replaceProjectIcon(QStringLiteral("demo"), QStringLiteral(":/dev/icon.png"), error));
    QCOMPARE(readFile(icon), readFile(QStringLiteral(":/dev/icon.png")));
    QCOMPARE(fileMode(icon), 0644);
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));

    // A Home Screen has no icon until one is chosen.
    QVERIFY(createProject(QStringLiteral("clock"), ProjectType::HomeScreen, error));
    QVERIFY(replaceProjectIcon(QStringLiteral("clock"), chosen, error));
    QCOMPARE(readFile(sourcePath(QStringLiteral("clock")) + QStringLiteral("/icon.png")), jpeg);
}

void DeveloperWorkspaceTest::failedIconCopyKeepsIcon_data()
{
    QTest::addColumn<int>("size"); // of the chosen file; 0 = it is gone
    QTest::addColumn<int>("limit"); // on file sizes; -1 = none
    // Size 0 writes no file, so the chosen path does not exist.
    QTest::newRow("source gone") << 0 << -1;
    // 40000 bytes against a 4096-byte file-size limit fail part way through the copy.
    QTest::newRow("disk full half-way") << 40000 << 4096;
    // The copy still sits in the write buffer: only the final flush fails.
    QTest::newRow("disk full at the last flush") << 1000 << 100;
}

// In every row the icon keeps its bytes and no other entry is left in src.
void DeveloperWorkspaceTest::failedIconCopyKeepsIcon()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    const QString icon = sourcePath(QStringLiteral("demo")) + QStringLiteral("/icon.png");
    const QByteArray old = readFile(icon);
    const QString chosen = home->path() + QStringLiteral("/pictures/big.png");
    if (size > 0)
        QVERIFY(writeFile(chosen, QByteArray(size, 'x')));

    bool replaced = true;
    {
        FileSizeLimit fileSizeLimit(limit < 0 ? RLIM_INFINITY : rlim_t(limit));
        replaced = replaceProjectIcon(QStringLiteral("demo"), chosen, error);
    }
    QVERIFY(!replaced);
    QCOMPARE(error, QStringLiteral("Failed to copy the icon into the project."));
    QCOMPARE(readFile(icon), old);
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));
}

void DeveloperWorkspaceTest::versions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written"); // empty = refused
    QTest::addColumn<QString>("error");

    const QString three
        = QStringLiteral("Version must have exactly 3 numbers separated by dots, e.g. 1.0.0.");
    const QString number
        = QStringLiteral("Each part must be a number (no letters or other characters).");
    const QString range = QStringLiteral("Each number must be in the range 0-255 (\"%1\" is too "
                                         "big).");

    // The written form is space-separated with no trailing line feed, unlike the template's "0 0 1
    // \n".
    QTest::newRow("1.2.3") << "1.2.3" << QByteArray("1 2 3") << QString();
    QTest::newRow("template version") << "0.0.1" << QByteArray("0 0 1") << QString();
    // Leading zeros are dropped: "007" becomes 7.
    QTest::newRow("leading zeros dropped") << "007.1.0" << QByteArray("7 1 0") << QString();
    QTest::newRow("0.0.0") << "0.0.0" << QByteArray("0 0 0") << QString();
    QTest::newRow("255.255.255") << "255.255.255" << QByteArray("255 255 255") << QString();
    QTest::newRow("1.256.0") << "1.256.0" << QByteArray() << range.arg("256");
    QTest::newRow("300.1.1") << "300.1.1" << QByteArray() << range.arg("300");
    QTest::newRow("two parts") << "1.2" << QByteArray() << three;
    QTest::newRow("four parts") << "1.2.3.4" << QByteArray() << three;
    QTest::newRow("empty text") << "" << QByteArray() << three;
    QTest::newRow("empty middle part") << "1..2" << QByteArray() << number;
    QTest::newRow("empty last part") << "1.2." << QByteArray() << number;
    // "0000" is refused as not a number though its value is 0: a part may have at most three
    // digits.
    QTest::newRow("four digits") << "1.0000.0" << QByteArray() << number;
    QTest::newRow("letter") << "1.a.0" << QByteArray() << number;
    QTest::newRow("sign") << "1.+2.0" << QByteArray() << number;
    // Nothing is trimmed; the trailing line feed makes the last part fail.
    QTest::newRow("trailing line feed") << "1.2.3\n" << QByteArray() << number;
    // A fullwidth digit is not an ASCII digit, so it fails as a non-number.
    QTest::newRow("fullwidth digit") << QString::fromUtf8("１.2.3") << QByteArray() << number;
    // The first failing part decides.
    QTest::newRow("range before number") << "256.x.0" << QByteArray() << range.arg("256");
    QTest::newRow("number before range") << "x.256.0" << QByteArray() << number;
    // The message names the part as typed, here "999".
    QTest::newRow("999") << "1.2.999" << QByteArray() << range.arg("999");
}

void DeveloperWorkspaceTest::versions()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QFETCH(QString, error);
    QString reason;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, reason));
    const QString file = sourcePath(QStringLiteral("demo")) + QStringLiteral("/version");

    QCOMPARE(saveVersion(QStringLiteral("demo"), text, reason), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(readFile(file), written);
        QCOMPARE(fileMode(file), 0644); // as the template was
        // Display is the written bytes with spaces turned into dots, "1 2 3" giving "1.2.3".
        QCOMPARE(readVersionForDisplay(QStringLiteral("demo")),
                 QString::fromLatin1(written).replace(QLatin1Char(' '), QLatin1Char('.')));
    } else {
        QCOMPARE(reason, error);
        // A refused version leaves the template bytes in place.
        QCOMPARE(readFile(file), QByteArray("0 0 1 \n"));
    }
    int major = -1;
    int minor = -1;
    int patch = -1;
    // parseVersionString follows the same rules and messages as saveVersion, and formatVersion of
    // its numbers gives the bytes written.
    QCOMPARE(parseVersionString(text, major, minor, patch, reason), error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(formatVersion(major, minor, patch).toUtf8(), written);
}

void DeveloperWorkspaceTest::versionDisplay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("template") << QByteArray("0 0 1 \n") << "0.0.1";
    QTest::newRow("written form") << QByteArray("1 2 3") << "1.2.3";
    // Any run of spaces, tabs, CR or LF separates the numbers, and leading or trailing runs are
    // dropped.
    QTest::newRow("white space runs") << QByteArray("  1\t 2\r\n3  \n") << "1.2.3";
    // Empty bytes display as an empty string.
    QTest::newRow("empty") << QByteArray() << "";
}

void DeveloperWorkspaceTest::versionDisplay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(versionForDisplay(bytes), shown);
}

void DeveloperWorkspaceTest::failedVersionWriteKeepsFile()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    bool saved = true;
    {
        // With a zero limit, writing any byte of file data fails; the version file must keep its
        // old bytes and no temporary may be left.
        FileSizeLimit limit(0);
        saved = saveVersion(QStringLiteral("demo"), QStringLiteral("1.2.3"), error);
    }
    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("Failed to write the version file."));
    QCOMPARE(readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/version")),
             QByteArray("0 0 1 \n"));
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));

    // Without the file the field is empty; saving writes a new one.
    QVERIFY(QFile::remove(sourcePath(QStringLiteral("demo")) + QStringLiteral("/version")));
    // A missing version file shows as an empty string, not an error.
    QCOMPARE(readVersionForDisplay(QStringLiteral("demo")), QString());
    // Saving then creates the file with the plain written form.
    QVERIFY(saveVersion(QStringLiteral("demo"), QStringLiteral("2.0.0"), error));
    QCOMPARE(readFile(sourcePath(QStringLiteral("demo")) + QStringLiteral("/version")),
             QByteArray("2 0 0"));
}

namespace {

// Permission checks as another user would meet them: tests run as root, which passes them all.
// The file-system id is per thread, and dropping it from 0 drops the DAC overrides too.
class AsNobody
{
public:
    // setfsuid changes only this thread's file-system id; the object restores root when it leaves
    // scope.
    AsNobody() { setfsuid(Nobody); }
    ~AsNobody() { setfsuid(0); }
    // The id is used both to drop the file-system uid and as a file owner in chown calls.
    static constexpr uid_t Nobody = 65534;
};

// A file outside the folder under test that no write may ever reach; tests fill it with "keep me".
QString outsideMarker(const QTemporaryDir &outside)
{
    return outside.filePath("victim.qml");
}

} // namespace

void DeveloperWorkspaceTest::safeWriteRefuses_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("link to a file outside") << "link";
    // The link points at a file that does not exist; following it would create that file outside.
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    // The file's own folder is a link out, so the target path resolves to the outside marker.
    QTest::newRow("its folder is a link") << "linked folder";
}

void DeveloperWorkspaceTest::safeWriteRefuses()
{
    QFETCH(QString, planted);
    QTemporaryDir outside;
    QVERIFY(writeFile(outsideMarker(outside), "keep me"));
    // Snapshot of names and bytes outside, compared after the refused write.
    const QMap<QString, QByteArray> outsideBefore = folderContents(outside.path());
    QTemporaryDir dir;
    QString target = dir.filePath("app.qml");
    if (planted == "link")
        QVERIFY(QFile::link(outsideMarker(outside), target));
    else if (planted == "dangling")
        QVERIFY(QFile::link(outside.filePath("new.qml"), target));
    else if (planted == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    else if (planted == "folder")
        QVERIFY(QDir().mkdir(target));
    else if (planted == "linked folder") {
        QVERIFY(QFile::link(outside.path(), dir.filePath("src")));
        target = dir.filePath("src/victim.qml");
    }
    // Entry names inside, so a temporary left behind would show up.
    const QStringList entriesBefore = allEntries(dir.path());

    SafeFileWriter writer(target);
    QElapsedTimer clock;
    clock.start();
    // Any of the three steps may be the one that refuses; the chain stops at the first false.
    const bool written = writer.open() && writer.write("hostile") && writer.commit();
    QVERIFY(!written);
    // refused() tells a refusal of what sits at the path apart from an ordinary write failure.
    QVERIFY(writer.refused());
    QVERIFY2(!writer.errorString().isEmpty(), "no reason given");
    // A FIFO is refused, not waited on.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(folderContents(outside.path()), outsideBefore);
    QCOMPARE(allEntries(dir.path()), entriesBefore);
    QString error;
    // The one-call writeFile refuses too and gives the same message as the step-by-step writer.
    QVERIFY(!SafeFileWriter::writeFile(target, "hostile", &error));
    QCOMPARE(error, writer.errorString());
}

void DeveloperWorkspaceTest::safeWriteReplacesALinkSwappedInAfterTheCheck()
{
    QTemporaryDir outside;
    QVERIFY(writeFile(outsideMarker(outside), "keep me"));
    QTemporaryDir dir;
    const QString target = dir.filePath("app.qml");
    QVERIFY(writeFile(target, "old"));
    // Another process swaps the checked file for a link while the new bytes are written.
    SafeFileWriter::beforeRenameHook = [&](const QString &) {
        return QFile::remove(target) && QFile::link(outsideMarker(outside), target);
    };
    const bool written = SafeFileWriter::writeFile(target, "new");
    // Cleared before any check, because a failing QVERIFY returns at once and would leave this
    // shared hook set for later tests.
    SafeFileWriter::beforeRenameHook = nullptr;
    QVERIFY(written);
    // The rename replaces the link itself, so the marker outside keeps its bytes and the target is
    // a regular file again.
    QCOMPARE(readFile(outsideMarker(outside)), QByteArray("keep me"));
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
    QCOMPARE(allEntries(dir.path()), QStringList {"app.qml"});
}

void DeveloperWorkspaceTest::safeWriteKeepsTheMode_data()
{
    // Columns: the file's mode before the write (or -1 for none), the NewFileMode asked for, and
    // the mode expected after.
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<bool>("mode0644");
    QTest::addColumn<int>("after");
    // An existing file keeps its mode whatever NewFileMode says; the flag matters only for a new
    // file.
    QTest::newRow("0600 kept") << 0600 << true << 0600;
    QTest::newRow("0664 kept") << 0664 << true << 0664;
    QTest::newRow("0755 kept") << 0755 << false << 0755;
    QTest::newRow("0444 kept") << 0444 << true << 0444;
    // A new file asked for as 0644 gets 0644 even under a 077 umask.
    QTest::newRow("new project file") << -1 << true << 0644;
    // A package: what the user's umask (077 here) gives.
    QTest::newRow("new package") << -1 << false << 0600;
}

void DeveloperWorkspaceTest::safeWriteKeepsTheMode()
{
    QFETCH(int, before);
    QFETCH(bool, mode0644);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString target = dir.filePath("app.qml");
    if (before >= 0) {
        QVERIFY(writeFile(target, "old"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(before)), 0);
    }
    // The umask is set for this write alone and put back at once, before any check can return
    // early.
    const mode_t savedMask = ::umask(077);
    const bool written = SafeFileWriter::writeFile(target, "new", nullptr,
                                                   mode0644 ? SafeFileWriter::NewFileMode::Mode0644
                                                            : SafeFileWriter::NewFileMode::Default);
    ::umask(savedMask);
    QVERIFY(written);
    QCOMPARE(readFile(target), QByteArray("new"));
    QCOMPARE(fileMode(target), after);
}

void DeveloperWorkspaceTest::safeWriteInAReadOnlyFolder()
{
    QTemporaryDir dir;
    // The user's own file in a folder they may not write to (a shared checkout, say).
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    const QString target = dir.filePath("app.qml");
    QVERIFY(writeFile(target, "old and longer"));
    // The file is nobody's and 0640, so the dropped uid may write it but not create beside it.
    QCOMPARE(::chown(QFile::encodeName(target).constData(), AsNobody::Nobody, AsNobody::Nobody), 0);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    {
        const AsNobody nobody;
        QString error;
        // The old bytes are longer than "new"; reading back exactly "new" shows the file was cut
        // to the new length.
        QVERIFY2(SafeFileWriter::writeFile(target, "new", &error), qPrintable(error));
        // A new file cannot be made there: a clear failure.
        QVERIFY(!SafeFileWriter::writeFile(dir.filePath("new.qml"), "x", &error));
        QVERIFY(!error.isEmpty());
        // Nor is the old file cut short when the new bytes do not fit.
        WorkspaceTest::FileSizeLimit full(20);
        QVERIFY(!SafeFileWriter::writeFile(target, QByteArray(100, 'x'), &error));
    }
    QCOMPARE(readFile(target), QByteArray("new"));
    QCOMPARE(fileMode(target), 0640);
    QCOMPARE(QFileInfo(target).ownerId(), AsNobody::Nobody);
    QCOMPARE(allEntries(dir.path()), QStringList {"app.qml"});
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
}

void DeveloperWorkspaceTest::safeWriteOnAFullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("app.qml");
    QVERIFY(writeFile(target, "old"));
    QString error;
    {
        // The 100 bytes stop at the 10-byte limit while the temporary is written, and the old file
        // must stay whole.
        WorkspaceTest::FileSizeLimit full(10);
        QVERIFY(!SafeFileWriter::writeFile(target, QByteArray(100, 'x'), &error));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(target), QByteArray("old"));
    QCOMPARE(allEntries(dir.path()), QStringList {"app.qml"});
}

void DeveloperWorkspaceTest::safeWriteKilledAtTheRename()
{
    QString error;
    QVERIFY(createProject("demo", ProjectType::Application, error));
    const QString src = sourcePath("demo");
    const QByteArray before = readFile(src + "/app.qml");
    QString leftOver;
    // Records the temporary's path and returns false, so the save stops just before the rename as
    // if the process had been killed there.
    SafeFileWriter::beforeRenameHook = [&leftOver](const QString &path) {
        leftOver = path;
        return false;
    };
    QVERIFY(!writeProjectFile(src + "/app.qml", "new"));
    SafeFileWriter::beforeRenameHook = nullptr;
    // The temporary is left behind under its hidden name.
    QVERIFY(QFileInfo::exists(leftOver));
    QCOMPARE(readFile(src + "/app.qml"), before);
    // Hidden: never listed, never packaged.
    QCOMPARE(sourceFiles("demo"), (QStringList {"app.qml", "icon.png", "version"}));
    QCOMPARE(names(listProjectFiles("demo")), (QStringList {"app.qml", "icon.png", "version"}));
    // The next save in that folder leaves it while it may be another running copy's save, and
    // removes it once it is an hour old.
    QVERIFY(writeProjectFile(src + "/version", "1 0 0"));
    QVERIFY(QFileInfo::exists(leftOver));
    // 3601 seconds is just over an hour, old enough for the next save to remove it.
    QVERIFY(setAge(leftOver, 3601));
    QVERIFY(writeProjectFile(src + "/version", "1 0 1"));
    QCOMPARE(allEntries(src), (QStringList {"app.qml", "icon.png", "version"}));
}

void DeveloperWorkspaceTest::staleTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("age"); // seconds since it was last written
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("removed");
    // Removed names are ".kelo-save-" plus exactly ten letters or digits, older than the
    // threshold.
    QTest::newRow("killed save, an hour old") << ".kelo-save-AbCdEfGh09" << 3601 << false << true;
    QTest::newRow("killed save, a day old") << ".kelo-save-zzzzzzzzzz" << 86400 << false << true;
    // A second running copy of the program may be saving into the same folder right now.
    QTest::newRow("a save under way") << ".kelo-save-AbCdEfGh09" << 0 << false << false;
    // 3540 seconds is 59 minutes and is kept, so the cut lies past 3540 and at most at 3601.
    QTest::newRow("59 minutes old") << ".kelo-save-AbCdEfGh09" << 3540 << false << false;
    // The author's own files that merely start the same way.
    QTest::newRow("author's file") << ".kelo-save-notes.qml" << 86400 << false << false;
    QTest::newRow("nine letters") << ".kelo-save-ABCDEFGHI" << 86400 << false << false;
    QTest::newRow("eleven letters") << ".kelo-save-ABCDEFGHIJK" << 86400 << false << false;
    QTest::newRow("a dash among them") << ".kelo-save-ABCDE-GHIJ" << 86400 << false << false;
    QTest::newRow("the prefix alone") << ".kelo-save-" << 86400 << false << false;
    // A folder is never removed, whatever its name and age.
    QTest::newRow("a folder of that name") << ".kelo-save-AbCdEfGh09" << 86400 << true << false;
}

void DeveloperWorkspaceTest::staleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(int, age);
    QFETCH(bool, folder);
    QFETCH(bool, removed);
    QString error;
    QVERIFY(createProject("demo", ProjectType::Application, error));
    const QString src = sourcePath("demo");
    const QString planted = src + "/" + name;
    if (folder)
        QVERIFY(QDir().mkdir(planted));
    else
        QVERIFY(writeFile(planted, "the author's words"));
    // Sets the last-written time back by age seconds.
    QVERIFY(setAge(planted, age));
    const QStringList untouched {name, "app.qml", "icon.png", "version"};
    const QStringList cleared {"app.qml", "icon.png", "version"};

    // Both ways in: opening a project clears its folders, and every save clears its own.
    SafeFileWriter::removeStaleTemporaries(src);
    QCOMPARE(allEntries(src), removed ? cleared : untouched);
    if (!removed) {
        // A save in the folder must keep the planted entry too, and a file keeps its bytes.
        QVERIFY(writeProjectFile(src + "/version", "1 0 0"));
        QCOMPARE(allEntries(src), untouched);
        if (!folder)
            QCOMPARE(readFile(planted), QByteArray("the author's words"));
    }
}

void DeveloperWorkspaceTest::saveFaultsKeepTheFile_data()
{
    QTest::addColumn<QString>("fault");
    // rename(2) fails: a folder took the file's name while the new bytes were written.
    QTest::newRow("a folder at the name before the rename") << "folder";
    // rename(2) fails and the file stays: in a sticky folder only a file's owner may replace it.
    QTest::newRow("rename refused in a sticky folder") << "sticky";
    // The file shares its bytes with a second name: writing it in place would change both.
    QTest::newRow("hard link in a read-only folder") << "hard link";
    // The second name sits in another folder, so only its link count shows it shares the file.
    QTest::newRow("hard link, link in another folder") << "hard link elsewhere";
}

void DeveloperWorkspaceTest::saveFaultsKeepTheFile()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QTemporaryDir other;
    const QString target = dir.filePath("app.qml");
    // Same folder for "hard link", a separate one for "hard link elsewhere".
    const QString secondName = fault == "hard link elsewhere" ? other.filePath("shared.qml")
                                                              : dir.filePath("shared.qml");
    QVERIFY(writeFile(target, "old"));
    QString error;
    bool written = true;
    if (fault == "folder") {
        // Swaps the file for a folder that holds a file, so the rename over it fails; returns true
        // so the writer goes on to try.
        SafeFileWriter::beforeRenameHook = [&](const QString &) {
            return QFile::remove(target) && QDir().mkdir(target)
                && writeFile(target + "/inside.qml", "in the folder");
        };
        written = SafeFileWriter::writeFile(target, "new", &error);
        SafeFileWriter::beforeRenameHook = nullptr;
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(readFile(target + "/inside.qml"), QByteArray("in the folder"));
        // The folder and its file stay and the temporary is removed.
        QCOMPARE(allEntries(dir.path()), QStringList {"app.qml"});
    } else if (fault == "sticky") {
        // Root owns the file at 0666; in the sticky 01777 folder nobody may create a temporary but
        // may not rename over root's file.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
        QCOMPARE(fileMode(dir.path()), 01777);
        {
            // Not the file's owner (root), nor the folder's: root would pass the sticky bit.
            const AsNobody nobody;
            written = SafeFileWriter::writeFile(target, "new", &error);
        }
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(readFile(target), QByteArray("old"));
        // The file keeps its mode and its owner, root.
        QCOMPARE(fileMode(target), 0666);
        QCOMPARE(QFileInfo(target).ownerId(), uint(0));
        QCOMPARE(allEntries(dir.path()), QStringList {"app.qml"});
    } else {
        // A second name for the same file, so the link count is two.
        QCOMPARE(::link(QFile::encodeName(target).constData(),
                        QFile::encodeName(secondName).constData()),
                 0);
        QCOMPARE(::chown(QFile::encodeName(target).constData(), AsNobody::Nobody, AsNobody::Nobody),
                 0);
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        // At 0555 no temporary can be made, and an in-place write would change both names, so the
        // write must fail.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        QCOMPARE(fileMode(dir.path()), 0555);
        {
            // As the folder's non-owner: root would pass the folder's mode.
            const AsNobody nobody;
            // Confirms the dropped uid took effect: nobody cannot create in the folder.
            QFile probe(dir.filePath("probe.qml"));
            QVERIFY(!probe.open(QIODevice::WriteOnly));
            written = SafeFileWriter::writeFile(target, "new", &error);
        }
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(readFile(target), QByteArray("old"));
        // The second name still reads the old bytes.
        QCOMPARE(readFile(secondName), QByteArray("old"));
        QCOMPARE(fileMode(dir.path()), 0755);
        QCOMPARE(fileMode(target), 0644);
        QCOMPARE(QFileInfo(target).ownerId(), AsNobody::Nobody);
    }
    QVERIFY(!written);
    QVERIFY2(!error.isEmpty(), "the failure was not told");
}

// A read error while copying is not the end of the file: a cut copy is never committed.
// /proc/self/mem is a regular file whose first read fails (nothing is mapped at address 0).
void DeveloperWorkspaceTest::copyWithAFailingReadKeepsTheIcon()
{
    // The probe confirms the premise: the path opens as a regular file and its first read returns
    // -1.
    const QString failing = QStringLiteral("/proc/self/mem");
    {
        QFile probe;
        QVERIFY(openRegularFile(failing, probe));
        char byte;
        QCOMPARE(probe.read(&byte, 1), qint64(-1));
    }
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    const QString icon = sourcePath(QStringLiteral("demo")) + QStringLiteral("/icon.png");
    const QByteArray old = readFile(icon);
    // The read failure must end the copy as a failure, not as a short icon.
    QVERIFY(!replaceProjectIcon(QStringLiteral("demo"), failing, error));
    QCOMPARE(error, QStringLiteral("Failed to copy the icon into the project."));
    QCOMPARE(readFile(icon), old);
    QCOMPARE(allEntries(sourcePath(QStringLiteral("demo"))),
             QStringList({"app.qml", "icon.png", "version"}));
}

void DeveloperWorkspaceTest::readRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("character device") << "device";
    QTest::newRow("socket") << "socket";
    QTest::newRow("link") << "link";
    QTest::newRow("folder") << "folder";
}

void DeveloperWorkspaceTest::readRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.qml");
    // Declared outside the branches so the socket stays bound until the function ends.
    QLocalServer server;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == "device") {
        // Device nodes need privileges that some environments withhold, so the row is skipped
        // there.
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here");
    } else if (kind == "socket") {
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        // listen() creates the socket file at path.
        QVERIFY(server.listen(path));
    } else if (kind == "link") {
        QVERIFY(writeFile(dir.filePath("real.qml"), "text"));
        QVERIFY(QFile::link(dir.filePath("real.qml"), path));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    QString error;
    // The timer guards the FIFO row, where a blocking open would wait for a writer forever.
    QVERIFY(!readProjectFile(path, 1000, bytes, &error));
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!error.isEmpty());
    // A refusal leaves the output empty.
    QVERIFY(bytes.isEmpty());
    // loadPicture refuses each kind as well, returning a null image.
    QVERIFY(loadPicture(path).isNull());
}

void DeveloperWorkspaceTest::textKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rawText"); // as the editor holds it: blocks end in U+2029
    QTest::addColumn<bool>("validUtf8");
    const QString p(QChar::ParagraphSeparator);
    // LF, CR LF and a lone CR each end a block once normalised.
    QTest::newRow("LF") << QByteArray("a\nb\n") << "a" + p + "b" + p << true;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a" + p + "b" + p << true;
    QTest::newRow("lone CR") << QByteArray("a\rb") << "a" + p + "b" << true;
    QTest::newRow("no-break space")
        << QByteArray("x\xC2\xA0y") << QString::fromUtf8("x\xC2\xA0y") << true;
    // The explicit lengths keep the NUL in both the bytes and the text.
    QTest::newRow("NUL") << QByteArray("before\0after\n", 13)
                         << QString::fromLatin1("before\0after", 12) + p << true;
    // The mark is dropped from the text; the round trip below shows it is written back.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFItem {}") << "Item {}" << true;
    QTest::newRow("no final line feed") << QByteArray("a\nb") << "a" + p + "b" << true;
    // é in Latin-1 is not valid UTF-8, so it becomes U+FFFD and validUtf8 is false.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9\n") << QString::fromUtf8("caf\xEF\xBF\xBD") + p
                             << false;
    // A sequence cut short at the end becomes one U+FFFD.
    QTest::newRow("cut sequence") << QByteArray("ab\xE2\x82") << "ab" + QString(QChar(0xFFFD))
                                  << false;
}

void DeveloperWorkspaceTest::textKeepsItsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rawText);
    QFETCH(bool, validUtf8);
    TextFormat format;
    QString text = decodeProjectText(bytes, format);
    QCOMPARE(format.validUtf8, validUtf8);
    // CR LF is replaced first; otherwise its CR and LF would each become a separator.
    text.replace("\r\n", QString(QChar::ParagraphSeparator));
    text.replace(QLatin1Char('\r'), QChar::ParagraphSeparator);
    text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    QCOMPARE(text, rawText);
    if (validUtf8)
        QCOMPARE(encodeProjectText(rawText, format), bytes);
}

void DeveloperWorkspaceTest::lineEndingMostLinesUse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved"); // the three lines as an edited save writes them
    // With no line ending in the file, an edited save writes LF.
    QTest::newRow("no line ending") << QByteArray("a b c") << QByteArray("a\nb\nc");
    // Two lines end in LF and one in CR LF, so LF is written.
    QTest::newRow("LF two to one") << QByteArray("a\nb\r\nc\n") << QByteArray("a\nb\nc");
    QTest::newRow("CR LF two to one") << QByteArray("a\r\nb\nc\r\n") << QByteArray("a\r\nb\r\nc");
    // Two lines end in CR and one in LF, so CR is written.
    QTest::newRow("CR two to one") << QByteArray("a\rb\nc\r") << QByteArray("a\rb\rc");
    // A file made on Windows and touched by an editor that wrote a line its own way: CR LF
    // wins a tie.
    QTest::newRow("CR LF and LF tied") << QByteArray("a\r\nb\nc") << QByteArray("a\r\nb\r\nc");
    // A tie between CR LF and either other ending goes to CR LF.
    QTest::newRow("CR LF and CR tied") << QByteArray("a\r\nb\rc") << QByteArray("a\r\nb\r\nc");
    // A tie between CR and LF goes to LF.
    QTest::newRow("CR and LF tied") << QByteArray("a\rb\nc") << QByteArray("a\nb\nc");
}

// The line ending most lines use is the one an edited save writes.
void DeveloperWorkspaceTest::lineEndingMostLinesUse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    TextFormat format;
    // Only the format is used; the decoded text is not needed.
    decodeProjectText(bytes, format);
    const QString p(QChar::ParagraphSeparator);
    // The three blocks have no separator after "c", so the save has no final line ending.
    QCOMPARE(encodeProjectText("a" + p + "b" + p + "c", format), saved);
}

void DeveloperWorkspaceTest::linkedSourceFilesAreCounted()
{
    QString error;
    QVERIFY(createProject("demo", ProjectType::Application, error));
    const QString src = sourcePath("demo");
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("shared.qml"), "Item {}"));
    QVERIFY(QFile::link(outside.filePath("shared.qml"), src + "/shared.qml"));
    QVERIFY(QFile::link(outside.filePath("gone.qml"), src + "/gone.qml"));
    QVERIFY(QFile::link(outside.path(), src + "/folder"));
    // The file link and the dangling link count; the link to a folder does not.
    QCOMPARE(linkedSourceFiles("demo"), 2);
    // None of the links is packaged.
    QCOMPARE(sourceFiles("demo"), (QStringList {"app.qml", "icon.png", "version"}));
}

// The open file is known by what it is, not by how its name is spelled: where case does not
// count, "App.qml" is the open "app.qml". A hard link stands in for such a second spelling.
void DeveloperWorkspaceTest::sameFileByIdentity()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("app.qml"), "Item {}"));
    QVERIFY(writeFile(dir.filePath("other.qml"), "Item {}"));
    // A hard link gives "App.qml" the same identity as "app.qml" even where case counts.
    QCOMPARE(::link(QFile::encodeName(dir.filePath("app.qml")).constData(),
                    QFile::encodeName(dir.filePath("App.qml")).constData()),
             0);
    QVERIFY(isSameFile(dir.filePath("App.qml"), dir.filePath("app.qml")));
    // A "./" in the path changes nothing.
    QVERIFY(isSameFile(dir.filePath("./app.qml"), dir.filePath("app.qml")));
    // Same bytes, different file: not the same.
    QVERIFY(!isSameFile(dir.filePath("other.qml"), dir.filePath("app.qml")));
    // A path that does not exist is not the same as itself: identity needs an existing file.
    QVERIFY(!isSameFile(dir.filePath("gone.qml"), dir.filePath("gone.qml")));
}

void DeveloperWorkspaceTest::failedSyncOrCloseKeepsTheFile_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("fsync fails") << "fsync";
    QTest::newRow("close fails") << "close";
}

void DeveloperWorkspaceTest::failedSyncOrCloseKeepsTheFile()
{
    QFETCH(QString, failing);
    QString error;
    QVERIFY(createProject("demo", ProjectType::Application, error));
    const QString src = sourcePath("demo");
    const QByteArray before = readFile(src + "/app.qml");
    // Refers to one of the two global flags, so setting it changes what the replaced functions do.
    std::atomic<bool> &fault = failing == "fsync" ? failFsync : failClose;
    // Set only around the write: fsync fails for every descriptor while it is on, and
    // createProject must run without it.
    fault = true;
    const bool written = writeProjectFile(src + "/app.qml", "new", &error);
    // Cleared before any check, so an early return cannot leave the fault on for later tests.
    fault = false;
    QVERIFY(!written);
    QVERIFY2(!error.isEmpty(), "the failure was not told");
    QCOMPARE(readFile(src + "/app.qml"), before);
    QCOMPARE(allEntries(src), (QStringList {"app.qml", "icon.png", "version"}));
    // The same through the held folder the tools use.
    fault = true;
    // The second overload writes by name inside a folder handle, and must fail and keep the file
    // the same way.
    const bool heldWritten = writeProjectFile(openProjectFolder("demo", ProjectFolder::Source),
                                              "app.qml", "new", &error);
    fault = false;
    QVERIFY(!heldWritten);
    QCOMPARE(readFile(src + "/app.qml"), before);
    QCOMPARE(allEntries(src), (QStringList {"app.qml", "icon.png", "version"}));
    // And it writes once the disk is well again.
    QVERIFY(writeProjectFile(src + "/app.qml", "new"));
    QCOMPARE(readFile(src + "/app.qml"), QByteArray("new"));
}

QTEST_MAIN(DeveloperWorkspaceTest)
#include "tst_developerworkspace.moc"
