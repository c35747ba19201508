/*
 * Checks the multipart/form-data upload that RadioUpload builds and posts to the radio's
 * /upload.html route. Each test row posts through a fresh FakeRadio and QNetworkAccessManager made
 * in init(), then reads back the request the fake server recorded. That request is compared byte
 * for byte with expected bodies, or handed to Python's email parser through parseWithPython() as
 * an independent multipart reader. Refusals are checked through refusalReason() and through
 * post(), which must then return no reply and send nothing. The timing tests check that the
 * reply's inactivity time-out grows with the body size, and that endless answers end in an error.
 */
#include "FakeRadio.h"
#include "RadioApi.h"
#include "RadioReply.h"
#include "RadioUpload.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Parses what the fake radio received with Python's email package, which knows nothing
// of our builder, and reports what a multipart reader sees in it.
static const char *const ParseScript = R"PY(
import sys, json, hashlib
from email.parser import BytesParser
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = BytesParser(policy=policy.HTTP).parsebytes(raw)
out = {'multipart': msg.is_multipart(), 'defects': len(msg.defects), 'parts': 0}
if msg.is_multipart():
    parts = list(msg.iter_parts())
    out['parts'] = len(parts)
    p = parts[0]
    payload = p.get_payload(decode=True) or b''
    out.update({
        'name': p.get_param('name', header='content-disposition'),
        'filename': p.get_filename(),
        'type': p.get_content_type(),
        'sha256': hashlib.sha256(payload).hexdigest(),
        'size': len(payload),
        'partDefects': len(p.defects),
    })
print(json.dumps(out))
)PY";

// A literal with embedded NUL bytes, whole.
template<int N> static QByteArray literal(const char (&text)[N])
{
    // N counts the terminating NUL, so N - 1 keeps every byte before it, while QByteArray(const
    // char *) alone would stop at the first embedded NUL; literal("\x89PNG\0\r\n") has N = 8 and
    // gives 7 bytes, not 4.
    return QByteArray(text, N - 1);
}

// Each X_data/X slot pair is a Qt data-driven test: X runs once per row, and init() runs before
// every row, so each row starts with an empty request log.
class RadioUploadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void parsedByEmailPackage_data();
    void parsedByEmailPackage();
    void goldenBytes_data();
    void goldenBytes();
    void refused_data();
    void refused();
    void otherNamesGoThrough_data();
    void otherNamesGoThrough();
    void failuresReachTheCaller();
    void storingKeepsTheSizeBudget_data();
    void storingKeepsTheSizeBudget();
    void answerFloodsAreCut_data();
    void answerFloodsAreCut();

private:
    FakeRequest postAndWait(const QString &name, const QByteArray &type, const QByteArray &data);
    QJsonObject parseWithPython(const FakeRequest &request);
    QJsonObject parseWithPython(const QByteArray &contentType, const QByteArray &body);

    // Replaced by init() before every row; parented to the test object, so the last one is freed
    // with it.
    FakeRadio *radio = nullptr;
    QNetworkAccessManager *manager = nullptr;
    // Holds the body file that parseWithPython() rewrites on each call; initTestCase() checks that
    // the directory was created.
    QTemporaryDir dir;
};

void RadioUploadTest::initTestCase()
{
    TestSupport::unsetProxies();
    QVERIFY(dir.isValid());
}

void RadioUploadTest::init()
{
    // Deleting before recreating keeps one server and one manager per row; on the first run both
    // pointers are null and delete does nothing.
    delete radio;
    delete manager;
    radio = new FakeRadio(this);
    QVERIFY(radio->listen());
    // The upload route answers a plain OK unless a test sets another response.
    radio->setResponse("/upload.html", FakeResponse::text("OK"));
    manager = new QNetworkAccessManager(this);
}

