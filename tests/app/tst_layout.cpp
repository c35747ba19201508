// The main window laid out at the sizes a user meets: the first-start size (two thirds of a
// 1600 x 1000 screen), 1366 x 768, 910 x 600 (the first-start size on a 1366 x 768 laptop)
// and the 640 x 600 minimum. On every landed page no two widgets of a layout overlap, no
// widget is squeezed below what its content needs, no label cuts its text, nothing scrolls
// sideways, and every control lies within the window's width. Runs in a loopback-only namespace:
// the main window starts the scanner, which is stopped before the test stands in for it with the
// fake radio.
#include "AiAssistantWidget.h"
#include "AiServiceApi.h"
#include "AppTheme.h"
#include "ApplicationsWidget.h"
#include "AspectImageLabel.h"
#include "ClickableImageLabel.h"
#include "DeveloperWorkspace.h"
#include "FakeAiService.h"
#include "FakeRadio.h"
#include "ImageWidget.h"
#include "JoystickStatusWidget.h"
#include "KeloResources.h"
#include "LogGenerator.h"
#include "LogReader.h"
#include "PlotWidget.h"
#include "RadioScanner.h"
#include "ReplayWidget.h"
#include "ScreenshotWidget.h"
#include "SettingsFiles.h"
#include "SimThread.h"
#include "TabDialog.h"
#include "TestImages.h"
#include "TestSupport.h"
#include "WelcomeScreenWidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

class LayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesFit_data();
    void pagesFit();
    void firstStartFillsTwoThirdsOfTheScreen();
    void developerSideColumnsShareTheWidth();
    void radioLogListMarksTheLogShown();
    void cleanupTestCase();

private:
    std::unique_ptr<TabDialog> makeDialog();
    void startConversation(TabDialog *dialog);
    void installPackage(TabDialog *dialog);

    QTemporaryDir home;
    FakeRadio radio;
    FakeAiService service;
    std::unique_ptr<TabDialog> fresh; // the log tabs still show their welcome cards
    std::unique_ptr<TabDialog> loaded; // a flight log open in both log tabs
    // The Developer tab with a project open and the assistant waiting for its second answer.
    std::unique_ptr<TabDialog> talking;
};

// Which of the dialogs a row lays out.
enum DialogState { Fresh, Loaded, Talking };
Q_DECLARE_METATYPE(DialogState)

namespace {

QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    return name;
}

// What a layout can shrink the widget to without cutting into it (Qt's own rule).
QSize smallestFit(const QWidget *w)
{
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->sizeHint();
    const QSize minHint = w->minimumSizeHint();
    QSize s(0, 0);
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                       ? minHint.width()
                       : qMax(hint.width(), minHint.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                        ? minHint.height()
                        : qMax(hint.height(), minHint.height()));
    s = s.boundedTo(w->maximumSize());
    if (w->minimumWidth() > 0)
        s.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0)
        s.setHeight(w->minimumHeight());
    return s.expandedTo(QSize(0, 0));
}

void collectWidgets(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget()) {
            if (w->isVisible())
                out.append(w);
        } else if (QLayout *inner = item->layout()) {
            collectWidgets(inner, out);
        }
    }
}

class Checker
{
public:
    QStringList faults;

