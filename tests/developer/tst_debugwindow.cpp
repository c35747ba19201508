/*
 * Tests the debug window end to end against a FakeDebugPort on localhost, and DebugLineReader on
 * its own. The reader turns raw reads into display lines: it splits on line feeds, drops lines in
 * the access-log form, decodes UTF-8 across reads, cuts lines at 65,536 characters and spells
 * controls out instead of applying them. The window connects only while it is visible and has an
 * address, reports its state in a coloured label, and keeps its document within 5000 blocks and
 * 1,048,576 characters. init starts a fresh fake radio for every test, and cleanup deletes the
 * window before that radio.
 */
#include "AiToolRules.h"
#include "DebugLineReader.h"
#include "DebugWindow.h"
#include "FakeDebugPort.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Chunks = QList<QByteArray>;

// Lets rows build reader input from QString, so characters such as U+202E or U+200B can be written
// as QChar values instead of hand-spelled UTF-8 bytes.
static QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// The newest of the lines within the terminal's limits: 5000 blocks (the last one the empty
// block after the final line feed) and 1,048,576 characters, line feeds included.
static QStringList keptLines(const QStringList &sent)
{
    // Used to predict what the window keeps after lines in the same order were sent.
    QStringList kept;
    int characters = 0;
    // Walks from the newest line back: 4999 lines plus the trailing empty block make 5000 blocks.
    // Each line costs its length plus one for its line feed. The first line that would pass
    // 1,048,576 stops the walk, so no older line is kept past it. For example, 40 lines of 65,536
    // characters cost 65,537 each: 15 cost 983,055, and a 16th would reach 1,048,592, so 15 are
    // kept.
    for (int i = sent.size() - 1; i >= 0 && kept.size() < 4999; --i) {
        if (characters + sent.at(i).size() + 1 > 1048576)
            break;
        characters += sent.at(i).size() + 1;
        kept.prepend(sent.at(i));
    }
    return kept;
}

// A listener whose accept queue is full, so a further connection attempt stays in
// "connecting" until it is given up.
class StalledListener
{
public:
    // The filler connects to the backlog-0 listener and is never accepted, so it takes the queue.
    // The window's later attempt on the same address and port is then left waiting.
    bool listen(const char *address, quint16 port)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        // address must be dotted IPv4 text. The port is the fake radio's, so a window made by
        // makeWindow dials this listener once given that address.
        inet_pton(AF_INET, address, &sa.sin_addr);
        const auto *addr = reinterpret_cast<const sockaddr *>(&sa);
        // The && chain stops at the first failing step. The descriptors made so far are still
        // closed by the destructor.
        return ::bind(listener, addr, sizeof sa) == 0 && ::listen(listener, 0) == 0
            && ::connect(filler, addr, sizeof sa) == 0;
    }
    ~StalledListener()
    {
        ::close(filler);
        ::close(listener);
    }

private:
    int listener = -1;
    int filler = -1;
};

class DebugWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lines_data();
    void lines();

    void startsWaitingOnDefaultPort();
    void showsLinesAndStatusUntilTheRadioCloses();
    void keepsTheNewest5000Blocks_data();
    void keepsTheNewest5000Blocks();
    void neverHoldsMoreThanItsLimits_data();
    void neverHoldsMoreThanItsLimits();
    void controlsDoNotSplitLines();
    void newestTextIsTheEndOfTheWholeText_data();
    void newestTextIsTheEndOfTheWholeText();
    void followsTheNewestLine_data();
    void followsTheNewestLine();
    void sameAddressKeepsTheConnection();
    void newAddressWhileConnecting_data();
    void newAddressWhileConnecting();
    void hiddenWindowOnlyStoresTheAddress();
    void radioLostAndFoundAgain();
    void closeKeepsTextAndReopenConnects();
    void openAndConnectWithoutRadio();
    void refusedConnectionIsNotRetried();
    void endlessLineStaysBounded();
    void floodLeavesFewInsertsWaiting();

private:
    void makeWindow();
    // These helpers rely on the window having one child of each type. findChild returns the first
    // it finds.
    QString status() const { return window->findChild<QLabel *>()->text(); }
    QString statusStyle() const { return window->findChild<QLabel *>()->styleSheet(); }
    QPlainTextEdit *view() const { return window->findChild<QPlainTextEdit *>(); }
    QTcpSocket *socket() const { return window->findChild<QTcpSocket *>(); }
    void showAndConnect();

    // Created in init and deleted in cleanup for every test, so connection counts start at zero
    // each time.
    FakeDebugPort *radio = nullptr;
    DebugWindow *window = nullptr;
};

void DebugWindowTest::initTestCase()
{
    TestSupport::unsetProxies();
}

void DebugWindowTest::init()
{
    radio = new FakeDebugPort;
    // makeWindow passes radio->port() to the window, so windows made by these tests dial this fake
    // radio.
    QVERIFY(radio->listen());
}

