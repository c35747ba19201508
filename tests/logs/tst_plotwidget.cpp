/*
 * Drives the log plot tab through Qt Test. It opens generated logs from disk, from a file dialog
 * and from a fake radio over the network, then checks the variable list, per-variable axes,
 * colours, cursor readings, highlights, repaints and saving. The Tab helper builds one tab around
 * a scanner that emits nothing by itself and finds the tab's child widgets by object name, so
 * every test reaches the same parts. Loading ends later, from the event loop, so openLog waits on
 * the loader's signal, and modal boxes are answered by handlers registered before the action that
 * raises them. With KELO_SAVE_AS_NOBODY set, main runs one save check in a child process instead
 * of the suite.
 */
#include "FakeRadio.h"
#include "KeloResources.h"
#include "LogGenerator.h"
#include "LogReader.h"
#include "LogTabLoader.h"
#include "MultiAxisPlot.h"
#include "PlotWidget.h"
#include "RadioScanner.h"
#include "TestSupport.h"
#include "WelcomeScreenWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a file as the Open button does and waits until the tab is done with it, warning
// boxes answered; true when the log was loaded.
bool openLog(PlotWidget &widget, const QString &path)
{
    // The loader is a child of the widget; in a tab without one, every open reports failure.
    auto *loading = widget.findChild<LogTabLoader *>();
    if (!loading)
        return false;
    // The spy is attached before the load starts, so a loaded signal sent early is still counted.
    QSignalSpy loaded(loading, &LogTabLoader::loaded);
    widget.loadLogFile(path);
    // Waits up to 10 s for loading to end, then demands exactly one loaded signal: a failed open
    // ends loading with a count of 0, and a timeout also gives false.
    return QTest::qWaitFor([&] { return !widget.isLoading(); }, 10000) && loaded.count() == 1;
}

// The tab with a scanner that sends nothing; tests reach its parts by object name.
struct Tab
{
    // Members are built in declaration order, so the scanner exists before the widget takes its
    // address and outlives it; the lookups below run only after the widget has made its children.
    RadioScanner scanner;
    PlotWidget widget {&scanner};
    // Each lookup runs once, at construction; a child that is missing or named differently stays
    // null from then on.
    MultiAxisPlot *plot = widget.findChild<MultiAxisPlot *>(QStringLiteral("plot"));
    QListWidget *variables = widget.findChild<QListWidget *>(QStringLiteral("variableList"));
    QTableWidget *table = widget.findChild<QTableWidget *>(QStringLiteral("valueTable"));
    QLabel *status = widget.findChild<QLabel *>(QStringLiteral("statusLabel"));
    QPushButton *save = widget.findChild<QPushButton *>(QStringLiteral("saveButton"));
    QStackedWidget *stack = widget.findChild<QStackedWidget *>();
    WelcomeScreenWidget *welcome = widget.findChild<WelcomeScreenWidget *>();

    // Every tab starts at the same size, which the pixel positions and repaint counts in the tests
    // rely on.
    Tab() { widget.resize(1100, 760); }
    bool open(const QString &path) { return openLog(widget, path); }
    void show()
    {
        widget.show();
        // On failure QVERIFY returns from show() alone, so the calling test goes on with an
        // unexposed window.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
    void check(int row, bool on = true)
    {
        // Sets the state on the item without a mouse event, so the focus, current row and
        // highlight do not change as they can with a real click.
        variables->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    int row(const QString &name) const
    {
        // With duplicate names the first row wins; -1 when no row matches exactly.
        const auto items = variables->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? -1 : variables->row(items.first());
    }
    QCPItemText *cursorLabel() const
    {
        // The first text item found on the plot is taken as the cursor's label; null when the plot
        // has none.
        for (int i = 0; i < plot->itemCount(); ++i) {
            if (auto *text = qobject_cast<QCPItemText *>(plot->item(i)))
                return text;
        }
        return nullptr;
    }
    // Column 3 is the "At Cursor" column, as tableShowsRangeWithDecimals checks from the headers.
    QString atCursor(int tableRow) const { return table->item(tableRow, 3)->text(); }
    // The radio found with model "M"; the tab's radio-log list once it holds `logs` items.
    QListWidget *radioLogs(FakeRadio &radio, int logs)
    {
        // The ip is set before the signal, so the tab talks to the fake radio's address; the empty
        // second argument and the model "M" are what the tab is told it found.
        scanner.ip = radio.address();
        emit scanner.deviceFound(radio.address(), QString(), QStringLiteral("M"));
        // Looked up on each call; waits up to 10 s for the list to hold exactly `logs` items and
        // gives null otherwise, so callers check the result.
        auto *list = widget.findChild<QListWidget *>(QStringLiteral("radioLogList"));
        if (!QTest::qWaitFor([&] { return list->count() == logs; }, 10000))
            return nullptr;
        return list;
    }
    QProgressBar *busyBar() const
    {
        // Looked up on each call, unlike the members filled at construction.
        return widget.findChild<QProgressBar *>(QStringLiteral("busyBar"));
    }
    QLabel *cardLoadingLabel() const
    {
        return welcome->findChild<QLabel *>(QStringLiteral("loadingLabel"));
    }
    QProgressBar *cardLoadingBar() const
    {
        return welcome->findChild<QProgressBar *>(QStringLiteral("loadingBar"));
    }
};

// Builds a variable from parallel time and value vectors; timesAscending keeps its default, which
// cursorReadsNearestSample overrides for its unordered series.
LogVariable series(const QString &name, QVector<double> times, QVector<double> values)
{
    LogVariable v;
    v.name = name;
    v.times = std::move(times);
    v.values = std::move(values);
    return v;
}

// The graph colour of a variable's list row: eight, then again from the first.
QColor rowColour(int row)
{
    // Eight colours picked by row modulo 8: row 9 takes palette[1], the same as row 1.
    static const char *const palette[]
        = {"#8be9fd", "#50fa7b", "#ffb86c", "#ff79c6", "#bd93f9", "#f1fa8c", "#ff5555", "#6272a4"};
    return QColor(QLatin1String(palette[row % 8]));
}

// Sticks (19 fixed words and channels 1-3) and attitude, 0.1 s apart.
QByteArray smallLog(int records = 20)
{
    LogGenerator g;
    for (int i = 0; i < records; ++i) {
        QVector<qint16> words(22);
        for (int w = 0; w < words.size(); ++w)
            words[w] = qint16((i * 300 + w * 700) % 16000);
        // Timestamps step by 100 per record: 0 to 1900 with the default 20 records.
        g.sticks(quint32(i * 100), words);
        // The first two attitude arguments are the cosine and sine of an angle that grows by 0.05
        // per record.
        g.attitude(quint32(i * 100), std::cos(i * 0.05), std::sin(i * 0.05), 0, 0);
    }
    return g.bytes();
}

// The path written; empty when the write failed.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    // An empty result makes a later QVERIFY on the path, or an open of it, fail.
    return TestSupport::writeFile(path, bytes) ? path : QString();
}

// The middle of a list row's check box, where its style draws it.
QPoint checkBoxCentre(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // Scrolled first, so the item's visual rect lies in the viewport and a click there reaches it.
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // The option mirrors what the view gives its delegate for a checkable text row, so the style
    // returns the same indicator rect that it draws.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.font = item->font();
    option.text = item->text();
    return list->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list)
        .center();
}

// A file that cannot be read compares unequal even to an empty expectation.
QByteArray readFile(const QString &path)
{
    // A missing path or a folder gives the marker instead of an empty array, so a comparison with
    // empty expected bytes still fails.
    return QFileInfo(path).isFile() ? TestSupport::readFile(path) : QByteArray("<unreadable>");
}

// Accepts the next message box and remembers its title and text.
struct WarningCatcher
{
    // These stay empty when no box appeared, so tests that compare them then fail.
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    WarningCatcher()
    {
        // Registers the handler for the next modal, so a catcher must exist before the action that
        // raises its box; a message box is recorded and accepted, and any other dialog is rejected
        // so nothing waits open.
        TestSupport::answerNextModal([this](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                title = box->windowTitle();
                text = box->text();
                format = box->textFormat();
                box->accept();
            } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
                dialog->reject();
            }
        });
    }
};

// Everything a check change may alter, as text: graphs, axes, ranges, legend, table and
// highlights.
QStringList plotState(const Tab &tab)
{
    QStringList out;
    // Seventeen significant digits print any two different doubles differently, so even the
    // smallest range change shows in the comparison.
    const auto range = [](const QCPAxis *a) {
        return QStringLiteral("%1..%2")
            .arg(a->range().lower, 0, 'g', 17)
            .arg(a->range().upper, 0, 'g', 17);
    };
    out << QStringLiteral("x %1").arg(range(tab.plot->xAxis));
    // Only visible axes are listed, so axes left hidden do not count.
    for (QCPAxis *a : tab.plot->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        if (a->visible())
            out << QStringLiteral("axis %1 '%2' %3 %4 grid %5")
                       .arg(a->axisType())
                       .arg(a->label(), range(a), a->labelColor().name())
                       .arg(a->grid()->visible());
    }
    for (int i = 0; i < tab.plot->graphCount(); ++i) {
        const QCPGraph *g = tab.plot->graph(i);
        // Each graph is described by its name, its value axis label, its pen colour and width, its
        // selection and its number of points.
        out << QStringLiteral("graph %1 on '%2' %3 %4 selected %5 points %6")
                   .arg(g->name(), g->valueAxis()->label(), g->pen().color().name())
                   .arg(g->pen().widthF())
                   .arg(g->selected())
                   .arg(g->dataCount());
    }
    out << QStringLiteral("legend %1 items %2")
               .arg(tab.plot->legend->visible())
               .arg(tab.plot->legend->itemCount());
    for (int r = 0; r < tab.table->rowCount(); ++r) {
        QStringList cells;
        // Each cell gives its text plus its ARGB background, so a highlight's alpha is compared
        // too.
        for (int c = 0; c < tab.table->columnCount(); ++c)
            cells << tab.table->item(r, c)->text() + QLatin1Char('/')
                    + tab.table->item(r, c)->background().color().name(QColor::HexArgb);
        out << QStringLiteral("row ") + cells.join(QLatin1Char(' '));
    }
    for (int i = 0; i < tab.variables->count(); ++i) {
        // Bold list rows are the highlighted ones, as the highlight tests check through font
        // weight.
        if (tab.variables->item(i)->font().bold())
            out << QStringLiteral("bold ") + tab.variables->item(i)->text();
    }
    return out;
}

// Four variables: a ramp, a flat one (whose axis range depends on the axis's width), a
// channel (forced to -100..100) and a wave.
QVector<LogVariable> toggleVariables()
{
    // 400 samples 0.05 s apart, 0 to 19.95 s: the ramp rises from 0 to 199.5, the channel cycles
    // from -20 to 19 every 40 samples, and the wave swings within ±7.
    QVector<double> t, ramp, flat, channel, wave;
    for (int i = 0; i < 400; ++i) {
        t << i * 0.05;
        ramp << i * 0.5;
        flat << 3.0;
        channel << (i % 40) - 20.0;
        wave << std::sin(i * 0.1) * 7;
    }
    return {series(QStringLiteral("Ramp [V]"), t, ramp),
            series(QStringLiteral("Flat [A]"), t, flat),
            series(QStringLiteral("Channel 3 [%]"), t, channel),
            series(QStringLiteral("Wave [m]"), t, wave)};
}

} // namespace

