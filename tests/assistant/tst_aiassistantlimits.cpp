// What the assistant takes from the service, and what it keeps: answers past their size or
// time are dropped with a clear error, a dropped connection is reported and never repeated,
// faulty blocks never reach the next request, and a request never carries more images than
// the service accepts. Every request is checked by the Messages API validator.
#include "AssistantTestSupport.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QImage>
#include <QMimeData>
#include <QProgressBar>

// Drives the assistant panel against a local fake AI service to check the bounds it keeps on what
// comes back and what goes out. Each test builds a PanelFixture, queues scripted answers on its
// service in the order they will be consumed, sends text or drops images, waits for the panel to
// settle, then reads the chat lines and the requests the service recorded. Data-driven tests carry
// whole FakeResponse values through QFETCH, which is why the type is registered as a metatype
// here. Most tests end with one more Send to show the conversation is still one the service takes,
// and VERIFY_BODIES checks the recorded request bodies.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Builds a tool_use block as the service would send it. Passing QJsonValue::Undefined as the id
// leaves the id key out entirely, which is how the rows make a block with no id. An empty string
// still inserts an empty id, which is a separate case.
QJsonObject toolUse(const QJsonValue &id, const QJsonValue &name, const QJsonValue &input)
{
    QJsonObject block {{"type", "tool_use"}, {"name", name}, {"input", input}};
    if (!id.isUndefined())
        block.insert("id", id);
    return block;
}

// Builds a text block. It serves both for answers queued on the service and for the blocks
// expected back in the next request, so equal inputs compare equal as QJsonObject.
QJsonObject text(const QString &t)
{
    return {{"type", "text"}, {"text", t}};
}

// Counts the QNetworkReply objects still found under the panel. Zero means every reply has been
// deleted, and with it whatever it had buffered, which the tests take as proof that a dropped
// answer is not kept.
int replies(const PanelFixture &f)
{
    return f.panel->findChildren<QNetworkReply *>().size();
}

// Each image a drop of its own, as the application delivers it.
void dropImages(QWidget *target, int count)
{
    // Each pass builds a fresh 8 x 8 image whose hue is i * 3 % 360 (i = 0 gives hue 0, i = 100
    // gives 300), so the hues stay distinct for up to 120 images. It then sends an enter event
    // followed by a drop event, in the order a real drag delivers them.
    for (int i = 0; i < count; ++i) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 3 % 360, 200, 200));
        QMimeData data;
        data.setImageData(image);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
}

// Counts attachment chips by object name. Each chip stands for one image waiting to go with the
// next message.
int chips(const PanelFixture &f)
{
    return f.panel->findChildren<QFrame *>("attachmentChip").size();
}

} // namespace

// QtTest runs the private slots in declaration order, and each _data slot supplies the rows for
// the test of the same name.
class AiAssistantLimitsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so every test starts with proxies unset and talks to the
    // local fake service.
    void initTestCase() { TestSupport::unsetProxies(); }
    void limitsAreFixed();
    void answerPastItsBounds_data();
    void answerPastItsBounds();
    void usagePastItsBounds_data();
    void usagePastItsBounds();
    void droppedConnectionIsNotRepeated();
    void faultyBlocksNeverReachTheNextRequest_data();
    void faultyBlocksNeverReachTheNextRequest();
    void answerWithNothingUsable();
    void attachmentsBoundedAtOneHundred();
    void conversationOverOneHundredImagesRefusedAtSend();
};

void AiAssistantLimitsTest::limitsAreFixed()
{
    // A real answer (max_tokens 4096) is a few hundred kB and may take a few minutes.
    PanelFixture f;
    QCOMPARE(f.panel->messagesReplyDeadline(), 300000);
    QCOMPARE(f.panel->usageReplyDeadline(), 30000);
    // 16777216 is 16 x 1024 x 1024 and 65536 is 64 x 1024. The rows of answerPastItsBounds and
    // usagePastItsBounds probe one byte to either side of these caps.
    QCOMPARE(AiServiceApi::MaxMessagesAnswerBytes, Q_INT64_C(16777216));
    QCOMPARE(AiServiceApi::MaxUsageAnswerBytes, Q_INT64_C(65536));
    QCOMPARE(ConversationLogic::MaxImagesPerRequest, 100);
}

