/*
 * Tests the three LogSeries functions on small hand-built series: nearestIndex (on a bare time
 * array and on a LogVariable), valueAt, and inTimeOrder. The local series helper wraps times and
 * values in a LogVariable together with the flag that says whether the times ascend, and every
 * function under test reads that flag. The data-driven rows cover the edge cases: an empty series,
 * one sample, infinite keys, duplicate stamps, ties, times and values of different lengths, and
 * stamps out of order. The inTimeOrder tests also check that the sort is stable, that equal time
 * arrays share one sorted copy, and that a shorter value array gets its own order.
 */
#include "LogSeries.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Every series built here is named "A". The ascending flag must agree with the data: the rows with
// times out of order pass false, so that the functions under test search the whole array instead
// of assuming sorted times.
LogVariable series(const QVector<double> &times, const QVector<double> &values,
                   bool ascending = true)
{
    LogVariable v;
    v.name = QStringLiteral("A");
    v.times = times;
    v.values = values;
    v.timesAscending = ascending;
    return v;
}

} // namespace

class LogSeriesTest : public QObject
{
    Q_OBJECT
private slots:
    void nearestIndex_data();
    void nearestIndex();
    void valueAt_data();
    void valueAt();
    void inTimeOrder();
    void inTimeOrderSharesOneSortPerTimes();
    void inTimeOrderKeepsFileOrderOfEqualStamps();
    void inTimeOrderSortsEachLengthOnItsOwn();
};

// Each row gives a time array, a key, the ascending flag and the expected index. The index is -1
// when there are no samples at all.
void LogSeriesTest::nearestIndex_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<double>("key");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("index");
    const double inf = std::numeric_limits<double>::infinity();
    const QVector<double> t {0.0, 1.0, 2.0, 3.0};
    // 1.5 is 0.5 from both 1.0 and 2.0, and the tie goes to the later sample, index 2.
    QTest::newRow("exactly between: later") << t << 1.5 << true << 2;
    QTest::newRow("nearer the earlier") << t << 1.4 << true << 1;
    QTest::newRow("on a sample") << t << 2.0 << true << 2;
    QTest::newRow("on the first") << t << 0.0 << true << 0;
    QTest::newRow("on the last") << t << 3.0 << true << 3;
    QTest::newRow("before first") << t << -5.0 << true << 0;
    QTest::newRow("after last") << t << 99.0 << true << 3;
    // Infinite keys clamp to the first and last index just as finite keys outside the span do.
    QTest::newRow("far before first") << t << -inf << true << 0;
    QTest::newRow("far after last") << t << inf << true << 3;
    QTest::newRow("no samples") << QVector<double>() << 1.0 << true << -1;
    QTest::newRow("no samples, unordered") << QVector<double>() << 1.0 << false << -1;
    QTest::newRow("one sample") << QVector<double> {7.0} << 1.0 << true << 0;
    QTest::newRow("one sample, unordered") << QVector<double> {7.0} << 1.0 << false << 0;
    // A stamp two samples share: the first of them, as lower_bound finds it.
    QTest::newRow("duplicate stamp") << QVector<double> {0.0, 1.0, 1.0, 2.0} << 1.0 << true << 1;
    // 1.5 is equally far from stamp 1.0 (indices 1 and 2) and stamp 2.0 (index 3). The later stamp
    // wins, so the answer is 3.
    QTest::newRow("tie beside duplicates")
        << QVector<double> {0.0, 1.0, 1.0, 2.0} << 1.5 << true << 3;
    // Stamps out of order: searched in full, nearest in time wins, later time on a tie.
    QTest::newRow("unordered") << QVector<double> {3.0, 0.0, 2.0, 1.0} << 1.1 << false << 3;
    // 2.0 at index 0 and 1.0 at index 2 are both 0.5 from the key. The later time, 2.0, wins,
    // giving index 0.
    QTest::newRow("unordered tie") << QVector<double> {2.0, 0.0, 1.0} << 1.5 << false << 0;
    // Here the earlier stamp, 1.0, comes first in the array, and the later one at index 1 still
    // wins the tie. The outcome depends on time and not on position.
    QTest::newRow("unordered tie, later first")
        << QVector<double> {1.0, 2.0, 0.0} << 1.5 << false << 1;
    // The largest time, 3.0, sits at index 0, so a key past every stamp lands there.
    QTest::newRow("unordered after last") << QVector<double> {3.0, 0.0, 2.0} << 99.0 << false << 0;
    // The smallest time, 0.0, sits at index 1.
    QTest::newRow("unordered before first")
        << QVector<double> {3.0, 0.0, 2.0} << -5.0 << false << 1;
}