    void checkWidget(QWidget *w)
    {
        // A tab widget's least size also counts its hidden pages: check the page shown.
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            if (tabs->currentWidget())
                checkWidget(tabs->currentWidget());
            return;
        }
        const QSize need = smallestFit(w);
        if (w->width() < need.width() || w->height() < need.height())
            fault(w,
                  QStringLiteral("is %1x%2, needs %3x%4")
                      .arg(w->width())
                      .arg(w->height())
                      .arg(need.width())
                      .arg(need.height()));
        if (auto *label = qobject_cast<QLabel *>(w))
            checkLabel(label);
        if (auto *list = qobject_cast<QListWidget *>(w))
            checkList(list);
        if (auto *plot = qobject_cast<QCustomPlot *>(w))
            checkPlot(plot);
        if (auto *table = qobject_cast<QTableView *>(w))
            checkHeader(table->horizontalHeader());
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            // A page may scroll up and down in a small window, never sideways; nor does a
            // list or grid inside a page: its bar would cover its last row.
            const QScrollBar *sideways = area->horizontalScrollBar();
            if (sideways->isVisible() && sideways->maximum() > 0)
                fault(area,
                      QStringLiteral("scrolls sideways: its content needs %1 px, it shows %2")
                          .arg(area->widget() ? area->widget()->minimumSizeHint().width() : 0)
                          .arg(area->viewport()->width()));
            if (area->widget() && area->widget()->width() > area->viewport()->width())
                fault(area,
                      QStringLiteral("cuts its content: %1 px wide in a view of %2")
                          .arg(area->widget()->width())
                          .arg(area->viewport()->width()));
            if (area->widget())
                checkWidget(area->widget());
        } else if (QLayout *layout = w->layout()) {
            checkLayout(layout);
        }
    }

    // Every control shown in the window lies within the window's width and within every
    // widget it sits in (a scrolled view holds it up and down only), as wide as it needs.
    void checkControls(QWidget *window)
    {
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->window() != window || !isControl(w))
                continue;
            checkReach(w, window);
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)) {
                const QSize need = w->minimumSizeHint();
                if (w->width() < need.width() || w->height() < need.height())
                    fault(w,
                          QStringLiteral("is cut to %1x%2, needs %3x%4")
                              .arg(w->width())
                              .arg(w->height())
                              .arg(need.width())
                              .arg(need.height()));
            }
        }
    }

    // The widget that keeps w from being wholly in view, or none.
    static QWidget *coverOf(QWidget *w, QWidget *window)
    {
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(r))
                return p;
            if (p == window)
                break;
        }
        return nullptr;
    }
    static bool inView(QWidget *w, QWidget *window) { return !coverOf(w, window); }

    void checkInView(QWidget *w, QWidget *window)
    {
        if (QWidget *cover = coverOf(w, window))
            fault(w,
                  QStringLiteral("at %1,%2 %3x%4 is not in view in %5")
                      .arg(w->mapTo(window, QPoint(0, 0)).x())
                      .arg(w->mapTo(window, QPoint(0, 0)).y())
                      .arg(w->width())
                      .arg(w->height())
                      .arg(describe(cover)));
    }