// Each private slot is a test case that QTest::qExec runs in declaration order; a slot named
// X_data supplies the rows for X.
class PlotWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test.
    void initTestCase();

    void valueText_data();
    void valueText();
    void cursorText_data();
    void cursorText();
    void withLogSuffix_data();
    void withLogSuffix();

    void openListsVariablesWithoutQuaternion();
    void openFailuresChangeNothing();
    void openRefusesWhatIsNoRegularFile_data();
    void openRefusesWhatIsNoRegularFile();
    void openThroughDialog();
    void dialogKeptBetweenOpens();
    void hiddenDialogFollowsNoFolder();
    void valueTablePaintsOncePerToggle();
    void toggleRepaintsOnlyItsListRow();
    void pageLaidOutBeforeFirstOpen();
    void eachCheckedVariableGetsItsOwnAxis();
    void channelAxesSpanFullRange();
    void tableShowsRangeWithDecimals();
    void coloursFollowListRows();
    void cursorReadsNearestSample();
    void clickAndArrowKeysMoveCursor();
    void cursorMoveRepaintsOnlyCursorLayer();
    void highlightFromListPressAndLegend();
    void highlightFromAClickOnALine();
    void selectedGraphStaysReadable();
    void dragPansTimeOnly();
    void secondLoadReplacesEverything();
    void newLogStartsFromPlainRanges();

    void saveRoundTrip();
    void saveThroughDialogSuggestsLogName();
    void failedSaveKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();

    void radioDownloadLoadsLog();
    void radioDownloadFailuresKeepLog();

    void toggleChangesOnlyItsGraph_data();
    void toggleChangesOnlyItsGraph();
    void loadingShowsStatusAndBusyBar();
    void openedLogEqualsSynchronousParse();
    void secondOpenReplacesFirst();
    void newestOpenWins_data();
    void newestOpenWins();
    void radioLostMidDownload();
    void hiddenTabFinishesLoading();

    void screenshot();
};

void PlotWidgetTest::initTestCase()
{
    // Resources are set up and proxies unset before any tab is built or any request is made.
    initKeloResources();
    TestSupport::unsetProxies();
}

void PlotWidgetTest::valueText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The decimals are chosen by magnitude before rounding: below 1 three, below 100 two, below
    // 1000 one, and none from 1000 on; so 1234.4 shows as "1234" and 99.996 keeps two decimals as
    // "100.00".
    QTest::newRow("1000") << 1000.0 << "1000";
    QTest::newRow("1234.4") << 1234.4 << "1234";
    // Below 1000 keeps one decimal, which then rounds up to 1000.0.
    QTest::newRow("999.96") << 999.96 << "1000.0";
    QTest::newRow("123.44") << 123.44 << "123.4";
    QTest::newRow("99.996") << 99.996 << "100.00";
    QTest::newRow("0.5") << 0.5 << "0.500";
    QTest::newRow("0.0004") << 0.0004 << "0.000";
    // Negative values take their decimals by magnitude: -2.5 takes two like 2.5, and -1500.6 none.
    QTest::newRow("-2.5") << -2.5 << "-2.50";
    QTest::newRow("-1500.6") << -1500.6 << "-1501";
}

void PlotWidgetTest::valueText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(PlotWidget::valueText(value), text);
}

void PlotWidgetTest::cursorText_data()
{
    QTest::addColumn<double>("key");
    QTest::addColumn<QString>("text");
    // Minutes, seconds and milliseconds: 75.4321 s is 75432 ms, which is 1 minute and 15.432 s.
    QTest::newRow("75.4321") << 75.4321 << "1:15.432";
    // Below zero, the sign goes in front of the whole text.
    QTest::newRow("-0.25") << -0.25 << "-0:00.250";
    QTest::newRow("0") << 0.0 << "0:00.000";
    // Rounding to whole milliseconds comes before the split: 59.9996 s is 60000 ms, so the minute
    // carries over and the text reads 1:00.000.
    QTest::newRow("rounds to the ms") << 59.9996 << "1:00.000";
    // Minutes have no upper bound and never roll into hours: 3600 s reads 60:00.000.
    QTest::newRow("an hour") << 3600.0 << "60:00.000";
    // 2^31 ms: a 32-bit millisecond count would turn negative here.
    QTest::newRow("24.8 days") << 2147483.648 << "35791:23.648";
    // 2592000.5 s is 43200 whole minutes and 0.5 s.
    QTest::newRow("30 days") << 2592000.5 << "43200:00.500";
    // 2^32 ms: 71582 minutes are 4294920 s, which leaves 47.296 s.
    QTest::newRow("49.7 days (2^32 ms)") << 4294967.296 << "71582:47.296";
}

void PlotWidgetTest::cursorText()
{
    QFETCH(double, key);
    QFETCH(QString, text);
    QCOMPARE(PlotWidget::cursorText(key), text);
}

void PlotWidgetTest::withLogSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("path");
    // A suffix other than .log is kept, and ".log" is appended after it.
    QTest::newRow("no suffix") << "/tmp/flight.txt"
                               << "/tmp/flight.txt.log";
    QTest::newRow("lower case") << "/tmp/a.log"
                                << "/tmp/a.log";
    // The .log check ignores case, so the upper-case name is left alone.
    QTest::newRow("upper case") << "/tmp/A.LOG"
                                << "/tmp/A.LOG";
    // A file named "log" has no suffix, so it too gets ".log".
    QTest::newRow("bare name") << "/tmp/log"
                               << "/tmp/log.log";
}

void PlotWidgetTest::withLogSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, path);
    QCOMPARE(PlotWidget::withLogSuffix(chosen), path);
}

void PlotWidgetTest::openListsVariablesWithoutQuaternion()
{
    QTemporaryDir dir;
    // Only two attitude records, 100 apart, so the log holds nothing but the attitude variables.
    LogGenerator g;
    g.attitude(0, 1, 0, 0, 0);
    g.attitude(100, std::cos(0.1), std::sin(0.1), 0, 0);
    const QString path = writeFile(dir.filePath(QStringLiteral("only13.bin")), g.bytes());
    Tab tab;
    // Page 0 of the stack is the welcome card and page 1 the plot content; before any log, saving
    // is off.
    QCOMPARE(tab.stack->currentIndex(), 0);
    QVERIFY(!tab.save->isEnabled());
    QVERIFY(tab.open(path));

    QStringList names;
    // Every listed variable starts out unchecked and checkable.
    for (int i = 0; i < tab.variables->count(); ++i) {
        names << tab.variables->item(i)->text();
        QCOMPARE(tab.variables->item(i)->checkState(), Qt::Unchecked);
        QVERIFY(tab.variables->item(i)->flags() & Qt::ItemIsUserCheckable);
    }
    QCOMPARE(names,
             QStringList({"Varnek Bank", "Varnek Vib Level [%]", "Varnek Alarm", "Varnek RPM",
                          "Varnek Alt [m]", u8"Varnek Pitch [\u00B0]", u8"Varnek Roll [\u00B0]",
                          u8"Varnek Yaw [\u00B0]", u8"Varnek Elevator [\u00B0/s]",
                          u8"Varnek Aileron [\u00B0/s]", u8"Varnek Rudder [\u00B0/s]"}));
    // The count includes the four hidden quaternion series.
    QCOMPARE(tab.status->text(), QStringLiteral("Loaded 15 variable(s) from only13.bin"));
    QCOMPARE(tab.stack->currentIndex(), 1);
    QVERIFY(tab.save->isEnabled());
    // Listing the variables draws nothing: there is no graph until a row is checked, and an empty
    // plot shows no legend.
    QCOMPARE(tab.plot->graphCount(), 0);
    QVERIFY(!tab.plot->legend->visible());
}

void PlotWidgetTest::openFailuresChangeNothing()
{
    QTemporaryDir dir;
    const QString good = writeFile(dir.filePath(QStringLiteral("good.log")), smallLog());
    // Five identical bytes, in which the reader recognises nothing.
    const QString garbage
        = writeFile(dir.filePath(QStringLiteral("garbage.log")), QByteArray(5, '\x07'));
    // The missing file's name holds markup, so the warning's text format can be checked.
    const QString missing = dir.filePath(QStringLiteral("<b>missing</b>.log"));

    Tab tab;
    {
        WarningCatcher warning;
        QVERIFY(!tab.open(missing));
        QCOMPARE(warning.title, QStringLiteral("Open Log File"));
        QCOMPARE(warning.text, QStringLiteral("Cannot open file: ") + missing);
        // The path is shown as typed, never as markup.
        QCOMPARE(warning.format, Qt::PlainText);
    }
    QCOMPARE(tab.stack->currentIndex(), 0);

    QVERIFY(tab.open(good));
    // The count is taken after the good open, and the graph for row 0 is made before the failures,
    // so the checks below see both untouched.
    const int count = tab.variables->count();
    tab.check(0);
    {
        WarningCatcher warning;
        QVERIFY(!tab.open(garbage));
        QCOMPARE(warning.text, QStringLiteral("No recognized log entries found in file"));
    }
    const QString huge = dir.filePath(QStringLiteral("huge.log"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 31)); // sparse: 2 GiB that take no space
    }
    {
        WarningCatcher warning;
        QVERIFY(!tab.open(huge));
        // 2^31 bytes is exactly 2 GiB, so the limit includes that size itself.
        QCOMPARE(warning.text,
                 QStringLiteral("The file is too large to load (2 GiB or more): ") + huge);
    }
    // After three failed opens, the list, the one graph and the good log's status all remain; the
    // status count adds the four hidden series.
    QCOMPARE(tab.variables->count(), count);
    QCOMPARE(tab.plot->graphCount(), 1);
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from good.log").arg(count + 4));
    // The bytes kept for saving are still the good log's.
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("copy.log"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("copy.log"))), smallLog());
}

void PlotWidgetTest::openRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    // Opening it for reading waits for a writer for good.
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("link to a named pipe") << "fifo link";
    // Never ends: read whole, it took 2 GB before failing.
    QTest::newRow("link to /dev/zero") << "zero link";
    QTest::newRow("folder") << "folder";
}

void PlotWidgetTest::openRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The pipe is made for every row, because the guard below opens it whatever the kind.
    const QString fifo = dir.filePath(QStringLiteral("pipe.log"));
    // mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString path = dir.filePath(QStringLiteral("x.log"));
    if (kind == QLatin1String("fifo"))
        path = fifo;
    else if (kind == QLatin1String("fifo link"))
        QVERIFY(QFile::link(fifo, path));
    else if (kind == QLatin1String("zero link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.log")));
    // Frees a reader stuck on the pipe, so a failing run ends instead of hanging at exit.
    const auto unblockPipe = qScopeGuard([&] {
        // A non-blocking open for writing fails at once when no reader waits, so on a passing run
        // it returns -1 and nothing is closed; with a reader blocked on the pipe, it lets that
        // open finish. The guard is destroyed before dir, so it runs while the pipe still exists.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const QString good = writeFile(dir.filePath(QStringLiteral("good.log")), smallLog());

    Tab tab;
    // A good log is loaded first, so the failed open can be seen to leave it in place.
    QVERIFY(tab.open(good));
    const QString before = tab.status->text();
    {
        WarningCatcher warning;
        QVERIFY(!tab.open(path));
        QCOMPARE(warning.title, QStringLiteral("Open Log File"));
        QCOMPARE(warning.text, QStringLiteral("Cannot open file: ") + path);
    }
    // Neither the status line nor the busy bar shows anything of the refused load.
    QCOMPARE(tab.status->text(), before);
    QVERIFY(tab.busyBar()->isHidden());
    // No thread of the pool is left waiting on the file, and the next open goes through.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Reopening the same good log gives the same status, so loading still works.
    QVERIFY(tab.open(good));
    QCOMPARE(tab.status->text(), before);
}

void PlotWidgetTest::openThroughDialog()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("picked.log")), smallLog());
    Tab tab;
    tab.show();
    QPushButton *open = nullptr;
    // The Open button is found on the welcome card by its text; the last match is kept.
    for (QPushButton *b : tab.welcome->findChildren<QPushButton *>()) {
        if (b->text() == QLatin1String("Open Log File..."))
            open = b;
    }
    QVERIFY(open);
    QString caption;
    // Registered before the click. The handler rejects any dialog that is not a file dialog,
    // records the caption, picks the file and accepts through the meta-object, since accept is a
    // slot.
    TestSupport::answerNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            static_cast<QDialog *>(w)->reject();
            return;
        }
        caption = dialog->windowTitle();
        TestSupport::selectFileInDialog(dialog, path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(open, Qt::LeftButton);
    // Waits, since the load that follows the dialog finishes later; page 1 shows once it is done.
    QTRY_COMPARE(tab.stack->currentIndex(), 1);
    QCOMPARE(caption, QStringLiteral("Open Log File"));
    QVERIFY(tab.status->text().endsWith(QLatin1String("from picked.log")));
}

