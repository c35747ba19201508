#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class HeldFolder;
class QFile;
class QIODevice;
class SafeFileWriter;

// Writes app packages: POSIX ustar archives the radio unpacks.
class TarWriter
{
    Q_DECLARE_TR_FUNCTIONS(TarWriter)

public:
    // Stores the files (full paths, in archive order) under rootFolder + "/" + their file
    // name, preceded by a directory entry for rootFolder; with an empty rootFolder there is
    // no directory entry and the bare file names are stored. Modes are 0755 (folder) and
    // 0644 (files), owners 0, and the archive ends with two zero blocks and nothing after.
    // Refuses, before writing anything, a name longer than the 100 bytes of a header's name
    // field (cutting it could make two entries collide). The output file is replaced only
    // when the whole archive was written; on false it stays as it was and error says why.
    static bool writeTar(const QString &outputPath, const QStringList &files, QString &error,
                         const QString &rootFolder);
    // The same for the files named (as the system spells them) in a held folder, written as
    // outputName in another held folder: neither folder is looked up by its path again, so one
    // swapped for a link meanwhile is never followed. A name that is no valid UTF-8 cannot be
    // stored and is refused, named, before anything is written.
    static bool writeTar(const HeldFolder &outputFolder, const QString &outputName,
                         const HeldFolder &sourceFolder, const QList<QByteArray> &names,
                         QString &error, const QString &rootFolder);

private:
    struct Source
    {
        QString shownPath; // in messages
        QByteArray entryName; // the file's name in the package, after the root folder
        std::function<bool(QFile &)> open;
    };
    static bool writeArchive(SafeFileWriter &out, const QString &outputPath,
                             const QVector<Source> &sources, QString &error,
                             const QString &rootFolder);
    static QByteArray makeTarHeader(const QByteArray &name, qint64 size, char typeflag, int mode);
    static void writeOctalField(char *destination, int width, qint64 value);
    enum class CopyResult { Copied, ReadFailed, WriteFailed };
    // Copies exactly size bytes; a source with fewer or more bytes is a read failure.
    static CopyResult copyData(QIODevice &from, SafeFileWriter &to, qint64 size);
};
