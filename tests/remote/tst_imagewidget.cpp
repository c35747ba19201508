/*
 * Drives ImageWidget, the radio's image tab, against a FakeRadio HTTP server and a RadioScanner
 * whose found and lost signals the tests emit by hand. TabFixture owns the fake radio, the scanner
 * and the tab. Each test sets the radio's answers, calls create() to show the tab, then calls
 * found() or lost() to switch the tab between the not-found notice and the thumbnail grid. Results
 * are read back through object names such as statusLabel, thumbContainer and uploadButton, through
 * the radio's request log, and through modal dialogs answered by TestSupport::answerNextModal or
 * counted by ModalWatch. Upload bodies are checked by handing them to a separate Python multipart
 * parser.
 */
#include "ClickableImageLabel.h"
#include "FakeRadio.h"
#include "ImageCropWidget.h"
#include "ImageWidget.h"
#include "ProcessMemory.h"
#include "RadioReply.h"
#include "RadioScanner.h"
#include "RadioUpload.h"
#include "RecordingNetworkManager.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// Lets FakeResponse serve as a QTest data column and a QFETCH target, as listAnswers_data and
// hostilePictures_data need; without it those tables do not compile.
Q_DECLARE_METATYPE(FakeResponse)

// Reads the upload as a multipart reader that owes nothing to our builder would, and
// the PNG size from its IHDR chunk.
static const char *const ParseScript = R"PY(
import sys, json, base64, struct
from email.parser import BytesParser
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = BytesParser(policy=policy.HTTP).parsebytes(raw)
out = {'multipart': msg.is_multipart(), 'parts': 0}
if msg.is_multipart():
    parts = list(msg.iter_parts())
    out['parts'] = len(parts)
    p = parts[0]
    data = p.get_payload(decode=True) or b''
    png = data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR'
    w, h = struct.unpack('>II', data[16:24]) if png else (0, 0)
    out.update({'name': p.get_param('name', header='content-disposition'),
                'filename': p.get_filename(), 'type': p.get_content_type(),
                'png': png, 'width': w, 'height': h,
                'data': base64.b64encode(data).decode()})
print(json.dumps(out))
)PY";

// An opaque RGB32 picture of one colour; most tests only need something every decoder accepts,
// with a known size.
static QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Red outside the pixels a centred frame covers, a black ring on its edge, white inside.
static QImage ringImage(const QSize &size, const QRect &pixels)
{
    QImage image = filled(size, Qt::red);
    QPainter p(&image);
    // The black fill covers the whole rectangle, then the inset white fill leaves only its
    // outermost pixel on each side black. For example, QRect(372, 0, 1256, 500) gives black
    // columns 372 and 1627 and black rows 0 and 499.
    p.fillRect(pixels, Qt::black);
    p.fillRect(pixels.adjusted(1, 1, -1, -1), Qt::white);
    return image;
}

// Wraps the names as the radio's list answer, {"list": [...]}, in compact form; this overload lets
// a test slip in non-string entries such as a number.
static QByteArray listBody(const QJsonArray &names)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("list"), names);
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// Shortcut for the usual case where every entry is a string.
static QByteArray listBody(const QStringList &names)
{
    return listBody(QJsonArray::fromStringList(names));
}

// The tab with a fake radio behind it; the scanner is driven by hand, never sweeps.
struct TabFixture
{
    // Serves the list, thumbnails and uploads over a real socket, and records every request so
    // tests can count them.
    FakeRadio radio;
    // Never starts a sweep; found() and lost() set its ip, networkName and modelName fields and
    // emit its signals directly.
    RadioScanner scanner;
    // Built in create() rather than in the constructor, so a test can set the radio's answers, or
    // the scanner's networkManager, before the tab exists.
    std::unique_ptr<ImageWidget> tab;

    TabFixture()
    {
        radio.listen();
        // Any thumbnail path gets the same 300 x 200 PNG unless a test overrides it; the later
        // checks of imageSize against QSize(300, 200) rely on this.
        radio.setFallback([](const FakeRequest &req) {
            if (req.path.startsWith("/media/image/"))
                return FakeResponse::bytes(TestImages::png(filled(QSize(300, 200), Qt::darkCyan)),
                                           "image/png");
            return FakeResponse::error(404);
        });
        // Uploads succeed unless a test sets another answer.
        radio.setResponse("/upload.html", FakeResponse::text("OK"));
    }

    void create()
    {
        // Built on the shared scanner; if the scanner already names a radio, construction alone
        // starts a list request, as the late tab in startsWithNoticeAndSwaps shows.
        tab = std::make_unique<ImageWidget>(&scanner);
        tab->resize(900, 700);
        tab->show();
        // Waiting for exposure lets later size, layout and visibility checks see a window that is
        // shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    }

    void found(const QString &model, const QString &address = QString())
    {
        // Defaults to this fixture's own radio; passing another address points the tab at a second
        // FakeRadio.
        scanner.ip = address.isEmpty() ? radio.address() : address;
        scanner.networkName = QStringLiteral("KeloNet");
        scanner.modelName = model;
        // The fields are set before the emit, so a slot that reads the scanner back sees the same
        // values the signal carries.
        emit scanner.deviceFound(scanner.ip, scanner.networkName, model);
    }

    void lost()
    {
        // Cleared before the signal, mirroring found(), so the tab sees no radio when it handles
        // deviceNotFound.
        scanner.ip.clear();
        scanner.networkName.clear();
        scanner.modelName.clear();
        emit scanner.deviceNotFound();
    }

    QList<ClickableImageLabel *> thumbs() const
    {
        // Every ClickableImageLabel under the tab; the tests index this list in the radio's list
        // order.
        return tab->findChildren<ClickableImageLabel *>();
    }
    QLabel *label(const char *name) const { return tab->findChild<QLabel *>(name); }
    QString status() const { return label("statusLabel")->text(); }
    QPushButton *button(const char *name) const { return tab->findChild<QPushButton *>(name); }
    QGridLayout *grid() const
    {
        // The grid belongs to the widget named thumbContainer.
        return qobject_cast<QGridLayout *>(tab->findChild<QWidget *>("thumbContainer")->layout());
    }
    QPoint cell(ClickableImageLabel *thumb) const
    {
        // Returns x as column and y as row, so results compare directly with QPoint(i % columns, i
        // / columns).
        int row = -1, column = -1, rs = 0, cs = 0;
        grid()->getItemPosition(grid()->indexOf(thumb), &row, &column, &rs, &cs);
        return QPoint(column, row);
    }

    // Picks a file through the real open-file dialog.
    void selectFile(const QString &path)
    {
        // Registered before the click because the file dialog is modal: click() does not return
        // until this handler accepts it. Any other dialog is rejected, so a stray modal cannot
        // block the test.
        TestSupport::answerNextModal([path](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                TestSupport::selectFileInDialog(dialog, path);
                static_cast<QDialog *>(dialog)->accept();
            } else if (auto *other = qobject_cast<QDialog *>(modal)) {
                other->reject();
            }
        });
        button("selectButton")->click();
    }
};

// Counts modal dialogs that open within a call and closes them at once.
struct ModalWatch
{
    // Bumped once per dialog seen; each one is rejected at once, so a dialog counts once unless it
    // opens again.
    int opened = 0;
    QTimer timer;
    ModalWatch()
    {
        // A 10 ms poll closes a modal soon after it opens, because exec() runs its own event loop
        // and that loop still delivers this timer.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ++opened;
                dialog->reject();
            }
        });
        timer.start();
    }
};

