/*
 * Holds folders as open descriptors and reaches subfolders relative to them with the at-calls,
 * each step one entry name, never through a link. A failed open keeps its errno, and sub passes a
 * failure on to every folder below, so a chain of sub calls can be checked once at its end.
 */
#include "HeldFolder.h"

#include "PosixFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using posixfile::localPath;
using posixfile::retryOpenAt;

QByteArray entryName(const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
    // These would leave the folder or name a path rather than one entry; an empty result marks the
    // name as refused.
    if (bytes.isEmpty() || bytes == "." || bytes == ".." || bytes.contains('/')
        || bytes.contains('\0'))
        return QByteArray();
    return bytes;
}

HeldFolder::~HeldFolder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : descriptor(other.descriptor)
    , openError(other.openError)
    , where(std::move(other.where))
{
    // Only one object may close the descriptor, so the moved-from one is left invalid.
    other.descriptor = -1;
}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    if (this != &other) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = other.descriptor;
        openError = other.openError;
        where = std::move(other.where);
        other.descriptor = -1;
    }
    return *this;
}

HeldFolder HeldFolder::open(const QString &path)
{
    HeldFolder folder;
    folder.where = path;
    do {
        // Retried while interrupted; O_CLOEXEC keeps the descriptor out of started child
        // processes.
        folder.descriptor = ::open(localPath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder.descriptor < 0 && errno == EINTR);
    if (folder.descriptor < 0)
        folder.openError = errno;
    return folder;
}

HeldFolder HeldFolder::sub(const QString &name, bool create) const
{
    HeldFolder folder;
    folder.where = where + QLatin1Char('/') + name;
    const QByteArray entry = entryName(name);
    // A refused name under a valid folder gives EINVAL; a default-constructed parent with no error
    // gives EBADF.
    if (descriptor < 0 || entry.isEmpty()) {
        // What kept the folder above from opening keeps this one from it too.
        folder.openError = descriptor >= 0 ? EINVAL : openError ? openError : EBADF;
        return folder;
    }
    // An existing entry is no error here: the open below decides whether it is a folder.
    if (create && ::mkdirat(descriptor, entry.constData(), 0777) != 0 && errno != EEXIST) {
        folder.openError = errno;
        return folder;
    }
    folder.descriptor = retryOpenAt(descriptor, entry.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.descriptor < 0) {
        folder.openError = errno;
        // A link to a folder fails as "not a directory": tell it apart.
        struct stat st;
        if (::fstatat(descriptor, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode))
            folder.openError = ELOOP;
    }
    return folder;
}