private:
    static bool isControl(const QWidget *w)
    {
        if (auto *label = qobject_cast<const QLabel *>(w))
            return !label->text().isEmpty();
        if (qobject_cast<const QScrollBar *>(w))
            return false;
        return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
            || qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QLineEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w);
    }

    void checkReach(QWidget *w, QWidget *window)
    {
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            QRect clip(p->mapTo(window, QPoint(0, 0)), p->size());
            const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            scrolled |= area && area->viewport() == p;
            if (scrolled) {
                clip.setTop(r.top());
                clip.setBottom(r.bottom());
            }
            if (!clip.contains(r)) {
                fault(w,
                      QStringLiteral("at %1,%2 %3x%4 reaches out of %5")
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(describe(p)));
                return;
            }
        }
        QRect shown = window->rect();
        if (scrolled) {
            shown.setTop(r.top());
            shown.setBottom(r.bottom());
        }
        if (!shown.contains(r))
            fault(w,
                  QStringLiteral("at %1,%2 %3x%4 reaches out of the window")
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height()));
    }

    void fault(const QWidget *w, const QString &what)
    {
        faults.append(describe(w) + QLatin1Char(' ') + what);
    }

    void checkLayout(QLayout *layout)
    {
        QList<QWidget *> widgets;
        collectWidgets(layout, widgets);
        for (int i = 0; i < widgets.size(); ++i) {
            for (int j = i + 1; j < widgets.size(); ++j) {
                if (widgets[i]->geometry().intersects(widgets[j]->geometry()))
                    fault(widgets[i], QStringLiteral("overlaps ") + describe(widgets[j]));
            }
        }
        for (QWidget *w : qAsConst(widgets))
            checkWidget(w);
    }

    void checkLabel(QLabel *label)
    {
        if (label->text().isEmpty())
            return;
        const QSize hint = label->sizeHint();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                fault(label,
                      QStringLiteral("is %1 high, its wrapped text needs %2")
                          .arg(label->height())
                          .arg(needed));
        } else if (label->width() < hint.width() || label->height() < hint.height()) {
            fault(label,
                  QStringLiteral("is %1x%2, its text needs %3x%4")
                      .arg(label->width())
                      .arg(label->height())
                      .arg(hint.width())
                      .arg(hint.height()));
        }
    }

    // Time labels stand apart; the cursor's label and the legend do not cover each other.
    void checkPlot(QCustomPlot *plot)
    {
        plot->replot();
        QCPAxis *axis = plot->xAxis;
        const QFontMetrics metrics(axis->tickLabelFont());
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        int previousRight = std::numeric_limits<int>::min();
        QString previous;
        for (int i = 0; i < ticks.size() && i < labels.size(); ++i) {
            const double x = axis->coordToPixel(ticks[i]);
            if (x < plot->axisRect()->left() - 1 || x > plot->axisRect()->right() + 1)
                continue;
            const int width = metrics.horizontalAdvance(labels[i]);
            const int left = int(x) - width / 2;
            if (left < previousRight + 4)
                fault(plot,
                      QStringLiteral("time labels %1 and %2 overlap").arg(previous, labels[i]));
            previousRight = left + width;
            previous = labels[i];
        }
        if (!plot->legend->visible())
            return;
        const QRect legend = plot->legend->outerRect();
        for (int i = 0; i < plot->itemCount(); ++i) {
            auto *text = qobject_cast<QCPItemText *>(plot->item(i));
            if (!text || !text->visible() || text->text().isEmpty())
                continue;
            const QRectF box(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition());
            if (box.intersects(legend))
                fault(plot, QStringLiteral("the label \"%1\" covers the legend").arg(text->text()));
        }
    }

    // Each column shows its whole heading.
    void checkHeader(QHeaderView *header)
    {
        if (!header->isVisible())
            return;
        for (int i = 0; i < header->count(); ++i) {
            const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
            if (header->sectionSize(i) < header->sectionSizeHint(i))
                faults.append(QStringLiteral("column \"%1\" is %2 px, its heading needs %3")
                                  .arg(title)
                                  .arg(header->sectionSize(i))
                                  .arg(header->sectionSizeHint(i)));
        }
    }

    // Item texts are cut unless they fit or the list scrolls sideways.
    void checkList(QListWidget *list)
    {
        if (list->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return;
        const int widest = list->sizeHintForColumn(0);
        if (widest > list->viewport()->width())
            fault(list,
                  QStringLiteral("shows %1 px of items %2 px wide")
                      .arg(list->viewport()->width())
                      .arg(widest));
    }
};

QByteArray picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor("#ff7e38"));
    gradient.setColorAt(1, QColor("#5a1e6e"));
    p.fillRect(image.rect(), gradient);
    p.end();
    return TestImages::png(image);
}

QVector<LogVariable> flightLog()
{
    QVector<LogVariable> vars;
    QString error;
    const bool ok = LogReader::parseData(LogGenerator::flight(60), vars, error);
    if (!ok)
        qFatal("the generated log does not parse: %s", qPrintable(error));
    return vars;
}

// The radio's lists and pictures arrive; the pages are laid out with them.
void waitForContent(QWidget *page)
{
    if (auto *welcome = page->findChild<WelcomeScreenWidget *>()) {
        QListWidget *logs = welcome->isVisible()
            ? welcome->logList
            : page->findChild<QListWidget *>(QStringLiteral("radioLogList"));
        QTRY_VERIFY(logs->isVisible() && logs->count() == 2);
    }
    if (qobject_cast<ImageWidget *>(page)) {
        QTRY_COMPARE(page->findChildren<ClickableImageLabel *>().size(), 3);
        for (ClickableImageLabel *thumb : page->findChildren<ClickableImageLabel *>())
            QTRY_VERIFY(!thumb->pixmap(Qt::ReturnByValue).isNull());
    }
    if (qobject_cast<ScreenshotWidget *>(page))
        QTRY_VERIFY(!page->findChild<AspectImageLabel *>()->sourceImage().isNull());
    if (qobject_cast<ApplicationsWidget *>(page)) {
        auto *list = page->findChild<QListWidget *>(QStringLiteral("appList"));
        QTRY_COMPARE(list->count(), 2);
        list->setCurrentRow(1);
        QTRY_VERIFY(!page->findChild<QLabel *>(QStringLiteral("versionLabel"))->text().isEmpty());
    }
}

