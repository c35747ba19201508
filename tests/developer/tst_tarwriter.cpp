/*
 * Tests that packaging a project, or a given list of files, yields a plain ustar archive, and that
 * a failure leaves any earlier archive alone. Each case builds files under a fresh TemporaryHome
 * and calls packageProjectFiles or TarWriter::writeTar. verifyArchive then checks the result three
 * ways in order: the raw header and block bytes, a listing and extraction by GNU tar, and a strict
 * read by Python's tarfile, stopping at the first that fails. Failure cases check the exact error
 * text, that an archive already at the target is unchanged byte for byte, and that no other file
 * appears beside it.
 */
#include "DeveloperWorkspace.h"
#include "KeloResources.h"
#include "RegularFile.h"
#include "TarWriter.h"
#include "WorkspaceTestSupport.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DeveloperWorkspace;
using namespace WorkspaceTest;

// Files of src/ by name; a name holding "/" lies in a sub-folder.
using Files = QMap<QString, QByteArray>;
// Registers Files with Qt's meta-type system so the data functions can use it as a column type and
// QFETCH can read it back.
Q_DECLARE_METATYPE(Files)

namespace {

// One archive member the checks expect, listed in the order it must appear in the archive.
struct Expected
{
    QByteArray name; // as stored; a folder ends with "/"
    // File contents expected right after the header; empty for folders, which then take no data
    // blocks.
    QByteArray data;
};

// Outcome of one child process; exitCode stays -1 unless the process finished normally, so a
// compare against 0 fails.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to completion, waiting up to 60 seconds, and collects its standard output and
// standard error separately.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // GNU tar prints names as they are only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // A timeout or a crash returns the default Run, whose exitCode of -1 and empty output make
    // every caller's check fail.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Parses ASCII octal digits as tar stores numbers; callers pass only the digit bytes, without the
// NUL or space after them. For example "00000001750" gives 1000. Unparsable digits give -1, which
// never equals a size, time or checksum.
qint64 octal(const QByteArray &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 8);
    return ok ? value : -1;
}

// Reads the members with Python's tarfile (strict: any header error fails) and prints them
// as JSON, file contents in base64.
const char pythonLister[] = R"(
import base64, json, sys, tarfile
members = []
with tarfile.open(sys.argv[1], mode="r:", errorlevel=2) as archive:
    for m in archive.getmembers():
        data = archive.extractfile(m).read() if m.isfile() else b""
        members.append({"name": m.name, "type": m.type.decode(), "size": m.size,
                        "mode": m.mode, "uid": m.uid, "gid": m.gid, "uname": m.uname,
                        "gname": m.gname, "data": base64.b64encode(data).decode()})
print(json.dumps(members))
)";

} // namespace

// Qt Test suite: each _data function feeds rows to the test of the same name, and the private
// helpers share the tool paths found once in initTestCase and the home made for each test.
class TarWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void packages_data();
    void packages();
    void newProjectPackage();
    void bareNamesWithoutRootFolder();
    void longNamesRefusedBeforeWriting_data();
    void longNamesRefusedBeforeWriting();
    void nothingToPackage_data();
    void nothingToPackage();
    void unreadableFileKeepsOldArchive();
    void missingOutputFolder();
    void failedWriteKeepsOldArchive_data();
    void failedWriteKeepsOldArchive();
    void oversizedFileRefused();
    void numberFieldsInUstarForm_data();
    void numberFieldsInUstarForm();
    void sizeChangedWhileReadRefused_data();
    void sizeChangedWhileReadRefused();
    void readErrorRefused();
    void undecodableNamesRefused_data();
    void undecodableNamesRefused();

private:
    void verifyUstarBytes(const QByteArray &archive, const QVector<Expected> &expected,
                          qint64 notBefore, qint64 notAfter);
    void verifyWithGnuTar(const QString &archive, const QVector<Expected> &expected);
    void verifyWithPython(const QString &archive, const QVector<Expected> &expected);
    void verifyArchive(const QString &archive, const QVector<Expected> &expected, qint64 notBefore);
    QString makeProject(const QString &name, const Files &files);

    // Home for the running test, replaced before every test function and data row and released
    // after it.
    std::unique_ptr<TemporaryHome> home;
    // Absolute path of GNU tar; if it or python3 is not found, initTestCase fails and Qt Test runs
    // no further tests.
    QString tar;
    QString python;
};

void TarWriterTest::initTestCase()
{
    initKeloResources();
    tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!tar.isEmpty(), "GNU tar is needed to check the archives");
    QVERIFY2(!python.isEmpty(), "python3 is needed to check the archives");
    // Other tar programs list and quote names differently, so the checks require GNU tar,
    // identified by its version text.
    QVERIFY(run(tar, {QStringLiteral("--version")}).out.contains("GNU tar"));
}

void TarWriterTest::init()
{
    // Every test function, and every row of a data-driven one, starts from a new home.
    home = std::make_unique<TemporaryHome>();
    QVERIFY(home->isValid());
}

