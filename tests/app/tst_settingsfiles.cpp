/*
 * Checks the SettingsFiles helpers that read and write the small binary settings files. It covers
 * the byte decoders and encoders for the scale, window size and tab files, the file reader and
 * writer, the range check on a stored scale, and the fitting of a stored window size to the
 * screen's room. Each data-driven slot pairs a _data table with a checker that QFETCHes one row at
 * a time. Cases that expect a printed warning wrap the call in StdoutCapture, so the exact line
 * written to standard output can be compared. Filesystem cases each get their own QTemporaryDir,
 * so no row sees another row's files.
 */
#include "ProcessMemory.h"
#include "SettingsFiles.h"
#include "TestSupport.h"

#include <QtEndian>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsFiles;

class SettingsFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void scale_data();
    void scale();
    void windowSize_data();
    void windowSize();
    void tab_data();
    void tab();
    void encode();
    void readAbsentFile();
    void fullDiskKeepsTheOldFile();
    void scaleRange_data();
    void scaleRange();
    void entriesThatAreNoFile_data();
    void entriesThatAreNoFile();
    void fittedWindowSize_data();
    void fittedWindowSize();
};

namespace {

// What the process writes to standard output while it lives.
class StdoutCapture
{
public:
    // Flushing first sends text already buffered by stdio to the real output rather than into the
    // capture. saved keeps a duplicate of descriptor 1 so restore() can put it back, and from then
    // on anything written to descriptor 1 lands in the anonymous tmpfile.
    StdoutCapture()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        file = std::tmpfile();
        ::dup2(::fileno(file), STDOUT_FILENO);
    }
    // Restoring here gives the output back even when a failing check returns before text() is
    // called. restore() does nothing the second time, so a text() followed by destruction is
    // harmless.
    ~StdoutCapture() { restore(); }
    // Restores before reading, because that flush pushes the last buffered bytes into the file.
    // Then it rewinds and reads 4096-byte chunks until fread returns 0. A second call reads the
    // whole file again from the start.
    QByteArray text()
    {
        restore();
        std::rewind(file);
        QByteArray out;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, int(got));
        return out;
    }

private:
    // saved < 0 means the descriptor is already back in place. The flush must come before dup2, or
    // pending stdio bytes would go to the terminal instead of the capture.
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }
    // -1 is the "nothing to restore" mark that restore() tests and sets.
    int saved = -1;
    FILE *file = nullptr;
};

} // namespace