// Runs layout passes until no widget moves any more: a page whose height follows its width
// (Replay's controls fold) is sized by its scroll area on the events a pass posts, and a late
// answer (an app's icon or version) posts a pass of its own. What a user sees is the settled
// page, so that is what is judged.
void settleLayout(QWidget *window)
{
    const auto geometries = [window]() {
        QVector<QRect> all;
        for (QWidget *w : window->findChildren<QWidget *>())
            all.append(w->isVisible() ? w->geometry() : QRect());
        return all;
    };
    QVector<QRect> before = geometries();
    for (int pass = 0; pass < 50; ++pass) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QVector<QRect> after = geometries();
        if (after == before)
            return;
        before = after;
    }
}

// A widget shown on the page, found by its object name, its text or its tool tip.
QWidget *shown(QWidget *page, const QString &key)
{
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        if (w->objectName() == key || text == key || w->toolTip() == key)
            return w;
    }
    return nullptr;
}

// What each page must show a user, by tab and state.
QStringList namedControls(int tab, DialogState state)
{
    switch (tab) {
    case 0:
        return {"Community Forum", "Online Manual", "Kelo Radio found!",
                "Start Apps/Simulator/Sim Over WiFi"};
    case 1:
        if (state == Fresh)
            return {"Open Log File...", "Radio Logs"};
        return {"Open Log File...", "saveButton", "Reset View",
                "variableList",     "plot",       "valueTable"};
    case 2:
        if (state == Fresh)
            return {"Open Log File...", "Radio Logs"};
        return {"openButton",   "playButton",     "speedBox",        "positionSlider",
                "timeLabel",    "leftStickLabel", "rightStickLabel", "voltageLabel",
                "currentLabel", "powerLabel",     "rpmLabel",        "elevatorLabel",
                "aileronLabel", "rudderLabel",    "vibrationLabel",  "plot"};
    case 3:
        return {"selectButton", "uploadButton"};
    case 4:
        return {"saveButton", "copyButton", "autoRefreshCheck"};
    case 5:
        if (state == Fresh)
            return {"installButton", "executeButton", "uninstallButton"};
        return {"installButton", "executeButton", "uninstallButton", "installStatusLabel"};
    case 6:
        return {state == Talking ? "stopButton" : "sendButton",
                "clearButton",
                "input",
                "editor",
                "aiToggleButton",
                "debugToggleButton",
                "docsButton"};
    default:
        return {"versionLabel"};
    }
}