void DebugWindowTest::cleanup()
{
    // The window is deleted before the radio it may still be connected to. Both pointers are
    // reset, so the next init starts clean.
    delete window;
    window = nullptr;
    delete radio;
    radio = nullptr;
}

void DebugWindowTest::makeWindow()
{
    window = new DebugWindow(nullptr, radio->port());
}

// Waits on both sides: the window's label and the radio's count of open connections. After that, a
// send reaches a connection the window reads.
void DebugWindowTest::showAndConnect()
{
    makeWindow();
    window->setRadioIp("127.0.0.1");
    window->show();
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    QTRY_COMPARE(radio->openConnections(), 1);
}

void DebugWindowTest::lines_data()
{
    // Each row feeds its chunks one at a time, then flushes once. The lines column lists every
    // line returned, in order.
    QTest::addColumn<Chunks>("reads");
    QTest::addColumn<QStringList>("lines"); // after the last read and the flush

    // "b" has no line feed after it, so only flush returns it.
    QTest::newRow("CR LF, last line flushed") << Chunks {"a\r\nb"} << QStringList {"a", "b"};
    // A carriage return left in a line is shown, as U+240D, instead of starting a new line.
    QTest::newRow("two CRs keep one") << Chunks {"x\r\r\n"} << QStringList {"x\u240d"};
    QTest::newRow("lone CR inside kept") << Chunks {"a\rb\n"} << QStringList {"a\u240db"};
    QTest::newRow("empty lines") << Chunks {"\n\n"} << QStringList {"", ""};
    QTest::newRow("line split over reads")
        << Chunks {"hel", "lo\nwor", "ld\n"} << QStringList {"hello", "world"};
    // The first three lines have the access-log form, one of them ending in CR LF, and are
    // dropped. Only the fourth reaches the output.
    QTest::newRow("access log dropped")
        << Chunks {"2025-01-31 08:15:02 [12] New connection\n"
                   "2025-01-31 08:15:02 [12] Connection closed\n"
                   "2025-01-31 08:15:02 [12] GET /app/list HTTP/1.1 (200)\r\n"
                   "qml: started\n"}
        << QStringList {"qml: started"};
    // A partial line that matches the form is dropped on flush too, so the row expects no lines at
    // all.
    QTest::newRow("access log as last partial line dropped")
        << Chunks {"2025-01-31 08:15:02 [7] POST /upload.html HTTP/1.0 (500)"} << QStringList {};
    // Each look-alike breaks the pattern in one way: a leading "> ", a trailing "!", a lowercase
    // method, a CR left in the line, or a CR inside the path. All five are kept.
    QTest::newRow("access-log look-alikes kept")
        << Chunks {"> 2025-01-31 08:15:02 [12] New connection\n"
                   "2025-01-31 08:15:02 [12] New connection!\n"
                   "2025-01-31 08:15:02 [12] get /x HTTP/1.1 (200)\n"
                   "2025-01-31 08:15:02 [12] New connection\r\r\n"
                   "2025-01-31 08:15:02 [12] GET /a\rb HTTP/1.1 (200)\n"}
        << QStringList {"> 2025-01-31 08:15:02 [12] New connection",
                        "2025-01-31 08:15:02 [12] New connection!",
                        "2025-01-31 08:15:02 [12] get /x HTTP/1.1 (200)",
                        "2025-01-31 08:15:02 [12] New connection\u240d",
                        "2025-01-31 08:15:02 [12] GET /a\u240db HTTP/1.1 (200)"};
    // Everything from the NUL to the end of that read is ignored, its line feed included. That is
    // why "ab" joins "cd" from the next read into one line.
    QTest::newRow("bytes after NUL in a read ignored")
        << Chunks {QByteArray("ab\0junk\n", 8), "cd\n"} << QStringList {"abcd"};
    // Reads end wherever TCP segments end; a character cut in two is still one character.
    QTest::newRow("UTF-8 character split over reads")
        << Chunks {"temp 21 \xc2",
                   "\xb0"
                   "C\n"}
        << QStringList {QString::fromUtf8("temp 21 \xc2\xb0"
                                          "C")};
    // The pieces are 2, 1 and 1 bytes of one four-byte sequence. The reader must hold the
    // incomplete bytes between feeds and still produce a single character.
    QTest::newRow("four-byte character split three ways")
        << Chunks {"\xf0\x9f", "\x98", "\x80!\n"}
        << QStringList {QString::fromUtf8("\xf0\x9f\x98\x80!")};
    // One invalid byte becomes one U+FFFD. The characters around it are left as they are.
    QTest::newRow("invalid UTF-8 replaced") << Chunks {"a\xff"
                                                       "b\n"}
                                            << QStringList {QString("a\ufffd"
                                                                    "b")};
    // 65,536 characters is the longest line kept as one.
    QTest::newRow("64 KiB line kept whole")
        << Chunks {QByteArray(65536, 'x') + "\n"} << QStringList {QString(65536, 'x')};
    // 65,537 characters become a full 65,536-character line followed by a continuation line
    // holding the one left over.
    QTest::newRow("one more character cut off")
        << Chunks {QByteArray(65537, 'x') + "\n"} << QStringList {QString(65536, 'x'), "x"};
    // 40,000 + 25,537 = 65,537 characters over two reads are cut at the same place as in a single
    // read.
    QTest::newRow("cut the same over many reads")
        << Chunks {QByteArray(40000, 'x'), QByteArray(25537, 'x'), "\n"}
        << QStringList {QString(65536, 'x'), "x"};
    // A character that does not fit whole is not split: no lone surrogate on either side.
    QTest::newRow("cut before a non-BMP character")
        << Chunks {QByteArray(65535, 'x') + "\xf0\x9f\x98\x80\n"}
        << QStringList {QString(65535, 'x'), QString::fromUtf8("\xf0\x9f\x98\x80")};
    // 65,534 x plus a surrogate pair is exactly 65,536 code units, so the pair fits and the cut
    // falls after it. In the row before, 65,535 + 2 would be 65,537, so the whole pair moves to
    // the next line.
    QTest::newRow("non-BMP character just inside the cut")
        << Chunks {QByteArray(65534, 'x') + "\xf0\x9f\x98\x80yz\n"}
        << QStringList {QString(65534, 'x') + QString::fromUtf8("\xf0\x9f\x98\x80"), "yz"};

    // Controls and format characters are shown, not applied.
    QTest::newRow("bidi controls shown inert")
        << Chunks {utf8(QString::fromUtf8("abc") + QChar(0x202e) + "def" + QChar(0x2066) + "g"
                        + QChar(0x2069) + QChar(0x200f) + QChar(0x061c) + "\n")}
        << QStringList {"abc<U+202E>def<U+2066>g<U+2069><U+200F><U+061C>"};
    // Zero-width characters, the byte order mark and the soft hyphen are spelled out, so they take
    // visible space in the view.
    QTest::newRow("invisible format characters shown")
        << Chunks {utf8(QString("a") + QChar(0x200b) + QChar(0x200d) + QChar(0xfeff) + QChar(0x00ad)
                        + "b\n")}
        << QStringList {"a<U+200B><U+200D><U+FEFF><U+00AD>b"};
    // ESC, DEL and U+0001 become their control pictures, so "[31m" is shown as text and applies no
    // colour. The tab stays a real tab.
    QTest::newRow("C0 controls and DEL as pictures, tab kept")
        << Chunks {"\x1b[31mred\x7f\x01\tend\n"}
        << QStringList {QString("\u241b[31mred\u2421\u2401\tend")};
    // Nothing else in the line to take it off the plain-text path.
    QTest::newRow("lone DEL as its picture") << Chunks {"a\x7f"
                                                        "b\n"}
                                             << QStringList {QString("a\u2421b")};
    // NEL and the Unicode line and paragraph separators are spelled out, so none of them starts a
    // new block in the view.
    QTest::newRow("C1 control, line and paragraph separators")
        << Chunks {utf8(QString("a") + QChar(0x85) + QChar(0x2028) + "b" + QChar(0x2029) + "c\n")}
        << QStringList {"a<U+0085><U+2028>b<U+2029>c"};
    // The noncharacters U+FDD0 and U+FDD1 and the object replacement character are spelled out in
    // the same way.
    QTest::newRow("the text document's own marks")
        << Chunks {utf8(QString("a") + QChar(0xfdd0) + QChar(0xfdd1) + QChar(0xfffc) + "\n")}
        << QStringList {"a<U+FDD0><U+FDD1><U+FFFC>"};
    // A character beyond the BMP is spelled with all five hex digits, as one code point rather
    // than two surrogates.
    QTest::newRow("non-BMP format character")
        << Chunks {"tag \xf3\xa0\x81\x81!\n"} << QStringList {"tag <U+E0041>!"};
    // Spelled out, a line may pass the cap; it continues on the next line, cut at a whole
    // character.
    QTest::newRow("spelled-out line continues")
        << Chunks {utf8(QString(8191, QChar(0x200b)) + "xxxxxxx"
                        + QString::fromUtf8("\xf0\x9f\x98\x80") + "!\n")}
        << QStringList {QString("<U+200B>").repeated(8191) + "xxxxxxx",
                        QString::fromUtf8("\xf0\x9f\x98\x80!")};

    // A grapheme cluster keeps at most 32 UTF-16 code units, then one replacement character.
    const QString acute(QChar(0x0301));
    // 'a' and 31 marks make 32 units. The remaining 65,504 marks collapse into a single U+FFFD
    // instead of one per mark.
    QTest::newRow("letter and 65535 combining marks")
        << Chunks {utf8("a" + acute.repeated(65535) + "\n")}
        << QStringList {"a" + acute.repeated(31) + QChar(0xfffd)};
    // 'a' and 31 marks make exactly 32 units and are kept whole. 'b' starts a new cluster.
    QTest::newRow("32-unit cluster kept whole") << Chunks {utf8("a" + acute.repeated(31) + "b\n")}
                                                << QStringList {"a" + acute.repeated(31) + "b"};
    // With 32 marks the cluster has 33 units, so the 32nd mark is replaced by U+FFFD and 'b'
    // follows unchanged.
    QTest::newRow("33-unit cluster cut")
        << Chunks {utf8("a" + acute.repeated(32) + "b\n")}
        << QStringList {"a" + acute.repeated(31) + QChar(0xfffd) + "b"};
    // U+1D167, a combining mark beyond the BMP, across the 32nd code unit.
    QTest::newRow("cluster cut before a non-BMP mark")
        << Chunks {utf8("a" + acute.repeated(30) + QString::fromUtf8("\xf0\x9d\x85\xa7") + acute
                        + "\n")}
        << QStringList {"a" + acute.repeated(30) + QChar(0xfffd)};
    // The consonants join into one cluster, so 100 of them become 32 and a U+FFFD.
    QTest::newRow("run of Hangul leading consonants")
        << Chunks {utf8(QString(100, QChar(0x1100)) + "\n")}
        << QStringList {QString(32, QChar(0x1100)) + QChar(0xfffd)};
    // The tab is a cluster of its own. The 40 marks after it form a cluster that keeps 32 units,
    // then a U+FFFD.
    QTest::newRow("marks after a control")
        << Chunks {utf8("\t" + acute.repeated(40) + "\n")}
        << QStringList {"\t" + acute.repeated(32) + QChar(0xfffd)};
    // 1,000,000 = 15 x 65,536 + 16,960. The 15 full lines come from the feed, and the
    // 16,960-character rest comes only from flush.
    QTest::newRow("1 MB without line feed")
        << Chunks {QByteArray(1000000, 'y')}
        << (QStringList() << QVector<QString>(15, QString(65536, 'y')).toList()
                          << QString(1000000 - 15 * 65536, 'y'));
}

