/*
 * Builds the requests to the AI service and reads its answers. Every request goes through
 * identified(), which adds its path and identification headers to one shared base URL. postOnce
 * sends a messages body from a device that cannot be rewound. boundReply watches a reply against a
 * size limit, an overall deadline and an idle timer, and reports the first overrun through a
 * callback. The parsers turn a JSON body into content blocks, an error text or usage figures; a
 * malformed body reads as nullopt, empty or zero.
 */
#include "AiServiceApi.h"

#include "ReplyReadLimit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cmath>

namespace AiServiceApi {

// The static is made on first use. It is returned by reference, so setBaseUrl and every later
// request share the one object.
static QUrl &base()
{
    static QUrl url(QStringLiteral("https://ai.varnek.com"));
    return url;
}

QUrl baseUrl()
{
    return base();
}

void setBaseUrl(const QUrl &url)
{
    base() = url;
}

static QNetworkRequest identified(const char *path, const QString &radioSerial)
{
    QUrl url = base();
    // The path is appended to whatever path the base already holds, so a base with a prefix keeps
    // it.
    url.setPath(url.path() + QLatin1String(path));
    QNetworkRequest req(url);
    req.setRawHeader(ClientAppHeader, ClientAppValue);
    // An empty serial sends no serial header at all, not an empty one.
    if (!radioSerial.isEmpty())
        req.setRawHeader(RadioSerialHeader, radioSerial.toUtf8());
    return req;
}

QNetworkRequest messagesRequest(const QString &radioSerial)
{
    QNetworkRequest req = identified(MessagesPath, radioSerial);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Zero turns off Qt's transfer time-out, so only boundReply's deadline and idle timer limit
    // the answer.
    req.setTransferTimeout(0); // a long answer may take minutes
    return req;
}

namespace {

// A body that can be read once: the network layer cannot rewind it to send it again.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(const QByteArray &bytes)
        : bytes(bytes)
    {
        // Opened at once, because the network layer reads only from an open device.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // Unread bytes of the array plus whatever QIODevice has buffered. For example, 1000 bytes
        // at offset 600 give 400 plus the buffer.
        return bytes.size() - offset + QIODevice::bytesAvailable();
    }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // At the end n is 0, which the reader takes as no more data; memcpy then copies nothing.
        const qint64 n = qMin(maxSize, qint64(bytes.size()) - offset);
        memcpy(data, bytes.constData() + offset, size_t(n));
        offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray bytes;
    qint64 offset = 0;
};

} // namespace

QNetworkReply *postOnce(QNetworkAccessManager *manager, QNetworkRequest request,
                        const QByteArray &body)
{
    // Unbuffered, with its length known, the body goes straight from the device.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *device = new OneShotBody(body);
    QNetworkReply *reply = manager->post(request, device);
    // As the reply's child, the device lives as long as the upload may read it and is deleted with
    // the reply.
    device->setParent(reply);
    return reply;
}

QNetworkRequest usageRequest(const QString &radioSerial)
{
    return identified(UsagePath, radioSerial);
}

void boundReply(QNetworkReply *reply, QObject *context, qint64 maxBytes, int deadlineMs, int idleMs,
                const std::function<void(ReplyOverrun)> &overrun)
{
    // Without both an answer could grow until memory runs out, or trickle on for ever. Qt
    // buffers a little past the limit, so that passing it is seen.
    ReplyReadLimit::keep(reply, maxBytes + ReplyReadLimit::Slack);
    // The timers are the reply's children and die with it. Their handlers run in context, so
    // watching ends when context is destroyed.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, context,
                     [overrun]() { overrun(ReplyOverrun::Deadline); });
    deadline->start(deadlineMs);
    // Started by the headers, restarted by every byte: an answer that announced itself and
    // then went silent would otherwise hold its reader for the whole deadline.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleMs);
    QObject::connect(idle, &QTimer::timeout, context, [overrun, deadline]() {
        // Once the deadline has stopped, because it fired, the size limit was passed or the reply
        // finished, the idle timer must not report a second overrun.
        if (!deadline->isActive())
            return;
        deadline->stop();
        overrun(ReplyOverrun::Idle);
    });
    // The idle timer starts only when headers arrive, so a service that is slow to answer at all
    // is bounded by the deadline alone.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, qOverload<>(&QTimer::start));
    const auto check = [reply, maxBytes, overrun, deadline, idle](qint64 received, qint64 total) {
        if (!deadline->isActive())
            return; // already given up
        idle->start();
        // Any of three signs trips the limit: bytes received, an announced total, or bytes waiting
        // unread. With a 16 MiB limit, a 20 MiB Content-Length trips it at the first progress
        // report; an unknown total of -1 never does.
        if (received > maxBytes || total > maxBytes || reply->bytesAvailable() > maxBytes) {
            deadline->stop();
            idle->stop();
            overrun(ReplyOverrun::Size);
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, context, check);
    // Qt reports progress at most every 100 ms, and none once the window is full and the
    // reading stops: what has arrived is checked as well.
    QObject::connect(reply, &QNetworkReply::readyRead, context, [check]() { check(0, 0); });
    // Both timers stop on finish, so neither fires after a complete answer.
    QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
}

