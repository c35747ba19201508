#pragma once

#include "HeldFolder.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

// QSaveFile::commit() in Qt 5.15 ignores a failure of its final flush: a small file that
// still sits in the write buffer when the disk is full is committed empty or cut short.
// Flushing first, and giving up on failure, keeps the old file whole.
inline bool commitSaveFile(QSaveFile &file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The one way a user's project file, icon or package is written. QSaveFile follows a link
// at its target (Qt 5.15), so this writes a hidden temporary file beside the target and
// rename(2)s it over the target, which replaces a link that appeared meanwhile instead of
// following it. A link or anything but a regular file already at the target is refused,
// and so is a folder that is itself a link. The target keeps its mode (and, where allowed,
// its owner); a new file gets the usual default mode, or 0644 where asked (a copy of the
// program's read-only resources would otherwise inherit 0444). Where the folder cannot be written
// but the file can, the file is overwritten in place, after room for the whole new content was
// reserved, and only when no other name (a hard link) shares its bytes. Every failure leaves
// the old file whole and is reported: the write, the sync, the close and the rename.
class SafeFileWriter
{
public:
    enum class NewFileMode { Default, Mode0644 };

    explicit SafeFileWriter(const QString &target, NewFileMode newMode = NewFileMode::Default);
    // The file name (one entry, no slash) in a held folder: the folder is never looked up by
    // its path again, so a folder swapped for a link meanwhile is not followed.
    SafeFileWriter(const HeldFolder &folder, const QString &name,
                   NewFileMode newMode = NewFileMode::Default);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void cancel();
    // Why it failed, naming no path ("it is a link, which is not followed"): callers put it
    // after the file's name.
    QString errorString() const { return error; }
    // The failure was a refusal: a link, or no regular file, at the target or as its folder.
    bool refused() const { return refusal; }

    // Writes bytes as the whole new content of path. On false, error holds why.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                          NewFileMode newMode = NewFileMode::Default);
    static bool writeFile(const HeldFolder &folder, const QString &name, const QByteArray &bytes,
                          QString *error = nullptr, NewFileMode newMode = NewFileMode::Default);

    // Removes temporary files left in folder by a save that was killed before its rename:
    // only names this writer makes, and only those untouched for an hour (a save of another
    // running copy of the program may be under way in the same folder).
    static void removeStaleTemporaries(const QString &folder);

    // For tests: called with the temporary file's path just before the rename; returning
    // false ends the commit there, as if the program had been killed (the file stays).
    static std::function<bool(const QString &temporaryPath)> beforeRenameHook;

private:
    bool fail(const QString &what, int errorNumber);
    bool refuse(const QString &what);
    bool syncAndClose();
    bool openDirect();

    QString target;
    QString folder;
    // A dup of the held folder given, or -1: then the folder is opened by its path.
    int heldFolderFd = -1;
    int heldFolderError = 0;
    bool byHeldFolder = false;
    QByteArray name;
    NewFileMode newMode;
    QString error;
    int folderFd = -1;
    int fd = -1;
    QByteArray temporaryName;
    bool direct = false;
    QByteArray directBytes;
    bool existed = false;
    bool refusal = false;
    unsigned existingMode = 0;
    unsigned existingUid = 0;
    unsigned existingGid = 0;
};
