/*
 * Writes ustar archives in two passes over a list of sources, each with a shown path, an entry
 * name and a function that opens the file. The public overloads only turn paths, or names in a
 * held folder, into sources. writeArchive first checks every name's length, opens each file and
 * checks its size, and only then opens the SafeFileWriter. It then writes the optional directory
 * entry, a header for each file followed by its bytes and zero padding to 512 bytes, and two
 * closing zero blocks. Only commit replaces the output, and each failure returns false with error
 * set.
 */
#include "TarWriter.h"
#include "RegularFile.h"
#include "SafeFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

constexpr int BlockSize = 512;
constexpr int NameFieldSize = 100;
// Eleven octal digits of the size field.
constexpr qint64 MaxEntrySize = 077777777777;

QString entryTooLong(const QString &path, const QByteArray &entryName)
{
    return TarWriter::tr("Cannot package %1: its name in the package, \"%2\", is longer than "
                         "100 bytes.")
        .arg(path, QString::fromUtf8(entryName));
}

} // namespace

bool TarWriter::writeTar(const QString &outputPath, const QStringList &files, QString &error,
                         const QString &rootFolder)
{
    QVector<Source> sources;
    sources.reserve(files.size());
    for (const QString &path : files) {
        // The path is captured by value, so each pass can open the file again.
        sources.append({path, QFileInfo(path).fileName().toUtf8(), [path](QFile &file) {
                            return openRegularFile(path, file);
                        }});
    }
    SafeFileWriter out(outputPath);
    return writeArchive(out, outputPath, sources, error, rootFolder);
}

bool TarWriter::writeTar(const HeldFolder &outputFolder, const QString &outputName,
                         const HeldFolder &sourceFolder, const QList<QByteArray> &names,
                         QString &error, const QString &rootFolder)
{
    const QString outputPath = outputFolder.path() + QLatin1Char('/') + outputName;
    QVector<Source> sources;
    sources.reserve(names.size());
    for (const QByteArray &name : names) {
        const QString text = QString::fromUtf8(name);
        const QString shown = sourceFolder.path() + QLatin1Char('/') + text;
        // The radio reads names as UTF-8: other bytes would reach it as different names, or
        // none. Shown with a replacement character where the bytes are no text.
        if (text.toUtf8() != name || QFile::encodeName(text) != name) {
            error
                = tr("Cannot package %1: its name is not valid UTF-8 text. Rename it.").arg(shown);
            return false;
        }
        // The folder is captured by reference; the sources live only within this call, while the
        // folder does.
        sources.append({shown, name, [&sourceFolder, text](QFile &file) {
                            return openRegularFileAt(sourceFolder, text, file);
                        }});
    }
    SafeFileWriter out(outputFolder, outputName);
    return writeArchive(out, outputPath, sources, error, rootFolder);
}

bool TarWriter::writeArchive(SafeFileWriter &out, const QString &outputPath,
                             const QVector<Source> &sources, QString &error,
                             const QString &rootFolder)
{
    // For root folder "app" the prefix is "app/", and its 4 bytes count against every entry name:
    // a 97-byte file name would make 101 bytes and be refused.
    const QByteArray prefix = rootFolder.isEmpty() ? QByteArray() : rootFolder.toUtf8() + '/';
    if (prefix.size() > NameFieldSize) {
        error = entryTooLong(rootFolder, prefix);
        return false;
    }

    // Every name and every file is checked before the output is touched.
    QVector<QByteArray> names;
    names.reserve(sources.size());
    for (const Source &source : sources) {
        const QByteArray name = prefix + source.entryName;
        if (name.size() > NameFieldSize) {
            error = entryTooLong(source.shownPath, name);
            return false;
        }
        QFile file;
        // Never a link, and never a FIFO or device, which would block the read.
        if (!source.open(file)) {
            error = tr("Cannot read %1").arg(source.shownPath);
            return false;
        }
        if (file.size() > MaxEntrySize) {
            error = tr("Cannot package %1: it is 8 GiB or larger.").arg(source.shownPath);
            return false;
        }
        names.append(name);
    }

    // The old archive is replaced only by a complete new one, and never through a link at
    // the package or at its folder.
    if (!out.open()) {
        error = out.refused() ? tr("Cannot write %1: %2").arg(outputPath, out.errorString())
                              : tr("Cannot write %1").arg(outputPath);
        return false;
    }
    bool written = true;
    if (!prefix.isEmpty())
        written = out.write(makeTarHeader(prefix, 0, '5', 0755));

    for (int i = 0; written && i < sources.size(); ++i) {
        QFile file;
        // Each file is opened again here, because the first pass's handle closed at the end of its
        // loop; a file that cannot be reopened fails the whole write.
        if (!sources.at(i).open(file)) {
            error = tr("Cannot read %1").arg(sources.at(i).shownPath);
            return false;
        }
        // The header records the size seen now, and copyData then requires exactly that many
        // bytes.
        const qint64 size = file.size();
        written = out.write(makeTarHeader(names.at(i), size, '0', 0644));
        if (!written)
            break;
        const CopyResult copied = copyData(file, out, size);
        if (copied == CopyResult::ReadFailed) {
            // The file shrank, grew or failed while it was read.
            error = tr("Cannot read %1").arg(sources.at(i).shownPath);
            return false;
        }
        written = copied == CopyResult::Copied;
        if (!written)
            break;
        // For a 1000-byte file, 1000 % 512 = 488, so 24 zero bytes follow; for a 1024-byte file,
        // (512 - 0) % 512 gives no padding.
        const int padding = int((BlockSize - size % BlockSize) % BlockSize);
        if (padding > 0)
            written = out.write(QByteArray(padding, '\0'));
    }
    if (written)
        written = out.write(QByteArray(2 * BlockSize, '\0'));
    if (!written || !out.commit()) {
        error = out.refused() ? tr("Cannot write %1: %2").arg(outputPath, out.errorString())
                              : tr("Cannot write %1").arg(outputPath);
        return false;
    }
    return true;
}

