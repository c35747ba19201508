#pragma once

#include <QElapsedTimer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVector>

class QTextDocument;

// Colours QML in the code editor with a fixed dark palette: keywords, type names,
// numbers, strings, the id property, line and block comments. The block state is 1 when a
// line ends inside an unclosed block comment, 0 otherwise.
//
// An edit that opens or closes a block comment changes the colour of every line below it, to
// the end of a long file. The lines the edit itself touched are coloured at once; the lines
// below it that follow only from the changed state are coloured a slice at a time from the
// event loop, so a keystroke never holds the window for long. Once done, every line is
// coloured as a whole re-highlight would colour it.
class QmlSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit QmlSyntaxHighlighter(QTextDocument *document);
    ~QmlSyntaxHighlighter() override;

    // Lines below an edit still to be coloured again.
    bool isCatchingUp() const;
    // A slice ends after this many lines instead of after its time; 0 restores the time.
    void setSliceLinesForTesting(int lines);

protected:
    void highlightBlock(const QString &text) override;

private:
    void onContentsChange(int from, int charsRemoved, int charsAdded);
    bool sliceOver() const;
    void catchUp();

    QTextCharFormat keywordFormat;
    QTextCharFormat typeFormat;
    QTextCharFormat numberFormat;
    QTextCharFormat stringFormat;
    QTextCharFormat idFormat;
    QTextCharFormat commentFormat;
    QTextCharFormat blockCommentFormat;

    QMetaObject::Connection contentsWatch;
    int editEnd = -1; // where the text of the edit being coloured ends; -1 outside an edit
    bool inCatchUp = false;
    QElapsedTimer slice;
    int sliceLines = 0;
    int sliceLinesForTesting = 0;
    QVector<QTextCursor> resumeAt; // lines where a pass stopped, to be coloured again from
    bool catchUpQueued = false;
};
