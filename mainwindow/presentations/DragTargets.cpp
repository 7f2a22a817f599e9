// Where a drag would drop and what the drop does: the target below the mouse, the compatibility
// of the dragged element with it, the drop bars, the drops on the user's presentations and on the
// library panes, the empty "New Presentation" removed, and the mark toggles of Alt+Ctrl presses.
#include "DragDrop.h"

#include <QRegularExpression>
#include <QScrollArea>

#include "AsciiCase.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "MainArea.h"
#include "MainMessages.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "PresentationFiles.h"
#include "PresentationNames.h"
#include "Presentations.h"
#include "QuilPanel.h"
#include "Selection.h"
#include "TileLook.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "XML.h"

namespace {

// The element that holds e, reached through its owner; null for a null e or an element without an
// owner.
TXMLElement *ParentElement(const TXMLElement *e)
{
    TXMLElementHolder *owner = e ? e->Owner() : nullptr;
    return owner ? owner->AsElement() : nullptr;
}

// Queued from the copy branch of sbSequencesDragDrop when a user picture is copied while both
// sharing options are on and a shared file name is set.
const QString kLocalPictureWarning = QStringLiteral(
    "You are sharing Presentations with other computers.\r\nIf you add a local picture to a shared Presentation, "
    "the picture may not be available to other computers using your shared Presentations.\r\nYou should either "
    "remove this picture from the Presentation or make sure that the picture is available on other computers "
    "using the same file-path it uses on this computer.");

} // namespace

// ---- The target ----------------------------------------------------------------------------------

bool TDragDrop::GetDropDetails(QWidget *&aTarget, TXMLElement *&xmlTarget, QWidget *&aTargetItem,
                               TXMLElement *&xmlTargetItem, int x, int y, TPlendoDragType dt) const
{
    // The outputs are cleared first, so the early return for a null aTarget leaves all three null.
    // The return after step 4 keeps aTargetItem as set in step 2.
    xmlTarget = nullptr;
    xmlTargetItem = nullptr;
    aTargetItem = nullptr;
    if (!aTarget)
        return false;
    TLibraryPanes &lib = fForm.Library();
    TUserData *data = fForm.UserData();
    // Without user data userList is null, so the presentations pane then has no element and never
    // serves as a target.
    TXMLElement *userList = data ? data->effectiveSequencesXML() : nullptr;
    // A control's element; the user's presentations pane stands for their list. A row's parent
    // is its pane (the rows lie on the pane's content widget).
    const auto tagOf = [&](const QWidget *w) -> TXMLElement * {
        if (w == lib.sbSequences)
            return userList;
        return ControlElement(w);
    };
    // A row's real parent is the pane's content widget, which has no element; mapping it to the
    // scroll area lets the climb reach the pane and so the list.
    const auto parentOf = [&](const QWidget *w) -> QWidget * {
        if (qobject_cast<const TDragPanel *>(w))
            for (QScrollArea *pane : {lib.sbSequences, lib.sbMovies, lib.sbPictures, lib.sbPresentations})
                if (pane && w->parentWidget() == PaneContent(pane))
                    return pane;
        return w->parentWidget();
    };
    // The snap always lands on the next multiple above y: with S = 100, half is 50, so y = 30
    // becomes 50, y = 50 becomes 100, and a negative y becomes 50. The max with 1 keeps a
    // thumbnail size of 0 or 1 from dividing by zero.
    const int S = lib.Look().lastThumbnailSize;
    const int half = std::max(1, S / 2);
    // 1: the point snapped down to the next half thumbnail.
    y = (std::max(0, y) / half + 1) * half;
    // The global point is taken before climbing, because aTarget changes below and each later
    // space maps from this same point.
    QPoint global = aTarget->mapToGlobal(QPoint(x, y));
    // 2: up to the first control with an element.
    while (parentOf(aTarget) && !tagOf(aTarget))
        aTarget = parentOf(aTarget);
    aTargetItem = aTarget;
    // 3: an item drag stops at its presentation, a presentation drag at the list.
    for (QWidget *p = parentOf(aTarget); p && tagOf(p) && !(tagOf(p) == userList && dt == dtEditSequence);
         p = parentOf(aTarget))
        aTarget = p;
    // 4
    xmlTarget = tagOf(aTarget);
    if (!xmlTarget)
        return false;
    // The children and the space they lie in.
    QList<QWidget *> children;
    QWidget *space = aTarget;
    // Children are measured in the space they are laid out in: a pane's rows on its content
    // widget, a row's controls, or any other widget's direct visible child widgets.
    if (auto *pane = qobject_cast<QScrollArea *>(aTarget)) {
        space = PaneContent(pane);
        for (TDragPanel *row : PaneRows(pane))
            if (!row->isHidden())
                children.append(row);
    } else if (auto *row = qobject_cast<TDragPanel *>(aTarget)) {
        for (QWidget *c : row->ControlList())
            if (!c->isHidden())
                children.append(c);
    } else {
        for (QObject *o : aTarget->children())
            if (auto *c = qobject_cast<QWidget *>(o); c && !c->isHidden())
                children.append(c);
    }
    if (!space)
        return false;
    QPoint p = space->mapFromGlobal(global);
    // 5
    if (dt == dtEditSequence)
        p.rx() += (2 * S) / 3;
    else {
        p.ry() += aTargetItem->height() / 2;
        p.setX(5);
    }
    // 6: the child there, else the last one before the point, else the first.
    aTargetItem = nullptr;
    // The first child whose geometry holds the point wins outright.
    for (QWidget *c : children)
        if (c->geometry().contains(p)) {
            aTargetItem = c;
            break;
        }
    // Otherwise the scan runs backwards for the last child that starts above the point and, for an
    // item drag, also left of it. If none is found, the first child is used; with no children the
    // item stays null.
    for (qsizetype i = children.size() - 1; i >= 0 && !aTargetItem; --i) {
        const QWidget *c = children[i];
        if (c->y() < p.y() && (dt == dtOrderSequences || c->x() < p.x()))
            aTargetItem = children[i];
    }
    if (!aTargetItem && !children.isEmpty())
        aTargetItem = children.first();
    // The pane stands for the user's list here too, as in tagOf.
    xmlTargetItem = aTargetItem ? (aTargetItem == lib.sbSequences ? userList : ElementOfControl(aTargetItem)) : nullptr;
    return true;
}