void PlotWidgetTest::dialogKeptBetweenOpens()
{
    // The second open shows the same dialog again: none is destroyed as a log starts loading.
    QTemporaryDir dir;
    // Two different files, so each round's status names its own file.
    const QString first = writeFile(dir.filePath(QStringLiteral("first.log")), smallLog());
    const QString second = writeFile(dir.filePath(QStringLiteral("second.log")), smallLog());
    Tab tab;
    tab.show();
    // Compared as pointers; the last visibility check also needs the dialog to still exist.
    QVector<QFileDialog *> shown;
    for (const QString &path : {first, second}) {
        TestSupport::answerNextModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                static_cast<QDialog *>(w)->reject();
                return;
            }
            shown << dialog;
            TestSupport::selectFileInDialog(dialog, path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // Queued, so openLogFile starts from the event loop that QTRY_VERIFY spins rather than
        // before the wait begins.
        QMetaObject::invokeMethod(&tab.widget, "openLogFile", Qt::QueuedConnection);
        // Each round waits for its own file's name in the status before the next dialog is
        // answered.
        QTRY_VERIFY(tab.status->text().endsWith(QFileInfo(path).fileName()));
    }
    QCOMPARE(shown.size(), 2);
    // The same object both times, and hidden after the second accept.
    QCOMPARE(shown[1], shown[0]);
    QVERIFY(!shown[1]->isVisible());
}

void PlotWidgetTest::hiddenDialogFollowsNoFolder()
{
    // Hidden between opens the dialog takes no note of its folder (each change there cost
    // the GUI thread a new listing of it), yet lists it as it is when it opens again.
    QTemporaryDir dir;
    const QString first = writeFile(dir.filePath(QStringLiteral("first.log")), smallLog());
    Tab tab;
    tab.show();
    // A QPointer, so a dialog deleted between opens reads as null instead of dangling.
    QPointer<QFileDialog> dialog;
    TestSupport::answerNextModal([&](QWidget *w) {
        dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            static_cast<QDialog *>(w)->reject();
            return;
        }
        TestSupport::selectFileInDialog(dialog, first);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QMetaObject::invokeMethod(&tab.widget, "openLogFile", Qt::QueuedConnection);
    QTRY_VERIFY(tab.status->text().endsWith(QLatin1String("first.log")));
    // After the first open the dialog still exists, but hidden.
    QVERIFY(dialog && !dialog->isVisible());
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);

    // Only news of the log folder counts: the model's thread may still be answering for
    // other folders (the root it went to, details asked before it hid) on a busy machine.
    int changes = 0;
    // Paths are compared in canonical form, so a temporary folder reached through a symbolic link
    // still matches the model's paths.
    const QString folderPath = QFileInfo(dir.path()).canonicalFilePath();
    // Each signal adds one when its parent index is the log folder; the bool adds 0 or 1.
    const auto inFolder = [model, folderPath](const QModelIndex &parent) {
        return QFileInfo(model->filePath(parent)).canonicalFilePath() == folderPath;
    };
    connect(model, &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex &parent) { changes += inFolder(parent); });
    connect(model, &QAbstractItemModel::rowsRemoved,
            [&](const QModelIndex &parent) { changes += inFolder(parent); });
    // dataChanged passes its top-left index, whose parent is the folder that holds the changed
    // rows.
    connect(model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &topLeft) { changes += inFolder(topLeft.parent()); });
    // A model of its own sees each change; by the time it has seen the second, a dialog
    // still watching would have taken the first.
    QFileSystemModel witness;
    // The witness watches the same folder and must see one file, then two after the write, then
    // one after the removal; each QTRY waits on the witness, not on the dialog.
    const QModelIndex folder = witness.setRootPath(dir.path());
    QTRY_COMPARE(witness.rowCount(folder), 1);
    const QString second = writeFile(dir.filePath(QStringLiteral("second.log")), smallLog());
    QTRY_COMPARE(witness.rowCount(folder), 2);
    QVERIFY(QFile::remove(first));
    QTRY_COMPARE(witness.rowCount(folder), 1);
    // None of those three changes reached the hidden dialog's model for the log folder.
    QCOMPARE(changes, 0);

    // Shown again, it lists second.log and no longer first.log.
    QStringList listed;
    TestSupport::answerNextModal([&](QWidget *w) {
        auto *again = qobject_cast<QFileDialog *>(w);
        // Only the dialog kept from the first open is answered; any other modal is rejected.
        if (again != dialog) {
            static_cast<QDialog *>(w)->reject();
            return;
        }
        // Parented to the dialog, so the timer goes with it; it fires every 10 ms until the model
        // lists exactly second.log.
        auto *poll = new QTimer(again);
        connect(poll, &QTimer::timeout, again, [&, again, poll] {
            const QModelIndex at = model->index(dir.path());
            listed.clear();
            for (int r = 0; r < model->rowCount(at); ++r)
                listed << model->index(r, 0, at).data().toString();
            // A listing that still shows first.log, or does not yet show second.log, leaves the
            // dialog open for the next tick.
            if (listed != QStringList {QStringLiteral("second.log")})
                return;
            poll->stop();
            TestSupport::selectFileInDialog(again, second);
            QMetaObject::invokeMethod(again, "accept");
        });
        poll->start(10);
    });
    QMetaObject::invokeMethod(&tab.widget, "openLogFile", Qt::QueuedConnection);
    QTRY_VERIFY(tab.status->text().endsWith(QLatin1String("second.log")));
    // The last listing seen before the accept: the reopened dialog caught up with both changes.
    QCOMPARE(listed, QStringList {QStringLiteral("second.log")});
    QVERIFY(!dialog->isVisible());
}

void PlotWidgetTest::valueTablePaintsOncePerToggle()
{
    // One click on a variable's check box repaints the value table once.
    TestSupport::PaintWatch counter;
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // At least eight variables are needed, since rows 0 to 7 are toggled.
    QVERIFY(tab.variables->count() >= 8);
    QWidget *viewport = tab.table->viewport();
    // The watch counts paint events on the value table's viewport.
    viewport->installEventFilter(&counter);
    const auto click = [&](int row, Qt::CheckState expected) {
        // Waits for background plot drawing and pending events first, so paints from earlier steps
        // are not counted against this click.
        QTRY_VERIFY(!tab.plot->isDrawingPending());
        QCoreApplication::processEvents();
        counter.paints = 0;
        // The bar's state before the click, compared after it to tell whether the view width
        // changed.
        const bool barBefore = tab.table->verticalScrollBar()->isVisible();
        QTest::mouseClick(tab.variables->viewport(), Qt::LeftButton, Qt::NoModifier,
                          checkBoxCentre(tab.variables, row));
        QCOMPARE(tab.variables->item(row)->checkState(), expected);
        QTRY_VERIFY(!tab.plot->isDrawingPending());
        // At least one paint must arrive; the two event rounds then let a late second paint land
        // before counting.
        QTRY_VERIFY(counter.paints >= 1);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // A scroll bar coming or going narrows the view, and the name column stretches a
        // moment later; an emptied table too paints again. Those second paints are not yet
        // avoided: at most two there (one when Qt happens to merge them), one everywhere else.
        const bool secondPaintKnown = tab.table->verticalScrollBar()->isVisible() != barBefore
            || tab.table->rowCount() == 0;
        QVERIFY2(counter.paints == 1 || (secondPaintKnown && counter.paints == 2),
                 qPrintable(QStringLiteral("%1 paints, row %2").arg(counter.paints).arg(row)));
    };
    bool scrolled = false, unscrolled = false;
    for (int row = 0; row < 8; ++row) {
        click(row, Qt::Checked);
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        // Each check adds one table row, so after row r is checked the table holds r + 1 rows.
        QCOMPARE(tab.table->rowCount(), row + 1);
        scrolled = scrolled || tab.table->verticalScrollBar()->isVisible();
        unscrolled = unscrolled || !tab.table->verticalScrollBar()->isVisible();
    }
    // Both kinds of toggle were seen: with the bar staying and with it coming (and going).
    QVERIFY(scrolled && unscrolled);
    // Unchecking from the bottom removes one row each time, down to an empty table.
    for (int row = 7; row >= 0; --row) {
        click(row, Qt::Unchecked);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tab.table->rowCount(), row);
    }
    // The same viewport object as at the start, so the filter watched the live viewport
    // throughout.
    QCOMPARE(tab.table->viewport(), viewport);
}

// The plot's page is laid out, and the plot's paint buffers made, once the tab is up: the
// first open only switches to the page, so the plot is not resized then. Hidden, the page
// never paints.
void PlotWidgetTest::toggleRepaintsOnlyItsListRow()
{
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // Rows 2, 5 and 6 are clicked, so the list needs at least those rows.
    QVERIFY(tab.variables->count() >= 8);
    TestSupport::PaintWatch watch;
    // The watch collects the region painted on the list's viewport.
    tab.variables->viewport()->installEventFilter(&watch);
    // The first click also gives the list the focus, which repaints all of it.
    bool focused = false;
    // Row 2 is clicked twice, so both checking and unchecking are measured.
    for (int row : {2, 5, 2, 6}) {
        // Settled: the row current before the click, and what the graphs' drawing repaints.
        QTRY_VERIFY(!tab.plot->isDrawingPending());
        QCoreApplication::processEvents();
        // The row that was current before the click; the click makes the clicked row current, so
        // the old current row repaints too.
        const int before = tab.variables->currentRow();
        watch.painted = QRegion();
        const Qt::CheckState was = tab.variables->item(row)->checkState();
        QTest::mouseClick(tab.variables->viewport(), Qt::LeftButton, Qt::NoModifier,
                          checkBoxCentre(tab.variables, row));
        QVERIFY(tab.variables->item(row)->checkState() != was);
        QTRY_VERIFY(!watch.painted.isEmpty());
        QTRY_VERIFY(!tab.plot->isDrawingPending());
        QCoreApplication::processEvents();
        // std::exchange returns the old value, which is false only on the first pass, so that pass
        // alone is skipped.
        if (!std::exchange(focused, true))
            continue;
        // The clicked row, and the row that stops being current; no other.
        QRegion allowed = tab.variables->visualItemRect(tab.variables->item(row));
        // Before the first click there may be no current row (-1), and then only the clicked row
        // is allowed.
        if (before >= 0)
            allowed += tab.variables->visualItemRect(tab.variables->item(before));
        // Painting outside the allowed rows fails; the message gives the painted height as a
        // multiple of the allowed height.
        QVERIFY2((watch.painted - allowed).isEmpty(),
                 qPrintable(QStringLiteral("row %1: painted %2 rows' worth")
                                .arg(row)
                                .arg(watch.painted.boundingRect().height()
                                     / qMax(1, allowed.boundingRect().height()))));
    }
}

