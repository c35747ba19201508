/*
 * A Qt tab that lists the images a radio reports, shows them as clickable thumbnails, and lets the
 * user pick, crop and upload a picture as PNG. The scanner's deviceFound and deviceNotFound
 * signals switch between the not-found label and the content, and start fetchImageList. Its reply
 * fills namesToShow, which addThumbnailPage turns into labels one page at a time; pageTimer adds
 * further pages while the scroll position stays near the grid's end. Thumbnails load through the
 * picture queue, keyed on this widget so that clearImages can cancel them. A successful upload
 * fetches the list again.
 */
#include "ImageWidget.h"

#include "ClickableImageLabel.h"
#include "ImageCropWidget.h"
#include "PageScrollArea.h"
#include "PictureReader.h"
#include "PlainMessageBox.h"
#include "RadioApi.h"
#include "RadioPictureQueue.h"
#include "RadioReply.h"
#include "RadioScanner.h"
#include "RadioTabSupport.h"
#include "RadioText.h"
#include "RadioUpload.h"
#include "Theme.h"

#include <QBuffer>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

// Property key that stores each thumbnail's file name on its label; onThumbnailClicked reads it
// back for the viewer title.
static const char *const ImageFilenameProperty = "image_filename";

// Every signal is connected before the scanner's current state is applied at the end, so a radio
// that is already known is handled exactly like a later deviceFound.
ImageWidget::ImageWidget(RadioScanner *radioScanner, QWidget *parent)
    : QWidget(parent)
    , scanner(radioScanner)
    , networkManager(radioScanner->networkManager)
    , pictureQueue(RadioPictureQueue::of(radioScanner->networkManager))
{
    notFoundLabel = RadioTabSupport::createNotFoundLabel(
        tr("Kelo radio not found.\nConnect to a Kelo radio to see its available images."), this);
    notFoundLabel->setObjectName(QStringLiteral("notFoundLabel"));

    contentWidget = new QWidget(this);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    auto *contentLayout = new QVBoxLayout(contentWidget);

    auto *listBox = new QGroupBox(tr("Image List"), contentWidget);
    auto *listLayout = new QVBoxLayout(listBox);
    scrollArea = new QScrollArea(listBox);
    scrollArea->setWidgetResizable(true);
    scrollArea->setMinimumHeight(150);
    // The columns follow the width in view, so the grid never needs sideways scrolling; a
    // scroll bar there would cover the second row. One column always fits.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width is one thumbnail, the frame on both sides and the vertical scroll bar, so
    // a single column always fits beside the bar.
    scrollArea->setMinimumWidth(ThumbWidth + 2 * scrollArea->frameWidth()
                                + scrollArea->verticalScrollBar()->sizeHint().width());
    thumbContainer = new QWidget();
    thumbContainer->setObjectName(QStringLiteral("thumbContainer"));
    // One sheet for all thumbnails: a sheet per label costs thousands of parses.
    thumbContainer->setStyleSheet(
        QStringLiteral("ClickableImageLabel { border: 1px solid %1; border-radius: 6px; "
                       "background: %2; }")
            .arg(Theme::Border, Theme::Base));
    thumbGrid = new QGridLayout(thumbContainer);
    thumbGrid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    thumbGrid->setContentsMargins(0, 0, 0, 0);
    thumbGrid->setSpacing(ThumbSpacing);
    scrollArea->setWidget(thumbContainer);
    // Resizes of either the container or the viewport reach eventFilter, which rechecks how many
    // columns fit.
    thumbContainer->installEventFilter(this);
    scrollArea->viewport()->installEventFilter(this);
    listLayout->addWidget(scrollArea);
    listNoteLabel = new QLabel(listBox);
    listNoteLabel->setObjectName(QStringLiteral("listNoteLabel"));
    listNoteLabel->setTextFormat(Qt::PlainText);
    listNoteLabel->setWordWrap(true);
    listNoteLabel->setStyleSheet(Theme::secondaryTextStyleSheet());
    listNoteLabel->hide();
    listLayout->addWidget(listNoteLabel);

    auto *uploadBox = new QGroupBox(tr("Upload Image (*.png, *.jpg)"), contentWidget);
    auto *uploadLayout = new QVBoxLayout(uploadBox);
    auto *selectRow = new QHBoxLayout();
    selectButton = new QPushButton(tr("Select Image..."), uploadBox);
    selectButton->setObjectName(QStringLiteral("selectButton"));
    fileLabel = new QLabel(tr("No file selected"), uploadBox);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    fileLabel->setTextFormat(Qt::PlainText);
    fileLabel->setStyleSheet(Theme::secondaryTextStyleSheet());
    selectRow->addWidget(selectButton);
    selectRow->addWidget(fileLabel, 1);
    cropWidget = new ImageCropWidget(uploadBox);
    cropWidget->setObjectName(QStringLiteral("cropWidget"));
    auto *uploadRow = new QHBoxLayout();
    uploadButton = new QPushButton(tr("Upload Image"), uploadBox);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    uploadButton->setEnabled(false);
    statusLabel = new QLabel(uploadBox);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextFormat(Qt::PlainText);
    uploadRow->addWidget(uploadButton);
    uploadRow->addWidget(statusLabel, 1);
    uploadLayout->addLayout(selectRow);
    uploadLayout->addWidget(cropWidget, 1);
    uploadLayout->addLayout(uploadRow);

    contentLayout->addWidget(listBox, 1);
    contentLayout->addWidget(uploadBox, 1);

    // The not-found label and the content share one page layout; the device handlers show only one
    // of them at a time.
    auto *layout = new QVBoxLayout(PageScrollArea::addTo(this));
    layout->addWidget(notFoundLabel, 1);
    layout->addWidget(contentWidget, 1);

    // A failed or unreadable list reply starts this timer, and its timeout fetches the list again
    // from the current radio.
    listRetryTimer = RadioTabSupport::createListRetryTimer(this);
    connect(listRetryTimer, &QTimer::timeout, this, &ImageWidget::onListRetryTimeout);
    // The zero-interval single shot defers the next page to the event loop, after the scroll range
    // has caught up with the page just added. The timeout checks nearGridEnd again because the
    // view may have moved or been hidden by then.
    pageTimer = new QTimer(this);
    pageTimer->setSingleShot(true);
    pageTimer->setInterval(0);
    connect(pageTimer, &QTimer::timeout, this, [this]() {
        if (nearGridEnd())
            addThumbnailPage();
    });
    // rangeChanged matters as much as valueChanged: a new page grows the range without moving the
    // bar.
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ImageWidget::onScrolled);
    connect(scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &ImageWidget::onScrolled);

    connect(selectButton, &QPushButton::clicked, this, &ImageWidget::onSelectImageFile);
    connect(uploadButton, &QPushButton::clicked, this, &ImageWidget::onUploadButtonClicked);
    connect(scanner, &RadioScanner::deviceFound, this, &ImageWidget::onRadioDeviceFound);
    connect(scanner, &RadioScanner::deviceNotFound, this, &ImageWidget::onRadioDeviceNotFound);

    if (!scanner->ip.isEmpty())
        onRadioDeviceFound(scanner->ip, scanner->networkName, scanner->modelName);
    else
        onRadioDeviceNotFound();
}