// Pictures and movies may go into presentations, lists of them, or picture and movie groups.
// Presentations may go only into a list of presentations. Anything else, or a null side, is
// refused. Without user data the tag names fall back to the fixed ones.
bool TDragDrop::CheckDropCompatibility(const TXMLElement *source, const TXMLElement *target) const
{
    if (!source || !target)
        return false;
    const TUserData *data = fForm.UserData();
    const QString seq = data ? data->effectivetagSequence() : QStringLiteral("SEQUENCE");
    const QString seqs = data ? data->effectivetagSequences() : QStringLiteral("SEQUENCES");
    if (HasTag(source, QStringLiteral("Image")) || HasTag(source, QStringLiteral("MOVIE")))
        for (const QString &t : {seq, seqs, QStringLiteral("PRESENTATION"), QStringLiteral("PRESENTATIONS"),
                                 QStringLiteral("IMAGEGROUP"), QStringLiteral("MOVIEGROUP")})
            if (HasTag(target, t))
                return true;
    if (HasTag(source, seq) || HasTag(source, QStringLiteral("PRESENTATION")))
        return HasTag(target, seqs);
    return false;
}

// ---- Drop bars -----------------------------------------------------------------------------------

void TDragDrop::SetDropMarkerVisible(QWidget *control, const QString &name, bool TorF)
{
    if (!control)
        return;
    // A part without children shows the bar of the panel it lies on.
    const bool hasChildren = !control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
    if (!hasChildren && qobject_cast<TQuilPanel *>(control->parentWidget()))
        control = control->parentWidget();
    // Only the first direct child whose object name ends with the suffix is toggled. Bar A's
    // suffix does not match the end of bar B's name, so the two never hit each other. Raising puts
    // a shown bar above its siblings.
    for (QObject *o : control->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->objectName().endsWith(name)) {
            w->setVisible(TorF);
            if (TorF)
                w->raise();
            return;
        }
}

void TDragDrop::SetDropMarkerA(QWidget *control, bool TorF)
{
    SetDropMarkerVisible(control, QStringLiteral("DropMarker"), TorF);
}

void TDragDrop::SetDropMarkerB(QWidget *control, bool TorF)
{
    SetDropMarkerVisible(control, QStringLiteral("DropMarkerSeqOrder"), TorF);
}

