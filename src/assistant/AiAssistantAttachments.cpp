// Reference images dropped into the chat: shrunk off the GUI thread, shown as chips, sent
// with the next message.
#include "AiAssistantWidget.h"

#include "AssistantRequest.h"
#include "ChatPanelLogic.h"
#include "ConversationLogic.h"
#include "PictureReader.h"
#include "Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A dropped picture file: its size, and the pixels its header may declare, before decoding.
constexpr qint64 MaxAttachmentFileBytes = qint64(64) * 1024 * 1024;
// 8192 * 8192 gives 67,108,864 pixels. Both limits go to PictureReader for reading and again for
// the refusal reason.
constexpr qint64 MaxAttachmentPixels = qint64(8192) * 8192;

// One worker result. Either refusal is set and the rest stay empty, or the attachment, blockJson
// and chip are filled. The attachment's id is still unset here.
struct PreparedImage
{
    ImageAttachment attachment; // id given on arrival
    QByteArray blockJson;
    QImage chip;
    QString refusal; // a file not taken, and why
};

// Loading, scaling and PNG encoding of a large photo take far longer than a frame.
QList<PreparedImage> prepare(const QList<QImage> &images, const QStringList &files)
{
    // Dropped images come first and file pictures are appended after them, so the output keeps
    // drop order within each kind.
    QList<QImage> all = images;
    QList<PreparedImage> prepared;
    for (const QString &file : files) {
        const PictureReader::Result picture
            = PictureReader::readFile(file, MaxAttachmentFileBytes, MaxAttachmentPixels);
        const QString reason
            = PictureReader::refusalReason(picture, MaxAttachmentFileBytes, MaxAttachmentPixels);
        // Refusals are appended as they are met, so they all come before every prepared image in
        // the returned list.
        if (!reason.isEmpty()) {
            PreparedImage refused;
            refused.refusal = AiAssistantWidget::tr("%1 was not attached. %2")
                                  .arg(QFileInfo(file).fileName(), reason);
            prepared.append(refused);
        }
        all.append(picture.image);
    }
    // Null images give neither a chip nor a refusal; they are simply skipped.
    for (const QImage &image : qAsConst(all)) {
        if (image.isNull())
            continue;
        PreparedImage p;
        // The PNG bytes, the request block built from them and that block's JSON are all made here
        // on the worker, so the GUI thread only stores them.
        p.attachment.png = ChatPanelLogic::attachmentPng(image);
        p.attachment.block = AssistantRequest::imageBlock(p.attachment.png);
        // The 96-pixel thumbnail is what appendUserBubble shows after sending. The 44-pixel chip
        // fits the 48x48 chip frame with a 2-pixel margin.
        p.attachment.thumbnail
            = image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.blockJson = AssistantRequest::blockJson(p.attachment.block);
        p.chip = image.scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        prepared.append(p);
    }
    return prepared;
}

} // namespace

void AiAssistantWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // URLs are accepted here without a check; only local files among them are used at the drop.
    if (event->mimeData()->hasImage() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AiAssistantWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // When a drop carries both URLs and image data, the URLs win. If none of them is a local file,
    // nothing is prepared, yet the drop is still accepted.
    if (data->hasUrls()) {
        QStringList files;
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        }
        if (!files.isEmpty())
            prepareAttachments({}, files);
    } else if (data->hasImage()) {
        addImageAttachment(qvariant_cast<QImage>(data->imageData()));
    }
    event->acceptProposedAction();
}

void AiAssistantWidget::addImageAttachment(const QImage &image)
{
    if (!image.isNull())
        prepareAttachments({image}, {});
}

