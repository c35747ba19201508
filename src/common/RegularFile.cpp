/*
 * Opens files for reading only when they are regular, either by path or by entry name under a held
 * folder's descriptor, and answers questions about such entries without following links. Each open
 * uses O_NOFOLLOW and O_NONBLOCK. adoptRegularFile then checks the opened descriptor with fstat
 * and hands it to a QFile. The read variants add readBounded, which stops one byte past the
 * caller's limit. Error texts name no path and come from openErrorText or from the QFile.
 */
#include "RegularFile.h"

#include "PosixFile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using posixfile::duplicate;
using posixfile::localPath;
using posixfile::retryOpenAt;

namespace {

class Texts
{
    Q_DECLARE_TR_FUNCTIONS(SafeFileWriter)
};

// fd becomes file's, reading: refused unless a regular file.
bool adoptRegularFile(int fd, QFile &file, QString *error)
{
    struct stat st;
    // fstat judges what was actually opened, not what the path names now; only after it passes is
    // O_NONBLOCK dropped, so reads wait normally. fd is closed on every failure.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = Texts::tr("it is not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the QFile owns fd and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString openErrorText(int e)
{
    // ELOOP is what an open with O_NOFOLLOW reports when the last component is a link.
    return e == ELOOP ? Texts::tr("it is a link, which is not followed") : qt_error_string(e);
}

// At most maxBytes + 1 bytes; a read error is no end of the file.
bool readBounded(QFile &file, qint64 maxBytes, QByteArray &bytes, QString *error)
{
    // The reported size may be wrong or stale. Example: with a reported size of 0 and maxBytes
    // 100, the first read asks for 1 byte; when the file is not at its end, the second asks for up
    // to 100 more, so at most 101 bytes arrive.
    bytes = file.read(qMin(file.size(), maxBytes) + 1);
    if (bytes.size() <= maxBytes && !file.atEnd())
        bytes += file.read(maxBytes + 1 - bytes.size());
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool openRegularFile(const QString &path, QFile &file, QString *error)
{
    int fd;
    do {
        // O_NONBLOCK keeps a FIFO from waiting for a writer, and O_NOFOLLOW refuses a link at the
        // last component; an interrupted open is retried.
        fd = ::open(localPath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        if (error)
            *error = openErrorText(e);
        return false;
    }
    return adoptRegularFile(fd, file, error);
}

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *error)
{
    QFile file;
    return openRegularFile(path, file, error) && readBounded(file, maxBytes, bytes, error);
}

bool openRegularFileAt(const HeldFolder &folder, const QString &name, QFile &file, QString *error)
{
    const QByteArray entry = entryName(name);
    const int fd = folder.isValid() && !entry.isEmpty()
        ? retryOpenAt(folder.fd(), entry.constData(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
        : -1;
    if (fd < 0) {
        // openat was never called for an empty entry (EINVAL) or an invalid folder (EBADF);
        // otherwise its own errno is used.
        const int e = entry.isEmpty() ? EINVAL : folder.isValid() ? errno : EBADF;
        if (error)
            *error = openErrorText(e);
        return false;
    }
    return adoptRegularFile(fd, file, error);
}

bool readRegularFileAt(const HeldFolder &folder, const QString &name, qint64 maxBytes,
                       QByteArray &bytes, QString *error)
{
    QFile file;
    return openRegularFileAt(folder, name, file, error)
        && readBounded(file, maxBytes, bytes, error);
}

EntryKind entryKindAt(const HeldFolder &folder, const QString &name)
{
    const QByteArray entry = entryName(name);
    struct stat st;
    if (!folder.isValid() || entry.isEmpty())
        return EntryKind::Other;
    // Any failure but a missing entry, such as no permission, counts as Other.
    if (::fstatat(folder.fd(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::Other;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool isSameFileAt(const HeldFolder &folder, const QString &name, const QString &path)
{
    const QByteArray entry = entryName(name);
    struct stat first;
    struct stat second;
    // The entry is examined without following a link while path is followed by stat, so a link in
    // the folder never matches its own target.
    return folder.isValid() && !entry.isEmpty()
        && ::fstatat(folder.fd(), entry.constData(), &first, AT_SYMLINK_NOFOLLOW) == 0
        && ::stat(localPath(path).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

QStringList regularFilesAt(const HeldFolder &folder, QList<QByteArray> *undecodable)
{
    QStringList names;
    // closedir closes the descriptor fdopendir was given, so it gets a duplicate and the held one
    // stays open; the duplicate shares the held descriptor's offset, hence the rewind.
    const int listFd = duplicate(folder.fd());
    if (listFd < 0)
        return names;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st;
        // The leading-dot test also drops . and .., and the no-follow stat drops links and
        // folders.
        if (entry->d_name[0] == '.'
            || ::fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        const QByteArray raw(entry->d_name);
        const QString name = QFile::decodeName(raw);
        // Only a name that comes back as the same bytes can be opened, listed or packaged.
        if (QFile::encodeName(name) == raw && name.toUtf8() == raw)
            names.append(name);
        else if (undecodable)
            undecodable->append(raw);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    if (undecodable)
        std::sort(undecodable->begin(), undecodable->end());
    return names;
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    return ::stat(localPath(a).constData(), &first) == 0
        && ::stat(localPath(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
