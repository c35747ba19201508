// Screenshots of every tab, fresh and with content, taken from the X server the program draws
// on (not rendered by the widgets themselves), at the first-start size, 1366 x 768, 910 x 600
// and 640 x 600.
// Runs as the whole program with a hook: the radio is whatever the program's own sweep finds
// (the demo radio in screenshot_tour.sh's namespace); the assistant talks to a scripted AI
// service inside the program on loopback, its address set through the service's test setter.
//   screenshot_tour OUTDIR      (run it through screenshot_tour.sh)
#include "AiAssistantWidget.h"
#include "AiServiceApi.h"
#include "DeveloperWidget.h"
#include "FakeAiService.h"
#include "KeloMain.h"
#include "PlotWidget.h"
#include "RadioScanner.h"
#include "ReplayWidget.h"
#include "TabDialog.h"
#include "TestSupport.h"
#include "WelcomeScreenWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Set from the first argument in main before the tour starts; every screenshot and the temporary
// package file are written here.
QString outDir;

const char AppQml[] = R"(import QtQuick 2.12
import QtQuick.Controls 2.12

Item {
    property string name: "Voltmeter"

    Label {
        anchors.centerIn: parent
        font.pixelSize: 48
        color: "white"
        text: stat_battery + " V"
    }
}
)";

