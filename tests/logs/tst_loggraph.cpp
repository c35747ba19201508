/*
 * Checks LogGraph, a QCPGraph subclass fed a shared PlotSeries, against QCustomPlot's own QCPGraph
 * drawing the same samples. The comparisons cover the computed polyline (bit for bit), rendered
 * pixels, hit tests, data access, and key and value ranges. Then it tests MultiAxisPlot's striped
 * drawing on threads: StripeRenderer::layout's stripe geometry, agreement with plain single-thread
 * drawing, and background drawing. In background mode the plot must keep showing the last whole
 * picture until new lines are ready, paint once, drop a change that was undone, and survive
 * deletion in mid-drawing. The generated() helper makes repeatable data of named shapes,
 * largestDifference measures pixel deviation, and TwoGraphs is the shared fixture for the
 * background tests.
 */
#include "LogGraph.h"
#include "MultiAxisPlot.h"
#include "StripeRenderer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// The line LogGraph draws, and the one QCustomPlot's own graph draws from the same samples.
class ProbeGraph : public LogGraph
{
public:
    using LogGraph::LogGraph;
    // Reads the points LogGraph would draw for its whole data range, so they can be compared with
    // the reference graph's points.
    QVector<QPointF> polyline() const { return lineFor(QCPDataRange(0, dataCount())); }
};

class ReferenceGraph : public QCPGraph
{
public:
    using QCPGraph::QCPGraph;
    // Runs QCPGraph::getLines over the whole data range. This is QCustomPlot's own pass from data
    // to pixel points, and the test treats it as the expected output.
    QVector<QPointF> polyline() const
    {
        QVector<QPointF> out;
        getLines(&out, QCPDataRange(0, dataCount()));
        return out;
    }
};

LogVariable series(QVector<double> times, QVector<double> values)
{
    LogVariable v;
    v.name = QStringLiteral("v");
    v.times = std::move(times);
    v.values = std::move(values);
    return v;
}

// n samples; kind picks the shape of the times and values.
LogVariable generated(const QString &kind, int n)
{
    // The fixed seed makes every call with the same kind and count produce identical samples.
    // Tests that build one plot per graph type, and the TwoGraphs fixtures, depend on this to
    // compare like with like.
    QRandomGenerator rng(7);
    QVector<double> t(n), y(n);
    double now = 0, walk = 0;
    for (int i = 0; i < n; ++i) {
        // "gaps": at the start of every 2003 samples, three samples each step 300 time units. All
        // the others step 0.02, so dense clusters alternate with lone far-apart samples.
        if (kind == QLatin1String("gaps"))
            now += (i % 2003 < 3) ? 300.0 : 0.02; // a few lone samples, pixels apart
        else if (kind == QLatin1String("long gaps")) // lines tens of pixels long, uneven
            now += (i % 20011 == 0) ? 350.0 + 97.0 * (i / 20011 % 5) : 0.002;
        else if (kind == QLatin1String("jitter"))
            now += 0.001 * rng.bounded(1, 40);
        else if (kind == QLatin1String("equal stamps"))
            now += (i % 3 == 0) ? 0.02 : 0.0;
        else
            now += 0.02;
        // "negative" shifts every time down by 500. With 100000 samples at 0.02 each, the times
        // run from about -500 to 1500.
        t[i] = now - (kind == QLatin1String("negative") ? 500.0 : 0.0);
        walk += rng.generateDouble() - 0.5;
        if (kind == QLatin1String("flat"))
            y[i] = 3.0;
        else if (kind == QLatin1String("nan") && (i % 3001 < 40 || i % 777 == 5))
            y[i] = std::nan("");
        else if (kind == QLatin1String("steps"))
            y[i] = double((i / 500) % 4);
        else
            y[i] = std::sin(i * 0.001) * 20 + walk + (i % 5000 == 0 ? 300 : 0);
    }
    return series(t, y);
}

// The largest difference of a colour channel between two pictures of the same size.
int largestDifference(const QImage &one, const QImage &other)
{
    int largest = 0;
    // The loop walks the size of the first image and compares only red, green and blue, ignoring
    // alpha. Both images must be at least that large.
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
            largest = std::max({largest, std::abs(a.red() - b.red()),
                                std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        }
    }
    return largest;
}