void PlotWidgetTest::pageLaidOutBeforeFirstOpen()
{
    // Counts resize events on the plot; returning false lets every event go on to the plot.
    struct ResizeCount : QObject
    {
        int resizes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            resizes += event->type() == QEvent::Resize;
            return false;
        }
    } plotResizes;
    TestSupport::PaintWatch plotPaints;
    QTemporaryDir dir;
    Tab tab;
    // The paint filter goes on before the tab is shown, so any paint of the hidden page would
    // count.
    tab.plot->installEventFilter(&plotPaints);
    tab.show();
    // Waits until the plot has no resize pending, which means the stacked page gave it its size
    // while the welcome card is shown.
    QTRY_VERIFY(!tab.plot->testAttribute(Qt::WA_PendingResizeEvent));
    QCOMPARE(tab.stack->currentWidget(), tab.welcome);
    QCOMPARE(plotPaints.paints, 0);
    const QSize laidOut = tab.plot->size();
    // The resize counter goes on only now, so it counts just the resizes during the open.
    tab.plot->installEventFilter(&plotResizes);
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // The open switches pages without resizing the plot, which keeps the size laid out before.
    QCOMPARE(plotResizes.resizes, 0);
    QCOMPARE(tab.plot->size(), laidOut);
    // Once its page is visible, the plot paints.
    QTRY_VERIFY(plotPaints.paints > 0);
}

void PlotWidgetTest::eachCheckedVariableGetsItsOwnAxis()
{
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // Looked up by name; the rows must come in this order for the axis order checked below.
    const int lv = tab.row(QStringLiteral("Stick LV [%]"));
    const int rh = tab.row(QStringLiteral("Stick RH [%]"));
    const int pitch = tab.row(QString::fromUtf8(u8"Varnek Pitch [\u00B0]"));
    QVERIFY(lv >= 0 && rh > lv && pitch > rh);
    tab.check(lv);
    tab.check(rh);
    tab.check(pitch);

    // Graph 0 is the first checked row's and sits on the plot's left yAxis, which also takes its
    // label.
    QCOMPARE(tab.plot->graphCount(), 3);
    QCOMPARE(tab.plot->graph(0)->valueAxis(), tab.plot->yAxis);
    QCOMPARE(tab.plot->yAxis->label(), QStringLiteral("Stick LV [%]"));
    QList<QCPAxis *> right;
    // Only visible right axes count; the two graphs after the first each take one, in row order.
    for (QCPAxis *axis : tab.plot->axisRect()->axes(QCPAxis::atRight)) {
        if (axis->visible())
            right << axis;
    }
    QCOMPARE(right.size(), 2);
    QCOMPARE(tab.plot->graph(1)->valueAxis(), right[0]);
    QCOMPARE(tab.plot->graph(2)->valueAxis(), right[1]);
    QCOMPARE(right[1]->label(), QString::fromUtf8(u8"Varnek Pitch [\u00B0]"));
    // Colours follow the list rows; only the left axis draws a grid.
    QCOMPARE(tab.plot->graph(1)->pen().color(), rowColour(rh));
    // Row rh's colour goes to both graph 1's pen and its axis label; the colour follows the list
    // row, not the graph index.
    QCOMPARE(right[0]->labelColor(), rowColour(rh));
    QVERIFY(tab.plot->yAxis->grid()->visible());
    QVERIFY(!right[0]->grid()->visible());
    QVERIFY(tab.plot->legend->visible());
    // One table row for each checked variable.
    QCOMPARE(tab.table->rowCount(), 3);

    // Unchecking the first moves the second onto the left axis, in its own colour.
    tab.check(lv, false);
    QCOMPARE(tab.plot->graphCount(), 2);
    QCOMPARE(tab.plot->graph(0)->valueAxis(), tab.plot->yAxis);
    QCOMPARE(tab.plot->yAxis->label(), QStringLiteral("Stick RH [%]"));
    QCOMPARE(tab.plot->graph(0)->pen().color(), rowColour(rh));
    QCOMPARE(tab.plot->yAxis->labelColor(), rowColour(rh));
    QCOMPARE(tab.plot->graph(1)->pen().color(), rowColour(pitch));
    // One right axis stays visible, for the one remaining graph after the first.
    int visibleRight = 0;
    for (QCPAxis *axis : tab.plot->axisRect()->axes(QCPAxis::atRight))
        visibleRight += axis->visible() ? 1 : 0;
    QCOMPARE(visibleRight, 1);

    tab.check(rh, false);
    tab.check(pitch, false);
    QCOMPARE(tab.plot->graphCount(), 0);
    // With nothing checked, the left axis label is cleared, the legend hides and the table
    // empties.
    QVERIFY(tab.plot->yAxis->label().isEmpty());
    QVERIFY(!tab.plot->legend->visible());
    QCOMPARE(tab.table->rowCount(), 0);
}

void PlotWidgetTest::channelAxesSpanFullRange()
{
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    const int ch3 = tab.row(QStringLiteral("Channel 3 [%]"));
    const int lv = tab.row(QStringLiteral("Stick LV [%]"));
    QVERIFY(ch3 >= 0 && lv >= 0);
    // A channel variable's axis is fixed at -100..100, whatever its data.
    tab.check(ch3);
    QCOMPARE(tab.plot->yAxis->range().lower, -100.0);
    QCOMPARE(tab.plot->yAxis->range().upper, 100.0);
    tab.check(ch3, false);
    // A stick variable on the same left axis is scaled to its data and stays below 100.
    tab.check(lv);
    QVERIFY(tab.plot->yAxis->range().upper < 100.0);

    // A zoomed channel axis comes back to the full range on Reset View.
    tab.check(lv, false);
    tab.check(ch3);
    tab.plot->yAxis->setRange(0, 5);
    // Found by its text among all of the tab's buttons.
    QPushButton *reset = nullptr;
    for (QPushButton *b : tab.widget.findChildren<QPushButton *>()) {
        if (b->text() == QLatin1String("Reset View"))
            reset = b;
    }
    QTest::mouseClick(reset, Qt::LeftButton);
    // Reset View brings back the channel's fixed range after the manual zoom to 0..5.
    QCOMPARE(tab.plot->yAxis->range().lower, -100.0);
    QCOMPARE(tab.plot->yAxis->range().upper, 100.0);
}

void PlotWidgetTest::tableShowsRangeWithDecimals()
{
    Tab tab;
    // A NaN sample, for the last series.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Set directly, with no file, so the variable list holds exactly these four rows in this
    // order.
    tab.widget.setVariables({series(QStringLiteral("Big"), {0, 1, 2}, {999.96, -3, 1000}),
                             series(QStringLiteral("Empty"), {}, {}),
                             series(QStringLiteral("Small"), {0, 1}, {0.0004, 99.996}),
                             series(QStringLiteral("WithNaN"), {0, 1, 2}, {nan, 5, 7})});
    for (int i = 0; i < 4; ++i)
        tab.check(i);
    QCOMPARE(tab.table->rowCount(), 4);
    const QStringList headers {"Variable", "Min", "Max", "At Cursor"};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(tab.table->horizontalHeaderItem(c)->text(), headers[c]);
    auto rowText = [&](int r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << tab.table->item(r, c)->text();
        return cells.join(QLatin1Char('|'));
    };
    // For Big, the minimum -3 takes two decimals and the maximum 1000 none; the cursor column
    // shows "-" until a cursor is placed.
    QCOMPARE(rowText(0), QStringLiteral("Big|-3.00|1000|-"));
    // An empty series shows zero for both bounds.
    QCOMPARE(rowText(1), QStringLiteral("Empty|0.000|0.000|-"));
    // For Small, 0.0004 rounds to 0.000 and 99.996 keeps two decimals as 100.00.
    QCOMPARE(rowText(2), QStringLiteral("Small|0.000|100.00|-"));
    // A NaN sample is neither the minimum nor hides the others.
    QCOMPARE(rowText(3), QStringLiteral("WithNaN|5.00|7.00|-"));
    // The name cell's text takes the row's graph colour.
    QCOMPARE(tab.table->item(2, 0)->foreground().color(), rowColour(2));
}

// Ten rows checked: each line, its axis and its name in the table take the row's colour; the
// ninth and tenth rows start the eight colours again.
void PlotWidgetTest::coloursFollowListRows()
{
    // Ten colours for ten rows; the last two repeat the first two, since rowColour takes the row
    // modulo 8.
    const QStringList expected {"#8be9fd", "#50fa7b", "#ffb86c", "#ff79c6", "#bd93f9",
                                "#f1fa8c", "#ff5555", "#6272a4", "#8be9fd", "#50fa7b"};
    QVector<LogVariable> vars;
    for (int i = 0; i < expected.size(); ++i)
        vars.append(series(QStringLiteral("V%1").arg(i), {0, 1}, {double(i), double(i + 1)}));
    Tab tab;
    tab.widget.setVariables(vars);
    for (int i = 0; i < expected.size(); ++i)
        tab.check(i);
    QCOMPARE(tab.plot->graphCount(), expected.size());
    QCOMPARE(tab.table->rowCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // All rows are checked in order, so graph i, its axis label and table row i all belong to
        // list row i.
        QCOMPARE(tab.plot->graph(i)->pen().color().name(), expected[i]);
        QCOMPARE(tab.plot->graph(i)->valueAxis()->labelColor().name(), expected[i]);
        QCOMPARE(tab.table->item(i, 0)->foreground().color().name(), expected[i]);
    }
    // Unchecking the rows above keeps a row's colour.
    tab.check(0, false);
    tab.check(1, false);
    // With rows 0 and 1 unchecked, graph 0 and table row 0 are row 2's and keep row 2's colour.
    QCOMPARE(tab.plot->graph(0)->pen().color().name(), expected[2]);
    QCOMPARE(tab.table->item(0, 0)->foreground().color().name(), expected[2]);
}

void PlotWidgetTest::cursorReadsNearestSample()
{
    Tab tab;
    // The times are out of order: the sample at 2 s comes first.
    LogVariable unordered = series(QStringLiteral("Unordered"), {2, 0, 1}, {200, 0, 100});
    // Marks the series as not sorted by time, so the reading cannot rely on ascending times.
    unordered.timesAscending = false;
    tab.widget.setVariables({series(QStringLiteral("A"), {0, 1, 2}, {10, 20, 30}),
                             series(QStringLiteral("Empty"), {}, {}), unordered});
    for (int i = 0; i < 3; ++i)
        tab.check(i);
    // 0.5 s lies halfway between the samples at 0 and 1 s; the later one, 20, is read.
    tab.widget.updateCursor(0.5);
    QCOMPARE(tab.atCursor(0), QStringLiteral("20.00")); // halfway: the later sample
    // An empty series reads "-".
    QCOMPARE(tab.atCursor(1), QStringLiteral("-"));
    // The unordered series reads its sample at 1 s, which is 100; at 100 it takes one decimal.
    QCOMPARE(tab.atCursor(2), QStringLiteral("100.0"));
    QCOMPARE(tab.cursorLabel()->text(), QStringLiteral("0:00.500"));
    QVERIFY(tab.cursorLabel()->visible());
    // Before the first sample, the first is read (10), and the label shows the negative time.
    tab.widget.updateCursor(-3);
    QCOMPARE(tab.atCursor(0), QStringLiteral("10.00"));
    QCOMPARE(tab.cursorLabel()->text(), QStringLiteral("-0:03.000"));
    // Past the end, the latest sample is read: 30 for A, and for the unordered series 200, its
    // sample at 2 s.
    tab.widget.updateCursor(1e6);
    QCOMPARE(tab.atCursor(0), QStringLiteral("30.00"));
    QCOMPARE(tab.atCursor(2), QStringLiteral("200.0"));

    // Rebuilding keeps the cursor drawn but clears the readings.
    tab.check(0, false);
    // Unchecking and checking again rebuilds the graphs.
    tab.check(0, true);
    QVERIFY(tab.cursorLabel()->visible());
    // The rebuild leaves the label shown, but the readings back at "-".
    QCOMPARE(tab.atCursor(0), QStringLiteral("-"));

    // A new log hides it.
    tab.widget.setVariables({series(QStringLiteral("B"), {0}, {1})});
    // setVariables with a new log hides the label.
    QVERIFY(!tab.cursorLabel()->visible());
}

