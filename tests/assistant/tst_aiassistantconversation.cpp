// The assistant's conversation against a scripted fake service: what every request carries,
// the tool loop, thinning, the step limit, Stop, failures. Every body sent is checked by the
// Messages API validator and against Python's json.dumps.
#include "AssistantTestSupport.h"
#include "AssistantTexts.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QImage>
#include <QRegularExpression>

// Lets FakeResponse be a QTest data column, as the failure table needs.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// An 8 x 6 solid image as PNG. Different colours give different bytes, so two screenshots can be
// told apart.
QByteArray smallPng(QColor colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    return TestImages::png(image);
}

// The helpers below build expected message JSON in the shape the service receives, so whole
// objects can be compared.
QJsonObject text(const QString &t)
{
    return {{"type", "text"}, {"text", t}};
}

QJsonObject result(const QString &id, const QString &t)
{
    // A tool result's content is an array holding one text block, never a bare string.
    return {{"type", "tool_result"}, {"tool_use_id", id}, {"content", QJsonArray {text(t)}}};
}

QJsonObject marked(QJsonObject block)
{
    // The tests expect this marker on the last block of the newest user message, on the system
    // prompt and on tool 9, and nowhere else.
    block.insert("cache_control", QJsonObject {{"type", "ephemeral"}});
    return block;
}

QJsonObject userMessage(const QJsonValue &content)
{
    return {{"role", "user"}, {"content", content}};
}

QJsonObject assistantMessage(const QJsonArray &content)
{
    return {{"role", "assistant"}, {"content", content}};
}

// The content of the last tool result in a request's messages.
QJsonArray lastResultContent(const QJsonArray &messages, int messageIndex, int blockIndex = 0)
{
    // Returns the content array of block blockIndex inside message messageIndex. A missing message
    // or block yields an empty array, because QJsonArray::at returns Undefined out of range.
    return messages.at(messageIndex)
        .toObject()
        .value("content")
        .toArray()
        .at(blockIndex)
        .toObject()
        .value("content")
        .toArray();
}

} // namespace

class AiAssistantConversationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::unsetProxies(); }
    void firstSend_data();
    void firstSend();
    void textAndTwoToolCalls();
    void toolAnswersAtOnceOrLaterSendTheSameBytes();
    void screenshotThinnedWhenTheNextStepCompletes();
    void stepLimitThenSendStaysValid();
    void stopWhileWaitingThenSend();
    void stopWhileToolRunsThenSend();
    void failedRepliesEndTheTurnAndKeepTheHistoryValid_data();
    void failedRepliesEndTheTurnAndKeepTheHistoryValid();
    void cutOffAnswerRunsNoTool();
    void strayToolResultsIgnored();
    void sendAndClearRefusedWhileBusy();
    void blankInputSendsNothing();
    void toolBubblesOfManyCalls_data();
    void toolBubblesOfManyCalls();
};

// Runs the first send with and without a radio serial, because the serial governs both a header
// and the usage requests.
void AiAssistantConversationTest::firstSend_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("no radio") << QString();
    QTest::newRow("radio serial") << QStringLiteral("12-AB-3-4-5-6");
}

