// The radio's usage quota under the panel's header: the bars, the plan badge and the
// countdown of a reached four-hour limit.
#include "AiAssistantWidget.h"

#include "AiServiceApi.h"
#include "Theme.h"
#include "UsageQuota.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Bars start hidden at 0 on a 0-100 scale; applyQuotaVisibility shows them once usage is known.
static QProgressBar *makeQuotaBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->hide();
    return bar;
}

static QLabel *makeQuotaLabel(const QString &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(style);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->hide();
    return label;
}

// Rows go under the header in this order: the four-hour bar, the limit countdown, the four-hour
// figures, the week bar and the week figures. Only the four-hour bar is clickable, and eventFilter
// uses its clicks to toggle the other rows.
void AiAssistantWidget::buildQuotaRows(QVBoxLayout *layout)
{
    static const char *const FiguresStyle = "color: #8b93a0; font-size: 10px;";
    fourHourBar = makeQuotaBar(this);
    fourHourBar->setObjectName(QStringLiteral("fourHourBar"));
    fourHourBar->setCursor(Qt::PointingHandCursor);
    fourHourBar->setToolTip(tr("Click for weekly usage and exact numbers"));
    limitLabel = makeQuotaLabel(
        QStringLiteral("color: %1; font-size: 10px; font-weight: bold;").arg(Theme::ErrorText),
        this);
    limitLabel->setObjectName(QStringLiteral("limitLabel"));
    fourHourLabel = makeQuotaLabel(FiguresStyle, this);
    fourHourLabel->setObjectName(QStringLiteral("fourHourLabel"));
    weekBar = makeQuotaBar(this);
    weekBar->setObjectName(QStringLiteral("weekBar"));
    weekLabel = makeQuotaLabel(FiguresStyle, this);
    weekLabel->setObjectName(QStringLiteral("weekLabel"));
    for (QWidget *row : {static_cast<QWidget *>(fourHourBar), static_cast<QWidget *>(limitLabel),
                         static_cast<QWidget *>(fourHourLabel), static_cast<QWidget *>(weekBar),
                         static_cast<QWidget *>(weekLabel)})
        layout->addWidget(row);
}

void AiAssistantWidget::setRadioSerial(const QString &serial)
{
    session->setRadioSerial(serial);
    // A non-empty serial keeps the current quota display. An empty one hides every quota row until
    // usage arrives again.
    if (!serial.isEmpty())
        return;
    quotaKnown = false;
    quotaExpanded = false;
    applyQuotaVisibility();
}

void AiAssistantWidget::onUsageReceived(const AiServiceApi::Usage &usage)
{
    updateQuotaBars(usage.fourHourTokens, usage.fourHourLimit, usage.weekTokens, usage.weekLimit);
    updatePlanBadge(usage.plan);
}

void AiAssistantWidget::updateQuotaBars(int fourHourTokens, int fourHourLimit, int weekTokens,
                                        int weekLimit)
{
    applyQuotaBar(fourHourBar, fourHourLabel, fourHourTokens, fourHourLimit, tr("4h"));
    applyQuotaBar(weekBar, weekLabel, weekTokens, weekLimit, tr("Week"));
    // Set by the first usage report and cleared only by an empty radio serial.
    quotaKnown = true;
    applyQuotaVisibility();
}

void AiAssistantWidget::applyQuotaBar(QProgressBar *bar, QLabel *label, int used, int limit,
                                      const QString &name)
{
    // barView works out the bar value, its colour style and the figures text from used and limit,
    // with numbers formatted for the current locale.
    const UsageQuota::BarView view = UsageQuota::barView(used, limit, name, QLocale());
    bar->setValue(view.value);
    bar->setStyleSheet(view.styleSheet);
    label->setText(view.text);
}

void AiAssistantWidget::updatePlanBadge(const QString &plan)
{
    // An empty plan keeps the badge's current text, which starts as "Free".
    if (plan.isEmpty())
        return;
    // A button would take "&" as a shortcut marker.
    planBadge->setText(
        UsageQuota::planBadgeText(plan, QString()).replace(QLatin1Char('&'), QLatin1String("&&")));
}

// The four-hour bar shows as soon as usage is known; its figures and the week rows also need the
// expanded state. The limit label is driven separately by onLimitCountdown.
void AiAssistantWidget::applyQuotaVisibility()
{
    fourHourBar->setVisible(quotaKnown);
    fourHourLabel->setVisible(quotaKnown && quotaExpanded);
    weekBar->setVisible(quotaKnown && quotaExpanded);
    weekLabel->setVisible(quotaKnown && quotaExpanded);
}

void AiAssistantWidget::onLimitCountdown(qint64 msLeft)
{
    // Zero or less means the limit is over, so the countdown is hidden.
    if (msLeft <= 0) {
        limitLabel->hide();
        return;
    }
    limitLabel->setText(UsageQuota::countdownText(msLeft));
    limitLabel->show();
}
