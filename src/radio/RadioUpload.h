#pragma once

#include "PackageFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QObject;
class QNetworkReply;

// The radio takes files as one multipart/form-data POST to /upload.html with a single
// part named "file". Image uploads, package installs and the workbench's run step all
// go through here.
namespace RadioUpload {

inline constexpr char Boundary[] = "KeloStudioUploadBoundary";
inline constexpr char PngType[] = "image/png";
inline constexpr char OctetStreamType[] = "application/octet-stream";

// "multipart/form-data; boundary=KeloStudioUploadBoundary", unquoted.
QByteArray contentTypeHeader();

// The exact body: "--B" CRLF, the disposition line with the UTF-8 file name, the
// content type line, an empty line, the data, CRLF "--B--" CRLF.
QByteArray buildBody(const QString &fileName, const QByteArray &contentType,
                     const QByteArray &data);

// Why this upload cannot be sent, as a text for the user; empty when it can.
// Refused: a file name holding a quotation mark, a backslash or a control character
// (it would end or split the part's header line), and data holding a line that starts
// with the boundary, after CR LF, a bare LF or a bare CR (a multipart parser would cut
// the file there).
QString refusalReason(const QString &fileName, const QByteArray &data);

// Builds the body and POSTs it to http://address/upload.html with the given transfer
// time-out, which for Qt's inactivity time-out grows with the body (RadioReply's size
// budget): the radio answers only once it has stored the file. Returns the reply (owned by the caller, who connects its finished signal),
// or nullptr with *refusal set when refusalReason() objects; then nothing is sent.
QNetworkReply *post(QNetworkAccessManager *manager, const QString &address, const QString &fileName,
                    const QByteArray &contentType, const QByteArray &data, int timeoutMs,
                    QString *refusal = nullptr);

// An upload checked and built ahead of posting: both scan or copy the whole data, which for
// a package of many MB is work for a worker thread.
struct Prepared
{
    QString refusal; // why it cannot be sent; empty when it can
    QByteArray body; // the whole body when it can
};
Prepared prepare(const QString &fileName, const QByteArray &contentType, const QByteArray &data);

// Posts a prepared upload, as post() does; nullptr with *refusal set when it was refused.
QNetworkReply *post(QNetworkAccessManager *manager, const QString &address,
                    const Prepared &prepared, int timeoutMs, QString *refusal = nullptr);

// Reads the package at path and prepares its upload as fileName ("application/octet-stream"),
// all on a worker thread; done runs later on the thread of context, never once it is gone.
// The prepared body is empty unless the read succeeded.
void preparePackageLater(QObject *context, const QString &path, const QString &fileName,
                         std::function<void(const PackageFile::Read &, const Prepared &)> done);
// The same with the caller's way of reading the package, run on the worker thread.
void preparePackageLater(QObject *context, std::function<PackageFile::Read()> readPackage,
                         const QString &fileName,
                         std::function<void(const PackageFile::Read &, const Prepared &)> done);

} // namespace RadioUpload
