#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// A package read from the user's disk to be sent to the radio whole ("Install from File",
// Play). A regular file only, opened without blocking, its size checked before a byte is
// read; the read itself runs off the GUI thread.
namespace PackageFile {

// The largest package sent to the radio. The upload body holds it a second time, and
// building that body on the GUI thread must stay well under a frame.
inline constexpr qint64 MaxBytes = qint64(64) * 1024 * 1024;

struct Read
{
    bool ok = false;
    bool tooLarge = false; // the file has more than the limit's bytes
    qint64 size = 0; // the file's size, once it was opened
    QByteArray bytes; // the whole file when ok
    QString error; // why it could not be read, naming no path
};

Read read(const QString &path, qint64 maxBytes = MaxBytes);

// The same on a worker thread; done runs later on the thread of context, never once it is
// gone.
void readLater(QObject *context, const QString &path, std::function<void(const Read &)> done,
               qint64 maxBytes = MaxBytes);

// The refusal of a package over the limit, for the user: names the file and both sizes.
QString tooLargeText(const QString &fileName, const Read &read, qint64 maxBytes = MaxBytes);

} // namespace PackageFile
