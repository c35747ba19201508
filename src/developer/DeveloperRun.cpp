// Play and runProject: save, package output/<name>.tar, upload it to the radio as
// <name>.app (or <name>.kbm for a Home Screen) and start it there. Each run carries its
// own name, type, address and completion through its replies, so runs may overlap and the
// project or radio may change while one is in flight.
#include "DeveloperWidget.h"

#include "AiToolRules.h"
#include "DeveloperWorkspace.h"
#include "RadioApi.h"
#include "RadioReply.h"
#include "RadioUpload.h"

#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QToolButton>

void DeveloperWidget::onPlayButtonClicked()
{
    if (currentProject.isEmpty())
        return;
    playButton->setEnabled(false);
    runProject([this](bool, const QString &message) {
        statusLabel->setText(message);
        playButton->setEnabled(true);
    });
}

void DeveloperWidget::runProject(const RunCompletion &completion, RadioErrorText errorText)
{
    if (currentProject.isEmpty()) {
        completion(false, tr("No project is open."));
        return;
    }
    const QString name = currentProject;
    const ProjectType type = projectTypeForName(name);
    if (!saveCurrentQmlFile()) {
        completion(false, tr("Failed to save before packaging."));
        return;
    }
    const DeveloperWorkspace::PackageTarget package
        = DeveloperWorkspace::packageTarget(name, type, DeveloperWorkspace::PackageUse::Run);
    const QString &packagePath = package.path;
    const QString &fileName = package.fileName;
    // Any listed project runs; only a name the upload's part header cannot carry is refused.
    QString error = RadioUpload::refusalReason(fileName, QByteArray());
    if (error.isEmpty())
        packageProjectFiles(name, type, packagePath, error);
    if (!error.isEmpty()) {
        completion(false, tr("Failed: %1").arg(error));
        return;
    }
    const QString note = linkedFilesNote(name);
    if (!note.isEmpty()) {
        const RunCompletion plain = completion;
        // Every later message of the run tells what the package left out.
        return runPackaged(name, type, packagePath, fileName, errorText,
                           [plain, note](bool ok, const QString &message) {
                               plain(ok, message + QLatin1Char(' ') + note);
                           });
    }
    runPackaged(name, type, packagePath, fileName, errorText, completion);
}

void DeveloperWidget::runPackaged(const QString &name, ProjectType type, const QString &packagePath,
                                  const QString &fileName, RadioErrorText errorText,
                                  const RunCompletion &completion)
{
    const QString address = radioIp;
    if (address.isEmpty()) {
        completion(false, tr("Packaged, but no radio is connected to upload it to."));
        return;
    }
    // Read and built off the GUI thread, through the held output folder; a package the radio
    // is not sent is refused unread.
    statusLabel->setText(tr("Uploading..."));
    RadioUpload::preparePackageLater(
        this,
        [packagePath]() {
            QFile file;
            DeveloperWorkspace::openPackageFile(packagePath, file);
            return PackageFile::read(file, tr("it cannot be opened"));
        },
        fileName,
        [=](const PackageFile::Read &package, const RadioUpload::Prepared &upload) {
            if (!package.ok) {
                completion(false,
                           package.tooLarge ? PackageFile::tooLargeText(fileName, package)
                                            : tr("Failed to read the packaged file."));
                return;
            }
            QString refusal;
            QNetworkReply *reply = RadioUpload::post(networkManager, address, upload,
                                                     RadioApi::TransferTimeoutMs, &refusal);
            if (!reply) {
                completion(false, tr("Upload failed: %1").arg(refusal));
                return;
            }
            connect(reply, &QNetworkReply::finished, this, [=]() {
                onRunUploadFinished(reply, name, address, type, errorText, completion);
            });
        });
}

void DeveloperWidget::onRunUploadFinished(QNetworkReply *reply, const QString &name,
                                          const QString &address, ProjectType type,
                                          RadioErrorText errorText, const RunCompletion &completion)
{
    const auto failure = [errorText](const QNetworkReply *failed) {
        return errorText == RadioErrorText::StatusOnly ? AiToolRules::radioErrorText(failed)
                                                       : RadioReply::errorString(failed);
    };
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        completion(false, tr("Upload failed: %1").arg(failure(reply)));
        return;
    }
    // The radio the package went to, even if another one has been found since.
    const QString path = type == ProjectType::HomeScreen
        ? QString::fromLatin1(RadioApi::ModelBaseExecPath)
        : RadioApi::appExecPath(name);
    QNetworkReply *start = RadioApi::get(networkManager, address, path, RadioApi::CommandTimeoutMs);
    connect(start, &QNetworkReply::finished, this, [start, completion, failure]() {
        start->deleteLater();
        if (start->error() != QNetworkReply::NoError)
            completion(false, tr("Uploaded, but executing it failed: %1").arg(failure(start)));
        else
            completion(true, tr("Uploaded and executed."));
    });
}
