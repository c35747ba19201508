/*
 * Turns each kind of radio picture into a pixel budget and hands the data, that budget and the
 * target box to PictureReader, either at once or on a worker thread.
 */
#include "RadioPicture.h"

namespace RadioPicture {

qint64 maxPixels(Use use)
{
    switch (use) {
    case Use::Thumbnail:
    case Use::Viewer:
        return qint64(4096) * 4096; // a 12 MP photo still shows
    case Use::Icon:
        return qint64(1024) * 1024;
    case Use::Screenshot:
        return qint64(2048) * 2048;
    }
    // Reached only for a value that is none of the four uses; its budget is 0.
    return 0;
}

Result decode(const QByteArray &data, Use use, const QSize &fitInto)
{
    return PictureReader::decode(data, maxPixels(use), fitInto);
}

void decodeLater(QObject *context, const QByteArray &data, Use use, const QSize &fitInto,
                 std::function<void(const Result &)> done)
{
    PictureReader::decodeLater(context, data, maxPixels(use), fitInto, std::move(done));
}

} // namespace RadioPicture
