/*
 * Builds the Developer tab: a fixed toolbar above a scrolling page that holds the project and file
 * column, a stack of pages (QML editor, icon, version, image) and the assistant panel, split side
 * by side. Choosing a project in projectList fills fileList from the workspace and selects its
 * first entry. Choosing a file picks a page by the entry's stored name, and only a QML file sets
 * currentFilePath, which the save paths and the editor's read-only state depend on. Unsaved state
 * lives in the editor document's modified flag and in versionEdit's isModified, and
 * setItemModified mirrors it into each list entry's text. The scanner's signals keep radioIp, the
 * debug window and the assistant's radio serial in step.
 */
#include "DeveloperWidget.h"

#include "AiAssistantWidget.h"
#include "AspectImageLabel.h"
#include "DebugWindow.h"
#include "ElidedLabel.h"
#include "EscapeFilter.h"
#include "PageScrollArea.h"
#include "PlainMessageBox.h"
#include "QmlCodeEditor.h"
#include "QmlSyntaxHighlighter.h"
#include "RadioScanner.h"
#include "SafeFileWriter.h"
#include "SideColumns.h"
#include "Theme.h"
#include "WrapLabel.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Indexes into pageStack. They must match the order in which the constructor adds the pages:
// editor, icon, version, image.
constexpr int EditorPage = 0;
constexpr int IconPage = 1;
constexpr int VersionPage = 2;
constexpr int ImagePage = 3;

// The largest file the editor opens: above it, loading and laying out the text would hold
// the window for more than about a second (bench_developeropen). Larger files are still
// packaged; they are only not shown.
constexpr qint64 MaxEditorBytes = 4 * 1024 * 1024;

// Qt's lists make the row under a right-button press current, which would open another
// project or file (dropping unsaved edits) before the context menu even shows. The list never
// sees right-button presses; the context menu still comes, from the window.
class RightPressBlocker : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returns true for every right-button press, release and double click, so the list never
    // handles them. Every other event, and the left and middle buttons, go on to the default
    // filter. The filter is installed on the viewport because that is the widget a list's mouse
    // events arrive at.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // All three event types handled here are QMouseEvent, so the cast holds.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The status and file lines carry file names and messages of any length: they are cut to