void TarWriterTest::cleanup()
{
    // Releases the test's home after each row, whether it passed or failed.
    home.reset();
}

// Creates the project's src/ and output folders and writes each file into src/. Returns the src/
// path, or an empty string at the first failure so callers can QVERIFY it.
QString TarWriterTest::makeProject(const QString &name, const Files &files)
{
    const QString src = sourcePath(name);
    if (!QDir().mkpath(src) || !QDir().mkpath(outputPath(name)))
        return QString();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(src + QLatin1Char('/') + it.key(), it.value()))
            return QString();
    }
    return src;
}

// The byte layout that readers forgive: exact field contents, zero fields, padding, and
// nothing after the two end blocks.
void TarWriterTest::verifyUstarBytes(const QByteArray &archive, const QVector<Expected> &expected,
                                     qint64 notBefore, qint64 notAfter)
{
    // Walks the archive block by block: one 512-byte header per expected entry, then its data
    // rounded up to whole blocks.
    int offset = 0;
    for (const Expected &entry : expected) {
        // Each header must fit in what is left of the archive; the failure message names the
        // entry.
        QVERIFY2(offset + 512 <= archive.size(), entry.name.constData());
        const QByteArray h = archive.mid(offset, 512);
        const bool folder = entry.name.endsWith('/');
        // The name field is the name padded with NULs to 100 bytes, so a name of exactly 100 bytes
        // has no terminator.
        QCOMPARE(h.left(100), entry.name + QByteArray(100 - entry.name.size(), '\0'));
        // Mode is seven octal digits and a NUL: 755 for folders, 644 for files. uid and gid
        // follow, both zero.
        QCOMPARE(h.mid(100, 8), QByteArray(folder ? "0000755" : "0000644", 8));
        QCOMPARE(h.mid(108, 8), QByteArray("0000000", 8));
        QCOMPARE(h.mid(116, 8), QByteArray("0000000", 8));
        // The size field is eleven octal digits with a NUL at byte 135; a folder's size is 0.
        QCOMPARE(h.at(135), '\0');
        QCOMPARE(octal(h.mid(124, 11)), qint64(entry.data.size()));
        QCOMPARE(h.at(147), '\0');
        // The modification time must fall between the moment before packaging and the moment of
        // checking, both in whole seconds since the epoch.
        const qint64 mtime = octal(h.mid(136, 11));
        QVERIFY2(mtime >= notBefore && mtime <= notAfter, h.mid(136, 12).constData());
        // Byte 154 must be a NUL and byte 155 a space, ending the checksum field after its six
        // octal digits.
        QCOMPARE(h.at(154), '\0');
        QCOMPARE(h.at(155), ' ');
        // The checksum is the byte sum of the whole header with its own eight bytes counted as
        // spaces, as ustar defines it.
        QByteArray forSum = h;
        forSum.replace(148, 8, QByteArray(8, ' '));
        qint64 sum = 0;
        for (const char c : forSum)
            sum += static_cast<unsigned char>(c);
        QCOMPARE(octal(h.mid(148, 6)), sum);
        // Type flag '5' marks a folder and '0' a regular file; the link name after it must be all
        // NULs.
        QCOMPARE(h.at(156), folder ? '5' : '0');
        QCOMPARE(h.mid(157, 100), QByteArray(100, '\0'));
        // Magic "ustar" with its NUL and version "00" mark the POSIX ustar format.
        QCOMPARE(h.mid(257, 6), QByteArray("ustar\0", 6));
        QCOMPARE(h.mid(263, 2), QByteArray("00"));
        QCOMPARE(h.mid(265, 64), QByteArray(64, '\0')); // uname, gname
        QCOMPARE(h.mid(329, 16), QByteArray(16, '\0')); // devmajor, devminor
        QCOMPARE(h.mid(345, 167), QByteArray(167, '\0')); // prefix and pad
        offset += 512;
        // Data takes whole blocks: 5 bytes gives 1 block, 512 gives 1, 513 gives 2, and 0 gives
        // none.
        const int blocks = (entry.data.size() + 511) / 512;
        QCOMPARE(archive.mid(offset, entry.data.size()), entry.data);
        // The rest of the last data block must be NUL padding.
        QCOMPARE(archive.mid(offset + entry.data.size(), blocks * 512 - entry.data.size()),
                 QByteArray(blocks * 512 - entry.data.size(), '\0'));
        offset += blocks * 512;
    }
    // After the last entry come exactly two NUL blocks, 1024 bytes, and nothing more.
    QCOMPARE(archive.size(), offset + 1024);
    QCOMPARE(archive.mid(offset), QByteArray(1024, '\0'));
}