void DebugWindowTest::lines()
{
    QFETCH(Chunks, reads);
    QFETCH(QStringList, lines);
    DebugLineReader reader;
    QStringList got;
    for (const QByteArray &read : reads)
        got << reader.feed(read);
    got << reader.flush();
    // Comparing sizes first gives a shorter failure message when a line is missing or extra.
    QCOMPARE(got.size(), lines.size());
    QCOMPARE(got, lines);
    // A second flush returns nothing, so the first flush leaves no pending bytes behind.
    QVERIFY(reader.flush().isEmpty());
}

void DebugWindowTest::startsWaitingOnDefaultPort()
{
    DebugWindow debug;
    // Built without a port argument, so these are the window's defaults.
    QCOMPARE(debug.port(), quint16(9022));
    QCOMPARE(debug.windowTitle(), QString("Kelo Studio - Debug"));
    QCOMPARE(debug.size(), QSize(640, 420));
    QVERIFY(debug.isWindow());
    QVERIFY(!debug.isVisible());
    auto *label = debug.findChild<QLabel *>();
    QCOMPARE(label->text(), QString("Waiting for radio..."));
    QCOMPARE(label->styleSheet(), QString("color: #b0b0b6;"));
    auto *output = debug.findChild<QPlainTextEdit *>();
    QVERIFY(output->isReadOnly());
    // The read-only view caps its document at 5000 blocks, the limit keptLines models.
    QCOMPARE(output->document()->maximumBlockCount(), 5000);
    QCOMPARE(debug.findChild<QToolButton *>()->text(), QString("Clear"));
    QCOMPARE(debug.outputText(), QString());
}

