/*
 * Builds a scrollable status page: a centred card with an icon, a title, a subtitle, a status
 * line, a hint line and two link buttons that open web addresses in the system browser. setStatus
 * and setRadioFound each store one field and then call updateStatusLabels, which chooses the label
 * texts. statusText maps a status code to a translated message. The constructor has to create
 * statusLabel and hintLabel before its own closing call to updateStatusLabels, because that call
 * writes to both.
 */
#include "JoystickStatusWidget.h"

#include "JoystickBridge.h"
#include "Theme.h"
#include "WrapLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

static const char *const ForumAddress = "https://forum.varnek.com";
static const char *const ManualAddress = "https://www.varnek.com/kelo/manual";

JoystickStatusWidget::JoystickStatusWidget(QWidget *parent)
    : QWidget(parent)
{
    // Without this attribute a plain QWidget does not paint the background that its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground, true);
    // Scoped to the page: a bare rule would also paint every label of the card.
    setObjectName(QStringLiteral("joystickPage"));
    // The rule is keyed on the object name set just above, so the two strings must stay the same.
    setStyleSheet(Theme::pageStyleSheet(QStringLiteral("joystickPage")));

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("joystickCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(Theme::cardStyleSheet(QStringLiteral("joystickCard")));
    // The card stops growing at 620 pixels, and the stretches in centreRow take up the rest of the
    // width.
    card->setMaximumWidth(620);

    auto *badge = new QLabel(card);
    badge->setFixedSize(88, 88);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(Theme::iconBadgeStyleSheet());
    // The 40-pixel icon sits centred in the 88-pixel badge, leaving 24 pixels on each side.
    badge->setPixmap(QIcon(QStringLiteral(":/icons/tab-joystick.svg")).pixmap(40, 40));

    auto *title
        = new QLabel(tr("<span style='color:%1;'>Kelo</span> Joystick").arg(Theme::Accent), card);
    // RichText is needed for the coloured span to render instead of showing as literal tags.
    title->setTextFormat(Qt::RichText);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    // The title is sized relative to the inherited font, so a 9 pt default gives 19 pt.
    titleFont.setPointSize(titleFont.pointSize() + 10);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *subtitle = new WrapLabel(
        tr("Use your Kelo radio's sticks and switches as a PC joystick/gamepad."), card);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(Theme::secondaryTextStyleSheet());
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPointSize(subtitleFont.pointSize() + 1);
    subtitle->setFont(subtitleFont);
    // 460 wide; narrower, in more lines, where the window is.
    subtitle->setMaximumWidth(460);

    statusLabel = new QLabel(card);
    // Plain text keeps the status messages from being read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Text));
    QFont statusFont = statusLabel->font();
    statusFont.setPointSize(statusFont.pointSize() + 2);
    statusLabel->setFont(statusFont);

    hintLabel = new QLabel(card);
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: #aaaaaa;"));

    auto *links = new QHBoxLayout;
    links->addStretch(1);
    // The web address is captured by value in the button's lambda, so the temporary string may go
    // out of scope.
    links->addWidget(createLinkButton(QStringLiteral(":/icons/panel-icon-chat.png"),
                                      tr("Community Forum"), QString::fromLatin1(ForumAddress)));
    links->addSpacing(24);
    links->addWidget(createLinkButton(QStringLiteral(":/icons/panel-icon-help.png"),
                                      tr("Online Manual"), QString::fromLatin1(ManualAddress)));
    links->addStretch(1);

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 36, 40, 32);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(badge, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(6);
    cardLayout->addWidget(title);
    cardLayout->addWidget(subtitle, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(18);
    cardLayout->addWidget(statusLabel);
    cardLayout->addWidget(hintLabel);
    cardLayout->addSpacing(18);
    cardLayout->addLayout(links);

    auto *centreRow = new QHBoxLayout;
    centreRow->addStretch(1);
    centreRow->addWidget(card);
    centreRow->addStretch(1);

    auto *footer
        = new QLabel(tr("Copyright \u00a9 2026 Varnek System. All rights reserved."), this);
    footer->setTextFormat(Qt::PlainText);
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: #6b6b70; font-size: 11px;"));

    // The card keeps its size: in a small window the page scrolls.
    auto *body = new QWidget;
    auto *page = new QVBoxLayout(body);
    page->addStretch(1);
    page->addLayout(centreRow);
    page->addStretch(1);
    page->addWidget(footer);
    auto *scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    // The body widget is resized to fill the viewport, so the stretches can centre the card. Once
    // the viewport is smaller than the body's minimum size, scroll bars appear instead.
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(body);
    auto *tabLayout = new QVBoxLayout(this);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->addWidget(scroller);

    // This sets the initial texts from whatever status and radioFound hold when construction ends.
    updateStatusLabels();
}

QToolButton *JoystickStatusWidget::createLinkButton(const QString &iconPath, const QString &toolTip,
                                                    const QString &address)
{
    auto *button = new QToolButton(this);
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(32, 32));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Using the button as the context object means the connection is dropped when the button is
    // destroyed.
    connect(button, &QToolButton::clicked, button,
            [address]() { QDesktopServices::openUrl(QUrl(address)); });
    return button;
}

QString JoystickStatusWidget::statusText(int status)
{
    switch (status) {
    case BridgeChecking:
        return tr("Checking Wireless Joystick Bus.");
    case BridgeServerFailed:
        return tr("Can't create Server. Please check Firewall.");
    case BridgeWaiting:
        return tr("Waiting for Kelo Radio...");
    case BridgeConnected:
        return tr("Varnek Kelo is connected.");
    case BridgeDisconnected:
        return tr("Varnek Kelo was disconnected.");
    // Three codes share one message. Any unlisted code falls to the empty string, which
    // updateStatusLabels uses to hide the label.
    case 10:
    case 11:
    case 12:
        return tr("Please install ViGEmBus Driver first.");
    default:
        return QString();
    }
}

void JoystickStatusWidget::setStatus(int newStatus)
{
    status = newStatus;
    // Nothing checks for an unchanged value, so every call rewrites both labels.
    updateStatusLabels();
}

void JoystickStatusWidget::setRadioFound(bool found)
{
    radioFound = found;
    updateStatusLabels();
}

void JoystickStatusWidget::updateStatusLabels()
{
    // The label's current font is copied so that toggling bold keeps the size enlarged by 2 points
    // in the constructor.
    QFont font = statusLabel->font();
    // radioFound matters only while the status is BridgeWaiting. In every other status it is
    // ignored.
    if (status == BridgeWaiting && radioFound) {
        statusLabel->setText(tr("Kelo Radio found!"));
        font.setBold(true);
        statusLabel->setFont(font);
        hintLabel->setText(tr("Start Apps/Simulator/Sim Over WiFi"));
        statusLabel->show();
        hintLabel->show();
        return;
    }
    hintLabel->hide();
    const QString text = statusText(status);
    font.setBold(false);
    statusLabel->setFont(font);
    statusLabel->setText(text);
    // An empty message hides the label, so it leaves no blank row in the card.
    statusLabel->setVisible(!text.isEmpty());
}