void checkFirstVariables(QWidget *tab, int count)
{
    auto *list = tab->findChild<QListWidget *>(QStringLiteral("variableList"));
    QVERIFY(list && list->count() >= count);
    for (int i = 0; i < count; ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

} // namespace

void LayoutTest::initTestCase()
{
    if (qgetenv("KELO_NETNS") != "loopback" && qgetenv("KELO_NETNS") != "lan")
        QFAIL("the main window starts a sweep: run this through scripts/netns.sh --no-lan");
    TestSupport::unsetProxies();
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Documents")));
    initKeloResources();
    applyAppTheme(*qApp);
    res_path = QStringLiteral(":/");

    QVERIFY(service.listen());
    AiServiceApi::setBaseUrl(service.url());
    QVERIFY(radio.listen());
    radio.setInfo(QStringLiteral("KeloNet"), QStringLiteral("Heli 700"));
    radio.setResponse("/log/list",
                      FakeResponse::json(R"({"list":[1,"Morning hover",1800,)"
                                         R"(2,"Aerobatics",605]})"));
    radio.setResponse("/image/list",
                      FakeResponse::json(R"({"list":["sunset.png","field.png","lake.png"]})"));
    radio.setResponse("/app/list",
                      FakeResponse::json(R"({"list":["Clock","Shows the time in large digits",)"
                                         R"("Telemetry Dashboard","Live voltage, current and )"
                                         R"(RPM from the ESC, with alarms"]})"));
    radio.setResponse("/screenshot.png", FakeResponse::bytes(picture(480, 272), "image/png"));
    radio.setFallback([](const FakeRequest &r) {
        if (r.path.startsWith("/media/image/"))
            return FakeResponse::bytes(picture(490, 195), "image/png");
        if (r.path.endsWith("/icon.png"))
            return FakeResponse::bytes(picture(64, 64), "image/png");
        if (r.path.endsWith("/version"))
            return FakeResponse::text("2 1 0\n");
        return FakeResponse::error(404, "not found");
    });

    QString error;
    QVERIFY2(DeveloperWorkspace::createProject(QStringLiteral("demo"),
                                               DeveloperWorkspace::ProjectType::Application, error),
             qPrintable(error));
    // Each dialog's log lists arrive before the next dialog is built: the fake radio answers
    // on this thread, building stalls it, and a list request that times out (3 s, easily
    // reached on a busy machine) is not asked again while the radio stays.
    const auto logListsLoaded = [](TabDialog *dialog) {
        QTabWidget *tabs = dialog->findChild<QTabWidget *>();
        return QTest::qWaitFor(
            [tabs]() {
                for (int i : {1, 2}) {
                    auto *list
                        = tabs->widget(i)->findChild<QListWidget *>(QStringLiteral("radioLogList"));
                    if (!list || list->count() != 2)
                        return false;
                }
                return true;
            },
            10000);
    };
    fresh = makeDialog();
    QVERIFY(logListsLoaded(fresh.get()));
    loaded = makeDialog();
    QVERIFY(logListsLoaded(loaded.get()));
    talking = makeDialog();
    QVERIFY(logListsLoaded(talking.get()));
    // The bridge's own codes would race the one set below.
    simThread.requestStop();
    QVERIFY(simThread.wait(10000));
    QCoreApplication::sendPostedEvents();
    for (TabDialog *dialog : {fresh.get(), loaded.get(), talking.get()}) {
        // Waiting, with the radio known: both lines of the card are shown.
        dialog->findChild<JoystickStatusWidget *>()->setStatus(3);
    }
    const QVector<LogVariable> log = flightLog();
    QTabWidget *tabs = loaded->findChild<QTabWidget *>();
    auto *viewer = qobject_cast<PlotWidget *>(tabs->widget(1));
    auto *replay = qobject_cast<ReplayWidget *>(tabs->widget(2));
    QVERIFY(viewer && replay);
    viewer->setVariables(log);
    checkFirstVariables(viewer, 3);
    // Near the end of the minute, under the legend in the top right corner.
    viewer->updateCursor(55.0);
    replay->loadLog(log, QStringLiteral("Morning hover"));
    checkFirstVariables(replay, 2);
    replay->seekTo(30.0);
    installPackage(loaded.get());
    // The Developer tab with a project open in the editor.
    auto *projects = tabs->widget(6)->findChild<QListWidget *>(QStringLiteral("projectList"));
    QVERIFY(projects && projects->count() == 1);
    projects->setCurrentRow(0);
    startConversation(talking.get());
}

