// The session's tool loop on its own, under a QCoreApplication: answers of any number of
// calls, each call in a turn of the event loop of its own, the bound on the calls of one
// answer, the pictures of tool results shrunk as dropped ones are and counted with them, the
// ids the loop takes, and an answer that goes silent. Every request is checked by the Messages
// API validator.
#include "AiServiceApi.h"
#include "AssistantSession.h"
#include "FakeAiService.h"
#include "MessagesBodyValidator.h"
#include "SessionFixture.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest>

#include <memory>

// Lets the data table hold FakeResponse values, since addColumn<FakeResponse> and QFETCH in the
// idle time-out test need a registered metatype.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// The owner's side of the tool contract, answering at once inside the emit (sync) or from
// the event loop, and noting whether calls nested or came without the event loop between.
struct Host
{
    // The session whose toolCallRequested and toolStepStarted signals this host answers; the Host
    // does not own it.
    AssistantSession *session;
    // When true, each call is answered inside the emit through handleToolResult; when false, the
    // answer waits for a 0 ms timer, so it comes from the event loop after the emit has returned.
    bool sync = true;
    QStringList ids;
    QStringList names;
    // Number of toolCallRequested emits on the stack right now; if answering one call made the
    // session emit the next one directly, this would reach 2.
    int depth = 0;
    // Highest depth seen; the tests expect 1, meaning no call was emitted from inside the answer
    // to another.
    int deepest = 0;
    int callsWithoutALoopTurn = 0; // calls emitted before a 0 ms timer of the previous one ran
    // Starts true so the first call is never counted; each call sets it false, and a 0 ms timer
    // sets it back once the event loop has run.
    bool loopTurned = true;
    QStringList steps; // toolStepStarted, as "calls/notRun"
    // What a call gets back: by default "<name> ok" and no picture.
    std::function<QPair<QString, QByteArray>(const QString &name)> reply = [](const QString &name) {
        return qMakePair(name + " ok", QByteArray());
    };

    explicit Host(AssistantSession *s)
        : session(s)
    {
        // Records each step as "run/notRun", e.g. "64/936" when one answer asks for 1000 calls.
        QObject::connect(session, &AssistantSession::toolStepStarted,
                         [this](int calls, int notRun) {
                             steps.append(QStringLiteral("%1/%2").arg(calls).arg(notRun));
                         });
        QObject::connect(session, &AssistantSession::toolCallRequested,
                         [this](const QString &id, const QString &name, const QJsonObject &) {
                             ++depth;
                             deepest = qMax(deepest, depth);
                             // Checked before loopTurned is reset: a call that arrives while the
                             // previous call's timer has not fired yet came without a turn of the
                             // event loop.
                             if (!ids.isEmpty() && !loopTurned)
                                 ++callsWithoutALoopTurn;
                             loopTurned = false;
                             // Queued before the answer, so in sync mode a next call emitted
                             // straight from handleToolResult still finds loopTurned false and
                             // gets counted.
                             QTimer::singleShot(0, [this]() { loopTurned = true; });
                             ids.append(id);
                             names.append(name);
                             if (sync)
                                 answer(id, name);
                             else
                                 QTimer::singleShot(0, [this, id, name]() { answer(id, name); });
                             --depth;
                         });
    }
    void answer(const QString &id, const QString &name)
    {
        const auto r = reply(name);
        session->handleToolResult(id, r.first, r.second);
    }
};

// Each i gives a 1 x 1 PNG of hue i % 360. Indexes up to 359 therefore give different pictures,
// e.g. attachments 0 to 98 and screenshots 101 onwards.
QByteArray pixelPng(int i)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(QColor::fromHsv(i % 360, 200, 200));
    return TestImages::png(pixel);
}

// Counts image blocks, including those nested in a tool_result's content, so a user message
// holding 98 images and 3 screenshot results counts 101.
int imagesOf(const QJsonArray &blocks)
{
    int n = 0;
    for (const QJsonValue &v : blocks) {
        const QJsonObject b = v.toObject();
        if (b.value("type") == "image")
            ++n;
        else if (b.value("type") == "tool_result")
            n += imagesOf(b.value("content").toArray());
    }
    return n;
}