// Each private slot is one QtTest case; each *_data slot fills the rows that its partner then runs
// once per row.
class ImageWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void columns_data();
    void columns();
    void viewerSize_data();
    void viewerSize();
    void startsWithNoticeAndSwaps();
    void listFetchedOnNewModelOrAddressOnly();
    void emptyAndNonTextNamesTakeNoCell();
    void relayoutFollowsWidth();
    void imageNamesEncoded_data();
    void imageNamesEncoded();
    void listAnswers_data();
    void listAnswers();
    void failedListRetriedEverySecondWhileKnown();
    void repeatedTriggersKeepOneRequestAndOneRetry();
    void fortyThumbnailsFromSlowRadio();
    void thumbnailStates();
    void viewerOpensFromLoadedThumbnail_data();
    void viewerOpensFromLoadedThumbnail();
    void newListWhileViewerOpen();
    void clickableLabelReportsLeftPressOnly();
    void unreadableImageFileWarns();
    void refusedLocalPicture_data();
    void refusedLocalPicture();
    void uploadRoundTrip();
    void emptyCropNeverUploaded();
    void uploadFailureAndButtonRule();
    void lossCancelsThumbnailsButUploadFinishes();
    void screenshot();
    void hostilePictures_data();
    void hostilePictures();
    void longListPagedWithNote();
    void longNameCutInViewerTitle();

private:
    // One directory for the whole run holds every picture written by writeImage, the refused files
    // and the raw upload dump.
    QTemporaryDir dir;
    QString writeImage(const QString &name, const QImage &image);
};

void ImageWidgetTest::initTestCase()
{
    // Runs before any test; dir must be valid because writeImage, the refused files and the upload
    // dump all write into it.
    TestSupport::unsetProxies();
    QVERIFY(dir.isValid());
}

QString ImageWidgetTest::writeImage(const QString &name, const QImage &image)
{
    // The suffix of name picks the format, so .jpg writes JPEG. An empty return on failure makes
    // the caller's later file checks fail.
    const QString path = dir.filePath(name);
    if (!image.save(path))
        return QString();
    return path;
}

void ImageWidgetTest::columns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // The rows fit a rule of 150-pixel thumbnails, 8-pixel gaps and 4 of slack, so n columns need
    // 158n - 4. Two columns need 312, three need 470, and six need 944, which fits 1000 while
    // seven need 1102. Width 0 still gives one column, never zero.
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one thumbnail") << 150 << 1;
    QTest::newRow("311") << 311 << 1;
    QTest::newRow("312") << 312 << 2; // two thumbnails and one gap need 308, plus the slack
    QTest::newRow("469") << 469 << 2;
    QTest::newRow("470") << 470 << 3;
    QTest::newRow("wide") << 1000 << 6;
}

void ImageWidgetTest::columns()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(ImageWidget::columnsForWidth(width), columns);
}

void ImageWidgetTest::viewerSize_data()
{
    QTest::addColumn<QSize>("pixmap");
    QTest::addColumn<QSize>("dialog");
    // The rows fit a rule of the pixmap plus 40 by 60, capped at 1000 wide and 800 high; 500 x
    // 3000 gives 540 x 800, with only the height capped.
    QTest::newRow("large, both capped") << QSize(2000, 1500) << QSize(1000, 800);
    QTest::newRow("small") << QSize(300, 200) << QSize(340, 260);
    QTest::newRow("tall") << QSize(500, 3000) << QSize(540, 800);
}

void ImageWidgetTest::viewerSize()
{
    QFETCH(QSize, pixmap);
    QFETCH(QSize, dialog);
    QCOMPARE(ImageWidget::viewerSize(pixmap), dialog);
}

void ImageWidgetTest::startsWithNoticeAndSwaps()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"a.png"})));
    f.create();
    QLabel *notice = f.label("notFoundLabel");
    QWidget *content = f.tab->findChild<QWidget *>("contentWidget");
    // Before any found() signal only the notice shows, and upload is off.
    QVERIFY(notice->isVisible());
    QVERIFY(!content->isVisible());
    QCOMPARE(notice->text(),
             QStringLiteral("Kelo radio not found.\nConnect to a Kelo radio to see its "
                            "available images."));
    QCOMPARE(notice->styleSheet(), QStringLiteral("color: #b0b0b6; font-size: 14pt;"));
    QVERIFY(!f.button("uploadButton")->isEnabled());

    f.found(QStringLiteral("Heli 450"));
    QVERIFY(!notice->isVisible());
    QVERIFY(content->isVisible());
    // The list arrives asynchronously, so QTRY polls for the single thumbnail.
    QTRY_COMPARE(f.thumbs().size(), 1);
    f.lost();
    QVERIFY(notice->isVisible());
    QVERIFY(!content->isVisible());
    // The loss empties the grid at once, not after a delay.
    QCOMPARE(f.thumbs().size(), 0);

    // A tab built while a radio is known starts with it.
    f.found(QStringLiteral("Heli 450"));
    // The second fixture only supplies a scanner that already names f.radio; no signal is emitted
    // for it.
    TabFixture g;
    g.scanner.ip = f.radio.address();
    g.scanner.modelName = QStringLiteral("Heli 450");
    ImageWidget late(&g.scanner);
    // Three list requests reach f.radio: one from the first found(), one from the found() after
    // the loss, and one from the late tab's constructor.
    QVERIFY(f.radio.waitForRequests("/image/list", 3, 10000));
}

void ImageWidgetTest::listFetchedOnNewModelOrAddressOnly()
{
    TabFixture f;
    FakeRadio other;
    other.listen();
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"a.png"})));
    other.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"b.png"})));
    f.create();

    f.found(QStringLiteral("Heli 450"));
    QVERIFY(f.radio.waitForRequests("/image/list", 1));
    // Repeated found() calls with the same model and address must not fetch again; the count is
    // checked at the next wait.
    for (int i = 0; i < 3; ++i)
        f.found(QStringLiteral("Heli 450")); // the scanner's re-checks
    f.found(QStringLiteral("Glider"));
    // The second request comes from the change to Glider, which also shows the three repeats added
    // none.
    QVERIFY(f.radio.waitForRequests("/image/list", 2));
    // Same model name, another radio: its own list.
    f.found(QStringLiteral("Glider"), other.address());
    QVERIFY(other.waitForRequests("/image/list", 1));
    QTRY_COMPARE(f.thumbs().size(), 1);
    QTRY_COMPARE(f.thumbs().first()->property("image_filename").toString(),
                 QStringLiteral("b.png"));
    // A model name that becomes empty is a change like any other: the list is fetched.
    other.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"c.png"})));
    // Same address, model name now empty: this counts as a change.
    f.found(QString(), other.address());
    QVERIFY(other.waitForRequests("/image/list", 2));
    QTRY_COMPARE(f.thumbs().first()->property("image_filename").toString(),
                 QStringLiteral("c.png"));
    // A radio without a model name gets no list of its own, not even after a loss.
    f.lost();
    // After a loss, a radio with an empty model brings no fetch; the counts stay at 2 and 2 and
    // the grid stays empty.
    f.found(QString(), other.address());
    // A fixed wait, because the test proves that a request does not happen.
    QTest::qWait(300);
    QCOMPARE(f.radio.countFor("/image/list"), 2);
    QCOMPARE(other.countFor("/image/list"), 2);
    QCOMPARE(f.thumbs().size(), 0);
    // After a loss the same model is new again.
    f.lost();
    f.found(QStringLiteral("Heli 450"));
    QVERIFY(f.radio.waitForRequests("/image/list", 3));
}

