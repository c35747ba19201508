#include "OffThread.h"

#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <memory>

namespace OffThread {

namespace {

// Hands a worker's result to the GUI side only while the receiver still exists: the
// receiver's destructor and the hand-over exclude each other.
struct Delivery
{
    QMutex mutex;
    QObject *receiver = nullptr;
};

class Receiver : public QObject
{
public:
    Receiver(QObject *parent, std::shared_ptr<Delivery> delivery)
        : QObject(parent)
        , delivery(std::move(delivery))
    {
        this->delivery->receiver = this;
    }
    ~Receiver() override
    {
        QMutexLocker lock(&delivery->mutex);
        delivery->receiver = nullptr;
    }

private:
    std::shared_ptr<Delivery> delivery;
};

QThreadPool *pool()
{
    // Never destroyed: work still running at exit must not be waited for.
    static QThreadPool *p = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        return created;
    }();
    return p;
}

} // namespace

void run(QObject *context, std::function<void()> work, std::function<void()> done)
{
    auto delivery = std::make_shared<Delivery>();
    new Receiver(context, delivery);
    pool()->start(QRunnable::create([delivery, work = std::move(work), done = std::move(done)]() {
        work();
        QMutexLocker lock(&delivery->mutex);
        QObject *receiver = delivery->receiver;
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, done]() {
                receiver->deleteLater();
                done();
            },
            Qt::QueuedConnection);
    }));
}

} // namespace OffThread
