/*
 * Builds the fake radio the network tests talk to, a harness that runs it on a thread of its own,
 * and a check that a flooding answer gets cut. FakeRadio answers two discovery routes from
 * construction, and tests may set them again afterwards. ThreadedFakeRadio runs setup on the
 * constructing thread and then moves the radio to its own thread and starts listening there. After
 * that, every query goes through call(), a blocking queued invocation, so the radio is touched
 * only on its own thread. floodOnce watches one reply from the test's thread with a 5 ms timer and
 * the reply's signals, and checkFloodsAreCut runs it ten times and asserts on each outcome.
 */
#include "FakeRadio.h"

#include "ProcessMemory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

FakeRadio::FakeRadio(QObject *parent)
    : FakeHttpServer(parent)
{
    // These defaults let discovery work with no setup; a test changes them by calling setInfo or
    // setSerialBody again before the radio is used.
    setInfo(QStringLiteral("KeloNet"), QStringLiteral("Heli 450"));
    setSerialBody("{12, AB ,3,4,5, 6}\n");
}

void FakeRadio::setInfo(const QString &network, const QString &model)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("network"), network);
    // Only the network name and the model vary; the address in the answer stays fixed.
    obj.insert(QStringLiteral("ip"), QStringLiteral("10.77.0.2"));
    obj.insert(QStringLiteral("mdlcur"), model);
    setResponse("/system/info", FakeResponse::json(QJsonDocument(obj).toJson()));
}

void FakeRadio::setSerialBody(const QByteArray &body)
{
    setResponse("/system/serial", FakeResponse::text(body));
}

ThreadedFakeRadio::ThreadedFakeRadio(const std::function<void(FakeRadio &)> &setup)
    : radio(new FakeRadio)
{
    // setup runs before the move, while only this thread knows the radio, so it may call the radio
    // directly; after moveToThread any direct call would race the radio's thread.
    setup(*radio);
    radio->moveToThread(&thread);
    // The radio has no parent: its lifetime is tied to the thread, so quit() in the destructor
    // ends the thread and the radio with it.
    QObject::connect(&thread, &QThread::finished, radio, &QObject::deleteLater);
    thread.start();
    // listen runs on the radio's thread, where its sockets must live; a failed listen yields an
    // empty address, which isListening reports as false.
    addr = call([this]() { return radio->listen() ? radio->address() : QString(); });
}

ThreadedFakeRadio::~ThreadedFakeRadio()
{
    // The destructor waits for the thread to finish, so the radio is gone before this object's
    // members are.
    thread.quit();
    thread.wait();
}

int ThreadedFakeRadio::openConnections()
{
    return call([this]() { return radio->openConnections(); });
}

int ThreadedFakeRadio::cutStreams()
{
    return call([this]() { return radio->cutStreams(); });
}

qint64 ThreadedFakeRadio::streamedBytes()
{
    return call([this]() { return radio->streamedBytes(); });
}

int ThreadedFakeRadio::countFor(const QByteArray &path)
{
    return call([this, path]() { return radio->countFor(path); });
}

void ThreadedFakeRadio::close()
{
    // call() needs a result it can default-construct and assign, so the void close is wrapped in a
    // lambda that returns a dummy true.
    call([this]() {
        radio->close();
        return true;
    });
}

