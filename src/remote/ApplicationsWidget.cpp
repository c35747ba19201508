/*
 * Shows the apps installed on the radio the scanner found, with each app's details, and lets the
 * user run, uninstall or install them. The scanner's deviceFound and deviceNotFound signals set
 * radioIp. fetchAppList() asks for the list, onAppListReply() fills the view a slice at a time
 * through ListFiller and queues each icon in the shared RadioPictureQueue, and a change of
 * selection fetches the app's version. Only the list and version replies are kept in members so
 * that clearApps(), the one reset, can cancel them. Command and install replies run until they
 * finish and carry what their handlers need as dynamic properties.
 */
#include "ApplicationsWidget.h"

#include "FoldingRowLayout.h"
#include "ListFiller.h"
#include "PackageFile.h"
#include "PageScrollArea.h"
#include "PlainMessageBox.h"
#include "RadioApi.h"
#include "RadioPictureQueue.h"
#include "RadioReply.h"
#include "RadioScanner.h"
#include "RadioTabSupport.h"
#include "RadioText.h"
#include "RadioUpload.h"
#include "Theme.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// "." and ".." cannot name a path segment: the URL layer resolves them before sending,
// so the request would reach another resource of the radio (/media/icon.png).
static bool fitsInPath(const QString &appName)
{
    // Any other name, however odd, is let through to RadioApi's path helpers.
    return appName != QLatin1String(".") && appName != QLatin1String("..");
}

static QLabel *greyLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(Theme::secondaryTextStyleSheet());
    return label;
}