// their room rather than widen the page.
QLabel *greyLabel(QWidget *parent, bool elided = false)
{
    // The toolbar status line and the file title use ElidedLabel. The centred info lines on the
    // icon and version pages use a plain QLabel. Plain text means a file name containing markup
    // characters is shown exactly as typed.
    QLabel *label = elided ? new ElidedLabel(parent) : new QLabel(parent);
    label->setStyleSheet(Theme::secondaryTextStyleSheet());
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Without an open file nothing could save what is typed, so the editor takes no typing and
// its placeholder says why: no file chosen, or the reason the chosen one is not shown. An
// empty file that is open shows no hint. Called before the editor's text is set or emptied:
// the editor marks the current line, and shows a placeholder, as of its last text change.
void updateEditorState(QmlCodeEditor *editor, const QString &openFile,
                       const QString &whyNoFile = QString())
{
    editor->setReadOnly(openFile.isEmpty());
    // An open file clears any earlier hint, so an open empty file shows a blank editor. Without a
    // file, a given reason takes priority over the generic prompt.
    if (!openFile.isEmpty())
        editor->setPlaceholderText(QString());
    else if (!whyNoFile.isEmpty())
        editor->setPlaceholderText(whyNoFile);
    else
        editor->setPlaceholderText(DeveloperWidget::tr("Select a project and a QML file to edit."));
}

// The bare file name is kept under Qt::UserRole because the shown text may carry the unsaved
// marker from fileEntryText. A null item gives an empty name, which matches none of the names the
// tab compares against.
QString storedName(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace

// radioScanner must not be null, since its networkManager is read in the initializer list. That
// one manager is shared with the assistant panel and the tool backend.
DeveloperWidget::DeveloperWidget(RadioScanner *radioScanner, QWidget *parent)
    : QWidget(parent)
    , scanner(radioScanner)
    , networkManager(radioScanner->networkManager)
{
    projectsToggleButton
        = createToolButton(QStringLiteral(":/icons/icon-projects.svg"), tr("Projects and Files"));
    projectsToggleButton->setCheckable(true);
    // Starts checked, matching the projects column being shown at first.
    projectsToggleButton->setChecked(true);
    createButton
        = createToolButton(QStringLiteral(":/icons/icon-create-project.svg"), tr("Create Project"));
    connect(createButton, &QToolButton::clicked, this, &DeveloperWidget::onCreateProjectClicked);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    playButton = createToolButton(QStringLiteral(":/icons/icon-play.svg"),
                                  tr("Save, package, upload and execute this project"));
    // The Play, New File and Add Image buttons start disabled; onProjectSelectionChanged enables
    // them once a project is chosen. Undo and Redo are enabled later by the editor document's
    // undoAvailable and redoAvailable.
    playButton->setEnabled(false);
    connect(playButton, &QToolButton::clicked, this, &DeveloperWidget::onPlayButtonClicked);
    undoButton = createToolButton(QStringLiteral(":/icons/icon-undo.svg"), tr("Undo"));
    undoButton->setEnabled(false);
    redoButton = createToolButton(QStringLiteral(":/icons/icon-redo.svg"), tr("Redo"));
    redoButton->setEnabled(false);
    newFileButton
        = createToolButton(QStringLiteral(":/icons/icon-new-file.svg"), tr("New QML File"));
    newFileButton->setEnabled(false);
    connect(newFileButton, &QToolButton::clicked, this, &DeveloperWidget::onNewFileClicked);
    addImageButton
        = createToolButton(QStringLiteral(":/icons/icon-add-image.svg"), tr("Add Image (PNG/JPG)"));
    addImageButton->setEnabled(false);
    connect(addImageButton, &QToolButton::clicked, this, &DeveloperWidget::onAddImageClicked);
    statusLabel = greyLabel(this, true);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    deleteHomeScreenButton
        = createToolButton(QStringLiteral(":/icons/icon-delete-home.svg"),
                           tr("Delete Home Screen from radio (revert to its built-in default)"));
    // Hidden until a radio is known and a HomeScreen project is open; see
    // updateDeleteHomeScreenButtonVisibility.
    deleteHomeScreenButton->setVisible(false);
    connect(deleteHomeScreenButton, &QToolButton::clicked, this,
            &DeveloperWidget::onDeleteHomeScreenClicked);
    aiToggleButton = createToolButton(QStringLiteral(":/icons/icon-ai.svg"), tr("AI Assistant"));
    aiToggleButton->setCheckable(true);
    aiToggleButton->setChecked(true);
    connect(aiToggleButton, &QToolButton::clicked, this, &DeveloperWidget::onAiToggleClicked);
    debugToggleButton = createToolButton(QStringLiteral(":/icons/icon-debug.svg"),
                                         tr("Debug (radio log output)"));
    debugToggleButton->setCheckable(true);
    connect(debugToggleButton, &QToolButton::clicked, this, &DeveloperWidget::onDebugToggleClicked);
    docsButton = createToolButton(QStringLiteral(":/icons/icon-docs.svg"),
                                  tr("Open Developer Documentation"));
    connect(docsButton, &QToolButton::clicked, this, &DeveloperWidget::onDocsButtonClicked);

    // Gives each button an object name, so findChild can locate it by that name.
    const std::pair<QToolButton *, const char *> names[]
        = {{projectsToggleButton, "projectsToggleButton"},
           {createButton, "createButton"},
           {playButton, "playButton"},
           {undoButton, "undoButton"},
           {redoButton, "redoButton"},
           {newFileButton, "newFileButton"},
           {addImageButton, "addImageButton"},
           {deleteHomeScreenButton, "deleteHomeScreenButton"},
           {aiToggleButton, "aiToggleButton"},
           {debugToggleButton, "debugToggleButton"},
           {docsButton, "docsButton"}};
    for (const auto &[button, name] : names)
        button->setObjectName(QLatin1String(name));

    auto *toolbar = new QHBoxLayout();
    for (QWidget *w :
         {static_cast<QWidget *>(projectsToggleButton), static_cast<QWidget *>(createButton),
          static_cast<QWidget *>(separator), static_cast<QWidget *>(playButton),
          static_cast<QWidget *>(undoButton), static_cast<QWidget *>(redoButton),
          static_cast<QWidget *>(newFileButton), static_cast<QWidget *>(addImageButton)})
        toolbar->addWidget(w);
    // The status label takes stretch 1. It absorbs the spare width and pushes the delete,
    // assistant, debug and docs buttons to the right edge.
    toolbar->addWidget(statusLabel, 1);
    for (QWidget *w : {deleteHomeScreenButton, aiToggleButton, debugToggleButton, docsButton})
        toolbar->addWidget(w);

    auto *saveShortcut = new QShortcut(QKeySequence::Save, this);
    // With this context the save key fires only while focus is somewhere inside this tab, so other
    // tabs keep the key for themselves.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &DeveloperWidget::onSaveShortcutActivated);

    // 260 wide; down to 200 in the smallest window, when opened beside the editor there.
    auto *leftColumn = new QWidget(this);
    leftColumn->setMinimumWidth(200);
    leftColumn->setMaximumWidth(260);
    auto *leftLayout = new QVBoxLayout(leftColumn);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *projectsBox = new QGroupBox(tr("Projects"), leftColumn);
    auto *projectsLayout = new QVBoxLayout(projectsBox);
    projectList = new QListWidget(projectsBox);
    projectList->setObjectName(QStringLiteral("projectList"));
    projectList->setIconSize(QSize(16, 16));
    projectList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter is parented to the list, so it is deleted with the list.
    projectList->viewport()->installEventFilter(new RightPressBlocker(projectList));
    projectsLayout->addWidget(projectList);
    auto *filesBox = new QGroupBox(tr("Project Files"), leftColumn);
    auto *filesLayout = new QVBoxLayout(filesBox);
    fileList = new QListWidget(filesBox);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setIconSize(QSize(18, 18));
    fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    fileList->viewport()->installEventFilter(new RightPressBlocker(fileList));
    filesLayout->addWidget(fileList);
    leftLayout->addWidget(projectsBox, 1);
    leftLayout->addWidget(filesBox, 1);
    // These connect to currentItemChanged rather than clicks, so keyboard moves and setCurrentRow
    // or setCurrentItem calls also open a project or file. This is why refreshProjectList blocks
    // the list's signals while it rebuilds.
    connect(projectList, &QListWidget::currentItemChanged, this,
            &DeveloperWidget::onProjectSelectionChanged);
    connect(projectList, &QListWidget::customContextMenuRequested, this,
            &DeveloperWidget::onProjectContextMenuRequested);
    connect(fileList, &QListWidget::currentItemChanged, this,
            &DeveloperWidget::onProjectFileSelectionChanged);
    connect(fileList, &QListWidget::customContextMenuRequested, this,
            &DeveloperWidget::onProjectFileContextMenuRequested);

    auto *rightColumn = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(rightColumn);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    fileLabel = greyLabel(rightColumn, true);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    editor = new QmlCodeEditor(rightColumn);
    editor->setObjectName(QStringLiteral("editor"));
    // The editor starts read-only with the generic prompt, because no file is open yet.
    updateEditorState(editor, QString());
    editor->setLineWrapMode(QmlCodeEditor::NoWrap);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::Monospace);
    editor->setFont(font);
    // Only the editor itself: unnamed, the rule would also frame the find bar's buttons and
    // draw its empty status text as a box.
    editor->setStyleSheet(QStringLiteral("#editor { %1 }").arg(Theme::editorStyleSheet()));
    new QmlSyntaxHighlighter(editor->document()); // owned by the document
    connect(editor->document(), &QTextDocument::undoAvailable, undoButton,
            &QToolButton::setEnabled);
    connect(editor->document(), &QTextDocument::redoAvailable, redoButton,
            &QToolButton::setEnabled);
    // Keeps the open entry's unsaved marker in step with the document's modified flag. This
    // includes undoing back to the saved state, which clears the flag.
    connect(editor->document(), &QTextDocument::modificationChanged, this,
            &DeveloperWidget::onEditorModificationChanged);
    connect(undoButton, &QToolButton::clicked, editor, &QmlCodeEditor::undo);
    connect(redoButton, &QToolButton::clicked, editor, &QmlCodeEditor::redo);

    // The pages are added in EditorPage, IconPage, VersionPage, ImagePage order, matching the
    // index constants.
    pageStack = new QStackedWidget(rightColumn);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    pageStack->addWidget(editor);
    pageStack->addWidget(createIconPage());
    pageStack->addWidget(createVersionPage());
    pageStack->addWidget(createImagePage());
    rightLayout->addWidget(fileLabel);
    rightLayout->addWidget(pageStack, 1);

    auto *workbench = new QWidget(this);
    auto *workbenchLayout = new QHBoxLayout(workbench);
    workbenchLayout->setContentsMargins(0, 0, 0, 0);
    workbenchLayout->addWidget(leftColumn, 0);
    workbenchLayout->addWidget(rightColumn, 1);

    aiPanel = new AiAssistantWidget(networkManager, this);
    aiPanel->setObjectName(QStringLiteral("aiPanel"));
    // The host reads the tab's widgets only when a tool call arrives. So debugWindow, which is
    // created below, exists before any call can reach the host.
    createToolBackend();
    connect(aiPanel, &AiAssistantWidget::toolCallRequested, this,
            &DeveloperWidget::onAiToolCallRequested);

    debugWindow = new DebugWindow(this);
    connect(debugWindow, &DebugWindow::closed, this, &DeveloperWidget::onDebugWindowClosed);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(workbench);
    splitter->addWidget(aiPanel);
    splitter->setStretchFactor(0, 1);
    // Starting widths of 700 for the workbench and 320 for the assistant. Only the workbench has a
    // stretch factor, so extra width on a resize goes to it.
    splitter->setSizes({700, 320});

    // The toolbar stays put, so its toggles are on screen at any window size; below its least
    // size (the 640x600 window) the rest of the page scrolls instead of squeezing.
    auto *layout = new QVBoxLayout(this);
    // The body is filled below. The scroll area holds it, while the toolbar layout above stays
    // outside the scrolling part.
    auto *body = new QWidget;
    layout->addLayout(toolbar, 0);
    auto *page = new PageScrollArea(body, this);
    layout->addWidget(page, 1);
    // Folded below the first-start width of a 1600 x 1000 screen: there the editor keeps
    // about 40 columns beside the column and the assistant.
    sideColumns = new SideColumns(page, splitter, leftColumn, rightColumn, aiPanel,
                                  projectsToggleButton, aiToggleButton, 800);
    // The projects toggle goes only through sideColumns, which decides how the column shows at the
    // current width. The assistant toggle instead goes through onAiToggleClicked, which also sets
    // the panel's visibility itself.
    connect(projectsToggleButton, &QToolButton::clicked, this,
            [this]() { sideColumns->columnToggled(); });
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(splitter, 1);

    // deviceFound and deviceNotFound keep radioIp current. serialFound goes straight to the
    // assistant panel.
    connect(scanner, &RadioScanner::deviceFound, this, &DeveloperWidget::onRadioDeviceFound);
    connect(scanner, &RadioScanner::deviceNotFound, this, &DeveloperWidget::onRadioDeviceNotFound);
    connect(scanner, &RadioScanner::serialFound, aiPanel, &AiAssistantWidget::setRadioSerial);

    // The scanner may have found a radio before this tab was built. Replaying its last result here
    // brings the tab to the state the signals would have produced. The serial is passed on only
    // when one is known.
    if (!scanner->ip.isEmpty()) {
        onRadioDeviceFound(scanner->ip, scanner->networkName, scanner->modelName);
        if (!scanner->serial.isEmpty())
            aiPanel->setRadioSerial(scanner->serial);
    }

    // Fills the projects list. With currentProject still empty, no entry becomes current, so no
    // project opens at start.
    refreshProjectList();
}

// Every toolbar button gets this look: a 20x20 icon, the tooltip as its only label, and a flat
// face until hovered. Each is parented to the tab.
QToolButton *DeveloperWidget::createToolButton(const QString &iconPath, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

// The preview is a fixed 192x192 frame; updateIconPreview fills it when the icon.png entry is
// chosen or the icon is rewritten.
QWidget *DeveloperWidget::createIconPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    iconPreview = new QLabel(page);
    iconPreview->setObjectName(QStringLiteral("iconPreview"));
    iconPreview->setFixedSize(192, 192);
    iconPreview->setAlignment(Qt::AlignCenter);
    iconPreview->setStyleSheet(Theme::imageFrameStyleSheet());
    uploadIconButton = new QPushButton(tr("Upload New Icon"), page);
    uploadIconButton->setObjectName(QStringLiteral("uploadIconButton"));
    defaultIconButton = new QPushButton(tr("Default Icon"), page);
    defaultIconButton->setObjectName(QStringLiteral("defaultIconButton"));
    iconInfoLabel = greyLabel(page);
    iconInfoLabel->setObjectName(QStringLiteral("iconInfoLabel"));
    iconInfoLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconPreview, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(uploadIconButton, 0, Qt::AlignHCenter);
    layout->addWidget(defaultIconButton, 0, Qt::AlignHCenter);
    layout->addWidget(iconInfoLabel, 0, Qt::AlignHCenter);
    connect(uploadIconButton, &QPushButton::clicked, this, &DeveloperWidget::onUploadIconClicked);
    connect(defaultIconButton, &QPushButton::clicked, this, &DeveloperWidget::onDefaultIconClicked);
    return page;
}

QWidget *DeveloperWidget::createVersionPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Wrapped where the editor's column is narrow.
    auto *label = new WrapLabel(tr("Current Version (X.Y.Z, each 0-255):"), page);
    versionEdit = new QLineEdit(page);
    versionEdit->setObjectName(QStringLiteral("versionEdit"));
    versionEdit->setFixedWidth(160);
    versionEdit->setAlignment(Qt::AlignCenter);
    // Only digits and dots can be typed. The X.Y.Z shape and the 0-255 range are not checked by
    // this validator.
    versionEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]*")), versionEdit));
    EscapeFilter::install(versionEdit);
    saveVersionButton = new QPushButton(tr("Save Version"), page);
    saveVersionButton->setObjectName(QStringLiteral("saveVersionButton"));
    versionInfoLabel = greyLabel(page);
    versionInfoLabel->setObjectName(QStringLiteral("versionInfoLabel"));
    versionInfoLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(versionEdit, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(saveVersionButton, 0, Qt::AlignHCenter);
    layout->addWidget(versionInfoLabel, 0, Qt::AlignHCenter);
    // Connects textEdited, not textChanged, so only typing marks the version entry as modified.
    // The setText that loads the version file does not.
    connect(versionEdit, &QLineEdit::textEdited, this, &DeveloperWidget::onVersionTextEdited);
    connect(saveVersionButton, &QPushButton::clicked, this, &DeveloperWidget::onSaveVersionClicked);
    return page;
}

