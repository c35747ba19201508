/*
 * Writes a file so that its name holds either the whole old content or the whole new one.
 * SafeFileWriter::open creates a randomly named temporary file in the target's folder, write fills
 * it, and commit fsyncs, closes and renames it over the target. All of these calls go through a
 * folder descriptor, so the folder is looked up once and symlinks are not followed. When the
 * folder cannot take a new file but the existing file can be written, the bytes are buffered and
 * written over it in place. HeldFolder keeps a folder open so later lookups go by descriptor, and
 * the read helpers open only regular files and read a bounded number of bytes.
 */
#include "SaveFileCommit.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the namespace helpers a tr() with the SafeFileWriter translation context, so their
// messages translate together with the writer's own.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(SafeFileWriter)
};

// Temporary names are this prefix followed by TemporarySuffixLength characters drawn from
// TemporaryLetters; isTemporaryName accepts exactly that shape, so stale cleanup removes only
// files this code could have made.
constexpr char TemporaryPrefix[] = ".kelo-save-";
constexpr int TemporarySuffixLength = 10;
constexpr char TemporaryLetters[]
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A temporary file untouched this long belongs to a save that died; a running save writes,
// syncs and renames its file within moments.
constexpr time_t StaleTemporarySeconds = 60 * 60;

QByteArray localPath(const QString &path)
{
    return QFile::encodeName(path);
}