ApplicationsWidget::ApplicationsWidget(RadioScanner *scanner, QWidget *parent)
    : QWidget(parent)
    , scanner(scanner)
    , networkManager(scanner->networkManager)
    , pictureQueue(RadioPictureQueue::of(scanner->networkManager))
{
    auto *layout = new QVBoxLayout(PageScrollArea::addTo(this));
    notFoundLabel = RadioTabSupport::createNotFoundLabel(
        tr("Kelo radio not found.\nConnect to a Kelo radio to see its installed apps."), this);
    contentWidget = new QWidget(this);
    // Both take the same place; only one of them is shown at a time, as onRadioDeviceFound and
    // onRadioDeviceNotFound switch them.
    layout->addWidget(notFoundLabel, 1);
    layout->addWidget(contentWidget, 1);

    // The details beside the list, or under it where the window is narrow.
    auto *contentLayout = new FoldingRowLayout(contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setRowGap(6);

    auto *appsBox = new QGroupBox(tr("Applications"), contentWidget);
    auto *appsLayout = new QVBoxLayout(appsBox);
    appList = new QListWidget(appsBox);
    appList->setIconSize(QSize(IconSize, IconSize));
    appList->setSpacing(2);
    appList->setMaximumWidth(260);
    // Every row is 72 pixels high: the view need not measure thousands of them.
    appList->setUniformItemSizes(true);
    appsLayout->addWidget(appList);
    listNoteLabel = greyLabel(appsBox);
    listNoteLabel->setWordWrap(true);
    listNoteLabel->hide();
    appsLayout->addWidget(listNoteLabel);
    installButton = new QPushButton(tr("Install from File..."), appsBox);
    installStatusLabel = greyLabel(appsBox);
    installStatusLabel->setWordWrap(true);
    // Under the button, as wide as the list: a file name of any length wraps there instead
    // of widening the box.
    installStatusLabel->setSizePolicy(QSizePolicy::Ignored,
                                      installStatusLabel->sizePolicy().verticalPolicy());
    appsLayout->addWidget(installButton, 0, Qt::AlignLeft);
    appsLayout->addWidget(installStatusLabel);

    auto *detailsBox = new QGroupBox(tr("Details"), contentWidget);
    auto *detailsLayout = new QVBoxLayout(detailsBox);
    iconLabel = new QLabel(detailsBox);
    iconLabel->setFixedSize(DetailIconSize, DetailIconSize);
    iconLabel->setAlignment(Qt::AlignCenter);
    nameLabel = new QLabel(detailsBox);
    nameLabel->setTextFormat(Qt::PlainText);
    QFont nameFont = nameLabel->font();
    nameFont.setWeight(75);
    nameFont.setBold(true);
    if (nameFont.pointSizeF() > 0)
        nameFont.setPointSizeF(nameFont.pointSizeF() + 2);
    nameLabel->setFont(nameFont);
    versionLabel = greyLabel(detailsBox);
    detailLabel = greyLabel(detailsBox);
    // Texts from the radio take the width there is, wrapped at their spaces: a name without
    // any, however long, is cut at the box's edge instead of widening the page.
    for (QLabel *label : {nameLabel, versionLabel, detailLabel}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    }
    detailLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    detailsLayout->addWidget(iconLabel);
    detailsLayout->addWidget(nameLabel);
    detailsLayout->addWidget(versionLabel);
    detailsLayout->addWidget(detailLabel, 1);
    // The status beside the buttons, or under them where the box is narrow.
    auto *commandRow = new FoldingRowLayout();
    auto *commandButtons = new QHBoxLayout();
    executeButton = new QPushButton(tr("Execute"), detailsBox);
    executeButton->setEnabled(false);
    uninstallButton = new QPushButton(tr("Uninstall"), detailsBox);
    uninstallButton->setEnabled(false);
    statusLabel = greyLabel(detailsBox);
    statusLabel->setWordWrap(true);
    // Both buttons stay disabled until onAppSelectionChanged has a current item.
    commandButtons->addWidget(executeButton);
    commandButtons->addWidget(uninstallButton);
    commandRow->setRowGap(6);
    commandRow->addLayout(commandButtons);
    commandRow->addWidget(statusLabel);
    detailsLayout->addLayout(commandRow);

    // Names for tests and style sheets.
    notFoundLabel->setObjectName(QStringLiteral("notFoundLabel"));
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    appList->setObjectName(QStringLiteral("appList"));
    installButton->setObjectName(QStringLiteral("installButton"));
    installStatusLabel->setObjectName(QStringLiteral("installStatusLabel"));
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    detailLabel->setObjectName(QStringLiteral("detailLabel"));
    executeButton->setObjectName(QStringLiteral("executeButton"));
    uninstallButton->setObjectName(QStringLiteral("uninstallButton"));
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    listNoteLabel->setObjectName(QStringLiteral("listNoteLabel"));
    // Parented to this widget; clearApps cancels it before the list is emptied.
    filler = new ListFiller(this);

    contentLayout->addWidget(appsBox);
    contentLayout->addWidget(detailsBox);

    connect(appList, &QListWidget::currentItemChanged, this,
            &ApplicationsWidget::onAppSelectionChanged);
    connect(installButton, &QPushButton::clicked, this,
            &ApplicationsWidget::onInstallButtonClicked);
    connect(executeButton, &QPushButton::clicked, this,
            &ApplicationsWidget::onExecuteButtonClicked);
    connect(uninstallButton, &QPushButton::clicked, this,
            &ApplicationsWidget::onUninstallButtonClicked);
    listRetryTimer = RadioTabSupport::createListRetryTimer(this);
    // A retry fetches only while a radio is known and its list has not been loaded;
    // onRadioDeviceNotFound stops the timer.
    connect(listRetryTimer, &QTimer::timeout, this, [this]() {
        if (!radioIp.isEmpty() && !listLoaded)
            fetchAppList();
    });
    connect(scanner, &RadioScanner::deviceFound, this, &ApplicationsWidget::onRadioDeviceFound);
    connect(scanner, &RadioScanner::deviceNotFound, this,
            &ApplicationsWidget::onRadioDeviceNotFound);

    // The scanner may have found the radio before this widget existed, so the current state is
    // taken over once instead of waiting for the next signal.
    if (!scanner->ip.isEmpty())
        onRadioDeviceFound(scanner->ip, scanner->networkName, scanner->modelName);
    else
        onRadioDeviceNotFound();
}

QString ApplicationsWidget::versionText(const QByteArray &body)
{
    // The answer is cut at its first NUL, its whitespace is collapsed and trimmed, and the
    // remaining spaces become dots: "1 2  3\n" gives "1.2.3".
    const int zero = body.indexOf('\0');
    const QByteArray text = zero < 0 ? body : body.left(zero);
    return QString::fromUtf8(text).simplified().replace(QLatin1Char(' '), QLatin1Char('.'));
}

void ApplicationsWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the tab is shown the list is asked for again; fetchAppList ignores the call while
    // a request is in flight.
    if (!radioIp.isEmpty())
        fetchAppList();
}