// The image fills the whole page through AspectImageLabel; the 100x100 minimum keeps it visible in
// a small window.
QWidget *DeveloperWidget::createImagePage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    imageView = new AspectImageLabel(page);
    imageView->setObjectName(QStringLiteral("imageView"));
    imageView->setStyleSheet(Theme::imageFrameStyleSheet());
    imageView->setMinimumSize(100, 100);
    layout->addWidget(imageView, 1);
    return page;
}

// Refreshes on every show, so projects created or removed while the tab was hidden appear. The
// open project stays selected because refreshProjectList re-selects it by name.
void DeveloperWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshProjectList();
}

void DeveloperWidget::refreshProjectList()
{
    // The list is cleared and refilled with its signals blocked. Re-selecting the remembered name
    // keeps the open project without running onProjectSelectionChanged, so the open file and its
    // unsaved text remain. If the project is gone from disk, no entry becomes current, but
    // currentProject is left as it was.
    const QString remembered = currentProject;
    // clear() reports the current entry going away; the open file must survive a refresh.
    const QSignalBlocker blocker(projectList);
    projectList->clear();
    for (const QString &name : DeveloperWorkspace::listProjects()) {
        auto *item = new QListWidgetItem(projectTypeIcon(projectTypeForName(name)), name);
        projectList->addItem(item);
        if (name == remembered)
            projectList->setCurrentItem(item);
    }
}