// Both overloads must give the same index. The LogVariable overload takes the ascending flag from
// the variable instead of from an argument.
void LogSeriesTest::nearestIndex()
{
    QFETCH(QVector<double>, times);
    QFETCH(double, key);
    QFETCH(bool, ascending);
    QFETCH(int, index);
    QCOMPARE(LogSeries::nearestIndex(times, key, ascending), index);
    // The values are all zero and only serve to make the series well formed: nearestIndex looks at
    // the times alone.
    QVector<double> values(times.size(), 0.0);
    QCOMPARE(LogSeries::nearestIndex(series(times, values, ascending), key), index);
}

void LogSeriesTest::valueAt_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    // Worked numbers: 1.5 lies halfway from (1, 10) to (2, 20), so it reads 15. 3.0 lies halfway
    // from (2, 30) to (4, 50), so it reads 40. Keys outside [1, 4] clamp to the end values.
    const QVector<double> t {1, 2, 2, 4};
    const QVector<double> y {10, 20, 30, 50};
    QTest::newRow("before first") << t << y << -3.0 << 10.0;
    QTest::newRow("at first") << t << y << 1.0 << 10.0;
    QTest::newRow("between") << t << y << 1.5 << 15.0;
    // Two samples share a stamp: at it the earlier one reads...
    QTest::newRow("at duplicate stamp") << t << y << 2.0 << 20.0;
    // ...and later positions interpolate from the later one.
    QTest::newRow("after duplicate") << t << y << 3.0 << 40.0;
    QTest::newRow("at last") << t << y << 4.0 << 50.0;
    QTest::newRow("after last") << t << y << 100.0 << 50.0;
    QTest::newRow("far before first") << t << y << -inf << 10.0;
    QTest::newRow("far after last") << t << y << inf << 50.0;
    // An empty series reads 0.0, and the finiteness check in valueAt requires it to be a plain
    // number.
    QTest::newRow("no samples") << QVector<double>() << QVector<double>() << 1.0 << 0.0;
    QTest::newRow("one sample") << QVector<double> {3} << QVector<double> {7} << 0.0 << 7.0;
    // Only the samples with both a time and a value count.
    QTest::newRow("more times than values")
        << QVector<double> {1, 2, 3} << QVector<double> {5, 6} << 9.0 << 6.0;
    QTest::newRow("more values than times")
        << QVector<double> {1, 2} << QVector<double> {5, 6, 7} << 9.0 << 6.0;
    // With every sample on stamp 2, a key on that stamp reads the first of them, 5.
    QTest::newRow("all on one stamp")
        << QVector<double> {2, 2, 2} << QVector<double> {5, 6, 7} << 2.0 << 5.0;
}

// These series are built with the default ascending flag, true, since every time table in
// valueAt_data is non-decreasing.
void LogSeriesTest::valueAt()
{
    QFETCH(QVector<double>, times);
    QFETCH(QVector<double>, values);
    QFETCH(double, t);
    QFETCH(double, expected);
    const double value = LogSeries::valueAt(series(times, values), t);
    // The result is checked for finiteness apart from the comparison. The rows with infinite keys
    // and the empty row must all produce a plain number.
    QVERIFY(std::isfinite(value));
    QCOMPARE(value, expected);
}

void LogSeriesTest::inTimeOrder()
{
    // A series that is already in order must come back with the same times and values.
    const LogVariable sorted = series({0, 1, 2}, {5, 6, 7});
    // Equal stamps keep their file order: 20 before 21.
    const LogVariable backwards = series({2, 1, 1, 0}, {30, 20, 21, 10}, false);
    const QVector<LogVariable> result = LogSeries::inTimeOrder({sorted, backwards});
    QCOMPARE(result.size(), 2);
    QCOMPARE(result[0].times, (QVector<double> {0, 1, 2}));
    QCOMPARE(result[0].values, (QVector<double> {5, 6, 7}));
    QCOMPARE(result[1].name, QStringLiteral("A"));
    QCOMPARE(result[1].times, (QVector<double> {0, 1, 1, 2}));
    QCOMPARE(result[1].values, (QVector<double> {10, 20, 21, 30}));
    // With the sorted result, 0.5 lies halfway from (0, 10) to (1, 20), so it reads 15.
    QCOMPARE(LogSeries::valueAt(result[1], 0.5), 15.0);
    // 1.9 is 0.1 from stamp 2, the last sample, at index 3, and 0.9 from stamp 1.
    QCOMPARE(LogSeries::nearestIndex(result[1], 1.9), 3);
    // An empty list of variables gives an empty result.
    QVERIFY(LogSeries::inTimeOrder({}).isEmpty());
}

