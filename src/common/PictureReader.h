#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

// Pictures checked before they are decoded, whether they come from the radio or from the
// user's disk: the size is read from the header and a picture over the caller's pixel
// budget is refused without decoding it, since a file of a few kB can declare billions of
// pixels. Only raster formats whose header gives the size are taken. A file is read like a
// radio answer: a regular file only, opened without blocking, its size checked first.
namespace PictureReader {

enum class Status {
    Ok,
    TooLarge, // the header declares more pixels than the budget
    Invalid, // no picture of an accepted format, or it does not decode
    Unreadable, // the file cannot be opened, or is no regular file
    FileTooLarge, // the file has more bytes than the budget
};

struct Result
{
    Status status = Status::Invalid;
    QImage image; // null unless Ok
    QSize declaredSize; // from the header, when it could be read
    QString error; // Unreadable: why, naming no path
};

// Decodes data when its header declares at most maxPixels. With a valid fitInto the picture
// is decoded to its size fitted into that box with the aspect ratio kept (smoothly).
Result decode(const QByteArray &data, qint64 maxPixels, const QSize &fitInto = QSize());

// The same on a worker thread; done runs later on the thread of context, and never once
// context is gone.
void decodeLater(QObject *context, const QByteArray &data, qint64 maxPixels, const QSize &fitInto,
                 std::function<void(const Result &)> done);

// Reads the picture file at path (at most maxFileBytes) and decodes it as decode() does.
Result readFile(const QString &path, qint64 maxFileBytes, qint64 maxPixels,
                const QSize &fitInto = QSize());

// The same on a worker thread.
void readFileLater(QObject *context, const QString &path, qint64 maxFileBytes, qint64 maxPixels,
                   const QSize &fitInto, std::function<void(const Result &)> done);

// Why a picture file was not taken, as a sentence for the user; empty for Ok and Invalid.
QString refusalReason(const Result &result, qint64 maxFileBytes, qint64 maxPixels);

} // namespace PictureReader