void TDragDrop::ResetDragMarkers()
{
    // The markers are QPointers, so a panel deleted since it was shown arrives as null and
    // SetDropMarkerVisible ignores it.
    SetDropMarkerB(lastBAcceptMarker, false);
    SetDropMarkerA(lastAAcceptMarker, false);
    lastBAcceptMarker = nullptr;
    lastAAcceptMarker = nullptr;
}

// ---- Drag over -----------------------------------------------------------------------------------

bool TDragDrop::sbSequencesDragOver(QWidget *sender, int x, int y)
{
    QScrollArea *pane = fForm.Library().sbSequences;
    // With no drag, or over the bare pane rather than a row, the drag is accepted and the cursor
    // and bars stay as they are.
    if (!fDrag || sender == pane)
        return true;
    TXMLElement *E = DragElement();
    QWidget *aTarget = sender, *aTargetItem = nullptr;
    TXMLElement *T = nullptr, *I = nullptr;
    bool found;
    if (fDrag->dragType == dtEditSequence)
        found = GetDropDetails(aTarget, T, aTargetItem, I, x - fDrag->grabX, y - fDrag->grabY, fDrag->dragType);
    else {
        // When the dragged control is gone, the raw grab offset is used as if it were already in
        // pane coordinates.
        const QPoint P = fDrag->control ? pane->mapFromGlobal(fDrag->control->mapToGlobal(QPoint(fDrag->grabX, fDrag->grabY)))
                                        : QPoint(fDrag->grabX, fDrag->grabY);
        found = GetDropDetails(aTarget, T, aTargetItem, I, y - P.y(), 0, fDrag->dragType);
    }
    // A refusal shows cursor 2 and hides the bars, but the drag-over still returns true; the
    // refusal is carried only by the cursor index.
    fDrag->cursorIndex = found && CheckDropCompatibility(E, T) ? 1 : 2;
    if (fDrag->cursorIndex == 2) {
        ResetDragMarkers();
        return true;
    }
    const TUserData *data = fForm.UserData();
    // A dragged presentation shows bar B on the target row's info area, or else on the
    // second-to-last row's. A change of row, or a shown bar A, first hides the old bar, so at most
    // one bar is visible.
    if (data && HasTag(E, data->effectivetagSequence())) {
        QWidget *info = nullptr;
        if (auto *row = qobject_cast<TDragPanel *>(aTargetItem))
            info = row->InfoArea();
        if (!info) {
            const QList<TDragPanel *> rows = PaneRows(pane);
            if (rows.size() >= 2)
                info = rows[rows.size() - 2]->InfoArea();
        }
        if (lastBAcceptMarker != info || lastAAcceptMarker)
            ResetDragMarkers();
        SetDropMarkerB(info, true);
        lastBAcceptMarker = info;
    } else {
        // An item drag shows bar A on the item found, or else on the first control of the target
        // row.
        QWidget *at = aTargetItem;
        if (!at)
            if (auto *row = qobject_cast<TDragPanel *>(aTarget); row && !row->ControlList().isEmpty())
                at = row->ControlList().first();
        if (lastAAcceptMarker != at || lastBAcceptMarker)
            ResetDragMarkers();
        SetDropMarkerA(at, true);
        lastAAcceptMarker = at;
    }
    return true;
}

bool TDragDrop::sbMoviesDragOver(QWidget *)
{
    if (!fDrag)
        return true;
    // Only an item of one of the user's presentations goes anywhere (out of it): cursor 3.
    const TUserData *data = fForm.UserData();
    const TXMLElement *parent = ParentElement(DragElement());
    // Cursor 3 (remove) applies only to an item drag whose element sits in one of the user's
    // presentations; anything else shows cursor 2.
    const bool removes = fDrag->dragType == dtEditSequence && data && HasTag(parent, data->effectivetagSequence());
    fDrag->cursorIndex = removes ? 3 : 2;
    ResetDragMarkers();
    return true;
}

// ---- Drops ---------------------------------------------------------------------------------------

void TDragDrop::TrackUsage(const QString &text) const
{
    if (IUsageCounter *counter = fForm.bcsMain())
        counter->TrackString(text, false);
}

void TDragDrop::Forget(TXMLElement *element)
{
    // The form drops its references, the drag element among them, before the element is freed. In
    // the other order, those fields would point at freed memory.
    fForm.ForgetElement(element);
    if (TXMLElementHolder *owner = element->Owner())
        owner->DeleteElement(element);
    else
        delete element;
}

