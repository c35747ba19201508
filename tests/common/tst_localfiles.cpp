// Pictures and packages read from the user's disk: only regular files, opened without
// waiting, their size and their pictures' declared pixels checked before anything is read
// or decoded.
#include "OffThread.h"
#include "PackageFile.h"
#include "PictureReader.h"
#include "ProcessMemory.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

namespace {

// Makes the entry named by kind at path: "fifo", "zero link" (a link to /dev/zero),
// "folder", "sparse N" (N bytes, none written) or a regular file holding bytes.
bool makeEntry(const QString &path, const QString &kind, const QByteArray &bytes)
{
    // Each kind makes an entry that a plain read mishandles in its own way: an open for reading
    // blocks on a FIFO, a link to /dev/zero reads without end, and a folder is not a file. Any
    // other kind, "file" included, falls through to a regular file holding bytes.
    if (kind == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    if (kind == "zero link")
        return QFile::link("/dev/zero", path);
    if (kind == "folder")
        return QDir().mkdir(path);
    // "sparse " is 7 characters, so mid(7) is the size. For example, "sparse 67108865" resizes a
    // new empty file to 67,108,865 bytes without writing any of them.
    if (kind.startsWith("sparse ")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(kind.mid(7).toLongLong());
    }
    return TestSupport::writeFile(path, bytes);
}

} // namespace

// Checks PictureReader and PackageFile against entries built to block, flood memory or give no
// usable bytes, and checks that OffThread delivers only to a context still alive.
class LocalFilesTest : public QObject
{
    Q_OBJECT
private slots:
    // Every row writes into dir, so an invalid temporary folder stops the case before any row
    // runs.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void pictureFiles_data();
    void pictureFiles();
    void packageFiles_data();
    void packageFiles();
    void resultsGoOnlyToALiveContext();

private:
    // One folder serves the whole case. Each row gets its own entry named after its data tag, so
    // rows never share an entry.
    QTemporaryDir dir;
};

// Each row holds the entry kind, its bytes, the expected status as int, the size the header
// declares, and the refusal text the user sees, empty when there is none.
void LocalFilesTest::pictureFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<QString>("reason");
    // 40 x 30 is 1200 pixels, far below the 8192 x 8192 budget.
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    // Statuses go into the table as int, and pictureFiles compares int(result.status) with them.
    const auto Ok = int(PictureReader::Status::Ok);
    const auto TooLarge = int(PictureReader::Status::TooLarge);
    const auto Invalid = int(PictureReader::Status::Invalid);
    const auto Unreadable = int(PictureReader::Status::Unreadable);
    const auto FileTooLarge = int(PictureReader::Status::FileTooLarge);
    QTest::newRow("small PNG") << "file" << TestImages::png(small) << Ok << QSize(40, 30)
                               << QString();
    // Decoded, it would take 1 GB; its header gives it away.
    QTest::newRow("PNG claiming 16000 x 16000")
        << "file" << TestImages::hugePng(16000, 16000, false) << TooLarge << QSize(16000, 16000)
        << "The picture is 16000 x 16000 pixels, more than 64 megapixels.";
    // 60,000 x 60,000 is 3.6 billion pixels. declaredSize must still report the header's numbers
    // exactly.
    QTest::newRow("JPEG claiming 60000 x 60000")
        << "file" << TestImages::jpegClaiming(60000, 60000) << TooLarge << QSize(60000, 60000)
        << "The picture is 60000 x 60000 pixels, more than 64 megapixels.";
    // 8192 x 8192 is the budget itself: one more row is over it.
    QTest::newRow("PNG claiming 8192 x 8193")
        << "file" << TestImages::hugePng(8192, 8193, false) << TooLarge << QSize(8192, 8193)
        << "The picture is 8192 x 8193 pixels, more than 64 megapixels.";
    // Opening a FIFO for reading waits for a writer; here nothing may wait.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << Unreadable << QSize()
                          << "The file cannot be read: it is not a regular file.";
    // The entry is refused because it is a link, before its target is considered.
    QTest::newRow("link to /dev/zero")
        << "zero link" << QByteArray() << Unreadable << QSize()
        << "The file cannot be read: it is a link, which is not followed.";
    // A folder gets the same reason as a FIFO, since neither is a regular file.
    QTest::newRow("folder") << "folder" << QByteArray() << Unreadable << QSize()
                            << "The file cannot be read: it is not a regular file.";
    // The size is taken before a byte is read: 3 GiB of nothing costs nothing.
    QTest::newRow("3 GiB sparse file") << "sparse 3221225472" << QByteArray() << FileTooLarge
                                       << QSize() << "The file is larger than 64 MB.";
    // maxFileBytes is 64 MiB, 67,108,864 bytes, so a single extra byte already gives FileTooLarge.
    QTest::newRow("64 MiB + 1 sparse file") << "sparse 67108865" << QByteArray() << FileTooLarge
                                            << QSize() << "The file is larger than 64 MB.";
    // Small, regular and readable but not decodable, so the status is Invalid with no declared
    // size and no reason text.
    QTest::newRow("text") << "file" << QByteArray("not a picture") << Invalid << QSize()
                          << QString();
}