// Each row pairs a scripted answer with the messages deadline in ms and the chat line expected
// last. A row whose line starts with "error: " must also show that the reply was released.
void AiAssistantLimitsTest::answerPastItsBounds_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("error"); // "answer: ..." when the answer is taken
    // Three ways past the 16777216-byte cap end in this same line: a body that never ends, a body
    // one byte over, and a header announcing one byte over with no end following.
    const QString tooLarge = "error: Error: The AI service's answer is larger than 16 MB; it was "
                             "dropped.";
    QTest::newRow("endless body") << FakeAiService::endlessAnswer() << 300000 << tooLarge;
    QTest::newRow("16 MiB + 1") << FakeAiService::answerOfSize("Big.", 16777217) << 300000
                                << tooLarge;
    QTest::newRow("16 MiB + 1 announced, without end")
        << FakeResponse::hugeLength(16777217) << 300000 << tooLarge;
    // A body of exactly 16777216 bytes is still shown. So the cap refuses only what is larger than
    // it, and this row and the 16777217 row pin the boundary from both sides.
    QTest::newRow("16 MiB exactly")
        << FakeAiService::answerOfSize("Big.", 16777216) << 300000 << "answer: Big.";
    // 40 bytes a second: a short answer that still takes far longer than the deadline.
    QTest::newRow("trickle past the deadline")
        << FakeAiService::trickledAnswer("Slow.", 50, 2) << 1500
        << "error: Error: The AI service did not finish its answer within 1 second(s).";
    // The row above shows the deadline in whole seconds (1500 ms appears as 1). This row gives a
    // trickled answer 20000 ms, so it completes and is shown.
    QTest::newRow("trickle within the deadline")
        << FakeAiService::trickledAnswer("Slow.", 1, 64) << 20000 << "answer: Slow.";
}

// Sets only the messages deadline from the row and waits up to 60 s for the panel to settle. It
// then checks the last chat line, and proves with a second Send that the failure left the
// conversation usable.
void AiAssistantLimitsTest::answerPastItsBounds()
{
    QFETCH(FakeResponse, answer);
    QFETCH(int, deadlineMs);
    QFETCH(QString, error);
    PanelFixture f;
    // The usage deadline stays at its 30000 ms default, as checked in limitsAreFixed.
    f.panel->setReplyDeadlines(deadlineMs, 30000);
    f.service.queueAnswer(answer);
    f.send("Hello");
    // 60 s leaves room for an endless or 16 MiB body to be read up to the cap before the panel
    // gives up on it.
    QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 60000);
    QTRY_COMPARE(f.chat().last(), error);
    if (error.startsWith("error: ")) {
        // The reply and what it buffered are let go; the stream ends with it.
        QTRY_COMPARE(replies(f), 0);
        // The server counts what it managed to stream. Staying under 64 MiB, four times the cap,
        // shows the endless body was cut off soon after the cap was reached rather than read on.
        QVERIFY2(f.service.server().streamedBytes() < Q_INT64_C(64) * 1024 * 1024,
                 qPrintable(QString::number(f.service.server().streamedBytes())));
    }
    // The conversation stays one the service takes: the next Send goes out and is answered.
    f.service.queueText("Next.");
    f.send("Again");
    QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 20000);
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Next."));
    // Exactly two requests: the failed one was not retried, and the follow-up went out once.
    QCOMPARE(f.service.messagesRequests().size(), 2);
    VERIFY_BODIES(f);
}

// Three ways a usage answer can go past its bounds: a body with no end, a body one byte over 64
// KiB, and one too slow for a 1000 ms deadline.
void AiAssistantLimitsTest::usagePastItsBounds_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<int>("deadlineMs");
    QTest::newRow("endless body") << FakeResponse::endless("{", "application/json") << 30000;
    // The JSON object here is 41 bytes long, so padding it with 65537 - 41 spaces gives 65537
    // bytes, one over the 65536-byte cap, while the JSON itself stays valid.
    QTest::newRow("64 KiB + 1") << FakeResponse::json(R"({"fourHourTokens":1,"fourHourLimit":5000})"
                                                      + QByteArray(65537 - 41, ' '))
                                << 30000;
    QTest::newRow("trickle past the deadline")
        << FakeResponse::trickle(R"({"fourHourTokens":1,"fourHourLimit":5000})", 100, 1) << 1000;
}

