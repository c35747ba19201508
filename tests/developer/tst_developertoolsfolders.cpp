// The assistant's tools and packaging while another program swaps the project's folder, or its
// src/, for a link to a folder outside the workspace and back, over and over (a sync tool, a
// hostile local process). Nothing outside may be written, created or read, whenever the swap
// falls between a check and a use.
#include "DeveloperTestSupport.h"
#include "DeveloperToolBackend.h"
#include "DeveloperWorkspace.h"
#include "KeloResources.h"
#include "WorkspaceTestSupport.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DeveloperTest;
using namespace WorkspaceTest;
using ProjectType = DeveloperWorkspace::ProjectType;

namespace {

// Each row calls its tool until either bound is reached: enough calls to land many swaps
// between a check and a use, and a cap on a starved machine.
constexpr int MaxCalls = 5000;
constexpr qint64 MaxMilliseconds = 1500;
// A starved machine may not run the swapping thread at once: calls go on until it has.
constexpr qint64 MaxMillisecondsWithoutSwap = 20000;

bool goOn(int calls, const QElapsedTimer &clock, int swaps)
{
    return (calls < MaxCalls && clock.elapsed() < MaxMilliseconds)
        || (swaps == 0 && clock.elapsed() < MaxMillisecondsWithoutSwap);
}

// Waits about that many microseconds without sleeping: a sleep would round up to far longer.
void dwell(int microseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < qint64(microseconds) * 1000)
        std::this_thread::yield();
}

const QByteArray outsideText("OUTSIDE: not the project's");

// Swaps folder for a link to target and back until stopped, from a thread of its own; the
// real folder waits under a hidden name beside it meanwhile. Always ends with it back.
class FolderSwapper
{
public:
    FolderSwapper(const QString &folder, const QString &target)
        : path(QFile::encodeName(folder))
        , parked(QFile::encodeName(QFileInfo(folder).path() + QStringLiteral("/.parked-")
                                   + QFileInfo(folder).fileName()))
        , link(QFile::encodeName(target))
    {
        worker = std::thread([this]() { run(); });
    }
    ~FolderSwapper() { stop(); }

    // How many times the link stood in the folder's place.
    int swapsSoFar() const { return swaps; }
    int stop()
    {
        if (worker.joinable()) {
            stopping = true;
            worker.join();
        }
        return swaps;
    }

private:
    void run()
    {
        // Each state lasts a different while, from nothing to a millisecond, so that the
        // swaps fall at every point of a tool's work.
        for (int turn = 0; !stopping; ++turn) {
            if (::rename(path.constData(), parked.constData()) != 0)
                break;
            if (::symlink(link.constData(), path.constData()) == 0) {
                ++swaps;
                dwell(turn * 37 % 1000);
                ::unlink(path.constData());
            }
            if (::rename(parked.constData(), path.constData()) != 0)
                break;
            dwell(turn * 53 % 1000);
        }
    }

    QByteArray path;
    QByteArray parked;
    QByteArray link;
    std::thread worker;
    std::atomic<bool> stopping {false};
    std::atomic<int> swaps {0};
};

// Makes each new project's folder, as soon as it appears, a link to target (the real one
// parked beside it): create_project must then fill no folder but its own.
class NewFolderSwapper
{
public:
    NewFolderSwapper(const QString &root, const QString &target)
        : root(QFile::encodeName(root))
        , link(QFile::encodeName(target))
    {
        worker = std::thread([this]() { run(); });
    }
    ~NewFolderSwapper() { stop(); }
    void setName(const QString &name)
    {
        delete next.exchange(new QByteArray(QFile::encodeName(name)));
    }
    int swapsSoFar() const { return swaps; }
    int stop()
    {
        if (worker.joinable()) {
            stopping = true;
            worker.join();
        }
        delete next.exchange(nullptr);
        return swaps;
    }

private:
    void run()
    {
        QByteArray name;
        int parkedCount = 0;
        while (!stopping) {
            if (QByteArray *given = next.exchange(nullptr)) {
                name = *given;
                delete given;
            }
            struct stat st;
            const QByteArray path = root + '/' + name;
            if (name.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                std::this_thread::yield();
                continue;
            }
            const QByteArray parked = root + "/.parked-" + QByteArray::number(++parkedCount);
            if (::rename(path.constData(), parked.constData()) == 0
                && ::symlink(link.constData(), path.constData()) == 0)
                ++swaps;
        }
    }

    QByteArray root;
    QByteArray link;
    std::thread worker;
    std::atomic<QByteArray *> next {nullptr};
    std::atomic<bool> stopping {false};
    std::atomic<int> swaps {0};
};

QString call(DeveloperToolBackend &backend, const QString &tool, const QJsonObject &input)
{
    return callBackend(&backend, tool, input).text;
}

const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                   "<rect width='10' height='10' fill='red'/></svg>");

} // namespace

class DeveloperToolsFoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void swappedFolderIsNeverFollowed_data();
    void swappedFolderIsNeverFollowed();
    void newProjectFolderSwappedIsNeverFilled();

private:
    std::unique_ptr<TemporaryHome> home;
};

void DeveloperToolsFoldersTest::initTestCase()
{
    initKeloResources();
}

void DeveloperToolsFoldersTest::init()
{
    home = std::make_unique<TemporaryHome>();
    QVERIFY(home->isValid());
}

void DeveloperToolsFoldersTest::cleanup()
{
    home.reset();
}

