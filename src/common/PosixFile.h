#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>

// Small descriptor helpers shared by the held folder, the safe writer and the regular-file
// readers; not part of the library's interface.
namespace posixfile {

inline QByteArray localPath(const QString &path)
{
    return QFile::encodeName(path);
}

inline int retryOpenAt(int folder, const char *name, int flags, mode_t mode = 0)
{
    int result;
    do {
        result = ::openat(folder, name, flags, mode);
    } while (result < 0 && errno == EINTR);
    return result;
}

inline int duplicate(int fd)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace posixfile
