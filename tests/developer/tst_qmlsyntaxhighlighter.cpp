/*
 * Tests QmlSyntaxHighlighter by colouring QTextDocuments and reading back the per-character
 * formats and block states stored in their block layouts. Table-driven cases tie one fragment of a
 * line to a colour and bold flag, and a short text to its list of block states. Other cases render
 * whole documents as text with describe and compare them with ReferenceQmlHighlighter on generated
 * samples, both after loading and after random edits. Every test attaches the highlighter to a
 * document passed through laidOut before setting text. Edit tests poll isCatchingUp until the
 * slice-by-slice recolouring below an edit has finished before comparing.
 */
#include "QmlSamples.h"
#include "QmlSyntaxHighlighter.h"
#include "ReferenceQmlHighlighter.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

class QmlSyntaxHighlighterTest : public QObject
{
    Q_OBJECT
private slots:
    void colours_data();
    void colours();
    void blockStates_data();
    void blockStates();
    void openingAndClosingRecolourTheLinesBelow();
    void sameOutputAsTheRuleTable_data();
    void sameOutputAsTheRuleTable();
    void sameOutputAfterEdits_data();
    void sameOutputAfterEdits();
    void commentKeystrokeRecoloursBelowInSlices();
};

// Documents only report changes once they have a layout, as they do inside an editor.
static QTextDocument *laidOut(QTextDocument *doc)
{
    // The call creates the layout as a side effect and its result is discarded; without it, edits
    // would not reach the highlighter the way they do in an editor.
    doc->documentLayout();
    return doc;
}

// The format the highlighter gave the character at pos of the block.
static QTextCharFormat formatAt(const QTextBlock &block, int pos)
{
    QTextCharFormat format;
    // The loop does not break, so if ranges overlap the last one covering pos wins; a character no
    // range covers gets a default format with no foreground set.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (pos >= range.start && pos < range.start + range.length)
            format = range.format;
    }
    return format;
}