void TarWriterTest::verifyWithGnuTar(const QString &archive, const QVector<Expected> &expected)
{
    // Literal quoting prints UTF-8 names as stored instead of escaped, so they compare with the
    // expected bytes.
    const Run verbose
        = run(tar, {QStringLiteral("--quoting-style=literal"), QStringLiteral("-tvf"), archive});
    // Any warning on stderr fails the check, as does a nonzero exit.
    QCOMPARE(verbose.exitCode, 0);
    QCOMPARE(verbose.err, QByteArray());
    // One listing line per member, in archive order.
    const QList<QByteArray> lines = verbose.out.trimmed().split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        const bool folder = expected.at(i).name.endsWith('/');
        // Each line must start with the expected permission string and the numeric owner and group
        // 0/0, and end with a space and the stored name.
        QVERIFY2(lines.at(i).startsWith(folder ? "drwxr-xr-x 0/0 " : "-rw-r--r-- 0/0 "),
                 lines.at(i).constData());
        QVERIFY2(lines.at(i).endsWith(" " + expected.at(i).name), lines.at(i).constData());
    }

    // Extraction goes into a throwaway folder so extracted files cannot mix with the test's own.
    QTemporaryDir extracted;
    QVERIFY(extracted.isValid());
    const Run extract
        = run(tar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), extracted.path()});
    QCOMPARE(extract.exitCode, 0);
    QCOMPARE(extract.err, QByteArray());
    QStringList found;
    // Collects every extracted path, hidden ones and those in sub-folders included, to catch
    // members that should not be there.
    QDirIterator it(extracted.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    QStringList wanted;
    for (const Expected &entry : expected) {
        QString name = QString::fromUtf8(entry.name);
        // A folder's stored name has a trailing slash, but its extracted path does not.
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        const QString path = extracted.path() + QLatin1Char('/') + name;
        wanted << path;
        if (!entry.name.endsWith('/')) {
            // cmp against a copy of the expected bytes, which are src/'s.
            const QString reference = home->path() + QStringLiteral("/reference");
            // The copy is deleted before the verdict so a failing compare leaves no stray file in
            // the home. cmp exits 0 only when the two files are identical.
            QVERIFY(writeFile(reference, entry.data));
            const Run compare = run(QStringLiteral("cmp"), {reference, path});
            QFile::remove(reference);
            QVERIFY2(compare.exitCode == 0, compare.out.constData());
        }
    }
    // Both lists are sorted because the directory walk does not follow archive order.
    found.sort();
    wanted.sort();
    QCOMPARE(found, wanted);
}

void TarWriterTest::verifyWithPython(const QString &archive, const QVector<Expected> &expected)
{
    // Runs the embedded lister script. A nonzero exit, as from a header error under errorlevel=2,
    // fails with Python's stderr as the message.
    const Run listed
        = run(python, {QStringLiteral("-c"), QString::fromLatin1(pythonLister), archive});
    QVERIFY2(listed.exitCode == 0, listed.err.constData());
    // If the output is not a JSON array, the array is empty and the size compare fails.
    const QJsonArray members = QJsonDocument::fromJson(listed.out).array();
    QCOMPARE(members.size(), expected.size());
    for (int i = 0; i < members.size(); ++i) {
        const QJsonObject m = members.at(i).toObject();
        const Expected &entry = expected.at(i);
        const bool folder = entry.name.endsWith('/');
        // tarfile drops the folder's trailing slash.
        QCOMPARE(m.value("name").toString(),
                 QString::fromUtf8(folder ? entry.name.chopped(1) : entry.name));
        QCOMPARE(m.value("type").toString(), QString(folder ? "5" : "0"));
        // JSON carries the mode as a decimal number; 0755 and 0644 are C octal literals, so both
        // sides hold the same value.
        QCOMPARE(m.value("mode").toInt(), folder ? 0755 : 0644);
        QCOMPARE(m.value("uid").toInt(), 0);
        QCOMPARE(m.value("gid").toInt(), 0);
        // Empty uname and gname fields read back as empty strings.
        QCOMPARE(m.value("uname").toString(), QString());
        QCOMPARE(m.value("gname").toString(), QString());
        QCOMPARE(m.value("size").toInt(), entry.data.size());
        // Contents come back in base64 so binary data passes through JSON intact.
        QCOMPARE(QByteArray::fromBase64(m.value("data").toString().toLatin1()), entry.data);
    }
}

void TarWriterTest::verifyArchive(const QString &archive, const QVector<Expected> &expected,
                                  qint64 notBefore)
{
    // notAfter is taken now, after packaging has finished, so it bounds every header time from
    // above.
    const qint64 notAfter = QDateTime::currentSecsSinceEpoch();
    verifyUstarBytes(readFile(archive), expected, notBefore, notAfter);
    // A failed QCOMPARE inside a helper only returns from that helper; checking the failed flag
    // keeps the later, slower checks from adding more failures.
    if (QTest::currentTestFailed())
        return;
    verifyWithGnuTar(archive, expected);
    if (QTest::currentTestFailed())
        return;
    verifyWithPython(archive, expected);
}

