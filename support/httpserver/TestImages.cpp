/*
 * Builds image bytes for tests: Qt-encoded copies of QImages, seeded noise, and two files whose
 * headers declare sizes far beyond what they hold. hugePng writes the PNG signature and every
 * chunk itself through appendChunk, deflating one repeated row at a time, while jpegClaiming lets
 * Qt encode a tiny JPEG and then overwrites the dimensions in its frame header.
 */
#include "TestImages.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

namespace TestImages {

QByteArray png(const QImage &image)
{
    return encoded(image, "PNG");
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so whatever save produces is what gets returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A generator seeded this way repeats its sequence, so equal seeds give identical pixels.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

static void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    char word[4];
    // The PNG chunk layout: a big-endian data length, then the four-letter type and the data, then
    // a CRC computed over type and data but not over the length.
    qToBigEndian<quint32>(quint32(data.size()), word);
    out.append(word, 4);
    QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
        word);
    out.append(word, 4);
}

QByteArray hugePng(int width, int height, bool pixels)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // The 13 IHDR bytes: width, height, depth 8, colour type 0; compression, filter and interlace
    // stay 0.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 0; // grey
    appendChunk(out, "IHDR", header);
    // Without pixels, the data stops after the first row: the header still declares it all.
    const int rows = pixels ? height : 1;
    z_stream z {};
    // Runs of one grey: run-length matching finds them at a fraction of level 9's cost.
    deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_RLE);
    QByteArray line(width + 1, '\x40'); // dark grey
    line[0] = 0; // the row's filter: none
    QByteArray compressed;
    QByteArray buffer(1 << 16, '\0');
    // One pass more than there are rows: that last pass feeds no input and only finishes the
    // stream.
    for (int y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        z.next_in = reinterpret_cast<Bytef *>(last ? nullptr : line.data());
        z.avail_in = last ? 0 : uInt(line.size());
        // A completely filled output buffer may mean more output is waiting, so draining goes on
        // until deflate leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer.constData(), buffer.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Split into IDAT chunks of at most 1 MiB; for example, 2.5 MiB of compressed data becomes
    // three chunks.
    for (int at = 0; at < compressed.size(); at += 1 << 20)
        appendChunk(out, "IDAT", compressed.mid(at, 1 << 20));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

QByteArray jpegClaiming(int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray jpeg = encoded(image, "JPEG");
    const int frame = jpeg.indexOf(QByteArray("\xff\xc0", 2)); // baseline frame header
    if (frame < 0)
        return QByteArray();
    // After the marker come a two-byte length and a one-byte precision, so the height sits at
    // offset 5 and the width at offset 7.
    qToBigEndian<quint16>(quint16(height), jpeg.data() + frame + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + frame + 7);
    return jpeg;
}

} // namespace TestImages
