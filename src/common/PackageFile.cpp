#include "PackageFile.h"

#include "RegularFile.h"

#include <QCoreApplication>
#include <QFile>

namespace PackageFile {

namespace {

class Texts
{
    Q_DECLARE_TR_FUNCTIONS(PackageFile)
};

QString megabytes(qint64 bytes)
{
    // Rounded up, so a file just over the limit never reads as equal to it.
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

} // namespace

Read read(const QString &path, qint64 maxBytes)
{
    QFile file;
    QString error;
    openRegularFile(path, file, &error);
    return read(file, error, maxBytes);
}

Read read(QFile &file, const QString &openError, qint64 maxBytes)
{
    Read result;
    if (!file.isOpen()) {
        result.error = openError;
        return result;
    }
    result.size = file.size();
    // QIODevice::readAll() gives nothing at all for a file over 2 GiB: never read such a
    // file, and none over what the radio is sent.
    if (result.size > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    result.bytes = file.read(result.size + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        result.bytes.clear();
        return result;
    }
    if (result.bytes.size() != result.size) {
        // The file changed while it was read: send nothing rather than a cut package.
        result.error = Texts::tr("it changed while it was read");
        result.bytes.clear();
        return result;
    }
    result.ok = true;
    return result;
}

QString tooLargeText(const QString &fileName, const Read &read, qint64 maxBytes)
{
    return Texts::tr("\"%1\" is %2 MB; the radio takes packages of at most %3 MB.")
        .arg(fileName, megabytes(read.size), megabytes(maxBytes));
}

} // namespace PackageFile
