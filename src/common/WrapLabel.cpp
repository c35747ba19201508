/*
 * Word-wrapped plain-text label whose size hint is its text's one-line width, capped at the
 * maximum width, with its height taken at that capped width, so it grows taller instead of wider.
 */
#include "WrapLabel.h"

#include <QFontMetrics>

WrapLabel::WrapLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

QSize WrapLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int frame = 2 * margin() + m.left() + m.right();
    const int line = fontMetrics().size(0, text()).width() + frame + 1;
    const int width = qMin(line, maximumWidth());
    return QSize(width, heightForWidth(width));
}

int WrapLabel::heightForWidth(int width) const
{
    return QLabel::heightForWidth(qMin(width, maximumWidth()));
}
