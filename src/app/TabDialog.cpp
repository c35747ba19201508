/*
 * Defines the main window and the globals other code uses: res_path, tab_dlg, tabWidget and the
 * worker simThread. The constructor restores the stored window size and creates the radio scanner
 * that the pages share. It adds the eight pages, restores the last tab, relays the worker's status
 * to the joystick page and starts the worker last. Every resize and tab change rewrites its
 * settings file. A close first asks about the Developer page's unsaved work, then stops the
 * worker, waits for it and ends the process.
 */
#include "TabDialog.h"

#include "AboutWidget.h"
#include "LeftTabWidget.h"
#include "PlainMessageBox.h"
#include "SettingsFiles.h"

#include "ApplicationsWidget.h"
#include "DeveloperWidget.h"
#include "ImageWidget.h"
#include "JoystickStatusWidget.h"
#include "PlotWidget.h"
#include "RadioScanner.h"
#include "RadioStatusBar.h"
#include "ReplayWidget.h"
#include "ScreenshotWidget.h"
#include "SimThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

QString res_path;
TabDialog *tab_dlg = nullptr;
QTabWidget *tabWidget = nullptr;
SimThread simThread;

// Flushes by hand because _exit skips stdio flushing and destructors. A flag of 0 exits with 0 and
// anything else with -1.
void term_signal(int flag)
{
    std::printf("> Closing app\n");
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(flag == 0 ? 0 : -1);
}

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent)
{
    tab_dlg = this;
    // Must come before setWindowSize, which fits the stored size to minimumSize().
    setMinimumSize(640, 600);
    setWindowSize();
    setWindowIcon(QIcon(res_path + QStringLiteral("icons/tab-joystick.svg")));
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);

    joystickWidget = new JoystickStatusWidget(this);

    QString version;
    get_version(version);

    scanner = new RadioScanner(this);
    scanner->startPeriodicScanning(2000);
    connect(scanner, &RadioScanner::deviceFound, this,
            [this](const QString &, const QString &, const QString &) {
                joystickWidget->setRadioFound(true);
            });
    connect(scanner, &RadioScanner::deviceNotFound, this,
            [this]() { joystickWidget->setRadioFound(false); });
    // The scanner may already hold an address before either signal is emitted, so the initial
    // state is set here.
    if (!scanner->ip.isEmpty())
        joystickWidget->setRadioFound(true);

    auto *statusBar = new RadioStatusBar(scanner, this);

    tabWidget = new LeftTabWidget(this);
    // Kept so the destructor can delete the pages before the dialog's other children.
    pages = tabWidget;
    tabWidget->setIconSize(QSize(20, 20));
    auto icon = [](const char *name) {
        return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
    };
    tabWidget->addTab(joystickWidget, icon("tab-joystick"), QStringLiteral("Joystick"));
    tabWidget->addTab(new PlotWidget(scanner, this), icon("tab-logviewer"),
                      QStringLiteral("Log Viewer"));
    tabWidget->addTab(new ReplayWidget(scanner, this), icon("tab-replay"),
                      QStringLiteral("Replay"));
    tabWidget->addTab(new ImageWidget(scanner, this), icon("tab-image"), QStringLiteral("Image"));
    tabWidget->addTab(new ScreenshotWidget(scanner, this), icon("tab-screenshot"),
                      QStringLiteral("Screen"));
    tabWidget->addTab(new ApplicationsWidget(scanner, this), icon("tab-applications"),
                      QStringLiteral("Applications"));
    auto *developer = new DeveloperWidget(scanner, this);
    // This page is the only one mayClose asks about unsaved work.
    unsavedWork = developer;
    tabWidget->addTab(developer, icon("tab-developer"), QStringLiteral("Developer"));
    tabWidget->addTab(new AboutWidget(version, this), icon("tab-about"), QStringLiteral("About"));

    // Restoring before connecting means neither the tab additions nor the restore write the tab
    // file back.
    restoreLastTab();
    connect(tabWidget, &QTabWidget::currentChanged, this, &TabDialog::saveLastTab);

    layout->addWidget(statusBar, 0);
    layout->addWidget(tabWidget, 0);

    connect(this, &TabDialog::signalResultAppend, joystickWidget, &JoystickStatusWidget::setStatus);
    // Direct, so the relay signal is emitted in the worker's thread. The earlier automatic
    // connection then queues setStatus into the widget's thread.
    connect(&simThread, &SimThread::statusReported, this, &TabDialog::signalResultAppend,
            Qt::DirectConnection);

    setWindowTitle(QStringLiteral("Kelo Studio v") + version);
    // Started after every connection exists, so no status report finds nothing connected.
    simThread.start(QThread::InheritPriority);
}

