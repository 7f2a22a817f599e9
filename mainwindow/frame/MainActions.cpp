/*
 * Builds the main form's commands from the kActions table. Each row becomes a QAction owned by the
 * form, with its category, tag, help data and shortcuts as properties; rows with a nonzero group
 * number share one QActionGroup. Every trigger runs through Triggered: it undoes Qt's mark flip
 * for actions that do not auto-check, lets alMainExecute count the use, and then calls the handler
 * bound to that action with Bind. Execute runs an action on behalf of a component, which
 * fActionComponent holds during the trigger. A static list of live instances lets image buttons
 * run linked actions through whichever instance owns them.
 */
#include "MainActions.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

#include "QuilImageButton.h"
#include "UsageCounter.h"

namespace {

// One row of kActions. The constructor copies every field onto the QAction it creates, so the row
// is not consulted again after start-up.
struct TActionDef {
    const char *name;
    const char *category;
    const char *caption;
    // Keys in Qt's portable text, ";" between them; the first is the shortcut.
    const char *keys;
    const char *hint;
    // Kept only as the kActionTag property; the value 1 marks most Debug rows and a few others.
    int tag;
    int helpContext;
    // 0 means no group. Rows with the same nonzero number share one QActionGroup, for example the
    // four corner shapes in group 8.
    int group;
    // When true, Qt's change of the mark is kept. When false, a checkable action (a group member)
    // has the flip undone in Triggered, so its handler decides the mark.
    bool autoCheck;
};

// The commands by category. Keys: "=" and "-" are the keys beside the digits (Ctrl++ is accepted
// for Ctrl+= too), "Num+" marks the keypad.
const TActionDef kActions[] = {
    // System
    {"aClose", "System", "&Close", "Alt+F4", "Close", 0, 0, 0, false},
    {"aMaximize", "System", "&Maximize", "", "Maxmimize/Restore", 0, 0, 0, true},
    {"aMinimize", "System", "&Minimize", "", "Minimize", 0, 0, 0, false},
    {"aSysMenu", "System", "System Menu", "", "System menu", 0, 0, 0, false},
    // MovieControl
    {"aPlay", "MovieControl", "Play", "Ctrl+P;P", "Play animation", 0, 0, 0, false},
    {"aLoop", "MovieControl", "Loop", "Ctrl+L;L", "Loop", 0, 0, 0, false},
    {"aFrameForward", "MovieControl", "Frame Forward", "Ctrl+Right;Right", "Forward one frame", 0, 0, 0, false},
    {"aFrameBack", "MovieControl", "Frame Back", "Ctrl+Left;Left", "Backward one frame", 0, 0, 0, false},
    {"aItemForward", "MovieControl", "Next Item", "F12", "Next animation/picture", 0, 0, 0, false},
    {"aItemBack", "MovieControl", "Previous Item", "F11;PgUp", "Previous animation/picture", 0, 0, 0, false},
    {"aFaster", "MovieControl", "Faster", "Ctrl+=;Ctrl++;Ctrl+Num++", "", 0, 0, 0, false},
    {"aSlower", "MovieControl", "Slower", "Ctrl+-;Ctrl+Num+-", "", 0, 0, 0, false},
    {"aStop", "MovieControl", "Stop", "", "", 0, 0, 0, false},
    // Session
    {"aSessionRecord", "Session", "Record", "Alt+S", "Start/stop session recording", 0, 0, 0, true},
    {"aSessionPreview", "Session", "&Preview Session Report", "Ctrl+E", "Edit session recording on/off", 0, 0, 1, true},
    {"aSessionLog", "Session", "&Edit Session Log", "Alt+E", "Session event log on/off", 0, 0, 1, true},
    {"aSessionLogClear", "Session", "Clear &Session Now", "", "", 1, 0, 0, false},
    {"aSessionStart", "Session", "Mark Start of Session", "[", "", 0, 0, 0, false},
    {"aSessionEnd", "Session", "Mark End of Session", "]", "", 0, 0, 0, false},
    {"aSessionSave", "Session", "Save This Session", "", "", 0, 0, 0, false},
    {"aSessionUp", "Session", "Up", "", "", 0, 0, 0, false},
    {"aSessionDown", "Session", "Down", "", "", 0, 0, 0, false},
    {"aSessionNotes", "Session", "Edit Session Notes...", "Ctrl+N", "", 0, 0, 0, false},
    {"aSessionReport", "Session", "Session &Report", "Alt+P", "Produce session report - email/save/print/preview", 0, 0, 0, false},
    {"aSessionInsert", "Session", "Insert Session", "", "", 0, 0, 0, false},
    {"aSessionDelete", "Session", "Delete Session", "", "", 0, 0, 0, false},
    // View
    {"aViewAnimations", "View", "Animation", "Ctrl+A", "Animation panel on/off", 0, 0, 1, true},
    {"aViewPictures", "View", "View Picture", "Ctrl+I", "Picture panel on/off", 0, 0, 1, true},
    {"aViewAlbums", "View", "View Album", "Alt+A", "Album panel on/off", 0, 0, 1, true},
    {"aViewInfo", "View", "Information Pane", "Alt+I", "Information pane on/off", 0, 0, 0, true},
    {"aViewHelp", "View", "&Help", "F1", "Help on/off", 0, 0, 0, true},
    {"aViewUserGuide", "View", "User &Guide", "Alt+F1", "", 0, 0, 0, false},
    {"aViewNone", "View", "Main Screen", "Ctrl+M", "", 1, 0, 1, false},
    {"aViewPresInfo", "View", "Presentation Information", "Alt+Q", "Presentation Information on/off", 0, 2, 0, false},
    {"aViewPresentations", "View", "Presentation", "Ctrl+T", "Presentation Template panel on/off", 0, 0, 1, true},
    {"aViewFeatureSet", "View", "aViewFeatureSet", "Alt+F", "Presentation Templates panel", 0, 0, 0, false},
    // Menu
    {"aMenuOptions", "Menu", "&Options...", "Alt+O", "", 0, 0, 0, false},
    {"aMenuAbout", "Menu", "&About...", "", "", 0, 0, 0, false},
    {"aFullScreen", "Menu", "&Full Screen", "Ctrl+F9", "", 1, 0, 0, true},
    {"aUpdates", "Menu", "&Updates", "Ctrl+U", "", 0, 0, 0, false},
    {"aMenu", "Menu", "Menu", "Alt+M", "", 0, 0, 0, true},
    {"aMenuHideUserImages", "Menu", "Hide user-added pictures", "Ctrl+H", "", 0, 0, 0, true},
    {"aWhatsNew", "Menu", "What's New", "", "", 0, 0, 0, false},
    {"aSearch", "Menu", "aFind", "Ctrl+F", "", 0, 0, 0, true},
    // Debug
    {"aDebugShowXML", "Debug", "Show &XML", "", "", 1, 0, 0, true},
    {"aDebugShow", "Debug", "Debug", "", "", 1, 0, 0, true},
    {"aSessionLogSaveAs", "Debug", "Save Session As...", "", "", 1, 0, 0, false},
    {"aSessionlogSave", "Debug", "Save Session", "Shift+F12", "", 1, 0, 0, false},
    {"aSessionLogOpen", "Debug", "Open Session...", "Ctrl+F12", "", 1, 0, 0, false},
    {"aViewFile", "Debug", "View file...", "", "", 1, 0, 0, false},
    {"aMovieInfo", "Debug", "Movie Info...", "", "", 1, 0, 0, false},
    {"aSupportLibraryInfo", "Debug", "Support Library Info...", "", "", 1, 0, 0, false},
    {"aMemoryUsage", "Debug", "Memory usage", "", "", 1, 0, 0, false},
    {"aMovieDebugInfo", "Debug", "Movie Debug Info", "", "", 1, 0, 0, true},
    {"aWindowInfo", "Debug", "Window Info...", "", "", 1, 0, 0, false},
    {"aException", "Debug", "Raise exception...", "", "Generate an exception", 1, 0, 0, false},
    // Presentations
    {"aThumbnailSmall", "Presentations", "Small Thumbnails", "", "Use small thumbnails", 0, 0, 2, true},
    {"aThumbnailMedium", "Presentations", "Medium Thumbnails", "", "Use medium thumbnails", 0, 0, 2, true},
    {"aThumbnailLarge", "Presentations", "Large Thumbnails", "", "Use large thumbnails", 0, 0, 2, true},
    {"aNewAlbum", "Presentations", "New Album...", "Alt+N", "Add picture album", 0, 0, 0, false},
    {"aDeleteGroup", "Presentations", "Delete Presentation...", "", "Delete Presentation", 0, 0, 0, false},
    {"aExportSequence", "Presentations", "Export Presentation...", "", "Export Presentation", 0, 0, 0, false},
    {"aImportSequences", "Presentations", "Import Presentations...", "", "Import Presentation", 0, 0, 0, false},
    {"aExportSequences", "Presentations", "Export Presentations...", "", "", 0, 4, 0, false},
    {"aDuplicateSequence", "Presentations", "Duplicate Presentation", "", "Duplicate Presentation", 0, 5, 0, false},
    {"aPlaybackSettings", "Presentations", "Playback Settings", "", "Auto-play settings", 0, 6, 0, false},
    {"aPlaySequence", "Presentations", "Play Presentation", "", "Start Presentation auto-play", 0, 7, 0, false},
    {"aAppendSequence", "Presentations", "Import and Append Presentation...", "", "Import and append Presentation", 0, 3, 0, false},
    {"aHideFolder", "Presentations", "Hide Folders", "", "Hide/unhide these pictures", 0, 1, 0, false},
    // KeyBoardShortcut
    {"aKeyDown", "KeyBoardShortcut", "KeyDown", "Down", "", 0, 0, 0, false},
    {"aKeyUp", "KeyBoardShortcut", "Keyup", "Up", "", 0, 0, 0, false},
    // Misc
    {"aViewUsageData", "Misc", "View &usage data", "", "", 0, 0, 0, false},
    {"aClearUsageData", "Misc", "Clear usage data", "", "", 0, 0, 0, false},
    {"aSendUsageData", "Misc", "Send usage data", "", "", 0, 0, 0, false},
    // Context (the ten marker shapes share one handler)
    {"aContextTagItem", "Context", "Tag item", "", "", 0, 0, 0, true},
    {"aContextSelectColor", "Context", "Color...", "", "", 0, 0, 0, false},
    {"aShapeCircle", "Context", "Circle", "", "", 0, 0, 9, true},
    {"aShapeSquare", "Context", "Square", "", "", 0, 0, 9, true},
    {"aShapeNW", "Context", "NW Triangle", "", "", 0, 0, 9, true},
    {"aShapeSW", "Context", "SW Triangle", "", "", 0, 0, 9, true},
    {"aShapeSE", "Context", "SE Triangle", "", "", 0, 0, 9, true},
    {"aShapeNE", "Context", "NE Triangle", "", "", 0, 0, 9, true},
    {"aShapeTopLeft", "Context", "Top Left", "", "", 0, 0, 8, true},
    {"aShapeTopRight", "Context", "Top Right", "", "", 0, 0, 8, true},
    {"aShapeBottomRight", "Context", "Bottom Right", "", "", 0, 0, 8, true},
    {"aShapeBottomLeft", "Context", "Bottom Left", "", "", 0, 0, 8, true},
};

// The lists alive; an image button linked to one of their actions runs it through its list.
QList<TMainActions *> &LiveLists()
{
    // A function-local static shared by every instance, created on first use.
    static QList<TMainActions *> lists;
    return lists;
}

// The first live instance that contains the action runs it, with the button as its component.
// Returns false when no instance owns the action.
bool RunFromButton(QAction *action, QObject *button)
{
    for (TMainActions *list : LiveLists()) {
        if (list->Contains(action)) {
            list->Execute(action, button);
            return true;
        }
    }
    return false;
}

// Splits on ";" and skips empty parts, so "" gives no shortcut at all. "Ctrl+P;P" gives two
// sequences, and the first becomes the primary shortcut.
QList<QKeySequence> Keys(const char *text)
{
    QList<QKeySequence> keys;
    for (const QString &k : QString::fromLatin1(text).split(u';', Qt::SkipEmptyParts))
        keys.append(QKeySequence::fromString(k, QKeySequence::PortableText));
    return keys;
}

} // namespace

