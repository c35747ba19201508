/*
 * Keeps the project column and the assistant from crowding the editor. On each resize of the area,
 * followWidth shows or hides the column when the width crosses foldWidth, and it hides the column
 * when both side columns are visible but the three panes do not fit. The toggle handlers apply the
 * same rule from the other side. showColumn and showAssistant set each toggle's check state
 * together with its pane.
 */
#include "SideColumns.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLayout>
#include <QSplitter>
#include <QWidget>

SideColumns::SideColumns(QWidget *area, QSplitter *splitter, QWidget *column, QWidget *editor,
                         QWidget *assistant, QAbstractButton *columnToggle,
                         QAbstractButton *assistantToggle, int foldWidth)
    : QObject(area)
    , area(area)
    , splitter(splitter)
    , column(column)
    , editor(editor)
    , assistant(assistant)
    , columnToggle(columnToggle)
    , assistantToggle(assistantToggle)
    , foldWidth(foldWidth)
{
    area->installEventFilter(this);
}

int SideColumns::widthForAll() const
{
    const QLayout *workbench = column->parentWidget() ? column->parentWidget()->layout() : nullptr;
    const int spacing = workbench ? qMax(0, workbench->spacing()) : 0;
    // The column's hint is raised to its set minimum; then the layout spacing and the splitter
    // handle are added.
    return column->minimumSizeHint().expandedTo(column->minimumSize()).width() + spacing
        + editor->minimumSizeHint().width() + splitter->handleWidth()
        + assistant->minimumSizeHint().width();
}

void SideColumns::showColumn(bool shown)
{
    columnToggle->setChecked(shown);
    column->setVisible(shown);
}

void SideColumns::showAssistant(bool shown)
{
    assistantToggle->setChecked(shown);
    assistant->setVisible(shown);
}

void SideColumns::columnToggled()
{
    column->setVisible(columnToggle->isChecked());
    if (columnToggle->isChecked() && assistant->isVisibleTo(area) && area->width() < widthForAll())
        showAssistant(false);
}

void SideColumns::assistantToggled()
{
    if (assistantToggle->isChecked() && column->isVisibleTo(area) && area->width() < widthForAll())
        showColumn(false);
}

void SideColumns::followWidth()
{
    const int nowWide = area->width() >= foldWidth ? 1 : 0;
    // Only a crossing of foldWidth changes the column, so the user's toggle choice holds on either
    // side of it; the initial -1 makes the first resize decide.
    if (nowWide != wide) {
        wide = nowWide;
        showColumn(nowWide == 1);
    }
    if (column->isVisibleTo(area) && assistant->isVisibleTo(area) && area->width() < widthForAll())
        showColumn(false);
}

bool SideColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == area && event->type() == QEvent::Resize)
        followWidth();
    return QObject::eventFilter(watched, event);
}