void ApplicationsWidget::onRadioDeviceFound(const QString &ip, const QString &,
                                            const QString &modelName)
{
    // Another radio under the same model name must not keep the first one's list while
    // commands go to the new address. The last install's note told of the radio before.
    if (ip != radioIp) {
        clearApps();
        listLoaded = false;
        installStatusLabel->clear();
    }
    // The model name may change with or without the address; either change marks the list as not
    // loaded.
    radioIp = ip;
    notFoundLabel->hide();
    contentWidget->show();
    if (modelName != listModelName) {
        listModelName = modelName;
        listLoaded = false;
    }
    // A retry already waiting fetches soon enough; the scanner's repeats must not start
    // request after request while the list keeps failing.
    if (!listLoaded && isVisible() && !listRetryTimer->isActive())
        fetchAppList();
}

void ApplicationsWidget::onRadioDeviceNotFound()
{
    radioIp.clear();
    listModelName.clear();
    // Everything is reset, so the next deviceFound starts as for a new radio, even at the same
    // address.
    listLoaded = false;
    listRetryTimer->stop();
    clearApps();
    notFoundLabel->show();
    contentWidget->hide();
}

void ApplicationsWidget::cancelReply(QNetworkReply *reply)
{
    // Disconnected first: abort() emits finished at once.
    reply->disconnect(this);
    // The reply is deleted later, as it may still be inside one of its own signals.
    reply->abort();
    reply->deleteLater();
}

QString ApplicationsWidget::fullName(const QListWidgetItem *item)
{
    // FullNameRole holds the name exactly as the radio sent it; the item's text is RadioText's
    // display form. Paths and version checks use this one.
    return item->data(FullNameRole).toString();
}

void ApplicationsWidget::clearApps()
{
    // The filler goes first, so that no slice adds items to the list being cleared, and the
    // picture queue next, because its callbacks hold raw item pointers.
    filler->cancel();
    if (pictureQueue)
        pictureQueue->cancel(this);
    listNoteLabel->hide();
    if (listReply) {
        QNetworkReply *reply = listReply;
        // The member is cleared before the cancel, so nothing can still find a reply that is about
        // to be deleted.
        listReply = nullptr;
        cancelReply(reply);
    }
    if (versionReply) {
        QNetworkReply *reply = versionReply;
        versionReply = nullptr;
        cancelReply(reply);
    }
    // The items are deleted before a selection signal could name them; the details are
    // cleared below instead.
    {
        const QSignalBlocker blocker(appList);
        appList->clear();
    }
    iconLabel->clear();
    nameLabel->clear();
    versionLabel->clear();
    detailLabel->clear();
    statusLabel->clear();
    executeButton->setEnabled(false);
    uninstallButton->setEnabled(false);
}

void ApplicationsWidget::fetchAppList()
{
    // At most one list request at a time; a second call while one runs does nothing.
    if (radioIp.isEmpty() || listReply)
        return;
    // This request stands for any retry still waiting.
    listRetryTimer->stop();
    // The list uses the short time-out; its failures are retried by listRetryTimer.
    listReply = RadioApi::get(networkManager, radioIp, QString::fromLatin1(RadioApi::AppListPath),
                              RadioApi::ShortTimeoutMs);
    connect(listReply, &QNetworkReply::finished, this, &ApplicationsWidget::onAppListReply);
}