// Width 0, or any negative width, still yields one column because of qMax.
int ImageWidget::columnsForWidth(int containerWidth)
{
    // Four pixels of slack: the last column needs no spacing after it.
    return qMax(1, (containerWidth + 4) / (ThumbWidth + ThumbSpacing));
}

// A 300x200 pixmap gives a 340x260 dialog, and a 2000x1500 one is capped at 1000x800, with its
// scroll area showing the rest.
QSize ImageWidget::viewerSize(const QSize &pixmapSize)
{
    return QSize(qMin(pixmapSize.width() + 40, 1000), qMin(pixmapSize.height() + 60, 800));
}

// The filter only observes: each event is passed on unchanged, so the watched widgets still handle
// their own resizes.
bool ImageWidget::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == thumbContainer || watched == scrollArea->viewport())
        && event->type() == QEvent::Resize)
        relayoutThumbnails();
    return QWidget::eventFilter(watched, event);
}

// Upload is possible only with a known radio, a loaded picture and no upload already running.
void ImageWidget::updateUploadButtonEnabled()
{
    uploadButton->setEnabled(!radioIp.isEmpty() && cropWidget->hasImage() && !uploadInFlight);
}

// The network name is ignored. Same IP and same model: nothing happens. Same IP with a new model:
// the list is fetched again. A new IP with an empty model, when the previous model was also empty:
// the list request is dropped and the grid is emptied.
void ImageWidget::onRadioDeviceFound(const QString &ip, const QString &, const QString &modelName)
{
    const bool otherRadio = ip != radioIp;
    const bool otherModel = modelName != listModelName;
    radioIp = ip;
    listModelName = modelName;
    notFoundLabel->hide();
    contentWidget->show();
    updateUploadButtonEnabled();
    // The scanner repeats deviceFound every re-check; only a new model name (an empty one
    // too) or another radio under the same name needs a fresh list. A radio without a
    // model name gets none, and keeps nothing of another radio's.
    if (otherModel || (otherRadio && !modelName.isEmpty())) {
        fetchImageList(ip);
    } else if (otherRadio) {
        cancelImageList();
        clearImages();
    }
}