// The input is trimmed ("  hello \n" is sent as "hello") and cleared once sent.
void AiAssistantConversationTest::firstSend()
{
    QFETCH(QString, serial);
    PanelFixture f;
    f.panel->setRadioSerial(serial);
    f.service.queueText("Hi!");
    f.send("  hello \n");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.chat(), QStringList({"user: hello", "answer: Hi!"}));
    QCOMPARE(f.input()->toPlainText(), QString());

    QCOMPARE(f.service.messagesRequests().size(), 1);
    const FakeRequest request = f.service.messagesRequests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("X-Client-App"), QByteArray("kelo-studio"));
    // Presence is detected by scanning the headers case-insensitively, so an empty X-Radio-Serial
    // would still count as sent.
    bool serialHeader = false;
    for (const auto &h : request.headers)
        serialHeader |= h.first.compare("X-Radio-Serial", Qt::CaseInsensitive) == 0;
    // No radio: no header at all, not an empty one.
    QCOMPARE(serialHeader, !serial.isEmpty());
    if (!serial.isEmpty())
        QCOMPARE(request.header("X-Radio-Serial"), serial.toUtf8());

    // Compact, keys sorted: the body opens with max_tokens and the first message goes out
    // as one marked text block, while the conversation keeps a string.
    // (Plain literals: moc cannot read raw strings inside a macro.)
    const QByteArray opening
        = "{\"max_tokens\":4096,\"messages\":[{\"content\":[{\"cache_control\":"
          "{\"type\":\"ephemeral\"},\"text\":\"hello\",\"type\":\"text\"}],\"role\":\"user\"}],"
          "\"model\":\"claude-sonnet-5\",\"system\":[{\"cache_control\":{\"type\":\"ephemeral\"},"
          "\"text\":\"";
    QVERIFY2(request.body.startsWith(opening), request.body.left(300).constData());
    const QJsonObject body = f.service.body(0);
    // Exactly five top-level keys, sorted, with nothing else in the body.
    QCOMPARE(body.keys(), QStringList({"max_tokens", "messages", "model", "system", "tools"}));
    QCOMPARE(body.value("system").toArray(),
             QJsonArray({marked(text(AssistantTexts::systemPrompt()))}));
    QJsonArray tools = AssistantTexts::toolDefinitions();
    // Only the tool definition at index 9 gets the marker; all the others go out unchanged.
    tools.replace(9, marked(tools.at(9).toObject()));
    QCOMPARE(body.value("tools").toArray(), tools);

    // A second turn: the earlier last message goes out unmarked, as the string it is.
    f.service.queueText("Bye.");
    f.send("bye");
    QTRY_VERIFY(f.idle());
    const QJsonArray messages = f.service.messages(1);
    QCOMPARE(messages.at(0).toObject(), userMessage("hello"));
    QCOMPARE(messages.at(1).toObject(), assistantMessage({text("Hi!")}));
    QCOMPARE(messages.at(2).toObject(), userMessage(QJsonArray {marked(text("bye"))}));

    // Usage is asked for the serial, then after each answer; never without a serial.
    QTRY_COMPARE(f.service.usageRequests().size(), serial.isEmpty() ? 0 : 3);
    QCOMPARE(f.manager.countFor("/v1/usage"), serial.isEmpty() ? 0 : 3);
    VERIFY_BODIES(f);
}

// The Manual owner holds each call until answerLast. Calls run one at a time, all results go out
// in one request with only the last one marked, and the assistant message keeps its text plus two
// tool_use blocks, three blocks in all.
void AiAssistantConversationTest::textAndTwoToolCalls()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Manual);
    const QStringList ids = f.service.queueToolCalls(
        "I'll look at the file.",
        {{"read_file", {{"filename", "app.qml"}}},
         {"write_file", {{"filename", "app.qml"}, {"content", "Item {}"}}}});
    f.service.queueText("All done.");
    f.send("fix it");

    QTRY_COMPARE(owner.calls.size(), 1);
    QCOMPARE(owner.calls.at(0).id, ids.at(0));
    QCOMPARE(owner.calls.at(0).name, QStringLiteral("read_file"));
    QCOMPARE(owner.calls.at(0).input, QJsonObject({{"filename", "app.qml"}}));
    QTRY_COMPARE(f.chat(),
                 QStringList({"user: fix it", "answer: I'll look at the file.",
                              "tool: Reading app.qml..."}));
    QVERIFY(!f.idle());

    // The next call comes in a turn of the event loop of its own.
    owner.answerLast();
    QTRY_COMPARE(owner.calls.size(), 2);
    QCOMPARE(owner.calls.at(1).name, QStringLiteral("write_file"));
    QCOMPARE(f.chat().last(), QStringLiteral("tool: Writing app.qml..."));
    QCOMPARE(f.manager.countFor("/v1/messages"), 1); // results go out together

    owner.answerLast();
    QTRY_VERIFY(f.idle());
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: All done."));
    const QJsonArray messages = f.service.messages(1);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(1).toObject().value("content").toArray().size(), 3);
    QCOMPARE(messages.at(2).toObject(),
             userMessage(QJsonArray {result(ids.at(0), "read_file done."),
                                     marked(result(ids.at(1), "write_file done."))}));
    VERIFY_BODIES(f);
}