// Follows one connection from start to end: connecting in grey, connected in green, then
// disconnected in grey once the radio closes.
void DebugWindowTest::showsLinesAndStatusUntilTheRadioCloses()
{
    makeWindow();
    window->setRadioIp("127.0.0.1");
    window->show();
    QCOMPARE(status(), QString("Connecting to 127.0.0.1..."));
    QCOMPARE(statusStyle(), QString("color: #b0b0b6;"));
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    QCOMPARE(statusStyle(), QString("color: #5fd97f;"));
    QTRY_COMPARE(radio->openConnections(), 1);

    // The access-log line is dropped and "a" is shown. "b" has no line feed, so it waits until the
    // close flushes it.
    radio->send("2025-01-31 08:15:02 [12] GET /system/info HTTP/1.1 (200)\r\na\r\nb");
    QTRY_COMPARE(window->outputText(), QString("a\n"));
    radio->closeConnections();
    QTRY_COMPARE(status(), QString("Disconnected"));
    QCOMPARE(statusStyle(), QString("color: #b0b0b6;"));
    QCOMPARE(window->outputText(), QString("a\nb\n"));
    // The cursor on the last position means the view follows the end of the text.
    QCOMPARE(view()->textCursor().position(), view()->document()->characterCount() - 1);
}

void DebugWindowTest::keepsTheNewest5000Blocks_data()
{
    QTest::addColumn<int>("perWrite"); // lines per write; each write is shown before the next
    QTest::newRow("all at once") << 6000;
    QTest::newRow("2500 at a time") << 2500;
    QTest::newRow("100 at a time") << 100;
}

