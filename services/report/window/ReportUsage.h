#pragma once
// How the session report window and its configuration dialog count their use. The opener fills
// it from the program's usage counter; either part may be left empty (nothing is counted).
#include <functional>

#include <QString>

class QAction;
class QObject;

struct TReportUsage {
    // A command of the dialog, counted under the dialog's own name: prefix + "\" + the action's name.
    std::function<void(const QString &prefix, QAction *action)> TrackAction;
    // A setting the user changed (counted once for each control).
    std::function<void(QObject *control)> TrackControl;

    void Action(const QString &prefix, QAction *action) const
    {
        if (TrackAction)
            TrackAction(prefix, action);
    }
    void Control(QObject *control) const
    {
        if (TrackControl)
            TrackControl(control);
    }
};
