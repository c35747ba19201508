#pragma once

#include <QObject>

class QAbstractButton;
class QSplitter;
class QWidget;

// The Developer tab's two side columns at any width. The project and file column shows while
// the tab is at least foldWidth wide, room for it beside an editor of useful width and the
// assistant, and folds away when the tab gets narrower (or shows again when it gets wider);
// its toggle shows or hides it in between. Where the tab cannot hold the column, the editor
// and the assistant even at their least widths, showing one side column hides the other, so
// the page never scrolls sideways.
class SideColumns : public QObject
{
public:
    // area: the widget whose width the columns share; column and editor sit side by side in
    // the splitter's first part, assistant is its second part.
    SideColumns(QWidget *area, QSplitter *splitter, QWidget *column, QWidget *editor,
                QWidget *assistant, QAbstractButton *columnToggle, QAbstractButton *assistantToggle,
                int foldWidth);

    // After the user has clicked a toggle, which has already shown or hidden its column.
    void columnToggled();
    void assistantToggled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The width the column, the editor and the assistant need side by side.
    int widthForAll() const;
    void showColumn(bool shown);
    void showAssistant(bool shown);
    void followWidth();

    QWidget *area;
    QSplitter *splitter;
    QWidget *column;
    QWidget *editor;
    QWidget *assistant;
    QAbstractButton *columnToggle;
    QAbstractButton *assistantToggle;
    int foldWidth;
    int wide = -1; // whether the area was at least foldWidth wide; -1 before the first layout
};