void ImageWidgetTest::emptyAndNonTextNamesTakeNoCell()
{
    TabFixture f;
    // "." and ".." would be resolved out of the URL path, reaching /media/image/ and /media.
    QJsonArray names {QStringLiteral("a.png"), QString(),
                      QStringLiteral("."),     QStringLiteral("b.png"),
                      QStringLiteral(".."),    5};
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(names)));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // Of six entries only a.png and b.png get a cell. The empty string, ".", ".." and the number 5
    // are skipped, and the two names that remain pack into cells (0,0) and (1,0) with no hole
    // between them.
    QTRY_COMPARE(f.thumbs().size(), 2);
    QCOMPARE(f.cell(f.thumbs()[0]), QPoint(0, 0));
    QCOMPARE(f.cell(f.thumbs()[1]), QPoint(1, 0));
    QCOMPARE(f.thumbs()[1]->property("image_filename").toString(), QStringLiteral("b.png"));
    // A cell is 150 x 100 whatever it holds.
    QCOMPARE(f.thumbs()[0]->size(), QSize(150, 100));
    QTRY_COMPARE(f.radio.countFor("/media/image/b.png"), 1);
    QTRY_COMPARE(f.radio.countFor("/media/image/a.png"), 1);
    // The wait gives any extra request time to be logged; a total of 3 means none was made for the
    // skipped entries.
    QTest::qWait(200);
    QCOMPARE(f.radio.requests().size(), 3); // the list and the two images
}

void ImageWidgetTest::relayoutFollowsWidth()
{
    TabFixture f;
    QStringList names;
    for (int i = 0; i < 7; ++i)
        names << QStringLiteral("img%1.png").arg(i);
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(names)));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_COMPARE(f.thumbs().size(), 7);
    QWidget *container = f.tab->findChild<QWidget *>("thumbContainer");
    // Widths on both sides of several column boundaries, in both shrinking and growing steps.
    for (int width : {900, 500, 420, 1300, 640}) {
        f.tab->resize(width, 700);
        // The container sits inside the scroll area and is narrower than the tab by less than 150;
        // waiting for that shows the resize has been laid out.
        QTRY_VERIFY(container->width() < width && container->width() > width - 150);
        // A short pause lets the relayout caused by the width change run before the cells are
        // read.
        QTest::qWait(20);
        const int columns = ImageWidget::columnsForWidth(container->width());
        const auto thumbs = f.thumbs();
        // Row-major order: with 3 columns, thumbnail 4 sits at (1, 1).
        for (int i = 0; i < thumbs.size(); ++i)
            QCOMPARE(f.cell(thumbs[i]), QPoint(i % columns, i / columns));
    }
}

void ImageWidgetTest::imageNamesEncoded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("target");
    // Each name must reach the radio as a single percent-encoded path segment. Slashes, ?, #, %,
    // spaces, CR, LF and non-ASCII bytes are all encoded, so nothing after /media/image/ can
    // change the path, add a query or break the request line.
    QTest::newRow("ordinary name unchanged")
        << "logo_1-a.png" << QByteArray("/media/image/logo_1-a.png");
    // Unencoded, this reached /app/remove on the radio.
    QTest::newRow("path and query")
        << "../../app/remove?app=Clock"
        << QByteArray("/media/image/..%2F..%2Fapp%2Fremove%3Fapp%3DClock");
    QTest::newRow("space and hash") << "a b#c.png" << QByteArray("/media/image/a%20b%23c.png");
    // A literal %41 must go out as %2541; sent raw, the server would read it as the letter A.
    QTest::newRow("percent not decoded") << "%41.png" << QByteArray("/media/image/%2541.png");
    QTest::newRow("UTF-8") << QString::fromUtf8("Über.png")
                           << QByteArray("/media/image/%C3%9Cber.png");
    QTest::newRow("CR LF") << "x\r\nHost: evil" << QByteArray("/media/image/x%0D%0AHost%3A%20evil");
}

void ImageWidgetTest::imageNamesEncoded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, target);
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {name})));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // Waits until the thumbnail has left Loading..., which means its one image request has been
    // answered.
    QTRY_VERIFY(!f.thumbs().isEmpty()
                && f.thumbs().first()->text() != QStringLiteral("Loading..."));
    QList<QByteArray> targets;
    // Collects raw request targets rather than decoded paths, so the exact bytes on the wire are
    // compared.
    for (const FakeRequest &r : f.radio.requests()) {
        if (r.path != "/image/list")
            targets << r.target;
    }
    // Exactly one image request, with exactly that target.
    QCOMPARE(targets, QList<QByteArray> {target});
    // The label keeps the decoded name, not the encoded one.
    QCOMPARE(f.thumbs().first()->property("image_filename").toString(), name);
}

void ImageWidgetTest::listAnswers_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<int>("thumbnails");
    QTest::addColumn<bool>("tooLarge"); // refused for passing the 1 MiB limit of a list
    // retried means the tab asks again after about a second, as it does for HTTP errors, bodies
    // that are not JSON, a top-level array and bodies over the size limit. An object whose list is
    // missing or not an array counts as an answer with no names and is not retried.
    QTest::newRow("HTTP 500") << FakeResponse::json("{\"list\":[\"a.png\"]}", 500) << true << 0
                              << false;
    QTest::newRow("not JSON") << FakeResponse::json("<html>") << true << 0 << false;
    QTest::newRow("array, not object") << FakeResponse::json("[\"a.png\"]") << true << 0 << false;
    QTest::newRow("list not an array")
        << FakeResponse::json("{\"list\":\"a.png\"}") << false << 0 << false;
    QTest::newRow("list missing") << FakeResponse::json("{}") << false << 0 << false;
    QTest::newRow("two names") << FakeResponse::json("{\"list\":[\"a.png\",\"b.jpg\"]}") << false
                               << 2 << false;
    // These four rows pass the limit: an endless body, a 2 MiB body with its length announced, one
    // streaming 2 MiB with no length, and an enormous Content-Length.
    QTest::newRow("endless body") << FakeResponse::endless("{\"list\":[\"a.png\",\"") << true << 0
                                  << true;
    QTest::newRow("2 MiB body announced")
        << FakeResponse::oversized(2 * 1024 * 1024, "{\"list\":[\"a.png\",\"") << true << 0 << true;
    FakeResponse unannounced = FakeResponse::endless("{\"list\":[\"a.png\",\"");
    unannounced.streamLength = 2 * 1024 * 1024;
    QTest::newRow("2 MiB body without a length") << unannounced << true << 0 << true;
    QTest::newRow("huge Content-Length") << FakeResponse::hugeLength() << true << 0 << true;
}