// The list request is not cancelled here. If it completes later, onImageListReply finds radioIp
// empty and returns after clearing.
void ImageWidget::onRadioDeviceNotFound()
{
    radioIp.clear();
    listModelName.clear();
    listRetryTimer->stop();
    clearImages();
    updateUploadButtonEnabled();
    notFoundLabel->show();
    contentWidget->hide();
}

// The retry timer is stopped too, so that a pending retry cannot start a request after the cancel.
void ImageWidget::cancelImageList()
{
    listRetryTimer->stop();
    if (!listReply)
        return;
    QNetworkReply *old = listReply;
    listReply = nullptr;
    // Disconnected first: abort() emits finished at once.
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

// Only one list request is tracked, in listReply.
void ImageWidget::fetchImageList(const QString &ip)
{
    // The newer request answers for both.
    cancelImageList();
    QNetworkReply *reply = RadioApi::get(
        networkManager, ip, QString::fromLatin1(RadioApi::ImageListPath), RadioApi::ShortTimeoutMs);
    listReply = reply;
    // The reply pointer captured here is compared with listReply when the request finishes.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onImageListReply(reply); });
}

void ImageWidget::onListRetryTimeout()
{
    if (!radioIp.isEmpty())
        fetchImageList(radioIp);
}

// The grid is cleared before any check, so a failed or late reply still leaves no old thumbnails
// behind. Transport errors and JSON that is not an object both arm the retry timer. Entries that
// are not strings turn into empty names and are skipped.
void ImageWidget::onImageListReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (listReply == reply)
        listReply = nullptr;
    clearImages();
    if (radioIp.isEmpty())
        return;
    if (reply->error() != QNetworkReply::NoError) {
        listRetryTimer->start();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(RadioReply::body(reply), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        listRetryTimer->start();
        return;
    }
    const QJsonArray list = doc.object().value(QStringLiteral("list")).toArray();
    bool cut = false;
    for (const QJsonValue &value : list) {
        const QString name = value.toString();
        // "." and ".." cannot name a file in a URL path: the URL layer resolves them away
        // and the request would reach /media or /media/image/ instead.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // The cap is checked only when another valid name arrives, so a list of exactly
        // MaxListEntries names shows no note.
        if (namesToShow.size() == RadioText::MaxListEntries) {
            cut = true;
            break;
        }
        namesToShow.append(name);
    }
    if (cut) {
        listNoteLabel->setText(RadioText::listCutNote());
        listNoteLabel->show();
    }
    // Columns are computed before the first page is added, because every label's grid cell is
    // derived from thumbColumns.
    thumbColumns = desiredThumbColumns();
    addThumbnailPage();
}

// When the content fits in the view, maximum is 0. With a page step of 100, 0 >= -100 holds, so
// pages keep being added until the grid overflows the view.
bool ImageWidget::nearGridEnd() const
{
    // A hidden grid has no size to go by: its next page waits until it is shown.
    if (namesToShow.isEmpty() || !scrollArea->isVisible())
        return false;
    const QScrollBar *bar = scrollArea->verticalScrollBar();
    return bar->value() >= bar->maximum() - bar->pageStep();
}

void ImageWidget::onScrolled()
{
    if (nearGridEnd())
        pageTimer->start();
}

// Up to ThumbPage names are taken from the front of namesToShow. Label number k goes to row k /
// thumbColumns and column k % thumbColumns; with 3 columns, k = 7 lands in row 2, column 1.
void ImageWidget::addThumbnailPage()
{
    if (namesToShow.isEmpty())
        return;
    // Added with the grid's layout off: otherwise every label shown lays out all the others.
    thumbGrid->setEnabled(false);
    for (int i = 0; i < ThumbPage && !namesToShow.isEmpty(); ++i) {
        const QString name = namesToShow.takeFirst();
        const int k = thumbLabels.size();
        auto *label = new ClickableImageLabel(thumbContainer);
        label->setFixedSize(ThumbWidth, ThumbHeight);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setText(tr("Loading..."));
        label->setCursor(Qt::PointingHandCursor);
        label->setProperty(ImageFilenameProperty, name);
        connect(label, &ClickableImageLabel::clicked, this, &ImageWidget::onThumbnailClicked);
        thumbLabels.append(label);
        thumbGrid->addWidget(label, k / thumbColumns, k % thumbColumns);
        label->show();
        // A label deleted by clearImages before its picture arrives is seen as null here, so the
        // callback leaves it alone.
        QPointer<ClickableImageLabel> target(label);
        // Without a picture queue, no fetch is made and the label keeps its loading text.
        if (pictureQueue)
            pictureQueue->fetch(this, radioIp, RadioApi::mediaImagePath(name),
                                RadioPicture::Use::Thumbnail, QSize(ThumbWidth, ThumbHeight),
                                [this, target](const RadioPictureQueue::Picture &picture) {
                                    if (target)
                                        onThumbnailLoaded(target, picture);
                                });
    }
    thumbGrid->setEnabled(true);
    thumbGrid->activate();
    // The scroll range follows later; a grid that still ends in view gets its next page then.
    if (nearGridEnd())
        pageTimer->start();
}

// Download failures show Too large or Failed, a decode that reports TooLarge shows Too large, and
// any other non-Ok status shows Invalid. Only Ok puts a pixmap in the label.
void ImageWidget::onThumbnailLoaded(ClickableImageLabel *label,
                                    const RadioPictureQueue::Picture &picture)
{
    const RadioPicture::Result &result = picture.result;
    if (!picture.downloaded) {
        label->setText(picture.tooLarge ? tr("Too large") : tr("Failed"));
        return;
    }
    if (result.status == RadioPicture::Status::TooLarge) {
        label->setText(tr("Too large"));
        return;
    }
    if (result.status != RadioPicture::Status::Ok) {
        label->setText(tr("Invalid"));
        return;
    }
    label->setText(QString());
    label->setPixmap(QPixmap::fromImage(result.image));
    // The viewer decodes from these bytes; past the budget a thumbnail opens no viewer.
    if (keptBytes + picture.data.size() <= MaxKeptBytes) {
        keptBytes += picture.data.size();
        label->imageData = picture.data;
        label->imageSize = result.declaredSize;
    }
}

// Cancelling the queued fetches for this widget first prevents callbacks for labels about to be
// deleted. The budget, pending names, page timer and note all reset, so the next list starts from
// nothing.
void ImageWidget::clearImages()
{
    if (pictureQueue)
        pictureQueue->cancel(this);
    keptBytes = 0;
    namesToShow.clear();
    pageTimer->stop();
    listNoteLabel->hide();
    // Out of the grid first, from its end: each deletion then finds nothing to remove.
    for (int i = thumbGrid->count() - 1; i >= 0; --i)
        delete thumbGrid->takeAt(i);
    // takeAt only detached the layout items; the labels themselves are deleted here.
    qDeleteAll(thumbLabels);
    thumbLabels.clear();
}

int ImageWidget::desiredThumbColumns() const
{
    // The container is held at least as wide as the grid laid out last: when a vertical
    // scroll bar narrows the view, only the view's width says the grid must fold.
    return columnsForWidth(qMin(thumbContainer->width(), scrollArea->viewport()->width()));
}

// The grid is rebuilt only when the column count changes. Labels are re-added in their list order,
// so they keep their sequence while their rows and columns change.
void ImageWidget::relayoutThumbnails()
{
    const int columns = desiredThumbColumns();
    if (columns == thumbColumns)
        return;
    thumbColumns = columns;
    thumbGrid->setEnabled(false);
    for (int i = thumbGrid->count() - 1; i >= 0; --i)
        delete thumbGrid->takeAt(i);
    for (int i = 0; i < thumbLabels.size(); ++i)
        thumbGrid->addWidget(thumbLabels[i], i / columns, i % columns);
    thumbGrid->setEnabled(true);
    thumbGrid->activate();
}

// viewerPending refuses further clicks while a decode is outstanding; its callback clears the flag
// whatever the result, and opens the viewer only on Ok.
void ImageWidget::onThumbnailClicked()
{
    auto *thumb = qobject_cast<ClickableImageLabel *>(sender());
    if (!thumb || !thumb->hasImage() || viewerPending)
        return;
    const QString title = RadioText::forDisplay(thumb->property(ImageFilenameProperty).toString());
    viewerPending = true;
    RadioPicture::decodeLater(this, thumb->imageData, RadioPicture::Use::Viewer, QSize(),
                              [this, title](const RadioPicture::Result &result) {
                                  viewerPending = false;
                                  if (result.status == RadioPicture::Status::Ok)
                                      openViewer(title, QPixmap::fromImage(result.image));
                              });
}

// exec makes the viewer modal, and WA_DeleteOnClose frees the dialog after it closes. Because the
// scroll area does not resize its widget, the image keeps its natural size and scrolls.
void ImageWidget::openViewer(const QString &title, const QPixmap &pixmap)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *viewerArea = new QScrollArea(dialog);
    viewerArea->setWidgetResizable(false);
    auto *imageLabel = new QLabel();
    imageLabel->setPixmap(pixmap);
    imageLabel->resize(pixmap.size());
    viewerArea->setWidget(imageLabel);
    layout->addWidget(viewerArea);
    dialog->resize(viewerSize(pixmap.size()));
    dialog->exec();
}