void TDragDrop::RemoveEmptyNewPresentation(TXMLElement *element)
{
    // Matches "New Presentation" alone or followed by spaces and a parenthesised number; the
    // digits may be missing, as in "New Presentation()". Only an element with no children is
    // freed.
    static const QRegularExpression kNewName(QStringLiteral("^New Presentation( *\\(\\d*\\)){0,1}$"));
    if (!element || element->ElementCount() > 0 || !kNewName.match(element->GetAttribute(QStringLiteral("Name"))).hasMatch())
        return;
    Forget(element);
}

void TDragDrop::sbSequencesDragDrop(QWidget *sender, int x, int y)
{
    if (!fDrag)
        return;
    // Read before ResetDragMarkers clears the pointer: a shown bar B means the drag-over accepted
    // a reorder of presentations.
    const bool barB = !lastBAcceptMarker.isNull();
    ResetDragMarkers();
    TUserData *data = fForm.UserData();
    TXMLElement *E = DragElement();
    if (!data || !E)
        return;
    const TPlendoDragType dt = fDrag->dragType;
    QWidget *aTarget = sender, *aTargetItem = nullptr;
    TXMLElement *T = nullptr, *I = nullptr;
    if (!GetDropDetails(aTarget, T, aTargetItem, I, x - fDrag->grabX, y - fDrag->grabY, dt))
        return;
    const QString seq = data->effectivetagSequence();
    // What the cursor refused is not dropped, and an item goes into a presentation, never
    // among the presentations themselves.
    if (!CheckDropCompatibility(E, T) || (dt == dtEditSequence && !HasTag(T, seq)))
        return;
    // Four cases follow: reordering presentations, moving within one presentation, moving between
    // presentations, and copying in from a library pane.
    TXMLElement *parent = ParentElement(E);
    TXMLElement *moved = E;
    bool copied = false, refresh = true;
    QString usage;
    if (dt == dtOrderSequences && barB) {
        const int i = T->IndexOfElement(E);
        int j = I ? T->IndexOfElement(I) : -1;
        if (j > i)
            --j;
        if (i >= 0 && j >= 0 && i != j) {
            T->Move(i, j);
            usage = QStringLiteral("Drag: reorder Presentations");
        } else
            refresh = false;
    } else if (parent == T) {
        const int i = T->IndexOfElement(E);
        int j = I ? T->IndexOfElement(I) : -1;
        if (j < i)
            ++j;
        j = std::min(j, T->ElementCount() - 1);
        if (i >= 0 && j >= 0 && i != j) {
            T->Move(i, j);
            usage = QStringLiteral("Drag: reorder Presentation");
        }
    } else if (parent && HasTag(parent, seq)) {
        // E is taken out before its old presentation is checked, so emptying a "New Presentation"
        // frees only the presentation, not E.
        parent->RemoveElement(E);
        RemoveEmptyNewPresentation(parent);
        if (I && HasTag(I, seq))
            I->AddElement(E);
        else if (I && I->Owner() == T)
            T->InsertElementAfter(I, E);
        else
            T->AddElement(E);
        usage = QStringLiteral("Drag: between Presentations");
    } else {
        // A library element is cloned, never moved. Without a usable item in T, the copy goes to
        // the front; otherwise it goes after I. moved then names the inserted copy.
        std::unique_ptr<TXMLElement> copy = E->Clone();
        if (!I || I == T || I->Owner() != T) {
            if (T->ElementCount() > 0)
                moved = T->InsertElementBefore(T->Element(0), copy.release());
            else
                moved = T->AddElement(copy.release());
        } else
            moved = T->InsertElementAfter(I, copy.release());
        copied = true;
        usage = QStringLiteral("Drag: add to Presentation");
    }
    if (refresh)
        fForm.Presentations().forceRefreshSequences = true;
    if (!usage.isEmpty())
        TrackUsage(usage);
    // Shown once the drag has ended: while it runs, its filter holds the mouse, and the box's
    // first click would go to the drag. Only a picture of the user's own (a file of this
    // computer) can be missing elsewhere, and only when a shared file is really written.
    if (copied && IsUserPicture(moved) && OptionOn(QStringLiteral("SharedDAD")) &&
        OptionOn(QStringLiteral("SharedPresentation")) && !data->getSharedDADFilename().isEmpty())
        QMetaObject::invokeMethod(
            &fForm,
            [form = &fForm] {
                form->Reactions().HideableWarning(QStringLiteral("WarnLocalPictureWhenSharing"), QStringLiteral("Warning"),
                                                  kLocalPictureWarning, false, true, false);
            },
            Qt::QueuedConnection);
    // The refresh activates the moved element's row, found after the rebuild: rows are reused by
    // position, and a presentation removed above would shift them.
    fForm.Library().PostRefreshSequences(moved);
}