// a and b are built from the same QVector, so they share one array of times. The fields that
// inTimeOrder does not reorder, name and allFinite, must come through unchanged.
void LogSeriesTest::inTimeOrderSharesOneSortPerTimes()
{
    const QVector<double> times {3, 1, 2};
    LogVariable a = series(times, {30, 10, 20}, false);
    LogVariable b = series(times, {-3, -1, -2}, false);
    b.name = QStringLiteral("B");
    b.allFinite = false;
    const QVector<LogVariable> result = LogSeries::inTimeOrder({a, b});
    QCOMPARE(result[0].values, (QVector<double> {10, 20, 30}));
    // Sorting times {3, 1, 2} moves the sample at index 1 first, then index 2, then index 0. b's
    // values follow the same permutation, giving -1, -2, -3.
    QCOMPARE(result[1].values, (QVector<double> {-1, -2, -3}));
    QCOMPARE(result[1].name, QStringLiteral("B"));
    QVERIFY(!result[1].allFinite);
    // One sorted copy of the shared times serves both.
    QCOMPARE(result[0].times.constData(), result[1].times.constData());
    QCOMPARE(result[1].times, (QVector<double> {1, 2, 3}));
}

// Enough samples that a sort which is not stable reorders equal stamps (a few are sorted by
// insertion, which keeps them): ten samples to a stamp, the stamps going backwards.
void LogSeriesTest::inTimeOrderKeepsFileOrderOfEqualStamps()
{
    QVector<double> times;
    QVector<double> values;
    // 200 samples: i / 10 gives runs of ten equal stamps, from 19 for i = 0..9 down to 0 for i =
    // 190..199.
    for (int i = 0; i < 200; ++i) {
        times.append(double(19 - i / 10));
        // Each value is its file index, so any reordering within a stamp shows up in the values.
        values.append(double(i));
    }
    const QVector<LogVariable> result = LogSeries::inTimeOrder({series(times, values, false)});
    QVector<double> expectedTimes;
    QVector<double> expectedValues;
    for (int stamp = 0; stamp < 20; ++stamp) {
        for (int k = 0; k < 10; ++k) {
            expectedTimes.append(double(stamp));
            // Stamp s held the file indices (19 - s) * 10 to (19 - s) * 10 + 9. For stamp 0 these
            // are 190 to 199, which must stay in that order.
            expectedValues.append(double((19 - stamp) * 10 + k));
        }
    }
    QCOMPARE(result[0].times, expectedTimes);
    QCOMPARE(result[0].values, expectedValues);
}

// Series over the same times may hold fewer values than times: each length gets its own order
// and sorted copy, the longer one first here.
void LogSeriesTest::inTimeOrderSortsEachLengthOnItsOwn()
{
    // The last two stamps, 5 and 4, are out of order. cut has only three values, so only its first
    // three times {1, 2, 3} count, and those are already in order.
    const QVector<double> times {1, 2, 3, 5, 4};
    LogVariable whole = series(times, {10, 20, 30, 50, 40}, false);
    LogVariable cut = series(times, {-1, -2, -3}, false);
    cut.name = QStringLiteral("B");
    const QVector<LogVariable> result = LogSeries::inTimeOrder({whole, cut});
    QCOMPARE(result[0].times, (QVector<double> {1, 2, 3, 4, 5}));
    QCOMPARE(result[0].values, (QVector<double> {10, 20, 30, 40, 50}));
    QCOMPARE(result[1].times, (QVector<double> {1, 2, 3}));
    QCOMPARE(result[1].values, (QVector<double> {-1, -2, -3}));
    // cut's times end at 3, so 5.0 lies past its last sample and clamps to -3.
    QCOMPARE(LogSeries::valueAt(result[1], 5.0), -3.0);
}

// The tests create no widgets, so no QApplication is needed.
QTEST_APPLESS_MAIN(LogSeriesTest)
#include "tst_logseries.moc"