void TarWriterTest::packages_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("homeScreen");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("links"); // symlinks in src/ to a private file elsewhere
    QTest::addColumn<QStringList>("entries");
    // Expected archive length in bytes: 512 per header, data rounded up to 512, and 1024 for the
    // two end blocks. A 5-byte file gives 512 + 512 + 512 + 1024 = 2560.
    QTest::addColumn<int>("length");

    QTest::newRow("5-byte file") << "demo" << false << Files {{"app.qml", "hello"}} << QStringList()
                                 << QStringList {"demo/", "demo/app.qml"} << 2560;
    QTest::newRow("512-byte file has no padding")
        << "demo" << false << Files {{"app.qml", QByteArray(512, 'x')}} << QStringList()
        << QStringList {"demo/", "demo/app.qml"} << 2560;
    QTest::newRow("513-byte file takes two blocks")
        << "demo" << false << Files {{"app.qml", QByteArray(513, 'x')}} << QStringList()
        << QStringList {"demo/", "demo/app.qml"} << 3072;
    QTest::newRow("empty file is a header alone")
        << "demo" << false << Files {{"app.qml", QByteArray()}} << QStringList()
        << QStringList {"demo/", "demo/app.qml"} << 2048;
    // Names sort by byte value, so B.qml comes before a.qml. 4608 is one folder header plus three
    // one-block files: 512 + 3 × 1024 + 1024.
    QTest::newRow("code order, upper case first")
        << "demo" << false << Files {{"icon.png", "i"}, {"a.qml", "a"}, {"B.qml", "B"}}
        << QStringList() << QStringList {"demo/", "demo/B.qml", "demo/a.qml", "demo/icon.png"}
        << 4608;
    // Only plain, visible files at the top of src/ go in: the hidden file, the sub-folder's file
    // and the symlink leave the same two members as the first row.
    QTest::newRow("hidden file, sub-folder and symlink left out")
        << "demo" << false
        << Files {{"app.qml", "hello"}, {".DS_Store", "hidden"}, {"sub/x.qml", "nested"}}
        << QStringList {"link.qml"} << QStringList {"demo/", "demo/app.qml"} << 2560;
    // A HomeScreen project stores its files under base/, whatever the project is called.
    QTest::newRow("Home Screen root is base")
        << "clock" << true << Files {{"screen.qml", "clock"}} << QStringList()
        << QStringList {"base/", "base/screen.qml"} << 2560;
    // 5 + 95 bytes: the name field is full and has no terminating zero.
    const QString hundred = QString(91, QLatin1Char('n')) + QStringLiteral(".qml");
    QTest::newRow("exactly 100-byte path kept")
        << "demo" << false << Files {{hundred, "abc"}} << QStringList()
        << QStringList {"demo/", "demo/" + hundred} << 2560;
    // Non-ASCII names are stored as UTF-8 and ordered by their UTF-8 bytes. The 512-byte file
    // fills one block exactly, so the archive is 512 + 4 × 1024 + 1024 = 5632 bytes.
    QTest::newRow("UTF-8 names") << QString::fromUtf8("Ünïcode") << false
                                 << Files {{QString::fromUtf8("日本.qml"), "a"},
                                           {QString::fromUtf8("ça.qml"), "b"},
                                           {QString::fromUtf8("🙂.qml"), "c"},
                                           {QString::fromUtf8("Ω.png"), QByteArray(512, 'd')}}
                                 << QStringList()
                                 << QStringList {QString::fromUtf8("Ünïcode/"),
                                                 QString::fromUtf8("Ünïcode/ça.qml"),
                                                 QString::fromUtf8("Ünïcode/Ω.png"),
                                                 QString::fromUtf8("Ünïcode/日本.qml"),
                                                 QString::fromUtf8("Ünïcode/🙂.qml")}
                                 << 5632;
}

void TarWriterTest::packages()
{
    QFETCH(QString, project);
    QFETCH(bool, homeScreen);
    QFETCH(Files, files);
    QFETCH(QStringList, links);
    QFETCH(QStringList, entries);
    QFETCH(int, length);

    // Creates src/ with the row's files before adding any symlinks to it.
    const QString src = makeProject(project, files);
    QVERIFY(!src.isEmpty());
    // The private file lies in the home, outside src/, so a symlink to it must not pull its
    // contents into the package.
    const QString secret = home->path() + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(secret, "private"));
    for (const QString &link : links)
        QVERIFY(QFile::link(secret, src + QLatin1Char('/') + link));

    // The archive goes into the project's output folder, and at the end that folder must hold
    // nothing else.
    const QString archive = outputPath(project) + QLatin1Char('/') + project + ".tar";
    // Taken before packaging so the header times can be checked not to predate it.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString error;
    QVERIFY2(packageProjectFiles(project,
                                 homeScreen ? ProjectType::HomeScreen : ProjectType::Application,
                                 archive, error),
             qPrintable(error));
    QCOMPARE(error, QString());
    // Length is checked first, since it fixes the block count and padding before the byte-level
    // checks.
    QCOMPARE(QFileInfo(archive).size(), qint64(length));

    QVector<Expected> expected;
    for (const QString &entry : entries) {
        // Expected contents come from the part of each entry after its root folder; for example,
        // demo/app.qml looks up app.qml in files. The root folder entry leaves an empty name and
        // gets no data.
        const QString name = entry.mid(entry.indexOf(QLatin1Char('/')) + 1);
        expected.append({entry.toUtf8(), name.isEmpty() ? QByteArray() : files.value(name)});
    }
    verifyArchive(archive, expected, before);
    QCOMPARE(allEntries(outputPath(project)), QStringList {project + ".tar"}); // no temp left
}

