#pragma once
// The change badges of the page buttons: how many items of a list changed (ISUPDATE or ISMOVED
// "YES"), shown on a badge with its label, and the scroll to the first row holding one.
// GUI thread only.
#include "TileHost.h"

class QLabel;
class QScrollArea;
class QString;
class QWidget;
class TQuilShape;
class TXMLElement;

// Whether an item is marked as updated or moved (case ignored).
bool ItemChanged(const TXMLElement *item, const TAttributeReader &attribute);
// Counts the changed items of every group of list (its grandchildren, each once); shows badge and
// label when at least one: the count for 1 to 9, "9+" above; the label centred over the badge.
// Returns the count.
int CountChangedItems(const TXMLElement *list, QWidget *badge, QLabel *label, const TAttributeReader &attribute);
// Scrolls pane so that the first row whose group holds a changed item is at the top; false (and
// nothing scrolled) when no row has one.
bool ScrollToFirstChanged(QScrollArea *pane, const TAttributeReader &attribute);

// A count badge made hidden on parent: a red disc (shapeName) and its white bold label (labelName).
struct TCountBadge {
    TQuilShape *disc;
    QLabel *label;
};
TCountBadge NewCountBadge(QWidget *parent, const QString &shapeName, const QString &labelName);