void DebugWindowTest::keepsTheNewest5000Blocks()
{
    QFETCH(int, perWrite);
    showAndConnect();
    for (int first = 1; first <= 6000; first += perWrite) {
        QByteArray bytes;
        const int last = qMin(6000, first + perWrite - 1);
        for (int i = first; i <= last; ++i)
            bytes += "line " + QByteArray::number(i) + "\n";
        radio->send(bytes);
        // Each write must be shown before the next is sent, so trimming is checked across separate
        // inserts as well as within one.
        QTRY_COMPARE(view()->document()->lastBlock().previous().text(),
                     QString("line %1").arg(last));
    }
    const QTextDocument *doc = view()->document();
    QCOMPARE(doc->blockCount(), 5000);
    // 4999 lines plus the empty block make 5000, so the first kept line is 6000 − 4999 + 1 = 1002.
    QCOMPARE(doc->firstBlock().text(), QString("line 1002"));
    QCOMPARE(doc->lastBlock().text(), QString());
    QString expected;
    for (int i = 1002; i <= 6000; ++i)
        expected += QString("line %1\n").arg(i);
    QCOMPARE(window->outputText(), expected);
}

void DebugWindowTest::neverHoldsMoreThanItsLimits_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("length"); // characters per line, line feed left out
    QTest::addColumn<int>("firstLength"); // of the first line
    QTest::addColumn<int>("parts"); // writes, each shown before the next
    // 4999 lines and the empty block after them are exactly 5000 blocks.
    QTest::newRow("4999 lines, all kept") << 4999 << 9 << 9 << 1;
    QTest::newRow("5000 lines, the first dropped") << 5000 << 9 << 9 << 1;
    QTest::newRow("6000 lines") << 6000 << 9 << 9 << 1;
    QTest::newRow("5000 lines, then 1000 more") << 6000 << 9 << 9 << 6;
    // 1024 lines of 1024 characters with their line feeds: 1,048,576.
    QTest::newRow("exactly the character limit") << 1024 << 1023 << 1023 << 1;
    // The first line is one character longer, so the total is 1,048,577 and the first line has to
    // go.
    QTest::newRow("one character more") << 1024 << 1023 << 1024 << 1;
    QTest::newRow("one character more, in parts") << 1024 << 1023 << 1024 << 4;
    QTest::newRow("4 kB lines") << 2000 << 4000 << 4000 << 1;
    // At 65,537 characters per line with its feed, only 15 of the 40 lines fit.
    QTest::newRow("64 KiB lines") << 40 << 65536 << 65536 << 1;
}

// Not even for a moment: the document drops the oldest lines of a too large insertion itself,
// but walks there block by block, and a document past the limits costs the window seconds.
void DebugWindowTest::neverHoldsMoreThanItsLimits()
{
    QFETCH(int, lines);
    QFETCH(int, length);
    QFETCH(int, firstLength);
    QFETCH(int, parts);
    showAndConnect();
    QTextDocument *doc = view()->document();
    // The largest block and character counts seen at any change, states inside an insert included.
    int mostBlocks = 0;
    int mostCharacters = 0;
    connect(doc, &QTextDocument::contentsChange, window, [&] {
        mostBlocks = qMax(mostBlocks, doc->blockCount());
        // characterCount includes the document's final paragraph separator, so one is subtracted.
        mostCharacters = qMax(mostCharacters, doc->characterCount() - 1);
    });
    QStringList sent;
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) {
        QByteArray line = QByteArray::number(i) + ' ';
        // A line is its index, a space, then x up to its length. For example, index 0 with length
        // 9 gives "0 " and 7 x.
        line += QByteArray((i == 0 ? firstLength : length) - line.size(), 'x');
        sent << QString::fromLatin1(line);
        bytes += line + '\n';
        // The first part holds all but the last lines / parts.
        if (i + 1 == lines || (i + 1 >= lines - lines / parts && (i + 1) % (lines / parts) == 0)) {
            radio->send(bytes);
            bytes.clear();
            // Waits up to 20 s for the last sent line to be shown before anything else is sent.
            QTRY_COMPARE_WITH_TIMEOUT(doc->lastBlock().previous().text(), sent.last(), 20000);
        }
    }
    const QStringList kept = keptLines(sent);
    // keptLines predicts the lines, and one more block is the empty block after the last line
    // feed.
    QCOMPARE(doc->blockCount(), kept.size() + 1);
    QCOMPARE(window->outputText(), kept.join('\n') + '\n');
    QVERIFY2(mostBlocks <= 5000, qPrintable(QString::number(mostBlocks)));
    QVERIFY2(mostCharacters <= 1048576, qPrintable(QString::number(mostCharacters)));
}

