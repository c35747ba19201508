// The strip is driven by the scanner's signals and members alone; no request is sent.
#include "KeloResources.h"
#include "RadioScanner.h"
#include "RadioStatusBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QtMath>
#include <QtTest>

#include <cmath>

// Each test builds its own scanner and bar and sets the scanner's public members or emits its
// signals directly, then reads the bar's child widgets.
class RadioStatusBarTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { initKeloResources(); }
    void initialAndScanningTexts();
    void foundTextGrowsWithModelAndSerial();
    void radioTextsAreEscaped();
    void longRadioTextsCutForDisplay();
    void copyPutsRawSerialOnClipboard();
    void lossDuringSweepThenNotFound();
    void knownRadioAtConstruction();
    void spinnerTurns30DegreesPerTick();

private:
    // The bar is built after the scanner because members are constructed in declaration order and
    // the bar is handed the scanner's address.
    struct Strip
    {
        RadioScanner scanner;
        RadioStatusBar bar {&scanner};
        // findChildren returns children in creation order, so index 0 is taken as the icon label
        // and index 1 as the text label; this depends on the bar creating them in that order.
        QLabel *text() const { return bar.findChildren<QLabel *>().at(1); }
        QLabel *icon() const { return bar.findChildren<QLabel *>().at(0); }
        QToolButton *copy() const { return bar.findChild<QToolButton *>(); }
        QTimer *spinner() const { return bar.findChild<QTimer *>(); }
    };
};

void RadioStatusBarTest::initialAndScanningTexts()
{
    Strip s;
    // Before any signal the text is bold; once scanStarted arrives the same words are shown
    // without markup.
    QCOMPARE(s.text()->text(), QStringLiteral("<b>Scanning for Kelo radio...</b>"));
    QVERIFY(!s.spinner()->isActive());
    QVERIFY(s.copy()->isHidden());

    emit s.scanner.scanStarted();
    QCOMPARE(s.text()->text(), QStringLiteral("Scanning for Kelo radio..."));
    QVERIFY(s.spinner()->isActive());
    QCOMPARE(s.spinner()->interval(), 80);
    // QTRY gives the bar time to put a picture in the icon once the spinner runs.
    QTRY_VERIFY(!s.icon()->pixmap(Qt::ReturnByValue).isNull());

    emit s.scanner.deviceNotFound();
    QCOMPARE(s.text()->text(), QStringLiteral("Kelo radio not found"));
    QVERIFY(!s.spinner()->isActive());
    QVERIFY(s.icon()->pixmap(Qt::ReturnByValue).isNull());
}

void RadioStatusBarTest::foundTextGrowsWithModelAndSerial()
{
    Strip s;
    emit s.scanner.scanStarted();
    s.scanner.ip = QStringLiteral("192.168.1.20");
    // The network name is passed along with the signal but must never appear in the strip.
    s.scanner.networkName = QStringLiteral("never shown");
    emit s.scanner.deviceFound(s.scanner.ip, s.scanner.networkName, QString());
    QCOMPARE(s.text()->text(), QStringLiteral("RADIO: 192.168.1.20"));
    // AutoText with text that mightBeRichText rejects means the bare address is shown as plain
    // text.
    QCOMPARE(s.text()->textFormat(), Qt::AutoText);
    QVERIFY(!Qt::mightBeRichText(s.text()->text()));
    QVERIFY(!s.spinner()->isActive());

    s.scanner.modelName = QStringLiteral("M");
    emit s.scanner.deviceFound(s.scanner.ip, s.scanner.networkName, s.scanner.modelName);
    // The model joins the address with two non-breaking spaces and is bolded only once modelName
    // is non-empty; Copy stays hidden until a serial is known.
    QCOMPARE(s.text()->text(), QStringLiteral("RADIO: 192.168.1.20&nbsp;&nbsp;MODEL: <b>M</b>"));
    QVERIFY(s.copy()->isHidden());

    s.scanner.serial = QStringLiteral("12-AB-3-4-5-6");
    emit s.scanner.serialFound(s.scanner.serial);
    QCOMPARE(s.text()->text(),
             QStringLiteral("RADIO: 192.168.1.20&nbsp;&nbsp;MODEL: <b>M</b>"
                            "&nbsp;&nbsp;SERIAL: <b>12-AB-3-4-5-6</b>"));
    QVERIFY(!s.copy()->isHidden());
    QVERIFY(!s.text()->text().contains(QStringLiteral("never shown")));
}

void RadioStatusBarTest::radioTextsAreEscaped()
{
    Strip s;
    s.scanner.ip = QStringLiteral("10.0.0.2");
    // Only serialFound is emitted, yet the address and model appear, so the bar reads them from
    // the scanner's members; every markup character must come out as an entity.
    s.scanner.modelName = QStringLiteral("<img src=x>&<b>");
    s.scanner.serial = QStringLiteral("1-<i>-3-4-5-6");
    emit s.scanner.serialFound(s.scanner.serial);
    const QString text = s.text()->text();
    QVERIFY(text.contains(QStringLiteral("MODEL: <b>&lt;img src=x&gt;&amp;&lt;b&gt;</b>")));
    QVERIFY(text.contains(QStringLiteral("SERIAL: <b>1-&lt;i&gt;-3-4-5-6</b>")));
}

