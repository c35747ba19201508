// The conversation with the AI service: the request, Send, Stop, Clear, the answers and the
// tool-use loop.
#include "AssistantSession.h"

#include "AiServiceApi.h"
#include "AssistantTexts.h"
#include "ChatPanelLogic.h"
#include "ConversationLogic.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace ConversationLogic;

// The chat panel's texts, under the panel's name as they always were.
static QString panelText(const char *text, const char *disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("AiAssistantWidget", text, disambiguation, n);
}

static QString tooLargeText()
{
    return panelText("The request would be larger than the AI service accepts (32 MB). Remove some "
                     "images, or press Clear to start a new conversation.");
}

static QString tooManyImagesText(int count)
{
    return panelText("The request would carry %1 images; the AI service takes at most %2. Remove "
                     "some, or press Clear to start a new conversation.")
        .arg(count)
        .arg(MaxImagesPerRequest);
}

static QString overrunText(AiServiceApi::ReplyOverrun why, int deadlineMs, int idleMs)
{
    switch (why) {
    case AiServiceApi::ReplyOverrun::Deadline:
        return panelText("The AI service did not finish its answer within %n second(s).", nullptr,
                         deadlineMs / 1000);
    case AiServiceApi::ReplyOverrun::Idle:
        return panelText("The AI service stopped sending its answer for %n second(s); it was "
                         "dropped.",
                         nullptr, idleMs / 1000);
    case AiServiceApi::ReplyOverrun::Size:
        break;
    }
    return panelText("The AI service's answer is larger than %1 MB; it was dropped.")
        .arg(AiServiceApi::MaxMessagesAnswerBytes / (1024 * 1024));
}

AssistantSession::AssistantSession(QNetworkAccessManager *networkManager, QObject *parent)
    : QObject(parent)
    , networkManager(networkManager)
    , quota(new UsageQuota(networkManager, this))
    , nextCallTimer(new QTimer(this))
{
    // Each call in a turn of the event loop of its own: the window answers between calls, and
    // a host that answers inside the emit never nests one call in the next.
    nextCallTimer->setSingleShot(true);
    nextCallTimer->setInterval(0);
    connect(nextCallTimer, &QTimer::timeout, this, &AssistantSession::processNextToolCall);
    picturePool.setMaxThreadCount(1);
}

AssistantSession::~AssistantSession()
{
    // Replies are children of the session; they must not call back into a half-destroyed one.
    // The quota's replies are its own.
    for (QNetworkReply *reply :
         findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly)) {
        reply->disconnect(this);
        reply->abort();
    }
}

QString AssistantSession::systemPrompt() const
{
    return AssistantTexts::systemPrompt();
}

QJsonArray AssistantSession::toolDefinitions() const
{
    return AssistantTexts::toolDefinitions();
}

QByteArray AssistantSession::requestBody(const QList<ChatMessage> &messages)
{
    return bodyWriter.write(messages, systemPrompt(), toolDefinitions());
}

void AssistantSession::setBusy(bool on)
{
    busy = on;
    emit busyChanged(on);
}

void AssistantSession::endTurnWithError(const QString &message)
{
    setBusy(false);
    emit errorOccurred(message);
}

void AssistantSession::sendRequest()
{
    const int images = imageCount(conversation);
    if (images > MaxImagesPerRequest) {
        endTurnWithError(tooManyImagesText(images));
        return;
    }
    const QByteArray body = requestBody(conversation);
    if (body.size() > AssistantRequest::MaxBodyBytes) {
        endTurnWithError(tooLargeText());
        return;
    }
    postBody(body);
}

void AssistantSession::postBody(const QByteArray &body)
{
    currentReply
        = AiServiceApi::postOnce(networkManager, AiServiceApi::messagesRequest(serial), body);
    currentReply->setParent(this);
    connect(currentReply, &QNetworkReply::finished, this, &AssistantSession::onReplyFinished);
    QNetworkReply *reply = currentReply;
    const int deadlineMs = messagesDeadlineMs;
    const int idleMs = idleTimeoutMs;
    AiServiceApi::boundReply(reply, this, AiServiceApi::MaxMessagesAnswerBytes, deadlineMs, idleMs,
                             [this, reply, deadlineMs, idleMs](AiServiceApi::ReplyOverrun why) {
                                 if (reply != currentReply)
                                     return;
                                 currentReply = nullptr;
                                 reply->disconnect(this);
                                 reply->abort();
                                 reply->deleteLater();
                                 endTurnWithError(overrunText(why, deadlineMs, idleMs));
                             });
}