// The test relies on each new radio serial starting one usage fetch. The faulty answer serves the
// first fetch, and the good one serves the second.
void AiAssistantLimitsTest::usagePastItsBounds()
{
    QFETCH(FakeResponse, answer);
    QFETCH(int, deadlineMs);
    PanelFixture f;
    // The messages deadline is left at 300000 ms; only the usage deadline comes from the row.
    f.panel->setReplyDeadlines(300000, deadlineMs);
    f.service.queueUsage(answer);
    // Usage answers are consumed in order, so this one serves the second fetch: 2500 of 5000
    // tokens gives the bar value 50 checked at the end.
    f.service.queueUsage(FakeResponse::json(R"({"fourHourTokens":2500,"fourHourLimit":5000})"));
    f.panel->setRadioSerial("12-AB-3-4-5-6");
    QTRY_COMPARE(f.service.usageRequests().size(), 1);
    // Dropped like a failed answer: no quota shown from it, nothing kept.
    QTRY_COMPARE_WITH_TIMEOUT(replies(f), 0, 20000);
    // The four-hour bar stays hidden, so nothing from the faulty body was shown as quota.
    QVERIFY(!f.child<QProgressBar>("fourHourBar")->isVisibleTo(f.panel.get()));
    QVERIFY(f.service.server().streamedBytes() < Q_INT64_C(64) * 1024 * 1024);
    // The next fetch is read as usual.
    f.panel->setRadioSerial("12-AB-3-4-5-7");
    QTRY_VERIFY(f.child<QProgressBar>("fourHourBar")->isVisibleTo(f.panel.get()));
    QCOMPARE(f.child<QProgressBar>("fourHourBar")->value(), 50);
}

// The second queued answer is a trap. If the panel resent the request after the drop, that copy
// would take it and the chat would show it at once instead of the error.
void AiAssistantLimitsTest::droppedConnectionIsNotRepeated()
{
    PanelFixture f;
    f.service.queueAnswer(FakeResponse::drop());
    f.service.queueText("A second copy of the request was answered.");
    f.send("Write the page");
    QTRY_VERIFY(f.idle());
    QTRY_COMPARE(f.chat().last(),
                 QStringLiteral("error: Error: The connection to the AI service was lost before "
                                "it answered; the request was not sent again."));
    // Only one request reached the service, so the lost one was not sent again.
    QCOMPARE(f.service.messagesRequests().size(), 1);
    // The user's message stays in the chat after the error.
    QCOMPARE(f.chat().first(), QStringLiteral("user: Write the page"));
    // Nothing was lost: the next Send carries the first message with it.
    f.send("Please go on");
    QTRY_COMPARE(f.chat().last(),
                 QStringLiteral("answer: A second copy of the request was answered."));
    QStringList texts;
    // messages(1) is the message list of the second request. Both texts sit in its first user
    // message, so the unanswered message went out together with the new one rather than being
    // dropped.
    for (const QJsonValue &v : f.service.messages(1).first().toObject().value("content").toArray())
        texts.append(v.toObject().value("text").toString());
    QCOMPARE(texts, QStringList({"Write the page", "Please go on"}));
    VERIFY_BODIES(f);
}

