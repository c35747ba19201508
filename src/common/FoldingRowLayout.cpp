/*
 * Places at most two shown items side by side or folds the second below the first, choosing by
 * width through sideBySide. firstSize gives the first item's box in either mode, and innerHeight,
 * heightForWidth, sizeHint and setGeometry all build on it and on sideBySide, so the height
 * reported for a width matches the geometry later set at that width. Each setter invalidates, so
 * cached sizes are recomputed on the next pass.
 */
#include "FoldingRowLayout.h"

#include <QWidget>

FoldingRowLayout::FoldingRowLayout(QWidget *parent)
    : ItemListLayout(parent)
{
}

void FoldingRowLayout::setRowGap(int gap)
{
    rowGap = gap;
    invalidate();
}

void FoldingRowLayout::setFirstWidth(int width)
{
    firstWidth = width;
    invalidate();
}

void FoldingRowLayout::setEvenSplit(int minimumHalf)
{
    evenHalf = minimumHalf;
    invalidate();
}

QLayoutItem *FoldingRowLayout::shown(int index) const
{
    // A hidden item is empty and skipped: with the first hidden, the second becomes first() and
    // has the row alone.
    for (QLayoutItem *item : items) {
        if (!item->isEmpty() && index-- == 0)
            return item;
    }
    return nullptr;
}

QSize FoldingRowLayout::firstSize(int innerWidth, bool side) const
{
    QLayoutItem *item = first();
    if (!item)
        return QSize(0, 0);
    // Example: an inner width of 500 with a gap of 10 gives halves of 245; a second item whose
    // least width is 300 leaves the first 190.
    if (evenHalf > 0) {
        // The second gets half the row, or its least width if more.
        const int width = side && second()
            ? innerWidth - rowGap - qMax((innerWidth - rowGap) / 2, second()->minimumSize().width())
            : innerWidth;
        const int height
            = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        return QSize(width, height);
    }
    if (firstWidth <= 0) {
        // Folded, at most the whole width, taller if that makes its text wrap.
        const QSize hint = item->sizeHint();
        if (side || hint.width() <= innerWidth)
            return hint;
        return QSize(qMax(innerWidth, item->minimumSize().width()),
                     item->hasHeightForWidth() ? item->heightForWidth(innerWidth) : hint.height());
    }
    const int width = side ? firstWidth : innerWidth;
    const int height
        = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return QSize(width, height);
}

void FoldingRowLayout::addLayout(QLayout *layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void FoldingRowLayout::addItem(QLayoutItem *item)
{
    // Only shown(0) and shown(1) ever get geometry, so a third item would never be placed.
    Q_ASSERT(items.size() < 2);
    ItemListLayout::addItem(item);
}

Qt::Orientations FoldingRowLayout::expandingDirections() const
{
    Qt::Orientations directions;
    for (QLayoutItem *item : items)
        directions |= item->expandingDirections();
    return directions;
}

bool FoldingRowLayout::hasHeightForWidth() const
{
    // Always true: folding makes the height depend on the width even when neither item has
    // height-for-width.
    return true;
}

int FoldingRowLayout::foldedGap() const
{
    return styleVerticalSpacing();
}

int FoldingRowLayout::secondHeight(int width) const
{
    QLayoutItem *item = second();
    if (!item)
        return 0;
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

bool FoldingRowLayout::sideBySide(int width) const
{
    // With one shown item or none there is nothing to fold.
    if (!first() || !second())
        return true;
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    // Even split: side by side while the first's half reaches both minimumHalf and its own least
    // width; with minimumHalf 200, the 190 of the example above folds.
    if (evenHalf > 0)
        return firstSize(inner, true).width() >= qMax(evenHalf, first()->minimumSize().width());
    return inner >= firstSize(inner, true).width() + rowGap + second()->minimumSize().width();
}

int FoldingRowLayout::innerHeight(int innerWidth) const
{
    const QMargins m = contentsMargins();
    if (!second())
        return firstSize(innerWidth, true).height();
    if (sideBySide(innerWidth + m.left() + m.right())) {
        const QSize lead = firstSize(innerWidth, true);
        // The second item's height is taken at the width left to it, where setGeometry puts it.
        const int rest = innerWidth - lead.width() - rowGap;
        return qMax(lead.height(), secondHeight(rest));
    }
    return firstSize(innerWidth, false).height() + foldedGap() + secondHeight(innerWidth);
}

int FoldingRowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return innerHeight(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize FoldingRowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    // With an even split, firstSize at width 0 gives a width of at most zero, so the first item's
    // own hint is taken instead.
    int width = first() ? firstSize(0, true).width() : 0;
    if (evenHalf > 0 && first())
        width = first()->sizeHint().width();
    if (second())
        width += rowGap + second()->sizeHint().width();
    // The width here excludes the margins, as innerHeight expects; grownBy adds them afterwards.
    return QSize(width, innerHeight(width)).grownBy(m);
}

QSize FoldingRowLayout::minimumSize() const
{
    // Folded: as wide as the wider of the two.
    QSize size(0, 0);
    if (first())
        size = first()->minimumSize();
    if (second())
        size = size.expandedTo(second()->minimumSize());
    return size.grownBy(contentsMargins());
}

void FoldingRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (!first())
        return;
    const QRect inner = rect.marginsRemoved(contentsMargins());
    if (!second() || sideBySide(rect.width())) {
        const QSize lead = firstSize(inner.width(), true);
        // Side by side, both items take the full inner height; right() + 1 is used because a
        // QRect's right edge is one less than left plus width.
        first()->setGeometry(QRect(inner.topLeft(), QSize(lead.width(), inner.height())));
        if (!second())
            return;
        const int x = inner.left() + lead.width() + rowGap;
        second()->setGeometry(QRect(x, inner.top(), inner.right() + 1 - x, inner.height()));
        return;
    }
    QSize lead = firstSize(inner.width(), false);
    if (evenHalf > 0) {
        // One above the other: the room shared, each at least its own height.
        const int room = inner.height() - foldedGap();
        const int secondLeast = secondHeight(inner.width());
        lead.setHeight(qMax(lead.height(), qMin(room / 2, room - secondLeast)));
    }
    first()->setGeometry(QRect(inner.topLeft(), lead));
    const int y = inner.top() + lead.height() + foldedGap();
    second()->setGeometry(QRect(inner.left(), y, inner.width(), inner.bottom() + 1 - y));
}