// Runs the same script twice, with tools answering at once or later. Both chats and every request
// body must come out byte-identical, so the timing of an answer must not change what is sent.
void AiAssistantConversationTest::toolAnswersAtOnceOrLaterSendTheSameBytes()
{
    QList<QList<QByteArray>> runs;
    QList<QStringList> chats;
    for (ToolOwner::Mode mode : {ToolOwner::Sync, ToolOwner::Deferred}) {
        PanelFixture f;
        ToolOwner owner(f.panel.get(), mode);
        owner.reply = [](const ToolOwner::Call &call) {
            return ToolOwner::Answer {call.name + " ok",
                                      call.name == "take_screenshot" ? smallPng(Qt::red)
                                                                     : QByteArray()};
        };
        f.service.queueToolCalls("Checking.", {{"check_radio", {}}, {"take_screenshot", {}}});
        f.service.queueToolCalls("", {{"list_files", {}}});
        f.service.queueText("Looks right.");
        f.send("look at the radio");
        QTRY_VERIFY(f.idle());
        QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Looks right."));
        QCOMPARE(f.service.messagesRequests().size(), 3);
        runs.append(f.service.bodies());
        chats.append(f.chat());
        VERIFY_BODIES(f);
    }
    QCOMPARE(chats.at(0), chats.at(1));
    QCOMPARE(chats.at(0),
             QStringList({"user: look at the radio", "answer: Checking.",
                          "tool: Checking radio connection...", "tool: Taking a screenshot...",
                          "tool: Listing project files...", "answer: Looks right."}));
    QCOMPARE(runs.at(0), runs.at(1));
}

// A screenshot result keeps its picture until the next tool step completes, and is then sent with
// the image replaced by placeholder text. Request 1 sends the picture and request 2, the new
// turn's first, still carries it. In request 3, after list_files, it is thinned. Message index 2
// is the user message holding that result.
void AiAssistantConversationTest::screenshotThinnedWhenTheNextStepCompletes()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Deferred);
    const QByteArray screenshot = smallPng(Qt::blue);
    owner.reply = [&screenshot](const ToolOwner::Call &call) {
        return ToolOwner::Answer {"Screenshot taken.",
                                  call.name == "take_screenshot" ? screenshot : QByteArray()};
    };
    const QJsonObject picture {
        {"type", "image"},
        {"source",
         QJsonObject {{"type", "base64"},
                      {"media_type", "image/png"},
                      {"data", QString::fromLatin1(screenshot.toBase64())}}}};
    const QJsonArray fullResult {text("Screenshot taken."), picture};
    const QJsonArray thinnedResult {text("Screenshot taken."),
                                    text("[earlier screenshot omitted]")};

    f.service.queueToolCalls("", {{"take_screenshot", {}}});
    f.service.queueText("Looks right.");
    f.send("check it");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messagesRequests().size(), 2);
    QCOMPARE(lastResultContent(f.service.messages(1), 2), fullResult);

    // Never thinned at Send: the next turn's first request still carries the picture.
    f.service.queueToolCalls("", {{"list_files", {}}});
    f.service.queueText("Done.");
    f.send("and now?");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messagesRequests().size(), 4);
    QCOMPARE(lastResultContent(f.service.messages(2), 2), fullResult);
    // Thinned once the next tool step completes.
    QCOMPARE(lastResultContent(f.service.messages(3), 2), thinnedResult);
    VERIFY_BODIES(f);
}