FloodOutcome floodOnce(ThreadedFakeRadio &radio, const std::function<QNetworkReply *()> &send,
                       long cutMb, int holdMs)
{
    FloodOutcome out;
    // This is the baseline for the closed-stream count: any rise after the request is this reply's
    // connection going away.
    const int cutBefore = radio.cutStreams();
    const long before = ProcessMemory::rssMb();
    QNetworkReply *reply = send();
    // note takes reply by value and out by reference, and keeps the largest unread buffer seen at
    // any sample.
    const auto note = [&out, reply]() {
        out.mostHeld = qMax(out.mostHeld, reply->bytesAvailable());
    };
    QTimer watch;
    // Every 5 ms the timer samples resident memory against the baseline; the first time growth
    // passes cutMb it closes the radio once and sets cutOff.
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        note();
        out.growthMb = qMax<qint64>(out.growthMb, ProcessMemory::rssMb() - before);
        if (out.growthMb > cutMb && !out.cutOff) {
            out.cutOff = true;
            radio.close();
        }
    });
    watch.start(5);
    bool held = false;
    // After the reply's own guard: what it was handed, before any refusal.
    QObject::connect(reply, &QNetworkReply::readyRead, [&]() {
        note();
        // Only the first readyRead sleeps, so this thread is held once, and the reply goes on
        // receiving for holdMs while nothing here reads it.
        if (holdMs > 0 && !held) {
            held = true;
            QThread::msleep(holdMs);
        }
    });
    // What Qt handed the reply in all: a flood's guard reads none of it, and a refusal empties
    // the reply before the slots after the guard's see it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, [&](qint64 received) {
        // received counts everything delivered so far, even bytes a guard threw away unread, so
        // mostHeld becomes the larger of this and bytesAvailable.
        out.mostHeld = qMax(out.mostHeld, received);
        note();
    });
    QElapsedTimer sinceFinished;
    QObject::connect(reply, &QNetworkReply::finished, [&]() {
        out.finished = true;
        out.error = reply->error();
        note();
        // closeMs is measured from this moment to the point where the closed-stream count is seen
        // to rise.
        sinceFinished.start();
    });
    (void)QTest::qWaitFor([&]() { return out.finished; }, 60000);
    // The client's side of the connection goes once the reply is done with it.
    (void)QTest::qWaitFor([&]() { return radio.cutStreams() > cutBefore; }, 10000);
    // closeMs stays -1 unless the reply finished and a closed stream was seen within the two
    // waits.
    if (out.finished && radio.cutStreams() > cutBefore)
        out.closeMs = sinceFinished.elapsed();
    watch.stop();
    out.growthMb = qMax<qint64>(out.growthMb, ProcessMemory::rssMb() - before);
    // A close that followed the memory cut-off is the radio's doing, not the client's, so it does
    // not count.
    out.connectionClosed = radio.cutStreams() > cutBefore && !out.cutOff;
    // floodOnce owns the reply that send() returns and deletes it before returning, after the last
    // read of reply->error().
    delete reply;
    return out;
}

void checkFloodsAreCut(ThreadedFakeRadio &radio, const std::function<QNetworkReply *()> &send,
                       const std::function<bool(QNetworkReply *)> &tooLarge)
{
    for (int run = 1; run <= 10; ++run) {
        bool refused = false;
        // Runs 1, 3, 5, 7 and 9 hold this thread for 800 ms; the even runs do not hold it at all.
        const int holdMs = run % 2 == 1 ? 800 : 0;
        const FloodOutcome out = floodOnce(
            radio,
            [&]() {
                QNetworkReply *reply = send();
                // This finished slot is connected inside send(), before floodOnce connects its
                // own, so refused is set before out.finished is.
                QObject::connect(reply, &QNetworkReply::finished, reply,
                                 [&refused, &tooLarge, reply]() { refused = tooLarge(reply); });
                return reply;
            },
            1024, holdMs);
        const QByteArray what = QByteArray("run ") + QByteArray::number(run) + " (held "
            + QByteArray::number(holdMs) + " ms): held " + QByteArray::number(out.mostHeld)
            + " bytes, grew " + QByteArray::number(out.growthMb) + " MB, closed after "
            + QByteArray::number(out.closeMs) + " ms";
        // A run that needed the safety cut fails before any other check is made.
        QVERIFY2(!out.cutOff, what.constData());
        QVERIFY2(out.finished, what.constData());
        QCOMPARE(out.error, QNetworkReply::OperationCanceledError);
        QVERIFY2(refused, what.constData());
        QVERIFY2(out.connectionClosed, what.constData());
        // A closeMs of -1 fails the lower bound here, so a reply that never finished or a
        // connection never closed fails too.
        QVERIFY2(out.closeMs >= 0 && out.closeMs <= 5000, what.constData());
        // The limit is 3 * 1024 * 1024 = 3145728 bytes.
        QVERIFY2(out.mostHeld <= 3 * 1024 * 1024, what.constData());
        QVERIFY2(out.growthMb <= 256, what.constData());
        // Only runs 1, 2 and 10 are logged, which keeps the test output short.
        if (run <= 2 || run == 10)
            qInfo("%s", what.constData());
    }
}