FakeRequest RadioUploadTest::postAndWait(const QString &name, const QByteArray &type,
                                         const QByteArray &data)
{
    // Preset to a non-empty text so the check below can tell whether an accepted post cleared it;
    // the test expects post() to leave it empty whenever it returns a reply.
    QString refusal = "unset";
    QNetworkReply *reply = RadioUpload::post(manager, radio->address(), name, type, data,
                                             RadioApi::TransferTimeoutMs, &refusal);
    // A refusal returns a default FakeRequest, whose empty method and target make the caller's
    // comparisons fail after this warning.
    if (!reply) {
        qWarning() << "refused:" << refusal;
        return FakeRequest();
    }
    if (!refusal.isEmpty())
        qWarning() << "accepted but refusal text set";
    // Problems are only warned about here; the callers' comparisons on the returned request report
    // the failure itself.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        qWarning() << "upload did not finish";
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "upload failed:" << reply->errorString();
    reply->deleteLater();
    // Only the last request to the route is returned; since init() gives each row a new radio, it
    // is this row's upload.
    const QList<FakeRequest> got = radio->requestsFor("/upload.html");
    return got.isEmpty() ? FakeRequest() : got.last();
}

QJsonObject RadioUploadTest::parseWithPython(const FakeRequest &request)
{
    // The HTTP head the parser needs is the Content-Type the radio received.
    return parseWithPython(request.header("Content-Type"), request.body);
}

QJsonObject RadioUploadTest::parseWithPython(const QByteArray &contentType, const QByteArray &body)
{
    // The same file is truncated and rewritten on each call, with a minimal head of just
    // Content-Type and a blank line, so the email parser sees the body as a message carrying its
    // boundary parameter.
    const QString path = dir.filePath("received.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QJsonObject();
    file.write("Content-Type: " + contentType + "\r\n\r\n");
    file.write(body);
    file.close();
    QProcess python;
    // The script runs through python3 -c with the file path as its argument; a time-out, a
    // non-zero exit or output that is not a JSON object gives an empty object, which every caller
    // checks first.
    python.start("python3", {"-c", QString::fromLatin1(ParseScript), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void RadioUploadTest::parsedByEmailPackage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");

    // 200 KiB from a fixed seed: the same bytes on every run, with CR, LF and dashes spread
    // through them.
    QByteArray random(200 * 1024, '\0');
    QRandomGenerator gen(7);
    for (char &c : random)
        c = char(gen.bounded(256));
    // Line ends of every kind inside the file must survive, including one right
    // before the closing delimiter.
    const QByteArray lineEnds = "a\r\nb\nc\rd\r\n\r\n--Kelo\r\n-- x\r\r\n";

    QTest::newRow("binary package")
        << "Clock.app" << QByteArray(RadioUpload::OctetStreamType) << random;
    QTest::newRow("image") << "upload.png" << QByteArray(RadioUpload::PngType)
                           << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Non-ASCII names go out as raw UTF-8 inside the quoted filename, and the parser must give
    // them back unchanged.
    QTest::newRow("non-ASCII name") << QString::fromUtf8("Ünïcødé 名前 ✓.kbm")
                                    << QByteArray(RadioUpload::OctetStreamType) << random.left(999);
    QTest::newRow("spaces and punctuation")
        << "my app (v2); x=1, 100%&'y'.app" << QByteArray(RadioUpload::OctetStreamType)
        << QByteArray("data");
    QTest::newRow("line ends in data")
        << "lines.app" << QByteArray(RadioUpload::OctetStreamType) << lineEnds;
    // Only a delimiter at the start of a line cuts a part; elsewhere the text is data.
    QTest::newRow("boundary text mid-line")
        << "mid.app" << QByteArray(RadioUpload::OctetStreamType)
        << QByteArray("abc--KeloStudioUploadBoundary--\r\nKeloStudioUploadBoundary");
    // Empty data still has to form one part of size zero.
    QTest::newRow("empty data") << "empty.app" << QByteArray(RadioUpload::OctetStreamType)
                                << QByteArray();
}

void RadioUploadTest::parsedByEmailPackage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);

    const FakeRequest got = postAndWait(name, type, data);
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.target, QByteArray("/upload.html"));
    // The boundary is fixed for every upload, which is why refusalReason() must reject data that
    // holds it at a line start.
    QCOMPARE(got.header("Content-Type"),
             QByteArray("multipart/form-data; boundary=KeloStudioUploadBoundary"));
    // Content-Length must equal the body the radio read, so no byte was added or lost on the way.
    QCOMPARE(got.header("Content-Length").toLongLong(), qint64(got.body.size()));

    const QJsonObject parsed = parseWithPython(got);
    QVERIFY2(!parsed.isEmpty(), "python could not parse the body");
    QCOMPARE(parsed["multipart"].toBool(), true);
    // Exactly one part and no defects, then its name, filename, type, size and SHA-256 must all
    // match what was posted.
    QCOMPARE(parsed["parts"].toInt(), 1);
    QCOMPARE(parsed["defects"].toInt(), 0);
    QCOMPARE(parsed["partDefects"].toInt(), 0);
    QCOMPARE(parsed["name"].toString(), QString("file"));
    QCOMPARE(parsed["filename"].toString(), name);
    QCOMPARE(parsed["type"].toString(), QString::fromLatin1(type));
    QCOMPARE(parsed["size"].toInt(), data.size());
    QCOMPARE(
        parsed["sha256"].toString(),
        QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
}

void RadioUploadTest::goldenBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("image") << "upload.png" << QByteArray("image/png") << literal("\x89PNG\0\r\n")
                           << literal("--KeloStudioUploadBoundary\r\n"
                                      "Content-Disposition: form-data; name=\"file\"; "
                                      "filename=\"upload.png\"\r\n"
                                      "Content-Type: image/png\r\n"
                                      "\r\n"
                                      "\x89PNG\0\r\n"
                                      "\r\n--KeloStudioUploadBoundary--\r\n");
    // Empty data leaves three CR LF in a row after the content type line.
    QTest::newRow("empty, UTF-8 name")
        << QString::fromUtf8("é.kbm") << QByteArray("application/octet-stream") << QByteArray()
        << QByteArray("--KeloStudioUploadBoundary\r\n"
                      "Content-Disposition: form-data; name=\"file\"; filename=\"\xc3\xa9.kbm\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n\r\n"
                      "--KeloStudioUploadBoundary--\r\n");
}

