/*
 * Turns elapsed time, answer text and images into what the chat panel shows, without a widget. The
 * busy text changes its word every three seconds. Long answers are cut into label-sized pieces at
 * line feeds or spaces, and long runs without white space get zero-width spaces, which
 * withoutBreakHints takes out again for a copy. Images, given as a QImage or as PNG bytes, are
 * capped in side and in PNG size; the byte form checks the size claimed in the header before
 * decoding and then goes the QImage way.
 */
#include "ChatPanelLogic.h"

#include "Theme.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace ChatPanelLogic {

QStringList busyWords()
{
    return {QStringLiteral("Thinking"),     QStringLiteral("Working"),
            QStringLiteral("Pondering"),    QStringLiteral("Tinkering"),
            QStringLiteral("Reticulating"), QStringLiteral("Cooking")};
}

QString busyText(qint64 elapsedMs)
{
    const QStringList words = busyWords();
    // At 7500 ms the index is 7500 / 3000 = 2, giving "Pondering... (7s)"; at 18000 ms the index
    // is 6 % 6 = 0, so the cycle starts again at "Thinking".
    const QString word = words.at(int((elapsedMs / 3000) % words.size()));
    return QStringLiteral("%1... (%2s)").arg(word).arg(elapsedMs / 1000);
}

AnswerParts splitFirstCodeBlock(const QString &text)
{
    const QString fence = QStringLiteral("```");
    const int open = text.indexOf(fence);
    // The close is searched only after the line feed that ends the opening fence line, so the
    // opening fence cannot count as its own close. For "a ```cpp\nx\n``` b" this gives the prose
    // "a  b" and the code "x".
    const int lineEnd = open < 0 ? -1 : text.indexOf(QLatin1Char('\n'), open);
    const int close = lineEnd < 0 ? -1 : text.indexOf(fence, lineEnd + 1);
    if (close < 0)
        return {text.trimmed(), QString()};
    return {(text.left(open) + text.mid(close + fence.size())).trimmed(),
            text.mid(lineEnd + 1, close - lineEnd - 1).trimmed()};
}

int pieceEnd(const QString &text, int start, int maxChars)
{
    const int size = int(text.size());
    if (size - start <= maxChars)
        return size;
    const int limit = start + maxChars;
    // A break is taken only in the second half of the window, so a line feed near the start cannot
    // leave a tiny piece. With start 0 and maxChars 2000, a line feed at 1500 ends the piece at
    // 1501, but one at 400 is passed over for a space or a hard cut.
    const int half = start + maxChars / 2;
    const int lineFeed = int(text.lastIndexOf(QLatin1Char('\n'), limit - 1));
    if (lineFeed >= half)
        return lineFeed + 1;
    const int space = int(text.lastIndexOf(QLatin1Char(' '), limit - 1));
    if (space >= half)
        return space + 1;
    // Ending at limit would split a surrogate pair when the character before it is a high
    // surrogate, so the piece ends one character earlier.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

QString breakableText(const QString &text)
{
    constexpr int LongRun = 30;
    QString out;
    int runStart = 0;
    const auto flush = [&](int end) {
        const QStringRef run = text.midRef(runStart, end - runStart);
        if (run.size() < LongRun) {
            out += run;
            return;
        }
        for (int i = 0; i < run.size(); ++i) {
            out += run.at(i);
            // No hint goes between a high surrogate and its low half, so a pair is never split.
            if (!run.at(i).isHighSurrogate())
                out += QChar(0x200B);
        }
    };
    for (int i = 0; i < text.size(); ++i) {
        // Each white-space character closes the current run and is copied unchanged. The final
        // flush after the loop handles the run at the end of the text.
        if (text.at(i).isSpace()) {
            flush(i);
            out += text.at(i);
            runStart = i + 1;
        }
    }
    flush(int(text.size()));
    return out;
}

QString withoutBreakHints(QString text)
{
    return text.remove(QChar(0x200B));
}

QByteArray spinnerSvg(int frame, int frameCount)
{
    // Frame 3 of 12 turns the arc by 90 degrees.
    const double angle = frame * 360.0 / frameCount;
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\" stroke=\"%2\" "
                          "stroke-width=\"3\" stroke-linecap=\"round\" stroke-dasharray=\"26 100\" "
                          "transform=\"rotate(%1 12 12)\"/></svg>")
        .arg(angle)
        .arg(Theme::Accent)
        .toUtf8();
}

static QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray attachmentPng(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    QImage capped = image;
    // The image is scaled into a 1568 x 1568 square keeping its aspect, so 3136 x 1000 becomes
    // 1568 x 500.
    if (image.width() > MaxAttachmentSide || image.height() > MaxAttachmentSide)
        capped = image.scaled(MaxAttachmentSide, MaxAttachmentSide, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    QByteArray png = encodePng(capped);
    QSize size = capped.size();
    while (png.size() > MaxAttachmentPngBytes && size.width() > 1 && size.height() > 1) {
        // PNG size follows the pixel count; aim a little under and always shrink a tenth.
        const double factor
            = qMin(0.9, 0.95 * std::sqrt(double(MaxAttachmentPngBytes) / double(png.size())));
        size = QSize(qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor)));
        png = encodePng(capped.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return png;
}

QByteArray attachmentPng(const QByteArray &png)
{
    QByteArray bytes = png; // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The header's size first: a few bytes may claim a picture of gigabytes.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()
        || qint64(size.width()) * size.height() > MaxDecodedPixels)
        return QByteArray();
    const QImage image = reader.read();
    // A picture is refused unless it decodes to exactly the size its header claimed.
    if (image.isNull() || image.size() != size)
        return QByteArray();
    return attachmentPng(image);
}

} // namespace ChatPanelLogic