void ImageWidgetTest::listAnswers()
{
    QFETCH(FakeResponse, response);
    QFETCH(bool, retried);
    QFETCH(int, thumbnails);
    QFETCH(bool, tooLarge);
    // Given to the scanner so that the tab's requests go through it and can be inspected below.
    RecordingNetworkManager manager;
    TabFixture f;
    // Set before create(), so the tab's very first request already goes through it.
    f.scanner.networkManager = &manager;
    f.radio.setResponse("/image/list", response);
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QVERIFY(f.radio.waitForRequests("/image/list", 1));
    if (retried) {
        QVERIFY(f.radio.waitForRequests("/image/list", 2, 10000));
    } else {
        // Within 1.8 s a retry due about one second after the failure would have shown up, so a
        // count of 1 means none was scheduled.
        QTest::qWait(1800);
        QCOMPARE(f.radio.countFor("/image/list"), 1);
    }
    QCOMPARE(f.thumbs().size(), thumbnails);
    const auto asked = manager.sentFor("/image/list");
    // The first request must end rather than hang, even for the endless rows.
    QTRY_VERIFY_WITH_TIMEOUT(asked.first()->finished, 10000);
    // Never much more than the limit held: 1 MiB and what Qt reads past it.
    const QStringList problems = manager.limitProblems("/image/list", tooLarge, 3 * 1024 * 1024);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

    // A good list from the next radio is shown.
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"q.png"})));
    // A new model starts a new fetch, which shows the tab recovered from whatever bad answer came
    // before.
    f.found(QStringLiteral("Glider"));
    QTRY_VERIFY_WITH_TIMEOUT(f.thumbs().size() == 1
                                 && f.thumbs().first()->property("image_filename").toString()
                                     == "q.png"
                                 && f.thumbs().first()->hasImage(),
                             10000);
}

void ImageWidgetTest::failedListRetriedEverySecondWhileKnown()
{
    RecordingNetworkManager manager;
    TabFixture f;
    f.scanner.networkManager = &manager;
    f.radio.setResponse("/image/list", FakeResponse::error(500));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // Three requests give at least two failure-to-retry gaps to measure.
    QVERIFY(f.radio.waitForRequests("/image/list", 3, 15000));
    // One second after each failure, as the tab sends them.
    const QList<qint64> gaps = manager.msAfterPreviousFinished("/image/list");
    QVERIFY(gaps.size() >= 2);
    for (qint64 gap : gaps)
        QVERIFY2(gap >= 900 && gap < 1700, qPrintable(QString::number(gap)));

    f.lost();
    // The wait lets a retry already scheduled before lost() land and be counted in afterLoss;
    // after that no request may follow.
    QTest::qWait(200);
    const int afterLoss = f.radio.countFor("/image/list");
    QTest::qWait(2500);
    QCOMPARE(f.radio.countFor("/image/list"), afterLoss);

    // Found again: the retries resume.
    f.found(QStringLiteral("Heli 450"));
    // Two new requests show the periodic retry is back, not just the first fetch.
    QVERIFY(f.radio.waitForRequests("/image/list", afterLoss + 2, 15000));
}

void ImageWidgetTest::repeatedTriggersKeepOneRequestAndOneRetry()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::error(500));
    f.create();
    // Six model changes 150 ms apart; each one could otherwise start its own fetch-and-retry
    // chain.
    for (int i = 0; i < 6; ++i) {
        f.found(QStringLiteral("Model %1").arg(i));
        QTest::qWait(150);
    }
    QTest::qWait(300);
    // Requests from the burst are dropped, so only the steady retries are counted.
    f.radio.clearRequests();
    QTest::qWait(3500);
    // One chain makes about one request a second; six chains would make some twenty.
    QVERIFY2(f.radio.countFor("/image/list") <= 5,
             qPrintable(QString::number(f.radio.countFor("/image/list"))));
    QVERIFY(f.radio.countFor("/image/list") >= 1);

    // A list that hangs: new triggers replace the request instead of piling up.
    f.radio.setResponse("/image/list", FakeResponse::hang());
    for (int i = 0; i < 5; ++i) {
        const int before = f.radio.countFor("/image/list");
        f.found(QStringLiteral("Hanging %1").arg(i));
        // Each trigger still sends a fresh request even though the one before it never answered.
        QVERIFY(f.radio.waitForRequests("/image/list", before + 1));
    }
    // Only one connection stays open, so the replaced requests were aborted and not left hanging.
    QTRY_COMPARE(f.radio.inFlight(), 1);
}

void ImageWidgetTest::fortyThumbnailsFromSlowRadio()
{
    TabFixture f;
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("photo%1.png").arg(i);
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(names)));
    const QByteArray png = TestImages::png(filled(QSize(300, 200), Qt::darkYellow));
    f.radio.setFallback([png](const FakeRequest &req) {
        if (req.path.startsWith("/media/image/"))
            return FakeResponse::bytes(png, "image/png").delayed(1000);
        return FakeResponse::error(404);
    });
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // All 40 cells exist at once; only their pictures arrive slowly.
    QTRY_COMPARE(f.thumbs().size(), 40);
    auto loading = [&f]() {
        int n = 0;
        for (auto *t : f.thumbs())
            n += t->text() == QStringLiteral("Loading...");
        return n;
    };
    // A generous time-out so that slow or loaded machines still pass.
    QTRY_COMPARE_WITH_TIMEOUT(loading(), 0, 120000);
    int failed = 0;
    for (auto *t : f.thumbs())
        failed += t->text() == QStringLiteral("Failed");
    QCOMPARE(failed, 0);
    for (auto *t : f.thumbs())
        QVERIFY(t->hasImage());
    // At most four thumbnail requests are ever open at the same time.
    QVERIFY(f.radio.maxInFlight() <= 4);
    // One list plus forty pictures, so no picture was fetched twice.
    QCOMPARE(f.radio.requests().size(), 41);
}

void ImageWidgetTest::thumbnailStates()
{
    TabFixture f;
    f.radio.setResponse(
        "/image/list",
        FakeResponse::json(listBody(QStringList {"ok.png", "missing.png", "bad.png", "slow.png"})));
    // Four outcomes side by side: a good picture, a 404, bytes that do not decode, and a request
    // that is never answered.
    f.radio.setResponse("/media/image/missing.png", FakeResponse::error(404));
    f.radio.setResponse("/media/image/bad.png", FakeResponse::bytes("not an image", "image/png"));
    f.radio.setResponse("/media/image/slow.png", FakeResponse::hang());
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_COMPARE(f.thumbs().size(), 4);
    QTRY_VERIFY(f.thumbs()[0]->hasImage());
    QTRY_COMPARE(f.thumbs()[1]->text(), QStringLiteral("Failed"));
    QTRY_COMPARE(f.thumbs()[2]->text(), QStringLiteral("Invalid"));
    // slow.png stays Loading... because hang() never answers; this is checked after the others
    // have settled.
    QCOMPARE(f.thumbs()[3]->text(), QStringLiteral("Loading..."));
    // imageSize keeps the picture's own size, not the scaled one.
    QCOMPARE(f.thumbs()[0]->imageSize, QSize(300, 200));
    QVERIFY(f.thumbs()[0]->text().isEmpty());
    // Shown scaled into 150 x 100 with the aspect kept.
    QCOMPARE(f.thumbs()[0]->pixmap(Qt::ReturnByValue).size(), QSize(150, 100));

    // Clicking a thumbnail that holds no picture must open no viewer.
    ModalWatch watch;
    for (int i = 1; i < 4; ++i)
        QTest::mouseClick(f.thumbs()[i], Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(watch.opened, 0);
}

void ImageWidgetTest::viewerOpensFromLoadedThumbnail_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QSize>("dialogSize");
    // The dialog sizes follow viewerSize: the picture plus 40 x 60, capped at 1000 x 800.
    QTest::newRow("small") << "small.png" << QSize(300, 200) << QSize(340, 260);
    QTest::newRow("large") << "big.png" << QSize(2000, 1500) << QSize(1000, 800);
    // A title is plain text whatever the radio calls the file.
    QTest::newRow("markup in name") << "<b>bold</b>.png" << QSize(120, 80) << QSize(160, 140);
}

