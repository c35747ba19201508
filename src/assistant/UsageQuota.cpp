// The radio's usage quota: the usage request, its answer, the countdown of a reached
// four-hour limit, and the bars and texts the panel shows of it.
#include "UsageQuota.h"

#include "Theme.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

static const char *const BarStyle
    = "QProgressBar { background: %2; border: none; border-radius: 2px; } "
      "QProgressBar::chunk { background: %1; border-radius: 2px; }";

UsageQuota::BarView UsageQuota::barView(int used, int limit, const QString &name,
                                        const QLocale &locale)
{
    BarView view;
    if (limit < 1) {
        view.styleSheet
            = QString::fromLatin1(BarStyle).arg(QLatin1String("#3a3d44"), Theme::Window);
        view.text = QCoreApplication::translate("AiAssistantWidget", "%1: %2 tokens (unlimited)")
                        .arg(name, locale.toString(used));
        return view;
    }
    // Bounded as a double: a huge or negative figure must not overflow the int.
    view.value = int(qBound(0.0, double(used) * 100.0 / double(limit), 100.0));
    const char *colour = Theme::ErrorText;
    if (view.value < 60)
        colour = Theme::AssistantAccent;
    else if (view.value < 85)
        colour = "#f5a623";
    view.styleSheet = QString::fromLatin1(BarStyle).arg(QLatin1String(colour), Theme::Window);
    view.text = QCoreApplication::translate("AiAssistantWidget", "%1: %2 / %3 tokens (%4%)")
                    .arg(name, locale.toString(used), locale.toString(limit))
                    .arg(view.value);
    return view;
}

QString UsageQuota::countdownText(qint64 msLeft)
{
    const qint64 minutes = (msLeft + 59999) / 60000;
    return QCoreApplication::translate("AiAssistantWidget",
                                       "4-hour limit reached - resets in %1:%2")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString UsageQuota::planBadgeText(const QString &plan, const QString &current)
{
    if (plan.isEmpty())
        return current;
    return plan.left(1).toUpper() + plan.mid(1);
}

UsageQuota::UsageQuota(QNetworkAccessManager *networkManager, QObject *parent)
    : QObject(parent)
    , networkManager(networkManager)
    , countdownTimer(new QTimer(this))
    , clock([]() { return QDateTime::currentMSecsSinceEpoch(); })
{
    countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    connect(countdownTimer, &QTimer::timeout, this, &UsageQuota::countdownTick);
}

UsageQuota::~UsageQuota()
{
    // Replies are children of the quota; they must not call back into a half-destroyed one.
    for (QNetworkReply *reply : findChildren<QNetworkReply *>()) {
        reply->disconnect(this);
        reply->abort();
    }
}

void UsageQuota::setReplyDeadlines(int usageMs, int idleMs)
{
    deadlineMs = usageMs;
    idleTimeoutMs = idleMs;
}

void UsageQuota::setRadioSerial(const QString &radioSerial)
{
    if (radioSerial != serial || radioSerial.isEmpty())
        ++serialGeneration;
    serial = radioSerial;
    if (!serial.isEmpty()) {
        fetchQuotaUsage();
        return;
    }
    fourHourResetAt = 0;
    expiryRefetchPending = false;
    countdownTick();
}

void UsageQuota::fetchQuotaUsage()
{
    if (serial.isEmpty())
        return;
    QNetworkReply *reply = networkManager->get(AiServiceApi::usageRequest(serial));
    reply->setParent(this);
    const quint64 generation = serialGeneration;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation]() { onReplyFinished(reply, generation); });
    // A usage answer past its bounds is dropped like any failed one: the quota stays as shown.
    AiServiceApi::boundReply(reply, this, AiServiceApi::MaxUsageAnswerBytes, deadlineMs,
                             idleTimeoutMs, [this, reply](AiServiceApi::ReplyOverrun) {
                                 reply->disconnect(this);
                                 reply->abort();
                                 reply->deleteLater();
                             });
}

void UsageQuota::onReplyFinished(QNetworkReply *reply, quint64 generation)
{
    reply->deleteLater();
    // An answer for a serial that has since changed or gone is not this radio's.
    if (generation != serialGeneration)
        return;
    if (reply->error() != QNetworkReply::NoError)
        return;
    const AiServiceApi::Usage usage = AiServiceApi::parseUsage(reply->readAll());
    emit usageReceived(usage);
    expiryRefetchPending = false;
    updateFourHourResetCountdown(usage.fourHourResetAt);
}

void UsageQuota::setClock(std::function<qint64()> clockFunction)
{
    clock = std::move(clockFunction);
}

void UsageQuota::updateFourHourResetCountdown(qint64 resetAt)
{
    fourHourResetAt = resetAt;
    if (resetAt > 0 && !countdownTimer->isActive())
        countdownTimer->start(CountdownPeriodMs);
    countdownTick();
}

void UsageQuota::countdownTick()
{
    const qint64 now = clock();
    if (fourHourResetAt < 1 && !expiryRefetchPending) {
        countdownTimer->stop();
        emit limitCountdown(0);
        return;
    }
    if (fourHourResetAt >= 1 && now < fourHourResetAt) {
        emit limitCountdown(fourHourResetAt - now);
        return;
    }
    fourHourResetAt = 0;
    emit limitCountdown(0);
    if (serial.isEmpty()) {
        expiryRefetchPending = false;
        countdownTimer->stop();
        return;
    }
    // A service whose reset time is already past by our clock would be asked again at once,
    // over and over: such refetches wait for the next tick, 30 s after the last one.
    if (lastExpiryFetchAt != 0 && now - lastExpiryFetchAt < CountdownPeriodMs) {
        expiryRefetchPending = true;
        if (!countdownTimer->isActive())
            countdownTimer->start(CountdownPeriodMs);
        return;
    }
    expiryRefetchPending = false;
    countdownTimer->stop();
    lastExpiryFetchAt = now;
    fetchQuotaUsage();
}