void RadioUploadTest::goldenBytes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, body);

    // Compared twice, as built and as received, so the bytes must not change between building and
    // the socket.
    QCOMPARE(RadioUpload::buildBody(name, type, data), body);
    QCOMPARE(postAndWait(name, type, data).body, body);
}

void RadioUploadTest::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");

    const QByteArray ok = "fine";
    // A quotation mark would close the quoted filename early.
    QTest::newRow("quotation mark") << "a\"b.app" << ok;
    QTest::newRow("backslash") << "a\\b.app" << ok; // escapes the closing quote in some readers
    QTest::newRow("CR") << "a\rb.app" << ok;
    QTest::newRow("LF") << "a\nContent-Type: text/html.app" << ok;
    QTest::newRow("CR LF header injection") << "x.app\"\r\nX-Evil: 1\r\n" << ok;
    QTest::newRow("tab") << "a\tb.app" << ok;
    // Control characters, DEL and C1 codes such as U+0085 are refused too, not only the
    // line-ending ones.
    QTest::newRow("NUL") << QString(QChar(0)) + "a.app" << ok;
    QTest::newRow("DEL") << QString("a") + QChar(0x7f) + ".app" << ok;
    QTest::newRow("C1 next line") << QString("a") + QChar(0x85) + ".app" << ok;
    QTest::newRow("data starts with delimiter")
        << "a.app" << QByteArray("--KeloStudioUploadBoundary");
    QTest::newRow("delimiter line in data")
        << "a.app" << QByteArray("head\r\n--KeloStudioUploadBoundary\r\nmore");
    QTest::newRow("closing delimiter in data")
        << "a.app" << QByteArray("head\r\n--KeloStudioUploadBoundary--\r\n");
    // Refusal also covers a delimiter after a bare LF or bare CR, one followed by blanks, and one
    // that ends the data.
    QTest::newRow("delimiter line after a bare LF")
        << "a.app" << QByteArray("head\n--KeloStudioUploadBoundary\nmore");
    QTest::newRow("delimiter line after a bare CR")
        << "a.app" << QByteArray("head\r--KeloStudioUploadBoundary\rmore");
    QTest::newRow("delimiter with blanks after a bare LF")
        << "a.app" << QByteArray("head\n--KeloStudioUploadBoundary  \nmore");
    QTest::newRow("delimiter ends the data after a bare LF")
        << "a.app" << QByteArray("head\n--KeloStudioUploadBoundary");
}

