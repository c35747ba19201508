#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// A package read from the user's disk to be sent to the radio whole ("Install from File",
// Play). A regular file only, opened without blocking, its size checked before a byte is
// read. Callers read it on a worker thread (RadioUpload::preparePackageLater).
namespace PackageFile {

// The largest package sent to the radio: the upload body holds it a second time, in memory,
// and the radio is slow to take it.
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
// The same for a file the caller opened (through a held folder, say); error set when it could
// not be opened, which the caller tells by file not being open.
Read read(QFile &file, const QString &openError, qint64 maxBytes = MaxBytes);

// The refusal of a package over the limit, for the user: names the file and both sizes.
QString tooLargeText(const QString &fileName, const Read &read, qint64 maxBytes = MaxBytes);

} // namespace PackageFile
