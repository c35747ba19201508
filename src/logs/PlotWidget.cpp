/*
 * The log viewing tab shows a welcome page until a log arrives, then a scrolling page with a
 * variable panel beside a plot and a min/max/cursor value table. A LogTabLoader reads a file or a
 * radio's log and emits loaded; onLogLoaded keeps the raw bytes for saving and hands the variables
 * to the LogPlotPanel. The panel builds the graphs and emits graphsChanged, which rebuilds the
 * table and clears any highlight. A click on the plot or an arrow key moves one cursor that feeds
 * the label, the panel's line and the table's last column. Selecting through a graph, the legend
 * or a list row highlights that name in all three views; tableRowVariable maps each table row to
 * its variable for both paths.
 */
#include "PlotWidget.h"

#include "FoldingRowLayout.h"
#include "LogGraph.h"
#include "LogPlotPanel.h"
#include "LogSeries.h"
#include "LogTabLoader.h"
#include "MultiAxisPlot.h"
#include "PageScrollArea.h"
#include "PlainMessageBox.h"
#include "PlotStyle.h"
#include "RadioScanner.h"
#include "SafeFileWriter.h"
#include "Theme.h"
#include "TimeAxisTicker.h"
#include "WelcomeScreenWidget.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Left of this offset inside a list row lies the check box.
constexpr int CheckBoxWidthPx = 26;

} // namespace