// Eleven answers each ask for a tool, but a turn runs at most 10. That makes 11 requests, 10 calls
// and an error bubble, and the eleventh call is never run. messages(11) is the twelfth request,
// and its user message first answers that call with "Not run: stopped." before the marked text.
void AiAssistantConversationTest::stepLimitThenSendStaysValid()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Deferred);
    QStringList ids;
    for (int i = 0; i < 11; ++i)
        ids += f.service.queueToolCalls(QStringLiteral("Step %1.").arg(i + 1),
                                        {{"list_files", {}}});
    f.send("build it");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messagesRequests().size(), 11);
    QCOMPARE(owner.calls.size(), 10);
    QTRY_VERIFY(f.chat().contains("answer: Step 11."));
    QCOMPARE(f.chat().filter(QRegularExpression("^tool: ")).size(), 10);
    QCOMPARE(f.chat().last(),
             QStringLiteral("error: Error: Stopped after 10 steps without finishing - ask me to "
                            "continue if I'm not done."));

    // The eleventh call was never run; the next message answers it before its own text.
    f.service.queueText("Continuing.");
    f.send("continue");
    QTRY_VERIFY(f.idle());
    const QJsonArray messages = f.service.messages(11);
    QCOMPARE(messages.last().toObject(),
             userMessage(
                 QJsonArray {result(ids.at(10), "Not run: stopped."), marked(text("continue"))}));

    // A new turn counts its steps from 0 again.
    for (int i = 0; i < 10; ++i)
        f.service.queueToolCalls(QString(), {{"list_files", {}}});
    f.service.queueText("Finished.");
    f.send("once more");
    QTRY_VERIFY(f.idle());
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Finished."));
    // The second turn runs all 10 of its calls, 20 in total, which could only happen if the step
    // count started from 0 again.
    QCOMPARE(owner.calls.size(), 20);
    VERIFY_BODIES(f);
}

// Stop while a reply hangs ends the turn at once. No assistant message is stored, so the next
// request merges the two texts into one user message, with only the newer one marked.
void AiAssistantConversationTest::stopWhileWaitingThenSend()
{
    PanelFixture f;
    f.service.queueAnswer(FakeResponse::hang());
    f.send("first");
    QVERIFY(f.service.server().waitForRequests("/v1/messages", 1));
    QVERIFY(f.stopButton()->isVisibleTo(f.panel.get()));
    f.stop();
    QVERIFY(f.idle());
    QCOMPARE(f.chat(), QStringList({"user: first", "error: Error: Stopped."}));

    // The unanswered message and the new one go out as one user turn.
    f.service.queueText("Hello.");
    f.send("second");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messages(1),
             QJsonArray({userMessage(QJsonArray {text("first"), marked(text("second"))})}));
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Hello."));
    VERIFY_BODIES(f);
}

// Stop does not interrupt a running tool. The turn ends when it answers, the second call is
// reported as not run, and no request goes out in between.
void AiAssistantConversationTest::stopWhileToolRunsThenSend()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Manual);
    const QStringList ids = f.service.queueToolCalls(
        "", {{"read_file", {{"filename", "a.qml"}}}, {"read_file", {{"filename", "b.qml"}}}});
    f.send("read both");
    QTRY_COMPARE(owner.calls.size(), 1);
    f.stop();
    // The running tool is not cancelled: the turn stops when it answers.
    QVERIFY(!f.idle());
    QCOMPARE(f.chat().last(), QStringLiteral("tool: Reading a.qml..."));
    owner.answerLast();
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.chat().last(), QStringLiteral("error: Error: Stopped."));
    QCOMPARE(owner.calls.size(), 1);
    QCOMPARE(f.manager.countFor("/v1/messages"), 1);

    f.service.queueText("Ok.");
    f.send("go on");
    QTRY_VERIFY(f.idle());
    QCOMPARE(
        f.service.messages(1).last().toObject(),
        userMessage(QJsonArray {result(ids.at(0), "read_file done."),
                                result(ids.at(1), "Not run: stopped."), marked(text("go on"))}));
    VERIFY_BODIES(f);
}

