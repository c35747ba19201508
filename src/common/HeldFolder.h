#pragma once

#include <QByteArray>
#include <QString>

// A folder held open: whatever is reached from it stays in that very folder, even when its
// path is renamed or swapped for a link meanwhile. Each step down is one name, never a link.
class HeldFolder
{
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // The folder at path, links on the way followed (Documents may well be one).
    static HeldFolder open(const QString &path);
    // The folder called name inside this one, reached without following a link; made first
    // when create is set and nothing is there. Invalid when it is missing, a link or no folder.
    HeldFolder sub(const QString &name, bool create = false) const;

    bool isValid() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    // errno of the failed open: ELOOP or ENOTDIR for a link or a file in the folder's place.
    int errorNumber() const { return openError; }
    // Where it was opened, for messages only: never used to reach the folder again.
    QString path() const { return where; }

private:
    int descriptor = -1;
    int openError = 0;
    QString where;
};

// One entry name of a folder as the system spells it; empty for "", ".", ".." and any name
// holding a slash, which would lead elsewhere.
QByteArray entryName(const QString &name);