void ImageWidgetTest::viewerOpensFromLoadedThumbnail()
{
    QFETCH(QString, name);
    QFETCH(QSize, imageSize);
    QFETCH(QSize, dialogSize);
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {name})));
    const QByteArray png = TestImages::png(filled(imageSize, Qt::darkGreen));
    f.radio.setFallback(
        [png](const FakeRequest &) { return FakeResponse::bytes(png, "image/png"); });
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_VERIFY(!f.thumbs().isEmpty() && f.thumbs().first()->hasImage());

    QSize seen;
    QString title;
    bool parented = false;
    // The viewer is modal, so its size, title and parent are read from inside its event loop, and
    // then it is closed.
    TestSupport::answerNextModal([&](QWidget *modal) {
        seen = modal->size();
        title = modal->windowTitle();
        // Parented to the tab; the last check then shows the viewer is deleted after closing
        // rather than left behind as a child.
        parented = modal->parentWidget() == f.tab.get();
        modal->close();
    });
    QTest::mouseClick(f.thumbs().first(), Qt::LeftButton);
    QTRY_COMPARE(seen, dialogSize); // decoded at full size off the GUI thread first
    QCOMPARE(title, name);
    QVERIFY(parented);
    QTRY_VERIFY(f.tab->findChildren<QDialog *>().isEmpty()); // destroyed when closed
}

void ImageWidgetTest::newListWhileViewerOpen()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"a.png"})));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_VERIFY(!f.thumbs().isEmpty() && f.thumbs().first()->hasImage());
    ClickableImageLabel *first = f.thumbs().first();
    // QPointer becomes null when the label is deleted, which is how the test sees that the grid
    // was rebuilt.
    QPointer<ClickableImageLabel> watch(first);
    bool replaced = false;
    TestSupport::answerNextModal([&](QWidget *modal) {
        // The grid is rebuilt under the open viewer, deleting the label that opened it.
        f.found(QStringLiteral("Glider"));
        // Waits inside the viewer's loop, so the rebuild happens while the click handler that
        // opened the viewer is still on the stack.
        replaced
            = QTest::qWaitFor([&]() { return watch.isNull() && f.thumbs().size() == 1; }, 10000);
        modal->close();
    });
    // Sent as the window system would; QTest::mouseClick would touch the deleted label.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), first->mapToGlobal(QPoint(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press and returns only after the viewer closes; first must not be
    // touched after that.
    QApplication::sendEvent(first, &press);
    QTRY_VERIFY_WITH_TIMEOUT(replaced, 15000);
}

void ImageWidgetTest::clickableLabelReportsLeftPressOnly()
{
    // A bare label with no tab and no image: only a left press emits clicked, and it does so even
    // without a picture.
    ClickableImageLabel label;
    label.resize(150, 100);
    QVERIFY(!label.hasImage());
    QSignalSpy spy(&label, &ClickableImageLabel::clicked);
    QTest::mousePress(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::MiddleButton);
    QCOMPARE(spy.count(), 0);
    QTest::mousePress(&label, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void ImageWidgetTest::unreadableImageFileWarns()
{
    TabFixture f;
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // A good picture is loaded first, and its frame is saved so the test can show that the failed
    // pick changed nothing.
    const QString good = writeImage(QStringLiteral("good.png"), filled(QSize(980, 390), Qt::blue));
    f.selectFile(good);
    QTRY_VERIFY(f.tab->findChild<ImageCropWidget *>()->hasImage());
    const QRectF frame = f.tab->findChild<ImageCropWidget *>()->frame();

    // A name with markup and a PNG signature followed by junk; the text-format check shows that
    // the name is not rendered as rich text.
    const QString bad = dir.filePath(QStringLiteral("<b>broken.png"));
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG truncated");
    }
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    TestSupport::answerNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Image"));
        // Registered inside the file dialog's handler, so it answers the message box that opens
        // after this dialog is accepted.
        TestSupport::answerNextModal([&](QWidget *box) {
            if (auto *mb = qobject_cast<QMessageBox *>(box)) {
                text = mb->text();
                format = mb->textFormat();
                QCOMPARE(mb->windowTitle(), QStringLiteral("Select Image"));
            }
            static_cast<QDialog *>(box)->accept();
        });
        TestSupport::selectFileInDialog(dialog, bad);
        static_cast<QDialog *>(dialog)->accept();
    });
    f.button("selectButton")->click();
    QTRY_COMPARE(text, QStringLiteral("Cannot load image: %1").arg(bad));
    // PlainText keeps the <b> in the path from being rendered.
    QCOMPARE(format, Qt::PlainText);
    // Nothing else changed.
    QCOMPARE(f.label("fileLabel")->text(), QStringLiteral("good.png"));
    QCOMPARE(f.tab->findChild<ImageCropWidget *>()->frame(), frame);
}

void ImageWidgetTest::refusedLocalPicture_data()
{
    QTest::addColumn<QString>("kind"); // how the picked entry is made
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // the message's second line
    // 58 kB of JPEG said 60000 x 60000: decoded on the GUI thread it took all memory.
    QTest::newRow("JPEG claiming 60000 x 60000")
        << "file" << TestImages::jpegClaiming(60000, 60000)
        << "The picture is 60000 x 60000 pixels, more than 64 megapixels.";
    // Decoded, this one costs 2.1 GB.
    QTest::newRow("PNG claiming 16000 x 16000")
        << "file" << TestImages::hugePng(16000, 16000, false)
        << "The picture is 16000 x 16000 pixels, more than 64 megapixels.";
    QTest::newRow("FIFO") << "fifo" << QByteArray()
                          << "The file cannot be read: it is not a regular file.";
    QTest::newRow("link to /dev/zero")
        << "zero link" << QByteArray()
        << "The file cannot be read: it is a link, which is not followed.";
    QTest::newRow("3 GiB sparse file")
        << "sparse 3221225472" << QByteArray() << "The file is larger than 64 MB.";
}

void ImageWidgetTest::refusedLocalPicture()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TabFixture f;
    f.create();
    f.found(QStringLiteral("Heli 450"));
    const QString good = writeImage(QStringLiteral("kept.png"), filled(QSize(980, 390), Qt::blue));
    f.selectFile(good);
    auto *crop = f.tab->findChild<ImageCropWidget *>();
    QTRY_VERIFY(crop->hasImage());
    const QImage framed = crop->croppedImage();

    QVERIFY(QDir().mkpath(dir.filePath("refused")));
    const QString path = dir.filePath(
        "refused/" + QString::fromLatin1(QTest::currentDataTag()).replace('/', '_') + ".png");
    if (kind == "fifo") {
        // A named pipe; opening one for reading blocks until a writer appears.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == "zero link") {
        // A symlink to a device that reads without end.
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind.startsWith("sparse ")) {
        QFile sparse(path);
        // The text after "sparse " is the size: resizing an empty file to 3221225472 bytes (3 GiB)
        // writes no data.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(kind.mid(7).toLongLong()));
    } else {
        QVERIFY(TestSupport::writeFile(path, bytes));
    }
    const QFileInfo before(path);
    // Peak resident memory before the pick; the refusal must cost under 64 MB more, so no picture
    // of the claimed size may be decoded.
    const long peakBefore = ProcessMemory::peakRssMb();

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    TestSupport::answerNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        TestSupport::answerNextModal([&](QWidget *box) {
            if (auto *mb = qobject_cast<QMessageBox *>(box)) {
                text = mb->text();
                format = mb->textFormat();
            }
            static_cast<QDialog *>(box)->accept();
        });
        TestSupport::selectFileInDialog(dialog, path);
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(f.button("selectButton"), Qt::LeftButton);
    // The message is the path on its first line and the reason on its second.
    QTRY_COMPARE_WITH_TIMEOUT(text, QStringLiteral("Cannot load image: %1\n%2").arg(path, reason),
                              10000);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(ProcessMemory::peakRssMb() - peakBefore < 64,
             qPrintable(QString::number(ProcessMemory::peakRssMb() - peakBefore)));
    // Nothing else changed: the picture framed before stays, and so does the file.
    QTRY_VERIFY(f.button("selectButton")->isEnabled());
    QCOMPARE(f.label("fileLabel")->text(), QStringLiteral("kept.png"));
    QCOMPARE(crop->croppedImage(), framed);
    QVERIFY(f.button("uploadButton")->isEnabled());
    const QFileInfo after(path);
    // Size and modification time are unchanged, so the tab only read the entry it was given.
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.lastModified(), before.lastModified());
    QFile::remove(path);
}

