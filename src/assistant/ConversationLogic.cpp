/*
 * Reads, cleans and extends the message list sent to the AI service. An answer goes through
 * readReply, for its error text and the quota flag. It then goes through keptAnswer, which keeps
 * the non-empty text and rebuilds each well-formed tool call, and turns every faulty call into a
 * note for the model. appendUserContent adds the next user turn, and first answers every open tool
 * call of the last assistant message. thinScreenshots, the image counts and toolUseIds walk all
 * messages, including blocks nested in tool results.
 */
#include "ConversationLogic.h"

#include "AiServiceApi.h"
#include "AssistantToolNames.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace ConversationLogic {

static const QString Type = QStringLiteral("type");

// Uses the AiAssistantWidget context, so these strings are translated together with that widget's.
static QString tr(const char *text)
{
    return QCoreApplication::translate("AiAssistantWidget", text);
}

QString extractTextBlocks(const QJsonArray &content)
{
    QStringList texts;
    for (const QJsonValue &v : content) {
        const QJsonObject block = v.toObject();
        if (block.value(Type).toString() == QLatin1String("text"))
            texts.append(block.value(QStringLiteral("text")).toString());
    }
    // Only text blocks count, joined by a blank line. Content without text gives an empty string.
    return texts.join(QStringLiteral("\n\n")).trimmed();
}

QList<QJsonObject> toolUseBlocks(const QJsonArray &content)
{
    QList<QJsonObject> calls;
    for (const QJsonValue &v : content) {
        const QJsonObject block = v.toObject();
        if (block.value(Type).toString() == QLatin1String("tool_use"))
            calls.append(block);
    }
    return calls;
}

// Only images inside tool_result blocks are replaced, in every message. Images a user added
// directly stay. The return value is the number of images replaced.
int thinScreenshots(QList<ChatMessage> &conversation)
{
    int replaced = 0;
    for (ChatMessage &message : conversation) {
        if (!message.content.isArray())
            continue;
        // The edits are made on local JSON values. Each level is written back (inner into block,
        // block into blocks, blocks into the message) and only when something changed.
        QJsonArray blocks = message.content.toArray();
        bool changed = false;
        for (int i = 0; i < blocks.size(); ++i) {
            QJsonObject block = blocks.at(i).toObject();
            if (block.value(Type).toString() != QLatin1String("tool_result"))
                continue;
            QJsonArray inner = block.value(QStringLiteral("content")).toArray();
            bool innerChanged = false;
            for (int j = 0; j < inner.size(); ++j) {
                if (inner.at(j).toObject().value(Type).toString() == QLatin1String("image")) {
                    inner.replace(j, AssistantRequest::textBlock(QLatin1String(ThinnedScreenshot)));
                    innerChanged = true;
                    ++replaced;
                }
            }
            if (innerChanged) {
                block.insert(QStringLiteral("content"), inner);
                blocks.replace(i, block);
                changed = true;
            }
        }
        if (changed)
            message.content = blocks;
    }
    return replaced;
}

// Plain string content becomes a single text block, so it can be joined with block arrays.
static QJsonArray blocksOf(const QJsonValue &content)
{
    if (content.isArray())
        return content.toArray();
    return QJsonArray {AssistantRequest::textBlock(content.toString())};
}

static QJsonArray answersForOpenToolCalls(const QList<ChatMessage> &conversation,
                                          const QJsonArray &collected, const QString &notRunText)
{
    QJsonArray answers;
    // Only an assistant message at the end of the conversation can have open calls.
    if (conversation.isEmpty() || conversation.last().role != QLatin1String("assistant"))
        return answers;
    for (const QJsonObject &call : toolUseBlocks(conversation.last().content.toArray())) {
        const QString id = call.value(QStringLiteral("id")).toString();
        QJsonObject answer = AssistantRequest::toolResultBlock(id, notRunText);
        // Every call of the last answer gets exactly one result, in call order. The collected
        // result with its id is used if there is one (the first match when there are several),
        // else a "not run" result.
        for (const QJsonValue &v : collected) {
            if (v.toObject().value(QStringLiteral("tool_use_id")).toString() == id) {
                answer = v.toObject();
                break;
            }
        }
        answers.append(answer);
    }
    return answers;
}