void ApplicationsWidget::onAppListReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Deleted later in every case; the member is cleared only when it is this reply, since a
    // cancelled one was already disconnected.
    reply->deleteLater();
    if (reply == listReply)
        listReply = nullptr;
    // Every answer, good or bad, starts from an empty list, so a failed fetch shows no stale
    // entries.
    clearApps();
    if (radioIp.isEmpty())
        return;

    // A failed request or an answer that is not a JSON object leaves listLoaded false and starts
    // the retry timer.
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
    QVector<QPair<QString, QString>> apps;
    bool cut = false;
    // The list alternates name and detail; a last name without its detail is dropped. Entries with
    // an empty name are skipped and not counted. The cut note appears only when another named
    // entry follows a full MaxListEntries.
    for (int i = 0; i + 1 < list.size(); i += 2) {
        const QString name = list.at(i).toString();
        if (name.isEmpty())
            continue;
        if (apps.size() == RadioText::MaxListEntries) {
            cut = true;
            break;
        }
        apps.append({name, list.at(i + 1).toString()});
    }
    listLoaded = true;
    if (cut) {
        listNoteLabel->setText(RadioText::listCutNote());
        listNoteLabel->show();
    }
    // A slice at a time; a list of a few hundred apps is whole before the first is made
    // current.
    filler->start(apps.size(), [this, apps](int i) {
        const QString &name = apps.at(i).first;
        auto *item = new QListWidgetItem(RadioText::forDisplay(name));
        item->setData(FullNameRole, name);
        item->setData(Qt::UserRole, apps.at(i).second);
        // Only the height counts; it matches the uniform item sizes set on the list.
        item->setSizeHint(QSize(0, RowHeight));
        appList->addItem(item);
        requestIcon(item);
    });
    if (!apps.isEmpty())
        appList->setCurrentRow(0);
}

void ApplicationsWidget::requestIcon(QListWidgetItem *item)
{
    // Names that cannot form a path segment get no icon, and the row keeps its blank one.
    if (!pictureQueue || !fitsInPath(fullName(item)))
        return;
    // The item lives as long as its list, and clearing the list cancels its icons.
    pictureQueue->fetch(
        this, radioIp, RadioApi::appIconPath(fullName(item)), RadioPicture::Use::Icon,
        QSize(IconSize, IconSize), [this, item](const RadioPictureQueue::Picture &picture) {
            if (!picture.downloaded || picture.result.status != RadioPicture::Status::Ok)
                return;
            item->setIcon(QIcon(QPixmap::fromImage(picture.result.image)));
            // The details of the current item were filled before the icon arrived, so the larger
            // copy is set there too.
            if (appList->currentItem() == item)
                iconLabel->setPixmap(item->icon().pixmap(DetailIconSize, DetailIconSize));
        });
}

void ApplicationsWidget::onAppSelectionChanged(QListWidgetItem *current, QListWidgetItem *)
{
    statusLabel->clear();
    // The old version is cleared at once; fetchVersion shows the new one only if its reply still
    // matches the selection.
    versionLabel->clear();
    if (!current) {
        iconLabel->clear();
        nameLabel->clear();
        detailLabel->clear();
        executeButton->setEnabled(false);
        uninstallButton->setEnabled(false);
        return;
    }
    iconLabel->setPixmap(current->icon().pixmap(DetailIconSize, DetailIconSize));
    nameLabel->setText(current->text());
    detailLabel->setText(
        RadioText::forDisplay(current->data(Qt::UserRole).toString(), RadioText::DetailChars));
    executeButton->setEnabled(true);
    uninstallButton->setEnabled(true);
    fetchVersion(fullName(current));
}

// Any earlier version request is cancelled, so only the latest selection's reply can arrive.
void ApplicationsWidget::fetchVersion(const QString &name)
{
    if (versionReply) {
        QNetworkReply *reply = versionReply;
        versionReply = nullptr;
        cancelReply(reply);
    }
    if (radioIp.isEmpty() || !fitsInPath(name))
        return;
    versionReply = RadioApi::get(networkManager, radioIp, RadioApi::appVersionPath(name),
                                 RadioApi::ShortTimeoutMs);
    // Carried on the reply so that onVersionReply can check it still belongs to the current item.
    versionReply->setProperty("app_name", name);
    connect(versionReply, &QNetworkReply::finished, this, &ApplicationsWidget::onVersionReply);
}