// Each row holds the raw scale file, whether decodeScale accepts it, and the environment variable
// the percent turns into. Only exactly two bytes are accepted, read as a signed little-endian
// 16-bit percent: 0x96 0x00 gives 150, which gives "1.5".
void SettingsFilesTest::scale_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("100 % automatic")
        << QByteArray("\x64\x00", 2) << true << QByteArray("QT_AUTO_SCREEN_SCALE_FACTOR")
        << QByteArray("1");
    QTest::newRow("150 %") << QByteArray("\x96\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                           << QByteArray("1.5");
    // A whole factor keeps one decimal ("2.0"), while 150 and 125 print without padding ("1.5",
    // "1.25").
    QTest::newRow("200 %") << QByteArray("\xc8\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                           << QByteArray("2.0");
    // One decimal would give 1.2 or 1.3 depending on the formatter.
    QTest::newRow("125 %") << QByteArray("\x7d\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                           << QByteArray("1.25");
    QTest::newRow("175 %") << QByteArray("\xaf\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                           << QByteArray("1.75");
    // Only exactly 100 hands the scale to the platform; below it the factor shrinks.
    QTest::newRow("50 %") << QByteArray("\x32\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                          << QByteArray("0.5");
    QTest::newRow("99 %") << QByteArray("\x63\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                          << QByteArray("0.99");
    QTest::newRow("101 %") << QByteArray("\x65\x00", 2) << true << QByteArray("QT_SCALE_FACTOR")
                           << QByteArray("1.01");
    // Signed: 0xffff is -1, a factor Qt ignores, not 655.35.
    QTest::newRow("-1 % signed") << QByteArray("\xff\xff", 2) << true
                                 << QByteArray("QT_SCALE_FACTOR") << QByteArray("-0.01");
    // Low byte first: 0x2c + 0x01 * 256 = 44 + 256 = 300, printed as "3.0".
    QTest::newRow("little-endian 300 %")
        << QByteArray("\x2c\x01", 2) << true << QByteArray("QT_SCALE_FACTOR") << QByteArray("3.0");
    // The length must be exactly 2: a trailing zero byte is enough to reject an otherwise valid
    // 150.
    QTest::newRow("3 bytes ignored")
        << QByteArray("\x96\x00\x00", 3) << false << QByteArray() << QByteArray();
    QTest::newRow("1 byte ignored")
        << QByteArray("\x96", 1) << false << QByteArray() << QByteArray();
    QTest::newRow("empty ignored") << QByteArray() << false << QByteArray() << QByteArray();
}

// Decoding and mapping are checked separately. Rejected rows stop after the has_value check, since
// their name and value columns are empty.
void SettingsFilesTest::scale()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const auto percent = decodeScale(bytes);
    QCOMPARE(percent.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    const ScaleEnvironment env = scaleEnvironment(*percent);
    QCOMPARE(env.name, name);
    QCOMPARE(env.value, value);
}

// A window file is two unsigned little-endian 16-bit values, width then height: 0x0320 = 800 and
// 0x02bc = 700. The decoder applies no minimum, as the 100 x 100 row shows; fitting happens
// elsewhere.
void SettingsFilesTest::windowSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid = ignored
    QTest::newRow("800 x 700") << QByteArray("\x20\x03\xbc\x02", 4) << QSize(800, 700);
    QTest::newRow("100 x 100 decoded as stored")
        << QByteArray("\x64\x00\x64\x00", 4) << QSize(100, 100);
    // Unlike the scale, the size is unsigned: 0xffff reads as 65535, not -1.
    QTest::newRow("unsigned 65535") << QByteArray("\xff\xff\x01\x00", 4) << QSize(65535, 1);
    QTest::newRow("5 bytes ignored") << QByteArray("\x20\x03\xbc\x02\x00", 5) << QSize();
    QTest::newRow("3 bytes ignored") << QByteArray("\x20\x03\xbc", 3) << QSize();
}

// An invalid QSize in the table stands for "rejected", so one column covers both outcomes.
void SettingsFilesTest::windowSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const auto decoded = decodeWindowSize(bytes);
    QCOMPARE(decoded.has_value(), size.isValid());
    if (decoded)
        QCOMPARE(*decoded, size);
}

// The tab file is exactly one unsigned byte; any other length is rejected.
void SettingsFilesTest::tab_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tab"); // -1 = ignored
    QTest::newRow("7") << QByteArray("\x07", 1) << 7;
    QTest::newRow("255 unsigned") << QByteArray("\xff", 1) << 255;
    QTest::newRow("2 bytes ignored") << QByteArray("\x07\x00", 2) << -1;
    QTest::newRow("empty ignored") << QByteArray() << -1;
}

void SettingsFilesTest::tab()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tab);
    const auto decoded = decodeTab(bytes);
    QCOMPARE(decoded ? int(*decoded) : -1, tab);
}

// The encoders keep only the low bits. 70000 = 0x11170, whose low 16 bits 0x1170 give bytes 70 11,
// and 600 = 0x258 gives 58 02. For the tab, 263 = 0x107 keeps the byte 0x07.
void SettingsFilesTest::encode()
{
    QCOMPARE(encodeWindowSize(QSize(800, 700)), QByteArray("\x20\x03\xbc\x02", 4));
    QCOMPARE(encodeWindowSize(QSize(70000, 600)), QByteArray("\x70\x11\x58\x02", 4)); // low 16 bits
    QCOMPARE(encodeTab(7), QByteArray("\x07", 1));
    QCOMPARE(encodeTab(263), QByteArray("\x07", 1));
}