// One format per character of every block, and the block states.
static QString describe(const QTextDocument &doc)
{
    QString out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // Each line reads "state|" followed by two characters per text character: a colour name or
        // "-", then 'B' or a space. For example, uncoloured "ab" in state 0 gives "0|- - ".
        out += QString::number(block.userState()) + QLatin1Char('|');
        // Length minus one leaves out the block's trailing separator, which the highlighter does
        // not format.
        for (int i = 0; i < block.length() - 1; ++i) {
            const QTextCharFormat format = formatAt(block, i);
            // Testing for the property separates "not coloured" from an explicitly set colour;
            // foreground() alone would return a default brush in both cases.
            out += format.hasProperty(QTextFormat::ForegroundBrush)
                ? format.foreground().color().name()
                : QStringLiteral("-");
            // Weight 75 is read as bold here and throughout these tests.
            out += format.fontWeight() == 75 ? QLatin1Char('B') : QLatin1Char(' ');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

void QmlSyntaxHighlighterTest::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("part"); // its first occurrence in the line
    QTest::addColumn<int>("skip"); // occurrences to skip before it
    QTest::addColumn<QString>("colour"); // empty: not coloured
    QTest::addColumn<bool>("bold");

    QTest::newRow("keyword bold pink")
        << "import QtQuick 2.15" << 0 << "import" << 0 << "#ff79c6" << true;
    QTest::newRow("type name cyan") << "Item {" << 0 << "Item" << 0 << "#8be9fd" << false;
    QTest::newRow("case-sensitive: Component is a type")
        << "Component {}" << 0 << "Component" << 0 << "#8be9fd" << false;
    QTest::newRow("case-sensitive: component a keyword")
        << "component Row: Item {}" << 0 << "component" << 0 << "#ff79c6" << true;
    QTest::newRow("keyword inside a longer word")
        << "important: 1" << 0 << "import" << 0 << "" << false;
    // Expected pink: a letter outside ASCII before "if" still leaves a word boundary at the start
    // of the keyword.
    QTest::newRow("keyword after a non-ASCII letter")
        << "\u00e9if" << 0 << "if" << 0 << "#ff79c6" << true;
    QTest::newRow("id green") << "id: root" << 0 << "id" << 0 << "#50fa7b" << false;
    QTest::newRow("id colon uncoloured") << "id: root" << 0 << ":" << 0 << "" << false;
    // The blanks between id and its colon take the id colour too, so the whole "id  \t" fragment
    // is checked.
    QTest::newRow("id blanks before colon green")
        << "id  \t: root" << 0 << "id  \t" << 0 << "#50fa7b" << false;
    QTest::newRow("word ending in id") << "myid: 3" << 0 << "id" << 0 << "" << false;
    QTest::newRow("id without colon") << "id = 3" << 0 << "id" << 0 << "" << false;
    QTest::newRow("non-ASCII blank is no blank") << "id\u00a0: 3" << 0 << "id" << 0 << "" << false;
    QTest::newRow("1.5 one number") << "x: 1.5" << 0 << "1.5" << 0 << "#bd93f9" << false;
    QTest::newRow("10px no number") << "w: 10px" << 0 << "10px" << 0 << "" << false;
    QTest::newRow("x1 no number") << "x1" << 0 << "x1" << 0 << "" << false;
    QTest::newRow("0x1F no number") << "c: 0x1F" << 0 << "0x1F" << 0 << "" << false;
    QTest::newRow("minus not coloured") << "y: -3" << 0 << "-" << 0 << "" << false;
    QTest::newRow("digit of -3 coloured") << "y: -3" << 0 << "3" << 0 << "#bd93f9" << false;
    // The fraction does not end at a word boundary, so only the whole part is a number.
    QTest::newRow("1.5px: whole part") << "1.5px" << 0 << "1" << 0 << "#bd93f9" << false;
    QTest::newRow("1.5px: rest plain") << "1.5px" << 0 << ".5px" << 0 << "" << false;
    QTest::newRow("double-quoted string")
        << "text: \"Item if 3\"" << 0 << "\"Item if 3\"" << 0 << "#f1fa8c" << false;
    QTest::newRow("single-quoted string") << "c: 'red'" << 0 << "'red'" << 0 << "#f1fa8c" << false;
    QTest::newRow("unclosed quote plain") << "text: \"abc" << 0 << "\"abc" << 0 << "" << false;
    // A "//" inside a string starts a line comment, so the string colour stops just before the
    // slashes.
    QTest::newRow("string up to slashes")
        << "t: \"a // b\"" << 0 << "\"a " << 0 << "#f1fa8c" << false;
    QTest::newRow("comment from slashes in string")
        << "t: \"a // b\"" << 0 << "// b\"" << 0 << "#6272a4" << false;
    QTest::newRow("line comment over keywords")
        << "x // if Item 3" << 0 << "// if Item 3" << 0 << "#6272a4" << false;
    QTest::newRow("/*/ whole comment") << "/*/" << 0 << "/*/" << 0 << "#6272a4" << false;
    QTest::newRow("two block comments, first")
        << "/* a */ Item /* b */" << 0 << "/* a */" << 0 << "#6272a4" << false;
    QTest::newRow("two block comments, between")
        << "/* a */ Item /* b */" << 0 << "Item" << 0 << "#8be9fd" << false;
    QTest::newRow("two block comments, second")
        << "/* a */ Item /* b */" << 0 << "/* b */" << 0 << "#6272a4" << false;
    // The opener inside the string starts a block comment; only the text before it keeps the
    // string colour.
    QTest::newRow("opener in a string opens")
        << "t: \"/*\" Item" << 0 << "/*\" Item" << 0 << "#6272a4" << false;
    QTest::newRow("before opener in string")
        << "t: \"/*\" Item" << 0 << "\"" << 0 << "#f1fa8c" << false;
    QTest::newRow("inside comment: all comment") << "/* start\nItem { id: x; 3 }\nend */ Text" << 1
                                                 << "Item { id: x; 3 }" << 0 << "#6272a4" << false;
    QTest::newRow("closing line up to closer")
        << "/* start\nmid\nend */ Text" << 2 << "end */" << 0 << "#6272a4" << false;
    QTest::newRow("closing line after closer")
        << "/* start\nmid\nend */ Text" << 2 << "Text" << 0 << "#8be9fd" << false;
    // With skip 1 the search passes the first "if" and checks the second one.
    QTest::newRow("second of two keywords") << "if (a) if" << 0 << "if" << 1 << "#ff79c6" << true;
}

void QmlSyntaxHighlighterTest::colours()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, part);
    QFETCH(int, skip);
    QFETCH(QString, colour);
    QFETCH(bool, bold);

    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    doc.setPlainText(text);
    const QTextBlock block = doc.findBlockByNumber(line);
    // Starting at -1 makes the first search begin at index 0. Each later pass begins one past the
    // previous match, so skip 1 on "if (a) if" finds index 0, then 7.
    int at = -1;
    for (int i = 0; i <= skip; ++i)
        at = block.text().indexOf(part, at + 1);
    // Fails with the fragment as its message when the line lacks enough occurrences, before any
    // index is used.
    QVERIFY2(at >= 0, qPrintable(part));
    for (int i = at; i < at + part.size(); ++i) {
        const QTextCharFormat format = formatAt(block, i);
        const QString got = format.hasProperty(QTextFormat::ForegroundBrush)
            ? format.foreground().color().name()
            : QString();
        QVERIFY2(got == colour,
                 qPrintable(QString("char %1 '%2': %3").arg(i).arg(block.text().at(i)).arg(got)));
        QCOMPARE(format.fontWeight() == 75, bold);
        // No character in any case may carry a background, italic or underline.
        QVERIFY(!format.hasProperty(QTextFormat::BackgroundBrush));
        QVERIFY(!format.fontItalic() && !format.fontUnderline());
    }
}