void RadioUploadTest::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);

    // The reason must be a single line starting with "Cannot upload", and post() must report the
    // same text through its out-parameter.
    const QString reason = RadioUpload::refusalReason(name, data);
    QVERIFY(!reason.isEmpty());
    QVERIFY2(!reason.contains('\r') && !reason.contains('\n'), qPrintable(reason));
    QVERIFY(reason.startsWith("Cannot upload"));

    QString refusal;
    QNetworkReply *reply = RadioUpload::post(manager, radio->address(), name,
                                             RadioUpload::OctetStreamType, data, 5000, &refusal);
    QVERIFY(reply == nullptr);
    QCOMPARE(refusal, reason);
    // Give anything that did go out time to arrive.
    QTest::qWait(200);
    // The radio's whole request log stays empty, not only the upload route.
    QCOMPARE(radio->requests().size(), 0);

    // Refused data would indeed not arrive whole at a real multipart reader.
    if (name == QLatin1String("a.app")) {
        const QJsonObject parsed
            = parseWithPython(RadioUpload::contentTypeHeader(),
                              RadioUpload::buildBody(name, RadioUpload::OctetStreamType, data));
        QVERIFY2(!parsed.isEmpty(), "python could not parse the body");
        // Either the parser finds a part count other than one, or the one part has a different
        // size: the built body would not carry the data intact.
        QVERIFY(parsed["parts"].toInt() != 1 || parsed["size"].toInt() != data.size());
    }
}

void RadioUploadTest::otherNamesGoThrough_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Clock.app";
    QTest::newRow("apostrophe and semicolon") << "it's; ok.app";
    QTest::newRow("slash") << "a/b.app";
    QTest::newRow("emoji") << QString::fromUtf8("🚁 heli.kbm");
    QTest::newRow("right-to-left text") << QString::fromUtf8("שלום.app");
}

void RadioUploadTest::otherNamesGoThrough()
{
    QFETCH(QString, name);
    QCOMPARE(RadioUpload::refusalReason(name, "x"), QString());
    const QByteArray body = postAndWait(name, RadioUpload::OctetStreamType, "x").body;
    // The name appears between the quotes as its raw UTF-8 bytes, with no escaping, followed
    // directly by CR LF.
    QVERIFY(body.contains("filename=\"" + name.toUtf8() + "\"\r\n"));
}

void RadioUploadTest::failuresReachTheCaller()
{
    // An error status and a stalled radio both end as reply errors.
    radio->setResponse("/upload.html", FakeResponse::error(500, "nope"));
    // The 165 bytes of framing for the name a.app are the opening delimiter line (28), the
    // Content-Disposition line (63), the Content-Type line (40), the blank line (2) and the
    // closing delimiter (32); with "x" that is 166.
    QNetworkReply *reply = RadioUpload::post(manager, radio->address(), "a.app",
                                             RadioUpload::OctetStreamType, "x", 15000);
    QVERIFY(reply);
    // Qt's inactivity time-out is the upload's budget: 15 s and 1 s per 64 KiB of body (here
    // 166 bytes, 2 ms).
    QCOMPARE(reply->request().transferTimeout(), 15002);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    delete reply;

    radio->setResponse("/upload.html", FakeResponse::hang());
    reply = RadioUpload::post(manager, radio->address(), "a.app", RadioUpload::OctetStreamType, "x",
                              300);
    QVERIFY(reply);
    QSignalSpy stalled(reply, &QNetworkReply::finished);
    QVERIFY(stalled.wait(20000));
    // A 300 ms budget against a radio that never answers: Qt aborts the reply, which then reports
    // OperationCanceledError.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
}

void RadioUploadTest::storingKeepsTheSizeBudget_data()
{
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("silentMs"); // after the whole upload came; -1: never answers
    // For the first row, 4 MiB plus 165 bytes gives a budget of 500 + 4194469 × 1000 / 65536, that
    // is 500 + 64002 ms, about 64.5 s, so the 1.5 s pause fits well inside it.
    QTest::addColumn<int>("budgetMs"); // 0: the upload goes through
    // The radio stores 4 MiB for 1.5 s before it answers: three times the time-out, far
    // within the minute that 4 MiB may take at 64 KiB/s.
    QTest::newRow("4 MiB stored for 1.5 s") << 4 * 1024 * 1024 << 500 << 1500 << 0;
    // 64 KiB and the 165 bytes around them: 400 ms and 1002 ms.
    QTest::newRow("never answers: cut at the budget") << 65536 << 400 << -1 << 1402;
}