void AssistantSession::setReplyDeadlines(int messagesMs, int usageMs, int idleMs)
{
    messagesDeadlineMs = messagesMs;
    idleTimeoutMs = idleMs;
    quota->setReplyDeadlines(usageMs, idleMs);
}

QString AssistantSession::send(const QJsonValue &content)
{
    QList<ChatMessage> next = conversation;
    QJsonArray collected = toolResults;
    for (const QJsonValue &v : qAsConst(notRunResults))
        collected.append(v);
    appendUserContent(next, content, collected, QLatin1String(NotRunStopped));
    const int imagesInRequest = imageCount(next);
    if (imagesInRequest > MaxImagesPerRequest)
        return tooManyImagesText(imagesInRequest);
    const QByteArray body = requestBody(next);
    // Nothing is lost: the caller keeps the text and the images for the user to trim.
    if (body.size() > AssistantRequest::MaxBodyBytes)
        return tooLargeText();

    conversation = next;
    toolSteps = 0;
    stopRequested = false;
    setBusy(true);
    postBody(body);
    return QString();
}

void AssistantSession::stop()
{
    stopRequested = true;
    if (!currentReply)
        return; // a running tool is not cancelled: the turn stops at its answer
    QNetworkReply *reply = currentReply;
    currentReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    endTurnWithError(panelText("Stopped."));
}

bool AssistantSession::clear()
{
    if (isWaiting())
        return false;
    conversation.clear();
    bodyWriter.clear();
    return true;
}

void AssistantSession::rememberBlock(const QJsonObject &block, const QByteArray &json)
{
    bodyWriter.remember(block, json);
}

void AssistantSession::forgetBlock(const QJsonObject &block)
{
    bodyWriter.forget(block);
}

QStringList AssistantSession::toolNames() const
{
    QStringList names;
    for (const QJsonValue &tool : toolDefinitions())
        names.append(tool.toObject().value(QStringLiteral("name")).toString());
    return names;
}

void AssistantSession::onReplyFinished()
{
    QNetworkReply *reply = currentReply;
    currentReply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (stopRequested) {
        endTurnWithError(panelText("Stopped."));
        return;
    }

    ReplyFacts facts;
    facts.failed = reply->error() != QNetworkReply::NoError;
    facts.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The network layer would have sent the same request again: it is not, and this says why.
    facts.transportError = reply->error() == QNetworkReply::ContentReSendError
        ? panelText("The connection to the AI service was lost before it answered; the request was "
                    "not sent again.")
        : reply->errorString();
    facts.body = reply->readAll();
    const ReplyOutcome outcome = readReply(facts);
    if (!outcome.success) {
        if (outcome.quotaExhausted)
            emit quotaExhausted(true);
        endTurnWithError(outcome.errorText);
        return;
    }

    emit quotaExhausted(false);
    quota->fetchQuotaUsage();
    // Stored as the service sent it, a faulty block would make every later request fail.
    const KeptAnswer kept = keptAnswer(outcome.content, toolUseIds(conversation), toolNames());
    if (kept.content.isEmpty()) {
        endTurnWithError(
            panelText("The AI service sent an answer without anything the program can use."));
        return;
    }
    conversation.append({QStringLiteral("assistant"), kept.content});
    const QString text = extractTextBlocks(kept.content);
    if (!text.isEmpty())
        emit answerReceived(text);

    QList<QJsonObject> calls = toolUseBlocks(kept.content);
    toolResults = QJsonArray();
    notRunResults = QJsonArray();
    modelNotes = kept.notes;
    if (calls.isEmpty() && modelNotes.isEmpty()) {
        setBusy(false);
        return;
    }
    if (toolSteps++ >= MaxToolSteps) {
        modelNotes.clear();
        endTurnWithError(
            panelText(
                "Stopped after %1 steps without finishing - ask me to continue if I'm not done.")
                .arg(MaxToolSteps));
        return;
    }
    const auto answerNotRun = [this](const QList<QJsonObject> &left, const char *why) {
        for (const QJsonObject &call : left)
            notRunResults.append(AssistantRequest::toolResultBlock(
                call.value(QStringLiteral("id")).toString(), QLatin1String(why)));
    };
    int overBound = 0;
    if (outcome.stopReason == QLatin1String("max_tokens")) {
        // The last call may be cut off mid-input (a cut write_file would truncate a file):
        // none of them runs, and the model is told why.
        answerNotRun(calls, NotRunCutOff);
        calls.clear();
    } else if (calls.size() > MaxToolCallsPerAnswer) {
        // Every call still gets its result, or the next request would be refused.
        overBound = int(calls.size()) - MaxToolCallsPerAnswer;
        answerNotRun(calls.mid(MaxToolCallsPerAnswer), NotRunTooMany);
        calls = calls.mid(0, MaxToolCallsPerAnswer);
    }
    pendingToolCalls = calls;
    stepRunning = true;
    callOut = false;
    emit toolStepStarted(int(pendingToolCalls.size()), overBound);
    processNextToolCall();
}