// Matches the shown text against name. setCurrentRow emits currentItemChanged, so the project
// opens just as after a click. A name not in the list changes nothing. A row that is already
// current emits no signal, so the project is not reopened.
void DeveloperWidget::selectProjectByName(const QString &name)
{
    for (int row = 0; row < projectList->count(); ++row) {
        if (projectList->item(row)->text() == name) {
            projectList->setCurrentRow(row);
            return;
        }
    }
}

void DeveloperWidget::onProjectSelectionChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // Nulled before fileList->clear(). If clearing reports the current entry going away, the file
    // handler then has no old entry to write a marker into while that entry is being deleted.
    currentFileItem = nullptr;
    fileList->clear();
    currentFilePath.clear();
    // Called before the editor is emptied, as updateEditorState requires, so the placeholder
    // shows.
    updateEditorState(editor, currentFilePath);
    editor->clear();
    fileLabel->clear();
    statusLabel->clear();
    iconInfoLabel->clear();
    versionInfoLabel->clear();

    // A null current, as when the list is emptied, gives an empty name. That disables the project
    // buttons and ends the method after the button update.
    currentProject = current ? current->text() : QString();
    const bool selected = !currentProject.isEmpty();
    if (selected) {
        // What a save or packaging killed before its rename left behind.
        SafeFileWriter::removeStaleTemporaries(DeveloperWorkspace::sourcePath(currentProject));
        SafeFileWriter::removeStaleTemporaries(DeveloperWorkspace::outputPath(currentProject));
    }
    playButton->setEnabled(selected);
    newFileButton->setEnabled(selected);
    addImageButton->setEnabled(selected);
    updateDeleteHomeScreenButtonVisibility();
    if (!selected)
        return;

    // Entries are listed in the order listProjectFiles returns them, and each stores its bare name
    // under Qt::UserRole. The icon entry shows the project's icon thumbnail; the version entry
    // shows its kind's icon.
    for (const DeveloperWorkspace::ProjectFile &file :
         DeveloperWorkspace::listProjectFiles(currentProject)) {
        switch (file.kind) {
        case DeveloperWorkspace::FileKind::Qml:
            addQmlFileItem(file.name);
            break;
        case DeveloperWorkspace::FileKind::Image:
            addImageFileItem(file.name);
            break;
        case DeveloperWorkspace::FileKind::Icon: {
            auto *item = new QListWidgetItem(projectIconThumbnail(), file.name, fileList);
            item->setData(Qt::UserRole, file.name);
            break;
        }
        case DeveloperWorkspace::FileKind::Version: {
            auto *item = new QListWidgetItem(QIcon(DeveloperWorkspace::fileKindIconPath(file.kind)),
                                             file.name, fileList);
            item->setData(Qt::UserRole, file.name);
            break;
        }
        }
    }
    // Selecting the first row opens it through onProjectFileSelectionChanged. A project with no
    // entries leaves the editor empty and read-only.
    if (fileList->count() > 0)
        fileList->setCurrentRow(0);
}

