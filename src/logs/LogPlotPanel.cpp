/*
 * Keeps a checkable list of a log's variables in step with the graphs on a MultiAxisPlot.
 * setVariables fills the list, leaving out the four quaternion names, and resets the axis ranges.
 * Checking or unchecking an item reaches onItemChanged, which hands the row to the GraphStack with
 * addGraphFor as the way to build a graph. finishGraphs then restyles the empty main axis, refits
 * ranges, emits graphsChanged and replots. Each row's series is built on first use and cached
 * until the next setVariables, and a dashed vertical cursor line marks a key on the plot's cursor
 * layer.
 */
#include "LogPlotPanel.h"

#include "LogGraph.h"
#include "LogNames.h"
#include "MultiAxisPlot.h"
#include "PlotStyle.h"

#include <QListWidget>
#include <QSignalBlocker>

#include <qcustomplot.h>

namespace {

bool isChannelLabel(const QString &label)
{
    // For example "Channel 3 [%]" matches; fitRanges then pins such an axis to -100..100 instead
    // of the data's range.
    return label.startsWith(QLatin1String("Channel ")) && label.endsWith(QLatin1String(" [%]"));
}

// A check box toggled is one row to repaint. QListView lays out and repaints every row for
// any change of an item's data; a check state changes no row's size, so only the base
// item view's handling runs for it, which repaints the row alone.
class VariableList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles) override
    {
        // Only a change of the check state alone takes the lighter path; a change that also
        // carries other roles gets the full list handling.
        if (roles.size() == 1 && roles.first() == Qt::CheckStateRole)
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            QListWidget::dataChanged(topLeft, bottomRight, roles);
    }
};

} // namespace

LogPlotPanel::LogPlotPanel(MultiAxisPlot *plot, QListWidget *variableList,
                           const QColor &cursorColor, bool selectableGraphs, QObject *parent)
    : QObject(parent)
    , plotWidget(plot)
    , variableList(variableList)
    , selectableGraphs(selectableGraphs)
    , graphs(std::make_unique<GraphStack>(plot))
{
    // The cursor lives on the plot's buffered cursor layer, so moving it repaints only it.
    cursorLine = new QCPItemStraightLine(plot);
    cursorLine->setPen(QPen(cursorColor, 1, Qt::DashLine));
    for (QCPItemPosition *point : {cursorLine->point1, cursorLine->point2}) {
        // X in plot coordinates follows the key; Y as an axis-rect ratio of 0 to 1 spans the full
        // height whatever the value range.
        point->setTypeX(QCPItemPosition::ptPlotCoords);
        point->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    cursorLine->point1->setCoords(0, 0);
    cursorLine->point2->setCoords(0, 1);
    cursorLine->setLayer(plot->cursorLayer());
    cursorLine->setSelectable(false);
    cursorLine->setVisible(false);

    connect(variableList, &QListWidget::itemChanged, this, &LogPlotPanel::onItemChanged);
}

LogPlotPanel::~LogPlotPanel() = default;

QListWidget *LogPlotPanel::createVariableList(QWidget *parent)
{
    auto *list = new VariableList(parent);
    list->setObjectName(QStringLiteral("variableList"));
    list->setSpacing(3);
    QFont listFont = list->font();
    listFont.setPointSize(listFont.pointSize() + 2);
    list->setFont(listFont);
    return list;
}

bool LogPlotPanel::isListed(const QString &name)
{
    return name != QLatin1String(LogNames::VarnekQuatW)
        && name != QLatin1String(LogNames::VarnekQuatX)
        && name != QLatin1String(LogNames::VarnekQuatY)
        && name != QLatin1String(LogNames::VarnekQuatZ);
}

void LogPlotPanel::setVariables(const QVector<LogVariable> &vars)
{
    plotSeries.clear();
    listed.clear();
    for (const LogVariable &v : vars) {
        if (isListed(v.name))
            listed.append(v);
    }
    // A new log: its plot starts from the library's plain ranges, not the last log's, until
    // a variable is checked.
    const QCPRange fresh = PlotStyle::freshAxisRange(plotWidget);
    plotWidget->xAxis->setRange(fresh);
    plotWidget->yAxis->setRange(fresh);
    // Without the blocker, clearing and adding checkable items would emit itemChanged and run
    // onItemChanged against a list still being filled.
    const QSignalBlocker blocker(variableList);
    variableList->clear();
    for (const LogVariable &v : qAsConst(listed)) {
        auto *item = new QListWidgetItem(v.name, variableList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

QSharedPointer<const PlotSeries> LogPlotPanel::seriesFor(int row)
{
    // After setVariables clears the cache, the first call sizes it to listed with null entries;
    // row must lie within listed.
    if (plotSeries.size() != listed.size())
        plotSeries.resize(listed.size());
    if (!plotSeries[row])
        plotSeries[row] = PlotSeries::of(listed[row]);
    return plotSeries[row];
}

void LogPlotPanel::onItemChanged(QListWidgetItem *item)
{
    // The row comes from the list's own order, which matches listed because setVariables adds the
    // items in that order.
    graphs->toggle(variableList, variableList->row(item), listed.size(),
                   [this](int row) { addGraphFor(row); });
    finishGraphs();
}

void LogPlotPanel::rebuildGraphs()
{
    graphs->rebuild(variableList, listed.size(), [this](int row) { addGraphFor(row); });
    finishGraphs();
}

void LogPlotPanel::addGraphFor(int row)
{
    QCPAxis *axis = graphs->axisFor(row);
    const LogVariable &v = listed[row];
    const QColor color = PlotStyle::colorForIndex(row);
    axis->setLabel(v.name);
    PlotStyle::styleAxis(axis, color, axis == plotWidget->yAxis);
    LogGraph *graph = PlotStyle::addVariableGraph(plotWidget, axis, seriesFor(row), v.name, color);
    if (selectableGraphs) {
        graph->setSelectable(QCP::stWhole);
        graph->selectionDecorator()->setPen(QPen(PlotStyle::selectedColor(color), 3));
    } else {
        // A graph that cannot be selected also gets no decorator, so nothing draws it differently.
        graph->setSelectable(QCP::stNone);
        graph->setSelectionDecorator(nullptr);
    }
}

void LogPlotPanel::finishGraphs()
{
    const bool any = !graphs->isEmpty();
    // With no graph left, the main value axis drops the last variable's label and colour.
    if (!any) {
        plotWidget->yAxis->setLabel(QString());
        PlotStyle::styleAxis(plotWidget->yAxis, PlotStyle::AxisGrey, true);
    }
    plotWidget->legend->setVisible(any);
    fitRanges();
    emit graphsChanged();
    plotWidget->replot(QCustomPlot::rpRefreshHint);
}

void LogPlotPanel::fitRanges()
{
    // Runs before the channel override, so the rescale cannot undo the fixed percentage range.
    plotWidget->rescaleAxes();
    QVector<QCPAxis *> valueAxes {plotWidget->yAxis};
    valueAxes += graphs->extraAxes();
    for (QCPAxis *axis : qAsConst(valueAxes)) {
        if (isChannelLabel(axis->label()))
            axis->setRange(-100, 100);
    }
}

void LogPlotPanel::placeCursor(double key)
{
    // Only the key moves; the Y ratios stay 0 and 1 as set in the constructor.
    cursorLine->point1->setCoords(key, 0);
    cursorLine->point2->setCoords(key, 1);
    cursorLine->setVisible(true);
}

void LogPlotPanel::hideCursor()
{
    cursorLine->setVisible(false);
}