TMainActions::TMainActions(QWidget *form) : fForm(form)
{
    for (const TActionDef &d : kActions) {
        auto *a = new QAction(QString::fromLatin1(d.caption), form);
        const QString name = QString::fromLatin1(d.name);
        a->setObjectName(name);
        a->setProperty(kActionCategory, QString::fromLatin1(d.category));
        a->setProperty(kActionTag, d.tag);
        a->setProperty(kActionHelpContext, d.helpContext);
        a->setProperty(kActionHelpKeyword, QString());
        a->setProperty(kActionGroupIndex, d.group);
        a->setProperty(kActionAutoCheck, d.autoCheck);
        a->setShortcuts(Keys(d.keys));
        // An empty hint leaves the tooltip unset instead of setting an empty one.
        if (*d.hint)
            a->setToolTip(QString::fromLatin1(d.hint));
        // A mark is shown by auto-check actions and by the members of a check group.
        a->setCheckable(d.autoCheck || d.group != 0);
        if (a->isCheckable()) {
            // Connected before the group's own handler, so the group's checked action is still
            // the one before the change.
            fSeenChecked[a] = a->isChecked();
            // QAction::changed also fires for text, enabled and visibility changes. Comparing
            // against the last seen mark keeps those from overwriting fCheckedBefore.
            QObject::connect(a, &QAction::changed, &fReceiver, [this, a] {
                const bool checked = a->isChecked();
                if (checked == fSeenChecked[a])
                    return;
                fSeenChecked[a] = checked;
                QActionGroup *g = a->actionGroup();
                fCheckedBefore[a] = g ? g->checkedAction() : nullptr;
            });
        }
        if (d.group != 0) {
            // A reference into fGroups, so the first member of a group number creates the group
            // and stores it in place.
            QActionGroup *&g = fGroups[d.group];
            if (!g) {
                g = new QActionGroup(form);
                g->setObjectName(QStringLiteral("alMainGroup%1").arg(d.group));
                // At most one member is checked, and the checked one may also be unchecked,
                // leaving none.
                g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            }
            g->addAction(a);
        }
        // fReceiver is the context object, so these connections end when fReceiver is destroyed.
        QObject::connect(a, &QAction::triggered, &fReceiver, [this, a] { Triggered(a); });
        form->addAction(a);
        fActions.append(a);
        fByName[name] = a;
    }
    // The context menu entry's caption by the kind of the selected group.
    Action(QStringLiteral("aDeleteGroup"))
        ->setProperty(kActionHelpKeyword, QStringLiteral("SEQUENCE:Delete Presentation;ALBUM:Remove album"));

    // The first live instance installs the button runner; the destructor removes it when the last
    // instance goes.
    if (LiveLists().isEmpty())
        TQuilImageButton::SetActionRunner(RunFromButton);
    LiveLists().append(this);
}

