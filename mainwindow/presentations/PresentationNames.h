#pragma once
// The rules that keep the user's presentation list in order: names unique within a list (case
// ignored) and exactly one blank presentation (no name, no items) at its end. No widgets; the
// caller frees nothing itself: elements this unit removes go through forget first.
#include <functional>

#include <QString>
#include <QStringList>

class TXMLElement;

// A name not in names (case ignored). A trailing " (n)" and whatever follows the last such number
// are dropped first, then " (1)", " (2)", ... are tried: "Demo (1)" with Demo and Demo (1) taken
// gives "Demo (2)"; "Demo (3) old" gives "Demo" when that is free.
QString UniqueName(const QString &name, const QStringList &names);
// True when e is an element with that tag (ASCII case ignored).
bool HasTag(const TXMLElement *e, const QString &tag);
// The same against the "Name" attributes of all children of list (a blank one counts as "").
QString UniqueChildName(const TXMLElement *list, const QString &name);

// Called before each element it removes from list (it is freed right after).
using TForgetElement = std::function<void(TXMLElement *element)>;

// Makes list end with exactly one blank child of tag: a blank standing elsewhere moves to the end,
// a child without name that holds items is named "New Presentation" (made unique), and a blank is
// appended when there is none. Of several blanks the last is kept and the others (they hold
// nothing) are removed.
void CheckBlankSequence(TXMLElement *list, const QString &tag, const TForgetElement &forget);
// Whether element is a blank presentation: no "Name" and no children.
bool IsBlankPresentation(const TXMLElement *element);