// The CR, the paragraph and line separators and U+202E all stay inside one block. The 2 blocks are
// that line and the empty block after it.
void DebugWindowTest::controlsDoNotSplitLines()
{
    showAndConnect();
    radio->send(
        utf8(QString("a\rb") + QChar(0x2029) + "c" + QChar(0x2028) + QChar(0x202e) + "d\n"));
    QTRY_COMPARE(window->outputText(), QString("a\u240db<U+2029>c<U+2028><U+202E>d\n"));
    QCOMPARE(view()->document()->blockCount(), 2);
}

void DebugWindowTest::newestTextIsTheEndOfTheWholeText_data()
{
    QTest::addColumn<QStringList>("lines");
    // With nothing sent, newestText and the whole text are both empty.
    QTest::newRow("nothing") << QStringList {};
    QTest::newRow("a few lines") << QStringList {"one", "", "two"};
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << QString("qml: line %1 ").arg(i) + QString(80, 'x');
    QTest::newRow("3000 lines") << many;
    // 65,536 bytes of UTF-8 with the line feeds: not cut; one byte more: cut.
    QTest::newRow("exactly 64 KiB") << QStringList {QString(32767, 'a'), QString(32767, 'b')};
    // 32,768 + 1 + 32,767 + 1 = 65,537 bytes, one over the limit.
    QTest::newRow("64 KiB and a byte") << QStringList {QString(32768, 'a'), QString(32767, 'b')};
    // U+00E9 takes two bytes in UTF-8, so the 40,000-character line alone is 80,000 bytes.
    QTest::newRow("two-byte characters")
        << QStringList {"start", QString(40000, QChar(0xe9)), QString(30000, QChar(0xe9))};
    // Each of these characters is four UTF-8 bytes and two UTF-16 units, so the middle line is
    // 80,000 bytes.
    QTest::newRow("non-BMP characters")
        << QStringList {"start", QString::fromUtf8("\xf0\x9f\x98\x80").repeated(20000), "end"};
}