void ApplicationsWidget::onVersionReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply == versionReply)
        versionReply = nullptr;
    QListWidgetItem *current = appList->currentItem();
    // The selection can change or vanish while the reply runs; a reply for another app, or one
    // that failed, changes nothing.
    if (!current || fullName(current) != reply->property("app_name").toString()
        || reply->error() != QNetworkReply::NoError)
        return;
    const QString version = versionText(RadioReply::body(reply));
    // An empty version, such as a body that starts with NUL, leaves the label blank.
    if (!version.isEmpty())
        versionLabel->setText(tr("Version: %1").arg(RadioText::forDisplay(version)));
}

void ApplicationsWidget::onExecuteButtonClicked()
{
    QListWidgetItem *current = appList->currentItem();
    if (!current || radioIp.isEmpty())
        return;
    // Command replies are not kept in members: several may run at once, and the status label shows
    // whichever finished last.
    QNetworkReply *reply
        = RadioApi::get(networkManager, radioIp, RadioApi::appExecPath(fullName(current)),
                        RadioApi::CommandTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, &ApplicationsWidget::onExecReply);
    statusLabel->setText(tr("Launching %1...").arg(current->text()));
}

void ApplicationsWidget::onExecReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // RadioReply's text tells a refused or timed-out answer apart from other network failures.
    if (reply->error() != QNetworkReply::NoError)
        statusLabel->setText(tr("Execute failed: %1").arg(RadioReply::errorString(reply)));
    else
        statusLabel->setText(tr("Executed"));
}

void ApplicationsWidget::onUninstallButtonClicked()
{
    QListWidgetItem *current = appList->currentItem();
    if (!current || radioIp.isEmpty())
        return;
    const QString name = fullName(current);
    const QString shown = current->text();
    // A modal question: the scanner's signals can still run while it is open.
    const auto answer = showPlainMessage(this, QMessageBox::Question, tr("Uninstall Application"),
                                         tr("Do you really want to uninstall %1?").arg(shown),
                                         QMessageBox::Yes | QMessageBox::No);
    // The radio may have been lost while the question was open.
    if (answer != QMessageBox::Yes || radioIp.isEmpty())
        return;
    QNetworkReply *reply = RadioApi::get(networkManager, radioIp, RadioApi::appRemovePath(name),
                                         RadioApi::CommandTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, &ApplicationsWidget::onRemoveReply);
    statusLabel->setText(tr("Uninstalling %1...").arg(shown));
}

void ApplicationsWidget::onRemoveReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        statusLabel->setText(tr("Uninstall failed: %1").arg(RadioReply::errorString(reply)));
        return;
    }
    statusLabel->setText(tr("Uninstalled"));
    // The note of the last install no longer tells how the radio's apps stand.
    installStatusLabel->clear();
    // The list is fetched again, so the removed app disappears from it.
    if (!radioIp.isEmpty())
        fetchAppList();
}