static std::optional<QJsonObject> parseObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is an array or a scalar is refused just like text that fails to parse.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<MessagesAnswer> readMessagesAnswer(const QByteArray &body)
{
    const auto obj = parseObject(body);
    // Only a "content" array is required; a missing stop_reason reads as an empty string.
    if (!obj || !obj->value(QLatin1String("content")).isArray())
        return std::nullopt;
    MessagesAnswer answer;
    answer.content = obj->value(QLatin1String("content")).toArray();
    answer.stopReason = obj->value(QLatin1String("stop_reason")).toString();
    return answer;
}

std::optional<QList<ContentBlock>> parseMessagesAnswer(const QByteArray &body)
{
    const auto answer = readMessagesAnswer(body);
    if (!answer)
        return std::nullopt;
    QList<ContentBlock> blocks;
    for (const QJsonValue &v : answer->content) {
        // An entry that is not an object becomes an empty one, so it yields a block of empty
        // fields instead of being skipped.
        const QJsonObject b = v.toObject();
        ContentBlock block;
        block.type = b.value(QLatin1String("type")).toString();
        block.text = b.value(QLatin1String("text")).toString();
        block.id = b.value(QLatin1String("id")).toString();
        block.name = b.value(QLatin1String("name")).toString();
        block.input = b.value(QLatin1String("input")).toObject();
        blocks.append(block);
    }
    return blocks;
}

QString errorMessage(const QByteArray &body)
{
    const auto obj = parseObject(body);
    if (!obj)
        return QString();
    // A missing "error" or "message" yields an empty string, as does an unparsable body.
    return obj->value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
}

bool isQuotaExhausted(const QString &errorText)
{
    // A case-sensitive substring match against the fixed wording.
    return errorText.contains(QLatin1String(QuotaExhaustedWords));
}

static int tokenFigure(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Fractions and values outside int range count as 0: 1500.5 gives 0, 3e9 gives 0, 1500 gives
    // 1500. NaN fails the floor test, and infinity fails the range test.
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return 0;
    return static_cast<int>(d);
}

static qint64 wholeMilliseconds(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    // Clamped first: a cast of an out-of-range double is undefined.
    const double d = qBound(-9.0e18, v.toDouble(), 9.0e18);
    // Truncation goes toward zero: 1234.9 gives 1234, and -2.5 gives -2.
    return static_cast<qint64>(std::trunc(d));
}

Usage parseUsage(const QByteArray &body)
{
    // A malformed body becomes an empty object, so every field keeps its zero or empty default.
    const QJsonObject obj = parseObject(body).value_or(QJsonObject());
    Usage u;
    u.fourHourTokens = tokenFigure(obj.value(QLatin1String("fourHourTokens")));
    u.fourHourLimit = tokenFigure(obj.value(QLatin1String("fourHourLimit")));
    u.weekTokens = tokenFigure(obj.value(QLatin1String("weekTokens")));
    u.weekLimit = tokenFigure(obj.value(QLatin1String("weekLimit")));
    u.plan = obj.value(QLatin1String("plan")).toString();
    u.fourHourResetAt = wholeMilliseconds(obj.value(QLatin1String("fourHourResetAt")));
    return u;
}

} // namespace AiServiceApi