void ImageWidgetTest::uploadRoundTrip()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"old.png"})));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QVERIFY(f.radio.waitForRequests("/image/list", 1));
    // No picture has been picked yet, so upload is off even with a radio known.
    QVERIFY(!f.button("uploadButton")->isEnabled());

    // The centred frame of a 2000 x 500 picture covers columns 372..1627.
    const QString path = writeImage(QStringLiteral("wide.png"),
                                    ringImage(QSize(2000, 500), QRect(372, 0, 1256, 500)));
    f.selectFile(path);
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("wide.png"));
    QVERIFY(f.button("uploadButton")->isEnabled());
    // Set before the click, so the list fetched after the upload has two names.
    f.radio.setResponse("/image/list",
                        FakeResponse::json(listBody(QStringList {"old.png", "upload.png"})));
    f.button("uploadButton")->click();
    // Status and button change as soon as the click is handled, before the request is answered.
    QCOMPARE(f.status(), QStringLiteral("Uploading..."));
    QVERIFY(!f.button("uploadButton")->isEnabled());
    QVERIFY(f.radio.waitForRequests("/upload.html", 1, 15000));
    QTRY_COMPARE(f.status(), QStringLiteral("Image uploaded"));
    QVERIFY(f.button("uploadButton")->isEnabled());
    // A fresh list after the upload.
    QVERIFY(f.radio.waitForRequests("/image/list", 2));
    QTRY_COMPARE(f.thumbs().size(), 2);

    // What a multipart reader finds in the n-th upload: the picture the radio gets.
    auto uploaded = [this, &f](int n) {
        // n counts uploads in the order they arrived.
        const FakeRequest upload = f.radio.requestsFor("/upload.html").at(n);
        QImage none;
        if (upload.method != "POST"
            || upload.header("Content-Type")
                != "multipart/form-data; boundary=KeloStudioUploadBoundary")
            return none;
        QFile raw(dir.filePath(QStringLiteral("upload.raw")));
        if (!raw.open(QIODevice::WriteOnly))
            return none;
        // A Content-Type line and a blank line turn the body into a MIME message, so the Python
        // parser can find the boundary.
        raw.write("Content-Type: " + upload.header("Content-Type") + "\r\n\r\n" + upload.body);
        raw.close();
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(ParseScript), raw.fileName()});
        // A missing python3, a time-out or a script error all return a null image, which then
        // fails the size check below.
        if (!python.waitForFinished(30000) || python.exitCode() != 0)
            return none;
        const QJsonObject parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        // One part named file, called upload.png, holding a 490 x 195 PNG; anything else gives a
        // null image.
        if (parsed.value("parts").toInt() != 1 || parsed.value("name").toString() != "file"
            || parsed.value("filename").toString() != "upload.png"
            || parsed.value("type").toString() != "image/png" || !parsed.value("png").toBool()
            || parsed.value("width").toInt() != 490 || parsed.value("height").toInt() != 195)
            return none;
        return QImage::fromData(QByteArray::fromBase64(parsed.value("data").toString().toLatin1()));
    };
    // Edge columns from the frame's first and last columns: dark ring, no red from outside.
    auto framedExactly = [](const QImage &sent) {
        // Row 97 is the middle of 195 rows; columns 0 and 489 are the first and the last.
        for (int x : {0, 489}) {
            const QRgb c = sent.pixel(x, 97);
            // Red and green within 3 of each other and green under 235 mean grey or black from the
            // ring, neither white from inside nor red from outside. Scaling blends neighbours, so
            // grey is allowed as well as pure black.
            if (qAbs(qRed(c) - qGreen(c)) > 3 || qGreen(c) >= 235)
                return false;
        }
        // The centre must be close to white.
        return qGreen(sent.pixel(245, 97)) >= 250 && qRed(sent.pixel(245, 97)) >= 250;
    };
    const QImage sent = uploaded(0);
    QCOMPARE(sent.size(), QSize(490, 195));
    QVERIFY(framedExactly(sent)); // columns 372 .. 1627

    // The frame dragged 200 pixels of the widget to the right: the picture is shown at less
    // than half its size, so that is past its right end and columns 744 .. 1999 go up. (A
    // drag taken as picture pixels would stop at column 572.)
    const QString right = writeImage(QStringLiteral("right.png"),
                                     ringImage(QSize(2000, 500), QRect(744, 0, 1256, 500)));
    f.selectFile(right);
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("right.png"));
    auto *crop = f.tab->findChild<ImageCropWidget *>(QStringLiteral("cropWidget"));
    // The picture's rectangle inside the crop widget; under 1000 wide means each widget pixel
    // covers more than two picture pixels.
    const QRectF display = CropGeometry::displayRect(QSize(2000, 500), crop->size());
    QVERIFY(display.width() < 1000); // under half the picture's size
    const QPoint grab
        = CropGeometry::frameInWidget(crop->frame(), QSize(2000, 500), display).center().toPoint();
    for (const auto &step : {std::make_pair(QEvent::MouseButtonPress, grab),
                             std::make_pair(QEvent::MouseMove, grab + QPoint(200, 0)),
                             std::make_pair(QEvent::MouseButtonRelease, grab + QPoint(200, 0))}) {
        // The move reports no button but the left one held; the release reports the left button
        // with none held, as a real drag does.
        QMouseEvent event(step.first, step.second, crop->mapToGlobal(step.second),
                          step.first == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          step.first == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(crop, &event);
    }
    // 200 widget pixels are over 400 picture pixels, which would push the frame's left edge past
    // 772. It stops at 744, so its right edge is the picture's last column, 1999.
    QCOMPARE(CropGeometry::framePixels(crop->frame(), QSize(2000, 500)), QRect(744, 0, 1256, 500));
    f.button("uploadButton")->click();
    QVERIFY(f.radio.waitForRequests("/upload.html", 2, 15000));
    QTRY_COMPARE(f.status(), QStringLiteral("Image uploaded"));
    const QImage moved = uploaded(1);
    QCOMPARE(moved.size(), QSize(490, 195));
    QVERIFY(framedExactly(moved));
}

