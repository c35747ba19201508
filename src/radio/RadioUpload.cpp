/*
 * Checks a file upload, builds its multipart/form-data body and POSTs it to the radio with its
 * reply bounded by RadioReply. prepare() joins refusalReason() and buildBody(): the body is built
 * only when no refusal was found, so a file name reaches the header unquoted only after it was
 * checked. Both post() overloads pass through the Prepared form, and preparePackageLater() does
 * the reading and preparing on a worker thread, handing both results to the caller's thread at the
 * end.
 */
#include "RadioUpload.h"

#include "OffThread.h"
#include "RadioApi.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace RadioUpload {

// A quotation mark would end the filename="..." value, a backslash is an escape inside a quoted
// header value, and a control character such as CR or LF would split the header line.
static bool breaksHeader(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
}

// The name as it may be shown in a message: whatever would break the header is
// replaced, so a CR or LF cannot reshape the status text either.
static QString printableName(const QString &fileName)
{
    QString out = fileName;
    for (QChar &c : out) {
        // Only control characters are swapped, each for U+FFFD; every other character of the name
        // is shown as it is.
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return out;
}

// Multipart readers take a bare LF or a bare CR for a line end as well as CR LF.
static bool startsALine(const QByteArray &data, const QByteArray &text)
{
    // Every occurrence is tried, resuming one past the last, so a first occurrence in mid-line
    // cannot hide a later one at a line start. Example: in "x\n--KeloStudioUploadBoundary" the
    // text is found at 2, after '\n', so the result is true. Position 0 counts as well, because
    // the body puts the data right after the part header's empty line.
    for (int at = data.indexOf(text); at >= 0; at = data.indexOf(text, at + 1)) {
        if (at == 0 || data.at(at - 1) == '\n' || data.at(at - 1) == '\r')
            return true;
    }
    return false;
}

QByteArray contentTypeHeader()
{
    return QByteArray("multipart/form-data; boundary=") + Boundary;
}

QByteArray buildBody(const QString &fileName, const QByteArray &contentType, const QByteArray &data)
{
    // The name is inserted as UTF-8 bytes with no quoting or escaping of its own.
    const QByteArray name = fileName.toUtf8();
    QByteArray body;
    // The 160 bytes cover the fixed text: two delimiters, the disposition and type lines and the
    // line ends.
    body.reserve(data.size() + name.size() + contentType.size() + 160);
    body.append("--").append(Boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"");
    body.append(name).append("\"\r\n");
    body.append("Content-Type: ").append(contentType).append("\r\n");
    body.append("\r\n");
    body.append(data);
    body.append("\r\n--").append(Boundary).append("--\r\n");
    return body;
}

QString refusalReason(const QString &fileName, const QByteArray &data)
{
    for (const QChar c : fileName) {
        if (breaksHeader(c))
            return QCoreApplication::translate(
                       "RadioUpload",
                       "Cannot upload \"%1\": the file name contains a quotation mark, a "
                       "backslash or a control character. Rename the file and try again.")
                .arg(printableName(fileName));
    }
    const QByteArray delimiter = QByteArray("--") + Boundary;
    // Only a delimiter at the start of a line is refused; the same text in mid-line leaves the
    // upload alone.
    if (startsALine(data, delimiter))
        return QCoreApplication::translate("RadioUpload",
                                           "Cannot upload \"%1\": the file contains a line "
                                           "starting with \"%2\", which would cut the upload "
                                           "short.")
            .arg(printableName(fileName), QString::fromLatin1(delimiter));
    return QString();
}

Prepared prepare(const QString &fileName, const QByteArray &contentType, const QByteArray &data)
{
    Prepared prepared;
    prepared.refusal = refusalReason(fileName, data);
    if (prepared.refusal.isEmpty())
        prepared.body = buildBody(fileName, contentType, data);
    return prepared;
}

QNetworkReply *post(QNetworkAccessManager *manager, const QString &address,
                    const Prepared &prepared, int timeoutMs, QString *refusal)
{
    if (refusal)
        *refusal = prepared.refusal;
    if (!prepared.refusal.isEmpty())
        return nullptr;
    QNetworkRequest request
        = RadioApi::request(address, QString::fromLatin1(RadioApi::UploadPath), timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentTypeHeader());
    // Example: a 30000 ms time-out with a 655360-byte body gives 30000 + 655360 * 1000 / 65536 =
    // 40000 ms, capped at INT_MAX; a time-out of 0 or less is passed on unchanged.
    request.setTransferTimeout(
        RadioReply::uploadTransferTimeoutMs(timeoutMs, prepared.body.size()));
    QNetworkReply *reply = manager->post(request, prepared.body);
    // The radio may take its time to store a large file: the deadline grows with it.
    RadioReply::bound(reply, RadioReply::Kind::Text, timeoutMs, prepared.body.size());
    return reply;
}

QNetworkReply *post(QNetworkAccessManager *manager, const QString &address, const QString &fileName,
                    const QByteArray &contentType, const QByteArray &data, int timeoutMs,
                    QString *refusal)
{
    return post(manager, address, prepare(fileName, contentType, data), timeoutMs, refusal);
}

void preparePackageLater(QObject *context, const QString &path, const QString &fileName,
                         std::function<void(const PackageFile::Read &, const Prepared &)> done)
{
    preparePackageLater(
        context, [path]() { return PackageFile::read(path); }, fileName, std::move(done));
}

void preparePackageLater(QObject *context, std::function<PackageFile::Read()> readPackage,
                         const QString &fileName,
                         std::function<void(const PackageFile::Read &, const Prepared &)> done)
{
    // Shared, because the worker fills both objects and the second lambda, run later on the
    // context's thread, reads the same ones.
    auto read = std::make_shared<PackageFile::Read>();
    auto prepared = std::make_shared<Prepared>();
    OffThread::run(
        context,
        [read, prepared, readPackage, fileName]() {
            *read = readPackage();
            // When the read fails, prepared stays default, with an empty refusal and an empty
            // body, so callers must check read.ok before posting.
            if (read->ok)
                *prepared = prepare(fileName, OctetStreamType, read->bytes);
            // Only the body goes on: the data would be held twice.
            read->bytes.clear();
        },
        [read, prepared, done]() { done(*read, *prepared); });
}

} // namespace RadioUpload
