/*
 * Helpers for tests that need a private home folder and exact file checks. TemporaryHome points
 * HOME and the XDG folders at a temporary directory while it exists, and restores only HOME
 * afterwards. The free functions age entries, read permission bits, and list or snapshot folders.
 */
#include "WorkspaceTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace WorkspaceTest {

// savedHome is read in the initializer, before the body changes HOME.
TemporaryHome::TemporaryHome()
    : savedHome(qgetenv("HOME"))
{
    qputenv("HOME", dir.path().toUtf8());
    // XDG_DOCUMENTS_DIR is removed rather than redirected, while config goes to .config inside the
    // temporary folder.
    qunsetenv("XDG_DOCUMENTS_DIR");
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
}

TemporaryHome::~TemporaryHome()
{
    // Only HOME is restored. The XDG variables keep their test values.
    qputenv("HOME", savedHome);
}

bool setAge(const QString &path, qint64 seconds)
{
    struct timespec times[2];
    // Access and modification times are both set to now minus seconds, in whole seconds. For
    // example, 3600 makes the entry an hour old.
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - time_t(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

int fileMode(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return int(st.st_mode & 07777);
}

QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray what;
        // Links are checked first, because QFileInfo reports a link to a folder as a folder too.
        if (info.isSymLink())
            what = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            what = "folder";
        else
            what = readFile(path);
        contents.insert(QDir(folder).relativeFilePath(path), what);
    }
    return contents;
}

} // namespace WorkspaceTest
