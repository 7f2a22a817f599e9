/*
 * Keeps a presentation list orderly: names stay unique within it and exactly one blank
 * presentation stands at its end. UniqueName strips a trailing counter and tries numbered suffixes
 * against names compared without case. UniqueChildName gathers those names from the "Name"
 * attributes of the list's children. CheckBlankSequence removes surplus blanks, passing each to
 * forget before deleting it, then moves the remaining blank to the end, names unnamed children
 * that hold items, and appends a blank when none is left.
 */
#include "PresentationNames.h"

#include <vector>

#include <QRegularExpression>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "XML.h"

namespace {

bool Contains(const QStringList &names, const QString &name)
{
    // This is Qt's full case-insensitive comparison, not the ASCII-only rule HasTag uses.
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool HasTag(const TXMLElement *e, const QString &tag)
{
    return e && AsciiEqualText(e->Name(), tag);
}

QString UniqueName(const QString &name, const QStringList &names)
{
    // Greedy: group 1 runs up to the last blank-and-number; what follows the number is dropped.
    static const QRegularExpression counted(QStringLiteral("(.*)( \\([0-9]{1,}\\))"));
    const QRegularExpressionMatch m = counted.match(name);
    const QString base = m.hasMatch() ? m.captured(1) : name;
    QString candidate = base;
    // The bare base is tried first, then counters from 1. For "Demo (1)" with Demo and Demo (1)
    // taken, the base is "Demo"; it is taken, k=1 gives "Demo (1)", also taken, and k=2 gives
    // "Demo (2)", which is free.
    for (int k = 1; Contains(names, candidate); ++k)
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(k);
    return candidate;
}

QString UniqueChildName(const TXMLElement *list, const QString &name)
{
    QStringList names;
    if (list)
        for (const TXMLElement *child : list->Elements())
            names.append(child->GetAttribute(kName));
    // Blanks around a name are never part of it; a presentation without one (a received file)
    // is a new presentation, not " (1)".
    const QString trimmed = name.trimmed();
    return UniqueName(trimmed.isEmpty() ? QStringLiteral("New Presentation") : trimmed, names);
}

bool IsBlankPresentation(const TXMLElement *element)
{
    return element && element->GetAttribute(kName).isEmpty() && element->ElementCount() == 0;
}

void CheckBlankSequence(TXMLElement *list, const QString &tag, const TForgetElement &forget)
{
    if (!list)
        return;
    // With two blanks the walk below would move them behind each other for ever: keep the last.
    std::vector<TXMLElement *> blanks;
    for (TXMLElement *child : list->Elements())
        if (HasTag(child, tag) && IsBlankPresentation(child))
            blanks.push_back(child);
    // Every blank but the last is deleted. DeleteElement frees the element, so forget must see it
    // first.
    for (size_t k = 0; k + 1 < blanks.size(); ++k) {
        if (forget)
            forget(blanks[k]);
        list->DeleteElement(blanks[k]);
    }
    bool found = false;
    bool again = true;
    // Moving a blank changes the order of the children, so the walk starts over. It stops once it
    // meets the blank already standing last. Unnamed children with items met before that blank are
    // named on the way.
    while (again && !found) {
        again = false;
        for (TXMLElement *child = list->GetFirstElementByName(tag); child; child = list->GetNextElementByName(child)) {
            if (!child->GetAttribute(kName).isEmpty())
                continue;
            if (child->ElementCount() == 0) {
                const int at = list->IndexOfElement(child);
                if (at != list->ElementCount() - 1) {
                    list->Move(at, list->ElementCount() - 1);
                    again = true;
                } else
                    found = true;
                break;
            }
            const QString name = UniqueChildName(list, QStringLiteral("New Presentation"));
            child->SetAttribute(kName, name);
            child->SetAttribute(QStringLiteral("DISPLAYNAME"), name);
        }
    }
    // No blank presentation was met at all, so a new empty child is added at the end.
    if (!found)
        list->NewElement(tag);
}
