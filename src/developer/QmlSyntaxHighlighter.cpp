#include "QmlSyntaxHighlighter.h"

#include "QmlHighlightScanner.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

// Colouring that follows a keystroke stays within this much of one event-loop pass.
constexpr qint64 SliceMs = 15;

} // namespace

static QTextCharFormat foreground(const char *colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(colour));
    return format;
}

QmlSyntaxHighlighter::QmlSyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(static_cast<QObject *>(document))
    , keywordFormat(foreground("#ff79c6"))
    , typeFormat(foreground("#8be9fd"))
    , numberFormat(foreground("#bd93f9"))
    , stringFormat(foreground("#f1fa8c"))
    , idFormat(foreground("#50fa7b"))
    , commentFormat(foreground("#6272a4"))
    , blockCommentFormat(foreground("#6272a4"))
{
    keywordFormat.setFontWeight(QFont::Bold);
    // Connected before the base class's own handler, so that each edit's extent is known
    // while its lines are coloured.
    contentsWatch = connect(document, &QTextDocument::contentsChange, this,
                            &QmlSyntaxHighlighter::onContentsChange);
    setDocument(document);
}

QmlSyntaxHighlighter::~QmlSyntaxHighlighter()
{
    // The base class clears the document's formats on its way out, which reports a change.
    disconnect(contentsWatch);
}

bool QmlSyntaxHighlighter::isCatchingUp() const
{
    return !resumeAt.isEmpty();
}

void QmlSyntaxHighlighter::setSliceLinesForTesting(int lines)
{
    sliceLinesForTesting = qMax(0, lines);
}

void QmlSyntaxHighlighter::onContentsChange(int from, int, int charsAdded)
{
    // The formats a pass applies are reported as changes too, while it is on a line.
    if (currentBlock().isValid())
        return;
    editEnd = from + charsAdded;
    slice.start();
    sliceLines = 0;
    // Over once the base class has coloured this edit's lines, before anything else runs.
    QTimer::singleShot(0, this, [this] { editEnd = -1; });
}

bool QmlSyntaxHighlighter::sliceOver() const
{
    if (sliceLinesForTesting > 0)
        return sliceLines >= sliceLinesForTesting;
    return slice.isValid() && slice.elapsed() >= SliceMs;
}

void QmlSyntaxHighlighter::catchUp()
{
    catchUpQueued = false;
    inCatchUp = true;
    slice.start();
    sliceLines = 0;
    while (!resumeAt.isEmpty() && !sliceOver()) {
        // The highest point first: its pass may well cover the ones below.
        auto first = std::min_element(
            resumeAt.begin(), resumeAt.end(),
            [](const QTextCursor &a, const QTextCursor &b) { return a.position() < b.position(); });
        const QTextBlock block = first->block();
        resumeAt.erase(first);
        if (block.isValid())
            rehighlightBlock(block);
    }
    inCatchUp = false;
    if (!resumeAt.isEmpty() && !catchUpQueued) {
        catchUpQueued = true;
        QTimer::singleShot(0, this, &QmlSyntaxHighlighter::catchUp);
    }
}

void QmlSyntaxHighlighter::highlightBlock(const QString &text)
{
    using namespace QmlHighlightScanner;
    const Result result = scanLine(text, previousBlockState());
    // A line below the edit, coloured again only because the line above it changed state:
    // once the slice is spent, it keeps its old state, which ends this pass, and the next
    // slice starts again from it.
    const QTextBlock block = currentBlock();
    const bool followsState = inCatchUp || (editEnd >= 0 && block.position() > editEnd);
    const bool stopHere = followsState && result.state != block.userState() && sliceOver();
    ++sliceLines;
    for (const Span &span : result.spans) {
        const QTextCharFormat *format = nullptr;
        switch (span.kind) {
        case Keyword:
            format = &keywordFormat;
            break;
        case Type:
            format = &typeFormat;
            break;
        case Number:
            format = &numberFormat;
            break;
        case String:
            format = &stringFormat;
            break;
        case Id:
            format = &idFormat;
            break;
        case Comment:
            format = &commentFormat;
            break;
        case BlockComment:
            format = &blockCommentFormat;
            break;
        case Plain:
            continue;
        }
        setFormat(span.start, span.length, *format);
    }
    if (!stopHere) {
        setCurrentBlockState(result.state);
        return;
    }
    resumeAt.append(QTextCursor(block));
    if (!catchUpQueued) {
        catchUpQueued = true;
        QTimer::singleShot(0, this, &QmlSyntaxHighlighter::catchUp);
    }
}
