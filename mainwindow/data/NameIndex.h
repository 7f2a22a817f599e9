#pragma once
// Look-ups of a child by tag and "Name" in a list of thousands (the catalogue's movies and pictures,
// the notes overlay): every such look-up of the data goes through here.
//
// Each long list gets an index on first use, kept per thread and dropped when the list's
// ChildStamp changes (a child added, removed or moved, or a child's tag or "Name" changed). A
// caller that appends a child through Append keeps the index current without a rebuild, so a loop
// that adds to the overlay stays linear. Short lists are scanned: building costs more there.
#include <QString>

class TXMLElement;
class TXMLElementHolder;

namespace NameIndex {

// The first child of list whose tag equals tag (ASCII case ignored) and whose "Name" attribute
// equals name exactly.
TXMLElement *Find(const TXMLElementHolder *list, QStringView tag, const QString &name);

// The first child of list whose tag equals tag (ASCII case ignored) and whose GetAttributeEx("Name")
// equals name ignoring case.
TXMLElement *FindIgnoringCase(const TXMLElementHolder *list, QStringView tag, const QString &name);

// Appends a new child of that tag with "Name" set to name, keeping list's index current.
TXMLElement *Append(TXMLElementHolder *list, const QString &tag, const QString &name);

} // namespace NameIndex