bool sameBits(double a, double b)
{
    // Comparing bit patterns makes NaN match NaN and tells -0 from +0. Ordinary == would fail on
    // the NaN points that both lines carry in the "nan" rows.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class LogGraphTest : public QObject
{
    Q_OBJECT
private slots:
    void linesMatchQCustomPlot_data();
    void linesMatchQCustomPlot();
    void drawnLikeQCustomPlot_data();
    void drawnLikeQCustomPlot();
    void stripesDrawLikeOneThread_data();
    void stripesDrawLikeOneThread();
    void stripesLeaveAloneWhatTheyCannotDraw_data();
    void stripesLeaveAloneWhatTheyCannotDraw();
    void stripeLayout_data();
    void stripeLayout();
    void backgroundDrawingShowsLastPicture_data();
    void backgroundDrawingShowsLastPicture();
    void backgroundDrawingPaintsOnce_data();
    void backgroundDrawingPaintsOnce();
    void changeUndoneWhileDrawing();
    void plotDeletedWhileDrawing();
    void hitTestLikeQCustomPlot();
    void summaryMinMaxMatchesScan();
    void rangesAsQCustomPlotComputesThem();
    void seriesSharedAndOrdered();
};

void LogGraphTest::linesMatchQCustomPlot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("fromFraction"); // the visible part of the time span
    QTest::addColumn<double>("toFraction");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("reversed"); // a reversed time axis takes QCustomPlot's own way
    // 200000 samples over 1400 pixels is about 140 per pixel, so both graphs reduce the data
    // before drawing.
    QTest::newRow("whole span") << "walk" << 200000 << 0.0 << 1.0 << 1400 << false;
    QTest::newRow("narrow plot") << "walk" << 200000 << 0.0 << 1.0 << 300 << false;
    QTest::newRow("zoomed in, edges mid-data") << "walk" << 200000 << 0.31 << 0.42 << 1400 << false;
    // The visible time range reaches 20% past each end of the data.
    QTest::newRow("beyond both ends") << "walk" << 50000 << -0.2 << 1.3 << 900 << false;
    // Clusters next to single samples: the first and last values of a cluster are added
    // where the line leaves or meets real samples.
    QTest::newRow("long pauses") << "gaps" << 200000 << 0.0 << 1.0 << 1400 << false;
    QTest::newRow("uneven steps") << "jitter" << 200000 << 0.1 << 0.9 << 1000 << false;
    QTest::newRow("equal stamps") << "equal stamps" << 120000 << 0.0 << 1.0 << 800 << false;
    QTest::newRow("negative times") << "negative" << 100000 << 0.0 << 1.0 << 1200 << false;
    QTest::newRow("flat values") << "flat" << 100000 << 0.0 << 1.0 << 1200 << false;
    QTest::newRow("steps") << "steps" << 100000 << 0.0 << 1.0 << 700 << false;
    // 300000 samples of steps with an uneven zoom, so the level changes fall at arbitrary pixel
    // positions.
    QTest::newRow("steps zoomed") << "steps" << 300000 << 0.1333 << 0.8333 << 1000 << false;
    // An all-zero attitude's pitch is NaN: never an extreme, but a cluster that starts
    // with it stays NaN, as QCustomPlot's pass leaves it.
    QTest::newRow("NaN samples") << "nan" << 100000 << 0.0 << 1.0 << 1000 << false;
    // Just two samples per pixel: the smallest density that is sampled at all.
    QTest::newRow("two per pixel") << "walk" << 2400 << 0.0 << 1.0 << 1200 << false;
    // 1500 samples over 1200 pixels is 1.25 per pixel, just below the two per pixel of the row
    // above.
    QTest::newRow("fewer than two per pixel") << "walk" << 1500 << 0.0 << 1.0 << 1200 << false;
    QTest::newRow("reversed time axis") << "walk" << 50000 << 0.0 << 1.0 << 1000 << true;
}

void LogGraphTest::linesMatchQCustomPlot()
{
    QFETCH(QString, kind);
    QFETCH(int, samples);
    QFETCH(double, fromFraction);
    QFETCH(double, toFraction);
    QFETCH(int, width);
    QFETCH(bool, reversed);
    QCustomPlot plot;
    plot.resize(width, 400);
    plot.show();
    // The plot must be shown and exposed so that the axis rect has its final size before pixel
    // coordinates are computed.
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const LogVariable v = generated(kind, samples);
    auto *graph = new ProbeGraph(plot.xAxis, plot.yAxis);
    graph->setSeries(PlotSeries::of(v));
    auto *reference = new ReferenceGraph(plot.xAxis, plot.yAxis);
    // The data is passed as already sorted, which holds for every generated kind, since time never
    // decreases.
    reference->setData(v.times, v.values, true);
    const double t0 = v.times.first(), span = v.times.last() - t0;
    // rescaleAxes fits the value axis to all the data first. Only the time axis is then narrowed
    // to the requested fraction.
    plot.rescaleAxes();
    plot.xAxis->setRange(t0 + span * fromFraction, t0 + span * toFraction);
    plot.xAxis->setRangeReversed(reversed);
    // The replot lays out the axes, so both polylines are computed against the same final pixel
    // geometry.
    plot.replot();

    const QVector<QPointF> fast = graph->polyline();
    const QVector<QPointF> expected = reference->polyline();
    // Without this check, two empty lines would pass the comparisons below.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(fast.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Coordinates must match to the bit. A failure prints 17 significant digits, enough to
        // show a difference in the last bit.
        if (!sameBits(fast[i].x(), expected[i].x()) || !sameBits(fast[i].y(), expected[i].y()))
            QFAIL(qPrintable(QStringLiteral("point %1: (%2, %3) instead of (%4, %5)")
                                 .arg(i)
                                 .arg(fast[i].x(), 0, 'g', 17)
                                 .arg(fast[i].y(), 0, 'g', 17)
                                 .arg(expected[i].x(), 0, 'g', 17)
                                 .arg(expected[i].y(), 0, 'g', 17)));
    }
}