void AiAssistantConversationTest::failedRepliesEndTheTurnAndKeepTheHistoryValid_data()
{
    // bubble is a regular expression for the whole last chat line. upgrade says whether the
    // upgrade button should then be visible, which happens only for the 429 usage-limit answer.
    QTest::addColumn<FakeResponse>("reply");
    QTest::addColumn<QString>("bubble"); // a regular expression for the whole line
    QTest::addColumn<bool>("upgrade");

    FakeResponse redirect = FakeResponse::text("", 302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/login")));
    QTest::newRow("302") << redirect
                         << "error: Error: The AI service sent an answer that could not be read "
                            "\\(HTTP status 302\\)\\."
                         << false;
    QTest::newRow("HTML 200") << FakeResponse::bytes("<html><body>Sign in</body></html>",
                                                     "text/html")
                              << "error: Error: The AI service sent an answer that could not "
                                 "be read \\(HTTP status 200\\)\\."
                              << false;
    QTest::newRow("non-JSON 500") << FakeResponse::error(500, "oops")
                                  << "error: Error: .+ \\(HTTP status 500\\)" << false;
    QTest::newRow("service error 500")
        << FakeAiService::errorAnswer(500, "Overloaded") << "error: Error: Overloaded" << false;
    QTest::newRow("usage limit 429")
        << FakeAiService::errorAnswer(429, "Your usage limit has been reached for now.")
        << "error: Error: Your usage limit has been reached for now\\." << true;
    // The network library sends a request once more when a kept-alive connection drops.
    QTest::newRow("dropped connection") << FakeResponse::drop() << "error: Error: \\S.*" << false;
    QTest::newRow("no content") << FakeResponse::json("{\"id\":\"m\",\"type\":\"message\"}")
                                << "error: Error: The AI service sent an answer that could not "
                                   "be read \\(HTTP status 200\\)\\."
                                << false;
    // Stored, it would be an empty assistant message the service refuses from then on.
    QTest::newRow("empty content")
        << FakeResponse::json(FakeAiService::answerBody({}, "end_turn"))
        << "error: Error: The AI service sent an empty answer\\." << false;
}

void AiAssistantConversationTest::failedRepliesEndTheTurnAndKeepTheHistoryValid()
{
    QFETCH(FakeResponse, reply);
    QFETCH(QString, bubble);
    QFETCH(bool, upgrade);
    PanelFixture f;
    f.panel->setRadioSerial("1-2-3-4-5-6");
    QTRY_COMPARE(f.service.usageRequests().size(), 1);
    // Three copies are queued so that a request the network library sends again meets the same
    // failure. clearAnswers drops whatever is left over before the second send.
    for (int i = 0; i < 3; ++i)
        f.service.queueAnswer(reply);
    f.send("hello");
    QTRY_VERIFY(f.idle());
    const QString last = f.chat().last();
    QVERIFY2(QRegularExpression("^" + bubble + "$").match(last).hasMatch(), qPrintable(last));
    QCOMPARE(f.upgradeButton()->isVisibleTo(f.panel.get()), upgrade);
    // The first usage request was awaited before sending, so a count still at 1 shows that a
    // failed answer triggers no usage refresh.
    QCOMPARE(f.manager.countFor("/v1/usage"), 1); // no answer, no usage refresh

    f.service.clearAnswers();
    f.service.queueText("Hi.");
    f.send("hello again");
    QTRY_VERIFY(f.idle());
    // The last request is used because retries can change how many requests came before it.
    const QJsonArray messages = f.service.messages(f.service.messagesRequests().size() - 1);
    // A failure stores no assistant message, so "hello" and "hello again" go out as a single user
    // message.
    QCOMPARE(messages,
             QJsonArray({userMessage(QJsonArray {text("hello"), marked(text("hello again"))})}));
    QVERIFY(!f.upgradeButton()->isVisibleTo(f.panel.get()));
    VERIFY_BODIES(f);
}

// With stop_reason max_tokens, the tool call is not run. Its refusal is sent back at once as the
// only, marked, block of the next request, and no user text is added.
void AiAssistantConversationTest::cutOffAnswerRunsNoTool()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Manual);
    const QStringList ids = f.service.queueToolCalls(
        "Writing the file now.",
        {{"write_file", {{"filename", "app.qml"}, {"content", "import QtQuick 2.12\nIt"}}}},
        "max_tokens");
    f.service.queueText("I'll write it in two parts.");
    f.send("write a big app");
    QTRY_VERIFY(f.idle());
    QVERIFY(owner.calls.isEmpty());
    QCOMPARE(
        f.service.messages(1).last().toObject(),
        userMessage(QJsonArray {marked(result(ids.at(0), "Not run: the answer was cut off."))}));
    QTRY_COMPARE(f.chat(),
                 QStringList({"user: write a big app", "answer: Writing the file now.",
                              "answer: I'll write it in two parts."}));
    VERIFY_BODIES(f);
}