void RadioStatusBarTest::longRadioTextsCutForDisplay()
{
    Strip s;
    s.scanner.ip = QStringLiteral("10.0.0.2");
    // 1 << 20 is 1048576 characters; the expected text keeps 79 of them plus one ellipsis, 80
    // characters in all, and the 210-character serial is cut the same way.
    s.scanner.modelName = QString(1 << 20, QLatin1Char('m'));
    s.scanner.serial = QString(200, QLatin1Char('s')) + QStringLiteral("-2-3-4-5-6");
    emit s.scanner.serialFound(s.scanner.serial);
    const QString ellipsis(QChar(0x2026));
    QCOMPARE(s.text()->text(),
             QStringLiteral("RADIO: 10.0.0.2&nbsp;&nbsp;MODEL: <b>") + QString(79, QLatin1Char('m'))
                 + ellipsis + QStringLiteral("</b>&nbsp;&nbsp;SERIAL: <b>")
                 + QString(79, QLatin1Char('s')) + ellipsis + QStringLiteral("</b>"));
    // Copy still gives the whole serial.
    s.copy()->click();
    QCOMPARE(QApplication::clipboard()->text(), s.scanner.serial);
}

void RadioStatusBarTest::copyPutsRawSerialOnClipboard()
{
    Strip s;
    s.scanner.ip = QStringLiteral("10.0.0.2");
    s.scanner.serial = QStringLiteral("12-AB-<3>-4-5-6");
    emit s.scanner.serialFound(s.scanner.serial);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    s.copy()->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("12-AB-<3>-4-5-6"));
    QCOMPARE(s.copy()->text(), QStringLiteral("Copied!"));
    // The label still reads Copied! after 1.2 s and must be back to Copy within 2 s more, so it
    // reverts between about 1.2 s and 3.2 s after the click.
    QTest::qWait(1200);
    QCOMPARE(s.copy()->text(), QStringLiteral("Copied!"));
    QTRY_COMPARE_WITH_TIMEOUT(s.copy()->text(), QStringLiteral("Copy"), 2000);
}

void RadioStatusBarTest::lossDuringSweepThenNotFound()
{
    Strip s;
    s.scanner.ip = QStringLiteral("10.0.0.2");
    s.scanner.serial = QStringLiteral("1-2-3-4-5-6");
    emit s.scanner.serialFound(s.scanner.serial);
    QVERIFY(!s.copy()->isHidden());

    // The scanner forgets the radio and sweeps: Copy stays, but does nothing.
    s.scanner.ip.clear();
    s.scanner.serial.clear();
    emit s.scanner.scanStarted();
    QVERIFY(!s.copy()->isHidden());
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    s.copy()->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(s.copy()->text(), QStringLiteral("Copy"));

    emit s.scanner.deviceNotFound();
    QVERIFY(s.copy()->isHidden());
    QCOMPARE(s.text()->text(), QStringLiteral("Kelo radio not found"));
}

void RadioStatusBarTest::knownRadioAtConstruction()
{
    // The members are set before the bar exists, so the bar must read them when it is constructed;
    // with no serial there is no SERIAL part.
    RadioScanner scanner;
    scanner.ip = QStringLiteral("10.0.0.7");
    scanner.modelName = QStringLiteral("Glider");
    RadioStatusBar bar(&scanner);
    QCOMPARE(bar.findChildren<QLabel *>().at(1)->text(),
             QStringLiteral("RADIO: 10.0.0.7&nbsp;&nbsp;MODEL: <b>Glider</b>"));
}

// Where the spinner's arc points, in degrees clockwise from the x axis around the
// picture's centre: the alpha-weighted mean direction of its pixels.
static double arcDirection(const QImage &picture)
{
    // Converting first gives pixel() a format from which qAlpha reads real alpha.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // Offsets are measured from each pixel's centre; image y grows downward, so a positive
            // angle turns clockwise on screen. Pixels only to the right give 0 degrees, only below
            // give 90.
            sx += alpha * (x + 0.5 - image.width() / 2.0);
            sy += alpha * (y + 0.5 - image.height() / 2.0);
        }
    }
    return qRadiansToDegrees(std::atan2(sy, sx));
}

static double turnBetween(double from, double to)
{
    // fmod keeps the sign of to - from, so the two corrections bring it into (-180, 180]: from 350
    // to 10 gives -340, then +20.
    double d = std::fmod(to - from, 360.0);
    if (d <= -180)
        d += 360;
    if (d > 180)
        d -= 360;
    return d;
}

// Each 80 ms tick turns the arc 30 degrees clockwise, starting from the picture as drawn:
// twelve different frames, then the first again. The measured direction is good to a few
// degrees (the turned picture is whole pixels), the repeat after twelve ticks is exact.
void RadioStatusBarTest::spinnerTurns30DegreesPerTick()
{
    Strip s;
    QList<QImage> frames;
    connect(s.spinner(), &QTimer::timeout, &s.bar,
            [&]() { frames.append(s.icon()->pixmap(Qt::ReturnByValue).toImage()); });
    emit s.scanner.scanStarted();
    // Thirteen frames are twelve distinct turns plus the first one repeated.
    QTRY_VERIFY(frames.size() >= 13);

    for (int i = 1; i < 12; ++i)
        QVERIFY2(frames.at(i) != frames.at(0), qPrintable(QString::number(i)));
    QCOMPARE(frames.at(12), frames.at(0));

    // The unturned arc is rendered from the resource into a 14 by 14 picture, so the first tick's
    // frame should lie 30 degrees beyond it.
    QImage drawn(14, 14, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        QSvgRenderer(QStringLiteral(":/icons/spinner.svg")).render(&painter);
    }
    double previous = arcDirection(drawn);
    for (int i = 0; i < 12; ++i) {
        const double now = arcDirection(frames.at(i));
        const double step = turnBetween(previous, now);
        // 20 to 40 degrees allows for the rounding of a picture turned in whole pixels.
        QVERIFY2(step >= 20 && step <= 40,
                 qPrintable(QStringLiteral("tick %1 turned %2 degrees").arg(i + 1).arg(step)));
        previous = now;
    }
}

// QTEST_MAIN creates a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(RadioStatusBarTest)
#include "tst_radiostatusbar.moc"