// Packages a project as createProject makes it and checks the generated files are stored as they
// lie in src/, in name order.
void TarWriterTest::newProjectPackage()
{
    QString error;
    QVERIFY(createProject(QStringLiteral("demo"), ProjectType::Application, error));
    const QString archive = outputPath(QStringLiteral("demo")) + QStringLiteral("/demo.tar");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(packageProjectFiles(QStringLiteral("demo"), ProjectType::Application, archive, error),
             qPrintable(error));
    const QString src = sourcePath(QStringLiteral("demo")) + QLatin1Char('/');
    verifyArchive(archive,
                  {{"demo/", {}},
                   {"demo/app.qml", readFile(src + "app.qml")},
                   {"demo/icon.png", readFile(src + "icon.png")},
                   {"demo/version", QByteArray("0 0 1 \n")}},
                  before);

    // Packaging again replaces the archive; only the times may differ.
    const QByteArray first = readFile(archive);
    QVERIFY(packageProjectFiles(QStringLiteral("demo"), ProjectType::Application, archive, error));
    const QByteArray second = readFile(archive);
    QCOMPARE(second.size(), first.size());
    // Compares the two archives block by block, recognising header blocks by the magic at byte
    // 257.
    for (int block = 0; block < first.size(); block += 512) {
        QByteArray a = first.mid(block, 512);
        QByteArray b = second.mid(block, 512);
        if (a.mid(257, 6) == QByteArray("ustar\0", 6)) {
            // Bytes 136 to 155 hold the mtime and the checksum, which depends on it. Both sides
            // are zeroed there, so only these bytes may differ.
            a.replace(136, 20, QByteArray(20, '\0')); // mtime and checksum
            b.replace(136, 20, QByteArray(20, '\0'));
        }
        QCOMPARE(b, a);
    }
}

// With an empty root name, writeTar stores the file under its bare name with no folder entry. One
// header, one data block and the end blocks make 2048 bytes.
void TarWriterTest::bareNamesWithoutRootFolder()
{
    const QString file = home->path() + QStringLiteral("/in/a.qml");
    QVERIFY(writeFile(file, "Item {}"));
    const QString archive = home->path() + QStringLiteral("/out.tar");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString error = QStringLiteral("untouched");
    QVERIFY(TarWriter::writeTar(archive, {file}, error, QString()));
    // On success the error string is left as it was.
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(QFileInfo(archive).size(), qint64(2048));
    verifyArchive(archive, {{"a.qml", "Item {}"}}, before);
}

void TarWriterTest::longNamesRefusedBeforeWriting_data()
{
    QTest::addColumn<QString>("fileName");
    // demo/ + 96 bytes.
    QTest::newRow("101-byte path") << QString(92, QLatin1Char('n')) + QStringLiteral(".qml");
    // Cutting at 100 bytes would split the two bytes of the é.
    QTest::newRow("character across byte 100")
        << QString(94, QLatin1Char('n')) + QString::fromUtf8("é.qml");
    // Cut names of this length would collide and lose their extension.
    QTest::newRow("120-byte name") << QString(116, QLatin1Char('n')) + QStringLiteral(".qml");
}

// Each over-long name is refused before anything is written. The error names the source path and
// the would-be stored name, and the old archive stays.
void TarWriterTest::longNamesRefusedBeforeWriting()
{
    QFETCH(QString, fileName);
    const QString src = makeProject(QStringLiteral("demo"),
                                    {{QStringLiteral("app.qml"), "a"}, {fileName, "long"}});
    QVERIFY(!src.isEmpty());
    const QString archive = outputPath(QStringLiteral("demo")) + QStringLiteral("/demo.tar");
    // An earlier archive at the target must survive the refusal byte for byte.
    QVERIFY(writeFile(archive, "the old archive"));

    QString error;
    QVERIFY(!packageProjectFiles(QStringLiteral("demo"), ProjectType::Application, archive, error));
    QCOMPARE(error,
             QStringLiteral("Cannot package %1/%2: its name in the package, \"demo/%2\", "
                            "is longer than 100 bytes.")
                 .arg(src, fileName));
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    // No temporary or partial file is left beside the old archive.
    QCOMPARE(allEntries(outputPath(QStringLiteral("demo"))), QStringList {"demo.tar"});
}

