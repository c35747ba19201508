/*
 * Shows the radio's screen as a picture refreshed on a timer, lets the user save or copy the last
 * good picture, and sends presses, moves and releases on the picture to the radio as touch
 * requests. The scanner's found and not-found signals set or clear radioIp.
 * updateAutoRefreshRunning runs the timer only while the widget is visible, a radio is known and
 * Auto Refresh is checked; otherwise it stops the timer and any fetch. Each fetch passes through
 * pendingReply and then a decode off the GUI thread, and fetchGeneration lets a decode that
 * finishes after a stop be ignored. lastPng and lastImage are set together in showScreenshot and
 * cleared together when the radio is lost.
 */
#include "ScreenshotWidget.h"

#include "AspectImageLabel.h"
#include "PageScrollArea.h"
#include "PlainMessageBox.h"
#include "RadioApi.h"
#include "RadioPicture.h"
#include "RadioScanner.h"
#include "RadioTabSupport.h"
#include "SafeFileWriter.h"
#include "Theme.h"
#include "WrapGridLayout.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

ScreenshotWidget::ScreenshotWidget(RadioScanner *scanner, QWidget *parent)
    : QWidget(parent)
    , scanner(scanner)
    , networkManager(scanner->networkManager)
{
    refreshTimer.setInterval(RefreshIntervalMs);

    auto *layout = new QVBoxLayout(PageScrollArea::addTo(this));
    notFoundLabel = RadioTabSupport::createNotFoundLabel(
        tr("Kelo radio not found.\nConnect to a Kelo radio to see its screen."), this);
    contentWidget = new QWidget(this);
    notFoundLabel->setObjectName(QStringLiteral("notFoundLabel"));
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    layout->addWidget(notFoundLabel, 1);
    layout->addWidget(contentWidget, 1);

    auto *contentLayout = new QVBoxLayout(contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    imageLabel = new AspectImageLabel(contentWidget);
    imageLabel->setStyleSheet(Theme::imageFrameStyleSheet());
    // Where the picture would be, a word when the radio's picture was refused.
    imageLabel->setTextFormat(Qt::PlainText);
    imageLabel->setAlignment(Qt::AlignCenter);
    imageLabel->setWordWrap(true);
    contentLayout->addWidget(imageLabel, 1);

    // The controls in one row, or two where the window is narrow; the status under them.
    auto *row = new WrapGridLayout(4);
    autoRefreshCheck = new QCheckBox(tr("Auto Refresh"), contentWidget);
    autoRefreshCheck->setChecked(true);
    saveButton = new QPushButton(tr("Save Screenshot"), contentWidget);
    saveButton->setEnabled(false);
    copyButton = new QPushButton(tr("Copy to Clipboard"), contentWidget);
    copyButton->setEnabled(false);
    statusLabel = new QLabel(contentWidget);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setStyleSheet(Theme::secondaryTextStyleSheet());
    // The remote-control notice is long; wrapped, it cannot widen the main window.
    statusLabel->setWordWrap(true);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    autoRefreshCheck->setObjectName(QStringLiteral("autoRefreshCheck"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    copyButton->setObjectName(QStringLiteral("copyButton"));
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    row->setHorizontalSpacing(6);
    row->addWidget(autoRefreshCheck);
    row->addWidget(saveButton);
    row->addWidget(copyButton);
    contentLayout->addLayout(row);
    contentLayout->addWidget(statusLabel);

    connect(autoRefreshCheck, &QCheckBox::toggled, this, &ScreenshotWidget::onAutoRefreshToggled);
    connect(&refreshTimer, &QTimer::timeout, this, &ScreenshotWidget::onRefreshTimer);
    connect(saveButton, &QPushButton::clicked, this, &ScreenshotWidget::onSaveButtonClicked);
    connect(copyButton, &QPushButton::clicked, this, &ScreenshotWidget::onCopyButtonClicked);
    connect(imageLabel, &AspectImageLabel::imagePressed, this, &ScreenshotWidget::onImagePressed);
    connect(imageLabel, &AspectImageLabel::imageMoved, this, &ScreenshotWidget::onImageMoved);
    connect(imageLabel, &AspectImageLabel::imageReleased, this, &ScreenshotWidget::onImageReleased);
    connect(scanner, &RadioScanner::deviceFound, this, &ScreenshotWidget::onRadioDeviceFound);
    connect(scanner, &RadioScanner::deviceNotFound, this, &ScreenshotWidget::onRadioDeviceNotFound);

    // The scanner may already know a radio before this widget exists, so its address is taken now
    // rather than waiting for the next deviceFound. The updateAutoRefreshRunning call fetches
    // nothing until the widget is shown, because a widget not yet shown is not visible.
    if (!scanner->ip.isEmpty()) {
        radioIp = scanner->ip;
        notFoundLabel->hide();
        contentWidget->show();
        updateAutoRefreshRunning();
    } else {
        onRadioDeviceNotFound();
    }
}

// Showing and hiding both re-check the run conditions, so a hidden tab neither polls nor keeps a
// request open.
void ScreenshotWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAutoRefreshRunning();
}

void ScreenshotWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateAutoRefreshRunning();
}

void ScreenshotWidget::onRadioDeviceFound(const QString &ip, const QString &, const QString &)
{
    radioIp = ip;
    notFoundLabel->hide();
    contentWidget->show();
    updateAutoRefreshRunning();
}

// Everything tied to the lost radio is dropped: the pending request is aborted and both the
// picture and its saved bytes are cleared, so Save and Copy cannot act on an earlier radio's
// picture.
void ScreenshotWidget::onRadioDeviceNotFound()
{
    radioIp.clear();
    refreshTimer.stop();
    stopFetching();
    imageLabel->setSourcePixmap(QPixmap());
    imageLabel->clear();
    saveButton->setEnabled(false);
    copyButton->setEnabled(false);
    lastPng.clear();
    lastImage = QImage();
    statusLabel->clear();
    notFoundLabel->show();
    contentWidget->hide();
}

void ScreenshotWidget::onAutoRefreshToggled(bool)
{
    updateAutoRefreshRunning();
}

void ScreenshotWidget::onRefreshTimer()
{
    fetchScreenshot();
}

// Repeated calls are harmless: a running timer returns at once, so a show following a found sends
// no second request. When the timer starts, one fetch goes out at once, so the first picture does
// not wait a full RefreshIntervalMs. If any condition is false, the timer stops and the fetch in
// progress is abandoned.
void ScreenshotWidget::updateAutoRefreshRunning()
{
    const bool shouldRun = isVisible() && !radioIp.isEmpty() && autoRefreshCheck->isChecked();
    if (shouldRun) {
        if (refreshTimer.isActive())
            return;
        refreshTimer.start();
        fetchScreenshot();
        return;
    }
    refreshTimer.stop();
    stopFetching();
}

void ScreenshotWidget::fetchScreenshot()
{
    // A tick that finds a request still pending is skipped, so a slow radio is never
    // sent a pile of requests.
    if (radioIp.isEmpty() || pendingReply || decoding)
        return;
    QNetworkRequest request
        = RadioApi::request(radioIp, RadioApi::screenshotPath(QDateTime::currentMSecsSinceEpoch()),
                            RadioApi::ShortTimeoutMs);
    // AlwaysNetwork keeps Qt's network cache from answering with an earlier picture.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    pendingReply = RadioApi::get(networkManager, request, RadioReply::Kind::Picture);
    // Each new request gets a new generation, so a decode begun for an earlier one no longer
    // matches.
    ++fetchGeneration;
    connect(pendingReply, &QNetworkReply::finished, this, &ScreenshotWidget::onScreenshotReply);
}

void ScreenshotWidget::stopFetching()
{
    // Bumping the generation and clearing decoding means a decode still running is ignored when it
    // completes, and it no longer blocks the next fetch.
    ++fetchGeneration;
    decoding = false;
    if (!pendingReply)
        return;
    QNetworkReply *reply = pendingReply;
    pendingReply = nullptr;
    // Disconnected first: abort() emits finished at once.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void ScreenshotWidget::onScreenshotReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // pendingReply is cleared only when it is this reply; a reply that stopFetching already
    // abandoned was disconnected and never gets here.
    reply->deleteLater();
    if (reply == pendingReply)
        pendingReply = nullptr;
    // Of all errors, only a too-large refusal is shown. Any other failure leaves the last picture
    // in place, and the next tick tries again.
    if (reply->error() != QNetworkReply::NoError) {
        if (RadioReply::tooLarge(reply))
            showRefusal();
        return;
    }
    // Checked against the screen's pixel budget and decoded off the GUI thread; until then
    // the next tick is skipped as if the request were still pending.
    const QByteArray body = RadioReply::body(reply);
    // The generation is captured here and compared when the decode completes. The raw body is
    // captured as well, because Save writes exactly those bytes.
    const quint64 fetch = fetchGeneration;
    decoding = true;
    RadioPicture::decodeLater(this, body, RadioPicture::Use::Screenshot, QSize(),
                              [this, fetch, body](const RadioPicture::Result &result) {
                                  // A stale result returns without touching decoding, since the
                                  // stop that made it stale already reset that flag.
                                  if (fetch != fetchGeneration)
                                      return;
                                  decoding = false;
                                  // A status other than Ok or TooLarge leaves the display as it
                                  // was.
                                  if (result.status == RadioPicture::Status::Ok)
                                      showScreenshot(body, result.image);
                                  else if (result.status == RadioPicture::Status::TooLarge)
                                      showRefusal();
                              });
}

void ScreenshotWidget::showRefusal()
{
    // The last good picture stays; without one, the word goes where the picture would be.
    if (lastPng.isEmpty()) {
        imageLabel->setText(tr("The radio's screenshot is too large to show."));
    } else {
        statusLabel->setText(refusalNote());
    }
}

// Kept in one function so that showScreenshot can compare the status text against it and clear
// only this note, never a Saved or Copied message.
QString ScreenshotWidget::refusalNote() const
{
    return tr("The radio's latest screenshot was too large to show.");
}

void ScreenshotWidget::showScreenshot(const QByteArray &png, const QImage &image)
{
    lastPng = png;
    lastImage = image;
    imageLabel->clear();
    imageLabel->setSourcePixmap(QPixmap::fromImage(image));
    if (statusLabel->text() == refusalNote())
        statusLabel->clear();
    saveButton->setEnabled(true);
    copyButton->setEnabled(true);
}

void ScreenshotWidget::onSaveButtonClicked()
{
    if (lastPng.isEmpty())
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Screenshot"), QStringLiteral("screenshot.png"), tr("PNG Image (*.png)"));
    if (path.isEmpty())
        return;
    // The bytes the radio sent, unconverted; a failed write leaves any old file whole.
    const QByteArray bytes = lastPng;
    QSaveFile file(path);
    // Evaluation stops at the first failure: the write runs only if the open succeeded, and the
    // commit only if every byte was written.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && commitSaveFile(file);
    if (!saved) {
        // Discards the partly written file, so the target file is left as it was.
        file.cancelWriting();
        // The text holds the path: shown as typed, never as markup.
        showPlainMessage(this, QMessageBox::Warning, tr("Save Screenshot"),
                         tr("Cannot write file: %1").arg(path));
        return;
    }
    // Only the file name is shown; the full path could be too long for the status line.
    statusLabel->setText(tr("Saved to %1").arg(QFileInfo(path).fileName()));
}

void ScreenshotWidget::onCopyButtonClicked()
{
    // The picture decoded when it arrived: lastPng is set only with it.
    if (lastPng.isEmpty() || lastImage.isNull())
        return;
    QGuiApplication::clipboard()->setImage(lastImage, QClipboard::Clipboard);
    statusLabel->setText(tr("Copied to clipboard."));
}

void ScreenshotWidget::onImagePressed(const QPoint &pos)
{
    // Each new press lets the remote-control notice appear once more for this gesture.
    denialShown = false;
    lastTouchPos = pos;
    moveTimer.start();
    sendTouchEvent(pos, QStringLiteral("press"));
}

void ScreenshotWidget::onImageMoved(const QPoint &pos)
{
    if (pos == lastTouchPos)
        return;
    // A move that comes within MoveThrottleMs of the last one sent is dropped, and lastTouchPos
    // keeps the last position sent. If no press came first, moveTimer is invalid and the move goes
    // through.
    if (moveTimer.isValid() && moveTimer.elapsed() < MoveThrottleMs)
        return;
    lastTouchPos = pos;
    moveTimer.start();
    sendTouchEvent(pos, QStringLiteral("move"));
}

void ScreenshotWidget::onImageReleased(const QPoint &pos)
{
    // Releases are neither throttled nor deduplicated, so the radio always sees the gesture end.
    sendTouchEvent(pos, QStringLiteral("release"));
}

void ScreenshotWidget::sendTouchEvent(const QPoint &pos, const QString &op)
{
    if (radioIp.isEmpty())
        return;
    // Touch requests are not tracked the way screenshots are; several can be open at once, and
    // each deletes itself in onTouchReply.
    QNetworkReply *reply
        = RadioApi::get(networkManager, radioIp, RadioApi::touchPath(pos.x(), pos.y(), op),
                        RadioApi::ShortTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onTouchReply(reply); });
}

void ScreenshotWidget::onTouchReply(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 403 shows its notice only once per gesture, however many move replies are refused.
    if (status == 403) {
        if (!denialShown) {
            denialShown = true;
            statusLabel->setText(tr("Remote control is disabled on the radio (enable \"Allow "
                                    "control\" in its Local Share settings)."));
        }
        return;
    }
    // The picture follows the touch at once, also with Auto Refresh off.
    fetchScreenshot();
}
