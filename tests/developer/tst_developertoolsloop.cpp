// The assistant's session wired to the tools' back-end, without a tab or a panel, as the
// Developer tab wires them: answers of thousands of calls, the radio's screenshots as the
// service gets them, and every name the tools repeat back cut short. Every request is checked
// by the Messages API validator.
#include "AiServiceApi.h"
#include "AssistantSession.h"
#include "DeveloperTestSupport.h"
#include "FakeAiService.h"
#include "KeloResources.h"
#include "MessagesBodyValidator.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace DeveloperTest;

namespace {

// The tab's wiring: each call to the back-end, each answer back to the session.
struct Wired
{
    // Declared first, so it is built before every other member and destroyed after all of them,
    // including the back-end and the session.
    WorkspaceTest::TemporaryHome home;
    FakeAiService service;
    FakeRadio radio;
    QNetworkAccessManager manager;
    RadioScanner scanner;
    BareToolHost host;
    // Held by pointer because both are built in the constructor body, only after the fakes listen
    // and the API's base URL points at the fake service.
    std::unique_ptr<DeveloperToolBackend> backend;
    std::unique_ptr<AssistantSession> session;
    QStringList run; // the calls the back-end got, "id name"

    Wired()
    {
        // Both fakes must listen before their URL and address are read below; a constructor cannot
        // return a failure to the test, so it aborts instead.
        if (!service.listen() || !radio.listen())
            qFatal("a fake cannot listen");
        AiServiceApi::setBaseUrl(service.url());
        scanner.networkManager = &manager;
        scanner.ip = radio.address();
        host.radioAddress = radio.address();
        backend = std::make_unique<DeveloperToolBackend>(&host, &scanner, &manager);
        session = std::make_unique<AssistantSession>(&manager);
        // Each requested call is first logged in run as "id name" and then handed to the back-end;
        // its text and optional PNG go back to the session under the same id, so results can be
        // matched to calls.
        QObject::connect(session.get(), &AssistantSession::toolCallRequested,
                         [this](const QString &id, const QString &name, const QJsonObject &input) {
                             run.append(id + ' ' + name);
                             backend->call(name, input,
                                           [this, id](const QString &text, const QByteArray &png) {
                                               session->handleToolResult(id, text, png);
                                           });
                         });
    }
    // The service's own complaints come first, then whatever the Python validator finds in every
    // request body the service received.
    QStringList problems() const
    {
        return service.problems() + MessagesBodyValidator::checkWithPython(service.bodies());
    }
    // Request 1 is the second request, the one sent after the tool calls; only its tool_result
    // blocks are kept, in the order they appear in its last message.
    QJsonArray lastResults(int request) const
    {
        QJsonArray out;
        for (const QJsonValue &v :
             service.messages(request).last().toObject().value("content").toArray()) {
            if (v.toObject().value("type") == "tool_result")
                out.append(v);
        }
        return out;
    }
};

} // namespace

class DeveloperToolsLoopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initKeloResources();
        TestSupport::unsetProxies();
    }
    void callsOfOneAnswer_data();
    void callsOfOneAnswer();
    void radioScreenshots_data();
    void radioScreenshots();
    void namesRepeatedBackAreCut_data();
    void namesRepeatedBackAreCut();
};

// The 4-call row runs each kind once; the 1000 and 10000 rows go far past the 64-call cap.
void DeveloperToolsLoopTest::callsOfOneAnswer_data()
{
    QTest::addColumn<int>("calls");
    QTest::newRow("4") << 4;
    QTest::newRow("1000") << 1000;
    QTest::newRow("10000") << 10000;
}

void DeveloperToolsLoopTest::callsOfOneAnswer()
{
    QFETCH(int, calls);
    Wired w;
    QVERIFY(makeProject("demo", DeveloperWidget::ProjectType::Application));
    w.host.project = "demo";
    // Cycled by index, so i % 4 == 2 is always check_radio; the unknown docs page still gets an
    // answer that is not "Not run".
    const QList<FakeToolCall> kinds {{"list_files"},
                                     {"read_file", {{"filename", "app.qml"}}},
                                     {"check_radio"},
                                     {"read_docs", {{"page", "nope"}}}};
    QList<FakeToolCall> list;
    for (int i = 0; i < calls; ++i)
        list.append(kinds.at(i % kinds.size()));
    // The ids come back in queue order; the queued text is the answer to the request that carries
    // the results.
    const QStringList ids = w.service.queueToolCalls("On it.", list);
    w.service.queueText("Done.");
    QCOMPARE(w.session->send(QStringLiteral("go")), QString());
    // Ten thousand calls and their results can take long, hence the two-minute bound.
    QTRY_VERIFY_WITH_TIMEOUT(!w.session->isBusy(), 120000);
    QVERIFY(!w.session->isWaiting());
    // At most 64 run, in order; every call is answered, in order, in the one next request.
    const int ran = qMin(calls, 64);
    QCOMPARE(w.run.size(), ran);
    for (int i = 0; i < ran; ++i)
        QCOMPARE(w.run.at(i), ids.at(i) + ' ' + kinds.at(i % kinds.size()).name);
    // One request for "go" and exactly one more carrying all results, run or not, so
    // results.size() equals calls.
    QCOMPARE(w.service.messagesRequests().size(), 2);
    const QJsonArray results = w.lastResults(1);
    QCOMPARE(results.size(), calls);
    for (int i = 0; i < calls; ++i) {
        const QJsonObject r = results.at(i).toObject();
        QCOMPARE(r.value("tool_use_id").toString(), ids.at(i));
        const QString text = FakeAiService::toolResultText(r);
        if (i >= ran)
            QCOMPARE(text,
                     QString("Not run: one answer may ask for at most 64 tool calls; call "
                             "the tool again if you still need it."));
        else if (i % kinds.size() == 2)
            QVERIFY2(text.startsWith("Connected to a Kelo radio at"), qPrintable(text));
        else
            QVERIFY2(!text.startsWith("Not run"), qPrintable(text));
    }
    const QStringList problems = w.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 5).join('\n')));
}