void QmlSyntaxHighlighterTest::blockStates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("states");

    // State 1 marks a line that ends inside an open block comment; 0 marks one that does not.
    QTest::newRow("no comment") << "Item {\n}" << QList<int> {0, 0};
    QTest::newRow("/*/ complete") << "/*/\nItem" << QList<int> {0, 0};
    QTest::newRow("open, middle, close") << "a /* b\nc\nd */ e\nf" << QList<int> {1, 1, 0, 0};
    QTest::newRow("closed then reopened") << "/* a */ b /* c\nd" << QList<int> {1, 1};
    // An opener inside a line comment still opens a block comment that runs on into the next line.
    QTest::newRow("opener in line comment") << "x // see /* here\ny" << QList<int> {1, 1};
    QTest::newRow("closer in a string closes") << "/* a\nt: \"*/\" Item" << QList<int> {1, 0};
    QTest::newRow("empty lines inside") << "/*\n\n\n*/" << QList<int> {1, 1, 1, 0};
    // The closer is looked for from the line's start, so "/" then "*/" reads as closed.
    QTest::newRow("opener alone then star-slash") << "/*\n*/" << QList<int> {1, 0};
    // A closer with nothing open before it leaves the state at 0.
    QTest::newRow("first line starts outside") << "*/ Item" << QList<int> {0};
}

void QmlSyntaxHighlighterTest::blockStates()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, states);
    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    doc.setPlainText(text);
    QList<int> got;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        got << block.userState();
    QCOMPARE(got, states);
}

void QmlSyntaxHighlighterTest::openingAndClosingRecolourTheLinesBelow()
{
    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    // Without block comments of its own, so the one typed at the top never closes.
    doc.setPlainText(QmlSamples::realistic(200).replace("/*", "//").remove("*/"));
    const QTextBlock last = doc.lastBlock();
    const QString before = describe(doc);
    // Precondition: before the edit, the last line ends outside any comment.
    QCOMPARE(last.userState(), 0);

    QTextCursor cursor(&doc);
    // Typing the opener at the top must push the comment state down to the last block, which is
    // also painted in the comment colour.
    cursor.insertText("/*");
    QCOMPARE(last.userState(), 1);
    QCOMPARE(formatAt(last, 0).foreground().color().name(), QString("#6272a4"));

    // Removing both typed characters must restore the exact formats and states recorded before the
    // edit.
    cursor.deletePreviousChar();
    cursor.deletePreviousChar();
    QCOMPARE(describe(doc), before);
}

void QmlSyntaxHighlighterTest::sameOutputAsTheRuleTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("app file") << QmlSamples::realistic(400);
    // Six fixed seeds make the edge-case samples repeatable between runs.
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QString("edge pieces, seed %1").arg(seed)))
            << QmlSamples::adversarial(1500, seed);
}

void QmlSyntaxHighlighterTest::sameOutputAsTheRuleTable()
{
    QFETCH(QString, text);
    QTextDocument reference;
    ReferenceQmlHighlighter referenceHighlighter(laidOut(&reference));
    // Guards the reference: the comparison only means something while its table holds this many
    // rules.
    QCOMPARE(referenceHighlighter.ruleCount(), 60);
    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    reference.setPlainText(text);
    doc.setPlainText(text);

    // The loop below indexes the result with the reference's line count, so the two documents must
    // have the same number of blocks first.
    QCOMPARE(doc.blockCount(), reference.blockCount());
    const QStringList got = describe(doc).split('\n');
    const QStringList want = describe(reference).split('\n');
    for (int i = 0; i < want.size(); ++i) {
        // Reports only the first line that differs, together with that line's text and both
        // renderings.
        if (got.at(i) != want.at(i)) {
            QFAIL(
                qPrintable(QString("line %1: %2\n got:  %3\n want: %4")
                               .arg(i)
                               .arg(reference.findBlockByNumber(i).text(), got.at(i), want.at(i))));
        }
    }
}

// Typing and deleting comment markers and quotes anywhere re-colours the same way.
void QmlSyntaxHighlighterTest::sameOutputAfterEdits_data()
{
    QTest::addColumn<int>("sliceLines"); // 0: slices by time
    QTest::newRow("slices by time") << 0;
    // Every state change below an edit crosses slices, several edits queue up.
    QTest::newRow("slices of 3 lines") << 3;
}