// Chooses the page by the stored name: icon.png gives the icon page, other image names give the
// image page, "version" gives the version page, and anything else is opened as QML text. Only the
// QML branch sets currentFilePath. The other branches clear it, so the save key and unsavedWork
// never save the hidden editor's old text.
void DeveloperWidget::onProjectFileSelectionChanged(QListWidgetItem *current, QListWidgetItem *)
{
    iconInfoLabel->clear();
    versionInfoLabel->clear();
    // Leaving an entry drops its unsaved text, so its marker goes too.
    if (currentFileItem && currentFileItem != current)
        setItemModified(currentFileItem, false);
    currentFileItem = current;

    if (!current) {
        currentFilePath.clear();
        updateEditorState(editor, currentFilePath);
        editor->clear();
        fileLabel->clear();
        pageStack->setCurrentIndex(EditorPage);
        return;
    }
    const QString name = storedName(current);
    const QString path = sourceFolder() + QLatin1Char('/') + name;
    // For example, project "Clock" with entry "main.qml" gets the title "Clock / main.qml" and the
    // path of main.qml inside sourceFolder().
    const QString title = QStringLiteral("%1 / %2").arg(currentProject, name);
    if (name == QLatin1String("icon.png")) {
        currentFilePath.clear();
        fileLabel->setText(title);
        // Undo and redo would act on the hidden editor's document, so they are turned off while a
        // non-editor page is shown.
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        updateIconPreview();
        pageStack->setCurrentIndex(IconPage);
    } else if (DeveloperWorkspace::isProjectImageFile(name)) {
        currentFilePath.clear();
        fileLabel->setText(title);
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        imageView->setSourcePixmap(DeveloperWorkspace::loadPicture(path));
        pageStack->setCurrentIndex(ImagePage);
    } else if (name == QLatin1String("version")) {
        currentFilePath.clear();
        fileLabel->setText(title);
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        versionEdit->setText(DeveloperWorkspace::readVersionForDisplay(currentProject));
        // Opening the version entry reloads its text from disk. Any earlier unsaved version edit
        // is dropped, and its marker is cleared.
        setItemModified(current, false);
        pageStack->setCurrentIndex(VersionPage);
    } else {
        openQmlFile(current, path, title);
        return;
    }
    // Reached only from the three non-editor pages. There currentFilePath is empty, so the editor
    // becomes read-only with the generic prompt.
    updateEditorState(editor, currentFilePath);
}