void TarWriterTest::nothingToPackage_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<bool>("link");
    QTest::newRow("empty src") << Files() << false;
    QTest::newRow("only a hidden file") << Files {{".DS_Store", "x"}} << false;
    QTest::newRow("only a sub-folder") << Files {{"sub/app.qml", "x"}} << false;
    QTest::newRow("only a symlink") << Files() << true;
}

void TarWriterTest::nothingToPackage()
{
    QFETCH(Files, files);
    QFETCH(bool, link);
    const QString src = makeProject(QStringLiteral("demo"), files);
    QVERIFY(!src.isEmpty());
    if (link) {
        QVERIFY(writeFile(home->path() + QStringLiteral("/secret.txt"), "private"));
        // The link is named app.qml but points outside src/, which still leaves nothing to
        // package.
        QVERIFY(QFile::link(home->path() + QStringLiteral("/secret.txt"), src + "/app.qml"));
    }
    const QString archive = outputPath(QStringLiteral("demo")) + QStringLiteral("/demo.tar");
    QString error;
    QVERIFY(!packageProjectFiles(QStringLiteral("demo"), ProjectType::Application, archive, error));
    QCOMPARE(error, QStringLiteral("Nothing to package - src/ is empty."));
    // With no earlier archive, the refusal creates none.
    QVERIFY(!QFileInfo::exists(archive));
}

void TarWriterTest::unreadableFileKeepsOldArchive()
{
    const QString present = home->path() + QStringLiteral("/in/a.qml");
    const QString missing = home->path() + QStringLiteral("/in/missing.qml");
    QVERIFY(writeFile(present, "a"));
    const QString archive = home->path() + QStringLiteral("/out/old.tar");
    QVERIFY(writeFile(archive, "the old archive"));
    QString error;
    // The readable file comes first, so the failure comes after writing has begun; the error names
    // the missing path.
    QVERIFY(!TarWriter::writeTar(archive, {present, missing}, error, QStringLiteral("demo")));
    QCOMPARE(error, QStringLiteral("Cannot read ") + missing);
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    // Only the old archive remains in out/, so nothing partly written is left behind.
    QCOMPARE(allEntries(home->path() + QStringLiteral("/out")), QStringList {"old.tar"});
}

void TarWriterTest::missingOutputFolder()
{
    const QString file = home->path() + QStringLiteral("/in/a.qml");
    QVERIFY(writeFile(file, "a"));
    const QString archive = home->path() + QStringLiteral("/no-such-folder/demo.tar");
    QString error;
    // The archive's folder is never created, so writeTar fails with a write error naming the
    // archive.
    QVERIFY(!TarWriter::writeTar(archive, {file}, error, QStringLiteral("demo")));
    QCOMPARE(error, QStringLiteral("Cannot write ") + archive);
    QVERIFY(!QFileInfo::exists(archive));
}

void TarWriterTest::failedWriteKeepsOldArchive_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("limit"); // on file sizes, as on a full disk
    // A 20000-byte file needs 40 data blocks, so its 22528-byte archive goes past the 8192-byte
    // limit part-way through.
    QTest::newRow("disk full half-way") << 20000 << 8192;
    // The whole archive still sits in the write buffer: only the final flush fails.
    QTest::newRow("disk full at the last flush") << 5 << 1024;
}

void TarWriterTest::failedWriteKeepsOldArchive()
{
    QFETCH(int, fileSize);
    QFETCH(int, limit);
    QVERIFY(!makeProject(QStringLiteral("demo"),
                         {{QStringLiteral("app.qml"), QByteArray(fileSize, 'x')}})
                 .isEmpty());
    const QString archive = outputPath(QStringLiteral("demo")) + QStringLiteral("/demo.tar");
    QVERIFY(writeFile(archive, "the old archive"));
    QString error;
    bool packaged = true;
    {
        // The braces end fileSizeLimit right after the packaging call, before the checks below
        // read files.
        const FileSizeLimit fileSizeLimit {rlim_t(limit)};
        packaged
            = packageProjectFiles(QStringLiteral("demo"), ProjectType::Application, archive, error);
    }
    QVERIFY(!packaged);
    // Both rows fail with the same write error, whether a write or the final flush fails.
    QCOMPARE(error, QStringLiteral("Cannot write ") + archive);
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    QCOMPARE(allEntries(outputPath(QStringLiteral("demo"))), QStringList {"demo.tar"});
}

void TarWriterTest::oversizedFileRefused()
{
    // A sparse file one byte past what eleven octal digits hold.
    const QString big = home->path() + QStringLiteral("/in/big.png");
    // Creates the file empty. resize then extends it to 8589934592 bytes, 8 to the 11th power,
    // without writing data.
    QVERIFY(writeFile(big, QByteArray()));
    QFile file(big);
    if (!file.resize(Q_INT64_C(8589934592)))
        QSKIP("this file system cannot hold an 8 GiB sparse file");
    const QString archive = home->path() + QStringLiteral("/out.tar");
    QString error;
    // Refused with the size named in the message, and no archive appears.
    QVERIFY(!TarWriter::writeTar(archive, {big}, error, QStringLiteral("demo")));
    QCOMPARE(error, QStringLiteral("Cannot package %1: it is 8 GiB or larger.").arg(big));
    QVERIFY(!QFileInfo::exists(archive));
}