void LogGraphTest::drawnLikeQCustomPlot_data()
{
    QTest::addColumn<bool>("onScreen"); // drawn by the widget's replot, stripes on threads
    QTest::newRow("to a pixmap") << false;
    QTest::newRow("on screen") << true;
}

// For each graph type, the plot is pictured unselected in the top half of a 1000x1000 image and
// fully selected in the bottom half. A second log graph on yAxis2 and a legend are included.
void LogGraphTest::drawnLikeQCustomPlot()
{
    QFETCH(bool, onScreen);
    // The same plot twice, one with each graph: the same pixels, selected or not.
    const LogVariable v = generated(QStringLiteral("walk"), 300000);
    const LogVariable w = generated(QStringLiteral("steps"), 300000);
    QImage images[2];
    for (int k = 0; k < 2; ++k) {
        MultiAxisPlot plot;
        plot.resize(1000, 500);
        // Both plots get the same hints, so that only the graph type differs between the two
        // passes.
        plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
        QCPGraph *graph = nullptr, *second = nullptr;
        if (k == 0) {
            auto *logGraph = new LogGraph(plot.xAxis, plot.yAxis);
            logGraph->setSeries(PlotSeries::of(v));
            graph = logGraph;
            auto *other = new LogGraph(plot.xAxis, plot.yAxis2);
            other->setSeries(PlotSeries::of(w));
            second = other;
        } else {
            graph = plot.addGraph();
            graph->setData(v.times, v.values, true);
            second = plot.addGraph(plot.xAxis, plot.yAxis2);
            second->setData(w.times, w.values, true);
        }
        second->setName(QStringLiteral("Steps"));
        second->setPen(QPen(QColor(0x50, 0xfa, 0x7b), 1.5));
        second->setAntialiased(false);
        graph->setName(QStringLiteral("Walk [m]"));
        graph->setPen(QPen(QColor(0x8b, 0xe9, 0xfd), 1.5));
        graph->setAntialiased(false);
        graph->setSelectable(QCP::stWhole);
        graph->selectionDecorator()->setPen(QPen(Qt::yellow, 3));
        plot.legend->setVisible(true);
        plot.rescaleAxes();
        // The visible time range covers samples 40000 to 250000, so data lies beyond both edges.
        plot.xAxis->setRange(v.times[40000], v.times[250000]);
        plot.yAxis2->setVisible(true);
        plot.yAxis2->rescale();
        // Off screen, toPixmap renders the plot. On screen, the widget is replotted and grabbed,
        // which goes through MultiAxisPlot's threaded stripes.
        const auto picture = [&plot, onScreen] {
            if (!onScreen)
                return plot.toPixmap(1000, 500);
            plot.replot();
            return plot.grab();
        };
        if (onScreen) {
            plot.show();
            if (!QTest::qWaitForWindowExposed(&plot))
                QFAIL("not shown");
        }
        QImage both(1000, 1000, QImage::Format_ARGB32);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, picture());
        // Selecting all the data makes the graph draw with its selection decorator's 3-pixel
        // yellow pen.
        graph->setSelection(QCPDataSelection(QCPDataRange(0, graph->dataCount())));
        painter.drawPixmap(0, 500, picture());
        images[k] = both;
    }
    if (!onScreen) {
        // Drawn to a pixmap, the two plots must be identical to the pixel.
        QVERIFY(images[0] == images[1]);
        return;
    }
    // On screen the graphs' smoothed edges are drawn apart and laid over the background,
    // which rounds a level or two differently from drawing on it.
    const int largest = largestDifference(images[0], images[1]);
    QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
}

void LogGraphTest::stripesDrawLikeOneThread_data()
{
    // The multi-axis plot draws its log graphs in vertical stripes on threads, each stripe
    // handed the part of the lines that reaches it; a plain QCustomPlot draws the same
    // graphs on the GUI thread. The same picture, seams and plot edges included: the
    // stripes' smoothed edges are laid over the background, which rounds a level or two
    // differently from drawing on it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("penWidth");
    QTest::addColumn<Qt::PenStyle>("penStyle");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<int>("maxDiff"); // colour levels
    // 200000 samples over 1000 pixels, with the two graphs on different value axes.
    QTest::newRow("dense") << "walk" << 1.5 << Qt::SolidLine << false << false << false << 2;
    QTest::newRow("lone samples across stripes")
        << "gaps" << 1.5 << Qt::SolidLine << false << false << false << 2;
    // Lines that cross a stripe's edge far from their ends: each stripe draws them from
    // its edge on.
    QTest::newRow("long lines across stripes")
        << "long gaps" << 1.5 << Qt::SolidLine << false << false << false << 2;
    QTest::newRow("NaN gaps") << "nan" << 1.5 << Qt::SolidLine << false << false << false << 2;
    QTest::newRow("steps, wide pen")
        << "steps" << 6.0 << Qt::SolidLine << false << false << false << 2;
    QTest::newRow("selected, wider pen")
        << "walk" << 1.5 << Qt::SolidLine << false << true << false << 2;
    QTest::newRow("dashed") << "gaps" << 1.5 << Qt::DashLine << false << false << false << 2;
    QTest::newRow("reversed time axis")
        << "gaps" << 1.5 << Qt::SolidLine << false << false << true << 2;
    // Drawn directly, not in stripes.
    QTest::newRow("antialiased") << "gaps" << 1.5 << Qt::SolidLine << true << false << false << 0;
}

