// The assistant's work on the GUI thread at Send and at each tool step: building and
// serialising the request body (a long conversation, and one carrying six 3.75 MB
// pictures), thinning, and decoding a picture for the user bubble's thumbnail; also the
// shrinking of a dropped picture, which runs on a worker thread; and the typing reveal of
// long answers, per tick and when the next answer finishes it at once.
#include "AiServiceApi.h"
#include "AssistantRequest.h"
#include "BenchSupport.h"
#include "ChatPanelLogic.h"
#include "ConversationLogic.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

// The reveal's position is set directly to time a tick in the middle of a long answer; the
// same file builds against the panel before and after its answers were cut into pieces.
#define private public
// Every private and protected member of AiAssistantWidget becomes public while its header is read,
// so the benchmark can set the reveal position and drive timers by hand; the undefs below put both
// keywords back for everything after.
#define protected public
#include "AiAssistantWidget.h"
#undef private
#undef protected
#if __has_include("FlowLayout.h")
// Defined only when FlowLayout.h can be found; it switches benchReveal to also set the piece
// bounds and to wait on the fill timer.
#define REVEAL_IN_PIECES 1
#endif

namespace {

// Runs f the given number of times through BenchSupport::timeRuns and prints one line of median,
// best and worst milliseconds; each lambda passed here takes an int argument.
template<typename F> void report(const char *what, int runs, F &&f)
{
    const BenchSupport::Stats s = BenchSupport::timeRuns(runs, f);
    std::printf("  %-44s median %8.2f ms, best %8.2f ms, worst %8.2f ms (%d runs)\n", what,
                s.median, s.best, s.worst, runs);
}

// The fixed seed 5 gives the same pixels on every run, and OR-ing 0xff000000 makes each pixel
// opaque; random pixels leave PNG compression little to remove.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// Red rises with x, green with y, and blue is the low byte of x XOR y; for example at w = 800, x =
// 400 red is 400 * 255 / 800 = 127.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xff);
    }
    return image;
}

// Encodes to PNG in memory: the QBuffer writes straight into the returned QByteArray.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A working session: each step a tool call with a file written and its result.
QList<ChatMessage> longConversation(int steps, const QByteArray &screenshot)
{
    // Every write_file call carries these 2000 characters, so 100 steps put 200,000 characters of
    // file content into the conversation.
    const QString file = QString(2000, QLatin1Char('x'));
    QList<ChatMessage> c {{"user", QStringLiteral("Build me a telemetry page")}};
    for (int i = 0; i < steps; ++i) {
        const QString id = QStringLiteral("toolu_%1").arg(i);
        c.append({"assistant",
                  QJsonArray {
                      AssistantRequest::textBlock("Writing the page."),
                      QJsonObject {
                          {"type", "tool_use"},
                          {"id", id},
                          {"name", "write_file"},
                          {"input", QJsonObject {{"filename", "app.qml"}, {"content", file}}}}}});
        // Only the last step's tool result carries the screenshot; earlier results pass an empty
        // QByteArray.
        c.append({"user",
                  QJsonArray {AssistantRequest::toolResultBlock(
                      id, "Written.", i + 1 == steps ? screenshot : QByteArray())}});
    }
    return c;
}

// Answers the panel's requests at once, from a queue, without a network.
class CannedReply : public QNetworkReply
{
public:
    // Builds a reply that already holds its whole body; finishing is deferred with a zero-time
    // single shot so the caller can connect to readyRead and finished before they are emitted.
    CannedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation op,
                const QByteArray &body, QObject *parent)
        : QNetworkReply(parent)
        , body(body)
    {
        setRequest(request);
        setOperation(op);
        setUrl(request.url());
        // Unbuffered, so every read goes straight to readData below.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        QTimer::singleShot(0, this, [this]() {
            setFinished(true);
            emit readyRead();
            emit finished();
        });
    }
    // Does nothing: the body is already complete when the reply is created.
    void abort() override { }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // The unread rest of the body plus whatever QIODevice itself still holds.
        return body.size() - offset + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Copies at most maxSize bytes from the current offset; once the body is used up n is 0
        // and the read returns 0.
        const qint64 n = qMin(maxSize, qint64(body.size()) - offset);
        memcpy(data, body.constData() + offset, size_t(n));
        offset += n;
        return n;
    }

private:
    QByteArray body;
    qint64 offset = 0;
};

class CannedManager : public QNetworkAccessManager
{
public:
    // Bodies handed out in order, one per request to /v1/messages.
    QList<QByteArray> answers;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        // Any other path, or a messages request once the queue is empty, gets the body "{}".
        const bool messages = request.url().path() == QLatin1String("/v1/messages");
        return new CannedReply(request, op,
                               messages && !answers.isEmpty() ? answers.takeFirst() : "{}", this);
    }
};

