/*
 * Reads and writes the three small settings files in Documents and converts between their bytes
 * and values. Each decoder accepts only its exact size. readScale chains readFile, decodeScale,
 * the range check and scaleEnvironment into one environment variable, and reports only files that
 * are refused or out of range. writeFile goes through QSaveFile, so a failed write leaves the old
 * file as it was.
 */
#include "SettingsFiles.h"

#include "RegularFile.h"
#include "SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cstdio>

namespace SettingsFiles {

QString documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString scaleFilePath()
{
    return documentsPath() + QStringLiteral("/.kelo-scale.cfg");
}

QString windowFilePath()
{
    return documentsPath() + QStringLiteral("/.kelo-window.cfg");
}

QString tabFilePath()
{
    return documentsPath() + QStringLiteral("/.kelo-tab.cfg");
}

std::optional<qint16> decodeScale(const QByteArray &bytes)
{
    if (bytes.size() != 2)
        return std::nullopt;
    // For example, the bytes 7D 00 give 125.
    return qFromLittleEndian<qint16>(bytes.constData());
}

std::optional<QSize> decodeWindowSize(const QByteArray &bytes)
{
    if (bytes.size() != 4)
        return std::nullopt;
    const quint16 w = qFromLittleEndian<quint16>(bytes.constData());
    const quint16 h = qFromLittleEndian<quint16>(bytes.constData() + 2);
    // No range check here: 0 x 0 is possible, and fittedWindowSize raises it to the minimum later.
    return QSize(w, h);
}

std::optional<quint8> decodeTab(const QByteArray &bytes)
{
    if (bytes.size() != 1)
        return std::nullopt;
    return static_cast<quint8>(bytes.at(0));
}

QByteArray encodeWindowSize(const QSize &size)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint16>(static_cast<quint16>(size.width()), out.data());
    qToLittleEndian<quint16>(static_cast<quint16>(size.height()), out.data() + 2);
    return out;
}

QByteArray encodeTab(int index)
{
    // Only the low byte is kept, so 300 is stored as 44. decodeTab's caller then checks it against
    // the tab count.
    return QByteArray(1, static_cast<char>(index & 0xff));
}

ScaleEnvironment scaleEnvironment(qint16 percent)
{
    if (percent == 100)
        return {"QT_AUTO_SCREEN_SCALE_FACTOR", "1"};
    // Two decimals: one would turn 125 % into 1.2 or 1.3 depending on the formatter.
    QByteArray factor = QByteArray::number(percent / 100.0, 'f', 2);
    // Only one trailing zero is chopped. 125 stays 1.25, 150 becomes 1.5 and 200 becomes 2.0.
    if (factor.endsWith('0'))
        factor.chop(1); // 1.50 -> 1.5, 2.00 -> 2.0
    return {"QT_SCALE_FACTOR", factor};
}

bool scaleInRange(qint16 percent)
{
    return percent >= MinScalePercent && percent <= MaxScalePercent;
}

QSize fittedWindowSize(const QSize &stored, const QSize &minimum, const QSize &available)
{
    // A window of 32768 x 32768 needs a backing store of gigabytes before it is ever shown.
    QSize size = stored;
    if (available.isValid() && !available.isEmpty())
        size = size.boundedTo(available);
    // Bounding comes first and expanding second, so the minimum wins. For example, stored 3000 x
    // 2000 with 1920 x 1040 available and a 640 x 600 minimum gives 1920 x 1040. An unknown screen
    // applies only the minimum.
    return size.expandedTo(minimum);
}

static void reportIgnored(const QString &path, const QString &why)
{
    std::printf("Ignored %s: %s\n", QDir::toNativeSeparators(path).toLocal8Bit().constData(),
                why.toLocal8Bit().constData());
    std::fflush(stdout);
}

std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // A missing file is silently absent. A dangling link reports exists() as false, so the
    // isSymLink test still sends it on to be refused and reported.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QByteArray bytes;
    QString error;
    if (!readRegularFile(path, maxBytes, bytes, &error)) {
        reportIgnored(path, error);
        return std::nullopt;
    }
    return bytes;
}

std::optional<ScaleEnvironment> readScale(const QString &path)
{
    const auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    const auto percent = decodeScale(*bytes);
    if (!percent)
        return std::nullopt;
    if (!scaleInRange(*percent)) {
        reportIgnored(path,
                      QStringLiteral("a scale of %1 % is outside %2-%3 %")
                          .arg(*percent)
                          .arg(MinScalePercent)
                          .arg(MaxScalePercent));
        return std::nullopt;
    }
    return scaleEnvironment(*percent);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Documents is often missing on Linux; without it nothing would ever be remembered.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // commitSaveFile is called only after every byte was written; otherwise the QSaveFile is
    // discarded unchanged.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        commitSaveFile(file);
}

} // namespace SettingsFiles