// Counts across every message of the request at that index, so attachments from the first user
// turn are counted together with tool-result pictures from later turns.
int imagesOfRequest(const FakeAiService &service, int index)
{
    int n = 0;
    for (const QJsonValue &m : service.messages(index))
        n += imagesOf(m.toObject().value("content").toArray());
    return n;
}

// The 12-byte IEND chunk a PNG ends with. The explicit length keeps the leading zero bytes, which
// would otherwise end the literal.
const QByteArray PngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);

} // namespace

class AssistantToolLoopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::unsetProxies(); }
    void callsOfOneAnswer_data();
    void callsOfOneAnswer();
    void stopWhileCallsAreQueued();
    void screenshotsAreShrunk_data();
    void screenshotsAreShrunk();
    void imagesCountedWithToolResults_data();
    void imagesCountedWithToolResults();
    void callIds_data();
    void callIds();
    void undeclaredNamesAreCut_data();
    void undeclaredNamesAreCut();
    void silentAnswerEndsAtTheIdleTimeout_data();
    void silentAnswerEndsAtTheIdleTimeout();
};

// run is how many calls the host should see: the request count up to the bound of 64, and 64
// beyond it.
void AssistantToolLoopTest::callsOfOneAnswer_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("run");
    QTest::newRow("1, answered at once") << 1 << true << 1;
    QTest::newRow("64, answered at once") << 64 << true << 64;
    QTest::newRow("65, answered at once") << 65 << true << 64;
    // The only row answered from the event loop; the others answer inside the emit, the path where
    // nesting would pile up frames.
    QTest::newRow("1000, answered later") << 1000 << false << 64;
    // About 700 KB of answer; nested calls overflowed the stack.
    QTest::newRow("10000, answered at once") << 10000 << true << 64;
}

void AssistantToolLoopTest::callsOfOneAnswer()
{
    QFETCH(int, calls);
    QFETCH(bool, sync);
    QFETCH(int, run);
    SessionFixture f;
    Host host(f.session.get());
    host.sync = sync;
    QList<FakeToolCall> list;
    // Cycled by i % 3, so call i is expected to answer "<names[i % 3]> ok".
    const QStringList names {"list_files", "check_radio", "read_docs"};
    for (int i = 0; i < calls; ++i)
        list.append({names.at(i % 3), QJsonObject {{"page", "components"}}});
    const QStringList ids = f.service.queueToolCalls("Many.", list);
    f.service.queueText("Done.");
    QCOMPARE(f.session->send(QStringLiteral("go")), QString());
    // The 10000-call row needs a long wait; the other rows finish well inside it.
    QTRY_VERIFY_WITH_TIMEOUT(!f.session->isBusy(), 60000);
    QVERIFY(!f.session->isWaiting());

    // The first 64 ran, in order, none inside another, each after a turn of the event loop.
    QCOMPARE(host.ids, ids.mid(0, run));
    // Holds even in the sync rows, where each answer arrives inside the emit.
    QCOMPARE(host.deepest, 1);
    QCOMPARE(host.callsWithoutALoopTurn, 0);
    // Exactly one step per answer, with the over-bound calls reported as not run, e.g. "64/1" for
    // 65 calls.
    QCOMPARE(host.steps, QStringList {QStringLiteral("%1/%2").arg(run).arg(calls - run)});
    // Every call answered in call order in the one request that followed.
    QCOMPARE(f.service.messagesRequests().size(), 2);
    // Every call still gets a result, so the 10000-call row expects 10000 results in the second
    // request.
    const QJsonArray results = f.results(1);
    QCOMPARE(results.size(), calls);
    for (int i = 0; i < calls; ++i) {
        const QJsonObject r = results.at(i).toObject();
        QCOMPARE(r.value("tool_use_id").toString(), ids.at(i));
        // Calls past the bound get the fixed refusal text rather than a result from the host.
        const QString expected = i < run ? names.at(i % 3) + " ok"
                                         : "Not run: one answer may ask for at most 64 tool "
                                           "calls; call the tool again if you still need it.";
        QCOMPARE(FakeAiService::toolResultText(r), expected);
    }
    // User prompt, assistant answer with the calls, user message of results, and the final "Done."
    // answer.
    QCOMPARE(f.session->messages().size(), 4);
    const QStringList problems = f.problems();
    // Only the first five problems are printed, because a faulty run of 10000 calls could report
    // one per result.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 5).join('\n')));
}