TMainActions::~TMainActions()
{
    LiveLists().removeAll(this);
    if (LiveLists().isEmpty())
        TQuilImageButton::SetActionRunner({});
}

QAction *TMainActions::Action(const QString &name) const
{
    const auto it = fByName.find(name);
    return it == fByName.end() ? nullptr : it->second;
}

QActionGroup *TMainActions::Group(int index) const
{
    const auto it = fGroups.find(index);
    return it == fGroups.end() ? nullptr : it->second;
}

// A null action gives false.
bool TMainActions::Contains(const QAction *action) const
{
    return action && fActions.contains(const_cast<QAction *>(action));
}

// Returns false for an unknown name. An empty handler removes any existing binding, after which
// the action reaches Unbound.
bool TMainActions::Bind(const QString &name, THandler handler)
{
    QAction *a = Action(name);
    if (!a)
        return false;
    if (handler)
        fHandlers[a] = std::move(handler);
    else
        fHandlers.erase(a);
    return true;
}

bool TMainActions::Bound(const QString &name) const
{
    QAction *a = Action(name);
    return a && fHandlers.count(a) > 0;
}

bool TMainActions::Execute(QAction *action, QObject *component)
{
    // Actions of another list, disabled actions and hidden actions are refused, and the result is
    // false.
    if (!Contains(action) || !action->isEnabled() || !action->isVisible())
        return false;
    // The outer component is restored after the trigger, so a nested Execute inside a handler does
    // not leave the wrong component behind.
    const QPointer<QObject> outer = fActionComponent;
    fActionComponent = component;
    action->trigger();
    fActionComponent = outer;
    return true;
}

