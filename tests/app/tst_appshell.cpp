// Theme, left tab bar and About page, without the main window.
#include "AboutWidget.h"
#include "AppTheme.h"
#include "KeloResources.h"
#include "LeftTabWidget.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>

#include <QtTest>
#include <memory>

// Each slot checks one piece of the shell against fixed values. initTestCase runs first and
// applies the theme to the whole application, so every later slot sees the themed palette, style
// sheet and font.
class AppShellTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void palette();
    void styleSheetFilled();
    void buttonHoverAndPressedColours();
    void fontFamilies();
    void tabSizeAndLabelColours();
    void tabTextStartsAfterIconOr14px();
    void selectedTabLabelIsBold();
    void aboutTexts();

private:
    static QColor brightestIn(const QImage &image, const QRect &rect,
                              int *leftmostBright = nullptr);
};

void AppShellTest::initTestCase()
{
    // Resources are registered before the theme, since the style sheet points at icons under
    // ":/icons".
    initKeloResources();
    applyAppTheme(*qApp);
}

void AppShellTest::palette()
{
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor("#b0b0b6"));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor("#b0b0b6"));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor("#b0b0b6"));
    QCOMPARE(p.color(QPalette::Active, QPalette::Text), QColor("#eaeaea"));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Window), QColor("#1e1e1e"));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), QColor("#1e1e1e"));
    QCOMPARE(p.color(QPalette::Active, QPalette::Base), QColor("#232325"));
    QCOMPARE(p.color(QPalette::Active, QPalette::ToolTipBase), QColor("#3a3a3c"));
    QCOMPARE(p.color(QPalette::Active, QPalette::BrightText), QColor("#ff453a"));
    QCOMPARE(p.color(QPalette::Active, QPalette::Highlight), QColor("#0a84ff"));
    QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    // The style sheet wraps the style; its base is Fusion.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QCOMPARE(QApplication::style()->standardPalette(), fusion->standardPalette());
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QVERIFY(QApplication::style()->standardPalette() != windows->standardPalette());
}

void AppShellTest::styleSheetFilled()
{
    const QString sheet = qApp->styleSheet();
    QCOMPARE(sheet, appStyleSheet());
    // No '%' is left, so no %-style placeholder survived the filling of the sheet.
    QVERIFY(!sheet.contains(QLatin1Char('%')));
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:hover { background-color: #454547; }")));
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:pressed { background-color: #0a84ff; color: "
                                          "white; border-color: #0a84ff; }")));
    QVERIFY(sheet.contains(
        QStringLiteral("QScrollBar::handle:vertical { background: #545456; border-radius: 5px;")));
    QVERIFY(sheet.contains(QStringLiteral("image: url(:/icons/checkbox-checked.svg)")));
    QVERIFY(QFile::exists(QStringLiteral(":/icons/checkbox-checked.svg")));
    QVERIFY(QFile::exists(QStringLiteral(":/icons/checkbox-unchecked.svg")));
    // The QToolTip rules must come before the QTabWidget rules in the sheet.
    QVERIFY(sheet.indexOf(QStringLiteral("QToolTip"))
            < sheet.indexOf(QStringLiteral("QTabWidget")));
}

void AppShellTest::buttonHoverAndPressedColours()
{
    // A label of two spaces leaves no glyph at the centre, so the pixel at 40,15 is pure
    // background; setDown gives the pressed look without any mouse event.
    QPushButton button(QStringLiteral("  "));
    button.resize(80, 30);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    const QPoint inner(40, 15);
    QCOMPARE(button.grab().toImage().pixelColor(inner), QColor("#3a3a3c"));
    button.setDown(true);
    QCOMPARE(button.grab().toImage().pixelColor(inner), QColor("#0a84ff"));
}

void AppShellTest::fontFamilies()
{
    const QStringList families = QApplication::font().families();
    // Checks the first and the last entry and the count of 7, not the entries in between.
    QCOMPARE(families.first(), QStringLiteral("SF Pro Text"));
    QCOMPARE(families.last(), QStringLiteral("Arial"));
    QCOMPARE(families.size(), 7);
}

// Scans the rectangle inclusively, keeping the pixel with the highest HSL lightness, starting from
// black. When asked, it also reports the smallest x whose lightness is over 150, or -1 if none is;
// for example, bright pixels at x 20 and 17 report 17.
QColor AppShellTest::brightestIn(const QImage &image, const QRect &rect, int *leftmostBright)
{
    QColor best(Qt::black);
    int left = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() > best.lightness())
                best = c;
            if (c.lightness() > 150 && (left < 0 || x < left))
                left = x;
        }
    }
    if (leftmostBright)
        *leftmostBright = left;
    return best;
}

void AppShellTest::tabSizeAndLabelColours()
{
    LeftTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("WWWWWW"));
    tabs.addTab(new QWidget, QStringLiteral("WWWWWW a very long label that must be clipped"));
    tabs.resize(600, 300);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTabBar *bar = tabs.tabBar();
    QCOMPARE(tabs.tabPosition(), QTabWidget::West);
    QVERIFY(qobject_cast<LeftHorizontalTabBar *>(bar));
    // Both tabs are 170 x 44 whatever the length of their label, so the long one must be clipped
    // rather than made wider.
    QCOMPARE(bar->tabRect(0).size(), QSize(170, 44));
    QCOMPARE(bar->tabRect(1).size(), QSize(170, 44));

    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    // A ratio of 1 keeps tab rectangles, given in logical pixels, equal to image pixels.
    QCOMPARE(dpr, 1.0);
    // The selected label in #eaeaea, the other in #b0b0b6 (anti-aliasing only darkens).
    QCOMPARE(brightestIn(image, bar->tabRect(0).adjusted(2, 2, -2, -2)), QColor("#eaeaea"));
    QCOMPARE(brightestIn(image, bar->tabRect(1).adjusted(2, 2, -2, -2)), QColor("#b0b0b6"));
}