// The select button stays disabled until the reader's callback runs. A refused file leaves the
// crop widget's previous picture, file name and status as they were.
void ImageWidget::onSelectImageFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Select Image"), QString(), tr("Images (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"));
    if (path.isEmpty())
        return;
    // Decoding a large photo takes far longer than a frame; one picture at a time.
    selectButton->setEnabled(false);
    PictureReader::readFileLater(
        this, path, MaxPictureFileBytes, MaxPicturePixels, QSize(),
        [this, path](const PictureReader::Result &result) {
            selectButton->setEnabled(true);
            if (result.status != PictureReader::Status::Ok) {
                QString text = tr("Cannot load image: %1").arg(path);
                // The reason line is appended only when refusalReason returns text for this
                // result.
                const QString reason
                    = PictureReader::refusalReason(result, MaxPictureFileBytes, MaxPicturePixels);
                if (!reason.isEmpty())
                    text += QLatin1Char('\n') + reason;
                showPlainMessage(this, QMessageBox::Warning, tr("Select Image"), text);
                return;
            }
            cropWidget->setImage(result.image);
            fileLabel->setText(QFileInfo(path).fileName());
            statusLabel->clear();
            updateUploadButtonEnabled();
        });
}

void ImageWidget::showUploadFailure(const QString &reason)
{
    statusLabel->setText(tr("Upload failed: %1").arg(reason));
}