bool TMainActions::Execute(const QString &name, QObject *component)
{
    return Execute(Action(name), component);
}

void TMainActions::alMainExecute(QAction *action, bool &handled)
{
    // handled is always false here, so Triggered always goes on to RunHandler. The counter is
    // asked only when Counter is set and returns one.
    handled = false;
    if (Counter) {
        if (IUsageCounter *counter = Counter())
            counter->TrackAction(action, false);
    }
}

void TMainActions::Triggered(QAction *action)
{
    // Keys, menu items and code all arrive here, after Qt has flipped a checkable action's mark.
    const bool runs = action->isEnabled() && action->isVisible();
    // For example, aViewNone is in group 1 and not auto-check: Qt checks it, and UndoFlip puts the
    // marks back. A disabled or hidden checkable action is reverted too, even when it auto-checks.
    if (action->isCheckable() && (!runs || !action->property(kActionAutoCheck).toBool()))
        UndoFlip(action);
    if (!runs)
        return;
    // Tracking the use may destroy the action; the guard then reads null and the handler is not
    // run.
    const QPointer<QAction> guard = action;
    bool handled = false;
    alMainExecute(action, handled);
    if (handled || !guard)
        return;
    RunHandler(action);
}

void TMainActions::RunHandler(QAction *action, QObject *sender)
{
    const auto it = fHandlers.find(action);
    // An action with no handler is reported to Unbound by its object name, if Unbound is set.
    if (it == fHandlers.end()) {
        if (Unbound && action)
            Unbound(action->objectName());
        return;
    }
    // A copy: the handler may rebind itself.
    const THandler handler = it->second;
    // The handler receives the given sender, or the action itself when no sender is given.
    handler(sender ? sender : action);
}

