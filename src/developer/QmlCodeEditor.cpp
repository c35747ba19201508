/*
 * A plain-text editor with a painted line-number gutter, a current-line highlight and a find bar
 * that floats over its top right corner. The gutter is a child widget. Its width follows the digit
 * count of the block count and is reserved through the viewport's left margin; updateRequest
 * scrolls or repaints it, and lineNumberAreaPaintEvent draws the numbers of the visible blocks.
 * The find bar is built once, hidden, and placed again by placeFindBar whenever the margin or the
 * editor's size changes. The Find shortcut shows it; Escape, its close button or keyPressEvent
 * hide it; Return, Shift+Return and its buttons search with wrap-around through findText.
 */
#include "QmlCodeEditor.h"

#include "EscapeFilter.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QToolButton>

QmlCodeEditor::QmlCodeEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Created before the connections and the first width update below, which all use it.
    lineNumberArea = new QmlLineNumberArea(this);

    connect(this, &QPlainTextEdit::blockCountChanged, this,
            &QmlCodeEditor::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &QmlCodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &QmlCodeEditor::highlightCurrentLine);
    // Emptied with the cursor already at the start, the cursor does not move.
    connect(this, &QPlainTextEdit::textChanged, this, &QmlCodeEditor::highlightCurrentLine);
    // Reserves the gutter's margin at once; findBar does not exist yet, and placeFindBar returns
    // early for that case.
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();

    findBar = new QWidget(this);
    findBar->setObjectName(QStringLiteral("findBar"));
    // Only the bar itself has the frame: unnamed, the rule would frame every child too.
    findBar->setStyleSheet(QStringLiteral("#findBar { background-color: %1; border: 1px solid %2; "
                                          "border-radius: 6px; }")
                               .arg(Theme::Alternate, Theme::Border));
    findBar->hide();
    findEdit = new QLineEdit(findBar);
    findEdit->setPlaceholderText(tr("Find..."));
    findEdit->setStyleSheet(QStringLiteral("background-color: %1; color: %2; border: 1px solid "
                                           "%3; border-radius: 4px; padding: 2px 6px;")
                                .arg(Theme::Window, Theme::Text, Theme::Border));
    connect(findEdit, &QLineEdit::textEdited, this, &QmlCodeEditor::onFindTextEdited);
    connect(findEdit, &QLineEdit::returnPressed, this, &QmlCodeEditor::onFindNext);
    QToolButton *previous = makeFindButton(QStringLiteral("^"), tr("Previous"));
    QToolButton *next = makeFindButton(QStringLiteral("v"), tr("Next"));
    QToolButton *close = makeFindButton(QStringLiteral("x"), tr("Close"));
    connect(previous, &QToolButton::clicked, this, &QmlCodeEditor::onFindPrevious);
    connect(next, &QToolButton::clicked, this, &QmlCodeEditor::onFindNext);
    connect(close, &QToolButton::clicked, this, &QmlCodeEditor::hideFindBar);
    findStatus = new QLabel(findBar);
    findStatus->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::ErrorText));

    auto *layout = new QHBoxLayout(findBar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(findEdit, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(findStatus);
    layout->addWidget(close);
    // The bar has no parent layout and floats over the editor, so its size is set by hand;
    // placeFindBar may narrow it later.
    findBar->resize(FindBarWidth, findBar->sizeHint().height());

    auto *find = new QShortcut(QKeySequence::Find, this);
    // The shortcut fires while focus is in the editor or in the find field, and not from elsewhere
    // in the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &QmlCodeEditor::showFindBar);
    // Parented to the bar, so Escape closes it while the field has focus; in the editor itself,
    // Escape goes through keyPressEvent.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &QmlCodeEditor::hideFindBar);
}

QToolButton *QmlCodeEditor::makeFindButton(const QString &text, const QString &toolTip)
{
    // Parented to the bar, so the bar's layout places it and the bar owns it.
    auto *button = new QToolButton(findBar);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Text));
    return button;
}

int QmlCodeEditor::lineNumberAreaWidth() const
{
    int digits = 1;
    // Counts the decimal digits of the block count: for 1234 blocks the loop sees 1234, 123 and
    // 12, so there are 4 digits. qMax keeps an empty document at one digit. The width is that many
    // '9' advances plus 10 pixels of padding.
    for (int count = qMax(1, blockCount()); count >= 10; count /= 10)
        ++digits;
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 10;
}

void QmlCodeEditor::updateLineNumberAreaWidth(int)
{
    // Called on every full repaint; setting equal margins would lay out the scroll area
    // again each time.
    const QMargins margins(lineNumberAreaWidth(), 0, 0, 0);
    if (viewportMargins() != margins) {
        setViewportMargins(margins);
        // The bar's room depends on the gutter's width, so the bar is placed again whenever the
        // margin changes.
        placeFindBar();
    }
}

