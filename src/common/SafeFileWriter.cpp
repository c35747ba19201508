/*
 * Writes a file's whole new content without following a link at the target or as its folder.
 * open() gets a folder descriptor (a duplicate of a held folder, or opened by path), checks the
 * target entry, records its mode and owner, removes stale temporaries and creates a fresh hidden
 * temporary with O_EXCL. write() streams into that temporary, and commit() syncs, closes and
 * renames it over the target within the same folder descriptor. When no temporary can be made for
 * lack of permission, openDirect() makes write() buffer everything and commit() rewrite the
 * existing file in place. Every failure passes through fail() or refuse(), which call cancel(), so
 * the writer then holds no descriptor and no temporary.
 */
#include "SafeFileWriter.h"

#include "PosixFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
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

constexpr char TemporaryPrefix[] = ".kelo-save-";
constexpr int TemporarySuffixLength = 10;
constexpr char TemporaryLetters[]
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A temporary file untouched this long belongs to a save that died; a running save writes,
// syncs and renames its file within moments.
constexpr time_t StaleTemporarySeconds = 60 * 60;

// Loops over partial writes in chunks of at most 1 MiB, retrying an interrupted one; on any other
// error errno is left for the caller. A 2.5 MiB buffer takes at least three calls.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 20)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Exactly the names open() makes: the prefix and ten letters or digits, nothing else.
bool isTemporaryName(const char *name)
{
    // sizeof counts the terminating zero; the length test then pins the name to the prefix plus
    // exactly ten checked characters.
    constexpr size_t prefixLength = sizeof(TemporaryPrefix) - 1;
    if (std::strncmp(name, TemporaryPrefix, prefixLength) != 0
        || std::strlen(name) != prefixLength + TemporarySuffixLength)
        return false;
    for (const char *c = name + prefixLength; *c; ++c) {
        if (!std::strchr(TemporaryLetters, *c))
            return false;
    }
    return true;
}