void DeveloperWidget::openQmlFile(QListWidgetItem *item, const QString &path, const QString &title)
{
    pageStack->setCurrentIndex(EditorPage);
    // The path and format are cleared before reading. A failed or oversized read then leaves no
    // path that a save could write the editor's text to.
    currentFilePath.clear();
    openFileFormat = DeveloperWorkspace::TextFormat();
    const QString name = storedName(item);
    QByteArray bytes;
    // Never a FIFO or device (opening one would wait for a writer), never a link.
    const bool read = DeveloperWorkspace::readProjectFile(path, MaxEditorBytes, bytes);
    // In one pass: a "%2" in the file's name stays as it is.
    const QString megabytes = QString::number(MaxEditorBytes / (1024 * 1024));
    // There are two refusals: a file that could not be read, and one longer than MaxEditorBytes (4
    // MiB, shown as "4 MB"). An unreadable file gets "Cannot open" as its title line. A large file
    // keeps its title, and the status line says it is still packaged.
    if (!read || bytes.size() > MaxEditorBytes) {
        updateEditorState(
            editor, currentFilePath,
            read ? tr("%1 is larger than %2 MB, too large to edit here.").arg(name, megabytes)
                 : tr("%1 could not be opened, so there is nothing to edit.").arg(name));
        editor->clear();
        // Emptying the editor counts as an edit: a file that is not loaded has none.
        editor->document()->setModified(false);
        setItemModified(item, false);
        if (!read) {
            fileLabel->setText(tr("Cannot open %1").arg(name));
            return;
        }
        fileLabel->setText(title);
        statusLabel->setText(tr("%1 is too large to open here (more than %2 MB); it is still "
                                "packaged with the project.")
                                 .arg(name, megabytes));
        return;
    }
    fileLabel->setText(title);
    // The path is set before the text, so updateEditorState makes the editor writable and clears
    // the hint first. Loading the text counts as a change, hence the setModified(false) after it.
    currentFilePath = path;
    updateEditorState(editor, currentFilePath);
    // Every byte, NUL included; the file is written again only after an edit.
    editor->setPlainText(DeveloperWorkspace::decodeProjectText(bytes, openFileFormat));
    editor->document()->setModified(false);
    setItemModified(item, false);
    if (!openFileFormat.validUtf8)
        statusLabel->setText(tr("%1 is not UTF-8 text: its odd bytes are shown as \uFFFD and it "
                                "is left as it is unless you edit it.")
                                 .arg(name));
}