// A reply body with a single text block and stop_reason end_turn, as compact JSON.
QByteArray answer(const QString &text)
{
    const QJsonObject body {
        {"content", QJsonArray {QJsonObject {{"type", "text"}, {"text", text}}}},
        {"stop_reason", "end_turn"}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Prose as a model writes it: sentences in paragraphs.
QString prose(int chars)
{
    // The sentence is 81 characters, and a blank line follows every fifth, so each paragraph is
    // 407 characters; the loop overshoots and truncate cuts the text to exactly chars.
    const QString sentence = QStringLiteral(
        "The readout sits in a GroupFrame above the footer and shows the battery voltage. ");
    QString text;
    int n = 0;
    while (text.size() < chars) {
        text += sentence;
        if (++n % 5 == 0)
            text += QStringLiteral("\n\n");
    }
    text.truncate(chars);
    return text;
}

void settle()
{
    // Pending layout requests are delivered first, so the following processEvents sees the settled
    // geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// Runs the event loop until done() holds; the longest single turn of it and the sum.
struct Block
{
    // The longest single turn of the loop in ms; total is wall time including the final settle;
    // turns counts the loop turns.
    double longest = 0;
    double total = 0;
    int turns = 0;
};
// Each turn of the event loop is timed alone; the 600,000 ms cap ends the loop even if done never
// holds, and BENCH_TRACE prints every turn over 30 ms.
Block runUntil(const std::function<bool()> &done)
{
    Block b;
    QElapsedTimer all;
    all.start();
    while (!done() && all.elapsed() < 600000) {
        const double ms = BenchSupport::timeMs([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        });
        b.longest = qMax(b.longest, ms);
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && ms > 30)
            std::printf("    turn %d: %.1f ms\n", b.turns, ms);
        ++b.turns;
    }
    settle();
    b.total = all.nsecsElapsed() / 1e6;
    return b;
}

void benchReveal(int chars)
{
    CannedManager manager;
    // A loopback address on port 9; the canned manager answers every request itself.
    AiServiceApi::setBaseUrl(QUrl("http://127.0.0.1:9"));
    AiAssistantWidget panel(&manager);
    panel.resize(360, 700);
    panel.show();
    settle();
    const QString text = prose(chars);
    // Two answers queued: the long one for the first Send and "Next." for the second Send.
    manager.answers << answer(text) << answer(QStringLiteral("Next."));
    panel.input->setPlainText(QStringLiteral("write it all"));
    panel.onSendClicked();
    // Waits until the reveal has started, then stops its timer so that only the ticks called by
    // hand below advance it.
    runUntil([&] { return panel.typeTimer->isActive(); });
    panel.typeTimer->stop();
    // The middle of the answer, as if half of it had been typed out.
    const int mid = int(text.size()) / 2;
#ifdef REVEAL_IN_PIECES
    // Steps the piece start forward one piece at a time until the next piece's end would reach
    // mid, so the piece bounds enclose the middle of the answer.
    panel.typingPieceStart = 0;
    while (ChatPanelLogic::pieceEnd(text, panel.typingPieceStart, ChatPanelLogic::ShownPieceChars)
           < mid)
        panel.typingPieceStart = ChatPanelLogic::pieceEnd(text, panel.typingPieceStart,
                                                          ChatPanelLogic::ShownPieceChars);
    panel.typingPieceEnd
        = ChatPanelLogic::pieceEnd(text, panel.typingPieceStart, ChatPanelLogic::ShownPieceChars);
#endif
    panel.typingPos = mid;
    // One untimed tick and settle first, so the 20 timed ticks all start from the same warmed
    // state.
    panel.onTypeTick();
    settle();
    const BenchSupport::Stats tick = BenchSupport::timeRuns(20, [&](int) {
        panel.onTypeTick();
        settle();
    });
    std::printf("  %7d chars: tick mid-answer median %8.2f ms, worst %8.2f ms\n", chars,
                tick.median, tick.worst);
    // The next answer finishes this one at once.
    panel.input->setPlainText(QStringLiteral("next"));
    panel.onSendClicked();
    // Done once the reveal has stopped, its label is gone, the fill timer is idle when pieces are
    // used, and both queued answers have been taken.
    const Block finish = runUntil([&] {
        const bool filling =
#ifdef REVEAL_IN_PIECES
            panel.fillTimer->isActive();
#else
            false;
#endif
        return !panel.typeTimer->isActive() && panel.typingLabel == nullptr && !filling
            && manager.answers.isEmpty();
    });
    std::printf("  %7d chars: finished at once: longest GUI block %8.2f ms, all %8.2f ms\n", chars,
                finish.longest, finish.total);
}

// One text block plus calls read_file tool uses whose ids, toolu_step_index, stay unique across
// steps; stop_reason tool_use makes the panel run them.
QByteArray toolCallsAnswer(int calls, int step)
{
    QJsonArray content {QJsonObject {{"type", "text"}, {"text", "Checking everything."}}};
    for (int i = 0; i < calls; ++i)
        content.append(QJsonObject {{"type", "tool_use"},
                                    {"id", QStringLiteral("toolu_%1_%2").arg(step).arg(i)},
                                    {"name", "read_file"},
                                    {"input", QJsonObject {{"filename", "app.qml"}}}});
    const QJsonObject body {{"content", content}, {"stop_reason", "tool_use"}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Answers of steps x calls tool calls, each call answered inside the emit as the tab's file
// tools do: the longest turn of the event loop (the window frozen meanwhile) per step.
void benchToolCalls(int steps, int calls)
{
    CannedManager manager;
    AiServiceApi::setBaseUrl(QUrl("http://127.0.0.1:9"));
    AiAssistantWidget panel(&manager);
    panel.resize(360, 700);
    panel.show();
    settle();
    // 40 copies of a 29-character, two-line QML snippet: 1160 characters returned for every call.
    const QString file = QStringLiteral("import QtQuick 2.12\nItem { }\n").repeated(40);
    // Each requested tool call is answered inside the signal's emission, before the panel's emit
    // returns.
    QObject::connect(&panel, &AiAssistantWidget::toolCallRequested, &panel,
                     [&panel, &file](const QString &id, const QString &, const QJsonObject &) {
                         panel.handleToolResult(id, file, QByteArray());
                     });
    for (int step = 0; step < steps; ++step)
        manager.answers << toolCallsAnswer(calls, step);
    // The final plain answer ends the turn after all tool steps.
    manager.answers << answer(QStringLiteral("All done."));
    panel.input->setPlainText(QStringLiteral("check every file"));
    panel.onSendClicked();
    // Each turn of the event loop timed, and counted to the answer whose calls it ran: the
    // answers still queued tell which one that is.
    QVector<double> longest(steps + 1, 0.0);
    QVector<double> spent(steps + 1, 0.0);
    QElapsedTimer all;
    all.start();
    // The loop runs while the session reports busy, with the same 600,000 ms cap as runUntil.
    while (panel.session->isBusy() && all.elapsed() < 600000) {
        // The answers still queued give the step: with steps 10 the 11 queued answers drop to 10
        // once the first is taken, giving step 0; when the final answer is taken the count reaches
        // 0 and step equals steps, the extra slot in both vectors.
        const int step = steps - int(manager.answers.size());
        const double ms = BenchSupport::timeMs([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        });
        longest[step] = qMax(longest[step], ms);
        spent[step] += ms;
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && ms > 30)
            std::printf("    answer %d: a block of %.1f ms\n", step + 1, ms);
    }
    settle();
    const double whole = all.nsecsElapsed() / 1e6;
    double worst = 0;
    for (int step = 0; step < steps; ++step) {
        worst = qMax(worst, longest[step]);
        // Prints only a few answers: with steps 10 these are answers 1, 5 (steps / 2 - 1 is 4) and
        // 10.
        if (steps == 1 || step == 0 || step == steps / 2 - 1 || step == steps - 1)
            std::printf("  %2d x %4d calls, answer %2d: longest GUI block %8.1f ms, answer %8.1f "
                        "ms\n",
                        steps, calls, step + 1, longest[step], spent[step]);
    }
    // The overall longest block also takes in the final answer's slot; the label count covers
    // every QLabel under the chat scroll area's widget.
    std::printf("  %2d x %4d calls: longest GUI block %8.1f ms, whole turn %8.1f ms, %d labels "
                "in the chat\n",
                steps, calls, qMax(worst, longest[steps]), whole,
                int(panel.chatScroll->widget()->findChildren<QLabel *>().size()));
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printBuildKind();
    // "reveal": only the typing reveal.
    const bool revealOnly = argc > 1 && qstrcmp(argv[1], "reveal") == 0;
    const auto revealBench = []() {
        std::printf(
            "Typing reveal (GUI thread; a tick every 20 ms); goal: finishing under 50 ms\n");
        // Answers of 4000, 200,000 and 2,000,000 characters.
        for (int chars : {4000, 200000, 2000000})
            benchReveal(chars);
    };
    if (revealOnly) {
        revealBench();
        return 0;
    }
    // "toolcalls": only the answers of many tool calls; "toolcalls 10000" also one of 10,000.
    if (argc > 1 && qstrcmp(argv[1], "toolcalls") == 0) {
        std::printf("Answers of many tool calls (GUI thread); goal: no block over 50 ms\n");
        benchToolCalls(1, 1000);
        benchToolCalls(10, 200);
        // Past what a loop calling itself per call survives.
        if (argc > 2 && qstrcmp(argv[2], "10000") == 0)
            benchToolCalls(1, 10000);
        return 0;
    }
    // The same 10,665-character prompt and ten tools with 600-character descriptions are used by
    // every request-body measurement below.
    const QString prompt(10665, QLatin1Char('p'));
    QJsonArray tools;
    for (int i = 0; i < 10; ++i)
        tools.append(QJsonObject {{"name", QStringLiteral("tool%1").arg(i)},
                                  {"description", QString(600, QLatin1Char('d'))}});

    // An 800 x 480 gradient PNG, carried only by the last tool result of the session.
    const QByteArray screenshot = png(photo(800, 480));
    const QList<ChatMessage> session = longConversation(100, screenshot);
    std::printf("Request body (GUI thread, at Send and each tool step); goal: under 50 ms\n");
    QByteArray body;
    report("100 tool steps, written afresh", 20, [&](int) {
        body = AssistantRequest::serialize(AssistantRequest::buildBody(session, prompt, tools));
    });
    AssistantRequest::BodyWriter sessionWriter;
    // One untimed write first, so each timed write follows an earlier write of the same session.
    sessionWriter.write(session, prompt, tools);
    report("100 tool steps, body writer", 20,
           [&](int) { body = sessionWriter.write(session, prompt, tools); });
    std::printf("    (%.1f MB)\n", body.size() / 1e6);

    const QByteArray bigPng = ChatPanelLogic::attachmentPng(noise(1568, 1568));
    QJsonArray pictures;
    AssistantRequest::BodyWriter writer;
    for (int i = 0; i < 6; ++i) {
        // As a drop prepares them: one block and its text each, written off the GUI thread.
        const QJsonObject block = AssistantRequest::imageBlock(bigPng + QByteArray::number(i));
        // The writer is handed each block together with its JSON text, prepared before Send.
        writer.remember(block, AssistantRequest::blockJson(block));
        pictures.append(block);
    }
    pictures.append(AssistantRequest::textBlock("like these"));
    const QList<ChatMessage> withPictures {{"user", pictures}};
    std::printf("Six 3.75 MB pictures sent at once, then a tool step\n");
    report("written afresh (JSON library)", 10, [&](int) {
        body
            = AssistantRequest::serialize(AssistantRequest::buildBody(withPictures, prompt, tools));
    });
    std::printf("    (%.1f MB)\n", body.size() / 1e6);
    report("body writer at Send", 10, [&](int) {
        // A fresh copy each run, so every timed write starts from the state after the six
        // remembers rather than after an earlier timed write.
        AssistantRequest::BodyWriter fresh = writer;
        body = fresh.write(withPictures, prompt, tools);
    });
    QList<ChatMessage> stepped = withPictures;
    stepped.append({"assistant",
                    QJsonArray {QJsonObject {{"type", "tool_use"},
                                             {"id", "t"},
                                             {"name", "list_files"},
                                             {"input", QJsonObject()}}}});
    stepped.append({"user", QJsonArray {AssistantRequest::toolResultBlock("t", "app.qml")}});
    // One write of the pictures alone first; the timed writes then send the conversation grown by
    // a tool call and its result.
    writer.write(withPictures, prompt, tools);
    report("body writer at the next tool step", 10,
           [&](int) { body = writer.write(stepped, prompt, tools); });

    report("thin screenshots, 100 steps", 20, [&](int) {
        // Thins a copy each run, so every run starts from the unthinned session.
        QList<ChatMessage> copy = session;
        ConversationLogic::thinScreenshots(copy);
    });

    std::printf("User bubble thumbnail (GUI thread, per picture at Send)\n");
    report("decode 3.75 MB PNG, scale to 96", 10, [&](int) {
        QPixmap pixmap;
        pixmap.loadFromData(bigPng, "PNG");
        // Fits within 96 x 96 keeping the aspect ratio; the 1568-pixel square becomes 96 x 96.
        pixmap = pixmap.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    });

    std::printf("Dropped picture (worker thread)\n");
    // 4000 x 3000 is 12 million pixels.
    const QImage camera = photo(4000, 3000);
    report("12 MP photo to PNG", 5, [&](int) { ChatPanelLogic::attachmentPng(camera); });
    const QImage hardest = noise(1568, 1568);
    report("noisy 1568 x 1568 to 3.75 MB", 5, [&](int) { ChatPanelLogic::attachmentPng(hardest); });
    // In a full run the reveal measurements come last.
    revealBench();
    return 0;
}