void DeveloperToolsLoopTest::radioScreenshots_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("sent"); // 0 x 0: any size within the bounds
    QImage red(800, 480, QImage::Format_RGB32);
    red.fill(Qt::red);
    // 12.5 MB that PNG cannot compress; the radio's bounds let it through.
    QTest::newRow("12 MB, 2048 x 2048 noise")
        << TestImages::png(TestImages::noise(2048, 2048, 3)) << QSize(0, 0);
    // A red 800 x 480 PNG followed by 20 MiB of extra bytes; the picture itself must come through
    // at its own size.
    QTest::newRow("20 MB after the picture's end")
        << TestImages::png(red) + QByteArray(20 * 1024 * 1024, '\x5a') << QSize(800, 480);
}

void DeveloperToolsLoopTest::radioScreenshots()
{
    QFETCH(QByteArray, picture);
    QFETCH(QSize, sent);
    // Each row's bytes must exceed 12 MB, or the row would not test the large case.
    QVERIFY(picture.size() > 12 * 1000 * 1000);
    Wired w;
    w.radio.setResponse("/screenshot.png", FakeResponse::bytes(picture, "image/png"));
    w.service.queueToolCalls(QString(), {{"take_screenshot"}});
    w.service.queueText("Looks right.");
    QCOMPARE(w.session->send(QStringLiteral("check it")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.session->isBusy(), 120000);
    // The screenshot is fetched once, not retried.
    QCOMPARE(w.radio.countFor("/screenshot.png"), 1);
    QCOMPARE(w.service.messagesRequests().size(), 2);
    const QJsonObject result = w.lastResults(1).first().toObject();
    QCOMPARE(FakeAiService::toolResultText(result), QString("Screenshot captured."));
    const QByteArray png = FakeAiService::toolResultImage(result);
    // The image sent to the service must be non-empty and at most 3932160 bytes, however large the
    // radio's file was.
    QVERIFY2(png.size() > 0 && png.size() <= 3932160, qPrintable(QString::number(png.size())));
    // Nothing after the picture's IEND chunk.
    QVERIFY(png.endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    // Each side is bounded by 1568; the red row fits within that, so it must also keep exactly 800
    // x 480.
    QVERIFY(size.width() <= 1568 && size.height() <= 1568);
    if (!sent.isEmpty())
        QCOMPARE(size, sent);
    // The follow-up request and the next Send are ones the service takes.
    w.service.queueText("Fine.");
    QCOMPARE(w.session->send(QStringLiteral("and now?")), QString());
    QTRY_VERIFY(!w.session->isBusy());
    // The tool results, the follow-up and the new Send make three requests in all.
    QCOMPARE(w.service.messagesRequests().size(), 3);
    const QStringList problems = w.problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void DeveloperToolsLoopTest::namesRepeatedBackAreCut_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("key"); // the input that holds the megabyte; "" the name itself
    QTest::addColumn<QString>("start"); // what the answer starts with
    // With an empty key the tool's own name is the megabyte, made of 'n' rather than 'm'.
    QTest::newRow("an undeclared tool") << QString(1 << 20, 'n') << ""
                                        << "Unknown tool \"";
    QTest::newRow("a docs page") << "read_docs"
                                 << "page"
                                 << "Unknown docs page \"";
    QTest::newRow("a project type") << "create_project"
                                    << "type"
                                    << "Unknown project type \"";
    // An empty start matches any answer, since every string starts with "".
    QTest::newRow("a file to read") << "read_file"
                                    << "filename"
                                    << "";
    QTest::newRow("an image to write") << "write_image"
                                       << "filename"
                                       << "\"";
}

void DeveloperToolsLoopTest::namesRepeatedBackAreCut()
{
    QFETCH(QString, tool);
    QFETCH(QString, key);
    QFETCH(QString, start);
    Wired w;
    QVERIFY(makeProject("demo", DeveloperWidget::ProjectType::Application));
    w.host.project = "demo";
    // name is always present; for create_project the megabyte goes into type, not name.
    QJsonObject input {{"name", "x"}};
    const QString megabyte(1 << 20, 'm');
    if (!key.isEmpty())
        input.insert(key, tool == "write_image" ? megabyte + ".gif" : megabyte);
    const QString text = callBackend(w.backend.get(), tool, input).text;
    // Each answer goes out again with every later request.
    QVERIFY2(text.size() < 400, qPrintable(text.left(400)));
    QVERIFY2(text.startsWith(start), qPrintable(text.left(400)));
    const QChar c = key.isEmpty() ? QLatin1Char('n') : QLatin1Char('m');
    // The long part must appear as at least 199 of its character directly followed by an ellipsis
    // (U+2026), so the cut is marked in the answer.
    QVERIFY2(text.contains(QString(199, c) + QChar(0x2026)), qPrintable(text.left(400)));
}

QTEST_MAIN(DeveloperToolsLoopTest)
#include "tst_developertoolsloop.moc"