// Builds the entry and reads it synchronously while peak memory is watched. It then checks status,
// declared size, image and reason, and reads the same entry again through readFileLater.
void LocalFilesTest::pictureFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QSize, declared);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(dir.filePath("pictures")));
    // Replacing '/' keeps every entry directly inside pictures/ even if a tag held a slash.
    const QString path = dir.filePath(
        "pictures/" + QString::fromLatin1(QTest::currentDataTag()).replace('/', '_'));
    QVERIFY(makeEntry(path, kind, bytes));
    // Pixel budget: 8192 x 8192 = 67,108,864 pixels, computed in qint64.
    const qint64 maxFileBytes = 64 * 1024 * 1024;
    const qint64 maxPixels = qint64(8192) * 8192;
    // Peak memory may grow by less than 64 MB during the read. Decoding 16000 x 16000 pixels at 4
    // bytes each would take about 1 GB, so refusing only after decoding would fail this check.
    const long peakBefore = ProcessMemory::peakRssMb();
    const PictureReader::Result result = PictureReader::readFile(path, maxFileBytes, maxPixels);
    QVERIFY2(ProcessMemory::peakRssMb() - peakBefore < 64,
             qPrintable(QString::number(ProcessMemory::peakRssMb() - peakBefore)));
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.declaredSize, declared);
    // An image is present exactly when the status is Ok. Every refusal leaves it null.
    QCOMPARE(result.image.isNull(), status != int(PictureReader::Status::Ok));
    QCOMPARE(PictureReader::refusalReason(result, maxFileBytes, maxPixels), reason);
    // After the read the FIFO still exists and reports size 0.
    if (kind == "fifo") {
        QVERIFY(QFileInfo(path).exists());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // The same off the GUI thread.
    QObject context;
    bool delivered = false;
    // Only the status is checked on this path. QTRY_VERIFY_WITH_TIMEOUT processes events for up to
    // 10 s while it waits for the callback.
    PictureReader::readFileLater(&context, path, maxFileBytes, maxPixels, QSize(),
                                 [&](const PictureReader::Result &later) {
                                     delivered = true;
                                     QCOMPARE(int(later.status), status);
                                 });
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 10000);
}