// Retries only when a signal interrupted the call; mode matters only with O_CREAT, and errno is
// left from the last attempt for the caller.
int retryOpenAt(int folder, const char *name, int flags, mode_t mode = 0)
{
    int result;
    do {
        result = ::openat(folder, name, flags, mode);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Writes at most 1 MiB (1 << 20) per call and resumes after short writes; on failure errno still
// holds the write's error, which callers read right away.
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
    // sizeof counts the terminating NUL, so ".kelo-save-" gives 11, and an accepted name is
    // exactly 21 bytes long.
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

// fdopendir takes ownership of the descriptor it is given and closedir closes it, hence the dup
// that keeps folderFd open. The duplicate shares its offset with folderFd, so rewinddir starts the
// listing from the top. Only regular files, not links, whose mtime is at least an hour old are
// removed, and errors are ignored.
void removeStaleTemporariesAt(int folderFd)
{
    const time_t now = ::time(nullptr);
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
        if (isTemporaryName(entry->d_name)
            && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && now - st.st_mtime >= StaleTemporarySeconds)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// A negative fd stays -1; otherwise the copy gets close-on-exec.
int duplicate(int fd)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// fd becomes file's, reading: refused unless a regular file.
bool adoptRegularFile(int fd, QFile &file, QString *error)
{
    struct stat st;
    // Callers open with O_NONBLOCK so that opening a FIFO does not wait for a writer; fstat then
    // refuses anything that is not a regular file. fd is closed on every failure, so the caller
    // never owns it after this call.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = Texts::tr("it is not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile closes fd when it is closed or destroyed.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// O_NOFOLLOW fails with ELOOP when the last component is a symlink, so that errno is reported as a
// refused link.
QString openErrorText(int e)
{
    return e == ELOOP ? Texts::tr("it is a link, which is not followed") : qt_error_string(e);
}

// At most maxBytes + 1 bytes; a read error is no end of the file.
bool readBounded(QFile &file, qint64 maxBytes, QByteArray &bytes, QString *error)
{
    // Asking for one byte past the limit shows an oversized file as maxBytes + 1 bytes. The second
    // read covers a file whose reported size is smaller than its content: with maxBytes 100 and a
    // reported size of 0, the first read takes 1 byte, and if the file is not at its end, up to
    // 100 more follow, 101 at most. Callers detect overflow by bytes.size() > maxBytes.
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

// Accepts only a single path component; an empty result means invalid, and every caller checks for
// it.
QByteArray entryName(const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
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

// The moved-from object gets descriptor -1, so only one destructor closes the descriptor.
HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : descriptor(other.descriptor)
    , openError(other.openError)
    , where(std::move(other.where))
{
    other.descriptor = -1;
}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    // A self-move would otherwise close the descriptor it is about to keep.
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

// Unlike sub, this follows symlinks anywhere in path. On failure descriptor stays -1 and openError
// keeps errno for later messages.
HeldFolder HeldFolder::open(const QString &path)
{
    HeldFolder folder;
    folder.where = path;
    do {
        folder.descriptor = ::open(localPath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder.descriptor < 0 && errno == EINTR);
    if (folder.descriptor < 0)
        folder.openError = errno;
    return folder;
}

HeldFolder HeldFolder::sub(const QString &name, bool create) const
{
    HeldFolder folder;
    // where is set even on failure, so errors name the path the caller asked for.
    folder.where = where + QLatin1Char('/') + name;
    const QByteArray entry = entryName(name);
    if (descriptor < 0 || entry.isEmpty()) {
        // What kept the folder above from opening keeps this one from it too.
        folder.openError = descriptor >= 0 ? EINVAL : openError ? openError : EBADF;
        return folder;
    }
    // The umask trims 0777. An existing entry is accepted here, and the open below decides whether
    // it is a folder.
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

// If set, commit calls it with the temporary's full path after syncing and before renaming; false
// abandons the save at that point.
std::function<bool(const QString &)> SafeFileWriter::beforeRenameHook;

// The folder and the entry name are derived from targetPath in open().
SafeFileWriter::SafeFileWriter(const QString &targetPath, NewFileMode mode)
    : target(targetPath)
    , newMode(mode)
{
}

// The descriptor is duplicated so the writer does not depend on held's lifetime. name is empty
// when fileName is not a single component, which open() rejects.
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

// cancel removes an unfinished temporary and closes the working descriptors; the held folder's
// duplicate is closed only here, so open() can be called again.
SafeFileWriter::~SafeFileWriter()
{
    cancel();
    if (heldFolderFd >= 0)
        ::close(heldFolderFd);
}

// The message reads "what: system text", or just what when errorNumber is 0; cancel drops all
// progress, and the false result lets callers write return fail(...).
bool SafeFileWriter::fail(const QString &what, int errorNumber)
{
    error = errorNumber ? QStringLiteral("%1: %2").arg(what, qt_error_string(errorNumber)) : what;
    cancel();
    return false;
}

// fail and cancel leave refusal alone, so it can be set afterwards. It separates declined targets
// such as links and non-regular entries from failed system calls.
bool SafeFileWriter::refuse(const QString &what)
{
    fail(what, 0);
    refusal = true;
    return false;
}

bool SafeFileWriter::open()
{
    // Resets all state so the same writer can be opened again after a failure or a commit.
    cancel();
    error.clear();
    refusal = false;
    if (byHeldFolder) {
        if (name.isEmpty())
            return fail(Texts::tr("it is no file name"), 0);
        // A held folder that could not be opened is never looked up by its path instead.
        if (heldFolderFd < 0 && heldFolderError == ELOOP)
            return refuse(Texts::tr("its folder is a link, which is not followed"));
        // Each open takes its own copy because cancel closes folderFd; heldFolderFd stays for
        // later opens.
        folderFd = duplicate(heldFolderFd);
        if (folderFd < 0)
            return fail(Texts::tr("its folder cannot be opened"),
                        heldFolderFd < 0 ? heldFolderError : errno);
    } else {
        // O_NOFOLLOW below guards only the folder path's last component.
        const QFileInfo info(target);
        folder = info.path();
        name = QFile::encodeName(info.fileName());
        if (name.isEmpty() || name == "." || name == "..")
            return fail(Texts::tr("it is no file name"), 0);
        folderFd = ::open(localPath(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Only the path branch reaches this with no folder, since the held branch returned above.
    // errno is saved before lstat can change it.
    if (folderFd < 0) {
        const int openError = errno;
        struct stat st;
        if (::lstat(localPath(folder).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(Texts::tr("its folder is a link, which is not followed"));
        return fail(Texts::tr("its folder cannot be opened"), openError);
    }
    struct stat st;
    // Checked without following links. An existing target must be regular; its permission and
    // special bits (07777), owner and group are kept for the replacement. ENOENT means a new file.
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse(Texts::tr("it is a link, which is not followed"));
        if (!S_ISREG(st.st_mode))
            return refuse(Texts::tr("it is not a regular file"));
        existed = true;
        existingMode = st.st_mode & 07777;
        existingUid = st.st_uid;
        existingGid = st.st_gid;
    } else if (errno != ENOENT) {
        const int e = errno;
        return fail(Texts::tr("it cannot be examined"), e);
    }

    removeStaleTemporariesAt(folderFd);
    int createError = 0;
    // O_EXCL with O_NOFOLLOW fails on any existing name, a link included. Only EEXIST tries
    // another of the 62^10 names, up to 100 times; any other error stops the loop and stays in
    // createError.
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
        // openDirect may already have set a more specific message.
        if (error.isEmpty())
            error = Texts::tr("no file can be made in its folder: %1")
                        .arg(qt_error_string(createError));
        cancel();
        return false;
    }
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
    // Opens the existing file without truncating, so nothing changes until commit. O_NONBLOCK
    // keeps the open from waiting if a FIFO has taken the name. It sets only error and leaves
    // cleanup to open().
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
    // From here on write only buffers, and commit replaces the old content in one pass.
    direct = true;
    return true;
}

bool SafeFileWriter::write(const char *data, qint64 size)
{
    // Before a successful open, or after any failure, fd is -1.
    if (fd < 0)
        return false;
    if (direct) {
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
    // Keeps an earlier failure's message rather than replacing it.
    if (fd < 0) {
        if (error.isEmpty())
            error = Texts::tr("it cannot be written");
        return false;
    }
    if (direct) {
        const qint64 size = directBytes.size();
#ifdef Q_OS_LINUX
        // Room for all of it first: a full disk then fails before the old bytes are touched.
        if (size > 0 && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) {
            const int e = errno;
            return fail(Texts::tr("it cannot be written"), e);
        }
#endif
        // Rewritten from offset 0, then truncated to the new size: with 10 old bytes and 4 new
        // ones, bytes 0 to 3 are replaced and the file is cut to 4.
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
    // The bytes are on disk before the rename, so after a crash the name holds either the complete
    // old content or the complete new one.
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
    // Both names are in the same folder descriptor, so the rename replaces the entry in one step.
    // On failure temporaryName is still set, and cancel removes the temporary.
    if (::renameat(folderFd, temporaryName.constData(), folderFd, name.constData()) != 0) {
        const int e = errno;
        return fail(Texts::tr("it cannot be replaced"), e);
    }
    // Cleared so cancel does not unlink a name that no longer belongs to this save.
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
    // close can report a failed write, so its result counts too. fd is reset first, so cancel
    // never closes it a second time.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        const int e = errno;
        return fail(Texts::tr("it cannot be written"), e);
    }
    return true;
}

void SafeFileWriter::cancel()
{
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
    // Stops at the first failed step; the local writer's destructor removes any temporary.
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
    // O_NOFOLLOW refuses a folder whose last component is a link, and a failure to open is silent.
    const int folderFd
        = ::open(localPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    removeStaleTemporariesAt(folderFd);
    ::close(folderFd);
}

bool openRegularFile(const QString &path, QFile &file, QString *error)
{
    // O_NOFOLLOW refuses a symlink at the last component, and that ELOOP becomes the link message.
    int fd;
    do {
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
    // Stops at the first failure; the caller detects an oversized file by bytes.size() > maxBytes.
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
        // An invalid name gives EINVAL even when the folder is also invalid; an invalid folder
        // gives EBADF; otherwise errno is the one the openat left.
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
    // Links are never followed. An invalid folder or name, or a stat error other than ENOENT,
    // gives Other.
    if (!folder.isValid() || entry.isEmpty())
        return EntryKind::Other;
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
    // The entry itself, not a link's target, is compared with path, and path's own links are
    // followed; a match means the same device and inode.
    return folder.isValid() && !entry.isEmpty()
        && ::fstatat(folder.fd(), entry.constData(), &first, AT_SYMLINK_NOFOLLOW) == 0
        && ::stat(localPath(path).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

QStringList regularFilesAt(const HeldFolder &folder, QList<QByteArray> *undecodable)
{
    QStringList names;
    // An invalid folder gives -1 here and so an empty list; dup and rewinddir as in
    // removeStaleTemporariesAt.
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
        // A leading dot skips ".", ".." and every temporary; only regular files, seen without
        // following links, are kept.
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
    // Sorted so repeated listings come in the same order.
    std::sort(names.begin(), names.end());
    if (undecodable)
        std::sort(undecodable->begin(), undecodable->end());
    return names;
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    // Both paths follow links; if either stat fails the answer is false.
    return ::stat(localPath(a).constData(), &first) == 0
        && ::stat(localPath(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