PlotWidget::PlotWidget(RadioScanner *scanner, QWidget *parent)
    : QWidget(parent)
{
    plot = new MultiAxisPlot(this);
    plot->setObjectName(QStringLiteral("plot"));
    // Graphs and legend entries can be clicked to select a variable; drag and wheel act on the
    // plot as a whole.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables
                          | QCP::iSelectLegend);
    plot->setFocusPolicy(Qt::StrongFocus);
    plot->setPlottingHints(plot->plottingHints() | QCP::phFastPolylines);
    // With many variables checked the lines take longer to draw than a window may stall.
    plot->setBackgroundDrawing(true);
    // A null vertical axis limits dragging and zooming to time, so the value axes keep the ranges
    // the panel fits.
    plot->axisRect()->setRangeDragAxes(plot->xAxis, nullptr);
    plot->axisRect()->setRangeZoomAxes(plot->xAxis, nullptr);
    timeTicker = QSharedPointer<TimeAxisTicker>::create();
    plot->xAxis->setTicker(timeTicker);
    plot->xAxis->setLabel(tr("Time [m:ss]"));
    plot->legend->setVisible(false);

    // The x position is a time key in plot coordinates and the y position a fraction of the axis
    // rect's height, so 0.02 sits just under the top; top-centre alignment centres the text on the
    // cursor line. It stays hidden until the first updateCursor.
    cursorLabel = new QCPItemText(plot);
    cursorLabel->position->setTypeX(QCPItemPosition::ptPlotCoords);
    cursorLabel->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    cursorLabel->position->setCoords(0, 0.02);
    cursorLabel->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    cursorLabel->setColor(QColor(Theme::Text));
    cursorLabel->setBrush(QBrush(Theme::withAlpha(Theme::Alternate, 235)));
    cursorLabel->setPen(QPen(QColor(QStringLiteral("#5a5a5e")), 1));
    cursorLabel->setPadding(QMargins(4, 2, 4, 2));
    cursorLabel->setLayer(plot->cursorLayer());
    cursorLabel->setSelectable(false);
    cursorLabel->setVisible(false);

    // The legend and the axis rect move with every layout.
    connect(plot, &QCustomPlot::afterLayout, this, [this]() {
        // The label's place depends on pixel positions of the legend and the axis rect, so it is
        // computed again after each layout, but only once a cursor exists, since cursorKey and
        // cursorLabelSize are set only then.
        if (hasCursor)
            placeCursorLabel();
    });
    connect(plot, &MultiAxisPlot::plotClicked, this, &PlotWidget::onPlotClicked);
    connect(plot, &MultiAxisPlot::arrowKeyPressed, this, &PlotWidget::onArrowKeyPressed);
    connect(plot, &QCustomPlot::selectionChangedByUser, this, &PlotWidget::onPlotSelectionChanged);

    PlotStyle::applyDarkTheme(plot, QColor(Theme::Text));

    auto *openButton = new QPushButton(tr("Open Log File..."), this);
    saveButton = new QPushButton(tr("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setEnabled(false);
    auto *resetButton = new QPushButton(tr("Reset View"), this);
    connect(openButton, &QPushButton::clicked, this, &PlotWidget::openLogFile);
    connect(saveButton, &QPushButton::clicked, this, &PlotWidget::saveLogFile);
    connect(resetButton, &QPushButton::clicked, this, &PlotWidget::resetView);

    auto *radioLogList = new QListWidget(this);
    radioLogList->setObjectName(QStringLiteral("radioLogList"));
    radioLogList->setMaximumHeight(120);
    radioLogList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    radioLogList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    radioLogList->hide();
    connect(radioLogList, &QListWidget::itemClicked, this, &PlotWidget::onLogItemClicked);

    QListWidget *variableList = LogPlotPanel::createVariableList(this);
    // The panel owns the variables, their graphs and the cursor line; this widget adds the value
    // table, the cursor label and the highlighting around it.
    panel = new LogPlotPanel(plot, variableList, QColor(Theme::Text), true, this);
    connect(panel, &LogPlotPanel::graphsChanged, this, [this]() {
        rebuildValueTable();
        // New graphs are never selected, so no highlight survives.
        highlight(QString());
    });
    // Presses on the list's rows are watched in eventFilter, so that clicking a name, not its
    // check box, highlights the variable.
    variableList->viewport()->installEventFilter(this);

    // Drawn above the panel's cursor line: last on their layer.
    cursorLabel->setLayer(plot->cursorLayer());

    auto *statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextFormat(Qt::PlainText); // log and file names come from outside
    statusLabel->setWordWrap(true);
    QProgressBar *busyBar = WelcomeScreenWidget::createBusyBar(this);

    auto *leftPanel = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(leftPanel);
    leftLayout->addWidget(radioLogList);
    leftLayout->addSpacing(6);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(openButton, 1);
    fileRow->addWidget(saveButton, 0);
    leftLayout->addLayout(fileRow);
    leftLayout->addWidget(resetButton);
    leftLayout->addWidget(new QLabel(tr("Variables:"), leftPanel));
    leftLayout->addWidget(variableList, 1);
    leftLayout->addWidget(statusLabel);
    leftLayout->addWidget(busyBar);
    // 240 wide, the names in full; wider only when a large font needs it for the buttons.
    const int leftWidth = qMax(240, leftPanel->minimumSizeHint().width());
    leftPanel->setMinimumWidth(leftWidth);

    valueTable = new QTableWidget(0, 4, this);
    valueTable->setObjectName(QStringLiteral("valueTable"));
    valueTable->setHorizontalHeaderLabels({tr("Variable"), tr("Min"), tr("Max"), tr("At Cursor")});
    valueTable->verticalHeader()->setVisible(false);
    valueTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    valueTable->setSelectionMode(QAbstractItemView::NoSelection);
    QHeaderView *header = valueTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The value columns are as wide as a value of seven characters or their heading ("At
    // Cursor"); the stretching name column keeps room for its own beside them (and a scroll
    // bar), so a narrow window cuts no heading.
    int tableWidth = header->sectionSizeHint(0) + 2 * valueTable->frameWidth()
        + valueTable->verticalScrollBar()->sizeHint().width();
    // Each value column gets the width of a seven-character sample value plus 16 pixels, or its
    // heading's hint when that is wider, and the sum sets the table's minimum width.
    const int valueWidth
        = valueTable->fontMetrics().horizontalAdvance(QStringLiteral("-1234.5")) + 16;
    for (int column = 1; column < valueTable->columnCount(); ++column) {
        const int width = qMax(valueWidth, header->sectionSizeHint(column));
        header->resizeSection(column, width);
        tableWidth += width;
    }
    valueTable->setMinimumWidth(tableWidth);
    valueTable->setMaximumHeight(170);

    // Where the window is too narrow for the panel beside the plot and its table, the panel
    // goes above them and the page scrolls up and down.
    auto *content = new QWidget(this);
    auto *contentLayout = new FoldingRowLayout(content);
    contentLayout->setFirstWidth(leftWidth);
    contentLayout->setRowGap(6);
    contentLayout->addWidget(leftPanel);
    auto *rightLayout = new QVBoxLayout;
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(plot, 1);
    rightLayout->addWidget(valueTable, 0);
    contentLayout->addLayout(rightLayout);
    // Below the panel, the plot keeps a readable height.
    plot->setMinimumHeight(200);

    welcome = new WelcomeScreenWidget(
        QStringLiteral(":/icons/tab-logviewer.svg"),
        tr("<span style='color:%1;'>View</span> your Log.").arg(Theme::Accent),
        tr("Open a stored flight log. Plot, zoom, and compare."),
        tr("Start Varnek Remote app from the Apps/Files menu on your Kelo radio, or open a saved "
           "log file above."),
        tr("Check the variables you want, then read the plot."), this);
    connect(welcome, &WelcomeScreenWidget::openLogFileClicked, this, &PlotWidget::openLogFile);
    connect(welcome, &WelcomeScreenWidget::logItemClicked, this, &PlotWidget::onLogItemClicked);

    // Connects to the scanner and takes its current radio, if any.
    loading = new LogTabLoader(scanner, radioLogList, welcome, statusLabel, busyBar, true, this);
    connect(loading, &LogTabLoader::loaded, this, &PlotWidget::onLogLoaded);
    connect(loading, &LogTabLoader::fileFailed, this,
            [this](const QString &error) { showWarning(tr("Open Log File"), error); });

    // Page 0 is the welcome screen and page 1 the scrolling content; setVariables and
    // prepareContentPage both rely on these indices.
    stack = new QStackedWidget(this);
    stack->addWidget(welcome);
    stack->addWidget(new PageScrollArea(content, stack));
    stack->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);
}

QColor PlotWidget::colorForIndex(int index)
{
    return PlotStyle::colorForIndex(index);
}

// The check ignores case, so "flight.LOG" is kept as it is, while "flight" becomes "flight.log"
// and "flight.txt" becomes "flight.txt.log".
QString PlotWidget::withLogSuffix(const QString &path)
{
    if (path.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
        return path;
    return path + QLatin1String(".log");
}

QString PlotWidget::valueText(double value)
{
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 1000 ? 0 : magnitude >= 100 ? 1 : magnitude >= 1 ? 2 : 3;
    return QString::number(value, 'f', decimals);
}

QString PlotWidget::cursorText(double key)
{
    // 64-bit milliseconds: a 32-bit count would wrap after 24.8 days.
    const double roundedMs = std::round(std::fabs(key) * 1000.0);
    // Magnitudes at or above 9e18 ms are clamped below the largest qint64 so the conversion cannot
    // overflow.
    const qint64 ms = roundedMs < 9.0e18 ? qint64(roundedMs) : qint64(9000000000000000000LL);
    return QStringLiteral("%1%2:%3.%4")
        .arg(key < 0 ? QStringLiteral("-") : QString())
        .arg(ms / 60000)
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void PlotWidget::showWarning(const QString &title, const QString &text)
{
    showPlainMessage(this, QMessageBox::Warning, title, text);
}

void PlotWidget::openLogFile()
{
    loading->askForFile(this);
}

void PlotWidget::loadLogFile(const QString &path)
{
    loading->loadFile(path);
}

bool PlotWidget::isLoading() const
{
    return loading->isLoading();
}

// shownLog is assigned only after setVariables, because setVariables resets it. The bytes are kept
// as they were received, so a save writes exactly the loaded log.
void PlotWidget::onLogLoaded(const LogLoader::Result &result)
{
    rawLogData = result.bytes;
    saveButton->setEnabled(true);
    setVariables(result.log->variables);
    shownLog = result.log;
    loading->setStatus(tr("Loaded %1 variable(s) from %2")
                           .arg(QString::number(result.log->variables.size()), result.label));
}

void PlotWidget::saveLogFile()
{
    // Nothing to save before a log loads, and a cancelled dialog gives an empty path.
    if (rawLogData.isEmpty())
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Log File"), tr("log.log"),
                                                      tr("Log Files (*.log)"));
    if (path.isEmpty())
        return;
    saveLogTo(path);
}

// Returns whether the log was written; a short write counts as a failure, is reported in a warning
// and leaves the status line unchanged.
bool PlotWidget::saveLogTo(const QString &chosenPath)
{
    if (rawLogData.isEmpty())
        return false;
    const QString path = withLogSuffix(chosenPath);
    // Written beside the target and renamed over it, so a failure leaves the old file whole.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(rawLogData) == rawLogData.size()
        && commitSaveFile(file);
    if (!ok) {
        showWarning(tr("Save Log File"), tr("Cannot write file: %1").arg(path));
        return false;
    }
    loading->setStatus(tr("Saved log to %1").arg(QFileInfo(path).fileName()));
    return true;
}

void PlotWidget::onLogItemClicked(QListWidgetItem *item)
{
    loading->downloadLog(item);
}

const QVector<LogVariable> &PlotWidget::logVariables() const
{
    return panel->variables();
}

// The flag makes the preparation run only on the first show, and the zero-delay timer runs it
// after this show event has finished.
void PlotWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!contentPagePrepared) {
        contentPagePrepared = true;
        QTimer::singleShot(0, this, &PlotWidget::prepareContentPage);
    }
}