// Each row holds the entry kind, its bytes, whether the read succeeds, the text shown on refusal,
// and how many MB peak memory may grow during the read.
void LocalFilesTest::packageFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message"); // the refusal the user sees; empty: none
    QTest::addColumn<long>("maxGrowthMb");
    // Eight bytes with an embedded NUL. The length argument keeps the NUL and the bytes after it,
    // and the read must return all eight unchanged.
    QTest::newRow("small package")
        << "file" << QByteArray("ustar\0\r\n", 8) << true << QString() << 16L;
    // The largest package the radio is sent is read whole.
    QTest::newRow("exactly 64 MiB")
        << "sparse 67108864" << QByteArray() << true << QString() << 160L;
    // 67,108,865 / 1,048,576 is just over 64, and the text shows 65 MB: the size is rounded up.
    QTest::newRow("64 MiB + 1") << "sparse 67108865" << QByteArray() << false
                                << "\"64 MiB + 1\" is 65 MB; the radio takes packages of at most "
                                   "64 MB."
                                << 16L;
    // readAll() would give nothing at all here, and an empty upload would be sent.
    QTest::newRow("2 GiB + 1") << "sparse 2147483649" << QByteArray() << false
                               << "\"2 GiB + 1\" is 2049 MB; the radio takes packages of at most "
                                  "64 MB."
                               << 16L;
    // 2,000,000,000 bytes is 1907.35 MiB and is shown as 1908 MB. Likewise 2,147,483,649 bytes,
    // just over 2048 MiB, shows as 2049.
    QTest::newRow("2 GB") << "sparse 2000000000" << QByteArray() << false
                          << "\"2 GB\" is 1908 MB; the radio takes packages of at most 64 MB."
                          << 16L;
    // For entries that are not regular files the message is read->error alone, not the too-large
    // sentence.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << false << "it is not a regular file" << 16L;
    QTest::newRow("link to /dev/zero")
        << "zero link" << QByteArray() << false << "it is a link, which is not followed" << 16L;
    QTest::newRow("folder") << "folder" << QByteArray() << false << "it is not a regular file"
                            << 16L;
}

void LocalFilesTest::packageFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(long, maxGrowthMb);
    // The name is both the file name and the quoted name in the too-large message.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace('/', '_');
    QVERIFY(QDir().mkpath(dir.filePath("packages")));
    const QString path = dir.filePath("packages/" + name);
    QVERIFY(makeEntry(path, kind, bytes));
    // Taken before the read and compared at the end, so the read must leave the entry's size as it
    // was.
    const qint64 sizeBefore = QFileInfo(path).size();
    const long peakBefore = ProcessMemory::peakRssMb();
    const std::optional<PackageFile::Read> read = PackageFile::read(path);
    QVERIFY2(ProcessMemory::peakRssMb() - peakBefore < maxGrowthMb,
             qPrintable(QString::number(ProcessMemory::peakRssMb() - peakBefore)));
    QCOMPARE(read->ok, ok);
    if (ok) {
        // A successful read holds exactly the file's size. For sparse files only the count is
        // compared, since their bytes are not in the table.
        QCOMPARE(read->bytes.size(), QFileInfo(path).size());
        if (!bytes.isEmpty())
            QCOMPARE(read->bytes, bytes);
    } else {
        // A refusal carries no bytes. Its message comes from tooLargeText when tooLarge is set and
        // from error otherwise.
        QVERIFY(read->bytes.isEmpty());
        QCOMPARE(read->tooLarge ? PackageFile::tooLargeText(name, *read) : read->error, message);
    }
    QCOMPARE(QFileInfo(path).size(), sizeBefore);
    // Sparse files are removed at once so the large ones do not remain in dir for the rest of the
    // run.
    if (kind.startsWith("sparse"))
        QFile::remove(path);
}

// The first job's result must be dropped because its context is deleted before the result arrives.
// The second job's result must be delivered to its live context.
void LocalFilesTest::resultsGoOnlyToALiveContext()
{
    int delivered = 0;
    // On the heap so it can be deleted while its job is still held in the pool.
    auto *gone = new QObject;
    QObject kept;
    // The semaphore starts with no permits, so the first job blocks in acquire until the release
    // below.
    QSemaphore hold;
    // The first holds a pool thread until the context is deleted.
    OffThread::run(
        gone, [&hold]() { hold.acquire(); }, [&delivered]() { delivered += 100; });
    // The context dies first and only then is the job let go, so its +100 result has nothing alive
    // to go to.
    delete gone;
    hold.release();
    OffThread::run(
        &kept, []() {}, [&delivered]() { delivered += 1; });
    // After the expected 1, another 50 ms of events would catch a late +100, which would make 101.
    QTRY_COMPARE(delivered, 1);
    QTest::qWait(50);
    QCOMPARE(delivered, 1);
}

QTEST_MAIN(LocalFilesTest)
#include "tst_localfiles.moc"