void QmlCodeEditor::updateLineNumberArea(const QRect &rect, int dy)
{
    // On a scroll, the painted numbers move by the same dy instead of being redrawn; otherwise
    // only the strip level with the changed part of the viewport is repainted.
    if (dy != 0)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());
    // A request that covers the whole viewport is a full repaint, and the cue to check the width
    // again.
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void QmlCodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    // The gutter fills the left margin reserved by setViewportMargins, over the full height of the
    // contents, so it is placed again on every resize.
    lineNumberArea->setGeometry(
        QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
    placeFindBar();
}

void QmlCodeEditor::placeFindBar()
{
    if (!findBar)
        return; // the gutter is sized before the bar exists
    const QRect contents = contentsRect();
    // In a narrow editor the bar gives up width rather than cover the line numbers, down to
    // what its field and buttons need.
    const int room = contents.right() - 16 - (contents.left() + lineNumberAreaWidth() + 8);
    // For example, with contents from 0 to 399 and a 30-pixel gutter, room is 399 - 16 - 38 = 345.
    // The bar is then 345 wide if FindBarWidth is larger, unless its minimum size hint needs more.
    const int width = qMax(findBar->minimumSizeHint().width(), qMin(FindBarWidth, room));
    findBar->resize(width, findBar->height());
    // The right edge is kept 16 pixels from the contents' right edge, and the top 8 pixels below
    // its top.
    findBar->move(contents.right() - width - 16, contents.top() + 8);
}

void QmlCodeEditor::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    // The owner sets the placeholder after construction, without a cursor move.
    highlightCurrentLine();
}

void QmlCodeEditor::lineNumberAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), QColor(Theme::Window));

    // Block positions are converted to viewport coordinates through contentOffset. The loop stops
    // once a block's top passes the bottom of the damaged rect. Hidden blocks and blocks above the
    // rect draw nothing, but they still advance the number.
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    // Leaves 6 pixels between the right-aligned numbers and the text.
    const int width = lineNumberArea->width() - 6;
    const int height = fontMetrics().height();

    painter.setPen(QColor(Theme::MutedText));
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, width, height, Qt::AlignRight | Qt::AlignTop,
                             QString::number(number + 1));
        // Each block's top is the previous block's bottom. Numbers count from zero and are drawn
        // one-based.
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        ++number;
    }
}

void QmlCodeEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> selections;
    // The full-width mark would paint over the first line of the placeholder text.
    const bool placeholderShown = document()->isEmpty() && !placeholderText().isEmpty();
    // A read-only editor shows no current-line mark.
    if (!isReadOnly() && !placeholderShown) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(QColor(Theme::Alternate));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        // With the selection collapsed, the mark follows only the cursor's line.
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    // Set even when empty, so the mark goes away when the placeholder shows or the editor turns
    // read-only.
    setExtraSelections(selections);
}

bool QmlCodeEditor::findText(const QString &text, bool backward)
{
    // An empty query never searches, and counts as not found.
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags
        = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // find searches from the cursor and selects a hit, so repeated calls step from match to match.
    if (find(text, flags))
        return true;
    // With no hit past the cursor, the cursor wraps to the start (or to the end when going
    // backward) and the search runs once more. A second miss means the text is absent, and the
    // cursor stays at the wrap point.
    QTextCursor cursor = textCursor();
    cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(cursor);
    return find(text, flags);
}

void QmlCodeEditor::onFindNext()
{
    // An empty status clears an earlier "Not found".
    findStatus->setText(findText(findEdit->text(), false) ? QString() : tr("Not found"));
}

void QmlCodeEditor::onFindPrevious()
{
    findStatus->setText(findText(findEdit->text(), true) ? QString() : tr("Not found"));
}

void QmlCodeEditor::onFindTextEdited(const QString &)
{
    // Typing clears a stale message; the next search sets it again.
    findStatus->clear();
}

void QmlCodeEditor::showFindBar()
{
    // A selection fills the field; without one, the last query stays.
    const QString selected = textCursor().selectedText();
    if (!selected.isEmpty())
        findEdit->setText(selected);
    findBar->raise();
    findBar->show();
    findEdit->setFocus();
    // All of the field's text is selected, so typing replaces the old query.
    findEdit->selectAll();
}

void QmlCodeEditor::hideFindBar()
{
    findBar->hide();
    // Focus goes back to the editor, so typing continues in the text.
    setFocus();
}

void QmlCodeEditor::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (EscapeFilter::consume(event)) {
        // Escape would close the main window and drop unsaved edits; here it only ever
        // closes the find bar.
        if (findBar->isVisible() && !findEdit->hasFocus())
            hideFindBar();
        return;
    }
    // Only Return or Enter while the bar is showing is taken over; every other key edits as usual.
    if (findBar->isHidden() || !enter) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Return in the field already searched through its returnPressed signal.
    if (!findEdit->hasFocus()) {
        // Shift steps backward, as the Previous button does; otherwise the search goes forward.
        if (event->modifiers() & Qt::ShiftModifier)
            onFindPrevious();
        else
            onFindNext();
    }
    // Accepted even when the field has focus, so that Return never inserts a line break into the
    // text.
    event->accept();
}