// The first show of the plot's page lays it out and makes the plot's paint buffers: megabytes
// of fresh memory, tens of milliseconds where page faults are costly. Done once the tab is
// up, not when the first log opens. Shown and hidden again in one go, it never paints.
void PlotWidget::prepareContentPage()
{
    // Skipped if a log already switched to the content page, or if the tab was hidden again before
    // the timer fired.
    if (stack->currentIndex() != 0 || !isVisible())
        return;
    stack->setUpdatesEnabled(false);
    stack->setCurrentIndex(1);
    stack->setCurrentIndex(0);
    stack->setUpdatesEnabled(true);
}

// The old cursor key may lie outside the new log's time span, so the cursor, its line and its
// label are cleared before the graphs are rebuilt; only then does the content page come up.
void PlotWidget::setVariables(const QVector<LogVariable> &vars)
{
    shownLog.reset();
    panel->setVariables(vars);
    hasCursor = false;
    panel->hideCursor();
    cursorLabel->setVisible(false);
    rebuildGraphs();
    stack->setCurrentIndex(1);
}

void PlotWidget::rebuildGraphs()
{
    panel->rebuildGraphs();
}

// One row per entry of panel->graphRows(), each an index into the panel's variables;
// tableRowVariable records that index per row, so highlight and updateCursor can find a row's
// variable after the table is rebuilt.
void PlotWidget::rebuildValueTable()
{
    tableRowVariable.clear();
    valueTable->clearContents();
    const QVector<LogVariable> &variables = panel->variables();
    const QVector<int> &rows = panel->graphRows();
    valueTable->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        const int j = rows[row];
        auto *nameItem = new QTableWidgetItem(variables[j].name);
        nameItem->setForeground(colorForIndex(j));
        valueTable->setItem(row, 0, nameItem);

        // NaN samples (an all-zero attitude) neither win nor hide the range.
        QString minText = valueText(0);
        QString maxText = minText;
        if (!variables[j].values.isEmpty()) {
            // The panel's shared series already holds the finite range, so the table needs no pass
            // over the samples.
            const QSharedPointer<const PlotSeries> s = panel->seriesFor(j);
            minText = s->hasFinite ? valueText(s->finiteMin) : QStringLiteral("-");
            maxText = s->hasFinite ? valueText(s->finiteMax) : QStringLiteral("-");
        }
        valueTable->setItem(row, 1, new QTableWidgetItem(minText));
        valueTable->setItem(row, 2, new QTableWidgetItem(maxText));
        valueTable->setItem(row, 3, new QTableWidgetItem(QStringLiteral("-")));
        tableRowVariable.append(j);
    }
    // Laid out now: the layout Qt leaves for later repainted the whole table a second time,
    // just after the paint of its new rows.
    valueTable->doItemsLayout();
}