void ApplicationsWidget::onInstallButtonClicked()
{
    if (radioIp.isEmpty())
        return;
    const QString title = tr("Install from File");
    const QString path = QFileDialog::getOpenFileName(this, title, QString(),
                                                      tr("Kelo Studio packages (*.app *.kbm)"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString extension = info.suffix().toLower();
    // Checked again here, because the dialog's filter only narrows what it lists and a typed name
    // can have any suffix.
    if (extension != QLatin1String("app") && extension != QLatin1String("kbm")) {
        showPlainMessage(this, QMessageBox::Warning, title,
                         tr("Only .app and .kbm files can be installed."));
        return;
    }
    // No is the default button, so pressing Enter does not install.
    const auto answer = showPlainMessage(
        this, QMessageBox::Warning, title,
        tr("Installing a file from your computer can be potentially dangerous - only install "
           "files from sources you trust. A malicious or broken package could misbehave once "
           "it runs on your radio.\n\nDo you want to continue installing \"%1\"?")
            .arg(fileName),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // Read and built off the GUI thread: a package of many MB would hold the window.
    installButton->setEnabled(false);
    installStatusLabel->setText(tr("Installing %1...").arg(fileName));
    RadioUpload::preparePackageLater(
        this, path, fileName,
        [this, title, fileName, extension](const PackageFile::Read &package,
                                           const RadioUpload::Prepared &upload) {
            // The button is enabled again whatever the outcome, since this callback is the only
            // end of the preparation.
            installButton->setEnabled(true);
            if (!package.ok) {
                installStatusLabel->clear();
                // PackageFile's text for an oversized file is used only when the read failed for
                // that reason; any other failure shows the read error.
                QString text = PackageFile::tooLargeText(fileName, package);
                if (!package.tooLarge)
                    text = tr("Could not read \"%1\".").arg(fileName) + QLatin1Char('\n')
                        + tr("Reason: %1.").arg(package.error);
                showPlainMessage(this, QMessageBox::Warning, title, text);
                return;
            }
            // The radio may have been lost while the questions were open or the file was read.
            if (radioIp.isEmpty()) {
                installStatusLabel->clear();
                return;
            }
            QString refusal;
            // The long transfer time-out; post() widens it further with the size of the body.
            QNetworkReply *reply = RadioUpload::post(networkManager, radioIp, upload,
                                                     RadioApi::TransferTimeoutMs, &refusal);
            // A refused upload sends nothing; its reason replaces the "Installing" status.
            if (!reply) {
                installStatusLabel->setText(refusal);
                return;
            }
            // Kept on the reply for onInstallUploadReply, which gets only the sender.
            reply->setProperty("install_extension", extension);
            reply->setProperty("install_filename", fileName);
            connect(reply, &QNetworkReply::finished, this,
                    &ApplicationsWidget::onInstallUploadReply);
        });
}

void ApplicationsWidget::onInstallUploadReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString extension = reply->property("install_extension").toString();
    const QString fileName = reply->property("install_filename").toString();
    // A failed upload ends here, and a .kbm file is then not applied.
    if (reply->error() != QNetworkReply::NoError) {
        installStatusLabel->setText(tr("Install failed: %1").arg(RadioReply::errorString(reply)));
        return;
    }
    if (radioIp.isEmpty()) {
        // The radio went away meanwhile: say what became of the install, send nothing more.
        if (extension == QLatin1String("kbm"))
            installStatusLabel->setText(
                tr("Installed %1, but applying it was not attempted: the Kelo radio was lost.")
                    .arg(fileName));
        else
            installStatusLabel->setText(tr("Installed %1").arg(fileName));
        return;
    }
    // An .app file is done once stored; the list is fetched again to show it.
    if (extension != QLatin1String("kbm")) {
        installStatusLabel->setText(tr("Installed %1").arg(fileName));
        fetchAppList();
        return;
    }
    // A .kbm file needs a second request, the model-base exec command, before it counts as
    // applied.
    QNetworkReply *apply
        = RadioApi::get(networkManager, radioIp, QString::fromLatin1(RadioApi::ModelBaseExecPath),
                        RadioApi::CommandTimeoutMs);
    apply->setProperty("install_filename", fileName);
    connect(apply, &QNetworkReply::finished, this, &ApplicationsWidget::onInstallExecReply);
    installStatusLabel->setText(tr("Applying %1...").arg(fileName));
}

void ApplicationsWidget::onInstallExecReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString fileName = reply->property("install_filename").toString();
    // The upload itself succeeded, so the text still says the file was installed and reports only
    // the failed apply.
    if (reply->error() != QNetworkReply::NoError)
        installStatusLabel->setText(tr("Installed %1, but applying it failed: %2")
                                        .arg(fileName, RadioReply::errorString(reply)));
    else
        installStatusLabel->setText(tr("Installed and applied %1").arg(fileName));
}
