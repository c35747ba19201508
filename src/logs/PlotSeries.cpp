#include "PlotSeries.h"

#include <QHash>
#include <QWeakPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

struct SeriesKey
{
    const double *times, *values;
    int size;
    bool operator==(const SeriesKey &o) const
    {
        return times == o.times && values == o.values && size == o.size;
    }
};

uint qHash(const SeriesKey &k, uint seed = 0)
{
    return ::qHash(quintptr(k.times), seed) ^ ::qHash(quintptr(k.values), seed) ^ uint(k.size);
}

// The series made so far, by the sample arrays they were made from. A series keeps its
// arrays alive, so an entry's address cannot be reused by other samples while it lives.
QHash<SeriesKey, QWeakPointer<const PlotSeries>> &madeSeries()
{
    static QHash<SeriesKey, QWeakPointer<const PlotSeries>> made;
    return made;
}

} // namespace

QSharedPointer<const PlotSeries> PlotSeries::of(const LogVariable &v)
{
    const SeriesKey key {v.times.constData(), v.values.constData(),
                         std::min(v.times.size(), v.values.size())};
    QHash<SeriesKey, QWeakPointer<const PlotSeries>> &made = madeSeries();
    if (QSharedPointer<const PlotSeries> existing = made.value(key).toStrongRef())
        return existing;
    for (auto it = made.begin(); it != made.end();) {
        if (it.value().isNull())
            it = made.erase(it);
        else
            ++it;
    }
    QSharedPointer<const PlotSeries> series(new PlotSeries(v));
    made.insert(key, series);
    return series;
}

PlotSeries::PlotSeries(const LogVariable &v)
    : source(v)
{
    count = std::min(v.times.size(), v.values.size());
    samples.name = v.name;
    samples.times = v.times;
    samples.values = v.values;
    if (!std::is_sorted(v.times.cbegin(), v.times.cbegin() + count)) {
        // Stable, so samples with equal stamps keep their file order.
        QVector<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&v](int a, int b) { return v.times[a] < v.times[b]; });
        samples.times.resize(count);
        samples.values.resize(count);
        for (int i = 0; i < count; ++i) {
            samples.times[i] = v.times[order[i]];
            samples.values[i] = v.values[order[i]];
        }
    }
    if (count == 0)
        return;

    const double *t = times(), *y = values();
    const int blocks = (count + BlockSize - 1) / BlockSize;
    blockMin.resize(blocks);
    blockMax.resize(blocks);
    const double inf = std::numeric_limits<double>::infinity();
    for (int b = 0; b < blocks; ++b) {
        // Comparisons with NaN are false, so NaN samples never enter a block's extremes.
        double lo = inf, hi = -inf;
        for (int i = b * BlockSize, end = std::min(i + BlockSize, count); i < end; ++i) {
            lo = y[i] < lo ? y[i] : lo;
            hi = y[i] > hi ? y[i] : hi;
        }
        blockMin[b] = lo;
        blockMax[b] = hi;
    }

    int first = 0, last = count - 1;
    while (first < count && std::isnan(y[first]))
        ++first;
    while (last >= 0 && std::isnan(y[last]))
        --last;
    hasKeyRange = hasValueRange = first < count;
    if (!hasValueRange)
        return;
    keyRange = QCPRange(t[first], t[last]);
    minMax(first, count, valueRange.lower, valueRange.upper);

    if (std::isfinite(valueRange.lower) && std::isfinite(valueRange.upper)) {
        finiteMin = valueRange.lower;
        finiteMax = valueRange.upper;
        hasFinite = true;
        return;
    }
    double lo = inf, hi = -inf;
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(y[i])) {
            lo = std::min(lo, y[i]);
            hi = std::max(hi, y[i]);
        }
    }
    hasFinite = lo <= hi;
    if (hasFinite) {
        finiteMin = lo;
        finiteMax = hi;
    }
}

void PlotSeries::minMax(int first, int end, double &lowest, double &highest) const
{
    const double *y = values();
    double lo = y[first], hi = lo;
    // Without branches: a sample below the lowest cannot be above the highest, and NaN
    // compares false either way, so this is the sample-by-sample pass's result. Two chains
    // of comparisons run side by side (equal values are equal whichever wins).
    const auto scan = [&lo, &hi, y](int from, int to) {
        double lo2 = lo, hi2 = hi;
        int i = from;
        for (; i + 1 < to; i += 2) {
            lo = y[i] < lo ? y[i] : lo;
            hi = y[i] > hi ? y[i] : hi;
            lo2 = y[i + 1] < lo2 ? y[i + 1] : lo2;
            hi2 = y[i + 1] > hi2 ? y[i + 1] : hi2;
        }
        if (i < to) {
            lo = y[i] < lo ? y[i] : lo;
            hi = y[i] > hi ? y[i] : hi;
        }
        lo = lo2 < lo ? lo2 : lo;
        hi = hi2 > hi ? hi2 : hi;
    };
    if (end - first <= 2 * BlockSize) {
        scan(first + 1, end);
    } else {
        const int firstBlock = (first + BlockSize) / BlockSize, endBlock = end / BlockSize;
        scan(first + 1, firstBlock * BlockSize);
        const double *bMin = blockMin.constData(), *bMax = blockMax.constData();
        for (int b = firstBlock; b < endBlock; ++b) {
            lo = bMin[b] < lo ? bMin[b] : lo;
            hi = bMax[b] > hi ? bMax[b] : hi;
        }
        scan(endBlock * BlockSize, end);
    }
    lowest = lo;
    highest = hi;
}
