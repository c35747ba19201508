/*
 * Checks a picture's header before decoding it. decode() reads the format and declared size
 * through QImageReader over an in-memory buffer, and refuses a format outside a short raster list
 * or a size over the pixel budget. Only then does it decode the picture, scaled when a box is
 * given. readFile() opens and size-checks a file through openRegularFile and hands its bytes to
 * decode(). The Later variants run either one through OffThread and pass the Result back through a
 * shared pointer that both lambdas hold, so it outlives the worker step; refusalReason() turns a
 * Result into a sentence for the user.
 */
#include "PictureReader.h"

#include "OffThread.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <memory>

namespace PictureReader {

namespace {

class Texts
{
    Q_DECLARE_TR_FUNCTIONS(PictureReader)
};

// Raster formats whose readers give the size from the header. Vector pictures are left
// out: their cost is not bounded by their pixels.
bool acceptedFormat(const QByteArray &format)
{
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif"
        || format == "bmp";
}

} // namespace

Result decode(const QByteArray &data, qint64 maxPixels, const QSize &fitInto)
{
    Result result;
    // QBuffer takes a non-const pointer, hence this local.
    QByteArray bytes = data; // shared, not copied
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer);
    // No format was set, so the reader guesses it from the content; an empty or unlisted guess
    // leaves the status Invalid.
    if (!acceptedFormat(reader.format()))
        return result;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return result;
    result.declaredSize = size;
    // Widened to 64 bits, since 50000 x 50000 overflows an int. Example: 4000 x 3000 is 12,000,000
    // pixels, refused against a budget of 8,000,000 with declaredSize still filled for the
    // message.
    if (qint64(size.width()) * size.height() > maxPixels) {
        result.status = Status::TooLarge;
        return result;
    }
    // Example: 4000 x 3000 fitted into 200 x 200 gives 200 x 150; 10000 x 1 fitted into 100 x 100
    // scales to 100 x 0, which expandedTo raises to 100 x 1.
    if (fitInto.isValid() && !fitInto.isEmpty())
        reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return result;
    result.status = Status::Ok;
    result.image = image;
    return result;
}

void decodeLater(QObject *context, const QByteArray &data, qint64 maxPixels, const QSize &fitInto,
                 std::function<void(const Result &)> done)
{
    auto result = std::make_shared<Result>();
    OffThread::run(
        context,
        [result, data, maxPixels, fitInto]() { *result = decode(data, maxPixels, fitInto); },
        [result, done]() { done(*result); });
}

Result readFile(const QString &path, qint64 maxFileBytes, qint64 maxPixels, const QSize &fitInto)
{
    Result result;
    QFile file;
    if (!openRegularFile(path, file, &result.error)) {
        result.status = Status::Unreadable;
        return result;
    }
    // The size before any byte is read: a sparse file can claim terabytes.
    if (file.size() > maxFileBytes) {
        result.status = Status::FileTooLarge;
        return result;
    }
    // One byte past the limit is asked for, so a file that grew after the size check shows up as
    // too large.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    if (bytes.size() > maxFileBytes) { // grew since its size was taken
        result.status = Status::FileTooLarge;
        return result;
    }
    return decode(bytes, maxPixels, fitInto);
}

void readFileLater(QObject *context, const QString &path, qint64 maxFileBytes, qint64 maxPixels,
                   const QSize &fitInto, std::function<void(const Result &)> done)
{
    auto result = std::make_shared<Result>();
    OffThread::run(
        context,
        [result, path, maxFileBytes, maxPixels, fitInto]() {
            *result = readFile(path, maxFileBytes, maxPixels, fitInto);
        },
        [result, done]() { done(*result); });
}

QString refusalReason(const Result &result, qint64 maxFileBytes, qint64 maxPixels)
{
    switch (result.status) {
    case Status::Ok:
    case Status::Invalid:
        return QString();
    case Status::Unreadable:
        return Texts::tr("The file cannot be read: %1.").arg(result.error);
    case Status::FileTooLarge:
        return Texts::tr("The file is larger than %1 MB.").arg(maxFileBytes / (1024 * 1024));
    // Whole units by integer division, truncated: a budget of 10,000,000 pixels reads as 9.
    case Status::TooLarge:
        return Texts::tr("The picture is %1 x %2 pixels, more than %3 megapixels.")
            .arg(result.declaredSize.width())
            .arg(result.declaredSize.height())
            .arg(maxPixels / (1024 * 1024));
    }
    return QString();
}

} // namespace PictureReader