void TarWriterTest::numberFieldsInUstarForm_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QByteArray>("sizeField"); // eleven octal digits and a NUL
    QTest::newRow("empty") << 0 << QByteArray("00000000000\0", 12);
    QTest::newRow("5 bytes") << 5 << QByteArray("00000000005\0", 12);
    // 1000 is 1750 in octal (512 + 7×64 + 5×8); 70000 is 210560.
    QTest::newRow("1000 bytes") << 1000 << QByteArray("00000001750\0", 12);
    QTest::newRow("70000 bytes") << 70000 << QByteArray("00000210560\0", 12);
}

// Readers forgive a size field with fewer digits; the radio's unpacker need not. The number
// fields (mode, owners, size, time) must be byte for byte what GNU tar and Python's tarfile
// write in the ustar format for the same file.
void TarWriterTest::numberFieldsInUstarForm()
{
    QFETCH(int, fileSize);
    QFETCH(QByteArray, sizeField);
    const QString folder = home->path() + QStringLiteral("/in");
    const QString file = folder + QStringLiteral("/a.qml");
    QVERIFY(writeFile(file, QByteArray(fileSize, 'x')));
    const QString archive = home->path() + QStringLiteral("/out.tar");
    QString error;
    QVERIFY2(TarWriter::writeTar(archive, {file}, error, QString()), qPrintable(error));
    // Only the first header is checked; bytes 100 to 147 hold the mode, uid, gid, size and mtime.
    const QByteArray header = readFile(archive).left(512);
    QCOMPARE(header.mid(124, 12), sizeField);
    // mode, uid, gid
    QCOMPARE(header.mid(100, 24),
             QByteArray("0000644", 8) + QByteArray("0000000", 8) + QByteArray("0000000", 8));
    const qint64 mtime = octal(header.mid(136, 11));
    // The time field is zero-padded to eleven digits and ends in a NUL, whatever the current time.
    QCOMPARE(header.mid(136, 12), QByteArray::number(mtime, 8).rightJustified(11, '0') + '\0');

    const QString gnu = home->path() + QStringLiteral("/gnu.tar");
    // GNU tar archives the same file with the same owner, mode and time, the time taken from this
    // archive's header, so every number field should match.
    const Run made
        = run(tar,
              {QStringLiteral("--format=ustar"), QStringLiteral("--numeric-owner"),
               QStringLiteral("--owner=0"), QStringLiteral("--group=0"),
               QStringLiteral("--mode=0644"), QStringLiteral("--mtime=@%1").arg(mtime),
               QStringLiteral("-cf"), gnu, QStringLiteral("-C"), folder, QStringLiteral("a.qml")});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    // Bytes 100 to 147 cover all five number fields but not the checksum.
    QCOMPARE(header.mid(100, 48), readFile(gnu).mid(100, 48));

    // Python's tarfile builds a ustar header for a member with the same size, time and mode, using
    // its default owners.
    const Run written
        = run(python,
              {QStringLiteral("-c"),
               QStringLiteral("import sys, tarfile\n"
                              "t = tarfile.TarInfo('a.qml')\n"
                              "t.size, t.mtime, t.mode = %1, %2, 0o644\n"
                              "sys.stdout.buffer.write(t.tobuf(tarfile.USTAR_FORMAT))\n")
                   .arg(fileSize)
                   .arg(mtime)});
    QVERIFY2(written.exitCode == 0, written.err.constData());
    QCOMPARE(header.mid(100, 48), written.out.mid(100, 48));
}

void TarWriterTest::sizeChangedWhileReadRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("grows");
    // Files whose size when opened is not what reading them gives, as with a file that
    // another program writes while it is packaged.
    QTest::newRow("more than its size: grew") << "/proc/self/status" << true;
    QTest::newRow("less than its size: shrank") << "/sys/devices/system/cpu/online" << false;
}

void TarWriterTest::sizeChangedWhileReadRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, grows);
    // Probes the file first: the test only applies where the reported size differs from what
    // reading yields.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        QSKIP("this system has no such file");
    const qint64 announced = source.size();
    const qint64 held = source.readAll().size();
    // The ternary binds more loosely than ||. A growing file is skipped unless it reads more than
    // it reports; a shrinking one is skipped unless it reads fewer bytes, but at least one.
    if (grows ? held <= announced : held >= announced || held == 0)
        QSKIP("this file's size is what it holds here");

    const QString archive = home->path() + QStringLiteral("/out/old.tar");
    QVERIFY(writeFile(archive, "the old archive"));
    QString error;
    // writeTar must notice the mismatch and fail with a read error instead of storing a member
    // whose length disagrees with its size field.
    QVERIFY(!TarWriter::writeTar(archive, {path}, error, QStringLiteral("demo")));
    QCOMPARE(error, QStringLiteral("Cannot read ") + path);
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    QCOMPARE(allEntries(home->path() + QStringLiteral("/out")), QStringList {"old.tar"});
}