void ImageWidget::onUploadButtonClicked()
{
    // This guard repeats the button's enabled rule for clicks that arrive anyway.
    if (!cropWidget->hasImage() || radioIp.isEmpty() || uploadInFlight)
        return;
    const QImage cropped = cropWidget->croppedImage();
    if (cropped.isNull()) {
        showUploadFailure(tr("the framed part of the image is empty."));
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The framed part is encoded to PNG in memory. A failed open, a failed save or an empty result
    // each stop the upload with a message.
    if (!buffer.open(QIODevice::WriteOnly) || !cropped.save(&buffer, "PNG") || png.isEmpty()) {
        showUploadFailure(tr("the image could not be encoded as PNG."));
        return;
    }
    QString refusal;
    QNetworkReply *reply
        = RadioUpload::post(networkManager, radioIp, QStringLiteral("upload.png"),
                            RadioUpload::PngType, png, RadioApi::ListTimeoutMs, &refusal);
    // post can refuse before sending, returning null and filling in refusal with the reason.
    if (!reply) {
        showUploadFailure(refusal);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onUploadReply(reply); });
    // uploadInFlight is set only once a request really exists, so a refused post leaves the button
    // usable.
    uploadInFlight = true;
    uploadButton->setEnabled(false);
    statusLabel->setText(tr("Uploading..."));
}

void ImageWidget::onUploadReply(QNetworkReply *reply)
{
    reply->deleteLater();
    // The flag is cleared before updateUploadButtonEnabled. The button stays disabled if the radio
    // was lost or no picture remains.
    uploadInFlight = false;
    if (reply->error() != QNetworkReply::NoError)
        showUploadFailure(RadioReply::errorString(reply));
    else
        statusLabel->setText(tr("Image uploaded"));
    updateUploadButtonEnabled();
    // Only a success, with the radio still known, fetches the list again so the new image appears.
    if (reply->error() == QNetworkReply::NoError && !radioIp.isEmpty())
        fetchImageList(radioIp);
}