void appendUserContent(QList<ChatMessage> &conversation, const QJsonValue &content,
                       const QJsonArray &collectedResults, const QString &notRunText)
{
    // If the assistant called A and B and only A's result was collected, a typed "stop" becomes
    // one user message: A's result, "not run" for B, then the text.
    QJsonArray answers = answersForOpenToolCalls(conversation, collectedResults, notRunText);
    if (!answers.isEmpty()) {
        for (const QJsonValue &block : blocksOf(content))
            answers.append(block);
        conversation.append({QStringLiteral("user"), answers});
        return;
    }
    // Two user turns in a row are merged into one message; string content is turned into a text
    // block first.
    if (!conversation.isEmpty() && conversation.last().role == QLatin1String("user")) {
        QJsonArray merged = blocksOf(conversation.last().content);
        for (const QJsonValue &block : blocksOf(content))
            merged.append(block);
        conversation.last().content = merged;
        return;
    }
    conversation.append({QStringLiteral("user"), content});
}

QString toolBubbleText(const QString &toolName, const QJsonObject &input)
{
    // The model may send a name of any length; a bubble of a megabyte stalls the window.
    const auto field = [&input](const char *key) {
        const QString value = input.value(QLatin1String(key)).toString();
        // A value over 80 characters is cut to 79 characters plus an ellipsis, 80 in all.
        return value.size() > 80 ? value.left(79) + QChar(0x2026) : value;
    };
    if (toolName == AssistantToolNames::ListFiles)
        return tr("Listing project files...");
    if (toolName == AssistantToolNames::ReadFile)
        return tr("Reading %1...").arg(field("filename"));
    if (toolName == AssistantToolNames::WriteFile)
        return tr("Writing %1...").arg(field("filename"));
    if (toolName == AssistantToolNames::WriteImage)
        return tr("Drawing %1...").arg(field("filename"));
    if (toolName == AssistantToolNames::CheckRadio)
        return tr("Checking radio connection...");
    if (toolName == AssistantToolNames::CreateProject)
        return tr("Creating project \"%1\"...").arg(field("name"));
    if (toolName == AssistantToolNames::RunProject)
        return tr("Uploading and running the project...");
    if (toolName == AssistantToolNames::TakeScreenshot)
        return tr("Taking a screenshot...");
    if (toolName == AssistantToolNames::ReadDebugLog)
        return tr("Reading the Debug terminal...");
    if (toolName == AssistantToolNames::ReadDocs)
        return tr("Checking the docs...");
    return tr("Running %1...").arg(toolName);
}

static QString faultOf(const QJsonObject &call, const QSet<QString> &usedIds,
                       const QStringList &toolNames)
{
    // Anchored at both ends of the text: "$" alone would also take an id ending in a line feed.
    static const QRegularExpression idPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]{1,256}")));
    const QJsonValue id = call.value(QStringLiteral("id"));
    const QJsonValue name = call.value(QStringLiteral("name"));
    // The checks run in this order, and the first one that fails gives the note. An id must be 1
    // to 256 letters, digits, underscores or hyphens.
    if (!id.isString() || !idPattern.match(id.toString()).hasMatch())
        return QStringLiteral("it had no usable id");
    // usedIds holds the ids of earlier messages and of the calls already kept from this answer.
    if (usedIds.contains(id.toString()))
        return QStringLiteral("its id %1 was already used by an earlier call").arg(id.toString());
    if (!name.isString() || !toolNames.contains(name.toString())) {
        // The name goes back to the model: a long one is cut, as no tool is named so.
        const QString shown = name.toString();
        // A long name is cut to 63 characters plus an ellipsis, 64 in all.
        return QStringLiteral("\"%1\" is not one of the tools")
            .arg(shown.size() > 64 ? shown.left(63) + QChar(0x2026) : shown);
    }
    if (!call.value(QStringLiteral("input")).isObject())
        return QStringLiteral("its input was not a JSON object");
    return QString();
}