void PlotWidgetTest::clickAndArrowKeysMoveCursor()
{
    Tab tab;
    tab.widget.setVariables({series(QStringLiteral("A"), {0, 30, 60}, {1, 2, 3})});
    tab.check(0);
    tab.show();
    // Make the data area exactly 600 pixels wide over 0-60 s.
    tab.plot->axisRect()->setAutoMargins(QCP::msNone);
    // With automatic margins off and every margin zero, the axis rect spans the whole plot width.
    tab.plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    tab.plot->setFixedWidth(600);
    // Lets the fixed width take effect before the range is set and the plot replotted.
    QTest::qWait(50);
    tab.plot->xAxis->setRange(0, 60);
    tab.plot->replot();
    // 600 px over 60 s is 10 px per second.
    QCOMPARE(tab.plot->axisRect()->width(), 600);

    // Without a cursor the arrows do nothing.
    tab.plot->setFocus();
    // With no cursor placed, an arrow key leaves the label hidden.
    QTest::keyClick(tab.plot, Qt::Key_Right);
    QVERIFY(!tab.cursorLabel()->visible());

    // x = 200 px is 20 s; y is the middle of the data area.
    const QPoint at(200, tab.plot->axisRect()->center().y());
    QTest::mouseClick(tab.plot, Qt::LeftButton, {}, at);
    QVERIFY(tab.cursorLabel()->visible());
    QCOMPARE(tab.cursorLabel()->text(), QStringLiteral("0:20.000"));
    // At 20 s the nearest sample is the one at 30 s (10 s away), not the one at 0 s, so 2 is read.
    QCOMPARE(tab.atCursor(0), QStringLiteral("2.00"));

    QTest::keyClick(tab.plot, Qt::Key_Right);
    // One Right arrow moves the cursor 0.3 s later here, and two Left arrows then bring it to 19.7
    // s.
    QCOMPARE(tab.cursorLabel()->text(), QStringLiteral("0:20.300"));
    QTest::keyClick(tab.plot, Qt::Key_Left);
    QTest::keyClick(tab.plot, Qt::Key_Left);
    QCOMPARE(tab.cursorLabel()->text(), QStringLiteral("0:19.700"));
    // The label's position holds the exact key, compared as a double.
    QCOMPARE(tab.cursorLabel()->position->key(), 19.7);
}

void PlotWidgetTest::cursorMoveRepaintsOnlyCursorLayer()
{
    Tab tab;
    tab.widget.setVariables({series(QStringLiteral("A"), {0, 30, 60}, {1, 2, 3})});
    tab.check(0);
    tab.show();
    // A replot comes first, so the spy counts only what the cursor moves cause.
    tab.plot->replot();
    QSignalSpy fullReplots(tab.plot, &QCustomPlot::afterReplot);
    tab.widget.updateCursor(10);
    tab.widget.updateCursor(11);
    // Two cursor moves and no full replot: only the cursor's layer is redrawn.
    QCOMPARE(fullReplots.count(), 0);
    QCOMPARE(tab.cursorLabel()->layer(), tab.plot->cursorLayer());
}

using TestSupport::sendMouse;

// A rises, B falls, each on its own axis over the same ten seconds, both shown: at 2 s
// they are far apart.
static void showCrossingLines(Tab &tab)
{
    // At 2 s, A reads 2 and B reads 8, each on its own value axis.
    tab.widget.setVariables({series(QStringLiteral("A"), {0, 10}, {0, 10}),
                             series(QStringLiteral("B"), {0, 10}, {10, 0})});
    tab.check(0);
    tab.check(1);
    tab.show();
    // The replot lays out the axes, so the pixel coordinates used next are current.
    tab.plot->replot();
}

namespace {

// The brightness of a colour from 0 for black to 1 for white, used below for a contrast ratio.
double luminance(const QColor &c)
{
    // Turns a 0..1 channel into linear light: a straight division up to 0.03928 and a power curve
    // above it.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Red, green and blue are weighted by their share of perceived brightness; the weights add up
    // to 1.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

// Each of the eight graph colours, clicked through its legend entry: the line keeps its hue
// (light ones used to turn white) and the entry reads clearly on the legend's grey.
void PlotWidgetTest::selectedGraphStaysReadable()
{
    // The same eight colours as rowColour, one variable for each.
    const QStringList palette {"#8be9fd", "#50fa7b", "#ffb86c", "#ff79c6",
                               "#bd93f9", "#f1fa8c", "#ff5555", "#6272a4"};
    QVector<LogVariable> vars;
    for (int i = 0; i < palette.size(); ++i)
        vars.append(series(QStringLiteral("V%1").arg(i), {0, 1}, {double(i), double(i + 1)}));
    Tab tab;
    // Wider than the 1100 px that Tab sets.
    tab.widget.resize(1300, 760);
    tab.widget.setVariables(vars);
    for (int i = 0; i < palette.size(); ++i)
        tab.check(i);
    tab.show();
    // The legend's background colour, against which the selected entry's text must read.
    const QColor legendGrey = tab.plot->legend->brush().color();
    for (int i = 0; i < palette.size(); ++i) {
        // Replotted each round, so the legend entry rects are current before the click.
        tab.plot->replot();
        QCPGraph *graph = tab.plot->graph(i);
        auto *entry = tab.plot->legend->itemWithPlottable(graph);
        QVERIFY(entry);
        // Clicking the legend entry selects its graph; QTRY waits, since the selection may come
        // later.
        QTest::mouseClick(tab.plot, Qt::LeftButton, {}, entry->rect().center());
        QTRY_VERIFY(graph->selected());
        QVERIFY(entry->selected());
        const QColor own(palette[i]);
        const QColor drawn = graph->selectionDecorator()->pen().color();
        // The selected pen keeps the hue, loses at most one step of saturation and is no darker.
        QCOMPARE(drawn.hsvHue(), own.hsvHue());
        QVERIFY2(drawn.hsvSaturation() >= own.hsvSaturation() - 1, qPrintable(drawn.name()));
        QVERIFY(drawn.value() >= own.value());
        QCOMPARE(graph->selectionDecorator()->pen().widthF(), 3.0);
        const double text = luminance(entry->selectedTextColor());
        const double ground = luminance(legendGrey);
        // The contrast of the text against the legend's background, (lighter + 0.05) / (darker +
        // 0.05), must reach 7; white on black would give 1.05 / 0.05 = 21.
        QVERIFY2((qMax(text, ground) + 0.05) / (qMin(text, ground) + 0.05) >= 7.0,
                 qPrintable(entry->selectedTextColor().name()));
        QVERIFY(entry->selectedFont().bold());
    }
}

void PlotWidgetTest::highlightFromAClickOnALine()
{
    Tab tab;
    showCrossingLines(tab);
    QCPGraph *a = tab.plot->graph(0);
    // The pixel of A at 2 s, where A reads 2 on its own axis and B lies far away.
    const QPoint onA(int(tab.plot->xAxis->coordToPixel(2)), int(a->valueAxis()->coordToPixel(2)));
    // The press is sent with the left button held and the release with no button held, the states
    // a real click reports.
    sendMouse(tab.plot, QEvent::MouseButtonPress, onA, Qt::LeftButton, Qt::LeftButton);
    sendMouse(tab.plot, QEvent::MouseButtonRelease, onA, Qt::LeftButton, Qt::NoButton);

    QVERIFY(a->selected());
    QVERIFY(!tab.plot->graph(1)->selected());
    // The highlight shows in three places: the list row in bold, the table row's cells with the
    // highlight background, and the selected legend entry.
    QCOMPARE(tab.variables->item(0)->font().weight(), int(QFont::Bold));
    QCOMPARE(tab.variables->item(1)->font().weight(), int(QFont::Normal));
    // Column 1 (Min) of table row 0 carries the highlight; row 1 has no brush at all.
    QCOMPARE(tab.table->item(0, 1)->background().color(), QColor(10, 132, 255, 55));
    QCOMPARE(tab.table->item(1, 1)->background().style(), Qt::NoBrush);
    auto *legendA = tab.plot->legend->itemWithPlottable(a);
    QVERIFY(legendA && legendA->selected());
}

void PlotWidgetTest::dragPansTimeOnly()
{
    Tab tab;
    showCrossingLines(tab);
    // The ranges before the drag, to compare with those after it.
    const QCPRange time = tab.plot->xAxis->range();
    QList<QCPRange> values;
    const QList<QCPAxis *> axes = tab.plot->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight);
    for (QCPAxis *axis : axes)
        values << axis->range();

    // A drag over the data area, right and down: only the time axis follows.
    const QPoint from = tab.plot->axisRect()->rect().center();
    // Starts in the middle of the data area and ends 120 px right and 80 px down.
    const QPoint to = from + QPoint(120, 80);
    sendMouse(tab.plot, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Ten moves with the left button held, each a tenth of the way; the last one reaches `to`.
    for (int i = 1; i <= 10; ++i)
        sendMouse(tab.plot, QEvent::MouseMove, from + (to - from) * i / 10, Qt::NoButton,
                  Qt::LeftButton);
    sendMouse(tab.plot, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    // Dragging right shows earlier times: the time range moves down by more than 0.1 s and keeps
    // its size.
    QVERIFY(tab.plot->xAxis->range().lower < time.lower - 0.1);
    QCOMPARE(tab.plot->xAxis->range().size(), time.size());
    for (int i = 0; i < axes.size(); ++i) {
        // Every value axis, left or right, ends exactly where it began.
        QCOMPARE(axes[i]->range().lower, values[i].lower);
        QCOMPARE(axes[i]->range().upper, values[i].upper);
    }
    QVERIFY(!tab.cursorLabel()->visible()); // a drag is no click
}

void PlotWidgetTest::highlightFromListPressAndLegend()
{
    Tab tab;
    tab.widget.setVariables(
        {series(QStringLiteral("A"), {0, 1}, {1, 2}), series(QStringLiteral("B"), {0, 1}, {5, 3})});
    tab.check(0);
    tab.check(1);
    tab.show();
    QListWidget *list = tab.variables;
    // Row B's rect: its check box sits at the left end, and its text starts further in.
    const QRect rowB = list->visualItemRect(list->item(1));

    // A press on the check box only toggles it: no highlight.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(rowB.left() + 10, rowB.center().y()));
    // The press 10 px in hit the check box, so B is not bold.
    QCOMPARE(list->item(1)->font().weight(), int(QFont::Normal));
    tab.check(1); // restore whatever the click did

    // 60 px in lies on the row's text; a press and release there highlight B.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {},
                      QPoint(rowB.left() + 60, rowB.center().y()));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        QPoint(rowB.left() + 60, rowB.center().y()));
    QCOMPARE(list->item(1)->font().weight(), int(QFont::Bold));
    QCOMPARE(list->item(0)->font().weight(), int(QFont::Normal));
    // Bold changes only the weight, not the point size.
    QCOMPARE(list->item(1)->font().pointSize(), list->font().pointSize());
    QVERIFY(tab.plot->graph(1)->selected());
    QVERIFY(!tab.plot->graph(0)->selected());
    // Column 2 (Max) of B's table row is highlighted, and A's has no brush.
    QCOMPARE(tab.table->item(1, 2)->background().color(), QColor(10, 132, 255, 55));
    QCOMPARE(tab.table->item(0, 2)->background().style(), Qt::NoBrush);

    // A click on the legend entry of A moves the highlight there.
    tab.plot->replot();
    // The legend rects are valid only after the replot just before.
    auto *legendA = tab.plot->legend->itemWithPlottable(tab.plot->graph(0));
    QVERIFY(legendA);
    QTest::mouseClick(tab.plot, Qt::LeftButton, {}, legendA->rect().center());
    // QTRY, since the legend click may update the list later.
    QTRY_COMPARE(list->item(0)->font().weight(), int(QFont::Bold));
    QCOMPARE(list->item(1)->font().weight(), int(QFont::Normal));
    QVERIFY(legendA->selected());
    QCOMPARE(tab.table->item(0, 0)->background().color(), QColor(10, 132, 255, 55));

    // Rebuilding clears it.
    tab.check(1, false);
    // Unchecking B rebuilds the graphs and drops A's highlight.
    QCOMPARE(list->item(0)->font().weight(), int(QFont::Normal));
    QVERIFY(!tab.plot->graph(0)->selected());
}

// The empty plot of a log just opened shows none of the last log's time or value range.
void PlotWidgetTest::newLogStartsFromPlainRanges()
{
    Tab tab;
    // One series from 100 to 700 s, with values from -40 to 900.
    tab.widget.setVariables({series(QStringLiteral("A"), {100, 700}, {-40, 900})});
    tab.check(0);
    tab.show();
    // A checked variable fits the time axis to its data, here up to 700 s.
    QCOMPARE(tab.plot->xAxis->range().upper, 700.0);
    // The new log's variable is not checked, so no graph exists.
    tab.widget.setVariables({series(QStringLiteral("B"), {0, 1}, {1, 2})});
    tab.plot->replot();
    // A fresh QCustomPlot gives the default ranges that the tab's axes must be back to.
    const QCustomPlot plain;
    QCOMPARE(tab.plot->graphCount(), 0);
    QCOMPARE(tab.plot->xAxis->range(), plain.xAxis->range());
    QCOMPARE(tab.plot->yAxis->range(), plain.yAxis->range());
}

void PlotWidgetTest::secondLoadReplacesEverything()
{
    QTemporaryDir dir;
    // Two TX records: a log with a single variable.
    LogGenerator g;
    g.tx(0, 50);
    g.tx(100, 60);
    Tab tab;
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // A graph and a cursor from the first log, both of which the second open must clear.
    tab.check(0);
    tab.widget.updateCursor(0.5);
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("b.log")), g.bytes())));
    QCOMPARE(tab.variables->count(), 1);
    QCOMPARE(tab.variables->item(0)->text(), QStringLiteral("TX Signal [%]"));
    QCOMPARE(tab.plot->graphCount(), 0);
    QCOMPARE(tab.table->rowCount(), 0);
    QVERIFY(!tab.cursorLabel()->visible());
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("c.log"))));
    // Saving writes the second file's bytes, not the first's.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("c.log"))), g.bytes());
}