void AssistantSession::processNextToolCall()
{
    if (!stepRunning || callOut || preparingResult)
        return;
    if (stopRequested) {
        // The results collected so far stay in toolResults: the next Send answers the open
        // calls with them.
        for (const QJsonValue &v : qAsConst(notRunResults))
            toolResults.append(v);
        notRunResults = QJsonArray();
        pendingToolCalls.clear();
        modelNotes.clear();
        stepRunning = false;
        endTurnWithError(panelText("Stopped."));
        return;
    }
    if (pendingToolCalls.isEmpty()) {
        finishToolStep();
        return;
    }
    const QJsonObject call = pendingToolCalls.first();
    callOut = true;
    emit toolCallRequested(call.value(QStringLiteral("id")).toString(),
                           call.value(QStringLiteral("name")).toString(),
                           call.value(QStringLiteral("input")).toObject());
}

void AssistantSession::scheduleNextToolCall()
{
    nextCallTimer->start();
}

void AssistantSession::finishToolStep()
{
    stepRunning = false;
    thinScreenshots(conversation);
    QJsonArray message = toolResults;
    for (const QJsonValue &v : qAsConst(notRunResults))
        message.append(v);
    for (const QString &note : qAsConst(modelNotes))
        message.append(AssistantRequest::textBlock(note));
    toolResults = QJsonArray();
    notRunResults = QJsonArray();
    modelNotes.clear();
    conversation.append({QStringLiteral("user"), message});
    sendRequest();
}

void AssistantSession::handleToolResult(const QString &toolUseId, const QString &text,
                                        const QByteArray &image)
{
    // Only the call last emitted is answered; anything else would send a stray request.
    if (!callOut || pendingToolCalls.isEmpty()
        || pendingToolCalls.first().value(QStringLiteral("id")).toString() != toolUseId)
        return;
    pendingToolCalls.removeFirst();
    callOut = false;
    if (image.isEmpty()) {
        addToolResult(toolUseId, text, QByteArray());
        return;
    }
    prepareScreenshot(toolUseId, text, image);
}

void AssistantSession::addToolResult(const QString &toolUseId, const QString &text,
                                     const QByteArray &png)
{
    toolResults.append(AssistantRequest::toolResultBlock(toolUseId, text, png));
    scheduleNextToolCall();
}

// A tool's picture goes to the service shrunk as a dropped one is: a radio's 12 MB screenshot,
// or one trailed by other bytes, would make this request and every later one fail.
void AssistantSession::prepareScreenshot(const QString &toolUseId, const QString &text,
                                         const QByteArray &image)
{
    preparingResult = true;
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, toolUseId, text]() {
        const QByteArray png = watcher->result();
        watcher->deleteLater();
        preparingResult = false;
        if (png.isEmpty()) {
            addToolResult(toolUseId,
                          text
                              + QStringLiteral("\n[The picture was left out: it is not a "
                                               "PNG image that could be read.]"),
                          QByteArray());
            return;
        }
        // The request of this step carries the user's pictures and this step's.
        if (userImageCount(conversation) + imageCount(toolResults) >= MaxImagesPerRequest) {
            addToolResult(toolUseId,
                          text
                              + QStringLiteral("\n[The picture was left out: one request "
                                               "carries at most %1 images.]")
                                    .arg(MaxImagesPerRequest),
                          QByteArray());
            return;
        }
        addToolResult(toolUseId, text, png);
    });
    watcher->setFuture(QtConcurrent::run(
        &picturePool, [image]() { return ChatPanelLogic::attachmentPng(image); }));
}

void AssistantSession::setRadioSerial(const QString &radioSerial)
{
    serial = radioSerial;
    quota->setRadioSerial(radioSerial);
}