void TabDialog::get_version(QString &version)
{
    // project(KeloStudio VERSION ...) in CMakeLists.txt is the only place it is written.
    version += QStringLiteral(KELO_VERSION);
}

void TabDialog::setWindowSize()
{
    // Nothing happens when the file is absent, refused or the wrong size; the dialog keeps its
    // default size.
    const auto bytes = SettingsFiles::readFile(SettingsFiles::windowFilePath());
    if (!bytes)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (const auto size = SettingsFiles::decodeWindowSize(*bytes))
        resize(SettingsFiles::fittedWindowSize(*size, minimumSize(),
                                               screen ? screen->availableSize() : QSize()));
}

QString TabDialog::tabConfigPath() const
{
    return SettingsFiles::tabFilePath();
}

void TabDialog::restoreLastTab()
{
    const auto bytes = SettingsFiles::readFile(tabConfigPath());
    if (!bytes)
        return;
    const auto index = SettingsFiles::decodeTab(*bytes);
    // An index from a build with more tabs than this one is ignored.
    if (index && *index < tabWidget->count())
        tabWidget->setCurrentIndex(*index);
}

void TabDialog::saveLastTab(int index)
{
    SettingsFiles::writeFile(tabConfigPath(), SettingsFiles::encodeTab(index));
}

TabDialog::~TabDialog()
{
    // The pages first: their requests, cancelled as they go, belong to the scanner's network
    // manager, which children made before them would otherwise take along first.
    if (::tabWidget == pages)
        ::tabWidget = nullptr;
    delete pages;
    if (tab_dlg == this)
        tab_dlg = nullptr;
}

void TabDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through the same path as closing the window. The null event tells closeEvent
        // there is nothing to ignore when the user cancels.
        closeEvent(nullptr);
        return;
    }
    // QDialog would press an auto-default button of some page on Return/Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TabDialog::resizeEvent(QResizeEvent *)
{
    // Runs on every resize, including the one setWindowSize makes during construction.
    SettingsFiles::writeFile(SettingsFiles::windowFilePath(),
                             SettingsFiles::encodeWindowSize(size()));
}

void TabDialog::closeEvent(QCloseEvent *event)
{
    // Asked before the worker is told to stop, so a cancelled close leaves it running.
    if (!mayClose()) {
        if (event)
            event->ignore();
        return;
    }
    // Stops and waits in 10 ms steps. term_signal then ends the process at once, so exec never
    // returns through this path.
    simThread.requestStop();
    std::printf("> Close Event\n");
    std::fflush(stdout);
    while (simThread.isRunning())
        QThread::msleep(10);
    QApplication::quit();
    term_signal(0);
}

// Returns true when there is no unsaved work, when the user discards it, or when saving succeeds.
// It returns false on Cancel or a dismissed box, on a failed save, and while a question is already
// open.
bool TabDialog::mayClose()
{
    // A second close while the question is open waits for its answer.
    if (askingToClose)
        return false;
    const UnsavedWork::Item work = unsavedWork ? unsavedWork->unsavedWork() : UnsavedWork::Item();
    if (work.file.isEmpty())
        return true;
    // Restores false on every return below, so a later close can ask again.
    const QScopedValueRollback<bool> asking(askingToClose, true);
    const QString title = tr("Unsaved Changes");
    const QString what = tr("\"%1\" in the project \"%2\"").arg(work.file, work.project);
    const auto answer = showPlainMessage(
        this, QMessageBox::Warning, title,
        tr("%1 has changes that are not saved.\n\nSave them before Kelo Studio closes?").arg(what),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    // Any answer but Save or Discard, including closing the box, keeps the window open.
    if (answer != QMessageBox::Save)
        return false;
    QString error;
    if (unsavedWork->saveUnsavedWork(error))
        return true;
    showPlainMessage(this, QMessageBox::Warning, title,
                     tr("%1 could not be saved. Kelo Studio stays open and keeps the "
                        "changes.\n\n%2")
                         .arg(what, error));
    return false;
}