// The entry's text is rebuilt from its stored name and the flag, so the marker can come and go
// without losing the name. A null item is ignored.
void DeveloperWidget::setItemModified(QListWidgetItem *item, bool modified)
{
    if (item)
        item->setText(DeveloperWorkspace::fileEntryText(storedName(item), modified));
}

void DeveloperWidget::onEditorModificationChanged(bool modified)
{
    setItemModified(currentFileItem, modified);
}

void DeveloperWidget::onVersionTextEdited()
{
    // Any typed change marks the version entry. Reopening the entry clears the marker.
    setItemModified(currentFileItem, true);
}

void DeveloperWidget::onSaveShortcutActivated()
{
    // With a QML file open, the file is saved. "Saved" is shown whenever saveCurrentQmlFile
    // returns true, which includes an unedited file it did not rewrite. On the icon and image
    // pages the key does nothing.
    if (currentProject.isEmpty())
        return;
    if (!currentFilePath.isEmpty()) {
        if (saveCurrentQmlFile())
            statusLabel->setText(tr("Saved"));
        return;
    }
    // As for a QML file, an unedited version file is left as it is (the template's own text
    // is "0 0 1 " and a line feed, which a save would rewrite).
    if (currentFileItem && storedName(currentFileItem) == QLatin1String("version")
        && versionEdit->isModified())
        onSaveVersionClicked();
}

UnsavedWork::Item DeveloperWidget::unsavedWork() const
{
    // Reports at most one unsaved item, the QML file first; an empty file name means nothing is
    // unsaved. The version text counts only while its entry is current, because leaving the entry
    // drops its edits.
    if (!currentFilePath.isEmpty() && editor->document()->isModified())
        return {currentProject, QFileInfo(currentFilePath).fileName()};
    if (!currentProject.isEmpty() && storedName(currentFileItem) == QLatin1String("version")
        && versionEdit->isModified())
        return {currentProject, QStringLiteral("version")};
    return {};
}

bool DeveloperWidget::saveUnsavedWork(QString &error)
{
    const Item work = unsavedWork();
    if (work.file.isEmpty())
        return true;
    // With no QML path open, the only unsaved item unsavedWork can report is the version text.
    if (currentFilePath.isEmpty())
        return saveVersionText(error);
    if (saveCurrentQmlFile())
        return true;
    // On a failed QML save, the error is the status text that saveCurrentQmlFile has just set, for
    // example "Failed to save main.qml".
    error = statusLabel->text();
    return false;
}

bool DeveloperWidget::saveCurrentQmlFile()
{
    // An unedited file is never rewritten: its bytes stay exactly as they are on disk.
    if (currentFilePath.isEmpty() || !editor->document()->isModified())
        return true;
    // What the editor holds, in the file's own line endings; a full disk leaves the old file
    // whole.
    const QByteArray bytes
        = DeveloperWorkspace::encodeProjectText(editor->document()->toRawText(), openFileFormat);
    if (!DeveloperWorkspace::writeProjectFile(currentFilePath, bytes)) {
        statusLabel->setText(tr("Failed to save %1").arg(QFileInfo(currentFilePath).fileName()));
        return false;
    }
    // After a successful write, the file on disk holds the editor's encoded text. The file is then
    // treated as valid UTF-8, and the not-UTF-8 notice no longer applies to later saves.
    openFileFormat.validUtf8 = true;
    editor->document()->setModified(false);
    setItemModified(currentFileItem, false);
    return true;
}