TarWriter::CopyResult TarWriter::copyData(QIODevice &from, SafeFileWriter &to, qint64 size)
{
    // Reads in chunks of at most 64 KiB, never more than is left.
    QByteArray buffer(64 * 1024, '\0');
    for (qint64 left = size; left > 0;) {
        const qint64 got = from.read(buffer.data(), qMin<qint64>(left, buffer.size()));
        if (got <= 0)
            return CopyResult::ReadFailed;
        if (!to.write(buffer.constData(), got))
            return CopyResult::WriteFailed;
        left -= got;
    }
    char extra;
    // After size bytes, a further read must report end of file; a byte more means the file grew.
    return from.read(&extra, 1) == 0 ? CopyResult::Copied : CopyResult::ReadFailed;
}

QByteArray TarWriter::makeTarHeader(const QByteArray &name, qint64 size, char typeflag, int mode)
{
    // Filled in a block of its own: GCC cannot see a QByteArray's size through data() and
    // warned of writes past its end.
    char h[BlockSize] = {};
    // Names were checked to fit before this call. The rest of the field stays zero, and a name of
    // exactly 100 bytes has no terminator.
    std::memcpy(h, name.constData(), size_t(qMin(name.size(), NameFieldSize)));
    // Mode at offset 100, user and group ids 0 at 108 and 116, size at 124 and modification time,
    // taken now, at 136.
    writeOctalField(h + 100, 8, mode);
    writeOctalField(h + 108, 8, 0);
    writeOctalField(h + 116, 8, 0);
    writeOctalField(h + 124, 12, size);
    writeOctalField(h + 136, 12, QDateTime::currentSecsSinceEpoch());
    // The checksum field counts as eight spaces while the sum is taken.
    std::memset(h + 148, ' ', 8);
    h[156] = typeflag;
    // The ustar magic and the version "00".
    std::memcpy(h + 257, "ustar\0", 6);
    std::memcpy(h + 263, "00", 2);

    // The sum of all 512 bytes taken as unsigned values, stored as six octal digits followed by a
    // NUL and a space.
    unsigned sum = 0;
    for (int i = 0; i < BlockSize; ++i)
        sum += static_cast<unsigned char>(h[i]);
    const QByteArray digits = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::memcpy(h + 148, digits.constData(), 6);
    h[154] = '\0';
    h[155] = ' ';
    return QByteArray(h, BlockSize);
}

void TarWriter::writeOctalField(char *destination, int width, qint64 value)
{
    // Fills width - 1 digits followed by a NUL. For example, mode 0644 in a field of 8 gives
    // "0000644" and a NUL. The largest allowed size, 11 octal sevens, just fits the 12-byte size
    // field.
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0', true);
    std::memcpy(destination, digits.constData(), size_t(width - 1));
    destination[width - 1] = '\0';
}
