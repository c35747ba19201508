#pragma once

#include "HeldFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;

// Opens path for reading when it is a regular file, never blocking: a FIFO, a device or a
// socket is refused before anything waits on it, and so is a link. On false, error says why
// (naming no path).
bool openRegularFile(const QString &path, QFile &file, QString *error = nullptr);
// Reads at most maxBytes + 1 bytes of the regular file at path (one past, so a caller can
// tell a file over its limit). On false, error says why.
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes,
                     QString *error = nullptr);
// The same for the entry name of a held folder.
bool openRegularFileAt(const HeldFolder &folder, const QString &name, QFile &file,
                       QString *error = nullptr);
bool readRegularFileAt(const HeldFolder &folder, const QString &name, qint64 maxBytes,
                       QByteArray &bytes, QString *error = nullptr);
// What the entry name of a held folder is, a link not followed. Unreadable counts as Other.
enum class EntryKind { Missing, RegularFile, Link, Folder, Other };
EntryKind entryKindAt(const HeldFolder &folder, const QString &name);
// The entry name of folder (a link not followed) and the file at path are the same file.
bool isSameFileAt(const HeldFolder &folder, const QString &name, const QString &path);
// The regular files directly in a held folder (no hidden ones, no links, no sub-folders),
// sorted by UTF-16 code unit. A name that is no valid UTF-8 cannot be spelled as text: it is
// left out of the list and, where asked, given in undecodable as the system spells it.
QStringList regularFilesAt(const HeldFolder &folder, QList<QByteArray> *undecodable = nullptr);
// The same file (device and inode) at both paths, so a name spelled differently that the
// volume takes for the same entry (App.qml and app.qml where case does not count) matches.
bool isSameFile(const QString &a, const QString &b);