void TMainActions::UndoFlip(QAction *action)
{
    // operator[] inserts a null entry for an action whose mark never changed; before then stays
    // null and nothing is restored.
    const QPointer<QAction> before = fCheckedBefore[action];
    // Example: aViewAnimations is checked and aViewNone is triggered. The group unchecks
    // aViewAnimations and the change handler records it as before. Here aViewNone is unchecked
    // again and aViewAnimations is checked again.
    const bool nowChecked = action->isChecked();
    action->setChecked(!nowChecked);
    // The group took the mark from its checked action when this one got it: give it back.
    if (nowChecked && before && before != action)
        before->setChecked(true);
}

void TMainActions::AddSecondaryShortcuts()
{
    // Each key goes through AddShortcut, so a key already present is not added again and repeated
    // calls change nothing.
    AddShortcut(QStringLiteral("aPlay"), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    AddShortcut(QStringLiteral("aStop"), QKeySequence(Qt::Key_Escape));
    AddShortcut(QStringLiteral("aItemForward"), QKeySequence(Qt::Key_PageDown));
    AddShortcut(QStringLiteral("aItemBack"), QKeySequence(Qt::Key_PageUp));
}

void TMainActions::AddShortcut(const QString &name, const QKeySequence &key)
{
    QAction *a = Action(name);
    // An unknown name or an empty key is ignored.
    if (!a || key.isEmpty())
        return;
    QList<QKeySequence> keys = a->shortcuts();
    if (keys.contains(key))
        return;
    // Appended at the end, so the first shortcut from the table stays the primary one.
    keys.append(key);
    a->setShortcuts(keys);
}

void TMainActions::RemoveShortcut(const QString &name, const QKeySequence &key)
{
    QAction *a = Action(name);
    if (!a)
        return;
    QList<QKeySequence> keys = a->shortcuts();
    // removeAll drops every copy of the key. The action is updated only when at least one copy was
    // removed.
    if (keys.removeAll(key) > 0)
        a->setShortcuts(keys);
}