// A radio says nothing while it stores what it was sent: the upload is ended by its size
// budget, not by Qt's inactivity time-out as soon as the bare time-out has passed.
void RadioUploadTest::storingKeepsTheSizeBudget()
{
    QFETCH(int, dataBytes);
    QFETCH(int, timeoutMs);
    QFETCH(int, silentMs);
    QFETCH(int, budgetMs);
    // A negative silentMs picks a radio that never answers; otherwise it answers OK after that
    // delay.
    radio->setResponse("/upload.html",
                       silentMs < 0 ? FakeResponse::hang()
                                    : FakeResponse::text("OK").delayed(silentMs));
    const QByteArray data(dataBytes, 'u');
    QElapsedTimer clock;
    clock.start();
    QScopedPointer<QNetworkReply> reply(RadioUpload::post(
        manager, radio->address(), "a.app", RadioUpload::OctetStreamType, data, timeoutMs));
    QVERIFY(reply);
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    // Up to 90 s, which covers the first row's whole budget.
    QVERIFY(finished.wait(90000));
    const qint64 elapsed = clock.elapsed();
    // The radio received the whole body, the data plus 165 bytes of framing for "a.app", before
    // anything was cut.
    QCOMPARE(radio->requestsFor("/upload.html").value(0).body.size(), dataBytes + 165);
    if (budgetMs == 0) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // Success must come only after the radio's silence, so the reply was not ended by the bare
        // 500 ms.
        QVERIFY2(elapsed >= silentMs, qPrintable(QString::number(elapsed)));
        return;
    }
    // RadioReply::errorString() must turn the cut reply into this text; for the 1402 ms row the
    // accepted end time is 1331 ms up to but not including 3402 ms.
    QCOMPARE(RadioReply::errorString(reply.data()), QString("The radio did not answer in time"));
    // Qt's coarse timers may fire 5 % early.
    QVERIFY2(elapsed >= budgetMs * 95 / 100 && elapsed < budgetMs + 2000,
             qPrintable(QString::number(elapsed)));
}

void RadioUploadTest::answerFloodsAreCut_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("uploadBytes");
    QTest::newRow("chunked, small upload") << true << 1;
    QTest::newRow("chunked, 1 MiB upload") << true << 1024 * 1024;
    QTest::newRow("until the connection closes") << false << 1;
}

// The radio answers the upload with a flood at its link's pace, ten times: each answer is
// refused at 1 MiB, its connection closed, memory bounded.
void RadioUploadTest::answerFloodsAreCut()
{
    QFETCH(bool, chunked);
    QFETCH(int, uploadBytes);
    // The callback sets up the server it is handed with an endless answer, chunked or unframed,
    // sent at the paced link rate.
    ThreadedFakeRadio flooding([chunked](FakeRadio &r) {
        r.setResponse("/upload.html",
                      chunked ? FakeResponse::endlessChunked("OK") : FakeResponse::endless("OK"));
        r.setStreamPace(FakeHttpServer::WifiBytesPerSecond, FakeHttpServer::PacedWholeStream);
    });
    QVERIFY(flooding.isListening());
    const QByteArray data(uploadBytes, 'u');
    // The helper gets a factory that starts one upload per call, and the error each reply must end
    // with.
    checkFloodsAreCut(
        flooding,
        [&]() {
            return RadioUpload::post(manager, flooding.address(), "a.app",
                                     RadioUpload::OctetStreamType, data, 15000);
        },
        RadioReply::tooLarge);
    // A failure inside the helper stops the test here, before the count below adds a second,
    // misleading one.
    if (QTest::currentTestFailed())
        return;
    // The flooding radio must have received ten upload requests.
    QCOMPARE(flooding.countFor("/upload.html"), 10);
}

QTEST_GUILESS_MAIN(RadioUploadTest)
#include "tst_radioupload.moc"
