#pragma once

#include "ItemListLayout.h"

// Two items side by side with a gap, the first at its own width and the second taking the
// rest; where the width is too short for both, the second goes below the first and takes the
// whole width (the first keeps its width if it can, or wraps to the whole width). The log
// tabs use it so that a narrow window gets a taller page instead of one that scrolls
// sideways.
class FoldingRowLayout : public ItemListLayout
{
public:
    explicit FoldingRowLayout(QWidget *parent = nullptr);

    // Horizontal gap between the two items while side by side.
    void setRowGap(int gap);
    // A column of fixed width beside the second item: side by side the first item is this
    // wide, folded it spans the whole width as the second does. 0 (the default): the first
    // item keeps its own size hint both ways.
    void setFirstWidth(int width);
    // Side by side in two halves (the second wider if its least width is more) while the
    // first gets at least minimumHalf; one above the other, each as wide as the row, below
    // that.
    void setEvenSplit(int minimumHalf);
    void addLayout(QLayout *layout);
    // Whether the items are side by side at this width (margins included).
    bool sideBySide(int width) const;

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The items shown: a hidden one takes no room, the other has the row to itself.
    QLayoutItem *shown(int index) const;
    QLayoutItem *first() const { return shown(0); }
    QLayoutItem *second() const { return shown(1); }
    // The second item's height at this width of its own.
    int secondHeight(int width) const;
    int foldedGap() const;
    // Without margins.
    int innerHeight(int innerWidth) const;

    // The first item's width and height, side by side or folded at this inner width.
    QSize firstSize(int innerWidth, bool side) const;

    int rowGap = 0;
    int firstWidth = 0;
    int evenHalf = 0; // 0: no even split
};