void AssistantToolLoopTest::stopWhileCallsAreQueued()
{
    // Stop between two calls of a long answer: no further call runs, the next Send answers
    // every call, the ones past the bound with their own text.
    SessionFixture f;
    Host host(f.session.get());
    // The answers come from the event loop, so Stop is pressed between two calls rather than
    // inside an emit.
    host.sync = false;
    // The user presses Stop while the third call runs.
    host.reply = [&f, &host](const QString &name) {
        // ids already holds the current call when reply runs, so a size of 3 means the third call
        // is being answered; it still gets its result after Stop.
        if (host.ids.size() == 3)
            f.session->stop();
        return qMakePair(name + " ok", QByteArray());
    };
    QList<FakeToolCall> list;
    // 70 calls: 64 fall within the bound and 6 fall past it.
    for (int i = 0; i < 70; ++i)
        list.append({"list_files"});
    const QStringList ids = f.service.queueToolCalls(QString(), list);
    QCOMPARE(f.session->send(QStringLiteral("go")), QString());
    QTRY_VERIFY(!f.session->isBusy());
    QCOMPARE(host.ids.size(), 3);
    // Stop sent no follow-up request; the results go out only with the next send.
    QCOMPARE(f.service.messagesRequests().size(), 1);
    f.service.queueText("Ok.");
    QCOMPARE(f.session->send(QStringLiteral("again")), QString());
    QTRY_VERIFY(!f.session->isBusy());
    const QJsonArray results = f.results(1);
    QCOMPARE(results.size(), 70);
    // Index 2 is the third call, which ran; index 3 is the first call that never ran after Stop.
    QCOMPARE(FakeAiService::toolResultText(results.at(2).toObject()), QString("list_files ok"));
    QCOMPARE(FakeAiService::toolResultText(results.at(3).toObject()), QString("Not run: stopped."));
    // Index 64 is past the bound, and it keeps the bound's text even though Stop also came before
    // it.
    QCOMPARE(FakeAiService::toolResultText(results.at(64).toObject()),
             QString("Not run: one answer may ask for at most 64 tool calls; call the tool "
                     "again if you still need it."));
    const QStringList problems = f.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void AssistantToolLoopTest::screenshotsAreShrunk_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("image"); // false: the result is text only
    QTest::addColumn<QSize>("sent"); // 0 x 0: any size within the bounds
    QTest::addColumn<QString>("text");
    // An 800 x 480 plain picture; rows expecting this size check that it is sent without
    // rescaling.
    QImage red(800, 480, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray screen = TestImages::png(red);
    // Some 12.5 MB that PNG cannot compress: 3.75 MB is reached only well under 1568 px.
    const QByteArray noisy = TestImages::png(TestImages::noise(2048, 2048, 7));
    QTest::newRow("12 MB, 2048 x 2048 noise")
        << noisy << true << QSize(0, 0) << "Screenshot captured.";
    // Twenty megabytes of trailing bytes are cut off, not treated as picture data, so the 800 x
    // 480 picture goes out unscaled.
    QTest::newRow("20 MB after the picture's end")
        << screen + QByteArray(20 * 1024 * 1024, 'x') << true << QSize(800, 480)
        << "Screenshot captured.";
    // Within the size, but the service reads the bytes after the end as a damaged picture.
    QTest::newRow("1 MB after the picture's end") << screen + QByteArray(1024 * 1024, '\0') << true
                                                  << QSize(800, 480) << "Screenshot captured.";
    QTest::newRow("800 x 480 as it is")
        << screen << true << QSize(800, 480) << "Screenshot captured.";
    QImage wide(4000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    // The longer side is bounded at 1568 and the ratio kept: 4000 / 1568 scales 1000 to 392.
    QTest::newRow("a wide 4000 x 1000")
        << TestImages::png(wide) << true << QSize(1568, 392) << "Screenshot captured.";
    QTest::newRow("not a PNG")
        << TestImages::encoded(red, "JPEG") << false << QSize()
        << "Screenshot captured.\n[The picture was left out: it is not a PNG image that could "
           "be read.]";
    // The header declares 40000 x 40000; the expected result is the same left-out note as for a
    // picture that cannot be read.
    QTest::newRow("40000 x 40000 declared")
        << TestImages::hugePng(40000, 40000, false) << false << QSize()
        << "Screenshot captured.\n[The picture was left out: it is not a PNG image that could "
           "be read.]";
}

void AssistantToolLoopTest::screenshotsAreShrunk()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, image);
    QFETCH(QSize, sent);
    QFETCH(QString, text);
    SessionFixture f;
    Host host(f.session.get());
    // picture is captured by value because the reply runs after the data function's locals are
    // gone.
    host.reply = [picture](const QString &) {
        return qMakePair(QStringLiteral("Screenshot captured."), picture);
    };
    f.service.queueToolCalls(QString(), {{"take_screenshot"}});
    f.service.queueText("Seen.");
    QCOMPARE(f.session->send(QStringLiteral("look")), QString());
    // Long wait for the noisy row, which must be re-encoded smaller until it fits.
    QTRY_VERIFY_WITH_TIMEOUT(!f.session->isBusy(), 120000);
    QCOMPARE(f.service.messagesRequests().size(), 2);
    const QJsonObject result = f.results(1).first().toObject();
    QCOMPARE(FakeAiService::toolResultText(result), text);
    const QByteArray png = FakeAiService::toolResultImage(result);
    if (!image) {
        // A left-out picture leaves only the text block in the tool result.
        QCOMPARE(result.value("content").toArray().size(), 1);
    } else {
        // 3932160 bytes is 3.75 MiB (3.75 x 1024 x 1024).
        QVERIFY2(png.size() <= 3932160, qPrintable(QString::number(png.size()))); // 3.75 MB
        // Checks the sent bytes end at the IEND chunk, so no trailing bytes went along.
        QVERIFY(png.endsWith(PngEnd));
        QBuffer buffer;
        buffer.setData(png);
        QImageReader reader(&buffer, "png");
        const QSize size = reader.size();
        QVERIFY(size.width() <= 1568 && size.height() <= 1568);
        // An empty size (0 x 0) accepts any size within 1568; the other rows compare it exactly.
        if (!sent.isEmpty())
            QCOMPARE(size, sent);
        // The size check reads only the header; this decodes the whole picture to prove it is
        // intact.
        QVERIFY(!reader.read().isNull());
    }
    const QStringList problems = f.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

// leftOut is how far attachments plus screenshots go past 100, e.g. 98 + 3 = 101 leaves 1
// screenshot as text.
void AssistantToolLoopTest::imagesCountedWithToolResults_data()
{
    QTest::addColumn<int>("attached");
    QTest::addColumn<int>("screenshots");
    QTest::addColumn<int>("leftOut"); // screenshots sent as text only
    QTest::newRow("99 attached and 1 screenshot: 100 go") << 99 << 1 << 0;
    QTest::newRow("100 attached and 1 screenshot: 101 would go") << 100 << 1 << 1;
    QTest::newRow("98 attached and 3 screenshots: 101 would go") << 98 << 3 << 1;
    QTest::newRow("none attached and 3 screenshots") << 0 << 3 << 0;
}

void AssistantToolLoopTest::imagesCountedWithToolResults()
{
    QFETCH(int, attached);
    QFETCH(int, screenshots);
    QFETCH(int, leftOut);
    SessionFixture f;
    Host host(f.session.get());
    int shot = 0;
    host.reply = [&shot](const QString &) {
        // ++shot gives each screenshot its own picture: 101, 102, 103.
        return qMakePair(QStringLiteral("Screenshot captured."), pixelPng(100 + ++shot));
    };
    QJsonArray blocks;
    for (int i = 0; i < attached; ++i)
        blocks.append(AssistantRequest::imageBlock(pixelPng(i)));
    blocks.append(AssistantRequest::textBlock("like these"));
    QList<FakeToolCall> calls;
    for (int i = 0; i < screenshots; ++i)
        calls.append({"take_screenshot"});
    f.service.queueToolCalls(QString(), calls);
    f.service.queueText("Seen.");
    QCOMPARE(f.session->send(blocks), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!f.session->isBusy(), 30000);
    QCOMPARE(f.service.messagesRequests().size(), 2);
    // The second request carries the first turn's attachments again, so they count toward its
    // bound along with the screenshots.
    QCOMPARE(imagesOfRequest(f.service, 1), attached + screenshots - leftOut);
    QVERIFY(imagesOfRequest(f.service, 1) <= 100);
    const QJsonArray results = f.results(1);
    QCOMPARE(results.size(), screenshots);
    int textOnly = 0;
    for (const QJsonValue &r : results) {
        if (FakeAiService::toolResultImage(r.toObject()).isEmpty()) {
            ++textOnly;
            QCOMPARE(FakeAiService::toolResultText(r.toObject()),
                     QString("Screenshot captured.\n[The picture was left out: one request "
                             "carries at most 100 images.]"));
        }
    }
    QCOMPARE(textOnly, leftOut);
    // The turn went on: the conversation still takes a message.
    f.service.queueText("Fine.");
    QCOMPARE(f.session->send(QStringLiteral("next")), QString());
    QTRY_VERIFY(!f.session->isBusy());
    QCOMPARE(f.service.messagesRequests().size(), 3);
    const QStringList problems = f.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void AssistantToolLoopTest::callIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("run");
    // Only letters, digits, underscore and hyphen are accepted, with at most 256 characters.
    QTest::newRow("letters, digits, _ and -") << "toolu_AZaz09-_" << true;
    QTest::newRow("256 characters") << QString(256, 'a') << true;
    QTest::newRow("257 characters") << QString(257, 'a') << false;
    QTest::newRow("a space inside") << "toolu a" << false;
    QTest::newRow("a space before") << " toolu_a" << false;
    QTest::newRow("a space after") << "toolu_a " << false;
    // "$" alone would take it.
    QTest::newRow("a line feed after") << "toolu_a\n" << false;
    QTest::newRow("a line feed before") << "\ntoolu_a" << false;
    QTest::newRow("a dot") << "toolu.a" << false;
}

void AssistantToolLoopTest::callIds()
{
    QFETCH(QString, id);
    QFETCH(bool, run);
    SessionFixture f;
    Host host(f.session.get());
    // A valid second call goes with each row's id, so the turn continues and a follow-up request
    // is always made.
    f.service.queueToolCalls("Look.", {{"list_files", {}, id}, {"check_radio", {}, "toolu_ok"}});
    f.service.queueText("Done.");
    QCOMPARE(f.session->send(QStringLiteral("go")), QString());
    QTRY_VERIFY(!f.session->isBusy());
    // A call with an unusable id never reaches the host; only the valid call runs.
    QCOMPARE(host.names,
             run ? QStringList({"list_files", "check_radio"}) : QStringList({"check_radio"}));
    QCOMPARE(f.service.messagesRequests().size(), 2);
    QStringList told;
    // Collects the text blocks of the last user message, where the note about a removed call goes.
    for (const QJsonValue &v : f.service.messages(1).last().toObject().value("content").toArray()) {
        if (v.toObject().value("type") == "text")
            told.append(v.toObject().value("text").toString());
    }
    QCOMPARE(told,
             run ? QStringList()
                 : QStringList {"A tool call of your last answer was not run and was "
                                "removed: it had no usable id. Call the tool again if you "
                                "still need it."});
    const QStringList problems = f.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void AssistantToolLoopTest::undeclaredNamesAreCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // as the note to the model repeats it
    QTest::newRow("64 characters whole") << QString(64, 'n') << QString(64, 'n');
    // Names over 64 characters become 63 characters plus an ellipsis, 64 in all, however long the
    // original.
    QTest::newRow("65 characters cut") << QString(65, 'n') << QString(63, 'n') + QChar(0x2026);
    QTest::newRow("a megabyte cut") << QString(1 << 20, 'n') << QString(63, 'n') + QChar(0x2026);
}

void AssistantToolLoopTest::undeclaredNamesAreCut()
{
    // The note goes out again with every later request of the conversation.
    QFETCH(QString, name);
    QFETCH(QString, shown);
    SessionFixture f;
    Host host(f.session.get());
    // The unknown name is paired with a declared tool, so one call still runs and a follow-up
    // request goes out.
    f.service.queueToolCalls("Trying.", {{name}, {"list_files"}});
    f.service.queueText("Done.");
    QCOMPARE(f.session->send(QStringLiteral("go")), QString());
    QTRY_VERIFY(!f.session->isBusy());
    QCOMPARE(host.names, QStringList {"list_files"});
    QCOMPARE(f.service.messagesRequests().size(), 2);
    const QJsonArray content = f.service.messages(1).last().toObject().value("content").toArray();
    // Two blocks: the tool result for list_files and the note; the removed call gets no tool
    // result.
    QCOMPARE(content.size(), 2);
    QCOMPARE(content.at(1).toObject().value("text").toString(),
             QString("A tool call of your last answer was not run and was removed: \"%1\" is not "
                     "one of the tools. Call the tool again if you still need it.")
                 .arg(shown));
    const QStringList problems = f.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void AssistantToolLoopTest::silentAnswerEndsAtTheIdleTimeout_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<QString>("event");
    FakeResponse silent;
    silent.mode = FakeResponse::Stream;
    silent.contentType = "application/json";
    // These 12 bytes open a JSON object that never closes, so the answer cannot end on its own.
    silent.body = R"({"content":[)";
    silent.announcedLength = 4000;
    // Sends only the body, 12 of the 4000 announced bytes, then stays silent.
    silent.streamLength = silent.body.size();
    QTest::newRow("4000 bytes announced, 12 sent, then silence")
        << silent
        << "error: The AI service stopped sending its answer for 1 second(s); it was "
           "dropped.";
    FakeResponse nothing = silent;
    // Announces 4000 bytes but sends none, so the reply is silent from its very start.
    nothing.streamLength = 0;
    QTest::newRow("4000 bytes announced, none sent")
        << nothing
        << "error: The AI service stopped sending its answer for 1 second(s); it was "
           "dropped.";
    // The service writes its answer once it is done: the wait before it is not idleness.
    QTest::newRow("the whole answer after 2.5 s")
        << FakeResponse::json(
               FakeAiService::answerBody({FakeAiService::textBlock("Slow but whole.")}, "end_turn"))
               .delayed(2500)
        << "answer: Slow but whole.";
}

void AssistantToolLoopTest::silentAnswerEndsAtTheIdleTimeout()
{
    QFETCH(FakeResponse, answer);
    QFETCH(QString, event);
    // Checks the default first, so the 1-second idle time-out below comes from this test's own
    // setting.
    QCOMPARE(AiServiceApi::IdleTimeoutMs, 60000);
    SessionFixture f;
    QCOMPARE(f.session->replyIdleTimeout(), 60000);
    QStringList events;
    QObject::connect(f.session.get(), &AssistantSession::errorOccurred,
                     [&events](const QString &m) { events.append("error: " + m); });
    QObject::connect(f.session.get(), &AssistantSession::answerReceived,
                     [&events](const QString &t) { events.append("answer: " + t); });
    // The whole deadline far past the wait below: only the idle time-out can end the turn.
    f.session->setReplyDeadlines(600000, 30000, 1000);
    f.service.queueAnswer(answer);
    QCOMPARE(f.session->send(QStringLiteral("hi")), QString());
    // The silent rows end after about one second; the wait leaves ample room for the 2.5-second
    // row.
    QTRY_VERIFY_WITH_TIMEOUT(!f.session->isBusy(), 20000);
    // Exactly one event is expected: either the error or the answer, never both.
    QCOMPARE(events, QStringList {event});
}

// Runs under a QCoreApplication, so no widget or GUI application exists during the tests.
QTEST_GUILESS_MAIN(AssistantToolLoopTest)
#include "tst_assistanttoolloop.moc"