// A read that fails is no end of the file: the entry would be cut short. /proc/self/mem is a
// regular file whose first read fails (nothing is mapped at address 0).
void TarWriterTest::readErrorRefused()
{
    const QString failing = QStringLiteral("/proc/self/mem");
    {
        // Confirms here that the first read returns -1, so the test fails outright if the system
        // behaves otherwise.
        QFile probe;
        QVERIFY(openRegularFile(failing, probe));
        char byte;
        QCOMPARE(probe.read(&byte, 1), qint64(-1));
    }
    const QString file = home->path() + QStringLiteral("/in/a.qml");
    QVERIFY(writeFile(file, "a"));
    const QString archive = home->path() + QStringLiteral("/out/old.tar");
    QVERIFY(writeFile(archive, "the old archive"));
    QString error;
    // The failing file comes after a good one, so the error arrives part-way through the archive;
    // the old archive still survives.
    QVERIFY(!TarWriter::writeTar(archive, {file, failing}, error, QStringLiteral("demo")));
    QCOMPARE(error, QStringLiteral("Cannot read ") + failing);
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    QCOMPARE(allEntries(home->path() + QStringLiteral("/out")), QStringList {"old.tar"});
}

void TarWriterTest::undecodableNamesRefused_data()
{
    QTest::addColumn<QByteArray>("file"); // a file of src/, as the system spells its name
    QTest::addColumn<QString>("named"); // the message's %1 after the workspace root
    // The replacement character, which each row's expected message shows where the name's bytes do
    // not decode.
    const QString stand = QString(QChar(QChar::ReplacementCharacter));
    // Names copied from an old Latin-1 disk or an archive made elsewhere.
    QTest::newRow("Latin-1 file name")
        << QByteArray("caf\xE9.qml") << "demo/src/caf" + stand + ".qml";
    QTest::newRow("stray byte") << QByteArray("\xFF.png") << "demo/src/" + stand + ".png";
    QTest::newRow("cut sequence") << QByteArray("a\xE2\x82.qml")
                                  << "demo/src/a" + stand + stand + ".qml";
    // A surrogate written as UTF-8 is no character.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80.qml") << "demo/src/" + stand + stand + stand + ".qml";
}

// A name the package cannot hold is refused and named, never left out of the package without
// a word; the old package stays.
void TarWriterTest::undecodableNamesRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, named);
    // The project is built with POSIX calls on byte paths, because names that are not valid UTF-8
    // cannot be spelled reliably through QString.
    const QByteArray root = QFile::encodeName(developerRootPath());
    const QByteArray folder = root + "/demo";
    QVERIFY(QDir().mkpath(QFile::decodeName(root)));
    // mkdir must return 0, so demo must not yet exist in the fresh home.
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QCOMPARE(::mkdir((folder + "/src").constData(), 0755), 0);
    QCOMPARE(::mkdir((folder + "/output").constData(), 0755), 0);
    // app.qml is a valid name beside the bad one, so the refusal is for that name alone, not for
    // an empty src/.
    for (const QByteArray &name : {QByteArray("app.qml"), file}) {
        const int fd = ::open((folder + "/src/" + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // Each file holds the same 7 bytes, which the archive check after the rename expects.
        QCOMPARE(::write(fd, "Item {}", 7), ssize_t(7));
        ::close(fd);
    }
    const QString archive = outputPath("demo") + QStringLiteral("/package.tar");
    QVERIFY(writeFile(archive, "the old archive"));

    QString error;
    QVERIFY(!packageProjectFiles("demo", ProjectType::Application, archive, error));
    // The message gives the workspace root and the path below it with replacement characters, and
    // asks for a rename.
    QCOMPARE(error,
             QStringLiteral("Cannot package %1/%2: its name is not valid UTF-8 text. Rename it.")
                 .arg(developerRootPath(), named));
    QCOMPARE(readFile(archive), QByteArray("the old archive"));
    QCOMPARE(allEntries(outputPath("demo")), QStringList {"package.tar"});

    // Renamed, it is packaged.
    QCOMPARE(
        ::rename((folder + "/src/" + file).constData(), (folder + "/src/fixed.qml").constData()),
        0);
    // After the rename the same call succeeds and replaces the old archive with app.qml and
    // fixed.qml under demo/.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(packageProjectFiles("demo", ProjectType::Application, archive, error),
             qPrintable(error));
    verifyArchive(archive,
                  {{"demo/", {}}, {"demo/app.qml", "Item {}"}, {"demo/fixed.qml", "Item {}"}},
                  before);
}

// Builds main around a QCoreApplication, since no test needs a GUI.
QTEST_GUILESS_MAIN(TarWriterTest)
#include "tst_tarwriter.moc"
