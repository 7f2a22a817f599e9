/*
 * Builds menu items that are QObjects owning their own QAction entry. A bound item copies its
 * source action's text, mark, enabling and key into the entry whenever the action changes. A click
 * goes to the action list's execute path or to the item's callback. Whether the entry shows
 * combines the item's own flag with the action's visibility, so hiding an item hides only the
 * entry.
 */
#include "MenuItems.h"

#include <QAction>
#include <QMenu>

#include "MainActions.h"

// Only names the item and its entry; each public constructor decides how the entry is added to the
// menu and connected.
TMenuItem::TMenuItem(QMenu *menu, const QString &name) : QObject(menu)
{
    setObjectName(name);
    fEntry = new QAction(this);
    fEntry->setObjectName(name);
}

TMenuItem::TMenuItem(QMenu *menu, TMainActions &actions, QAction *source, const QString &name, int tag,
                     const QString &caption)
    : TMenuItem(menu, name)
{
    fSource = source;
    fActions = &actions;
    fTag = tag;
    fCaption = caption;
    menu->addAction(fEntry);
    if (source)
        connect(source, &QAction::changed, this, &TMenuItem::Mirror);
    connect(fEntry, &QAction::triggered, this, &TMenuItem::Click);
    Mirror();
}

TMenuItem::TMenuItem(QMenu *menu, const QString &caption, int tag, std::function<void(TMenuItem *)> onClick,
                     QAction *before)
    : TMenuItem(menu, QString())
{
    fCaption = caption;
    fTag = tag;
    fOnClick = std::move(onClick);
    fEntry->setText(caption);
    // A null before appends the entry at the end of the menu.
    menu->insertAction(before, fEntry);
    connect(fEntry, &QAction::triggered, this, &TMenuItem::Click);
}

TMenuItem *TMenuItem::Separator(QMenu *menu, const QString &name)
{
    auto *item = new TMenuItem(menu, name);
    item->fSeparator = true;
    item->fEntry->setSeparator(true);
    menu->addAction(item->fEntry);
    return item;
}

TMenuItem::~TMenuItem() = default;

bool TMenuItem::isVisible() const
{
    return fVisible && (!fSource || fSource->isVisible());
}

void TMenuItem::setVisible(bool visible)
{
    fVisible = visible;
    Mirror();
}

QString TMenuItem::Caption() const
{
    if (!fCaption.isEmpty() || !fSource)
        return fCaption;
    return fSource->text();
}

void TMenuItem::Click()
{
    if (fSource && fActions)
        fActions->Execute(fSource);
    else if (fOnClick)
        fOnClick(this);
    // The entry's own mark flips when it is chosen: the action's mark decides.
    Mirror();
}

// The state is copied again after every action change and every click, so the entry never keeps a
// state of its own.
void TMenuItem::Mirror()
{
    if (!fSource) {
        fEntry->setVisible(fVisible);
        return;
    }
    fEntry->setText(Caption());
    fEntry->setCheckable(fSource->isCheckable());
    fEntry->setChecked(fSource->isChecked());
    fEntry->setEnabled(fSource->isEnabled());
    fEntry->setShortcut(fSource->shortcut());
    // The key is the action's: the entry only names it.
    fEntry->setShortcutContext(Qt::WidgetShortcut);
    fEntry->setVisible(isVisible());
}
