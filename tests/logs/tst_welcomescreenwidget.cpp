/*
 * A Qt Test suite that builds a WelcomeScreenWidget from an icon path, a rich-text title, a
 * subtitle and two step texts, then checks it through child widgets found by their text or object
 * name. Most tests show the widget and wait for it to be exposed. They judge layout and colour by
 * grabbing pixels, so they need a display platform that renders. The placeholder label and logList
 * trade visibility through setRadioLogsAvailable, and clicks on the list and the open button are
 * observed with QSignalSpy.
 */
#include "KeloResources.h"
#include "Theme.h"
#include "WelcomeScreenWidget.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets QListWidgetItem pointers be stored in QVariant, so spy arguments can be read back with
// value<QListWidgetItem *>() in clicksBecomeSignals.
Q_DECLARE_METATYPE(QListWidgetItem *)

class WelcomeScreenWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Loads the resources so the ":/icons/..." paths resolve when cards are built.
        initKeloResources();
        // Runtime registration of the pointer type, which QSignalSpy needs to record the
        // logItemClicked argument.
        qRegisterMetaType<QListWidgetItem *>();
    }
    void placeholderFirstWhateverTheListHolds();
    void availabilityIgnoresListContent();
    void clicksBecomeSignals();
    void primaryStyleIsExact();
    void cardStaysNarrowAndCentred();
    void titleIsRichTextOtherTextsPlain();
    void stepTextsStartLevelWithTheirNumbers();
};

// Shared fixture. The title carries a coloured span so titleIsRichTextOtherTextsPlain can count
// blue pixels, and the first step holds markup to show that step labels print it literally. The
// caller owns the returned widget.
static WelcomeScreenWidget *makeCard(QWidget *parent = nullptr)
{
    return new WelcomeScreenWidget(
        QStringLiteral(":/icons/tab-logviewer.svg"),
        QStringLiteral("<span style='color:#0a84ff;'>View</span> your Log."),
        QStringLiteral("Open a stored flight log. Plot, zoom, and compare."),
        QStringLiteral("<b>step</b> one"), QStringLiteral("Step two"), parent);
}

// Finds the placeholder by its text prefix and returns null when no label matches.
static QLabel *placeholderOf(WelcomeScreenWidget *card)
{
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("Connect to your Kelo radio")))
            return label;
    }
    return nullptr;
}

void WelcomeScreenWidgetTest::placeholderFirstWhateverTheListHolds()
{
    QScopedPointer<WelcomeScreenWidget> card(makeCard());
    // An item is added before any availability call, to show that a non-empty list still starts
    // hidden behind the placeholder.
    new QListWidgetItem(QStringLiteral("A  (0:01)"), card->logList);
    card->show();
    QLabel *placeholder = placeholderOf(card.data());
    QVERIFY(placeholder);
    QCOMPARE(placeholder->text(),
             QStringLiteral("Connect to your Kelo radio to browse its stored logs here."));
    QVERIFY(placeholder->isVisible());
    QVERIFY(!card->logList->isVisible());
    // Both widgets share the same 170 px cap, so swapping one for the other keeps the same maximum
    // height.
    QCOMPARE(card->logList->maximumHeight(), 170);
    QCOMPARE(placeholder->maximumHeight(), 170);
}

void WelcomeScreenWidgetTest::availabilityIgnoresListContent()
{
    QScopedPointer<WelcomeScreenWidget> card(makeCard());
    card->show();
    QLabel *placeholder = placeholderOf(card.data());
    // The list is empty here, yet it becomes visible, so visibility follows availability rather
    // than item count.
    card->setRadioLogsAvailable(true);
    QVERIFY(card->logList->isVisible());
    QCOMPARE(card->logList->count(), 0);
    QVERIFY(!placeholder->isVisible());
    card->setRadioLogsAvailable(false);
    QVERIFY(!card->logList->isVisible());
    QVERIFY(placeholder->isVisible());
}