// Only a refresh replot is asked for here, since a selection changes the graphs' pens but not
// their data.
void PlotWidget::selectVariable(const QString &name)
{
    highlight(name);
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Graphs match by name, so an empty name deselects every graph and legend entry; a match selects
// the graph's whole data range so that all of it takes the selected style.
void PlotWidget::highlight(const QString &name)
{
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph *graph = plot->graph(i);
        const bool match = !name.isEmpty() && graph->name() == name;
        graph->setSelection(match ? QCPDataSelection(QCPDataRange(0, graph->dataCount()))
                                  : QCPDataSelection());
        if (QCPPlottableLegendItem *legendItem = plot->legend->itemWithPlottable(graph))
            legendItem->setSelected(match);
    }
    {
        QListWidget *variableList = panel->list();
        // The list's signals are blocked while fonts change, so slots connected to its item
        // changes do not see these font edits as user edits.
        const QSignalBlocker blocker(variableList);
        // Only the rows whose weight changes: setting a font, even the same one, makes the
        // list lay out and repaint all its rows.
        for (int i = 0; i < variableList->count(); ++i) {
            QListWidgetItem *item = variableList->item(i);
            QFont font = variableList->font();
            font.setWeight(item->text() == name ? QFont::Bold : QFont::Normal);
            if (item->font() != font)
                item->setFont(font);
        }
    }
    // Table rows are bounded by both the row count and tableRowVariable, and only cells whose
    // background differs are set again.
    const QBrush marked(Theme::withAlpha(Theme::Accent, 55));
    for (int row = 0; row < valueTable->rowCount() && row < tableRowVariable.size(); ++row) {
        const bool match = panel->variables()[tableRowVariable[row]].name == name;
        const QBrush background = match ? marked : QBrush();
        for (int col = 0; col < valueTable->columnCount(); ++col) {
            QTableWidgetItem *cell = valueTable->item(row, col);
            if (cell && cell->background() != background)
                cell->setBackground(background);
        }
    }
}

