#pragma once
// The main form's action list `alMain`: one QAction per command of the menus, buttons and keys,
// made from one table. Every command runs one way, whatever triggers it (key, menu item, image
// button, code): a disabled or hidden action does nothing; otherwise `alMainExecute` counts it,
// then its handler runs. The areas bind the handlers they own by name; an unbound handler is
// reported through Unbound and does nothing.
//
// Per action, as properties: "Category", "Tag" (the debug level at which a "Debug" action shows),
// "HelpContext" (the counting tag), "HelpKeyword", "GroupIndex" and "AutoCheck". The hint is the
// action's tool tip (the translator translates it with the caption).
//
// Qt flips a checkable action's mark whenever it is triggered. Only auto-check actions may keep
// that flip: for the others (a mark set by code, such as aViewNone's) the flip is undone, the
// other member of its group that lost its mark included.
//
// Owner: the main form; the actions are the form's children. GUI thread only.
#include <functional>
#include <map>

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QActionGroup;
class QWidget;
class IUsageCounter;

inline constexpr char kActionCategory[] = "Category";
inline constexpr char kActionTag[] = "Tag";
inline constexpr char kActionHelpContext[] = "HelpContext";
inline constexpr char kActionHelpKeyword[] = "HelpKeyword";
inline constexpr char kActionGroupIndex[] = "GroupIndex";
inline constexpr char kActionAutoCheck[] = "AutoCheck";

class TMainActions {
public:
    // A command's handler; sender is the action.
    using THandler = std::function<void(QObject *sender)>;

    // Makes every action as a child of form and adds it to the form (so that its keys work in
    // the form's window).
    explicit TMainActions(QWidget *form);
    ~TMainActions();
    TMainActions(const TMainActions &) = delete;
    TMainActions &operator=(const TMainActions &) = delete;

    // The usage counter to count with (null or unset: nothing is counted).
    std::function<IUsageCounter *()> Counter;
    // Called with the action's name when an action without a handler runs.
    std::function<void(const QString &name)> Unbound;

    // The action of that name (null when there is none).
    QAction *Action(const QString &name) const;
    QAction *operator[](const char *name) const { return Action(QString::fromLatin1(name)); }
    // Every action, in table order.
    const QList<QAction *> &Actions() const { return fActions; }
    // The check group of that index (1, 2, 8 or 9; null otherwise).
    QActionGroup *Group(int index) const;
    bool Contains(const QAction *action) const;

    // Binds (or with an empty handler, unbinds) the handler of an action; false for an unknown name.
    bool Bind(const QString &name, THandler handler);
    bool Bound(const QString &name) const;

    // Runs the action as a command: nothing when it is disabled or hidden (false); else as if
    // chosen by the user. component is the control that ran it (ActionComponent), may be null.
    bool Execute(QAction *action, QObject *component = nullptr);
    bool Execute(const QString &name, QObject *component = nullptr);
    // Runs only the action's handler (sender: the action when null): not counted, no mark changed,
    // whatever its state. For the steps that call a handler directly.
    void RunHandler(QAction *action, QObject *sender = nullptr);
    // The control that runs the current command (null for keys, menu items and code).
    QObject *ActionComponent() const { return fActionComponent; }

    // The list's execute event: counts the action (its no-repeat flag false). handled stays false,
    // so the handler runs afterwards.
    void alMainExecute(QAction *action, bool &handled);

    // The keys the form adds at the end of its creation: Shift+F5 to aPlay, Esc to aStop, PageDown
    // to aItemForward, PageUp to aItemBack.
    void AddSecondaryShortcuts();
    // Adds or removes one key of an action at run time (an existing key is not added twice).
    void AddShortcut(const QString &name, const QKeySequence &key);
    void RemoveShortcut(const QString &name, const QKeySequence &key);

private:
    void Triggered(QAction *action);
    void UndoFlip(QAction *action);

    QWidget *fForm;
    // The receiver of the actions' signals: they stop reaching this list when it goes.
    QObject fReceiver;
    QList<QAction *> fActions;
    std::map<QString, QAction *> fByName;
    std::map<int, QActionGroup *> fGroups;
    std::map<QAction *, THandler> fHandlers;
    // Per checkable action: its mark as last seen and the group's checked action before it changed.
    std::map<QAction *, bool> fSeenChecked;
    std::map<QAction *, QPointer<QAction>> fCheckedBefore;
    QPointer<QObject> fActionComponent;
};