// Three pictures: k == 0 is the striped plot drawn on the spot, k == 1 is a plain QCustomPlot, and
// k == 2 is the striped plot in background mode. The striped pictures must match the plain one
// within maxDiff, and the background one must match the on-the-spot one exactly.
void LogGraphTest::stripesDrawLikeOneThread()
{
    QFETCH(QString, kind);
    QFETCH(double, penWidth);
    QFETCH(Qt::PenStyle, penStyle);
    QFETCH(bool, antialiased);
    QFETCH(bool, selected);
    QFETCH(bool, reversed);
    QFETCH(int, maxDiff);
    const LogVariable v = generated(kind, 200000);
    const LogVariable w = generated(QStringLiteral("steps"), 150000);
    // Striped on the spot, plain, striped in the background by copies of the graphs.
    QImage images[3];
    for (int k = 0; k < 3; ++k) {
        MultiAxisPlot striped;
        QCustomPlot plain;
        // Both plots are constructed on every pass, but only the one chosen by k gets graphs and
        // is shown.
        QCustomPlot &plot = k == 1 ? plain : static_cast<QCustomPlot &>(striped);
        striped.setBackgroundDrawing(k == 2);
        plot.resize(1000, 500);
        plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
        auto *graph = new LogGraph(plot.xAxis, plot.yAxis);
        graph->setSeries(PlotSeries::of(v));
        graph->setPen(QPen(QBrush(QColor(0x8b, 0xe9, 0xfd)), penWidth, penStyle));
        graph->setAntialiased(antialiased);
        graph->setSelectable(QCP::stWhole);
        graph->selectionDecorator()->setPen(QPen(Qt::yellow, 3));
        auto *other = new LogGraph(plot.xAxis, plot.yAxis2);
        other->setSeries(PlotSeries::of(w));
        other->setPen(QPen(QColor(0x50, 0xfa, 0x7b), 1.5));
        other->setAntialiased(false);
        plot.rescaleAxes();
        // The visible time range covers samples 20000 to 180000 of the 200000.
        plot.xAxis->setRange(v.times[20000], v.times[180000]);
        plot.xAxis->setRangeReversed(reversed);
        plot.yAxis2->setVisible(true);
        plot.yAxis2->rescale();
        if (selected)
            graph->setSelection(QCPDataSelection(QCPDataRange(0, graph->dataCount())));
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        // A plain plot, or a striped one that never started drawing, reports nothing pending at
        // once. The background case waits here for its threads to finish.
        QTRY_VERIFY(!striped.isDrawingPending());
        images[k] = plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QCOMPARE(images[0].size(), images[1].size());
    const int largest = largestDifference(images[0], images[1]);
    QVERIFY2(largest <= maxDiff, qPrintable(QString::number(largest)));
    // Background drawing must produce exactly what on-the-spot striping produces.
    QVERIFY(images[2] == images[0]);
}

void LogGraphTest::stripesLeaveAloneWhatTheyCannotDraw_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("background");
    // The stripes cover the first graph's axis rect: a log graph in another one draws itself.
    QTest::newRow("log graph in a second axis rect") << "second rect" << false;
    QTest::newRow("log graph in a second axis rect, background") << "second rect" << true;
    // A plain graph between two log graphs on their layer: the one after it is drawn over it,
    // not into the stripes under it.
    QTest::newRow("plain graph between log graphs") << "plain between" << false;
    QTest::newRow("plain graph between log graphs, background") << "plain between" << true;
}

// Plots the striped renderer cannot draw in one go come out as a plain QCustomPlot draws them.
void LogGraphTest::stripesLeaveAloneWhatTheyCannotDraw()
{
    QFETCH(QString, layout);
    QFETCH(bool, background);
    const LogVariable v = generated(QStringLiteral("walk"), 100000);
    const LogVariable w = generated(QStringLiteral("steps"), 100000);
    QImage images[2];
    for (int k = 0; k < 2; ++k) {
        MultiAxisPlot striped;
        QCustomPlot plain;
        QCustomPlot &plot = k == 1 ? plain : static_cast<QCustomPlot &>(striped);
        striped.setBackgroundDrawing(background);
        plot.resize(900, 600);
        plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
        const auto add = [&plot](const LogVariable &series, QCPAxis *key, QCPAxis *value,
                                 const QColor &color) {
            auto *graph = new LogGraph(key, value);
            graph->setSeries(PlotSeries::of(series));
            graph->setPen(QPen(color, 1.5));
            graph->setAntialiased(false);
            key->rescale();
            value->rescale();
            return graph;
        };
        if (layout == QLatin1String("second rect")) {
            // Made first: an axis rect is a layerable of the graphs' layer too, and one made
            // between the graphs would end their run there.
            auto *rect = new QCPAxisRect(&plot);
            plot.plotLayout()->addElement(1, 0, rect);
            add(v, plot.xAxis, plot.yAxis, QColor(0x8b, 0xe9, 0xfd));
            add(w, rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft),
                QColor(0x50, 0xfa, 0x7b));
        } else {
            add(v, plot.xAxis, plot.yAxis, QColor(0x8b, 0xe9, 0xfd));
            // A plain 14-pixel red graph is added after the first log graph and before the second,
            // so it sits between them in the layer's drawing order.
            auto *wide = new QCPGraph(plot.xAxis, plot.yAxis);
            wide->setPen(QPen(QColor(0xff, 0x55, 0x55), 14));
            wide->setAntialiased(false);
            // These ranges are read after the first add has rescaled the axes, so the red line
            // runs diagonally corner to corner across the visible area.
            const QCPRange keys = plot.xAxis->range();
            const QCPRange values = plot.yAxis->range();
            wide->setData({keys.lower, keys.upper}, {values.lower, values.upper});
            auto *over = add(w, plot.xAxis, plot.yAxis2, QColor(0x50, 0xfa, 0x7b));
            // A 4-pixel pen on the graph drawn last makes its overlap with the red line easy to
            // see in the picture.
            over->setPen(QPen(QColor(0x50, 0xfa, 0x7b), 4));
            plot.yAxis2->setVisible(true);
        }
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        QTRY_VERIFY(!striped.isDrawingPending());
        images[k] = plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QCOMPARE(images[0].size(), images[1].size());
    const int largest = largestDifference(images[0], images[1]);
    QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
}