// A selected graph takes precedence over the legend; among legend items only plottable entries
// carry a name, and with nothing selected the empty name clears the highlight everywhere.
void PlotWidget::onPlotSelectionChanged()
{
    QString name;
    const QList<QCPGraph *> graphs = plot->selectedGraphs();
    if (!graphs.isEmpty()) {
        name = graphs.first()->name();
    } else {
        for (QCPAbstractLegendItem *item : plot->legend->selectedItems()) {
            if (auto *plottableItem = qobject_cast<QCPPlottableLegendItem *>(item)) {
                name = plottableItem->plottable()->name();
                break;
            }
        }
    }
    selectVariable(name);
}

// A press more than 26 pixels right of a row's left edge counts as a click on its name; presses on
// the check box are left alone. The event is never consumed, so the list still handles every press
// as usual.
bool PlotWidget::eventFilter(QObject *watched, QEvent *event)
{
    QListWidget *variableList = panel->list();
    if (watched == variableList->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->localPos().toPoint();
        if (QListWidgetItem *item = variableList->itemAt(pos)) {
            if (variableList->visualItemRect(item).left() + CheckBoxWidthPx < pos.x())
                selectVariable(item->text());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlotWidget::onPlotClicked(double key)
{
    updateCursor(key);
}

// At the top of the line, or just below the legend where it would cover the legend's names.
void PlotWidget::placeCursorLabel()
{
    double ratio = 0.02;
    const QRect area = plot->axisRect()->rect();
    if (plot->legend->visible() && area.height() > 0) {
        const int centre = qRound(plot->xAxis->coordToPixel(cursorKey));
        const QRect label(QPoint(centre - cursorLabelSize.width() / 2,
                                 area.top() + qRound(ratio * area.height())),
                          cursorLabelSize);
        const QRect legend = plot->legend->outerRect();
        if (label.intersects(legend))
            ratio = double(legend.bottom() + 4 - area.top()) / area.height();
    }
    cursorLabel->position->setCoords(cursorKey, ratio);
}

void PlotWidget::updateCursor(double key)
{
    // Non-finite keys are refused, so cursorText and the pixel conversions only ever see finite
    // times.
    if (!std::isfinite(key))
        return;
    cursorKey = key;
    hasCursor = true;
    panel->placeCursor(key);
    cursorLabel->setText(cursorText(key));
    // Measured once per text; every layout places the label again.
    const QMargins padding = cursorLabel->padding();
    // The size is measured before placeCursorLabel runs, since placement uses it to test for
    // overlap with the legend.
    cursorLabelSize = QFontMetrics(cursorLabel->font()).size(0, cursorLabel->text())
        + QSize(padding.left() + padding.right(), padding.top() + padding.bottom());
    placeCursorLabel();
    cursorLabel->setVisible(true);

    for (int row = 0; row < valueTable->rowCount() && row < tableRowVariable.size(); ++row) {
        const LogVariable &v = panel->variables()[tableRowVariable[row]];
        // A negative or out-of-range index leaves that row's cell showing its previous text.
        const int index = LogSeries::nearestIndex(v, key);
        QTableWidgetItem *cell = valueTable->item(row, 3);
        if (cell && index >= 0 && index < v.values.size())
            cell->setText(valueText(v.values[index]));
    }
    // Only the cursor layer is redrawn, so moving the cursor does not repaint the graphs.
    plot->replotCursorLayer();
}

void PlotWidget::onArrowKeyPressed(int direction)
{
    if (!hasCursor)
        return;
    // Without a cursor there is nothing to move; a zero-width axis rect would make the per-pixel
    // step infinite.
    const int width = plot->axisRect()->width();
    if (width <= 0)
        return;
    const double span = plot->xAxis->range().size();
    // Each press moves the cursor by three pixels' worth of time: a 60 s range over 600 pixels
    // gives 0.1 s per pixel, so a step of 0.3 s in the key's direction.
    updateCursor(cursorKey + direction * (span / width) * 3);
}

void PlotWidget::resetView()
{
    // The panel fits the axes to the data, and the replot shows the result.
    panel->fitRanges();
    plot->replot(QCustomPlot::rpRefreshHint);
}