KeptAnswer keptAnswer(const QJsonArray &content, const QSet<QString> &usedIds,
                      const QStringList &toolNames)
{
    KeptAnswer kept;
    // A local copy, so the ids of this answer's kept calls can be added without changing the
    // caller's set. A second call reusing an id from the same answer is then dropped with a note.
    QSet<QString> ids = usedIds;
    for (const QJsonValue &v : content) {
        const QJsonObject block = v.toObject();
        const QString type = block.value(Type).toString();
        if (type == QLatin1String("text")) {
            const QString text = block.value(QStringLiteral("text")).toString();
            if (!text.isEmpty())
                kept.content.append(AssistantRequest::textBlock(text));
            continue;
        }
        // Blocks of any other type are dropped with no note.
        if (type != QLatin1String("tool_use"))
            continue;
        const QString fault = faultOf(block, ids, toolNames);
        if (!fault.isEmpty()) {
            kept.notes.append(
                QStringLiteral("A tool call of your last answer was not run and was removed: "
                               "%1. Call the tool again if you still need it.")
                    .arg(fault));
            continue;
        }
        const QString id = block.value(QStringLiteral("id")).toString();
        // Only kept calls add their id, so the id of a faulty call does not block a later call
        // that uses it.
        ids.insert(id);
        // The call is rebuilt from these four fields alone, so any other keys the model sent are
        // not sent back.
        kept.content.append(
            QJsonObject {{Type, QStringLiteral("tool_use")},
                         {QStringLiteral("id"), id},
                         {QStringLiteral("name"), block.value(QStringLiteral("name"))},
                         {QStringLiteral("input"), block.value(QStringLiteral("input"))}});
    }
    return kept;
}

QSet<QString> toolUseIds(const QList<ChatMessage> &conversation)
{
    QSet<QString> ids;
    for (const ChatMessage &message : conversation) {
        for (const QJsonObject &call : toolUseBlocks(message.content.toArray()))
            ids.insert(call.value(QStringLiteral("id")).toString());
    }
    return ids;
}

// Images are counted at the top level and, by recursion, inside tool_result content.
static int imagesIn(const QJsonArray &blocks)
{
    int count = 0;
    for (const QJsonValue &v : blocks) {
        const QJsonObject block = v.toObject();
        const QString type = block.value(Type).toString();
        if (type == QLatin1String("image"))
            ++count;
        else if (type == QLatin1String("tool_result"))
            count += imagesIn(block.value(QStringLiteral("content")).toArray());
    }
    return count;
}

int imageCount(const QList<ChatMessage> &conversation)
{
    int count = 0;
    for (const ChatMessage &message : conversation)
        count += imagesIn(message.content.toArray());
    return count;
}

int imageCount(const QJsonArray &blocks)
{
    return imagesIn(blocks);
}

int userImageCount(const QList<ChatMessage> &conversation)
{
    int count = 0;
    for (const ChatMessage &message : conversation) {
        if (message.role != QLatin1String("user"))
            continue;
        // Only top-level image blocks of user messages count, so the screenshots inside tool
        // results are left out; each true comparison adds 1.
        for (const QJsonValue &v : message.content.toArray())
            count += v.toObject().value(Type).toString() == QLatin1String("image");
    }
    return count;
}

ReplyOutcome readReply(const ReplyFacts &facts)
{
    ReplyOutcome out;
    const QString serviceMessage = AiServiceApi::errorMessage(facts.body);
    // The quota flag comes from the service's error message. It stays set on the failure paths
    // that return early, except for an empty answer.
    out.quotaExhausted = AiServiceApi::isQuotaExhausted(serviceMessage);
    if (facts.failed) {
        // The service's own message is preferred. Next comes the transport error with the status,
        // for example a 503 gives "<transport error> (HTTP status 503)". The transport error alone
        // is used when there is no status.
        if (!serviceMessage.isEmpty())
            out.errorText = serviceMessage;
        else if (facts.httpStatus != 0)
            out.errorText
                = tr("%1 (HTTP status %2)").arg(facts.transportError).arg(facts.httpStatus);
        else
            out.errorText = facts.transportError;
        return out;
    }
    const auto answer = AiServiceApi::readMessagesAnswer(facts.body);
    // The body failed to read as a messages answer.
    if (!answer) {
        out.errorText = !serviceMessage.isEmpty()
            ? serviceMessage
            : tr("The AI service sent an answer that could not be read (HTTP status %1).")
                  .arg(facts.httpStatus);
        return out;
    }
    // An empty answer is an error, but it is not a quota refusal, so the flag is cleared.
    if (answer->content.isEmpty()) {
        out.errorText = tr("The AI service sent an empty answer.");
        out.quotaExhausted = false;
        return out;
    }
    out.success = true;
    // A good answer always clears the quota flag.
    out.quotaExhausted = false;
    out.content = answer->content;
    out.stopReason = answer->stopReason;
    return out;
}

} // namespace ConversationLogic
