#pragma once

#include <QLabel>

// A word-wrapped plain-text label that may stay narrower than the room its layout offers (a
// maximum width, centred): it tells the layout the height of its text at the width it will
// really have, so a narrow window gets more lines instead of a wider page or a cut text.
class WrapLabel : public QLabel
{
public:
    explicit WrapLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // As wide as the text in one line, at most the maximum width; Qt's own hint would take a
    // squarish block of a few lines, narrower than the label is then laid out.
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
};