void ImageWidgetTest::emptyCropNeverUploaded()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {})));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // One pixel wide: the frame is 0.4 pixel high and covers no whole row.
    f.selectFile(writeImage(QStringLiteral("thin.png"), filled(QSize(1, 100), Qt::white)));
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("thin.png"));
    // An empty crop is refused inside the tab with a non-empty reason: no request is sent and the
    // button stays usable.
    f.button("uploadButton")->click();
    QTest::qWait(300);
    QVERIFY2(f.status().startsWith(QStringLiteral("Upload failed: ")), qPrintable(f.status()));
    QVERIFY(f.status() != QStringLiteral("Upload failed: "));
    QCOMPARE(f.radio.countFor("/upload.html"), 0);
    QVERIFY(f.button("uploadButton")->isEnabled());
}

void ImageWidgetTest::uploadFailureAndButtonRule()
{
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {})));
    // Each upload fails only after 1.5 s, which leaves time to click and re-trigger while it runs.
    f.radio.setResponse("/upload.html", FakeResponse::error(500).delayed(1500));
    f.create();
    // No radio: disabled even with a picture.
    f.selectFile(writeImage(QStringLiteral("pic.jpg"), filled(QSize(640, 480), Qt::gray)));
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("pic.jpg"));
    QVERIFY(!f.button("uploadButton")->isEnabled());
    // A radio without a model name: no list, but uploads work.
    f.found(QString());
    // An empty model name is enough to enable the button; no list is fetched.
    QVERIFY(f.button("uploadButton")->isEnabled());
    f.button("uploadButton")->click();
    QVERIFY(f.radio.waitForRequests("/upload.html", 1));
    // The scanner's re-checks must not re-enable the button mid-upload.
    f.found(QString());
    QVERIFY(!f.button("uploadButton")->isEnabled());
    // The click on the disabled button does nothing; the count below confirms that only one upload
    // was sent.
    f.button("uploadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(QStringLiteral("Upload failed: ")), 15000);
    QVERIFY(f.button("uploadButton")->isEnabled());
    QCOMPARE(f.radio.countFor("/upload.html"), 1);
    QCOMPARE(f.radio.countFor("/image/list"), 0); // no list after a failed upload

    f.radio.setResponse("/upload.html", FakeResponse::text("OK"));
    f.button("uploadButton")->click();
    QTRY_COMPARE(f.status(), QStringLiteral("Image uploaded"));
    // After a successful upload the list is fetched, even for a radio with no model name.
    QVERIFY(f.radio.waitForRequests("/image/list", 1));
}

void ImageWidgetTest::lossCancelsThumbnailsButUploadFinishes()
{
    TabFixture f;
    f.radio.setResponse("/image/list",
                        FakeResponse::json(listBody(QStringList {"a.png", "b.png", "c.png"})));
    // Every thumbnail request hangs, so all of them are still in flight when the loss comes.
    f.radio.setFallback([](const FakeRequest &) { return FakeResponse::hang(); });
    // Answered once the test has seen the thumbnails go, however slowly the machine runs.
    bool answerUpload = false;
    // heldUntil holds back the OK answer while the lambda returns false; the flag is read by
    // reference.
    f.radio.setResponse("/upload.html", FakeResponse::text("OK").heldUntil([&answerUpload]() {
        return answerUpload;
    }));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    f.selectFile(writeImage(QStringLiteral("loss.png"), filled(QSize(980, 390), Qt::magenta)));
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("loss.png")); // decoded
    QTRY_COMPARE(f.thumbs().size(), 3);
    // The list has been answered, and the three thumbnails are open connections.
    QTRY_COMPARE(f.radio.inFlight(), 3);
    f.button("uploadButton")->click();
    QVERIFY(f.radio.waitForRequests("/upload.html", 1));

    f.lost();
    QVERIFY(f.label("notFoundLabel")->isVisible());
    QCOMPARE(f.thumbs().size(), 0);
    // The thumbnail connections are gone; only the upload is still being answered.
    QTRY_COMPARE(f.radio.inFlight(), 1);
    QVERIFY(f.status() != QStringLiteral("Image uploaded"));
    answerUpload = true;
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Image uploaded"), 15000);
    // The upload completes after the loss, but the button stays off because no radio is known.
    QVERIFY(!f.button("uploadButton")->isEnabled());
    QTest::qWait(300);
    // No list fetch follows this upload since the radio is gone; the one list request is the first
    // one.
    QCOMPARE(f.radio.countFor("/image/list"), 1);
    QCOMPARE(f.label("fileLabel")->text(), QStringLiteral("loss.png"));
    // The picked picture survives the loss.
    QVERIFY(f.tab->findChild<ImageCropWidget *>()->hasImage());
}

void ImageWidgetTest::screenshot()
{
    const QString out = qEnvironmentVariable("KELO_SCREENSHOT_DIR");
    // Skipped unless an output directory is given.
    if (out.isEmpty())
        QSKIP("set KELO_SCREENSHOT_DIR to write the screenshot");
    // Near the program's dark theme, without linking the main window's library.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#1e1e1e"));
    dark.setColor(QPalette::Base, QColor("#232325"));
    dark.setColor(QPalette::Button, QColor("#3a3a3c"));
    dark.setColor(QPalette::WindowText, QColor("#eaeaea"));
    dark.setColor(QPalette::Text, QColor("#eaeaea"));
    dark.setColor(QPalette::ButtonText, QColor("#eaeaea"));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#b0b0b6").darker(150));
    QApplication::setPalette(dark);
    TabFixture f;
    QStringList names;
    const QList<QColor> colours {Qt::darkCyan,  Qt::darkMagenta, Qt::darkYellow, Qt::darkRed,
                                 Qt::darkGreen, Qt::darkBlue,    Qt::gray};
    for (int i = 0; i < colours.size(); ++i)
        names << QStringLiteral("image%1.png").arg(i);
    names << QStringLiteral("missing.png");
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(names)));
    f.radio.setFallback([colours](const FakeRequest &req) {
        // "/media/image/image" is 18 characters long, so index 18 holds the digit of imageN.png;
        // other paths are turned away by the check below.
        const int i = req.path.mid(18, 1).toInt();
        if (!req.path.startsWith("/media/image/image"))
            return FakeResponse::error(404);
        QImage image(400, 240, QImage::Format_RGB32);
        image.fill(colours.value(i));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.setFont(QFont(QString(), 40));
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        return FakeResponse::bytes(TestImages::png(image), "image/png");
    });
    f.create();
    // 820 wide; how many columns a row holds follows columnsForWidth of the container.
    f.tab->resize(820, 760);
    f.found(QStringLiteral("Heli 450"));
    QImage photo(1600, 1000, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient g(0, 0, 1600, 1000);
    g.setColorAt(0, QColor("#2c5f8a"));
    g.setColorAt(1, QColor("#e0a040"));
    p.fillRect(photo.rect(), g);
    p.setPen(QPen(Qt::white, 12));
    for (int x = 0; x < 1600; x += 200)
        p.drawLine(x, 0, x, 1000);
    p.end();
    f.selectFile(writeImage(QStringLiteral("holiday.jpg"), photo));
    QTRY_COMPARE(f.label("fileLabel")->text(), QStringLiteral("holiday.jpg"));
    // Seven coloured pictures, plus missing.png failing with a 404.
    QTRY_VERIFY(f.thumbs().size() == 8 && f.thumbs()[6]->hasImage()
                && f.thumbs()[7]->text() == QStringLiteral("Failed"));
    // A short pause lets the last pixmaps paint before the grab.
    QTest::qWait(100);
    QVERIFY(f.tab->grab().save(out + QStringLiteral("/image-tab.png")));
}