void AiAssistantWidget::prepareAttachments(const QList<QImage> &images, const QStringList &files)
{
    // A counter, not a flag: several drops may be preparing at once, and Send stays disabled until
    // the last one finishes.
    ++preparingAttachments;
    updateSendAvailability();
    // The generation is captured now because clearAttachments bumps it. For example, a drop starts
    // at generation 3 and Send clears to 4; when it finishes, 3 != 4 and the result is dropped
    // rather than joining the next message.
    const quint64 generation = attachmentGeneration;
    auto *watcher = new QFutureWatcher<QList<PreparedImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation]() {
        const QList<PreparedImage> prepared = watcher->result();
        // deleteLater, because the watcher is still emitting the signal this lambda runs in.
        watcher->deleteLater();
        // Decremented even for a stale result, so the counter gets back to zero.
        --preparingAttachments;
        if (generation == attachmentGeneration) {
            int refused = 0;
            for (const PreparedImage &image : prepared) {
                if (!image.refusal.isEmpty()) {
                    appendErrorBubble(image.refusal);
                    continue;
                }
                // The service takes no more in one request.
                if (attachments.size() >= ConversationLogic::MaxImagesPerRequest)
                    ++refused;
                else
                    addPreparedAttachment(image.attachment, image.blockJson, image.chip);
            }
            // Refusals are counted and reported in one bubble. With the limit already reached,
            // dropping three more pictures gives one message saying 3 were not added.
            if (refused > 0)
                appendErrorBubble(tr("At most %1 images can go with one message; %n image(s) "
                                     "not added.",
                                     nullptr, refused)
                                      .arg(ConversationLogic::MaxImagesPerRequest));
        }
        // Runs for stale results too, so Send is re-enabled when the last preparation ends.
        updateSendAvailability();
    });
    // One worker: drops come out in the order they went in.
    watcher->setFuture(QtConcurrent::run(&attachmentPool, prepare, images, files));
}

void AiAssistantWidget::addPreparedAttachment(const ImageAttachment &prepared,
                                              const QByteArray &blockJson, const QImage &chipImage)
{
    // Pre-incremented ids start at 1 and are never reused. The remove lambda finds its entry by id
    // because earlier removals shift the indices.
    const qint64 id = ++nextAttachmentId;
    ImageAttachment attachment = prepared;
    attachment.id = id;
    attachments.append(attachment);
    // The session keeps the block with its ready-made JSON until forgetBlock is called on remove
    // or clear.
    session->rememberBlock(attachment.block, blockJson);

    auto *chip = new QFrame(attachmentStrip);
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setFixedSize(48, 48);
    chip->setStyleSheet(
        QStringLiteral("QFrame { border: 1px solid %1; border-radius: 6px; background: %2; }")
            .arg(Theme::Border, Theme::Window));
    auto *picture = new QLabel(chip);
    picture->setGeometry(2, 2, 44, 44);
    picture->setAlignment(Qt::AlignCenter);
    // A label is a frame too: without this it draws the chip's border a second time inside.
    picture->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    picture->setPixmap(QPixmap::fromImage(chipImage));
    auto *remove = new QToolButton(chip);
    remove->setObjectName(QStringLiteral("removeAttachment"));
    remove->setAutoRaise(true);
    remove->setText(QStringLiteral("x"));
    remove->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(0, 0, 0, 160); border-radius: 8px; }"));
    remove->setFixedSize(16, 16);
    // With 48 - 16 = 32, putting the button at 30 sets it 2 pixels in from the chip's right edge,
    // over the picture's top-right corner.
    remove->move(30, 0);
    remove->raise();
    // count() - 1 keeps the trailing stretch last, so chips pack to the left.
    attachmentLayout->insertWidget(attachmentLayout->count() - 1, chip);
    attachmentStrip->show();

    connect(remove, &QToolButton::clicked, this, [this, id, chip]() {
        for (int i = 0; i < attachments.size(); ++i) {
            if (attachments.at(i).id == id) {
                session->forgetBlock(attachments.at(i).block);
                attachments.removeAt(i);
                break;
            }
        }
        chip->deleteLater();
        // The strip hides once the last chip is removed.
        attachmentStrip->setVisible(!attachments.isEmpty());
    });
}

void AiAssistantWidget::clearAttachments()
{
    // Sent pictures stay written in the body writer's record of the conversation.
    for (const ImageAttachment &attachment : qAsConst(attachments))
        session->forgetBlock(attachment.block);
    attachments.clear();
    // Bumping the generation makes any preparation still running discard its result.
    ++attachmentGeneration;
    // Stops at one item so the trailing stretch stays; each chip widget is deleted along with its
    // layout item.
    while (attachmentLayout->count() > 1) {
        QLayoutItem *item = attachmentLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    attachmentStrip->hide();
}

void AiAssistantWidget::updateSendAvailability()
{
    const bool preparing = preparingAttachments > 0;
    sendButton->setEnabled(!preparing);
    // While the session is busy, the busy tick owns the status label, so it is left alone.
    if (!session->isBusy())
        statusLabel->setText(preparing ? tr("Preparing the image...") : QString());
}