// An answer with text and two tool calls, carried out by the tab, then a long text answer;
// the second question waits: bubbles of every kind and the busy row.
void LayoutTest::startConversation(TabDialog *dialog)
{
    QWidget *tab = dialog->findChild<QTabWidget *>()->widget(6);
    tab->findChild<QListWidget *>(QStringLiteral("projectList"))->setCurrentRow(0);
    auto *panel = tab->findChild<AiAssistantWidget *>(QStringLiteral("aiPanel"));
    auto *input = panel->findChild<QPlainTextEdit *>(QStringLiteral("input"));
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("stopButton"));
    auto *typing = panel->findChild<QTimer *>(QStringLiteral("typeTimer"));
    service.queueToolCalls(QStringLiteral("Let me look at the project first."),
                           {{"list_files"}, {"read_file", {{"filename", "app.qml"}}}});
    service.queueText(QStringLiteral(
        "Your app shows a frame with \"Hello World!\" in its middle. I can put a battery "
        "voltage readout below the title, or replace the greeting with it - which would you "
        "like?"));
    service.queueAnswer(FakeResponse::hang());
    input->setPlainText(QStringLiteral("What does my app show right now?"));
    QMetaObject::invokeMethod(panel, "onSendClicked");
    QTRY_VERIFY(service.messagesRequests().size() == 2 && stop->isHidden() && !typing->isActive());
    input->setPlainText(QStringLiteral("Replace the greeting"));
    QMetaObject::invokeMethod(panel, "onSendClicked");
    QTRY_VERIFY(service.messagesRequests().size() == 3 && !stop->isHidden());
    QVERIFY2(service.problems().isEmpty(), qPrintable(service.problems().join('\n')));
}

// A package installed from a file: its note stands under the apps.
void LayoutTest::installPackage(TabDialog *dialog)
{
    radio.setResponse("/upload.html", FakeResponse::text("OK"));
    const QString path = home.filePath(QStringLiteral("Telemetry Dashboard.app"));
    QFile package(path);
    QVERIFY(package.open(QIODevice::WriteOnly) && package.write("ustar package") > 0);
    package.close();
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    tabs->setCurrentIndex(5);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *apps = tabs->widget(5)->findChild<QListWidget *>(QStringLiteral("appList"));
    QTRY_COMPARE(apps->count(), 2);
    TestSupport::answerNextModal([path](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (!files) {
            qobject_cast<QDialog *>(modal)->reject();
            return;
        }
        TestSupport::selectFileInDialog(files, path);
        QTimer::singleShot(0, files, [files]() { static_cast<QDialog *>(files)->accept(); });
        TestSupport::answerNextModal([](QWidget *question) {
            auto *box = qobject_cast<QMessageBox *>(question);
            if (QAbstractButton *yes = box ? box->button(QMessageBox::Yes) : nullptr)
                QTimer::singleShot(0, yes, [yes]() { yes->click(); });
            else
                qobject_cast<QDialog *>(question)->reject();
        });
    });
    auto *install = tabs->widget(5)->findChild<QPushButton *>(QStringLiteral("installButton"));
    QTest::mouseClick(install, Qt::LeftButton);
    auto *note = tabs->widget(5)->findChild<QLabel *>(QStringLiteral("installStatusLabel"));
    QTRY_COMPARE(note->text(), QStringLiteral("Installed Telemetry Dashboard.app"));
    QTRY_COMPARE(apps->count(), 2);
    dialog->hide();
}

std::unique_ptr<TabDialog> LayoutTest::makeDialog()
{
    auto dialog = std::make_unique<TabDialog>();
    // Stand in for the scanner: stop its sweeps and announce the fake radio.
    RadioScanner *scanner = dialog->radioScanner();
    for (QTimer *timer : scanner->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    scanner->ip = radio.address();
    scanner->networkName = QStringLiteral("KeloNet");
    scanner->modelName = QStringLiteral("Heli 700");
    scanner->serial = QStringLiteral("12-AB-3-4-5-6");
    emit scanner->deviceFound(scanner->ip, scanner->networkName, scanner->modelName);
    emit scanner->serialFound(scanner->serial);
    return dialog;
}

void LayoutTest::pagesFit_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("tab");
    QTest::addColumn<DialogState>("state");
    const QList<QPair<const char *, QSize>> sizes {{"first start", QSize(1066, 666)},
                                                   {"1366x768", QSize(1366, 768)},
                                                   {"laptop first start", QSize(910, 600)},
                                                   {"minimum", QSize(640, 600)}};
    const QList<QPair<const char *, int>> tabs {
        {"Joystick", 0}, {"Log Viewer", 1},   {"Replay", 2},    {"Image", 3},
        {"Screen", 4},   {"Applications", 5}, {"Developer", 6}, {"About", 7}};
    for (const auto &size : sizes) {
        for (const auto &tab : tabs) {
            QTest::addRow("%s %s", tab.first, size.first) << size.second << tab.second << Fresh;
            if (tab.second == 1 || tab.second == 2)
                QTest::addRow("%s with a log %s", tab.first, size.first)
                    << size.second << tab.second << Loaded;
            if (tab.second == 5)
                QTest::addRow("%s after an install %s", tab.first, size.first)
                    << size.second << tab.second << Loaded;
            if (tab.second == 6) {
                QTest::addRow("%s with a project %s", tab.first, size.first)
                    << size.second << tab.second << Loaded;
                QTest::addRow("%s mid-conversation %s", tab.first, size.first)
                    << size.second << tab.second << Talking;
            }
        }
    }
}