namespace {

// Two log graphs on two value axes, and a third one made but not added until asked.
struct TwoGraphs
{
    // The fixture owns the plot, and the plot owns the graphs. walk and steps point into it, and
    // steps is reset to null when that graph is removed.
    MultiAxisPlot plot;
    LogGraph *walk = nullptr, *steps = nullptr;

    explicit TwoGraphs(bool background)
    {
        // The data is static, so it is generated once and shared by every fixture. A background
        // plot and its on-the-spot counterpart therefore draw identical samples.
        static const LogVariable v = generated(QStringLiteral("walk"), 200000);
        static const LogVariable w = generated(QStringLiteral("steps"), 150000);
        plot.resize(900, 450);
        plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
        plot.setBackgroundDrawing(background);
        walk = add(v, plot.yAxis, QColor(0x8b, 0xe9, 0xfd));
        walk->setSelectable(QCP::stWhole);
        walk->selectionDecorator()->setPen(QPen(Qt::yellow, 3));
        steps = add(w, plot.yAxis2, QColor(0x50, 0xfa, 0x7b));
        plot.rescaleAxes();
        plot.yAxis2->setVisible(true);
    }
    LogGraph *add(const LogVariable &v, QCPAxis *axis, const QColor &color)
    {
        auto *graph = new LogGraph(plot.xAxis, axis);
        graph->setSeries(PlotSeries::of(v));
        graph->setPen(QPen(color, 1.5));
        graph->setAntialiased(false);
        return graph;
    }
    // One change of a kind; all of them, one after another, for "several".
    void change(const QString &kind)
    {
        if (kind == QLatin1String("range") || kind == QLatin1String("several"))
            plot.yAxis2->scaleRange(0.6);
        if (kind == QLatin1String("selection") || kind == QLatin1String("several"))
            walk->setSelection(QCPDataSelection(QCPDataRange(0, walk->dataCount())));
        if (kind == QLatin1String("graph removed") || kind == QLatin1String("several")) {
            plot.removeGraph(steps);
            // removeGraph deletes the graph, so the pointer is cleared.
            steps = nullptr;
        }
        if (kind == QLatin1String("time axis") || kind == QLatin1String("several"))
            plot.xAxis->setRange(plot.xAxis->range().lower, plot.xAxis->range().center());
        // Adding a graph is not part of "several". It rescales every axis afterwards so that the
        // new data is in view.
        if (kind == QLatin1String("graph added")) {
            static const LogVariable g = generated(QStringLiteral("gaps"), 100000);
            add(g, plot.yAxis2, QColor(0xff, 0x79, 0xc6));
            plot.rescaleAxes();
        }
    }
    QImage picture() { return plot.grab().toImage(); }
};

} // namespace

void LogGraphTest::stripeLayout_data()
{
    // The stripes the threads draw: side by side over the whole data area, never narrower
    // than about 64 pixels, each drawn 8 pixels wider where the area allows.
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("count");
    // 1001 pixels split among 8 threads gives stripes of about 125 pixels, well above 64, so there
    // is one stripe per thread.
    QTest::newRow("wide, 8 threads") << QRect(60, 9, 1001, 700) << 8 << 8;
    // 640 pixels allow at most ten stripes of 64, so 16 threads get 10 stripes.
    QTest::newRow("more threads than 64 px stripes") << QRect(60, 9, 640, 700) << 16 << 10;
    // 127 pixels cannot hold two 64-pixel stripes, so one stripe covers all of it.
    QTest::newRow("just under two stripes") << QRect(0, 0, 127, 50) << 8 << 1;
    QTest::newRow("narrower than a stripe") << QRect(5, 5, 20, 50) << 8 << 1;
    QTest::newRow("one pixel") << QRect(5, 5, 1, 1) << 8 << 1;
    QTest::newRow("one thread") << QRect(60, 9, 1001, 700) << 1 << 1;
    // A thread count of 0 still yields one stripe.
    QTest::newRow("no thread said") << QRect(60, 9, 1001, 700) << 0 << 1;
    // An empty clip, in either direction, gives no stripes.
    QTest::newRow("no width") << QRect(60, 9, 0, 700) << 8 << 0;
    QTest::newRow("no height") << QRect(60, 9, 500, 0) << 8 << 0;
}