// read_debug_log cuts its answer from newestText; the answer is the one cut from the whole text.
void DebugWindowTest::newestTextIsTheEndOfTheWholeText()
{
    QFETCH(QStringList, lines);
    showAndConnect();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    radio->send(bytes);
    if (!lines.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(view()->document()->lastBlock().previous().text(), lines.last(),
                                  20000);
    const QString whole = window->outputText();
    QCOMPARE(whole, lines.isEmpty() ? QString() : lines.join('\n') + '\n');
    const QString newest = window->newestText(65536);
    QVERIFY(whole.endsWith(newest));
    // The fewest lines: without its first line it would hold 65,536 bytes or less.
    const QString rest = newest.mid(newest.indexOf('\n') + 1);
    // Either newest is the whole text, or dropping its first line would bring it to 65,536 bytes
    // or less, so no more lines are handed over than the cut needs.
    QVERIFY(newest == whole || (newest.toUtf8().size() > 65536 && rest.toUtf8().size() <= 65536));
    bool cutWhole = false;
    bool cutNewest = false;
    // The tail cut from newest must equal the tail cut from the whole text, and both must report
    // the same cut flag.
    QCOMPARE(AiToolRules::textTail(newest, 65536, &cutNewest),
             AiToolRules::textTail(whole, 65536, &cutWhole));
    QCOMPARE(cutNewest, cutWhole);
}

void DebugWindowTest::followsTheNewestLine_data()
{
    QTest::addColumn<int>("length"); // characters per line
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("userAction"); // on the text before the second half arrives
    QTest::newRow("short lines") << 20 << 400 << "none";
    // Each wrapped over dozens of rows of the view.
    QTest::newRow("4 kB lines") << 4000 << 300 << "none";
    // 5100 lines of 100 characters pass the block limit before the character limit.
    QTest::newRow("short lines past the block limit") << 100 << 5100 << "none";
    // 5100 lines of 1001 characters with their feeds pass the character limit, at about 1047
    // lines.
    QTest::newRow("long lines past the character limit") << 1000 << 5100 << "none";
    QTest::newRow("cursor clicked to the top") << 4000 << 300 << "click";
    QTest::newRow("text selected") << 4000 << 300 << "select";
}

void DebugWindowTest::followsTheNewestLine()
{
    QFETCH(int, length);
    QFETCH(int, lines);
    QFETCH(QString, userAction);
    showAndConnect();
    // Resized to the default size so that wrapping, scrolling and the cursor rectangle are
    // measured in a known viewport.
    window->resize(640, 420);
    QStringList sent;
    auto sendLines = [&](int from, int to) {
        QByteArray bytes;
        for (int i = from; i < to; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + ' ';
            bytes += line + QByteArray(length - line.size(), 'x') + '\n';
            // The line just appended is the last length bytes before its line feed.
            sent << QString::fromLatin1(bytes.mid(bytes.size() - length - 1, length));
        }
        radio->send(bytes);
        QTRY_COMPARE(view()->document()->lastBlock().previous().text(), sent.last());
    };
    sendLines(0, lines / 2);
    QTextCursor cursor = view()->textCursor();
    // Between the two halves the cursor is moved to the top or a selection is made. The second
    // half must still bring the cursor and the view to the end.
    if (userAction == QLatin1String("click")) {
        cursor.setPosition(0);
        view()->setTextCursor(cursor);
    } else if (userAction == QLatin1String("select")) {
        cursor.setPosition(5);
        cursor.setPosition(15, QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    sendLines(lines / 2, lines);

    const QStringList kept = keptLines(sent);
    QCOMPARE(window->outputText(), kept.join('\n') + '\n');
    QCOMPARE(view()->document()->blockCount(), kept.size() + 1);
    // The cursor at the end, and the end in view.
    QVERIFY(!view()->textCursor().hasSelection());
    QCOMPARE(view()->textCursor().position(), view()->document()->characterCount() - 1);
    QScrollBar *bar = view()->verticalScrollBar();
    // The scroll bar at its maximum and the cursor rectangle inside the viewport mean the newest
    // line is on screen, even when wrapping has made it many rows tall.
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(view()->viewport()->rect().contains(view()->cursorRect()),
             qPrintable(QStringLiteral("cursor at %1,%2, view %3 high")
                            .arg(view()->cursorRect().x())
                            .arg(view()->cursorRect().y())
                            .arg(view()->viewport()->height())));
}

// Setting the same address again does not reconnect. The radio counts one connection in all, and
// data still arrives over it.
void DebugWindowTest::sameAddressKeepsTheConnection()
{
    showAndConnect();
    for (int i = 0; i < 3; ++i)
        window->setRadioIp("127.0.0.1");
    radio->send("still here\n");
    QTRY_COMPARE(window->outputText(), QString("still here\n"));
    QCOMPARE(radio->connectionCount(), 1);
    QCOMPARE(status(), QString("Connected to 127.0.0.1"));
}

void DebugWindowTest::newAddressWhileConnecting_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("address changes while visible") << false;
    QTest::newRow("closed, new address, reopened") << true;
}

void DebugWindowTest::newAddressWhileConnecting()
{
    QFETCH(bool, closeFirst);
    StalledListener stalled;
    // Same port as the fake radio, so the two attempts differ only in address.
    QVERIFY(stalled.listen("127.0.0.2", radio->port()));
    makeWindow();
    window->setRadioIp("127.0.0.2");
    window->show();
    QCOMPARE(status(), QString("Connecting to 127.0.0.2..."));
    QCOMPARE(socket()->state(), QAbstractSocket::ConnectingState);

    if (closeFirst) {
        window->close();
        window->setRadioIp("127.0.0.1");
        window->show();
    } else {
        window->setRadioIp("127.0.0.1");
    }
    QTRY_COMPARE(radio->openConnections(), 1);
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    radio->send("hello\n");
    QTRY_COMPARE(window->outputText(), QString("hello\n"));
}

// While hidden, setRadioIp only stores the address. openAndConnect shows the window and connects,
// and calling it again keeps the one connection.
void DebugWindowTest::hiddenWindowOnlyStoresTheAddress()
{
    makeWindow();
    window->setRadioIp("127.0.0.1");
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(status(), QString("Waiting for radio..."));

    window->openAndConnect();
    QVERIFY(window->isVisible());
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    window->openAndConnect();
    radio->send("same connection\n");
    QTRY_COMPARE(window->outputText(), QString("same connection\n"));
    QCOMPARE(radio->connectionCount(), 1);
}

void DebugWindowTest::radioLostAndFoundAgain()
{
    showAndConnect();
    radio->send("before\n");
    QTRY_COMPARE(window->outputText(), QString("before\n"));

    // An empty address drops the connection and returns to the waiting state. Setting the address
    // again makes a second connection, and new text is appended to the old.
    window->setRadioIp(QString());
    QCOMPARE(status(), QString("Waiting for radio..."));
    QCOMPARE(statusStyle(), QString("color: #b0b0b6;"));
    QTRY_COMPARE(radio->openConnections(), 0);

    window->setRadioIp("127.0.0.1");
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    QTRY_COMPARE(radio->connectionCount(), 2);
    radio->send("after\n");
    QTRY_COMPARE(window->outputText(), QString("before\nafter\n"));
}

void DebugWindowTest::closeKeepsTextAndReopenConnects()
{
    showAndConnect();
    QSignalSpy closed(window, &DebugWindow::closed);
    radio->send("kept\n");
    QTRY_COMPARE(window->outputText(), QString("kept\n"));

    // Closing emits closed once and drops the connection. Showing the window again reconnects, the
    // text survives, and Clear empties it.
    window->close();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!window->isVisible());
    QTRY_COMPARE(radio->openConnections(), 0);

    window->show();
    QTRY_COMPARE(radio->connectionCount(), 2);
    QTRY_COMPARE(status(), QString("Connected to 127.0.0.1"));
    QCOMPARE(window->outputText(), QString("kept\n"));
    radio->send("new\n");
    QTRY_COMPARE(window->outputText(), QString("kept\nnew\n"));

    window->findChild<QToolButton *>()->click();
    QCOMPARE(window->outputText(), QString());
}

void DebugWindowTest::openAndConnectWithoutRadio()
{
    makeWindow();
    // With no address stored, the window is shown but no connection is attempted.
    window->openAndConnect();
    QVERIFY(window->isVisible());
    QCOMPARE(status(), QString("Waiting for radio..."));
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
}

void DebugWindowTest::refusedConnectionIsNotRetried()
{
    QTcpServer closedPort;
    // Listening and then closing gives a port that nothing listens on, so a connection to it is
    // refused.
    QVERIFY(closedPort.listen(QHostAddress::LocalHost));
    const quint16 port = closedPort.serverPort();
    closedPort.close();
    window = new DebugWindow(nullptr, port);
    window->setRadioIp("127.0.0.1");
    window->show();
    // The refusal is reported in red with the socket's error text.
    QTRY_COMPARE(status(), QString("Connection error: Connection refused"));
    QCOMPARE(statusStyle(), QString("color: #f5566a;"));

    // Nothing tries again by itself; a listener that appears now is not contacted.
    QTcpServer late;
    QVERIFY(late.listen(QHostAddress::LocalHost, port));
    // 300 ms with a listener now present and no connection attempt from the window.
    QTest::qWait(300);
    QVERIFY(!late.hasPendingConnections());
    QCOMPARE(status(), QString("Connection error: Connection refused"));
}

void DebugWindowTest::endlessLineStaysBounded()
{
    showAndConnect();
    // A million bytes and no line feed. As data arrives the reader emits 15 lines of 65,536
    // characters, which with the empty block make 16 blocks.
    radio->send(QByteArray(1000000, 'z'));
    QTRY_COMPARE(view()->document()->blockCount(), 16);
    for (int i = 0; i < 15; ++i)
        QCOMPARE(view()->document()->findBlockByNumber(i).text().size(), 65536);
    radio->closeConnections();
    QTRY_COMPARE(status(), QString("Disconnected"));
    // Closing flushes the 16,960-character rest as block 15, giving 17 blocks.
    QCOMPARE(view()->document()->blockCount(), 17);
    QCOMPARE(view()->document()->findBlockByNumber(15).text().size(), 1000000 - 15 * 65536);
}

// A flood that comes faster than the view takes it: what waits to be shown is cut to twice
// what the terminal holds (2 MiB: 2095 of these 1001-character lines, nine inserts of at most
// 256 KiB, 261 lines), so the newest line shows a few inserts after the last read instead of
// after the whole backlog.
void DebugWindowTest::floodLeavesFewInsertsWaiting()
{
    showAndConnect();
    QTextDocument *doc = view()->document();
    int inserts = 0;
    // An insert adds text and removes none; making room for it removes.
    connect(doc, &QTextDocument::contentsChange, window, [&inserts](int, int removed, int added) {
        if (added > 0 && removed == 0)
            ++inserts;
    });
    // Connected after the window's own slot: runs once the window has taken the read.
    int insertsAtLastRead = 0;
    int reads = 0;
    connect(socket(), &QTcpSocket::readyRead, window, [&] {
        // Takes a snapshot of the insert count after each read. After the final read, what follows
        // is the backlog still being shown.
        insertsAtLastRead = inserts;
        ++reads;
    });
    QByteArray flood;
    QString last;
    for (int i = 0; i < 20000; ++i) {
        // 1000 characters each, index first, so the last line can be recognized exactly. The flood
        // is 20,000 × 1001 bytes.
        QByteArray line = QByteArray::number(i) + ' ';
        line += QByteArray(1000 - line.size(), 'f');
        flood += line + '\n';
        last = QString::fromLatin1(line);
    }
    radio->send(flood);
    QTRY_COMPARE_WITH_TIMEOUT(doc->lastBlock().previous().text(), last, 60000);
    // The number of inserts made after the final read must stay at nine or fewer, the bound the
    // comment above derives.
    const int waiting = inserts - insertsAtLastRead;
    const QString what = QStringLiteral("%1 inserts after the last of %2 reads, %3 in all")
                             .arg(waiting)
                             .arg(reads)
                             .arg(inserts);
    qInfo("%s", qPrintable(what));
    QVERIFY2(waiting <= 9, qPrintable(what));
    // The whole text ends with the last line and its feed, so nothing is lost at the end of the
    // flood.
    QCOMPARE(window->outputText().right(last.size() + 1), last + '\n');
}

QTEST_MAIN(DebugWindowTest)
#include "tst_debugwindow.moc"