void TDragDrop::sbMoviesDragDrop(QWidget *)
{
    TUserData *data = fForm.UserData();
    TXMLElement *E = DragElement();
    TXMLElement *P = ParentElement(E);
    if (!data || !E || !P || !HasTag(P, data->effectivetagSequence()))
        return;
    ResetDragMarkers();
    TFormElements &el = fForm.Elements();
    // When the removed item is the current one, its neighbour takes over: the previous item, or
    // the second when it was first (i = 0 gives index 1). A lone item instead gives way to the
    // first movie of the first movie group, which also becomes the current sequence.
    if (E == el.currentMovieXML) {
        if (P->ElementCount() >= 2) {
            const int i = P->IndexOfElement(E);
            el.currentMovieXML = P->Element(i > 0 ? i - 1 : 1);
        } else {
            TXMLElement *group = data->MovieGroupsXML ? data->MovieGroupsXML->GetFirstElementByName(QStringLiteral("MOVIEGROUP")) : nullptr;
            TXMLElement *movie = group ? group->GetFirstElementByName(QStringLiteral("MOVIE")) : nullptr;
            el.currentMovieXML = movie;
            el.currentSequenceXML = group;
            fForm.UpdateSequenceNameLabel();
        }
    }
    fForm.Presentations().forceRefreshSequences = true;
    TrackUsage(QStringLiteral("Drag: remove from Presentation"));
    // Before E is freed, the last shown element is replaced by what LookupXMLGroup finds for E.
    if (E == el.lastDisplayedXML)
        el.lastDisplayedXML = data->LookupXMLGroup(E);
    if (E == el.currentMovieXML)
        el.currentMovieXML = data->LookupXML(E);
    // Whatever else still points at E (the last item of the presentation shown, the drag
    // itself) lets go of it before it is freed.
    Forget(E);
    // Checked after E is gone, so removing the last item of an empty-named "New Presentation"
    // removes the presentation too.
    RemoveEmptyNewPresentation(P);
    fForm.Library().PostRefreshSequences(nullptr);
}

// ---- Mark toggles --------------------------------------------------------------------------------

void TDragDrop::ToggleTileMark(QWidget *sender, bool moved)
{
    TUserData *data = fForm.UserData();
    TXMLElement *item = ElementOfControl(sender);
    if (!data || !item || !data->userNotesXML)
        return;
    // Alt+Ctrl marks use ISMOVED at level 1 when moved, or ISUPDATE at level 0. The effective
    // value is read through IndirectAttributeFromXML, and the opposite is written as an explicit
    // "NO" or "YES" on the parallel element in the user notes.
    const QString attr = moved ? QStringLiteral("ISMOVED") : QStringLiteral("ISUPDATE");
    const int level = moved ? 1 : 0;
    const bool on = IsYes(data->IndirectAttributeFromXML(item, attr, level, true));
    if (TXMLElement *overlay = TUserData::XMLFromParallel(data->userNotesXML, item, true, level))
        overlay->SetAttribute(attr, on ? QStringLiteral("NO") : QStringLiteral("YES"));
    fForm.Messages().Post(WM_REFRESHUPDATECOUNT);
    fForm.Pages().bpGroupViewerEndDock(nullptr);
}

void TDragDrop::ToggleSequenceMark(QWidget *sender)
{
    TUserData *data = fForm.UserData();
    TXMLElement *P = ElementOfControl(sender);
    if (!data || !P)
        return;
    const QString attr = QStringLiteral("ISSEQUPDATE");
    // One of the user's own presentations carries the mark itself; any other presentation carries
    // it on its parallel element in the user notes. The value toggles between "YES" and empty.
    TXMLElement *target = P->Owner() == data->effectiveSequencesXML()
                              ? P
                              : (data->userNotesXML ? TUserData::XMLFromParallel(data->userNotesXML, P, true, 0) : nullptr);
    if (target)
        target->SetAttribute(attr, target->GetAttribute(attr) == QLatin1String("YES") ? QString() : QStringLiteral("YES"));
    fForm.Pages().bpGroupViewerEndDock(nullptr);
    fForm.Selection().ignoreNextActivate = true;
}