void PlotWidgetTest::saveRoundTrip()
{
    QTemporaryDir dir;
    // Every byte value, so no text-mode or encoding step can hide.
    QByteArray bytes = smallLog();
    // After the generated records come the 256 bytes 0 to 255.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    const QString source = writeFile(dir.filePath(QStringLiteral("src.bin")), bytes);
    Tab tab;
    // With no log loaded, saving fails and creates no file.
    QVERIFY(!tab.widget.saveLogTo(dir.filePath(QStringLiteral("nothing.log"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nothing.log"))));
    QVERIFY(tab.open(source));

    // The chosen name gets ".log", and the status names the file actually written.
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("flight.txt"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("flight.txt.log"))), bytes);
    QCOMPARE(tab.status->text(), QStringLiteral("Saved log to flight.txt.log"));

    // Over a longer existing file: replaced whole, not overwritten in place.
    const QString upper
        = writeFile(dir.filePath(QStringLiteral("OLD.LOG")), QByteArray(100000, 'x'));
    QVERIFY(tab.widget.saveLogTo(upper));
    QCOMPARE(readFile(upper), bytes);
    // The upper-case ".LOG" is kept as it is.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("OLD.LOG.log"))));
    // Exactly three files remain: src.bin, flight.txt.log and OLD.LOG, so no temporary file stays
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void PlotWidgetTest::saveThroughDialogSuggestsLogName()
{
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    // The source file is a.bin, yet the suggestion checked below ends in log.log.
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.bin")), smallLog())));
    QString caption, suggested;
    TestSupport::answerNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            static_cast<QDialog *>(w)->reject();
            return;
        }
        caption = dialog->windowTitle();
        // The file the dialog holds as it opens; empty when it holds none.
        suggested = dialog->selectedFiles().value(0);
        // "picked" has no suffix; the save adds ".log".
        TestSupport::selectFileInDialog(dialog, dir.filePath(QStringLiteral("picked")));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(tab.save, Qt::LeftButton);
    // Waits for the file, since the dialog is answered from the event loop after the click.
    QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("picked.log"))));
    QCOMPARE(caption, QStringLiteral("Save Log File"));
    QVERIFY2(suggested.endsWith(QLatin1String("/log.log")), qPrintable(suggested));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("picked.log"))), smallLog());
}

// Runs in a child process as "nobody", so a read-only folder really refuses writes.
static int saveAsNobody(int argc, char **argv)
{
    // The exit code tells the parent which step failed: 77 no change of user, 11 the open, 12 a
    // save that went through, 13 a wrong or missing warning, and 0 all as expected. The group is
    // set before the user, because a process that has given up root can no longer change its
    // group.
    const QByteArray folder = qgetenv("KELO_SAVE_AS_NOBODY");
    // In a user namespace without other ids mapped, root cannot become anybody else.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 77;
    // Built only after the ids are switched, so everything the widget does runs as that user.
    QApplication app(argc, argv);
    initKeloResources();
    RadioScanner scanner;
    PlotWidget widget(&scanner);
    // The parent wrote new.bin before it made the folder read-only.
    if (!openLog(widget, QString::fromLocal8Bit(folder) + QStringLiteral("/new.bin")))
        return 11;
    WarningCatcher warning;
    const QString target = QString::fromLocal8Bit(folder) + QStringLiteral("/old.log");
    // A save that succeeds means the folder let the write through.
    if (widget.saveLogTo(target))
        return 12;
    if (warning.title != QLatin1String("Save Log File")
        || warning.text != QStringLiteral("Cannot write file: ") + target)
        return 13;
    return 0;
}

void PlotWidgetTest::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    // The bytes the old file must still hold after the failed save.
    const QByteArray oldBytes("old log bytes, still whole");
    // The old file itself is writable by anyone; only its folder is read-only, so writing
    // in place would succeed and destroy it, while a save beside it must fail.
    const QString old = writeFile(dir.filePath(QStringLiteral("old.log")), oldBytes);
    // The old file is readable and writable by owner, group and others.
    QVERIFY(QFile::setPermissions(old,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther));
    // new.bin is written while the folder is still writable.
    QVERIFY(!writeFile(dir.filePath(QStringLiteral("new.bin")), smallLog()).isEmpty());
    // The folder can be read and searched by all, and written by none.
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Confirms that the owner's write bit is clear before relying on it.
    QCOMPARE(QFileInfo(dir.path()).permissions() & QFileDevice::WriteOwner,
             QFileDevice::Permissions());

    // Root ignores file permissions, so as root the check runs in a child process that switches
    // user; main sends that process to saveAsNobody through the environment variable.
    if (geteuid() == 0) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELO_SAVE_AS_NOBODY"), dir.path());
        // The offscreen platform lets the child build its widgets without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The child's output goes straight to this process's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same test binary again, with no arguments.
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // 77 means the child could not change user, so the read-only case is left unchecked, with
        // a warning instead of a failure.
        if (child.exitCode() == 77)
            qWarning("cannot drop root here: the read-only folder case is not checked");
        else
            QCOMPARE(child.exitCode(), 0);
    } else {
        Tab tab;
        QVERIFY(tab.open(dir.filePath(QStringLiteral("new.bin"))));
        WarningCatcher warning;
        QVERIFY(!tab.widget.saveLogTo(old));
        QCOMPARE(warning.text, QStringLiteral("Cannot write file: ") + old);
    }
    // Either way, the old file keeps its bytes, and the folder holds just its two files, hidden
    // ones included, so no temporary copy is left.
    QCOMPARE(readFile(old), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A target that cannot be a file at all fails the same way, whoever runs the test.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Write access was given back just before, so the folder named like a log can be made.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.log")));
    Tab tab;
    QVERIFY(tab.open(dir.filePath(QStringLiteral("new.bin"))));
    const QString status = tab.status->text();
    WarningCatcher warning;
    QVERIFY(!tab.widget.saveLogTo(dir.filePath(QStringLiteral("folder.log"))));
    QCOMPARE(warning.text,
             QStringLiteral("Cannot write file: ") + dir.filePath(QStringLiteral("folder.log")));
    // A failed save leaves the status line as it was.
    QCOMPARE(tab.status->text(), status);
    // The folder is neither replaced nor removed.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.log"))).isDir());
}

void PlotWidgetTest::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<int>("records");
    // Smaller than Qt's 16 KiB write buffer: nothing fails before the final flush.
    QTest::newRow("small log, cut at the flush") << 20;
    // 2000 records, a hundred times the small row's 20.
    QTest::newRow("large log, cut while written") << 2000;
}

void PlotWidgetTest::fullDiskKeepsOldFile()
{
    QFETCH(int, records);
    QTemporaryDir dir;
    // The log that is loaded and then saved, sized by the row.
    const QByteArray log = smallLog(records);
    QVERIFY(!writeFile(dir.filePath(QStringLiteral("new.bin")), log).isEmpty());
    const QByteArray oldBytes("old log bytes, still whole");
    const QString old = writeFile(dir.filePath(QStringLiteral("old.log")), oldBytes);
    Tab tab;
    QVERIFY(tab.open(dir.filePath(QStringLiteral("new.bin"))));
    const QString status = tab.status->text();
    WarningCatcher warning;
    {
        // The disk holds 10 more bytes of any file.
        TestSupport::FileSizeLimit full(10);
        // Within the limit's scope the save must fail; the limit ends with the block.
        QVERIFY(!tab.widget.saveLogTo(old));
    }
    QCOMPARE(warning.title, QStringLiteral("Save Log File"));
    QCOMPARE(warning.text, QStringLiteral("Cannot write file: ") + old);
    QCOMPARE(readFile(old), oldBytes);
    // Only the two files remain, hidden ones included, so the partial write left no file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("new.bin"), QStringLiteral("old.log")}));
    QCOMPARE(tab.status->text(), status);

    // With room again the same save goes through.
    QVERIFY(tab.widget.saveLogTo(old));
    // Once the limit is lifted, the old file holds the whole new log.
    QCOMPARE(readFile(old), log);
}