void LogGraphTest::stripeLayout()
{
    QFETCH(QRect, clip);
    QFETCH(int, threads);
    QFETCH(int, count);
    // The last argument is the 8-pixel margin by which each stripe's drawn rect reaches past its
    // own rect.
    const QVector<StripeRenderer::Stripe> stripes = StripeRenderer::layout(clip, threads, 8);
    QCOMPARE(stripes.size(), count);
    int left = clip.left();
    for (const StripeRenderer::Stripe &stripe : stripes) {
        // Stripes must tile the clip left to right with no gap or overlap: each one starts at the
        // pixel after the previous one's right edge.
        QCOMPARE(stripe.rect.left(), left);
        QCOMPARE(stripe.rect.top(), clip.top());
        QCOMPARE(stripe.rect.height(), clip.height());
        // The 64-pixel minimum holds only when there are several stripes. A lone stripe may be as
        // narrow as the clip.
        QVERIFY(stripe.rect.width() >= (count > 1 ? 64 : 1));
        // The drawn rect is the stripe's rect widened by 8 on each side and clamped to the clip.
        // For the first stripe at x = 60, the left edge stays at max(60, 52) = 60.
        QCOMPARE(stripe.drawn,
                 QRect(QPoint(qMax(clip.left(), stripe.rect.left() - 8), clip.top()),
                       QPoint(qMin(clip.right(), stripe.rect.right() + 8), clip.bottom())));
        left = stripe.rect.right() + 1;
    }
    // The stripes together must reach exactly the clip's right edge.
    if (count > 0)
        QCOMPARE(left, clip.right() + 1);
}

void LogGraphTest::backgroundDrawingShowsLastPicture_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replotEach"); // "several": a replot after each change
    QTest::newRow("range") << "range" << false;
    QTest::newRow("selection") << "selection" << false;
    QTest::newRow("graph removed") << "graph removed" << false;
    QTest::newRow("time axis") << "time axis" << false;
    QTest::newRow("several, one replot") << "several" << false;
    QTest::newRow("several, replots while drawing") << "several" << true;
}

void LogGraphTest::backgroundDrawingShowsLastPicture()
{
    QFETCH(QString, kind);
    QFETCH(bool, replotEach);
    TwoGraphs background(true);
    background.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background.plot));
    background.plot.replot();
    // The first full picture is drawn and finished before the change is made, so that before holds
    // a complete picture.
    QTRY_VERIFY(!background.plot.isDrawingPending());
    const QImage before = background.picture();

    if (replotEach) {
        // Each change is replotted while the previous drawing is still running, so background
        // requests pile up.
        for (const char *k : {"range", "selection", "graph removed", "time axis"}) {
            background.change(k);
            background.plot.replot();
        }
    } else {
        background.change(kind);
        background.plot.replot();
    }
    // Until the lines are drawn, the last whole picture; then what a replot on the spot
    // draws in a plot alike.
    QVERIFY(background.plot.isDrawingPending());
    QVERIFY(background.picture() == before);
    QTRY_VERIFY(!background.plot.isDrawingPending());
    const QImage after = background.picture();

    // The reference plot draws on the spot. For "several", change applies the same four changes as
    // the loop above, in the same order, so both plots end in the same state.
    TwoGraphs onTheSpot(false);
    onTheSpot.change(kind);
    onTheSpot.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&onTheSpot.plot));
    onTheSpot.plot.replot();
    QVERIFY(!onTheSpot.plot.isDrawingPending());
    QVERIFY(after == onTheSpot.picture());
    // The change must actually alter the picture. Otherwise the equality checks above would prove
    // nothing.
    QVERIFY(after != before);
}

void LogGraphTest::backgroundDrawingPaintsOnce_data()
{
    // Reuses every row of the previous test and adds "graph added".
    backgroundDrawingShowsLastPicture_data();
    QTest::newRow("graph added") << "graph added" << false;
}