void ImageWidgetTest::hostilePictures_data()
{
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<QString>("text"); // the thumbnail's text; empty: it shows the picture
    QTest::addColumn<QSize>("viewer"); // the viewer's size; invalid: no viewer opens

    const QByteArray pngType = "image/png";
    // A few hundred bytes that declare 900 million pixels: refused by the header.
    QTest::newRow("declares 30000 x 30000")
        << FakeResponse::bytes(TestImages::hugePng(30000, 30000, false), pngType) << "Too large"
        << QSize();
    // A real 20000 x 20000 PNG is refused as well.
    QTest::newRow("real 20000 x 20000")
        << FakeResponse::bytes(TestImages::hugePng(20000, 20000), pngType) << "Too large"
        << QSize();
    // These four rows end as Too large, either from the size a header declares or from bytes past
    // the limit.
    QTest::newRow("huge Content-Length") << FakeResponse::hugeLength() << "Too large" << QSize();
    QTest::newRow("endless body") << FakeResponse::endless("\x89PNG\r\n\x1a\n") << "Too large"
                                  << QSize();
    // A byte every 100 ms is still arriving at the 5000 ms deadline.
    QTest::newRow("trickled past the time-out")
        << FakeResponse::trickle(TestImages::png(filled(QSize(30, 20), Qt::red)), 100, 1, pngType)
        << "Failed" << QSize();
    // Decoded straight to its cell; the viewer decodes it whole.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor("#2c5f8a"));
    // The 4000 x 3000 JPEG is accepted: its thumbnail is 133 x 100 (100 × 4 / 3 rounded down) and
    // its viewer is capped at 1000 x 800.
    QTest::newRow("4000 x 3000 photo")
        << FakeResponse::bytes(TestImages::encoded(photo, "JPEG"), "image/jpeg") << ""
        << QSize(1000, 800);
}

void ImageWidgetTest::hostilePictures()
{
    QFETCH(FakeResponse, response);
    QFETCH(QString, text);
    QFETCH(QSize, viewer);
    // The fake streams from the test's own thread: a sanitized build on a loaded machine
    // took most of the 5000 ms time-out to pass the 32 MiB limit (tst_radioreply pins it),
    // and timed out instead. A 4 MiB limit is met well within it.
    if (QByteArray(QTest::currentDataTag()) == "endless body")
        RadioReply::setMaxBytesForTesting(RadioReply::Kind::Picture, 4 * 1024 * 1024);
    // Resets the limit on every exit from the test, including a failed check's early return, so
    // later rows and tests are not affected.
    auto restore
        = qScopeGuard([]() { RadioReply::setMaxBytesForTesting(RadioReply::Kind::Picture, 0); });
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"p.png"})));
    f.radio.setResponse("/media/image/p.png", response);
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_COMPARE(f.thumbs().size(), 1);
    ClickableImageLabel *thumb = f.thumbs().first();
    // An empty text column means the picture must load.
    if (text.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(thumb->hasImage(), 20000);
        QCOMPARE(thumb->pixmap(Qt::ReturnByValue).size(), QSize(133, 100));
        QCOMPARE(thumb->imageSize, QSize(4000, 3000));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(thumb->text(), text, 20000);
        QVERIFY(!thumb->hasImage());
    }

    ModalWatch watch;
    QTest::mouseClick(thumb, Qt::LeftButton);
    // Only a thumbnail that holds a picture opens the viewer.
    if (viewer.isValid()) {
        QTRY_COMPARE_WITH_TIMEOUT(watch.opened, 1, 10000);
    } else {
        QTest::qWait(300);
        QCOMPARE(watch.opened, 0);
    }

    // The next picture of a new list is shown.
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"q.png"})));
    f.found(QStringLiteral("Glider"));
    QTRY_VERIFY(f.thumbs().size() == 1
                && f.thumbs().first()->property("image_filename").toString() == "q.png"
                && f.thumbs().first()->hasImage());
    // q.png gets the fixture's default 300 x 200 picture, even after a refused or timed-out one.
    QCOMPARE(f.thumbs().first()->imageSize, QSize(300, 200));
}

void ImageWidgetTest::longListPagedWithNote()
{
    QStringList names;
    // 12000 names, more than the 10000 the note names.
    for (int i = 0; i < 12000; ++i)
        names << QStringLiteral("i%1.png").arg(i);
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(names)));
    // Thumbnails answer 404 quickly; only the number of cells and requests matters here.
    f.radio.setFallback([](const FakeRequest &) { return FakeResponse::error(404); });
    f.create();
    f.found(QStringLiteral("Heli 450"));
    // The first page at once; the note says the list was cut.
    QTRY_COMPARE(f.thumbs().size(), 100);
    QLabel *note = f.label("listNoteLabel");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(),
             QStringLiteral("The radio's list is longer than 10000 entries; only the "
                            "first 10000 are shown."));
    QTest::qWait(200);
    QCOMPARE(f.thumbs().size(), 100); // nothing more while the end is out of view

    // Scrolled to the end: the next page follows, in grid order.
    QWidget *container = f.tab->findChild<QWidget *>("thumbContainer");
    // The container's parent is the scroll area's viewport, whose parent is the area itself.
    auto *area = qobject_cast<QScrollArea *>(container->parentWidget()->parentWidget());
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    // Scrolling needs the page to be taller than the view.
    QTRY_VERIFY(bar->maximum() > bar->pageStep());
    bar->setValue(bar->maximum());
    QTRY_COMPARE(f.thumbs().size(), 200);
    // i199, the last name on page two, is requested, and i200 from page three is not.
    QTRY_VERIFY(f.radio.countFor("/media/image/i199.png") == 1);
    const int columns = ImageWidget::columnsForWidth(container->width());
    QList<ClickableImageLabel *> ordered;
    for (ClickableImageLabel *t : f.thumbs())
        ordered << t;
    for (ClickableImageLabel *t : ordered) {
        // Strips the leading i and the .png: i137.png gives 137, whose cell must be (137 %
        // columns, 137 / columns).
        const int i = t->property("image_filename").toString().mid(1).section('.', 0, 0).toInt();
        QCOMPARE(f.cell(t), QPoint(i % columns, i / columns));
    }
    QVERIFY(f.radio.countFor("/media/image/i200.png") == 0);

    // A short list afterwards: no note.
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {"a.png"})));
    f.found(QStringLiteral("Glider"));
    QTRY_COMPARE(f.thumbs().size(), 1);
    // The note hides once a list within the limit arrives.
    QVERIFY(note->isHidden());
}

void ImageWidgetTest::longNameCutInViewerTitle()
{
    // 304 characters in all.
    const QString name = QString(300, QLatin1Char('n')) + QStringLiteral(".png");
    TabFixture f;
    f.radio.setResponse("/image/list", FakeResponse::json(listBody(QStringList {name})));
    f.create();
    f.found(QStringLiteral("Heli 450"));
    QTRY_VERIFY(!f.thumbs().isEmpty() && f.thumbs().first()->hasImage());
    // The request names the whole file.
    QCOMPARE(f.radio.countFor("/media/image/" + name.toLatin1()), 1);
    QString title;
    TestSupport::answerNextModal([&](QWidget *modal) {
        title = modal->windowTitle();
        modal->close();
    });
    QTest::mouseClick(f.thumbs().first(), Qt::LeftButton);
    // 79 characters then an ellipsis, 80 in all.
    QTRY_COMPARE(title, QString(79, QLatin1Char('n')) + QChar(0x2026));
}

// Creates the QApplication and runs the private slots in order, each *_data table before its test.
QTEST_MAIN(ImageWidgetTest)
#include "tst_imagewidget.moc"
