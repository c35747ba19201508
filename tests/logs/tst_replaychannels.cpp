/*
 * Checks ReplayChannels, which finds known channels among a log's named series by name and reads
 * them at a replay time. index and indexOf give positions in the vector handed to setVariables.
 * valueAt interpolates one channel, and duration gives the replay length. figureText,
 * leftStickText and rightStickText format readings for display. Every test builds its series with
 * var, loads them with setVariables and queries the result; each later setVariables call replaces
 * the whole mapping. Data-driven tests pair a _data slot, whose rows QFETCH reads, with its test
 * slot.
 */
#include "LogNames.h"
#include "ReplayChannels.h"

#include <QtTest>

#include <limits>

namespace {

// Leaves timesAscending at its default; tests whose stamps go backwards set it to false themselves
// before loading.
LogVariable var(const char *name, const QVector<double> &times, const QVector<double> &values)
{
    LogVariable v;
    v.name = QString::fromUtf8(name);
    v.times = times;
    v.values = values;
    return v;
}

// Every channel the figures read, over 0..10 s.
QVector<LogVariable> fullLog()
{
    // Two samples per series, so at t=5 each reading is the midpoint: voltage 23.7, current 20.0,
    // power 23.7 × 20 = 474.0, RPM 1500.5, elevator 0.0, vibration 40.5.
    return {var(LogNames::EscBattVolt, {0, 10}, {25.2, 22.2}),
            var(LogNames::EscBattCurr, {0, 10}, {10.0, 30.0}),
            var(LogNames::VarnekRpm, {0, 10}, {1000, 2001}),
            var(LogNames::VarnekElevator, {0, 10}, {-300.0, 300.0}),
            var(LogNames::VarnekAileron, {0, 10}, {0.04, 0.04}),
            var(LogNames::VarnekRudder, {0, 10}, {-12.34, -12.34}),
            var(LogNames::VarnekVibLevel, {0, 10}, {40, 41})};
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a whole log as one column of figures_data.
Q_DECLARE_METATYPE(QVector<LogVariable>)

class ReplayChannelsTest : public QObject
{
    Q_OBJECT
private slots:
    void channelsByName();
    void lengthIgnoresInfiniteStamps();
    void figures_data();
    void figures();
    void sticks_data();
    void sticks();
    void roundHalfUp_data();
    void roundHalfUp();
};

void ReplayChannelsTest::channelsByName()
{
    ReplayChannels channels;
    // A fresh object has no channels: every index is -1, the length is 0 and there are no sticks.
    QCOMPARE(channels.index(ReplayChannels::StickLV), -1);
    QCOMPARE(channels.duration(), 0.0);
    QVERIFY(!channels.hasSticks());

    // Out of time order on purpose: the channels read the sorted series.
    LogVariable alt = var(LogNames::VarnekAlt, {4, 2, 6}, {40, 20, 60});
    // False makes setVariables sort the series by time, carrying each value with its stamp.
    // {4,2,6}/{40,20,60} becomes {2,4,6}/{20,40,60}, so t=3 reads halfway between 20 and 40,
    // giving 30.
    alt.timesAscending = false;
    // Indices are positions in this vector, so the unknown "Other" still takes 0 and shifts the
    // rest. The length, 12, is StickRH's last stamp, the latest of all the series.
    channels.setVariables({var("Other", {0, 3}, {1, 2}), alt,
                           var(LogNames::StickRH, {0, 12}, {0, 100}),
                           var(LogNames::VarnekQuatW, {0}, {1})});
    QCOMPARE(channels.index(ReplayChannels::Altitude), 1);
    QCOMPARE(channels.index(ReplayChannels::StickRH), 2);
    QCOMPARE(channels.index(ReplayChannels::QuatW), 3);
    QCOMPARE(channels.index(ReplayChannels::QuatX), -1);
    QCOMPARE(channels.index(ReplayChannels::StickLV), -1);
    QCOMPARE(channels.indexOf(QStringLiteral("Other")), 0);
    QCOMPARE(channels.indexOf(QStringLiteral("Missing")), -1);
    // One stick channel out of four is enough for hasSticks.
    QVERIFY(channels.hasSticks());
    QCOMPARE(channels.duration(), 12.0);
    QCOMPARE(channels.variables().at(1).times, (QVector<double> {2, 4, 6}));
    QCOMPARE(channels.valueAt(ReplayChannels::Altitude, 3.0), 30.0);
    // A channel absent from the log and an index outside the channel list both read 0.
    QCOMPARE(channels.valueAt(ReplayChannels::StickLV, 3.0), 0.0);
    QCOMPARE(channels.valueAt(-1, 3.0), 0.0);
    QCOMPARE(channels.valueAt(99, 3.0), 0.0);
    // Without all four components the attitude is the identity.
    QCOMPARE(channels.rawQuaternion(0.0), QQuaternion());

    // A later log finds its own channels, and none left of the one before.
    channels.setVariables({var(LogNames::StickLV, {0, 1}, {0, 0})});
    // Positions come from the new vector alone: StickLV moves to 0, and the channels of the
    // previous log drop to -1.
    QCOMPARE(channels.index(ReplayChannels::StickLV), 0);
    QCOMPARE(channels.index(ReplayChannels::Altitude), -1);
    QCOMPARE(channels.index(ReplayChannels::StickRH), -1);
    QCOMPARE(channels.duration(), 1.0);
}

// The replay runs to the last finite stamp: a series ending in +inf adds nothing to its length.
void ReplayChannelsTest::lengthIgnoresInfiniteStamps()
{
    // In the first log, alt's last stamp is +inf, so even its finite 4 counts for nothing and
    // StickRH's 3 sets the length. In the second log no series ends on a finite stamp, giving 0.
    const double inf = std::numeric_limits<double>::infinity();
    ReplayChannels channels;
    channels.setVariables({var(LogNames::VarnekAlt, {0, 4, inf}, {1, 2, 3}),
                           var(LogNames::StickRH, {0, 3}, {0, 100})});
    QCOMPARE(channels.duration(), 3.0);
    channels.setVariables({var(LogNames::VarnekAlt, {inf}, {1})});
    QCOMPARE(channels.duration(), 0.0);
}

void ReplayChannelsTest::figures_data()
{
    QTest::addColumn<QVector<LogVariable>>("log");
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("figure");
    QTest::addColumn<QString>("text"); // empty: the figure is not shown

    // Every row reads its figure at t=5, the midpoint of the 0..10 s series, unless the row says
    // otherwise.
    const QVector<LogVariable> full = fullLog();
    QTest::newRow("voltage") << full << 5.0 << int(ReplayChannels::VoltageFigure)
                             << QStringLiteral("Voltage: 23.7 V");
    QTest::newRow("current") << full << 5.0 << int(ReplayChannels::CurrentFigure)
                             << QStringLiteral("Current: 20.0 A");
    QTest::newRow("power") << full << 5.0 << int(ReplayChannels::PowerFigure)
                           << QStringLiteral("Power: 474.0 W");
    // 1500.5 and 40.5 round upward.
    QTest::newRow("rpm") << full << 5.0 << int(ReplayChannels::RpmFigure)
                         << QStringLiteral("RPM: 1501");
    QTest::newRow("elevator") << full << 5.0 << int(ReplayChannels::ElevatorFigure)
                              << QString::fromUtf8("Elevator: 0.0 °/s");
    QTest::newRow("aileron") << full << 5.0 << int(ReplayChannels::AileronFigure)
                             << QString::fromUtf8("Aileron: 0.0 °/s");
    QTest::newRow("rudder") << full << 5.0 << int(ReplayChannels::RudderFigure)
                            << QString::fromUtf8("Rudder: -12.3 °/s");
    QTest::newRow("vibration") << full << 5.0 << int(ReplayChannels::VibrationFigure)
                               << QStringLiteral("Vibration: 41 %");
    // Outside the stamps the value holds at the nearest end sample: 25.2 before the log, 22.2
    // after it.
    QTest::newRow("voltage before the log")
        << full << -1.0 << int(ReplayChannels::VoltageFigure) << QStringLiteral("Voltage: 25.2 V");
    QTest::newRow("voltage after the log")
        << full << 99.0 << int(ReplayChannels::VoltageFigure) << QStringLiteral("Voltage: 22.2 V");

    const QVector<LogVariable> both {var(LogNames::VarnekRpm, {0}, {1111}),
                                     var(LogNames::EscRpm, {0}, {2222})};
    // With both RPM sources present the ESC one is read: 2222, not 1111.
    QTest::newRow("rpm prefers the ESC")
        << both << 0.0 << int(ReplayChannels::RpmFigure) << QStringLiteral("RPM: 2222");
    const QVector<LogVariable> escOnly {var(LogNames::EscRpm, {0}, {3333})};
    QTest::newRow("rpm of the ESC alone")
        << escOnly << 0.0 << int(ReplayChannels::RpmFigure) << QStringLiteral("RPM: 3333");

    const QVector<LogVariable> voltOnly {var(LogNames::EscBattVolt, {0}, {12.0})};
    // Voltage alone shows voltage, while power, which needs both voltage and current, stays hidden
    // with no text.
    QTest::newRow("power needs the current")
        << voltOnly << 0.0 << int(ReplayChannels::PowerFigure) << QString();
    QTest::newRow("voltage alone") << voltOnly << 0.0 << int(ReplayChannels::VoltageFigure)
                                   << QStringLiteral("Voltage: 12.0 V");
    QTest::newRow("no current") << voltOnly << 0.0 << int(ReplayChannels::CurrentFigure)
                                << QString();
    QTest::newRow("no rpm") << voltOnly << 0.0 << int(ReplayChannels::RpmFigure) << QString();
    QTest::newRow("no vibration") << voltOnly << 0.0 << int(ReplayChannels::VibrationFigure)
                                  << QString();
    QTest::newRow("empty log") << QVector<LogVariable>() << 0.0
                               << int(ReplayChannels::VoltageFigure) << QString();
    // A channel without samples is still the log's: it reads 0.
    const QVector<LogVariable> emptySeries {var(LogNames::VarnekRudder, {}, {})};
    QTest::newRow("channel without samples")
        << emptySeries << 3.0 << int(ReplayChannels::RudderFigure)
        << QString::fromUtf8("Rudder: 0.0 °/s");
}

void ReplayChannelsTest::figures()
{
    QFETCH(QVector<LogVariable>, log);
    QFETCH(double, t);
    QFETCH(int, figure);
    QFETCH(QString, text);
    ReplayChannels channels;
    channels.setVariables(log);
    // Rows keep the figure as an int; it is cast back to the enum here.
    const auto f = ReplayChannels::Figure(figure);
    // shows and figureText must agree: a figure is shown exactly when it has a text.
    QCOMPARE(channels.shows(f), !text.isEmpty());
    QCOMPARE(channels.figureText(f, t), text);
}

void ReplayChannelsTest::sticks_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // LH -0.5 .. 0.5, LV -100 .. 100 over 0..10 s; RH constant 49.5; no RV.
    QTest::newRow("start") << 0.0 << QString::fromUtf8("Stick LH 0 · Stick LV -100")
                           << QString::fromUtf8("Stick RH 50 · Stick RV 0");
    // At t=0 LH is -0.5, which rounds half up to 0; at t=10 its 0.5 becomes 1. RH's 49.5 always
    // shows 50, and RV, with no series, reads 0.
    QTest::newRow("middle") << 5.0 << QString::fromUtf8("Stick LH 0 · Stick LV 0")
                            << QString::fromUtf8("Stick RH 50 · Stick RV 0");
    QTest::newRow("end") << 10.0 << QString::fromUtf8("Stick LH 1 · Stick LV 100")
                         << QString::fromUtf8("Stick RH 50 · Stick RV 0");
}

void ReplayChannelsTest::sticks()
{
    QFETCH(double, t);
    QFETCH(QString, left);
    QFETCH(QString, right);
    ReplayChannels channels;
    // No StickRV series is given, so the right stick text shows RV at its default of 0.
    channels.setVariables({var(LogNames::StickLH, {0, 10}, {-0.5, 0.5}),
                           var(LogNames::StickLV, {0, 10}, {-100, 100}),
                           var(LogNames::StickRH, {0, 10}, {49.5, 49.5})});
    QCOMPARE(channels.leftStickText(t), left);
    QCOMPARE(channels.rightStickText(t), right);
}

void ReplayChannelsTest::roundHalfUp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    // Halves go toward +infinity, not away from zero: -0.5 gives 0 and -1.5 gives -1.
    QTest::newRow("minus half") << -0.5 << qint64(0);
    QTest::newRow("half") << 0.5 << qint64(1);
    QTest::newRow("minus one and a half") << -1.5 << qint64(-1);
    QTest::newRow("below half") << 2.49 << qint64(2);
    // NaN and infinity give 0. Finite values too large for qint64 come out as
    // ±9000000000000000000, as the last two rows expect.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << qint64(0);
    QTest::newRow("huge") << 1e300 << qint64(9000000000000000000LL);
    QTest::newRow("huge negative") << -1e300 << qint64(-9000000000000000000LL);
}

void ReplayChannelsTest::roundHalfUp()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(ReplayChannels::roundHalfUp(value), rounded);
}

// Creates no QApplication, since these tests show no widgets.
QTEST_APPLESS_MAIN(ReplayChannelsTest)
#include "tst_replaychannels.moc"