void PlotWidgetTest::radioDownloadLoadsLog()
{
    // The fake radio answers on a local address.
    FakeRadio radio;
    QVERIFY(radio.listen());
    // Entries come in threes; the trailing 7,"B" is incomplete and gives no item, so the list ends
    // up with one.
    radio.setResponse("/log/list", FakeResponse::json(R"({"list":[3,"A",1234,7,"B"]})"));
    const QByteArray log = smallLog();
    // The download path joins the entry's first and third values, here 3 and 1234.
    radio.setResponse("/log/get/3-1234", FakeResponse::bytes(log, "application/octet-stream"));
    Tab tab;
    tab.show();
    tab.scanner.ip = radio.address();
    tab.scanner.modelName = QStringLiteral("Heli 450");
    // The radio is found three times, yet the list is fetched only once, as checked below.
    for (int i = 0; i < 3; ++i)
        emit tab.scanner.deviceFound(radio.address(), QStringLiteral("KeloNet"),
                                     QStringLiteral("Heli 450"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.welcome->logList->count(), 1, 10000);
    QVERIFY(tab.welcome->logList->isVisible());
    // The item text is the name followed by 1234 shown as 2:03, in brackets.
    QCOMPARE(tab.welcome->logList->item(0)->text(), QStringLiteral("A  (2:03)"));

    QListWidgetItem *item = tab.welcome->logList->item(0);
    // A real mouse click on the item starts the download.
    QTest::mouseClick(tab.welcome->logList->viewport(), Qt::LeftButton, {},
                      tab.welcome->logList->visualItemRect(item).center());
    // The status changes at once, before any answer arrives.
    QCOMPARE(tab.status->text(), QStringLiteral("Downloading log..."));
    QTRY_COMPARE_WITH_TIMEOUT(tab.stack->currentIndex(), 1, 10000);
    QCOMPARE(radio.countFor("/log/list"), 1);
    QCOMPARE(radio.countFor("/log/get/3-1234"), 1);

    QVector<LogVariable> vars;
    QString error;
    // The same bytes parsed directly, to know how many variables the tab must report.
    QVERIFY(LogReader::parseData(log, vars, error));
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from A  (2:03)").arg(vars.size()));
    // Four of the parsed variables are kept out of the list.
    QCOMPARE(tab.variables->count(), vars.size() - 4);
    QVERIFY(tab.save->isEnabled());

    // The tab's own list holds the same item; the radio going away clears both.
    auto *tabList = tab.widget.findChild<QListWidget *>(QStringLiteral("radioLogList"));
    // The tab's list holds the same one item.
    QCOMPARE(tabList->count(), 1);
    QVERIFY(!tabList->isHidden());
    // Losing the radio clears and hides the tab's list and empties the welcome list, but the
    // loaded log stays.
    emit tab.scanner.deviceNotFound();
    QCOMPARE(tabList->count(), 0);
    QVERIFY(tabList->isHidden());
    QCOMPARE(tab.welcome->logList->count(), 0);
    QCOMPARE(tab.stack->currentIndex(), 1);
    QCOMPARE(tab.variables->count(), vars.size() - 4);
}

void PlotWidgetTest::radioDownloadFailuresKeepLog()
{
    QTemporaryDir dir;
    FakeRadio radio;
    QVERIFY(radio.listen());
    // Three entries with ids 1, 2 and 3, whose names hold markup or plain text.
    radio.setResponse(
        "/log/list",
        FakeResponse::json(R"({"list":[1,"<b>bold</b>",50,2,"junk",60,3,"<i>it</i>",10]})"));
    // A server error for the first entry.
    radio.setResponse("/log/get/1-50", FakeResponse::error(500));
    // Two bytes in which the reader recognises nothing.
    radio.setResponse("/log/get/2-60", FakeResponse::bytes("xx", "application/octet-stream"));
    Tab tab;
    // A file log with one graph is loaded first, so the failures can be seen to keep it.
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    tab.check(0);
    const int count = tab.variables->count();
    QListWidget *tabList = tab.radioLogs(radio, 3);
    QVERIFY(tabList);
    // 50 shows as 0:05, and the markup shows as typed.
    QCOMPARE(tabList->item(0)->text(), QStringLiteral("<b>bold</b>  (0:05)"));

    // The click signal is emitted directly, with no mouse event.
    emit tabList->itemClicked(tabList->item(0));
    QTRY_VERIFY_WITH_TIMEOUT(
        tab.status->text().startsWith(QLatin1String("Failed to download log: ")), 10000);
    // Plain text, so an error message from the network is never read as markup.
    QCOMPARE(tab.status->textFormat(), Qt::PlainText);
    QCOMPARE(tab.variables->count(), count);
    QCOMPARE(tab.plot->graphCount(), 1);

    emit tabList->itemClicked(tabList->item(1));
    QTRY_COMPARE_WITH_TIMEOUT(tab.status->text(),
                              QStringLiteral("Failed to parse downloaded log: No recognized log "
                                             "entries found in file"),
                              10000);
    QCOMPARE(tab.variables->count(), count);
    // Saving still writes the file log's bytes, so the failed downloads did not replace them.
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("kept.log"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("kept.log"))), smallLog());
    // A name with markup from the radio is shown as typed.
    LogGenerator g;
    // A one-variable log for the third entry.
    g.tx(0, 50);
    // The answer for the third entry is set only now; the first two clicks never ask for it.
    radio.setResponse("/log/get/3-10", FakeResponse::bytes(g.bytes(), "application/octet-stream"));
    emit tabList->itemClicked(tabList->item(2));
    QTRY_COMPARE_WITH_TIMEOUT(tab.status->text(),
                              QStringLiteral("Loaded 1 variable(s) from <i>it</i>  (0:01)"), 10000);
    QCOMPARE(tab.variables->count(), 1);
}

void PlotWidgetTest::toggleChangesOnlyItsGraph_data()
{
    // Steps: "+r" checks row r, "-r" unchecks it, "zr" zooms the value axis of row r's
    // graph, "hr" highlights row r, "c" places the cursor. The last step is measured.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("sameGraphs"); // the graphs before the last step stay
    // There is no graph before the last step, so there is nothing to keep.
    QTest::newRow("first check") << "+1" << true;
    QTest::newRow("append below") << "+0 +1 +3" << true;
    // After a zoom, a highlight and a cursor, a new last graph still leaves the earlier ones in
    // place.
    QTest::newRow("append after a zoom") << "+0 +1 z1 h0 c +2" << true;
    QTest::newRow("uncheck the last") << "+0 +1 +2 +3 z2 h1 -3" << true;
    QTest::newRow("uncheck the only one") << "+2 z2 -2" << true;
    // A graph put above the others shifts them, so none of the earlier objects is kept.
    QTest::newRow("check above others") << "+1 +3 z3 +0" << false;
    QTest::newRow("uncheck the first") << "+0 +1 +2 z2 -0" << false;
    QTest::newRow("uncheck in the middle") << "+0 +1 +2 z2 -1" << false;
}

void PlotWidgetTest::toggleChangesOnlyItsGraph()
{
    QFETCH(QString, steps);
    QFETCH(bool, sameGraphs);
    // The same steps again in a tab whose plot draws its lines on the spot.
    Tab tab, onTheSpot;
    // This tab draws each change at once and the other draws in the background; their pictures
    // must match.
    onTheSpot.plot->setBackgroundDrawing(false);
    for (Tab *t : {&tab, &onTheSpot}) {
        t->show();
        // Both tabs get the same four variables, so every step has the same effect on each.
        t->widget.setVariables(toggleVariables());
    }
    // Each step is an op letter and a row number, as described in the _data rows.
    const QStringList list = steps.split(QLatin1Char(' '));
    // Guarded: a graph made anew may take the address of one deleted, as Release's allocator
    // does at once.
    QList<QPointer<QCPGraph>> before;
    for (int k = 0; k < list.size(); ++k) {
        const QChar op = list[k].at(0);
        // "c" has no number, so its row reads 0 and goes unused.
        const int row = list[k].mid(1).toInt();
        // The graphs are recorded just before the last step, to count how many survive it.
        if (k == list.size() - 1) {
            for (int i = 0; i < tab.plot->graphCount(); ++i)
                before << tab.plot->graph(i);
        }
        for (Tab *t : {&tab, &onTheSpot}) {
            if (op == QLatin1Char('+') || op == QLatin1Char('-')) {
                t->check(row, op == QLatin1Char('+'));
            } else if (op == QLatin1Char('z')) {
                for (int i = 0; i < t->plot->graphCount(); ++i) {
                    // The graph is found by name, the list row's text, since graph indexes shift
                    // with checks.
                    if (t->plot->graph(i)->name() == t->variables->item(row)->text())
                        t->plot->graph(i)->valueAxis()->scaleRange(0.5);
                }
            } else if (op == QLatin1Char('h')) {
                const QRect r = t->variables->visualItemRect(t->variables->item(row));
                // 60 px into the row lies on its text, not on its check box, so the press
                // highlights instead of toggling.
                QTest::mousePress(t->variables->viewport(), Qt::LeftButton, {},
                                  QPoint(r.left() + 60, r.center().y()));
                QTest::mouseRelease(t->variables->viewport(), Qt::LeftButton, {},
                                    QPoint(r.left() + 60, r.center().y()));
            } else {
                // 7.3 s lies inside the variables' 0 to 19.95 s.
                t->widget.updateCursor(7.3);
            }
        }
    }
    // Unchanged graphs are the very same objects only when the change was at the end.
    int kept = 0;
    // A graph counts as kept when its object is still alive and is still on the plot.
    for (const QPointer<QCPGraph> &g : before)
        kept += g && tab.plot->hasPlottable(g) ? 1 : 0;
    // For example, "+0 +1 +2 +3 z2 h1 -3" has 4 graphs before and 3 after, so 3 must be the same
    // objects; "uncheck the only one" keeps min(1, 0) = 0.
    const int expectKept = sameGraphs ? std::min(before.size(), tab.plot->graphCount()) : 0;
    QCOMPARE(kept, expectKept);

    // Drawn in the background: the picture drawn on the spot.
    QTRY_VERIFY(!tab.plot->isDrawingPending());
    // The picture drawn in the background equals the one drawn on the spot, pixel for pixel.
    QVERIFY(tab.plot->grab().toImage() == onTheSpot.plot->grab().toImage());

    // The full rebuild from here changes nothing more.
    const QStringList afterStep = plotState(tab);
    // A full rebuild after the step must give the same state, so the step's partial update left
    // nothing different.
    tab.widget.rebuildGraphs();
    QCOMPARE(afterStep, plotState(tab));
}

void PlotWidgetTest::loadingShowsStatusAndBusyBar()
{
    QTemporaryDir dir;
    const QString first = writeFile(dir.filePath(QStringLiteral("first.log")), smallLog());
    Tab tab;
    tab.show();
    // From the welcome card: the card says what is loading, with its busy bar.
    tab.widget.loadLogFile(first);
    // loadLogFile returns before the log is read, so loading is still under way here.
    QVERIFY(tab.widget.isLoading());
    QCOMPARE(tab.cardLoadingLabel()->text(), QStringLiteral("Loading first.log..."));
    QCOMPARE(tab.cardLoadingLabel()->textFormat(), Qt::PlainText);
    QVERIFY(tab.cardLoadingLabel()->isVisible());
    QVERIFY(tab.cardLoadingBar()->isVisible());
    QCOMPARE(tab.status->text(), QStringLiteral("Loading first.log..."));
    // The welcome card stays until the load ends.
    QCOMPARE(tab.stack->currentIndex(), 0);
    QTRY_VERIFY(!tab.widget.isLoading());
    QCOMPARE(tab.stack->currentIndex(), 1);
    // Once the load is done, the card's label and bar hide and the page switches.
    QVERIFY(tab.cardLoadingLabel()->isHidden());
    QVERIFY(tab.cardLoadingBar()->isHidden());
    QVERIFY(tab.busyBar()->isHidden());
    QVERIFY(tab.status->text().endsWith(QLatin1String(" variable(s) from first.log")));

    // On the content page: the status line and the panel's busy bar, and the log shown
    // stays usable meanwhile.
    const QString shownStatus = tab.status->text();
    // A missing file opened from the content page; its warning comes only when the load ends.
    const QString missing = dir.filePath(QStringLiteral("missing.log"));
    tab.widget.loadLogFile(missing);
    QCOMPARE(tab.status->text(), QStringLiteral("Loading missing.log..."));
    QVERIFY(tab.busyBar()->isVisible());
    // Checking a row of the shown log works while the other load is under way.
    tab.check(0);
    QCOMPARE(tab.plot->graphCount(), 1);
    // Created after the load started but before its warning, which QTRY_COMPARE waits for.
    WarningCatcher warning;
    QTRY_COMPARE(warning.text, QStringLiteral("Cannot open file: ") + missing);
    QVERIFY(!tab.widget.isLoading());
    QVERIFY(tab.busyBar()->isHidden());
    QCOMPARE(tab.status->text(), shownStatus); // a failed open puts the status back
    QCOMPARE(tab.plot->graphCount(), 1);
}