void DeveloperWidget::onProjectContextMenuRequested(const QPoint &pos)
{
    const QListWidgetItem *item = projectList->itemAt(pos);
    // Right-clicking empty space shows no menu. The actions apply to the right-clicked project,
    // which need not be the open one, since the right press never selected it.
    if (!item)
        return;
    // The entry may be gone when the menu closes; its name is all the actions need.
    const QString name = item->text();
    QMenu menu(this);
    QAction *publish = menu.addAction(tr("Publish"));
    QAction *showFiles = menu.addAction(tr("Show Files"));
    QAction *chosen = menu.exec(projectList->viewport()->mapToGlobal(pos));
    // Show Files hands the project folder to the desktop. openUrl shows the folder's path in a
    // warning if that fails.
    if (chosen == publish)
        publishProject(name);
    else if (chosen == showFiles)
        openUrl(tr("Show Files"), QUrl::fromLocalFile(DeveloperWorkspace::projectPath(name)));
}

void DeveloperWidget::onProjectFileContextMenuRequested(const QPoint &pos)
{
    const QString name = storedName(fileList->itemAt(pos));
    // Empty space and names that isReservedFileName accepts get no menu, so those entries cannot
    // be deleted from here.
    if (name.isEmpty() || DeveloperWorkspace::isReservedFileName(name))
        return;
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete"));
    if (menu.exec(fileList->viewport()->mapToGlobal(pos)) == remove)
        deleteProjectFile(name);
}

void DeveloperWidget::onAiToggleClicked()
{
    // The panel is shown or hidden before sideColumns is told, so the columns are laid out with
    // the panel already in its new state.
    aiPanel->setVisible(aiToggleButton->isChecked());
    sideColumns->assistantToggled();
}

void DeveloperWidget::onDebugToggleClicked()
{
    // Show, raise and activate also bring an already open window to the front. Closing the window
    // emits closed, which unchecks the toggle through onDebugWindowClosed.
    if (debugToggleButton->isChecked()) {
        debugWindow->show();
        debugWindow->raise();
        debugWindow->activateWindow();
    } else {
        debugWindow->close();
    }
}

void DeveloperWidget::onDebugWindowClosed()
{
    // setChecked emits no clicked, so this does not call onDebugToggleClicked and close the window
    // a second time.
    debugToggleButton->setChecked(false);
}

// The network and model names are ignored here. The address feeds the delete-home button, the
// debug window and the tool host's radio address.
void DeveloperWidget::onRadioDeviceFound(const QString &ip, const QString &, const QString &)
{
    radioIp = ip;
    updateDeleteHomeScreenButtonVisibility();
    debugWindow->setRadioIp(ip);
}

void DeveloperWidget::onRadioDeviceNotFound()
{
    // Losing the radio clears everything that was learned with it, including the serial the
    // assistant was given.
    radioIp.clear();
    updateDeleteHomeScreenButtonVisibility();
    debugWindow->setRadioIp(QString());
    aiPanel->setRadioSerial(QString());
}

void DeveloperWidget::updateDeleteHomeScreenButtonVisibility()
{
    // The button shows only when there is both a radio and an open HomeScreen project. It is
    // recomputed whenever either of them changes.
    deleteHomeScreenButton->setVisible(!radioIp.isEmpty() && !currentProject.isEmpty()
                                       && projectTypeForName(currentProject)
                                           == ProjectType::HomeScreen);
}

void DeveloperWidget::showWarning(const QString &title, const QString &text)
{
    showPlainMessage(this, QMessageBox::Warning, title, text);
}

// Any answer other than Yes, including closing the box, gives false.
bool DeveloperWidget::askYesNo(const QString &title, const QString &text)
{
    return showPlainMessage(this, QMessageBox::Question, title, text,
                            QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// A modal name prompt. A maxLength of zero or less sets no limit. Cancel or closing returns false
// and leaves name untouched; OK stores the text as typed, empty included, and leaves checking it
// to the caller.
bool DeveloperWidget::askForName(const QString &title, const QString &prompt, int maxLength,
                                 QString &name)
{
    QDialog dialog(this);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt, &dialog));
    auto *nameEdit = new QLineEdit(&dialog);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    if (maxLength > 0)
        nameEdit->setMaxLength(maxLength);
    layout->addWidget(nameEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    nameEdit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = nameEdit->text();
    return true;
}

// Hands the folder or web address to the desktop's handler. On failure the warning shows where it
// is, so the user can go there by hand: the local path for a file URL, the full address otherwise.
void DeveloperWidget::openUrl(const QString &title, const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return;
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    showWarning(title,
                url.isLocalFile()
                    ? tr("The folder could not be opened. It is here:\n%1").arg(where)
                    : tr("The browser could not be opened. The address is:\n%1").arg(where));
}