// The tool call ids come from a Deferred ToolOwner. The notes are read from the text blocks of the
// third message of the next request.
void AiAssistantLimitsTest::faultyBlocksNeverReachTheNextRequest_data()
{
    QTest::addColumn<QJsonArray>("content");
    QTest::addColumn<QJsonArray>("kept"); // the assistant message of the next request
    QTest::addColumn<QStringList>("calls"); // the tool calls run
    QTest::addColumn<QStringList>("told"); // what the next request tells the model

    // The one well-formed call used across rows. The rows mix it with faulty blocks to show that
    // the good part is kept and run.
    const QJsonObject good = toolUse("toolu_a", "list_files", QJsonObject());
    const QString rest = ". Call the tool again if you still need it.";
    const QString notRun = "A tool call of your last answer was not run and was removed: ";
    // Blocks of any other type, thinking included, are dropped silently: there is no note and no
    // call, and only the text survives.
    QTest::newRow("unknown block type")
        << QJsonArray {text("Hi."), QJsonObject {{"type", "thinking"}, {"thinking", "hm"}},
                       QJsonObject {{"type", "brand_new"}}}
        << QJsonArray {text("Hi.")} << QStringList() << QStringList();
    // An empty text and a text whose value is the number 5 are both removed, and neither produces
    // a note.
    QTest::newRow("empty text and a text without a string")
        << QJsonArray {text(""), QJsonObject {{"type", "text"}, {"text", 5}}, text("Ok.")}
        << QJsonArray {text("Ok.")} << QStringList() << QStringList();
    // A kept block is compared against text("Ok."), so only its known keys go back to the service
    // and the extra key is not echoed.
    QTest::newRow("extra keys of a text block")
        << QJsonArray {QJsonObject {{"type", "text"}, {"text", "Ok."}, {"extra", 1}}}
        << QJsonArray {text("Ok.")} << QStringList() << QStringList();
    // A tool_use without an id is removed with a note to the model. The answer still counts as
    // usable because its text survives.
    QTest::newRow("tool_use without id")
        << QJsonArray {text("Let me look."),
                       toolUse(QJsonValue::Undefined, "list_files", QJsonObject())}
        << QJsonArray {text("Let me look.")} << QStringList()
        << QStringList {notRun + "it had no usable id" + rest};
    // An empty id is treated like a missing one, and the good call after it still runs.
    QTest::newRow("tool_use with an empty id")
        << QJsonArray {toolUse("", "list_files", QJsonObject()), good} << QJsonArray {good}
        << QStringList {"toolu_a"} << QStringList {notRun + "it had no usable id" + rest};
    // The second block with the id toolu_a is removed even though its name and input differ. The
    // first block keeps the id and runs.
    QTest::newRow("duplicate ids in one answer")
        << QJsonArray {good, toolUse("toolu_a", "read_file", QJsonObject {{"filename", "a"}})}
        << QJsonArray {good} << QStringList {"toolu_a"}
        << QStringList {notRun + "its id toolu_a was already used by an earlier call" + rest};
    // Only a JSON object counts as input, so both the array row and the string row remove the
    // call.
    QTest::newRow("input an array")
        << QJsonArray {toolUse("toolu_b", "list_files", QJsonArray {1}), good} << QJsonArray {good}
        << QStringList {"toolu_a"}
        << QStringList {notRun + "its input was not a JSON object" + rest};
    // Here the bad call was the whole answer, so kept is empty and the test takes the error path.
    QTest::newRow("input a string")
        << QJsonArray {toolUse("toolu_b", "read_file", "app.qml")} << QJsonArray() << QStringList()
        << QStringList {notRun + "its input was not a JSON object" + rest};
    // An unknown tool name is quoted in the note. The next row shows a long name cut to its first
    // 63 characters followed by an ellipsis (U+2026), which keeps the note short.
    QTest::newRow("not one of the tools")
        << QJsonArray {text("Hm."), toolUse("toolu_b", "format_disk", QJsonObject())}
        << QJsonArray {text("Hm.")} << QStringList()
        << QStringList {notRun + "\"format_disk\" is not one of the tools" + rest};
    // The note goes out with every later request: a name of a megabyte is cut.
    QTest::newRow("a name of a megabyte")
        << QJsonArray {text("Hm."), toolUse("toolu_b", QString(1 << 20, 'n'), QJsonObject())}
        << QJsonArray {text("Hm.")} << QStringList()
        << QStringList {notRun + "\"" + QString(63, 'n') + QChar(0x2026)
                        + "\" is not one of the tools" + rest};
    // The extra key is stripped from the kept copy, which then equals good exactly, and the call
    // still runs.
    QTest::newRow("extra keys of a tool_use")
        << QJsonArray {QJsonObject {{"type", "tool_use"},
                                    {"id", "toolu_a"},
                                    {"name", "list_files"},
                                    {"input", QJsonObject()},
                                    {"extra", true}}}
        << QJsonArray {good} << QStringList {"toolu_a"} << QStringList();
}

// Queues the faulty answer and then a plain text answer for whichever request comes next. It then
// compares the ids that reached the tool owner, the assistant message as the next request carries
// it, and the notes told to the model.
void AiAssistantLimitsTest::faultyBlocksNeverReachTheNextRequest()
{
    QFETCH(QJsonArray, content);
    QFETCH(QJsonArray, kept);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, told);
    PanelFixture f;
    ToolOwner owner(f.panel.get(), ToolOwner::Deferred);
    // The stop reason is end_turn only when the row expects neither a call nor a note; otherwise
    // it is tool_use, so the panel goes on to a second request by itself.
    f.service.queueContent(content, calls.isEmpty() && told.isEmpty() ? "end_turn" : "tool_use");
    f.service.queueText("Answered.");
    f.send("Go");
    QTRY_VERIFY(f.idle());
    QStringList run;
    for (const ToolOwner::Call &call : qAsConst(owner.calls))
        run.append(call.id);
    QCOMPARE(run, calls);
    if (kept.isEmpty()) {
        // Nothing usable: an error, and the user's message waits for the next Send.
        QCOMPARE(f.chat().last(),
                 QStringLiteral("error: Error: The AI service sent an answer without anything "
                                "the program can use."));
        QCOMPARE(f.service.messagesRequests().size(), 1);
        f.send("Again");
        QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Answered."));
        // The second request holds a single message, so nothing from the faulty answer was stored
        // as an assistant turn.
        QCOMPARE(f.service.messages(1).size(), 1);
        VERIFY_BODIES(f);
        return;
    }
    // The next request holds the answer as kept, and tells the model why a call went.
    const bool turnEnded = calls.isEmpty() && told.isEmpty();
    if (turnEnded) {
        f.send("Next");
        QTRY_VERIFY(f.idle());
    }
    QTRY_COMPARE(f.service.messagesRequests().size(), 2);
    const QJsonArray messages = f.service.messages(1);
    // messages[0] is the first user turn, [1] is the assistant answer as kept, and [2] is the turn
    // that follows it.
    QCOMPARE(messages.at(1).toObject().value("content").toArray(), kept);
    QStringList texts;
    // Only text blocks are collected, so any other blocks in the third message do not affect the
    // comparison.
    for (const QJsonValue &v : messages.at(2).toObject().value("content").toArray()) {
        if (v.toObject().value("type") == "text")
            texts.append(v.toObject().value("text").toString());
    }
    if (turnEnded)
        QCOMPARE(texts, QStringList {"Next"});
    else
        QCOMPARE(texts, told);
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Answered."));
    VERIFY_BODIES(f);
}

