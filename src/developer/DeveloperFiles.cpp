// The Developer tab's file actions: new QML file, add image, delete, the project icon and
// the version. The rules and the disk work are DeveloperWorkspace's; this is the tab's side.
#include "DeveloperWidget.h"

#include "AiToolRules.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

QString DeveloperWidget::developerRootPath() const
{
    return DeveloperWorkspace::developerRootPath();
}

DeveloperWidget::ProjectType DeveloperWidget::projectTypeForName(const QString &name) const
{
    return DeveloperWorkspace::projectTypeForName(name);
}

QIcon DeveloperWidget::projectTypeIcon(ProjectType type) const
{
    return DeveloperWorkspace::projectTypeIcon(type);
}

bool DeveloperWidget::createProject(const QString &name, ProjectType type, QString &error)
{
    return DeveloperWorkspace::createProject(name, type, error);
}

// The folder comes from currentProject, so the result changes when another project is selected.
// Callers that wait on a dialog compare against a saved project name before using it.
QString DeveloperWidget::sourceFolder() const
{
    return DeveloperWorkspace::sourcePath(currentProject);
}

void DeveloperWidget::addQmlFileItem(const QString &name)
{
    auto *item = new QListWidgetItem(
        QIcon(DeveloperWorkspace::fileKindIconPath(DeveloperWorkspace::FileKind::Qml)), name,
        fileList);
    // Each entry keeps its file name under Qt::UserRole. deleteProjectFile and
    // refreshProjectFileIcon find entries by that role rather than by the shown text.
    item->setData(Qt::UserRole, name);
}

void DeveloperWidget::addImageFileItem(const QString &name)
{
    // The thumbnail is read from the current project's src/ folder. onAddImageClicked confirms the
    // project is unchanged before it gets here.
    auto *item = new QListWidgetItem(imageThumbnail(sourceFolder() + QLatin1Char('/') + name), name,
                                     fileList);
    item->setData(Qt::UserRole, name);
}

QIcon DeveloperWidget::imageThumbnail(const QString &path) const
{
    return DeveloperWorkspace::imageThumbnail(path);
}

QIcon DeveloperWidget::projectIconThumbnail() const
{
    return imageThumbnail(sourceFolder() + QStringLiteral("/icon.png"));
}

bool DeveloperWidget::packageProjectFiles(const QString &name, ProjectType type,
                                          const QString &outputFile, QString &error) const
{
    // The tools' own rule: a folder reached through a link is someone else's files.
    if (!AiToolRules::projectFoldersAreOwn(name)) {
        error = tr("the project's folder or its src/ is a link to a folder outside the Kelo "
                   "Developer folder; it is not packaged.");
        return false;
    }
    // A project folder made by hand may have no output/ yet; a link there is left alone (the
    // package write refuses it). Made inside the project folder as held, never through a link.
    DeveloperWorkspace::openProjectFolder(name, DeveloperWorkspace::ProjectFolder::Project)
        .sub(QStringLiteral("output"), true);
    // Callers test whether error is empty rather than the returned bool. This call and the refusal
    // above both fill error when they fail.
    return DeveloperWorkspace::packageProjectFiles(name, type, outputFile, error);
}

QString DeveloperWidget::linkedFilesNote(const QString &name) const
{
    const int linked = DeveloperWorkspace::linkedSourceFiles(name);
    // No linked files gives an empty note, and callers take an empty string to mean there is
    // nothing to add.
    if (linked == 0)
        return QString();
    // For example, a count of 3 gives "3 linked files in src/ were left out…", and a count of 1
    // uses the singular sentence.
    return linked == 1 ? tr("1 linked file in src/ was left out of the package (links are not "
                            "followed).")
                       : tr("%1 linked files in src/ were left out of the package (links are not "
                            "followed).")
                             .arg(linked);
}

void DeveloperWidget::onNewFileClicked()
{
    if (currentProject.isEmpty())
        return;
    // The project is copied before the dialog opens so the comparison below can notice a switch
    // made while it was open.
    const QString project = currentProject;
    QString typed;
    if (!askForName(tr("New QML File"), tr("Enter file name:"), 0, typed))
        return;
    // The dialog's event loop may have let another project be selected meanwhile.
    if (project != currentProject)
        return;
    QString name;
    QString error;
    // The workspace decides the final name, which may differ from what was typed. The list entry
    // uses that returned name.
    if (!DeveloperWorkspace::createQmlFile(project, typed, name, error)) {
        showWarning(tr("New QML File"), error);
        return;
    }
    addQmlFileItem(name);
    // The new entry was added last, so the last row selects it.
    fileList->setCurrentRow(fileList->count() - 1);
}

void DeveloperWidget::onAddImageClicked()
{
    if (currentProject.isEmpty())
        return;
    const QString project = currentProject;
    const QString path = QFileDialog::getOpenFileName(this, tr("Add Image"), QString(),
                                                      tr("Images (*.png *.jpg *.jpeg)"));
    // An empty path means the dialog was cancelled. A project switch made during the dialog drops
    // the image rather than adding it elsewhere.
    if (path.isEmpty() || project != currentProject)
        return;
    QString name;
    QString error;
    if (!DeveloperWorkspace::addImageFile(project, path, name, error)) {
        showWarning(tr("Add Image"), error);
        return;
    }
    addImageFileItem(name);
    fileList->setCurrentRow(fileList->count() - 1);
}

