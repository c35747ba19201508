#pragma once

#include "AiServiceApi.h"
#include "AssistantRequest.h"
#include "UsageQuota.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One conversation with the maker's AI service, without a widget: the requests, Stop, the
// tool loop (the model's calls go out one at a time through toolCallRequested and come back
// through handleToolResult, each in a turn of the event loop of its own) and the step limit.
// The radio's usage quota is its UsageQuota, asked again after every good answer. The chat
// panel shows what their signals say.
class AssistantSession : public QObject
{
    Q_OBJECT
public:
    explicit AssistantSession(QNetworkAccessManager *networkManager, QObject *parent = nullptr);
    ~AssistantSession() override;

    QString systemPrompt() const;
    QJsonArray toolDefinitions() const;

    // Sends the user's content (a string, or an array of blocks) as the next turn. Returns why
    // it cannot go (too many images, too large) and then changes nothing; empty: sent.
    QString send(const QJsonValue &content);
    // Ends the turn at once while a request is out; a running tool is not cancelled: the turn
    // stops at its answer.
    void stop();
    // Forgets the conversation; false while a turn is out (a request or a tool call).
    bool clear();

    // The owner's answer to the call last emitted by toolCallRequested, exactly once, at once
    // or later; an id that is not the pending call is ignored.
    void handleToolResult(const QString &toolUseId, const QString &text, const QByteArray &image);

    bool isBusy() const { return busy; }
    // A request is out, or a tool step runs (a call out, a result being prepared).
    bool isWaiting() const { return currentReply || stepRunning; }
    const QList<ChatMessage> &messages() const { return conversation; }

    // A block whose request text was written elsewhere (a dropped picture, off the GUI thread).
    void rememberBlock(const QJsonObject &block, const QByteArray &json);
    void forgetBlock(const QJsonObject &block);

    // Empty: no radio. The quota fetches the usage for a serial.
    void setRadioSerial(const QString &serial);
    QString radioSerial() const { return serial; }
    UsageQuota *usageQuota() const { return quota; }

    // How long a messages answer may take in all, in ms.
    int messagesReplyDeadline() const { return messagesDeadlineMs; }
    // How long an answer whose headers came may then send nothing, in ms.
    int replyIdleTimeout() const { return idleTimeoutMs; }
    // The usage answer's bounds go to the quota.
    void setReplyDeadlines(int messagesMs, int usageMs, int idleMs = AiServiceApi::IdleTimeoutMs);

signals:
    void busyChanged(bool busy);
    // The turn ended with this error (after busyChanged(false)).
    void errorOccurred(const QString &message);
    // The text blocks of an answer, when it has any.
    void answerReceived(const QString &text);
    // An answer's calls are about to run: calls of them (at most MaxToolCallsPerAnswer),
    // and notRun past that bound, answered "not run" at once.
    void toolStepStarted(int calls, int notRun);
    void toolCallRequested(const QString &toolUseId, const QString &toolName,
                           const QJsonObject &input);
    // True when the service refused for the radio's quota, false at every good answer.
    void quotaExhausted(bool exhausted);

private:
    void setBusy(bool on);
    void endTurnWithError(const QString &message);
    QByteArray requestBody(const QList<ChatMessage> &messages);
    void sendRequest();
    void postBody(const QByteArray &body);
    void onReplyFinished();
    void processNextToolCall();
    void scheduleNextToolCall();
    void finishToolStep();
    void addToolResult(const QString &toolUseId, const QString &text, const QByteArray &png);
    void prepareScreenshot(const QString &toolUseId, const QString &text, const QByteArray &image);
    QStringList toolNames() const;

    QNetworkAccessManager *networkManager;
    QNetworkReply *currentReply = nullptr;
    QString serial;
    UsageQuota *quota;
    QList<ChatMessage> conversation;
    AssistantRequest::BodyWriter bodyWriter;
    QList<QJsonObject> pendingToolCalls; // to run, in order; the first is out when callOut
    QJsonArray toolResults;
    QJsonArray notRunResults; // the calls past the bound, sent after toolResults
    bool stepRunning = false;
    bool callOut = false;
    bool preparingResult = false; // a picture of a result is being shrunk off the GUI thread
    QTimer *nextCallTimer;
    QThreadPool picturePool;
    QStringList modelNotes; // why calls of the last answer were left out, for the model
    int toolSteps = 0;
    int messagesDeadlineMs = AiServiceApi::MessagesDeadlineMs;
    int idleTimeoutMs = AiServiceApi::IdleTimeoutMs;
    bool stopRequested = false;
    bool busy = false;
};