// Only a result for the call currently awaited is accepted. Results sent before any turn, out of
// order, with an unknown id, repeated, or after the turn are dropped, and each of these leaves the
// request count unchanged.
void AiAssistantConversationTest::strayToolResultsIgnored()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Manual);
    f.panel->handleToolResult("toolu_7", "late", QByteArray());
    QCOMPARE(f.manager.countFor("/v1/messages"), 0);

    const QStringList ids = f.service.queueToolCalls("", {{"list_files", {}}, {"check_radio", {}}});
    f.send("go");
    QTRY_COMPARE(owner.calls.size(), 1);
    // Not the call it was asked: the second call's id, an unknown one.
    f.panel->handleToolResult(ids.at(1), "early", QByteArray());
    f.panel->handleToolResult("toolu_99", "unknown", QByteArray());
    QCOMPARE(owner.calls.size(), 1);
    // Two entries: the user line and the first tool bubble. The empty answer text adds no answer
    // bubble.
    QCOMPARE(f.chat().size(), 2);
    owner.answerLast();
    QTRY_COMPARE(owner.calls.size(), 2);
    f.panel->handleToolResult(ids.at(0), "again", QByteArray()); // already answered
    QCOMPARE(f.manager.countFor("/v1/messages"), 1);
    owner.answerLast();
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messages(1).last().toObject(),
             userMessage(QJsonArray {result(ids.at(0), "list_files done."),
                                     marked(result(ids.at(1), "check_radio done."))}));
    f.panel->handleToolResult(ids.at(1), "after the turn", QByteArray());
    QCOMPARE(f.manager.countFor("/v1/messages"), 2);
    VERIFY_BODIES(f);
}

// Send and Clear are refused both while a reply is awaited and while a tool runs. Request 3
// carries only "five", which shows that Clear, once idle, also dropped the stopped "one" and the
// earlier turn from the history.
void AiAssistantConversationTest::sendAndClearRefusedWhileBusy()
{
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Manual);
    f.service.queueAnswer(FakeResponse::hang());
    f.send("one");
    QVERIFY(f.service.server().waitForRequests("/v1/messages", 1));
    f.send("two");
    f.clear();
    QCOMPARE(f.manager.countFor("/v1/messages"), 1);
    QCOMPARE(f.chat(), QStringList({"user: one"}));
    f.stop();

    f.service.queueToolCalls("", {{"run_project", {}}});
    f.send("three");
    QTRY_COMPARE(owner.calls.size(), 1);
    f.send("four");
    f.clear();
    QCOMPARE(f.manager.countFor("/v1/messages"), 2);
    QCOMPARE(f.chat().last(), QStringLiteral("tool: Uploading and running the project..."));
    owner.answerLast();
    QTRY_VERIFY(f.idle());

    f.clear();
    QCOMPARE(f.chat(), QStringList());
    f.send("five");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.service.messages(3), QJsonArray({userMessage(QJsonArray {marked(text("five"))})}));
    VERIFY_BODIES(f);
}