void DeveloperWidget::deleteProjectFile(const QString &name)
{
    const QString project = currentProject;
    const QString title = tr("Delete File");
    if (!askYesNo(title, tr("Are you sure you want to delete \"%1\"?").arg(name)))
        return;
    // The file is deleted from the project the question was about, even if another project was
    // opened meanwhile. Only the list update below is skipped then.
    if (!DeveloperWorkspace::deleteProjectFile(project, name)) {
        showWarning(title, tr("Failed to delete \"%1\".").arg(name));
        return;
    }
    // The question's event loop may have rebuilt the list: find the entry again.
    if (project != currentProject)
        return;
    for (int row = 0; row < fileList->count(); ++row) {
        QListWidgetItem *entry = fileList->item(row);
        if (entry->data(Qt::UserRole).toString() != name)
            continue;
        // The pointer is cleared before the entry is deleted so currentFileItem never points at a
        // freed item.
        if (entry == currentFileItem)
            currentFileItem = nullptr;
        delete entry;
        break;
    }
    // If the deleted entry was selected, the first row takes over. An empty list is left with no
    // selection.
    if (!fileList->currentItem() && fileList->count() > 0)
        fileList->setCurrentRow(0);
}

void DeveloperWidget::onUploadIconClicked()
{
    if (currentProject.isEmpty())
        return;
    const QString project = currentProject;
    const QString title = tr("Upload New Icon");
    const QString path
        = QFileDialog::getOpenFileName(this, title, QString(), tr("PNG Images (*.png)"));
    if (path.isEmpty() || project != currentProject)
        return;
    QString error;
    // The chosen file is checked before anything in the project is touched. A refused file leaves
    // the old icon and the label as they were.
    if (!DeveloperWorkspace::checkIconFile(path, error)) {
        showWarning(title, error);
        return;
    }
    // The label is cleared first so a failed copy does not leave an earlier "Icon updated."
    // showing.
    iconInfoLabel->clear();
    if (!replaceProjectIcon(path)) {
        showWarning(title, tr("Failed to copy the icon into the project."));
        return;
    }
    iconInfoLabel->setText(tr("Icon updated."));
}

void DeveloperWidget::onDefaultIconClicked()
{
    if (currentProject.isEmpty())
        return;
    iconInfoLabel->clear();
    // The default icon is copied from the application's Qt resources, so no file chooser is
    // needed.
    if (!replaceProjectIcon(QStringLiteral(":/dev/icon.png"))) {
        showWarning(tr("Default Icon"), tr("Failed to copy the icon into the project."));
        return;
    }
    iconInfoLabel->setText(tr("Default icon restored."));
}

bool DeveloperWidget::replaceProjectIcon(const QString &sourcePath)
{
    QString error;
    // A failed copy keeps the old icon whole; the preview shows whichever icon is there.
    const bool replaced = DeveloperWorkspace::replaceProjectIcon(currentProject, sourcePath, error);
    updateIconPreview();
    // The list entry for icon.png is given the new thumbnail. Without this the list would keep the
    // old picture.
    refreshProjectFileIcon();
    return replaced;
}

void DeveloperWidget::updateIconPreview()
{
    const QPixmap pixmap
        = DeveloperWorkspace::loadPicture(sourceFolder() + QStringLiteral("/icon.png"));
    // A missing or unreadable icon.png gives a null pixmap, and the preview then shows text
    // instead.
    if (pixmap.isNull()) {
        iconPreview->setPixmap(QPixmap());
        iconPreview->setText(tr("No icon"));
        return;
    }
    // The icon is scaled to the label's current size with its aspect ratio kept, so a 64x64 icon
    // in a 128x96 label becomes 96x96.
    iconPreview->setPixmap(
        pixmap.scaled(iconPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void DeveloperWidget::refreshProjectFileIcon()
{
    for (int row = 0; row < fileList->count(); ++row) {
        QListWidgetItem *item = fileList->item(row);
        // The match is exact and case-sensitive, and only the first matching entry is updated.
        if (item->data(Qt::UserRole).toString() == QLatin1String("icon.png")) {
            item->setIcon(projectIconThumbnail());
            return;
        }
    }
}

void DeveloperWidget::onSaveVersionClicked()
{
    if (currentProject.isEmpty())
        return;
    QString error;
    if (!saveVersionText(error))
        showWarning(tr("Save Version"), error);
}

bool DeveloperWidget::saveVersionText(QString &error)
{
    // On failure the version edit and the file item stay marked modified, and error is passed on
    // for the caller to show.
    if (!DeveloperWorkspace::saveVersion(currentProject, versionEdit->text(), error))
        return false;
    // The modified markers are cleared only after the workspace has saved the text.
    setItemModified(currentFileItem, false);
    versionEdit->setModified(false);
    versionInfoLabel->setText(tr("Version updated."));
    return true;
}
