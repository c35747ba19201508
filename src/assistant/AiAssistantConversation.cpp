// Send, Stop and Clear, and the session's turn shown as bubbles, buttons and status; the
// quota's signals go to AiAssistantQuota.cpp.
#include "AiAssistantWidget.h"

#include "ChatPanelLogic.h"
#include "ConversationLogic.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

void AiAssistantWidget::connectSession()
{
    // Uses upgradeButton and the session's quota, so it must run after buildPanel, as the
    // constructor does.
    connect(session, &AssistantSession::busyChanged, this, &AiAssistantWidget::setBusy);
    connect(session, &AssistantSession::errorOccurred, this, &AiAssistantWidget::appendErrorBubble);
    connect(session, &AssistantSession::answerReceived, this,
            &AiAssistantWidget::startTypingReveal);
    // Each tool step resets the grouping: every step shows its own first ToolBubblesPerAnswer
    // calls as separate bubbles and starts a new grouped label after that.
    connect(session, &AssistantSession::toolStepStarted, this, [this](int, int notRun) {
        stepCallsShown = 0;
        groupedCallsLabel = nullptr;
        if (notRun > 0)
            appendToolBubble(tr("%n more tool call(s) of this answer not run: one answer runs at "
                                "most %1.",
                                nullptr, notRun)
                                 .arg(ConversationLogic::MaxToolCallsPerAnswer));
    });
    connect(session, &AssistantSession::toolCallRequested, this,
            [this](const QString &id, const QString &name, const QJsonObject &callInput) {
                showToolCall(ConversationLogic::toolBubbleText(name, callInput));
                // Emitted after the bubble is shown so the outside can run the tool; its result
                // comes back through handleToolResult.
                emit toolCallRequested(id, name, callInput);
            });
    connect(session, &AssistantSession::quotaExhausted, upgradeButton, &QWidget::setVisible);
    const UsageQuota *quota = session->usageQuota();
    connect(quota, &UsageQuota::usageReceived, this, &AiAssistantWidget::onUsageReceived);
    connect(quota, &UsageQuota::limitCountdown, this, &AiAssistantWidget::onLimitCountdown);
}

QString AiAssistantWidget::systemPrompt() const
{
    return session->systemPrompt();
}

QJsonArray AiAssistantWidget::toolDefinitions() const
{
    return session->toolDefinitions();
}

void AiAssistantWidget::setReplyDeadlines(int messagesMs, int usageMs, int idleMs)
{
    session->setReplyDeadlines(messagesMs, usageMs, idleMs);
}

void AiAssistantWidget::showToolCall(const QString &text)
{
    // A widget per call would make the chat, and every later layout of it, grow with an
    // answer of thousands of calls.
    if (++stepCallsShown <= ToolBubblesPerAnswer) {
        appendToolBubble(text);
        return;
    }
    const QString grouped = tr("...and %n more tool call(s); the latest: %1", nullptr,
                               stepCallsShown - ToolBubblesPerAnswer)
                                .arg(text);
    if (!groupedCallsLabel) {
        groupedCallsLabel = appendToolBubble(QString());
        groupedCallsLabel->setObjectName(QStringLiteral("groupedToolCalls"));
        groupedCallsLabel->setTextFormat(Qt::PlainText);
    }
    groupedCallsLabel->setText(ChatPanelLogic::breakableText(grouped));
}

void AiAssistantWidget::handleToolResult(const QString &toolUseId, const QString &text,
                                         const QByteArray &image)
{
    session->handleToolResult(toolUseId, text, image);
}

void AiAssistantWidget::onSendClicked()
{
    // Nothing is sent while an answer is running, the session is waiting, or any image is still
    // being prepared.
    if (session->isBusy() || session->isWaiting() || preparingAttachments > 0)
        return;
    const QString text = input->toPlainText().trimmed();
    if (text.isEmpty() && attachments.isEmpty())
        return;

    QList<QByteArray> images;
    QList<QImage> thumbnails;
    QJsonArray blocks;
    for (const ImageAttachment &attachment : qAsConst(attachments)) {
        images.append(attachment.png);
        thumbnails.append(attachment.thumbnail);
        blocks.append(attachment.block);
    }
    // Text alone goes as a plain string. With images it becomes an array: the image blocks in
    // attachment order, then the text block if there is text.
    QJsonValue content = text;
    if (!images.isEmpty()) {
        if (!text.isEmpty())
            blocks.append(AssistantRequest::textBlock(text));
        content = blocks;
    }

    const QString refused = session->send(content);
    if (!refused.isEmpty()) {
        // Nothing is lost: the text and the images stay for the user to trim.
        appendErrorBubble(refused);
        return;
    }
    // The input and chips are cleared only after the session accepted the message.
    input->clear();
    clearAttachments();
    appendUserBubble(text, images, thumbnails);
}

void AiAssistantWidget::onStopClicked()
{
    session->stop();
}

void AiAssistantWidget::onClearClicked()
{
    // The session may decline to clear, and then the chat and chips stay as they are.
    if (!session->clear())
        return;
    clearAttachments();
    removeBubbles();
    statusLabel->clear();
}
