#pragma once

#include "AiServiceApi.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The radio's usage quota, without a widget: the usage request for the radio's serial, its
// bounded answer, and the countdown of a reached four-hour limit with the refetch once its
// reset time passed. The chat panel shows what its signals say; the static helpers give the
// texts and bars it shows.
class UsageQuota : public QObject
{
    Q_OBJECT
public:
    // The countdown is refreshed this often; a refetch after an expired reset time waits at
    // least this long after the previous one (a computer clock ahead of the service's would
    // otherwise ask again at once, over and over).
    static constexpr int CountdownPeriodMs = 30000;

    explicit UsageQuota(QNetworkAccessManager *networkManager, QObject *parent = nullptr);
    ~UsageQuota() override;

    // Empty: no radio; the countdown ends. Fetches the usage for a serial.
    void setRadioSerial(const QString &serial);
    QString radioSerial() const { return serial; }
    // Asks the usage endpoint; nothing without a serial.
    void fetchQuotaUsage();
    // The countdown of a reached four-hour limit, and the refetch once its reset time passed,
    // on a clock of ms since the epoch (tests set their own).
    void setClock(std::function<qint64()> clockFunction);
    void countdownTick();

    // How long a usage answer may take in all, and may send nothing once its headers came, in ms.
    int replyDeadline() const { return deadlineMs; }
    int replyIdleTimeout() const { return idleTimeoutMs; }
    void setReplyDeadlines(int usageMs, int idleMs);

    struct BarView
    {
        int value = 0; // 0-100
        QString styleSheet;
        QString text;
    };

    // One bar and its line: "%1: %2 / %3 tokens (%4%)", or "(unlimited)" for a limit below 1;
    // the chunk blue below 60 %, orange below 85 %, red from 85 %. Numbers in the locale's
    // digits.
    static BarView barView(int used, int limit, const QString &name, const QLocale &locale);

    // "4-hour limit reached - resets in H:MM", any started minute counting as a whole one.
    static QString countdownText(qint64 msLeft);

    // The plan with its first character upper-cased; an empty plan keeps the current badge text.
    static QString planBadgeText(const QString &plan, const QString &current);

signals:
    void usageReceived(const AiServiceApi::Usage &usage);
    // The time until the four-hour limit resets, in ms; 0: no limit is reached.
    void limitCountdown(qint64 msLeft);

private:
    void onReplyFinished(QNetworkReply *reply, quint64 generation);
    void updateFourHourResetCountdown(qint64 resetAt);

    QNetworkAccessManager *networkManager;
    QString serial;
    quint64 serialGeneration = 0; // bumped when the serial changes: late answers are dropped
    int deadlineMs = AiServiceApi::UsageDeadlineMs;
    int idleTimeoutMs = AiServiceApi::IdleTimeoutMs;
    QTimer *countdownTimer;
    qint64 fourHourResetAt = 0;
    bool expiryRefetchPending = false;
    qint64 lastExpiryFetchAt = 0; // clock of the last refetch after a reset time passed
    std::function<qint64()> clock;
};