void DeveloperToolsFoldersTest::swappedFolderIsNeverFollowed_data()
{
    QTest::addColumn<QString>("swapped"); // "project" or "src"
    QTest::addColumn<QString>("tool"); // a tool's name, or "package"
    QTest::addColumn<QJsonObject>("input");
    const QStringList folders {"project", "src"};
    for (const QString &folder : folders) {
        const QByteArray in = " in " + folder.toUtf8() + "/ swapped";
        QTest::newRow(("list_files" + in).constData()) << folder << "list_files" << QJsonObject();
        QTest::newRow(("read_file" + in).constData())
            << folder << "read_file" << QJsonObject {{"filename", "secret.qml"}};
        QTest::newRow(("write_file, existing" + in).constData())
            << folder << "write_file"
            << QJsonObject {{"filename", "secret.qml"}, {"content", "written"}};
        QTest::newRow(("write_file, new" + in).constData())
            << folder << "write_file" << QJsonObject {{"filename", "new.qml"}, {"content", "new"}};
        QTest::newRow(("write_image" + in).constData())
            << folder << "write_image" << QJsonObject {{"filename", "pic.png"}, {"svg", svg}};
        QTest::newRow(("write_image, icon" + in).constData())
            << folder << "write_image" << QJsonObject {{"filename", "icon.png"}, {"svg", svg}};
        QTest::newRow(("packaging" + in).constData()) << folder << "package" << QJsonObject();
    }
}

void DeveloperToolsFoldersTest::swappedFolderIsNeverFollowed()
{
    QFETCH(QString, swapped);
    QFETCH(QString, tool);
    QFETCH(QJsonObject, input);
    QVERIFY(makeProject("demo", DeveloperWidget::ProjectType::Application));
    const QString project = DeveloperWorkspace::projectPath("demo");
    QVERIFY(writeFile(project + "/src/secret.qml", "inside"));
    // What a followed link would reach: a folder laid out like a project, with files a tool
    // would read, overwrite or list.
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("src/secret.qml"), outsideText));
    QVERIFY(writeFile(outside.filePath("src/app.qml"), outsideText));
    QVERIFY(writeFile(outside.filePath("src/outsider.qml"), outsideText));
    QVERIFY(QDir().mkpath(outside.filePath("output")));
    const QMap<QString, QByteArray> outsideBefore = folderContents(outside.path());
    // The real output/ as it stays, wherever its project folder is parked.
    const int output = ::open(QFile::encodeName(project + "/output").constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(output >= 0);
    const auto closeOutput = qScopeGuard([output]() { ::close(output); });

    BareToolHost host;
    host.project = "demo";
    DeveloperToolBackend backend(&host, nullptr, nullptr);
    QStringList leaks;
    int calls = 0;
    int packaged = 0;
    {
        FolderSwapper swapper(swapped == "project" ? project : project + "/src",
                              swapped == "project" ? outside.path() : outside.filePath("src"));
        QElapsedTimer clock;
        clock.start();
        for (; goOn(calls, clock, swapper.swapsSoFar()); ++calls) {
            if (tool == "package") {
                QString error;
                if (!DeveloperWorkspace::packageProjectFiles(
                        "demo", ProjectType::Application,
                        DeveloperWorkspace::outputPath("demo") + "/demo.tar", error))
                    continue;
                ++packaged;
                QFile archive;
                const int fd = ::openat(output, "demo.tar", O_RDONLY | O_CLOEXEC);
                QVERIFY(fd >= 0 && archive.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle));
                if (archive.readAll().contains(outsideText))
                    leaks << QStringLiteral("package %1 holds an outside file").arg(calls);
                continue;
            }
            const QString answer = call(backend, tool, input);
            if (answer.contains(QString::fromUtf8(outsideText)) || answer.contains("outsider.qml"))
                leaks << answer;
        }
        const int swaps = swapper.stop();
        qInfo("%d calls, %d swaps, %d packages", calls, swaps, packaged);
        QVERIFY(swaps > 0);
    }
    QCOMPARE(leaks, QStringList());
    QCOMPARE(folderContents(outside.path()), outsideBefore);
    // The project is whole again, and the tools work on it.
    QVERIFY(!QFileInfo(project).isSymLink());
    QVERIFY(!QFileInfo(project + "/src").isSymLink());
    const QString answer = call(backend, tool == "package" ? "list_files" : tool, input);
    QVERIFY2(!answer.contains("outside the Kelo Developer folder"), qPrintable(answer));
}

void DeveloperToolsFoldersTest::newProjectFolderSwappedIsNeverFilled()
{
    QVERIFY(QDir().mkpath(DeveloperWorkspace::developerRootPath()));
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("src/app.qml"), outsideText));
    QVERIFY(QDir().mkpath(outside.filePath("output")));
    const QMap<QString, QByteArray> outsideBefore = folderContents(outside.path());

    BareToolHost host;
    DeveloperToolBackend backend(&host, nullptr, nullptr);
    int calls = 0;
    int created = 0;
    {
        NewFolderSwapper swapper(DeveloperWorkspace::developerRootPath(), outside.path());
        QElapsedTimer clock;
        clock.start();
        for (; goOn(calls, clock, swapper.swapsSoFar()); ++calls) {
            const QString name = QStringLiteral("p%1").arg(calls);
            swapper.setName(name);
            const QString answer
                = call(backend, "create_project", {{"name", name}, {"type", "application"}});
            if (answer.startsWith("Created and opened"))
                ++created;
        }
        const int swaps = swapper.stop();
        qInfo("%d calls, %d swaps, %d created", calls, swaps, created);
        QVERIFY(swaps > 0);
    }
    QCOMPARE(folderContents(outside.path()), outsideBefore);
}

QTEST_MAIN(DeveloperToolsFoldersTest)
#include "tst_developertoolsfolders.moc"
