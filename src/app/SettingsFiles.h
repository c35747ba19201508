#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// The three tiny byte files in Documents: little-endian numbers, no header.
// A file of any other size than its own is treated as absent.
namespace SettingsFiles {

QString documentsPath();
QString scaleFilePath(); // 2 bytes: signed 16-bit display scale in percent
QString windowFilePath(); // 4 bytes: unsigned 16-bit width, then height
QString tabFilePath(); // 1 byte: unsigned 8-bit tab index

std::optional<qint16> decodeScale(const QByteArray &bytes);
std::optional<QSize> decodeWindowSize(const QByteArray &bytes);
std::optional<quint8> decodeTab(const QByteArray &bytes);

QByteArray encodeWindowSize(const QSize &size); // each side truncated to 16 bits
QByteArray encodeTab(int index); // low 8 bits

// The scale environment: 100 % turns on automatic scaling, anything else sets a factor.
struct ScaleEnvironment
{
    QByteArray name;
    QByteArray value;
};
ScaleEnvironment scaleEnvironment(qint16 percent);

// The scale a user can have: anything outside is ignored like a malformed file.
inline constexpr int MinScalePercent = 50;
inline constexpr int MaxScalePercent = 400;
bool scaleInRange(qint16 percent);

// The window's size for a stored one: no larger than the available screen (when known) and
// no smaller than the minimum, which wins where the two disagree.
QSize fittedWindowSize(const QSize &stored, const QSize &minimum, const QSize &available);

// Reads at most maxBytes + 1 bytes of a settings file, never waiting on it; empty optional
// when absent or not taken. A link, FIFO, folder or device is not taken, which is printed
// as one line on standard output.
std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes = 16);

// The scale file's environment, or none: absent, the wrong size, not taken, or a scale
// outside the range (printed as one line).
std::optional<ScaleEnvironment> readScale(const QString &path);
// Replaces the file, creating its folder first; silently does nothing when that fails.
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace SettingsFiles