// An absent file must read as nullopt, not an empty array. writeFile creates a missing parent
// folder, skips the write without a trace when the folder cannot be made, and truncates on
// rewrite. readFile stops after a few bytes of a large file.
void SettingsFilesTest::readAbsentFile()
{
    QTemporaryDir dir;
    QVERIFY(!readFile(dir.filePath("absent.cfg")).has_value());
    // A missing folder is made (Documents often is missing); one that cannot be made is
    // skipped silently.
    writeFile(dir.filePath("missing-folder/x.cfg"), "x");
    // An absent file must not pass for its content: compare the optional itself.
    QCOMPARE(readFile(dir.filePath("missing-folder/x.cfg")), std::optional<QByteArray>("x"));
    // The parent here would be "x.cfg", which is already a regular file, so no folder can be made
    // there and the write must be dropped.
    writeFile(dir.filePath("missing-folder/x.cfg/y.cfg"), "y");
    QVERIFY(!QFile::exists(dir.filePath("missing-folder/x.cfg/y.cfg")));
    writeFile(dir.filePath("t.cfg"), "abc");
    writeFile(dir.filePath("t.cfg"), "z");
    QCOMPARE(readFile(dir.filePath("t.cfg")), std::optional<QByteArray>("z")); // truncated on write
    // A settings file is a few bytes: of a big one, no more than a few are read.
    QVERIFY(TestSupport::writeFile(dir.filePath("big.cfg"), QByteArray(1 << 20, 'x')));
    // The 1 MiB file yields exactly 17 bytes. The dereference also requires readFile to return a
    // value for any regular file, however large.
    QCOMPARE(readFile(dir.filePath("big.cfg"))->size(), 17);
}

// The new content would only ever reach disk in that last flush, so the write fails while the old
// 1000 x 700 bytes are still in place. The final listing includes hidden entries because the name
// starts with a dot, and it shows that no second file is left beside the settings file.
void SettingsFilesTest::fullDiskKeepsTheOldFile()
{
    // Four bytes stay in Qt's write buffer until the final flush, the only write that fails.
    QTemporaryDir dir;
    const QString path = dir.filePath(".kelo-window.cfg");
    writeFile(path, encodeWindowSize(QSize(1000, 700)));
    {
        // The block ends the limit's lifetime before the old file is read back.
        TestSupport::FileSizeLimit full(0);
        writeFile(path, encodeWindowSize(QSize(800, 600)));
    }
    QCOMPARE(readFile(path), std::optional<QByteArray>(encodeWindowSize(QSize(1000, 700))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {".kelo-window.cfg"});
}

// readScale accepts percents from 50 to 400 inclusive. Anything outside, including 0 and
// negatives, gives nullopt and prints exactly one line.
void SettingsFilesTest::scaleRange_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QByteArray>("factor"); // empty = ignored, with one line printed
    QTest::newRow("50 % lowest taken") << 50 << QByteArray("0.5");
    QTest::newRow("400 % highest taken") << 400 << QByteArray("4.0");
    QTest::newRow("49 %") << 49 << QByteArray();
    QTest::newRow("401 %") << 401 << QByteArray();
    // Each of these ran out of memory at every start (3000 % cost 1.5 GB).
    QTest::newRow("3000 %") << 3000 << QByteArray();
    QTest::newRow("10000 %") << 10000 << QByteArray();
    QTest::newRow("32767 %") << 32767 << QByteArray();
    QTest::newRow("-1 %") << -1 << QByteArray();
    QTest::newRow("0 %") << 0 << QByteArray();
}

// The percent is stored as a signed little-endian qint16, the same form decodeScale reads, so -1
// becomes ff ff.
void SettingsFilesTest::scaleRange()
{
    QFETCH(int, percent);
    QFETCH(QByteArray, factor);
    QTemporaryDir dir;
    const QString path = dir.filePath(".kelo-scale.cfg");
    QByteArray bytes(2, '\0');
    qToLittleEndian<qint16>(qint16(percent), bytes.data());
    QVERIFY(TestSupport::writeFile(path, bytes));
    // Capture starts only now, so only readScale's own output is compared.
    StdoutCapture out;
    const auto env = readScale(path);
    const QByteArray printed = out.text();
    QCOMPARE(env.has_value(), !factor.isEmpty());
    if (env) {
        QCOMPARE(env->name, QByteArray("QT_SCALE_FACTOR"));
        QCOMPARE(env->value, factor);
        QCOMPARE(printed, QByteArray());
    } else {
        // An example of the expected line: "Ignored <path>: a scale of 401 % is outside 50-400 %"
        // followed by a newline.
        QCOMPARE(printed,
                 "Ignored " + path.toUtf8() + ": a scale of " + QByteArray::number(percent)
                     + " % is outside 50-400 %\n");
    }
    // A rejected file keeps its two bytes: readScale neither repairs nor deletes it.
    QCOMPARE(QFileInfo(path).size(), 2); // never rewritten
}