// Whitespace-only input sends nothing and stays in the box as typed.
void AiAssistantConversationTest::blankInputSendsNothing()
{
    PanelFixture f;
    f.send(" \n\t ");
    QCOMPARE(f.input()->toPlainText(), QStringLiteral(" \n\t "));
    QCOMPARE(f.manager.countFor("/v1/messages"), 0);
    QVERIFY(f.idle());
    QCOMPARE(f.chat(), QStringList());
}

// An answer shows at most five tool bubbles of its own, then one grouped bubble naming the latest
// call, and it runs at most 64 calls. With 1000 calls, 1000 - 64 = 936 are reported as not run,
// and 64 - 5 = 59 are grouped, the latest being f64.
void AiAssistantConversationTest::toolBubblesOfManyCalls_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<QStringList>("tools"); // the tool bubbles of the answer
    const auto reading = [](int from, int to) {
        QStringList lines;
        for (int i = from; i <= to; ++i)
            lines.append(QStringLiteral("tool: Reading f%1.qml...").arg(i));
        return lines;
    };
    QTest::newRow("5: a bubble each") << 5 << reading(1, 5);
    QTest::newRow("6: the sixth grouped") << 6
                                          << reading(1, 5)
            + QStringList {"tool: ...and 1 more tool call(s); the latest: "
                           "Reading f6.qml..."};
    QTest::newRow("1000: 64 run, 5 bubbles and one for the rest")
        << 1000
        << QStringList {"tool: 936 more tool call(s) of this answer not run: one answer runs at "
                        "most 64."}
            + reading(1, 5)
            + QStringList {"tool: ...and 59 more tool call(s); the latest: Reading f64.qml..."};
}

void AiAssistantConversationTest::toolBubblesOfManyCalls()
{
    QFETCH(int, calls);
    QFETCH(QStringList, tools);
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Sync);
    QList<FakeToolCall> list;
    for (int i = 1; i <= calls; ++i)
        list.append({"read_file", {{"filename", QStringLiteral("f%1.qml").arg(i)}}});
    f.service.queueToolCalls("Many.", list);
    // The next answer's calls start bubbles of their own.
    f.service.queueToolCalls("Two more.", {{"list_files"}, {"check_radio"}});
    f.service.queueText("Done.");
    f.send("go");
    // The long timeout covers the 1000-call row, whose 64 calls are answered one by one.
    QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 30000);
    QTRY_COMPARE(f.chat(),
                 QStringList({"user: go", "answer: Many."}) + tools
                     + QStringList({"answer: Two more.", "tool: Listing project files...",
                                    "tool: Checking radio connection...", "answer: Done."}));
    // Only the first 64 calls of the large answer run, plus the two from the following answer.
    QCOMPARE(owner.calls.size(), qMin(calls, 64) + 2);
    // A widget per call would grow the chat, and every later layout of it, with the answer.
    const int labels
        = f.child<QScrollArea>("chatScroll")->widget()->findChildren<QLabel *>().size();
    // The chat's labels are capped at 15, whichever row runs.
    QVERIFY2(labels <= 15, qPrintable(QString::number(labels)));
    VERIFY_BODIES(f);
}

QTEST_MAIN(AiAssistantConversationTest)
#include "tst_aiassistantconversation.moc"