void say(const QString &line)
{
    // Flushed at once so each line is out before the tour goes on, even when stdout is a pipe.
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Returns what qWaitFor returns; a timeout also prints "TIMED OUT:" with the label. Some callers
// ignore the result and carry on, so that printed line is the only trace of a step that never
// finished.
bool waitFor(const std::function<bool()> &done, const char *what, int ms = 30000)
{
    if (QTest::qWaitFor(done, ms))
        return true;
    say(QStringLiteral("TIMED OUT: %1").arg(QLatin1String(what)));
    return false;
}

// The X server's pixels of the window, after the layouts and the paints have gone through.
void shoot(TabDialog *dialog, const QString &name)
{
    // Four rounds, because a layout pass can post new layout requests of its own; each round sends
    // the pending ones and then handles whatever they caused.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // The server draws what the program sent; a round trip of a few frames.
    QTest::qWait(400);
    // Grabbed by window id from the screen, so the image shows what the server holds and not what
    // the widget would paint into a pixmap.
    const QPixmap pixels = dialog->windowHandle()->screen()->grabWindow(dialog->winId());
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    const QRect g = dialog->geometry();
    const QRect w = dialog->windowHandle()->geometry();
    // Prints the file path, or "not written" when saving fails, along with the widget's geometry
    // and its native window's geometry, so the two can be compared.
    say(QStringLiteral("SCREENSHOT %1 %2 widget %3,%4 %5x%6 window %7,%8 %9x%10")
            .arg(pixels.save(path) ? path : "not written", name)
            .arg(g.x())
            .arg(g.y())
            .arg(g.width())
            .arg(g.height())
            .arg(w.x())
            .arg(w.y())
            .arg(w.width())
            .arg(w.height()));
}

void clickItem(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // Scrolled first so the item's rectangle is inside the viewport before the click lands on its
    // centre.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void checkVariables(QWidget *tab, const QStringList &names)
{
    auto *list = tab->findChild<QListWidget *>(QStringLiteral("variableList"));
    for (const QString &name : names) {
        // Names are matched exactly; a name missing from the list is skipped without a message.
        const auto found = list->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            found.first()->setCheckState(Qt::Checked);
    }
}

// A log from the radio through the welcome card, as a user opens the first one.
bool openRadioLog(QWidget *tab, int row)
{
    auto *welcome = tab->findChild<WelcomeScreenWidget *>();
    // The list must hold more than row entries; row 1 needs two logs. The card going hidden is
    // taken as the sign that the download finished.
    if (!waitFor([welcome, row]() { return welcome->logList->count() > row; }, "radio logs"))
        return false;
    clickItem(welcome->logList, row);
    return waitFor([welcome]() { return !welcome->isVisible(); }, "log download");
}

void converse(TabDialog *dialog, FakeAiService *service)
{
    auto *tab = dialog->findChild<DeveloperWidget *>();
    auto *panel = tab->findChild<AiAssistantWidget *>(QStringLiteral("aiPanel"));
    auto *input = panel->findChild<QPlainTextEdit *>(QStringLiteral("input"));
    auto *send = panel->findChild<QPushButton *>(QStringLiteral("sendButton"));
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("stopButton"));
    auto *typing = panel->findChild<QTimer *>(QStringLiteral("typeTimer"));
    // An answer counts as done once the service has received at least requests message requests,
    // the send button is back and the typing timer has stopped.
    const auto ask = [&](const QString &text, int requests) {
        input->setPlainText(text);
        send->click();
        return waitFor(
            [&]() {
                return service->messagesRequests().size() >= requests && send->isVisible()
                    && !typing->isActive();
            },
            "an answer");
    };
    // The tool-call answer and the text after it use one request each, so this first question
    // waits for two.
    service->queueToolCalls(QStringLiteral("I'll make a Voltmeter app for you."),
                            {{"create_project", {{"name", "Voltmeter"}, {"type", "application"}}},
                             {"write_file", {{"filename", "app.qml"}, {"content", AppQml}}}});
    service->queueText(QStringLiteral(
        "Done. The voltage sits in the middle of the screen:\n```qml\nLabel {\n    "
        "anchors.centerIn: parent\n    text: stat_battery + \" V\"\n}\n```\nPress Play to try it "
        "on your radio."));
    ask(QStringLiteral("Make me an app that shows the main battery voltage"), 2);
    // Taken by the third request, so the second question ends in the error answer.
    service->queueAnswer(FakeAiService::errorAnswer(529, QStringLiteral("Overloaded")));
    ask(QStringLiteral("Make the digits a bit smaller"), 3);
    service->queueToolCalls(QStringLiteral("Let me read the file again."),
                            {{"read_file", {{"filename", "app.qml"}}}});
    // The fifth request never gets an answer, so the wait below ends with the stop button showing,
    // and the panel stays in that state for the later shots.
    service->queueAnswer(FakeResponse::hang());
    input->setPlainText(QStringLiteral("Try again please"));
    send->click();
    waitFor([&]() { return service->messagesRequests().size() >= 5 && stop->isVisible(); },
            "the busy row");
}

// A package installed from a file through the Applications tab: its note under the list.
void installPackage(TabDialog *dialog)
{
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    // Tab 5 is the one holding installButton and installStatusLabel, looked up below.
    tabs->setCurrentIndex(5);
    const QString path = QDir(outDir).filePath(QStringLiteral("Telemetry Dashboard.app"));
    QFile package(path);
    // If the file cannot be written, the install is not attempted at all.
    if (!package.open(QIODevice::WriteOnly) || package.write("ustar package") <= 0)
        return;
    package.close();
    // The file dialog gets the package, the question its Yes; anything else is rejected.
    auto *answer = new QTimer(dialog);
    auto answered = std::make_shared<QList<QPointer<QWidget>>>();
    QObject::connect(answer, &QTimer::timeout, answer, [answer, answered, path]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || answered->contains(modal))
            return;
        answered->append(modal);
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            TestSupport::selectFileInDialog(files, path);
            QTimer::singleShot(0, files, [files]() { static_cast<QDialog *>(files)->accept(); });
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            QTimer::singleShot(0, box, [box, yes]() {
                if (yes)
                    yes->click();
                else
                    box->reject();
            });
            // The question is the last dialog expected, so the timer removes itself once its
            // answer is posted.
            answer->deleteLater();
        } else if (auto *other = qobject_cast<QDialog *>(modal)) {
            other->reject();
        }
    });
    answer->start(50);
    auto *install = tabs->widget(5)->findChild<QPushButton *>(QStringLiteral("installButton"));
    QTest::mouseClick(install, Qt::LeftButton);
    auto *note = tabs->widget(5)->findChild<QLabel *>(QStringLiteral("installStatusLabel"));
    // A note starting with "Installed" marks success; the temporary file is deleted afterwards
    // whatever the outcome.
    waitFor([note]() { return note->text().startsWith(QLatin1String("Installed")); },
            "the install");
    QFile::remove(path);
}