void LayoutTest::pagesFit()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, tab);
    QFETCH(DialogState, state);
    TabDialog *dialog = state == Talking ? talking.get()
        : state == Loaded                ? loaded.get()
                                         : fresh.get();
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    tabs->setCurrentIndex(tab);
    dialog->resize(windowSize);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->size(), windowSize);
    if (tab == 0) {
        bool hintShown = false;
        for (QLabel *label : tabs->widget(0)->findChildren<QLabel *>())
            hintShown
                |= label->isVisible() && label->text().startsWith(QLatin1String("Start Apps"));
        QVERIFY(hintShown);
    }
    waitForContent(tabs->widget(tab));
    settleLayout(dialog);

    Checker checker;
    checker.checkWidget(dialog);
    checker.checkControls(dialog);
    // A variable checked in the replay: its plot comes into view, not below the window.
    if (tab == 2 && state == Loaded && windowSize.height() >= 666) {
        auto *list = tabs->widget(2)->findChild<QListWidget *>(QStringLiteral("variableList"));
        QWidget *plot = tabs->widget(2)->findChild<QWidget *>(QStringLiteral("plot"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        QTRY_VERIFY(plot->isHidden());
        const QRect first = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(first.left() + 12, first.center().y()));
        QTRY_VERIFY(plot->isVisible());
        QTRY_VERIFY(Checker::inView(plot, dialog));
        list->item(1)->setCheckState(Qt::Checked);
        settleLayout(dialog);
        checker.checkInView(plot, dialog);
    }
    for (const QString &name : namedControls(tab, state)) {
        if (!shown(tabs->widget(tab), name))
            checker.faults.append(QStringLiteral("\"%1\" is not shown").arg(name));
    }
    QVERIFY2(checker.faults.isEmpty(), qPrintable(checker.faults.join(QStringLiteral("\n  "))));
}

// The project column shows at the first-start size and folds away below it; its toggle brings
// it back, and where the tab has no room for it beside the editor and the assistant, the
// assistant gives way, and the other way round. Nothing scrolls sideways meanwhile.
void LayoutTest::developerSideColumnsShareTheWidth()
{
    TabDialog *dialog = talking.get();
    QTabWidget *tabs = dialog->findChild<QTabWidget *>();
    tabs->setCurrentIndex(6);
    QWidget *tab = tabs->widget(6);
    auto *column = tab->findChild<QListWidget *>(QStringLiteral("projectList"));
    auto *panel = tab->findChild<QWidget *>(QStringLiteral("aiPanel"));
    auto *columnToggle = tab->findChild<QToolButton *>(QStringLiteral("projectsToggleButton"));
    auto *aiToggle = tab->findChild<QToolButton *>(QStringLiteral("aiToggleButton"));
    QVERIFY(column && panel && columnToggle && aiToggle);
    const auto layOut = [dialog](const QSize &size) {
        dialog->resize(size);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        settleLayout(dialog);
    };
    const auto fits = [dialog]() {
        Checker checker;
        checker.checkWidget(dialog);
        checker.checkControls(dialog);
        return checker.faults.join(QLatin1Char('\n'));
    };

    layOut(QSize(1066, 666));
    QVERIFY(column->isVisible() && columnToggle->isChecked() && panel->isVisible());
    layOut(QSize(910, 600));
    QVERIFY(!column->isVisible() && !columnToggle->isChecked() && panel->isVisible());
    layOut(QSize(640, 600));
    QTest::mouseClick(columnToggle, Qt::LeftButton);
    QTRY_VERIFY(column->isVisible());
    QVERIFY(!panel->isVisible() && !aiToggle->isChecked());
    QString faults = fits();
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QTest::mouseClick(aiToggle, Qt::LeftButton);
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(!column->isVisible() && !columnToggle->isChecked());
    faults = fits();
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    layOut(QSize(1366, 768));
    QVERIFY(column->isVisible() && panel->isVisible());
    dialog->hide();
}

