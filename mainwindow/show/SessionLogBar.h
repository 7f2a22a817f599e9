#pragma once
// The session bar below the session log (bpSessionBar): the log's session commands (mark start
// and end, insert and delete a session, clear the log) and the session files (open, save, save
// as) as buttons a user can see. Each button runs its action as a key or menu item would: the
// session commands through the action list's execute path, so that a button is enabled exactly
// when its action is (the selected row's kind decides, TSessionLog::CheckSessionRecordState); the
// file commands, whose menu items show only at a debug level, run their handlers directly.
// A narrow log wraps the buttons onto a second row.
//
// Owner: the log pane (a child widget). GUI thread only.
#include <vector>

#include <QWidget>

class QAbstractButton;
class TMainActions;

class TSessionBar : public QWidget {
    Q_OBJECT
public:
    // The captions are English: the form's translator translates them with the other widgets.
    TSessionBar(QWidget *pane, TMainActions &actions);

    // The button of an action (bSessionStart for aSessionStart ...); null when there is none.
    QAbstractButton *Button(const char *actionName) const;
    // The height the buttons take at a width (rows of buttons and the margins).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    // Places the buttons in rows for a width; returns the height they take.
    int Flow(int width, bool place) const;

    struct TEntry {
        const char *action;
        QAbstractButton *button;
        bool groupStart;
    };
    std::vector<TEntry> fButtons;
};