void AppShellTest::tabTextStartsAfterIconOr14px()
{
    LeftTabWidget tabs;
    tabs.setIconSize(QSize(20, 20));
    tabs.addTab(new QWidget, QStringLiteral("WWW"));
    tabs.addTab(new QWidget, QIcon(QStringLiteral(":/icons/tab-about.svg")), QStringLiteral("WWW"));
    tabs.resize(600, 300);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTabBar *bar = tabs.tabBar();
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);

    int left = -1;
    const QRect first = bar->tabRect(0);
    brightestIn(image, first.adjusted(2, 2, -2, -2), &left);
    // Without an icon, the first bright column must fall 14 to 16 px from the tab's left edge.
    QVERIFY2(left >= first.left() + 14 && left <= first.left() + 16,
             qPrintable(QString::number(left)));

    // With an icon: the icon starts at 14 px, the text 10 px after the icon's right edge.
    const QRect second = bar->tabRect(1);
    brightestIn(image, second.adjusted(2, 2, -2, -2), &left);
    QVERIFY2(left >= second.left() + 14 && left <= second.left() + 20,
             qPrintable(QString::number(left - second.left())));
    int textLeft = -1;
    // The search starts at 35 px (14 + 20 + 1), beyond the 20 px icon, and expects text between 43
    // (14 + 20 + 9) and 47 (14 + 20 + 13) px.
    brightestIn(image, QRect(second.left() + 14 + 20 + 1, second.top() + 2, 120, 40), &textLeft);
    QVERIFY2(textLeft >= second.left() + 14 + 20 + 9 && textLeft <= second.left() + 14 + 20 + 13,
             qPrintable(QString::number(textLeft - second.left())));
}

// How wide the label's ink is: from the first to the last column holding a text pixel.
static int inkWidth(const QImage &image, const QRect &rect)
{
    // Walks column by column and stops each column at its first pixel lighter than 120, a looser
    // threshold than brightestIn's 150; a column with ink spanning 30 to 80 gives 51, and no ink
    // at all gives 0.
    int left = -1, right = -1;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            if (image.pixelColor(x, y).lightness() > 120) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
        }
    }
    return left < 0 ? 0 : right - left + 1;
}

// The same label, selected and not: the selected one is drawn bold, so wider. Selecting the
// other tab moves the bold weight with it.
void AppShellTest::selectedTabLabelIsBold()
{
    LeftTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("WWWWWW"));
    tabs.addTab(new QWidget, QStringLiteral("WWWWWW"));
    tabs.resize(600, 300);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTabBar *bar = tabs.tabBar();
    for (int selected : {0, 1}) {
        tabs.setCurrentIndex(selected);
        const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int bold = inkWidth(image, bar->tabRect(selected).adjusted(2, 2, -2, -2));
        const int normal = inkWidth(image, bar->tabRect(1 - selected).adjusted(2, 2, -2, -2));
        // normal over 40 px proves the label was found; bold must be wider by more than 3 px, and
        // the loop repeats the check after the selection moves.
        QVERIFY2(normal > 40 && bold > normal + 3,
                 qPrintable(QStringLiteral("selected %1 px, other %2 px").arg(bold).arg(normal)));
    }
}

void AppShellTest::aboutTexts()
{
    // The version passed in is shown after "Version "; the platform checks expect the test to run
    // on Linux.
    AboutWidget about(QStringLiteral("2.1.2"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(),
             QStringLiteral("Version 2.1.2"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("platformLabel"))->text(),
             QStringLiteral("Running on Linux"));
    QCOMPARE(AboutWidget::platformName(), QStringLiteral("Linux"));
    const QPixmap logo
        = about.findChild<QLabel *>(QStringLiteral("logoLabel"))->pixmap(Qt::ReturnByValue);
    QCOMPARE(logo.size(), QSize(150, 150));
    // The drawing is black on the light disc: some dark pixels must be there.
    const QImage img = logo.toImage();
    // Counts pixels that are nearly opaque (alpha over 200) and near black (grey under 40); at
    // least 501 must be there.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qAlpha(img.pixel(x, y)) > 200 && qGray(img.pixel(x, y)) < 40;
    QVERIFY(dark > 500);
    // The two links, shown as their addresses; a click opens the browser or mail program.
    about.resize(600, 700);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Collects, in order, the https and mailto URLs that the clicks below ask to open.
    TestSupport::OpenedUrls opened({QStringLiteral("https"), QStringLiteral("mailto")});
    QStringList shown;
    for (QLabel *label : about.findChildren<QLabel *>()) {
        // Only labels whose text starts with a link tag are checked, visited in findChildren
        // order, which both lists compared at the end depend on.
        if (!label->text().startsWith(QStringLiteral("<a href=")))
            continue;
        QVERIFY(label->openExternalLinks());
        QVERIFY(label->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QTextDocument text;
        // Parsed as HTML, so the plain text is what the label displays, with no markup.
        text.setHtml(label->text());
        shown << text.toPlainText();
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    QCOMPARE(shown, (QStringList {"www.varnek.com", "contact@varnek.com"}));
    QCOMPARE(opened.urls,
             (QList<QUrl> {QUrl("https://www.varnek.com"), QUrl("mailto:contact@varnek.com")}));
}

QTEST_MAIN(AppShellTest)
#include "tst_appshell.moc"