// kind chooses what is placed at the settings path, and line is the expected message suffix. Links
// are refused before being followed, so a link to a FIFO and a dangling link both get the link
// message, not the "regular file" one. An absent path prints nothing.
void SettingsFilesTest::entriesThatAreNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("line"); // after "Ignored <path>: "; empty = nothing printed
    // A FIFO blocked the start for good; /dev/zero cost 2 GB and 3.7 s at every start.
    QTest::newRow("FIFO") << "fifo" << QByteArray("it is not a regular file");
    QTest::newRow("link to /dev/zero")
        << "zero link" << QByteArray("it is a link, which is not followed");
    QTest::newRow("link to a FIFO")
        << "fifo link" << QByteArray("it is a link, which is not followed");
    QTest::newRow("folder") << "folder" << QByteArray("it is not a regular file");
    QTest::newRow("dangling link")
        << "dangling link" << QByteArray("it is a link, which is not followed");
    QTest::newRow("absent") << "absent" << QByteArray();
}

void SettingsFilesTest::entriesThatAreNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(".kelo-window.cfg");
    const QString fifo = dir.filePath("pipe");
    // The bare FIFO sits at the settings path itself, while the "fifo link" case makes a separate
    // "pipe" entry for the link to point at.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    if (kind == "fifo link") {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QVERIFY(QFile::link(fifo, path));
    }
    if (kind == "zero link")
        QVERIFY(QFile::link("/dev/zero", path));
    if (kind == "dangling link")
        QVERIFY(QFile::link(dir.filePath("nothing"), path));
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    // Peak resident memory may grow by less than 16 MB, so the /dev/zero link must not be read in
    // bulk.
    const long peakBefore = ProcessMemory::peakRssMb();
    StdoutCapture out;
    // The FIFO has no writer, so this call only returns if readFile refuses the entry without
    // opening it for a blocking read.
    QVERIFY(!readFile(path).has_value());
    const QByteArray printed = out.text();
    QVERIFY(ProcessMemory::peakRssMb() - peakBefore < 16);
    QCOMPARE(printed, line.isEmpty() ? QByteArray() : "Ignored " + path.toUtf8() + ": " + line + "\n");
    // readScale must refuse the same entries. Its output is not captured here.
    QVERIFY(!readScale(path).has_value());
    // Nothing was made or replaced.
    QCOMPARE(QFileInfo(path).isSymLink(), kind.endsWith("link"));
    QCOMPARE(QFileInfo(path).isDir(), kind == "folder");
}

// Each row gives a stored size, the screen's available room and the expected result. The stored
// size is first bounded by the room, then raised to the minimum, so a 600 x 480 screen still gives
// 640 x 600. An invalid room imposes no bound.
void SettingsFilesTest::fittedWindowSize_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    const QSize screen(1920, 1040);
    // 32768 x 32768 died in the backing store at every start.
    QTest::newRow("32768 x 32768") << QSize(32768, 32768) << screen << screen;
    QTest::newRow("65535 x 65535") << QSize(65535, 65535) << screen << screen;
    QTest::newRow("too wide only") << QSize(4000, 700) << screen << QSize(1920, 700);
    QTest::newRow("too high only") << QSize(900, 3000) << screen << QSize(900, 1040);
    QTest::newRow("fits") << QSize(800, 700) << screen << QSize(800, 700);
    QTest::newRow("below the minimum") << QSize(100, 100) << screen << QSize(640, 600);
    // The minimum wins over a screen smaller than it.
    QTest::newRow("screen below the minimum")
        << QSize(2000, 2000) << QSize(600, 480) << QSize(640, 600);
    QTest::newRow("no screen known") << QSize(3000, 2000) << QSize() << QSize(3000, 2000);
}

void SettingsFilesTest::fittedWindowSize()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    // The minimum passed here, 640 x 600, is the same as the dialog's minimumSize checked in the
    // dialog tests.
    QCOMPARE(SettingsFiles::fittedWindowSize(stored, QSize(640, 600), available), size);
}

QTEST_GUILESS_MAIN(SettingsFilesTest)
#include "tst_settingsfiles.moc"