void WelcomeScreenWidgetTest::clicksBecomeSignals()
{
    QScopedPointer<WelcomeScreenWidget> card(makeCard());
    // A large size keeps the list tall enough to leave empty viewport space below its single item.
    card->resize(900, 900);
    auto *item = new QListWidgetItem(QStringLiteral("A  (2:03)"), card->logList);
    card->setRadioLogsAvailable(true);
    card->show();
    // Waiting for exposure lets the item geometry settle before it is clicked.
    QVERIFY(QTest::qWaitForWindowExposed(card.data()));
    QSignalSpy itemSpy(card.data(), &WelcomeScreenWidget::logItemClicked);
    QSignalSpy openSpy(card.data(), &WelcomeScreenWidget::openLogFileClicked);

    const QRect rect = card->logList->visualItemRect(item);
    // Mouse events are sent to the viewport, which is the widget that receives clicks for
    // QListWidget.
    QTest::mouseClick(card->logList->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(itemSpy.count(), 1);
    QCOMPARE(itemSpy.at(0).at(0).value<QListWidgetItem *>(), item);

    // Empty space below the only item.
    QTest::mouseClick(card->logList->viewport(), Qt::LeftButton, {},
                      QPoint(rect.center().x(), card->logList->viewport()->height() - 5));
    // The count stays at 1, so a click that hits no item emits nothing.
    QCOMPARE(itemSpy.count(), 1);

    QPushButton *button = nullptr;
    // The button is found by its label; if several buttons match, the last one wins.
    for (QPushButton *b : card->findChildren<QPushButton *>()) {
        if (b->text() == QLatin1String("Open Log File..."))
            button = b;
    }
    QVERIFY(button);
    QCOMPARE(button->styleSheet(), Theme::primaryButtonStyleSheet());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(openSpy.count(), 1);
}

void WelcomeScreenWidgetTest::primaryStyleIsExact()
{
    const QString expected = QStringLiteral(
        "QPushButton { background-color: #0a84ff; color: white; border: none; border-radius: 22px; "
        "padding: 8px 28px; }QPushButton:hover { background-color: #3d9fff; }QPushButton:pressed "
        "{ background-color: #086ad1; }");
    // This is an exact string comparison, so any change of whitespace or rule order in the theme
    // fails the test.
    QCOMPARE(Theme::primaryButtonStyleSheet(), expected);

    // The style actually paints the button blue.
    QPushButton button(QStringLiteral("Go"));
    button.setStyleSheet(Theme::primaryButtonStyleSheet());
    button.resize(200, 44);
    // Sampling the horizontal centre at y 6 stays clear of the 22 px rounded corners, which only
    // cut into the left and right ends.
    const QImage image = button.grab().toImage();
    QCOMPARE(QColor(image.pixel(100, 6)), QColor(0x0a, 0x84, 0xff));
}

void WelcomeScreenWidgetTest::cardStaysNarrowAndCentred()
{
    QScopedPointer<WelcomeScreenWidget> card(makeCard());
    card->resize(1600, 1200);
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card.data()));
    auto *inner = card->findChild<QWidget *>(QStringLiteral("welcomeCard"));
    QVERIFY(inner);
    // Even in a 1600 px window, the inner card must stay between 401 and 620 px wide.
    QVERIFY(inner->width() <= 620);
    QVERIFY(inner->width() > 400);
    const QPoint centre = inner->geometry().center();
    // A 2 px tolerance absorbs rounding when the leftover space is odd.
    QVERIFY(qAbs(centre.x() - card->width() / 2) <= 2);
    QVERIFY(qAbs(centre.y() - card->height() / 2) <= 2);
}

void WelcomeScreenWidgetTest::titleIsRichTextOtherTextsPlain()
{
    QScopedPointer<WelcomeScreenWidget> card(makeCard());
    card->show();
    QLabel *title = nullptr;
    QLabel *step = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1String("your Log.")))
            title = label;
        if (label->text() == QLatin1String("<b>step</b> one"))
            step = label;
    }
    QVERIFY(title);
    QCOMPARE(title->textFormat(), Qt::RichText);
    // Step texts are plain: the markup shows as typed.
    QVERIFY(step);
    QCOMPARE(step->textFormat(), Qt::PlainText);

    const QImage image = title->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // Counts pixels close to #0a84ff, allowing each of red and green to differ by less
            // than 24 with blue above 230, which tolerates antialiased edges.
            if (qAbs(c.red() - 0x0a) < 24 && qAbs(c.green() - 0x84) < 24 && c.blue() > 230)
                ++blue;
        }
    }
    // On failure, the message reports the number of blue pixels found.
    QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
}

// A long first step makes both step rows tall; the short second text must still start at
// its number's top, not float to the middle of the row.
void WelcomeScreenWidgetTest::stepTextsStartLevelWithTheirNumbers()
{
    const QString longStep = QStringLiteral(
        "Start Varnek Remote app from the Apps/Files menu on your Kelo radio, or open a saved "
        "log file above.");
    QScopedPointer<WelcomeScreenWidget> card(new WelcomeScreenWidget(
        QStringLiteral(":/icons/tab-replay.svg"), QStringLiteral("Title"),
        QStringLiteral("Subtitle"), longStep, QStringLiteral("Press Play."), nullptr));
    card->resize(1000, 1000);
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card.data()));
    // A single grab of the whole card is reused for both steps, with label positions mapped into
    // card coordinates.
    const QImage image = card->grab().toImage();

    for (const auto &step : {qMakePair(QStringLiteral("1"), longStep),
                             qMakePair(QStringLiteral("2"), QStringLiteral("Press Play."))}) {
        QLabel *number = nullptr;
        QLabel *text = nullptr;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            // Number labels are matched by their exact text, "1" or "2".
            if (label->text() == step.first)
                number = label;
            if (label->text() == step.second)
                text = label;
        }
        QVERIFY(number && text);
        const QRect area(text->mapTo(card.data(), QPoint(0, 0)), text->size());
        int top = -1;
        // Scans rows from the top for the first pixel with lightness above 120 and takes that row
        // as the start of the text.
        for (int y = area.top(); y <= area.bottom() && top < 0; ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (QColor(image.pixel(x, y)).lightness() > 120) {
                    top = y;
                    break;
                }
            }
        }
        const int numberTop = number->mapTo(card.data(), QPoint(0, 0)).y();
        // The text must begin within 13 px below the top of its number label. For example, a
        // number at y 300 accepts a first light row from 300 to 313, so a short text centred in a
        // tall row would start too low and fail.
        QVERIFY2(top >= numberTop && top <= numberTop + 13,
                 qPrintable(QStringLiteral("step %1: text from y %2, number from y %3")
                                .arg(step.first)
                                .arg(top)
                                .arg(numberTop)));
    }
}

// Creates the application and runs the private slots as test functions, with initTestCase first.
QTEST_MAIN(WelcomeScreenWidgetTest)
#include "tst_welcomescreenwidget.moc"
