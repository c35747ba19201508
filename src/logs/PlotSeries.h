#pragma once

#include "LogVariable.h"

#include <QSharedPointer>
#include <QVector>

#include <qcustomplot.h>

// One log variable made ready for plotting, once, and shared by every graph and tab that
// shows it. It holds the variable's own sample arrays (no copy, unless the stamps need
// sorting), a min/max summary of each block of samples, and the ranges a rescale or the
// value table asks for.
class PlotSeries
{
public:
    // The series of v, made on first use and shared while anyone holds it: the Log
    // Viewer and Replay showing the same log plot from one series. GUI thread only.
    static QSharedPointer<const PlotSeries> of(const LogVariable &v);

    // Samples per block of the summary.
    static constexpr int BlockSize = 64;

    int size() const { return count; }
    const double *times() const { return samples.times.constData(); }
    const double *values() const { return samples.values.constData(); }

    // The lowest and highest value of samples [first, end) as QCustomPlot's sampling finds
    // them going sample by sample from the first (NaN samples never win; a NaN first
    // sample gives NaN), from the block summary in far fewer steps.
    void minMax(int first, int end, double &lowest, double &highest) const;

    // QCustomPlot's ranges of the whole series (NaN values left out), as a rescale asks.
    QCPRange keyRange, valueRange;
    bool hasKeyRange = false, hasValueRange = false;
    // Lowest and highest finite value, for the value table.
    double finiteMin = 0, finiteMax = 0;
    bool hasFinite = false;

private:
    explicit PlotSeries(const LogVariable &v);

    LogVariable samples; // in time order; shares the log's arrays when they already are
    LogVariable source; // the arrays the series is found by, kept alive with it
    int count = 0;
    // Lowest and highest non-NaN value of each block (+inf and -inf for a block of NaN).
    QVector<double> blockMin, blockMax;
};
