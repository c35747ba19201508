/*
 * Builds the landing page shown before a log is open: a centred card with an icon, title,
 * subtitle, open button, loading line with busy bar, a radio log list or its placeholder, and two
 * numbered steps. Clicks on the button and on list items are passed on as this widget's own
 * signals, with no handling here. Three setters change state after construction:
 * setRadioLogsAvailable swaps the list and the placeholder, setRadioLogsNote sets the
 * placeholder's text, and setLoadingText shows or hides the loading line and its bar together.
 */
#include "WelcomeScreenWidget.h"

#include "PageScrollArea.h"
#include "Theme.h"
#include "WrapLabel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

WelcomeScreenWidget::WelcomeScreenWidget(const QString &iconPath, const QString &titleHtml,
                                         const QString &subtitle, const QString &step1,
                                         const QString &step2, QWidget *parent)
    : QWidget(parent)
{
    // A plain QWidget subclass paints no style sheet background without this attribute, so the
    // page's background rule would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    // Scoped to the page: a bare rule would also paint every label of the card.
    setObjectName(QStringLiteral("welcomeScreen"));
    setStyleSheet(Theme::pageStyleSheet(QStringLiteral("welcomeScreen")));

    auto *iconLabel = new QLabel(this);
    iconLabel->setFixedSize(88, 88);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setStyleSheet(Theme::iconBadgeStyleSheet());
    // Rendered at 40 x 40 and centred by the alignment inside the 88 x 88 badge, which leaves a
    // margin of 24 on each side.
    iconLabel->setPixmap(QIcon(iconPath).pixmap(QSize(40, 40), QIcon::Normal, QIcon::Off));

    auto *titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::RichText);
    titleLabel->setText(titleHtml);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = titleLabel->font();
    // Ten points above the inherited size; a 9 pt default gives a 19 pt title.
    titleFont.setPointSize(titleFont.pointSize() + 10);
    titleFont.setWeight(QFont::Bold);
    titleLabel->setFont(titleFont);

    auto *subtitleLabel = new WrapLabel(subtitle, this);
    subtitleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel->setStyleSheet(Theme::secondaryTextStyleSheet());
    QFont subtitleFont = subtitleLabel->font();
    subtitleFont.setPointSize(subtitleFont.pointSize() + 1);
    subtitleLabel->setFont(subtitleFont);
    // 460 wide; narrower, in more lines, where the window is.
    subtitleLabel->setMaximumWidth(460);

    auto *openButton = new QPushButton(tr("Open Log File..."), this);
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setMinimumHeight(44);
    openButton->setMinimumWidth(220);
    QFont buttonFont = openButton->font();
    buttonFont.setWeight(QFont::Bold);
    buttonFont.setPointSize(buttonFont.pointSize() + 1);
    openButton->setFont(buttonFont);
    openButton->setStyleSheet(Theme::primaryButtonStyleSheet());
    // Signal to signal: the click is re-emitted unchanged, and whoever listens to
    // openLogFileClicked does the opening.
    connect(openButton, &QPushButton::clicked, this, &WelcomeScreenWidget::openLogFileClicked);

    auto *logsTitle = new QLabel(tr("Radio Logs"), this);
    QFont logsTitleFont = logsTitle->font();
    logsTitleFont.setWeight(QFont::Bold);
    logsTitle->setFont(logsTitleFont);

    // The card is wider than 380 wherever the window has room for it; narrower windows
    // get a narrower list, not a page that scrolls sideways.
    const int narrowLogsWidth = 200;
    logList = new QListWidget(this);
    // The minimum and maximum heights are both 170, so the list is exactly 170 tall. Only its
    // width can shrink, and no further than 200.
    logList->setMinimumSize(narrowLogsWidth, 170);
    logList->setMaximumHeight(170);
    logList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The clicked item is passed on as it is; this widget does not look at it.
    connect(logList, &QListWidget::itemClicked, this, &WelcomeScreenWidget::logItemClicked);

    placeholderLabel = new QLabel(this);
    placeholderLabel->setObjectName(QStringLiteral("radioLogsPlaceholder"));
    placeholderLabel->setTextFormat(Qt::PlainText); // may hold the network layer's error text
    // Must come after placeholderLabel is created, because setRadioLogsNote writes to it. An empty
    // note fills in the default prompt, so the placeholder never starts blank.
    setRadioLogsNote(QString());
    placeholderLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::MutedText));
    placeholderLabel->setWordWrap(true);
    placeholderLabel->setAlignment(Qt::AlignCenter);
    // Matches the list's size limits, so swapping one for the other leaves the card's height
    // unchanged.
    placeholderLabel->setMinimumSize(narrowLogsWidth, 170);
    placeholderLabel->setMaximumHeight(170);

    auto *logsColumn = new QVBoxLayout;
    logsColumn->addWidget(logsTitle, 0, Qt::AlignHCenter);
    logsColumn->addWidget(logList);
    logsColumn->addWidget(placeholderLabel);

    loadingLabel = new QLabel(this);
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    loadingLabel->setTextFormat(Qt::PlainText); // file and radio log names
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLabel->setStyleSheet(Theme::secondaryTextStyleSheet());
    // Stays hidden, like the bar createBusyBar returns, until setLoadingText receives non-empty
    // text.
    loadingLabel->hide();
    loadingBar = createBusyBar(this);
    loadingBar->setObjectName(QStringLiteral("loadingBar"));
    loadingBar->setFixedWidth(220);

    auto *stepsRow = new QHBoxLayout;
    // Equal stretch factors give the two steps equal shares of the row's width, whatever their
    // text lengths.
    stepsRow->addWidget(createStepRow(this, 1, step1), 1);
    stepsRow->addSpacing(24);
    stepsRow->addWidget(createStepRow(this, 2, step2), 1);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("welcomeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(Theme::cardStyleSheet(QStringLiteral("welcomeCard")));
    // Capped at 620 wide; the stretches on either side in centreRow keep it centred in wider
    // windows.
    card->setMaximumWidth(620);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 36, 40, 32);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(iconLabel, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(6);
    cardLayout->addWidget(titleLabel);
    cardLayout->addWidget(subtitleLabel, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(10);
    cardLayout->addWidget(openButton, 0, Qt::AlignHCenter);
    cardLayout->addWidget(loadingLabel);
    cardLayout->addWidget(loadingBar, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(18);
    cardLayout->addLayout(logsColumn);
    cardLayout->addSpacing(18);
    cardLayout->addLayout(stepsRow);

    auto *centreRow = new QHBoxLayout;
    centreRow->addStretch(1);
    centreRow->addWidget(card);
    centreRow->addStretch(1);
    // The card keeps its size: in a small window the page scrolls.
    auto *outer = new QVBoxLayout(PageScrollArea::addTo(this));
    outer->addStretch(1);
    outer->addLayout(centreRow);
    outer->addStretch(1);

    // Starts in the state with no radio logs; setRadioLogsAvailable(true) shows the list instead.
    logList->hide();
    placeholderLabel->show();
}

void WelcomeScreenWidget::setRadioLogsAvailable(bool available)
{
    // The two visibilities are always opposite, so the list and the placeholder occupy the same
    // place one at a time.
    logList->setVisible(available);
    placeholderLabel->setVisible(!available);
}

void WelcomeScreenWidget::setRadioLogsNote(const QString &note)
{
    // An empty note restores the default connect prompt; any other note, error text included,
    // replaces it as plain text.
    placeholderLabel->setText(
        note.isEmpty() ? tr("Connect to your Kelo radio to browse its stored logs here.") : note);
}

void WelcomeScreenWidget::setLoadingText(const QString &text)
{
    loadingLabel->setText(text);
    // Both widgets follow the same test, so clearing the text hides the label and the bar
    // together.
    loadingLabel->setVisible(!text.isEmpty());
    loadingBar->setVisible(!text.isEmpty());
}

QProgressBar *WelcomeScreenWidget::createBusyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("busyBar"));
    bar->setRange(0, 0); // no known end: the bar runs back and forth
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // Every bar starts hidden; callers decide when it appears.
    bar->hide();
    return bar;
}

QWidget *WelcomeScreenWidget::createStepRow(QWidget *parent, int number, const QString &text)
{
    auto *row = new QWidget(parent);
    auto *numberLabel = new QLabel(QString::number(number), row);
    numberLabel->setFixedSize(26, 26);
    numberLabel->setAlignment(Qt::AlignCenter);
    // A radius of 13, half the 26 pixel size, turns the number's square into a circle.
    numberLabel->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 13px; font-weight: bold;")
            .arg(Theme::Accent));
    auto *textLabel = new QLabel(row);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setText(text);
    textLabel->setWordWrap(true);
    // The row is as tall as the other step's text: start level with the number.
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel->setStyleSheet(QStringLiteral("color: #d0d0d5;"));
    auto *layout = new QHBoxLayout(row);
    // Level with the card's other content, and room for the text to wrap.
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the number at the top when the text beside it wraps onto several lines.
    layout->addWidget(numberLabel, 0, Qt::AlignTop);
    layout->addSpacing(10);
    layout->addWidget(textLabel, 1);
    return row;
}
