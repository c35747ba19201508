#pragma once

#include <QString>

// Work a page holds that is not on disk yet, for the main window to ask about before it
// ends the program.
class UnsavedWork
{
public:
    struct Item
    {
        QString project;
        QString file; // empty: nothing is unsaved
    };

    virtual Item unsavedWork() const = 0;
    // Writes it; on false, error says why for the user and the work is still unsaved.
    virtual bool saveUnsavedWork(QString &error) = 0;

protected:
    ~UnsavedWork() = default;
};