// Every tab at each size, named "TAB-NAME-WxH-STATE".
void shootAll(TabDialog *dialog, const QList<QSize> &sizes, const QString &state)
{
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    for (const QSize &size : sizes) {
        // Wholly on the 1600 x 1000 screen, or the server has no pixels for its far side.
        dialog->move(0, 0);
        dialog->resize(size);
        // The resize can arrive later, so shots wait for the size to take effect.
        waitFor([dialog, size]() { return dialog->size() == size; }, "the window's size");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            if (i == 5) {
                auto *apps = tabs->widget(5)->findChild<QListWidget *>(QStringLiteral("appList"));
                // Waits for at least two apps and selects the second, so the shots of this tab
                // show a chosen entry.
                waitFor([apps]() { return apps->count() > 1; }, "the apps");
                apps->setCurrentRow(1);
            }
            // For example, a tab at index 3 labelled "My Tab" at 910 x 600 in state fresh becomes
            // 3-my-tab-910x600-fresh.
            const QString name = QStringLiteral("%1-%2-%3x%4-%5")
                                     .arg(i)
                                     .arg(tabs->tabText(i).toLower().replace(' ', '-'))
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(state);
            shoot(dialog, name);
            // A page wider than the window scrolls sideways: its far side too.
            for (auto *area : tabs->widget(i)->findChildren<QScrollArea *>()) {
                QScrollBar *bar = area->horizontalScrollBar();
                // Skipped when hidden, not scrollable sideways, empty, or narrower than 300 px, so
                // only page-sized areas get a second shot.
                if (!area->isVisible() || !bar->isVisible() || bar->maximum() == 0
                    || area->widget() == nullptr || area->width() < 300)
                    continue;
                say(QStringLiteral("SIDEWAYS %1").arg(name));
                bar->setValue(bar->maximum());
                shoot(dialog, name + QStringLiteral("-scrolled"));
                // Set back to the left, so later shots and sizes start from the usual view.
                bar->setValue(0);
            }
        }
    }
}

void tour(TabDialog *dialog)
{
    // Owned by the dialog; a service that cannot listen ends the run, since the assistant would
    // have nobody to talk to.
    auto *service = new FakeAiService(dialog);
    if (!service->listen())
        qFatal("the fake AI service cannot listen");
    AiServiceApi::setBaseUrl(service->url());
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    RadioScanner *scanner = dialog->radioScanner();
    // With no radio found, the tour stops here without taking a single screenshot.
    if (!waitFor([scanner]() { return !scanner->ip.isEmpty(); }, "the radio"))
        return;
    // Whatever size the dialog opened with, the first-start size, is the first of the four sizes
    // and the one restored before the content is loaded.
    const QSize firstStart = dialog->size();
    const QList<QSize> sizes {firstStart, QSize(1366, 768), QSize(910, 600), QSize(640, 600)};
    shootAll(dialog, sizes, QStringLiteral("fresh"));
    dialog->resize(firstStart);

    tabs->setCurrentIndex(1);
    // Row 1 is the second log the radio lists; the same row is opened on tab 2 below.
    if (openRadioLog(tabs->widget(1), 1)) {
        checkVariables(tabs->widget(1),
                       {"ESC Batt Volt [V]", "ESC Batt Curr [A]", "ESC RPM", "Stick LV [%]"});
        auto *plot = tabs->widget(1)->findChild<QCustomPlot *>(QStringLiteral("plot"));
        const QRect area = plot->axisRect()->rect();
        // Near the legend, where the cursor's label meets it.
        QTest::mouseClick(plot, Qt::LeftButton, {},
                          QPoint(area.left() + area.width() * 4 / 5, area.center().y()));
    }
    tabs->setCurrentIndex(2);
    if (openRadioLog(tabs->widget(2), 1)) {
        checkVariables(tabs->widget(2), {"ESC Batt Volt [V]", "ESC RPM"});
        qobject_cast<ReplayWidget *>(tabs->widget(2))->seekTo(95.0);
    }
    tabs->setCurrentIndex(6);
    // Loads the content in this order (logs, conversation, install), and only then are all tabs
    // shot again as "loaded".
    converse(dialog, service);

    installPackage(dialog);
    shootAll(dialog, sizes, QStringLiteral("loaded"));
    // The service's problems are printed, joined by spaces, for the run's output.
    say(QStringLiteral("AI PROBLEMS: %1").arg(service->problems().join(QLatin1Char(' '))));
    dialog->close();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot_tour OUTDIR\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    // Only the program name is passed on, so the output directory is not mistaken for a program
    // argument. The hook posts the tour with singleShot, so it starts once the event loop is
    // running.
    return keloMain(1, argv, [](TabDialog *dialog) {
        QTimer::singleShot(0, dialog, [dialog]() { tour(dialog); });
    });
}