void PlotWidgetTest::openedLogEqualsSynchronousParse()
{
    QTemporaryDir dir;
    // A generated flight, parsed below in one call for comparison.
    const QByteArray bytes = LogGenerator::flight(30);
    Tab tab;
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("flight.log")), bytes)));
    QVector<LogVariable> expected;
    QString error;
    QVERIFY(LogReader::parseData(bytes, expected, error));
    QStringList shown;
    // The names the list should show: all but the "Varnek Quat " series.
    for (const LogVariable &v : expected) {
        if (!v.name.startsWith(QLatin1String("Varnek Quat ")))
            shown << v.name;
    }
    const QVector<LogVariable> &got = tab.widget.logVariables();
    QCOMPARE(got.size(), shown.size());
    for (const LogVariable &v : got) {
        // Matched by name, so the order of the tab's variables does not matter here.
        const auto same = std::find_if(expected.cbegin(), expected.cend(),
                                       [&v](const LogVariable &e) { return e.name == v.name; });
        QVERIFY2(same != expected.cend(), qPrintable(v.name));
        QCOMPARE(v.times, same->times);
        QCOMPARE(v.values, same->values);
        // Whether the times are sorted must carry over too.
        QCOMPARE(v.timesAscending, same->timesAscending);
    }
    QCOMPARE(tab.variables->count(), shown.size());
    // The list follows the parse order, without the hidden series.
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(tab.variables->item(i)->text(), shown[i]);
    // The status counts every parsed variable, hidden ones included.
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from flight.log").arg(expected.size()));
}

void PlotWidgetTest::secondOpenReplacesFirst()
{
    QTemporaryDir dir;
    const QString a = writeFile(dir.filePath(QStringLiteral("a.log")), smallLog());
    // Bytes different from a.log's, so the status and the saved file tell the two logs apart.
    const QByteArray bBytes = LogGenerator::flight(3);
    const QString b = writeFile(dir.filePath(QStringLiteral("b.log")), bBytes);
    Tab tab;
    tab.show();
    auto *loading = tab.widget.findChild<LogTabLoader *>();
    QSignalSpy loaded(loading, &LogTabLoader::loaded);
    // Counts the modals that the handler rejects; the count must stay 0.
    const auto modals = TestSupport::rejectAndCountNextModal(1000);
    // Opened one after another before any could finish: only the last is shown, and the
    // failure of the first is never told.
    tab.widget.loadLogFile(dir.filePath(QStringLiteral("missing.log")));
    // Started while the missing file's load is still under way.
    tab.widget.loadLogFile(a);
    tab.widget.loadLogFile(b);
    QTRY_VERIFY(!tab.widget.isLoading());
    // A short wait, so a late signal or box from a replaced load would still be counted.
    QTest::qWait(50);
    // Only the last of the three loads reports.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(*modals, 0);
    QVector<LogVariable> vars;
    QString error;
    QVERIFY(LogReader::parseData(bBytes, vars, error));
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from b.log").arg(vars.size()));
    QCOMPARE(tab.variables->count(), vars.size() - 4);
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("saved.log"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("saved.log"))), bBytes);
}

void PlotWidgetTest::newestOpenWins_data()
{
    // Each step: "file" opens b.log, "slow" and "fast" click a radio log whose answer comes
    // late or at once. The last one asked for is what the tab ends up showing.
    QTest::addColumn<QStringList>("steps");
    // Each row ends with a different kind of request overtaking another.
    QTest::newRow("file while a download is under way") << QStringList {"slow", "file"};
    QTest::newRow("download while a file is parsed") << QStringList {"file", "fast"};
    QTest::newRow("download while another is under way") << QStringList {"slow", "fast"};
    QTest::newRow("file, download, file") << QStringList {"file", "slow", "file"};
}

void PlotWidgetTest::newestOpenWins()
{
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    // Three different generated flights, so each source gives its own bytes.
    const QByteArray fileBytes = LogGenerator::flight(3);
    const QByteArray slowBytes = LogGenerator::flight(4);
    const QByteArray fastBytes = LogGenerator::flight(5);
    const QString file = writeFile(dir.filePath(QStringLiteral("b.log")), fileBytes);
    FakeRadio radio;
    QVERIFY(radio.listen());
    // Two complete entries: 7 "Slow" and 8 "Fast".
    radio.setResponse("/log/list", FakeResponse::json(R"({"list":[7,"Slow",600,8,"Fast",60]})"));
    // The slow answer comes 400 ms late, long enough for the next step to overtake it.
    radio.setResponse("/log/get/7-600",
                      FakeResponse::bytes(slowBytes, "application/octet-stream").delayed(400));
    radio.setResponse("/log/get/8-60", FakeResponse::bytes(fastBytes, "application/octet-stream"));
    Tab tab;
    tab.show();
    QListWidget *list = tab.radioLogs(radio, 2);
    QVERIFY(list);
    auto *loading = tab.widget.findChild<LogTabLoader *>();
    QSignalSpy loaded(loading, &LogTabLoader::loaded);
    const auto modals = TestSupport::rejectAndCountNextModal(1000);
    for (const QString &step : steps) {
        if (step == QLatin1String("file"))
            tab.widget.loadLogFile(file);
        else
            emit list->itemClicked(list->item(step == QLatin1String("slow") ? 0 : 1));
        // Every step starts loading at once and shows the busy bar.
        QVERIFY(tab.widget.isLoading());
        QVERIFY(!tab.busyBar()->isHidden());
    }
    // Busy until the last one is shown: a replaced download neither ends in a failure nor
    // comes back later.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.widget.isLoading(), 10000);
    // One loaded signal for all the steps, and no box.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(*modals, 0);
    QVERIFY(tab.busyBar()->isHidden());
    const QString last = steps.last();
    // The bytes of the last step's source, which saving must reproduce.
    const QByteArray &expected = last == QLatin1String("file")
        ? fileBytes
        : (last == QLatin1String("slow") ? slowBytes : fastBytes);
    // The label in the status: the file name, or the radio item's text.
    const QString label = last == QLatin1String("file")
        ? QStringLiteral("b.log")
        : list->item(last == QLatin1String("slow") ? 0 : 1)->text();
    QVector<LogVariable> vars;
    QString error;
    QVERIFY(LogReader::parseData(expected, vars, error));
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from %2").arg(vars.size()).arg(label));
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("saved.log"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("saved.log"))), expected);
}

void PlotWidgetTest::radioLostMidDownload()
{
    QTemporaryDir dir;
    FakeRadio radio;
    QVERIFY(radio.listen());
    radio.setResponse("/log/list", FakeResponse::json(R"({"list":[7,"Long",600]})"));
    // The radio never answers the download.
    radio.setResponse("/log/get/7-600", FakeResponse::hang());
    Tab tab;
    tab.show();
    // A log from a file stays shown throughout.
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    tab.check(0);
    const int count = tab.variables->count();
    QListWidget *tabList = tab.radioLogs(radio, 1);
    QVERIFY(tabList);
    emit tabList->itemClicked(tabList->item(0));
    QCOMPARE(tab.status->text(), QStringLiteral("Downloading log..."));
    QVERIFY(tab.widget.isLoading());
    QVERIFY(tab.busyBar()->isVisible());
    // Makes sure the request reached the radio before the radio goes away.
    QVERIFY(radio.waitForRequests("/log/get/7-600", 1, 10000));

    // The radio goes away in the middle of the download.
    radio.close();
    // The scanner also reports the radio gone, which clears the tab's list at once.
    emit tab.scanner.deviceNotFound();
    QCOMPARE(tabList->count(), 0);
    // The download ends in failure within 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        tab.status->text().startsWith(QLatin1String("Failed to download log: ")), 15000);
    QVERIFY(!tab.widget.isLoading());
    QVERIFY(tab.busyBar()->isHidden());
    QCOMPARE(tab.variables->count(), count);
    QCOMPARE(tab.plot->graphCount(), 1);
    // The bytes saved are still the file log's.
    QVERIFY(tab.widget.saveLogTo(dir.filePath(QStringLiteral("kept.log"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("kept.log"))), smallLog());
}

void PlotWidgetTest::hiddenTabFinishesLoading()
{
    QTemporaryDir dir;
    Tab tab;
    tab.show();
    QVERIFY(tab.open(writeFile(dir.filePath(QStringLiteral("a.log")), smallLog())));
    // Another page of the main window is shown while the next log loads.
    tab.widget.hide();
    // A different log from a.log's, loaded while the tab is hidden.
    const QByteArray bytes = LogGenerator::flight(2);
    // Started while the tab is hidden; it must finish without the tab being shown.
    tab.widget.loadLogFile(writeFile(dir.filePath(QStringLiteral("b.log")), bytes));
    QTRY_VERIFY(!tab.widget.isLoading());
    // Shown again, the tab displays the second log.
    tab.show();
    QVector<LogVariable> vars;
    QString error;
    QVERIFY(LogReader::parseData(bytes, vars, error));
    QCOMPARE(tab.status->text(),
             QStringLiteral("Loaded %1 variable(s) from b.log").arg(vars.size()));
    QCOMPARE(tab.variables->count(), vars.size() - 4);
    QVERIFY(tab.busyBar()->isHidden());
}

void PlotWidgetTest::screenshot()
{
    const QByteArray outDir = qgetenv("KELO_SCREENSHOT_DIR");
    // Skipped unless a folder is given.
    if (outDir.isEmpty())
        QSKIP("set KELO_SCREENSHOT_DIR to write the screenshot");
    // The program's dark palette, roughly, so the picture looks like the running tab.
    const QPalette oldPalette = QApplication::palette();
    // Copied from the current palette, so the roles not set here keep their values.
    QPalette dark = oldPalette;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Base, QColor(0x23, 0x23, 0x25));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xea, 0xea, 0xea));
    // Applies to the whole application until it is restored at the end.
    QApplication::setPalette(dark);
    QTemporaryDir dir;
    Tab tab;
    tab.widget.resize(1200, 800);
    const QString welcomePath
        = QString::fromLocal8Bit(outDir) + QStringLiteral("/logviewer-welcome.png");
    tab.show();
    // The welcome card, before any log is loaded.
    QVERIFY(tab.widget.grab().save(welcomePath));
    QVERIFY(
        tab.open(writeFile(dir.filePath(QStringLiteral("flight.log")), LogGenerator::flight(180))));
    tab.check(tab.row(QStringLiteral("Stick LV [%]")));
    tab.check(tab.row(QStringLiteral("ESC Batt Volt [V]")));
    tab.check(tab.row(QString::fromUtf8(u8"Varnek Pitch [\u00B0]")));
    // The same time as cursorText's first row, which reads 1:15.432.
    tab.widget.updateCursor(75.4321);
    QTest::qWait(100);
    // The picture is taken once background drawing is done.
    QTRY_VERIFY(!tab.plot->isDrawingPending());
    QVERIFY(
        tab.widget.grab().save(QString::fromLocal8Bit(outDir) + QStringLiteral("/logviewer.png")));
    QApplication::setPalette(oldPalette);
}

int main(int argc, char **argv)
{
    // Checked before any QApplication exists, so the child builds its own only after changing
    // user.
    if (qEnvironmentVariableIsSet("KELO_SAVE_AS_NOBODY"))
        return saveAsNobody(argc, argv);
    QApplication app(argc, argv);
    // A fixed 96 DPI, so fonts, and with them row heights and pixel positions, come out the same
    // on any screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PlotWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_plotwidget.moc"