void QmlSyntaxHighlighterTest::sameOutputAfterEdits()
{
    QFETCH(int, sliceLines);
    // The edge-case sample comes first, so edits land in both kinds of text.
    const QString text = QmlSamples::adversarial(300, 42) + '\n' + QmlSamples::realistic(300);
    QTextDocument reference;
    ReferenceQmlHighlighter referenceHighlighter(laidOut(&reference));
    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    // Set before the text is loaded, so every recolouring in this test uses the chosen slice size.
    highlighter.setSliceLinesForTesting(sliceLines);
    reference.setPlainText(text);
    doc.setPlainText(text);

    // The pieces are chosen to open or close comments and strings, and to add lines, ids and
    // numbers.
    const QStringList typed = {"/*", "*/", "\"", "'", "//", "id:", "\n", "1.5"};
    // A fixed seed makes the 60 edits the same on every run.
    QRandomGenerator random(7);
    for (int step = 0; step < 60; ++step) {
        // The position is drawn from doc's count but applied to both documents, which hold the
        // same text after every step, so it is valid in each.
        const int pos = random.bounded(doc.characterCount() - 1);
        // One edit in three deletes text instead of inserting a piece.
        const bool remove = random.bounded(3) == 0;
        const QString insert = typed.at(random.bounded(typed.size()));
        for (QTextDocument *d : {&reference, &doc}) {
            QTextCursor cursor(d);
            cursor.setPosition(pos);
            if (remove) {
                // Selects up to three characters, stopping at the document's last valid cursor
                // position.
                cursor.setPosition(qMin(pos + 3, d->characterCount() - 1), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                cursor.insertText(insert);
            }
        }
        // Some edits are followed by the next before their slices are done.
        if (step % 3 != 0)
            continue;
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the queued slices
        // run until recolouring is done.
        QTRY_VERIFY(!highlighter.isCatchingUp());
        QCOMPARE(describe(doc), describe(reference));
    }
    // The last steps may have skipped the check, so the finished state is compared once more.
    QTRY_VERIFY(!highlighter.isCatchingUp());
    QCOMPARE(describe(doc), describe(reference));
}

void QmlSyntaxHighlighterTest::commentKeystrokeRecoloursBelowInSlices()
{
    QString text = QmlSamples::realistic(2000);
    // Without block comments in the sample, the opener typed at the top stays open down to the
    // last line.
    text.replace(QLatin1String("/*"), QLatin1String("//")).remove(QLatin1String("*/"));
    QTextDocument doc;
    QmlSyntaxHighlighter highlighter(laidOut(&doc));
    // With 100 lines per slice, recolouring 2000 lines after a keystroke cannot finish in one go.
    highlighter.setSliceLinesForTesting(100);
    doc.setPlainText(text);
    // Loading colours the whole file at once, not in slices.
    QVERIFY(!highlighter.isCatchingUp());
    // The block before the last one is checked here.
    QCOMPARE(doc.lastBlock().previous().userState(), 0);

    QTextCursor top(&doc);
    // A lone "/" changes no block state, so no catch-up starts.
    top.insertText(QStringLiteral("/"));
    QVERIFY(!highlighter.isCatchingUp());
    top.insertText(QStringLiteral("*"));
    // The keystroke coloured its own line and a slice below it, not the whole file.
    QCOMPARE(doc.firstBlock().userState(), 1);
    QVERIFY(highlighter.isCatchingUp());
    QCOMPARE(doc.findBlockByNumber(1000).userState(), 0);

    QTRY_VERIFY(!highlighter.isCatchingUp());
    QCOMPARE(doc.lastBlock().userState(), 1);
    QTextDocument whole;
    // A fresh document coloured in one pass by the reference gives the expected result.
    ReferenceQmlHighlighter reference(laidOut(&whole));
    whole.setPlainText(doc.toPlainText());
    QCOMPARE(describe(doc), describe(whole));

    // Closing it again: the same, back to the colours from before.
    QTextCursor end(&doc);
    end.setPosition(2);
    end.insertText(QStringLiteral("*/"));
    QVERIFY(highlighter.isCatchingUp());
    QTRY_VERIFY(!highlighter.isCatchingUp());
    // Reloading the text makes the reference recolour the whole document after the second edit.
    whole.setPlainText(doc.toPlainText());
    QCOMPARE(describe(doc), describe(whole));
}

// QTEST_MAIN supplies main, which runs every private slot as a test; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(QmlSyntaxHighlighterTest)
#include "tst_qmlsyntaxhighlighter.moc"