void AiAssistantLimitsTest::answerWithNothingUsable()
{
    // Only faulty calls: nothing is stored, the error says so, the next Send is valid.
    PanelFixture f;
    // A single tool_use without an id, with the stop reason tool_use. Once it is removed, nothing
    // is left to show or to run.
    f.service.queueContent({toolUse(QJsonValue::Undefined, "list_files", QJsonObject())},
                           "tool_use");
    f.send("Go");
    QTRY_VERIFY(f.idle());
    QCOMPARE(f.chat().last(),
             QStringLiteral("error: Error: The AI service sent an answer without anything the "
                            "program can use."));
    f.service.queueText("Fine.");
    f.send("Again");
    QTRY_COMPARE(f.chat().last(), QStringLiteral("answer: Fine."));
    VERIFY_BODIES(f);
}

// 101 separate drops against the 100-image limit: the first 100 become chips, and only the last is
// refused and reported as 1 image not added.
void AiAssistantLimitsTest::attachmentsBoundedAtOneHundred()
{
    PanelFixture f;
    dropImages(f.panel.get(), 101);
    QTRY_COMPARE_WITH_TIMEOUT(chips(f), 100, 60000);
    QTRY_COMPARE(f.chat().last(),
                 QStringLiteral("error: Error: At most 100 images can go with one message; 1 "
                                "image(s) not added."));
    f.send("These");
    QTRY_VERIFY(f.idle());
    int images = 0;
    // The bool from the comparison adds 0 or 1, which counts the image blocks in the first message
    // of the first request.
    for (const QJsonValue &v : f.service.messages(0).first().toObject().value("content").toArray())
        images += v.toObject().value("type") == "image";
    QCOMPARE(images, 100);
    VERIFY_BODIES(f);
}

// Images already sent count toward the limit. 60 in the first message plus 41 waiting makes 101,
// one over.
void AiAssistantLimitsTest::conversationOverOneHundredImagesRefusedAtSend()
{
    PanelFixture f;
    dropImages(f.panel.get(), 60);
    QTRY_COMPARE_WITH_TIMEOUT(chips(f), 60, 60000);
    f.send("First sixty");
    QTRY_VERIFY(f.idle());
    dropImages(f.panel.get(), 41);
    QTRY_COMPARE_WITH_TIMEOUT(chips(f), 41, 60000);
    f.send("Forty-one more");
    // Refused before anything goes out, and nothing is lost: the text and the images stay.
    QCOMPARE(f.chat().last(),
             QStringLiteral("error: Error: The request would carry 101 images; the AI service "
                            "takes at most 100. Remove some, or press Clear to start a new "
                            "conversation."));
    QCOMPARE(f.service.messagesRequests().size(), 1);
    QCOMPARE(f.input()->toPlainText(), QStringLiteral("Forty-one more"));
    QCOMPARE(chips(f), 41);
    // Removing one chip leaves 60 + 40 = 100, exactly the limit.
    f.panel->findChildren<QToolButton *>("removeAttachment").first()->click();
    QTRY_COMPARE(chips(f), 40);
    // Send is invoked through the slot directly, with the text still in the input from the refused
    // attempt.
    QMetaObject::invokeMethod(f.panel.get(), "onSendClicked");
    QTRY_VERIFY(f.idle());
    QTRY_COMPARE(f.service.messagesRequests().size(), 2);
    VERIFY_BODIES(f);
}

QTEST_MAIN(AiAssistantLimitsTest)
#include "tst_aiassistantlimits.moc"