void LogGraphTest::backgroundDrawingPaintsOnce()
{
    // While the lines are drawn the plot shows the picture it shows already: painting it
    // again is work for nothing. The change is painted once, when its drawing is done.
    TestSupport::PaintWatch counter;
    QFETCH(QString, kind);
    QFETCH(bool, replotEach);
    TwoGraphs two(true);
    two.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&two.plot));
    two.plot.replot();
    QTRY_VERIFY(!two.plot.isDrawingPending());
    // Pending paint events from the first draw are delivered before the counter is installed, so
    // that only paints caused by the change are counted.
    QCoreApplication::processEvents();
    two.plot.installEventFilter(&counter);

    if (replotEach) {
        for (const char *k : {"range", "selection", "graph removed", "time axis"}) {
            two.change(k);
            two.plot.replot();
        }
    } else {
        two.change(kind);
        two.plot.replot();
    }
    QVERIFY(two.plot.isDrawingPending());
    QTRY_VERIFY(!two.plot.isDrawingPending());
    // QTRY_COMPARE waits for the single paint that shows the finished drawing.
    QTRY_COMPARE(counter.paints, 1);
    // Nothing more on its way.
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 1);
    two.plot.removeEventFilter(&counter);
    // What a replot on the spot draws.
    TwoGraphs onTheSpot(false);
    // The reference applies the same changes, one at a time, without a replot in between, and then
    // replots once.
    for (const QString &k : replotEach
             ? QStringList {"range", "selection", "graph removed", "time axis"}
             : QStringList {kind})
        onTheSpot.change(k);
    onTheSpot.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&onTheSpot.plot));
    onTheSpot.plot.replot();
    // The background plot's final picture must equal what drawing on the spot gives.
    QVERIFY(two.picture() == onTheSpot.picture());
}

void LogGraphTest::changeUndoneWhileDrawing()
{
    TwoGraphs two(true);
    two.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&two.plot));
    two.plot.replot();
    QTRY_VERIFY(!two.plot.isDrawingPending());
    const QImage before = two.picture();
    const QCPRange range = two.plot.yAxis2->range();
    // The value axis is zoomed and replotted so that a background drawing starts.
    two.plot.yAxis2->scaleRange(0.6);
    two.plot.replot();
    QVERIFY(two.plot.isDrawingPending());
    // The axis is put back to the range the shown picture was drawn with.
    two.plot.yAxis2->setRange(range);
    two.plot.replot();
    // Back to the picture shown: nothing left to draw.
    QVERIFY(!two.plot.isDrawingPending());
    QVERIFY(two.picture() == before);
}

void LogGraphTest::plotDeletedWhileDrawing()
{
    // The threads draw copies of the graphs: the graphs and the plot may go meanwhile.
    for (int k = 0; k < 3; ++k) {
        // Three variants: k == 0 deletes right after removing a graph, k == 1 also replots after
        // the removal, and k == 2 also delivers events before the delete. Each plot is deleted
        // while drawing is pending, and the test passes if nothing goes wrong.
        auto *two = new TwoGraphs(true);
        two->plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&two->plot));
        two->change(QStringLiteral("range"));
        two->plot.replot();
        QVERIFY(two->plot.isDrawingPending());
        two->plot.removeGraph(two->walk);
        if (k > 0)
            two->plot.replot();
        if (k > 1)
            QCoreApplication::processEvents();
        delete two;
    }
}

void LogGraphTest::hitTestLikeQCustomPlot()
{
    const LogVariable v = generated(QStringLiteral("walk"), 100000);
    QCustomPlot plot;
    plot.resize(900, 500);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    auto *graph = new LogGraph(plot.xAxis, plot.yAxis);
    graph->setSeries(PlotSeries::of(v));
    QCPGraph *reference = plot.addGraph();
    reference->setData(v.times, v.values, true);
    plot.rescaleAxes();
    // The view is narrowed to samples 1000 to 60000 of 100000, so hit tests meet data both inside
    // and outside the view.
    plot.xAxis->setRange(v.times[1000], v.times[60000]);
    plot.replot();
    QCOMPARE(graph->dataCount(), reference->dataCount());
    QRandomGenerator rng(11);
    const QRect area = plot.axisRect()->rect();
    // 200 random points inside the axis rect, with a fixed seed. Each must give the same distance
    // and the same selected data from both graphs.
    for (int k = 0; k < 200; ++k) {
        const QPointF pos(area.left() + rng.bounded(area.width()),
                          area.top() + rng.bounded(area.height()));
        QVariant detailsA, detailsB;
        QCOMPARE(graph->selectTest(pos, false, &detailsA),
                 reference->selectTest(pos, false, &detailsB));
        QCOMPARE(detailsA.value<QCPDataSelection>(), detailsB.value<QCPDataSelection>());
    }
    QCOMPARE(graph->selectTest(QPointF(2, 2), false), -1.0); // outside the axis rect
    const QRectF box(area.left() + 100, area.top() + 50, 200, 300);
    QCOMPARE(graph->selectTestRect(box, false), reference->selectTestRect(box, false));
    // The indices include the first sample, one inside, and the last one, 99999.
    for (int i : {0, 17, 99999}) {
        QCOMPARE(graph->dataPixelPosition(i), reference->dataPixelPosition(i));
        QCOMPARE(graph->dataMainKey(i), reference->dataMainKey(i));
        QCOMPARE(graph->dataMainValue(i), reference->dataMainValue(i));
    }
    // The keys lie before all data, on a sample, just past a sample, and beyond all data. Each is
    // tried with and without expanding to the neighbouring sample.
    for (double key : {-5.0, v.times[500], v.times[500] + 0.001, 1e9}) {
        for (bool expanded : {true, false}) {
            QCOMPARE(graph->findBegin(key, expanded), reference->findBegin(key, expanded));
            QCOMPARE(graph->findEnd(key, expanded), reference->findEnd(key, expanded));
        }
    }
}