// With no stored size Qt opens the window at its size hint, at most two thirds of the
// screen: the scrolling pages still ask for their full size, so a 1600 x 1000 screen gives
// the 1066 x 666 window and not a smaller one.
void LayoutTest::firstStartFillsTwoThirdsOfTheScreen()
{
    QFile::remove(SettingsFiles::windowFilePath());
    TabDialog dialog;
    const QSize hint = dialog.sizeHint();
    QVERIFY2(hint.width() >= 1066 && hint.height() >= 666,
             qPrintable(QStringLiteral("%1x%2").arg(hint.width()).arg(hint.height())));
}

namespace {

// The list as a user sees it once it has the focus (the list makes an item current then
// unless told which): the rows selected and the current row.
QPair<QList<int>, int> marked(QListWidget *list)
{
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &focus);
    QList<int> rows;
    for (QListWidgetItem *item : list->selectedItems())
        rows.append(list->row(item));
    return {rows, list->currentRow()};
}

} // namespace

// The tab's radio-log list marks the log shown and nothing else: the entry downloaded through
// the welcome card, none for a file from disk, and after a failed download the one still
// shown.
void LayoutTest::radioLogListMarksTheLogShown()
{
    radio.setResponse("/log/get/2-605",
                      FakeResponse::bytes(LogGenerator::flight(60), "application/octet-stream"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("flight.log"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(LogGenerator::flight(60)) > 0);
    }
    const QList<int> none;
    QTabWidget *tabs = fresh->findChild<QTabWidget *>();
    for (int tab : {1, 2}) {
        QWidget *page = tabs->widget(tab);
        tabs->setCurrentIndex(tab);
        auto *welcome = page->findChild<WelcomeScreenWidget *>();
        auto *list = page->findChild<QListWidget *>(QStringLiteral("radioLogList"));
        auto *status = page->findChild<QLabel *>(QStringLiteral("statusLabel"));
        QVERIFY(welcome->isVisible() && list->count() == 2);

        emit welcome->logList->itemClicked(welcome->logList->item(1));
        QTRY_VERIFY(status->text().startsWith("Loaded") && status->text().contains("Aerobatics"));
        QVERIFY(!welcome->isVisible());
        QCOMPARE(marked(list), qMakePair(QList<int> {1}, 1));

        // Another entry chosen, but the radio has no such log: the shown one stays marked.
        list->setCurrentRow(0);
        emit list->itemClicked(list->item(0));
        QTRY_VERIFY(status->text().startsWith("Failed to download log"));
        QCOMPARE(marked(list), qMakePair(QList<int> {1}, 1));

        if (tab == 1)
            qobject_cast<PlotWidget *>(page)->loadLogFile(file);
        else
            qobject_cast<ReplayWidget *>(page)->loadLogFile(file);
        QTRY_VERIFY(status->text().startsWith("Loaded") && status->text().contains("flight.log"));
        QCOMPARE(marked(list), qMakePair(none, -1));

        list->setCurrentRow(0);
        emit list->itemClicked(list->item(0));
        QTRY_VERIFY(status->text().startsWith("Failed to download log"));
        QCOMPARE(marked(list), qMakePair(none, -1));
    }
}

void LayoutTest::cleanupTestCase()
{
    fresh.reset();
    loaded.reset();
    talking.reset();
    simThread.requestStop();
    QVERIFY(simThread.wait(10000));
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