void removeStaleTemporariesAt(int folderFd)
{
    const time_t now = ::time(nullptr);
    // closedir closes what fdopendir got, so it gets a dup; the dup shares folderFd's offset,
    // hence the rewind.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st;
        // Because links are not followed, a link named like a temporary is never removed, and
        // unlinkat removes only the name. Example: a file last modified 90 minutes ago (5400 s)
        // goes, one of 30 minutes stays.
        if (isTemporaryName(entry->d_name)
            && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && now - st.st_mtime >= StaleTemporarySeconds)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

std::function<bool(const QString &)> SafeFileWriter::beforeRenameHook;

SafeFileWriter::SafeFileWriter(const QString &targetPath, NewFileMode mode)
    : target(targetPath)
    , newMode(mode)
{
}

// The held descriptor is duplicated so the writer does not depend on the HeldFolder staying alive;
// its error number is kept only when it is invalid, for open() to report.
SafeFileWriter::SafeFileWriter(const HeldFolder &held, const QString &fileName, NewFileMode mode)
    : target(held.path() + QLatin1Char('/') + fileName)
    , folder(held.path())
    , heldFolderFd(duplicate(held.fd()))
    , heldFolderError(held.isValid() ? 0 : held.errorNumber())
    , byHeldFolder(true)
    , name(entryName(fileName))
    , newMode(mode)
{
}

// cancel() removes any uncommitted temporary; heldFolderFd is closed only here, since each open()
// duplicates it afresh.
SafeFileWriter::~SafeFileWriter()
{
    cancel();
    if (heldFolderFd >= 0)
        ::close(heldFolderFd);
}

bool SafeFileWriter::fail(const QString &what, int errorNumber)
{
    // With an error number the text becomes "what: system message"; zero gives the text alone.
    error = errorNumber ? QStringLiteral("%1: %2").arg(what, qt_error_string(errorNumber)) : what;
    cancel();
    return false;
}

bool SafeFileWriter::refuse(const QString &what)
{
    fail(what, 0);
    refusal = true;
    return false;
}

bool SafeFileWriter::open()
{
    cancel();
    error.clear();
    refusal = false;
    if (byHeldFolder) {
        if (name.isEmpty())
            return fail(Texts::tr("it is no file name"), 0);
        // A held folder that could not be opened is never looked up by its path instead.
        if (heldFolderFd < 0 && heldFolderError == ELOOP)
            return refuse(Texts::tr("its folder is a link, which is not followed"));
        // duplicate() returns -1 for a negative descriptor without making a call, so errno would
        // mean nothing; heldFolderError is used in that case.
        folderFd = duplicate(heldFolderFd);
        if (folderFd < 0)
            return fail(Texts::tr("its folder cannot be opened"),
                        heldFolderFd < 0 ? heldFolderError : errno);
    } else {
        const QFileInfo info(target);
        folder = info.path();
        name = QFile::encodeName(info.fileName());
        // . and .. would name the folder itself or its parent.
        if (name.isEmpty() || name == "." || name == "..")
            return fail(Texts::tr("it is no file name"), 0);
        folderFd = ::open(localPath(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (folderFd < 0) {
        // errno is saved before lstat can change it; the lstat only tells a folder that is a link,
        // which is refused, from any other failure.
        const int openError = errno;
        struct stat st;
        if (::lstat(localPath(folder).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(Texts::tr("its folder is a link, which is not followed"));
        return fail(Texts::tr("its folder cannot be opened"), openError);
    }
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse(Texts::tr("it is a link, which is not followed"));
        if (!S_ISREG(st.st_mode))
            return refuse(Texts::tr("it is not a regular file"));
        existed = true;
        // Permission bits with the set-id and sticky bits, put back on the temporary so the
        // renamed file keeps them.
        existingMode = st.st_mode & 07777;
        existingUid = st.st_uid;
        existingGid = st.st_gid;
    } else if (errno != ENOENT) {
        const int e = errno;
        return fail(Texts::tr("it cannot be examined"), e);
    }

    removeStaleTemporariesAt(folderFd);
    int createError = 0;
    // Up to 100 random names. O_EXCL never opens an entry that exists, so a collision (EEXIST)
    // tries again and any other error stops; fd is -1 here after cancel().
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        QByteArray candidate(TemporaryPrefix);
        for (int i = 0; i < TemporarySuffixLength; ++i)
            candidate += TemporaryLetters[QRandomGenerator::global()->bounded(
                int(sizeof(TemporaryLetters) - 1))];
        fd = retryOpenAt(folderFd, candidate.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            temporaryName = candidate;
        else if ((createError = errno) != EEXIST)
            break;
    }
    if (fd < 0) {
        // A folder the user may not write to, holding a file they may: overwrite in place.
        if (existed && (createError == EACCES || createError == EPERM) && openDirect())
            return true;
        // A failed openDirect() has already set its own reason, which is kept.
        if (error.isEmpty())
            error = Texts::tr("no file can be made in its folder: %1")
                        .arg(qt_error_string(createError));
        cancel();
        return false;
    }
    // fchmod comes after fchown because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if (existed) {
        // Root saving a user's file must not hand it to root; failure is harmless.
        const int chowned = ::fchown(fd, existingUid, existingGid);
        Q_UNUSED(chowned)
        if (::fchmod(fd, existingMode) != 0) {
            const int e = errno;
            return fail(Texts::tr("its mode cannot be kept"), e);
        }
    } else if (newMode == NewFileMode::Mode0644 && ::fchmod(fd, 0644) != 0) {
        const int e = errno;
        return fail(Texts::tr("its mode cannot be set"), e);
    }
    return true;
}

bool SafeFileWriter::openDirect()
{
    // Neither O_CREAT nor O_TRUNC: the old content stays untouched until commit().
    fd = retryOpenAt(folderFd, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = Texts::tr("it cannot be written: %1").arg(qt_error_string(e));
        return false;
    }
    struct stat st;
    // Only the one regular file that was checked, and only when no other name shares it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        error = Texts::tr("no file can be made in its folder, and it has other names");
        ::close(fd);
        fd = -1;
        return false;
    }
    direct = true;
    return true;
}

bool SafeFileWriter::write(const char *data, qint64 size)
{
    if (fd < 0)
        return false;
    if (direct) {
        // Held in memory so the old bytes are not touched before commit() has reserved room.
        directBytes.append(data, int(size));
        return true;
    }
    if (!writeAll(fd, data, size)) {
        const int e = errno;
        return fail(Texts::tr("it cannot be written"), e);
    }
    return true;
}

bool SafeFileWriter::commit()
{
    // Reached after a failed open or write, or without any open(); an earlier reason is kept.
    if (fd < 0) {
        if (error.isEmpty())
            error = Texts::tr("it cannot be written");
        return false;
    }
    if (direct) {
        // A filesystem without fallocate (EOPNOTSUPP) goes on without the reservation.
        const qint64 size = directBytes.size();
#ifdef Q_OS_LINUX
        // Room for all of it first: a full disk then fails before the old bytes are touched.
        if (size > 0 && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) {
            const int e = errno;
            return fail(Texts::tr("it cannot be written"), e);
        }
#endif
        // Rewritten from the start and cut to the new size: 100 old bytes replaced by 60 leave 60,
        // with no old tail.
        if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, directBytes.constData(), size)
            || ::ftruncate(fd, size) != 0) {
            const int e = errno;
            return fail(Texts::tr("it cannot be written"), e);
        }
        if (!syncAndClose())
            return false;
        cancel();
        return true;
    }
    // Synced before the rename, so the target name never points at bytes not yet on the disk.
    if (!syncAndClose())
        return false;
    if (beforeRenameHook
        && !beforeRenameHook(folder + QLatin1Char('/') + QFile::decodeName(temporaryName))) {
        // As if killed here: the temporary file stays for the next save to remove.
        temporaryName.clear();
        error = Texts::tr("it cannot be written");
        cancel();
        return false;
    }
    // Both names are in the same folder descriptor, so rename(2) replaces the target entry in one
    // step, a link there included, without following it.
    if (::renameat(folderFd, temporaryName.constData(), folderFd, name.constData()) != 0) {
        const int e = errno;
        return fail(Texts::tr("it cannot be replaced"), e);
    }
    // Cleared first so cancel() does not try to unlink a name that has already been moved.
    temporaryName.clear();
    cancel();
    return true;
}

// On the disk and closed; a failure of either means the bytes may not be there.
bool SafeFileWriter::syncAndClose()
{
    if (::fsync(fd) != 0) {
        const int e = errno;
        return fail(Texts::tr("it cannot be written"), e);
    }
    const int closed = ::close(fd);
    // Set to -1 whatever close() returned, so cancel() never closes it a second time.
    fd = -1;
    if (closed != 0) {
        const int e = errno;
        return fail(Texts::tr("it cannot be written"), e);
    }
    return true;
}

void SafeFileWriter::cancel()
{
    // The temporary is unlinked through folderFd, so the folder descriptor is closed last; error
    // and refusal stay for errorString() and refused().
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temporaryName.isEmpty() && folderFd >= 0)
        ::unlinkat(folderFd, temporaryName.constData(), 0);
    temporaryName.clear();
    if (folderFd >= 0)
        ::close(folderFd);
    folderFd = -1;
    direct = false;
    directBytes.clear();
    existed = false;
}

bool SafeFileWriter::writeFile(const QString &path, const QByteArray &bytes, QString *error,
                               NewFileMode newMode)
{
    SafeFileWriter file(path, newMode);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool SafeFileWriter::writeFile(const HeldFolder &folder, const QString &name,
                               const QByteArray &bytes, QString *error, NewFileMode newMode)
{
    SafeFileWriter file(folder, name, newMode);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void SafeFileWriter::removeStaleTemporaries(const QString &folder)
{
    // Opened by path without following a link at its last component; a folder that cannot be
    // opened is skipped silently.
    const int folderFd
        = ::open(localPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    removeStaleTemporariesAt(folderFd);
    ::close(folderFd);
}