void LogGraphTest::summaryMinMaxMatchesScan()
{
    const LogVariable v = generated(QStringLiteral("walk"), 10000);
    const QSharedPointer<const PlotSeries> s = PlotSeries::of(v);
    QRandomGenerator rng(3);
    for (int k = 0; k < 2000; ++k) {
        // a is drawn from 0 to 9998.
        const int a = rng.bounded(0, 9999);
        // bounded(0, 10000 - a) gives 0 to 9999 - a, so b runs from a + 1 to 10000. Every range
        // [a, b) holds at least one sample and may reach the end. For example, a = 9998 gives b of
        // 9999 or 10000.
        const int b = a + 1 + rng.bounded(0, 10000 - a - 1 + 1);
        double lo, hi;
        s->minMax(a, b, lo, hi);
        // A plain scan over the same half-open range is the reference. The walk data holds no NaN,
        // so minmax_element's comparisons are well defined.
        const auto [mn, mx] = std::minmax_element(v.values.cbegin() + a, v.values.cbegin() + b);
        QCOMPARE(lo, *mn);
        QCOMPARE(hi, *mx);
    }
}

void LogGraphTest::rangesAsQCustomPlotComputesThem()
{
    LogVariable v = generated(QStringLiteral("negative"), 30000);
    v.values[0] = std::nan(""); // the key range starts at the first sample with a value
    v.values[10] = std::nan("");
    // NaN values at index 10 and at the last sample test that the ranges skip gaps in the middle
    // and at the end as QCPGraph does.
    v.values[29999] = std::nan("");
    QCustomPlot plot;
    auto *logGraph = new LogGraph(plot.xAxis, plot.yAxis);
    logGraph->setSeries(PlotSeries::of(v));
    auto *plain = new QCPGraph(plot.xAxis, plot.yAxis2);
    plain->setData(v.times, v.values, true);
    const QCPRange part(v.times[100], v.times[200]);
    // Every sign domain must give the same found flag and the same range from both graphs.
    for (QCP::SignDomain domain : {QCP::sdBoth, QCP::sdNegative, QCP::sdPositive}) {
        bool found1 = false, found2 = false;
        const QCPRange k1 = logGraph->getKeyRange(found1, domain);
        const QCPRange k2 = plain->getKeyRange(found2, domain);
        QCOMPARE(found1, found2);
        QCOMPARE(k1, k2);
        // A default QCPRange, which QCustomPlot treats as no key restriction, and then only the
        // keys from sample 100 to sample 200.
        for (const QCPRange &keys : {QCPRange(), part}) {
            const QCPRange r1 = logGraph->getValueRange(found1, domain, keys);
            const QCPRange r2 = plain->getValueRange(found2, domain, keys);
            QCOMPARE(found1, found2);
            QCOMPARE(r1, r2);
        }
    }

    const QSharedPointer<const PlotSeries> s = logGraph->plotSeries();
    QVERIFY(s->hasFinite);
    // Seeds outside any data value, so the first finite sample sets both bounds.
    double lo = 1e300, hi = -1e300;
    for (double y : qAsConst(v.values)) {
        if (std::isfinite(y)) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    // finiteMin and finiteMax must equal the extremes of the finite values alone, with the three
    // NaN values left out.
    QCOMPARE(s->finiteMin, lo);
    QCOMPARE(s->finiteMax, hi);
}

void LogGraphTest::seriesSharedAndOrdered()
{
    const LogVariable v = generated(QStringLiteral("walk"), 1000);
    const QSharedPointer<const PlotSeries> a = PlotSeries::of(v);
    // No copy of samples already in time order.
    QCOMPARE(a->times(), v.times.constData());
    QCOMPARE(a->values(), v.values.constData());
    LogVariable copy = v; // shares the arrays, as both tabs' copies of a log do
    copy.name = QStringLiteral("other name");
    // A variable sharing the same arrays gets back the very same PlotSeries pointer, whatever its
    // name.
    QCOMPARE(PlotSeries::of(copy), a);
    // Fresh arrays with equal contents give a different PlotSeries. The match is made on shared
    // arrays, not on values.
    QVERIFY(PlotSeries::of(generated(QStringLiteral("walk"), 1000)) != a);

    // Stamps out of order are sorted; equal stamps keep their order.
    const LogVariable unordered = series({3, 1, 2, 1, 0}, {30, 10, 20, 11, 0});
    const QSharedPointer<const PlotSeries> s = PlotSeries::of(unordered);
    QVector<QPair<double, double>> points;
    for (int i = 0; i < s->size(); ++i)
        points.append({s->times()[i], s->values()[i]});
    // The two samples at time 1 keep their input order, 10 before 11.
    QCOMPARE(points, (QVector<QPair<double, double>> {{0, 0}, {1, 10}, {1, 11}, {2, 20}, {3, 30}}));
    QCOMPARE(s->finiteMin, 0.0);
    QCOMPARE(s->finiteMax, 30.0);
}

int main(int argc, char **argv)
{
    // A QApplication is needed because the tests show widgets and paint them, which rules out
    // QTEST_APPLESS_MAIN.
    QApplication app(argc, argv);
    LogGraphTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loggraph.moc"
