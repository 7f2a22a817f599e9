#pragma once
// An item of one of the form's popup menus: an object of its own with its own tag and its own
// visibility, and (for most items) bound to an action of the action list. A bound item mirrors
// the action's caption, mark and enabling; it shows only while both it and its action are
// visible, so hiding the item leaves the action (and its keys) working. Choosing it runs the
// action through the list's execute path (a hidden or disabled action does nothing).
//
// A QMenu holding the list's own QActions cannot do this: there the item is the action.
//
// Owner: the menu (the item is its child; the entry it shows goes with the item). GUI thread.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class TMainActions;

class TMenuItem : public QObject {
    Q_OBJECT
public:
    // An item bound to source, appended to menu; a caption given replaces the action's own.
    TMenuItem(QMenu *menu, TMainActions &actions, QAction *source, const QString &name, int tag = 0,
              const QString &caption = QString());
    // An item of its own with that caption; a click calls onClick with the item.
    TMenuItem(QMenu *menu, const QString &caption, int tag, std::function<void(TMenuItem *item)> onClick,
              QAction *before = nullptr);
    // A separator line.
    static TMenuItem *Separator(QMenu *menu, const QString &name);
    ~TMenuItem() override;

    int Tag() const { return fTag; }
    void SetTag(int tag) { fTag = tag; }
    // The item's own visibility and whether it shows (its action visible too).
    bool isVisible() const;
    void setVisible(bool visible);
    bool OwnVisible() const { return fVisible; }
    QString Caption() const;
    bool IsSeparator() const { return fSeparator; }
    QAction *Source() const { return fSource; }
    // The entry the menu shows.
    QAction *Entry() const { return fEntry; }
    // As if the user chose it.
    void Click();

private:
    TMenuItem(QMenu *menu, const QString &name);
    void Mirror();

    QPointer<QAction> fSource;
    TMainActions *fActions = nullptr;
    QAction *fEntry = nullptr;
    QString fCaption;
    std::function<void(TMenuItem *)> fOnClick;
    int fTag = 0;
    bool fVisible = true;
    bool fSeparator = false;
};
