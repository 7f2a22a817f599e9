// The session commands of the log: marking, inserting, deleting and clearing sessions.
#include <QAction>

#include "AsciiCase.h"
#include "SessionRecord.h"
#include "UserData.h"
#include "XML.h"

TXMLElement *TSessionRecord::SelectedElement() const
{
    // sessionSelectedRow counts from one, so row 1 is child 0.
    return Child(sessionSelectedRow - 1);
}

// Returns -1 when the element is not a child of the record, 3 for a START marker and 1 for any
// other marker. For an ordinary entry it returns 2 when the nearest marker before it is a START
// (the entry is inside a session) and 0 otherwise.
int TSessionRecord::RowKind(const TXMLElement *element) const
{
    const int index = IndexOf(element);
    if (index < 0)
        return -1;
    if (IsSessionMarker(element))
        return IsSessionMarker(element, u"START") ? 3 : 1;
    return IsSessionMarker(NearestMarker(index, -1), u"START") ? 2 : 0;
}

// The title shown comes from the session's START marker; for an END marker that is the marker just
// before it, if that one is a START. Without a message host the answer is 0, so nothing is
// removed.
bool TSessionRecord::AskRemoveSession(TXMLElement *marker)
{
    TXMLElement *start = marker;
    if (IsSessionMarker(marker, u"END")) {
        TXMLElement *previous = NearestMarker(IndexOf(marker), -1);
        start = IsSessionMarker(previous, u"START") ? previous : nullptr;
    }
    const QString title = start ? start->GetAttribute(QStringLiteral("TITLE")) : QString();
    // The title is the user's text: it goes in as an argument, never into the message.
    const int answer = Host.Message ? Host.Message(QStringLiteral("Do you want to remove the session: %1?"),
                                                   QStringLiteral("Remove session"), kYesNo, {title})
                                    : 0;
    return answer == kResultYes;
}

// Removes the marker with its partner: a START takes the next marker if that is an END, any other
// marker takes the previous one if that is a START. The selected row is then clamped, e.g. row 5
// of 5 children becomes row 3 once a pair is gone.
void TSessionRecord::RemoveSession(TXMLElement *marker)
{
    const int index = IndexOf(marker);
    TXMLElement *partner = nullptr;
    if (IsSessionMarker(marker, u"START")) {
        partner = NearestMarker(index, 1);
        if (!IsSessionMarker(partner, u"END"))
            partner = nullptr;
    } else {
        partner = NearestMarker(index, -1);
        if (!IsSessionMarker(partner, u"START"))
            partner = nullptr;
    }
    FreeChild(partner);
    FreeChild(marker);
    sessionSelectedRow = std::clamp(sessionSelectedRow, 0, ChildCount());
}

// On a marker this only offers to remove its session. Otherwise the session start moves onto the
// element: an earlier START is moved to the element's index, else the next marker is, else a new
// start marker is added.
void TSessionRecord::MarkStartOn(TXMLElement *element)
{
    if (IsSessionMarker(element)) {
        if (AskRemoveSession(element))
            RemoveSession(element);
        return;
    }
    const int index = IndexOf(element);
    TXMLElement *before = NearestMarker(index, -1);
    if (IsSessionMarker(before, u"START")) {
        MoveChildTo(before, IndexOf(element));
    } else if (TXMLElement *after = NearestMarker(index, 1)) {
        MoveChildTo(after, IndexOf(element));
    } else {
        AddSessionStartMarker(element, false);
    }
    MarkSessionUnSaved(element);
}

// With no earlier marker, a start marker is added before child 0. The selected row is then bumped,
// since every row below it moved down by one. After an earlier START, the next marker moves to
// just after the element, or an END is added; after an earlier END, that END moves there,
// extending the session.
void TSessionRecord::MarkEndOn(TXMLElement *element)
{
    if (IsSessionMarker(element)) {
        if (AskRemoveSession(element))
            RemoveSession(element);
        return;
    }
    const int index = IndexOf(element);
    TXMLElement *before = NearestMarker(index, -1);
    if (!before) {
        if (AddSessionStartMarker(Child(0), true)) {
            ++sessionSelectedRow;
            AddSessionEndMarker(element);
        }
    } else if (IsSessionMarker(before, u"START")) {
        if (TXMLElement *after = NearestMarker(index, 1))
            MoveChildTo(after, IndexOf(element) + 1);
        else
            AddSessionEndMarker(element);
    } else {
        MoveChildTo(before, IndexOf(element) + 1);
    }
    MarkSessionUnSaved(element);
}

bool TSessionRecord::LogShows() const
{
    return Host.LogVisible && Host.LogVisible();
}

void TSessionRecord::RedrawLog()
{
    if (Host.RefreshSessionLog)
        Host.RefreshSessionLog(false);
}

// The user data is saved before the record changes.
void TSessionRecord::MarkSelected(bool start)
{
    if (!LogShows())
        return;
    if (Host.SaveUserData)
        Host.SaveUserData(false);
    if (TXMLElement *element = SelectedElement())
        start ? MarkStartOn(element) : MarkEndOn(element);
    RedrawLog();
}

void TSessionRecord::aSessionStartExecute() { MarkSelected(true); }

void TSessionRecord::aSessionEndExecute() { MarkSelected(false); }

// Inserts only on an entry outside any session, and adds the end marker only when the start marker
// went in.
void TSessionRecord::aSessionInsertExecute()
{
    if (!LogShows())
        return;
    TXMLElement *element = SelectedElement();
    if (element && RowKind(element) == 0 && AddSessionStartMarker(element, true))
        AddSessionEndMarker(element);
    RedrawLog();
}

void TSessionRecord::aSessionDeleteExecute()
{
    if (!LogShows())
        return;
    TXMLElement *element = SelectedElement();
    // Kind 1 and 3 markers reach the removal prompt through MarkEndOn or MarkStartOn. An entry
    // inside a session selects that session's start and removes it the same way.
    switch (RowKind(element)) {
    case 1:
        MarkEndOn(element);
        break;
    case 3:
        MarkStartOn(element);
        break;
    case 2:
        if (TXMLElement *start = NearestMarker(IndexOf(element), -1)) {
            sessionSelectedRow = IndexOf(start) + 1;
            MarkStartOn(start);
        }
        break;
    default:
        break;
    }
    RedrawLog();
}

void TSessionRecord::aSessionLogClearExecute()
{
    // Also run from the options dialog, where the log is not on screen.
    const int answer = Host.Message ? Host.Message(QStringLiteral("Are you sure you want to clear the session log?"),
                                                   QStringLiteral("Clear session log"), kYesNo, {})
                                    : 0;
    if (answer != kResultYes)
        return;
    CloseNotesWindow();
    // Children are freed from the last one down. While recording, a fresh start marker opens a new
    // session, and the preview shows the last child.
    while (ChildCount() > 0)
        FreeChild(Child(ChildCount() - 1));
    sessionSelectedRow = 0;
    if (Recording())
        AddSessionStartMarker(nullptr, false);
    if (Host.RefreshSessionLog)
        Host.RefreshSessionLog(true);
    if (Host.RefreshSessionPreview)
        Host.RefreshSessionPreview(Child(ChildCount() - 1), false);
}
