/*
 * Tracks which list and item of the library panes are current and reacts to clicks on tiles and
 * rows. BindPanes installs TPartWatcher event filters that turn left-button presses and releases
 * into clicks. Tile clicks go to iDropClick, which shows the item through SetMovie. Row clicks go
 * to ClickToActivatePanel, where ClickToActivatePanelX finds the row and clears its update mark,
 * and SetActiveSequencePanel makes its list current, picks the item, scrolls and refreshes the
 * form. SetCurrentSequenceAndMovieFromName restores the list and item from stored names. The
 * watcher's press point (tDragDelayAt) is what iDropClick measures a click against.
 */
#include "Selection.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GenericFileSystem.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "OptionReactions.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "SearchBox.h"
#include "TemplateClones.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "XML.h"

namespace {

const QString kFileName = QStringLiteral("FILENAME");

// A null element never matches; the tag is compared ignoring ASCII case.
bool SameTag(const TXMLElement *e, const QString &tag)
{
    return e && AsciiEqualText(e->Name(), tag);
}

// An item's key: its inherited FILENAME when it has one, else its inherited Name.
QString ItemKey(const TXMLElement *e)
{
    const QString file = e->GetAttributeEx(kFileName);
    return file.isEmpty() ? e->GetAttributeEx(kName) : file;
}

// The first child of list with the tag (any tag when tag is empty).
TXMLElement *FirstChild(const TXMLElementHolder *list, const QString &tag)
{
    if (!list)
        return nullptr;
    for (TXMLElement *e : list->Elements())
        if (tag.isEmpty() || SameTag(e, tag))
            return e;
    return nullptr;
}

// From start on, the first sibling of the same tag whose inherited key equals name (case ignored).
TXMLElement *WalkSiblings(TXMLElement *start, const QString &key, const QString &name)
{
    if (!start || !start->Owner())
        return nullptr;
    const TXMLElementHolder *list = start->Owner();
    const auto &all = list->Elements();
    // The walk starts at start's own index, so start itself is a candidate, and only siblings
    // carrying start's tag are compared.
    for (auto it = all.begin() + list->IndexOfElement(start); it != all.end(); ++it)
        if (SameTag(*it, start->Name()) && AsciiEqualText((*it)->GetAttributeEx(key), name))
            return *it;
    return nullptr;
}

QScrollArea *PaneAbove(const QWidget *w)
{
    // The search begins at the parent, so w is never returned even when it is a scroll area
    // itself.
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *pane = qobject_cast<QScrollArea *>(p))
            return pane;
    return nullptr;
}

} // namespace

// Turns the left-button presses and releases of the controls it watches into the selection's
// press point and clicks. The release is taken by the first watched control it reaches (the one
// under the press, or the nearest watched parent), so a click runs once.
class TSelection::TPartWatcher : public QObject {
public:
    TPartWatcher(QObject *parent, TSelection &selection) : QObject(parent), fSelection(selection) {}
    // Receives the widget, the global release point, and whether the release fell inside the
    // widget.
    std::function<void(QWidget *, QPoint global, bool inside)> Click;
    // Returns true when it handled the double click; the event is then consumed.
    std::function<bool(QWidget *)> DoubleClick;
    std::function<void(QWidget *)> Resize;
    std::function<void(QObject *)> ChildAdded;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && Click) {
                // The press point is kept only when a Click handler exists; iDropClick compares
                // the release against it to tell a click from a drag.
                fSelection.tDragDelayAt = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
                fAfterDoubleClick = false;
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && w && (DoubleClick || Click)) {
                // The flag is set even when DoubleClick declines, so the release that ends a
                // double click never fires Click. Press, release, double-click, release thus gives
                // one click.
                fAfterDoubleClick = true;
                if (DoubleClick && DoubleClick(w))
                    return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::LeftButton || !Click || !w)
                break;
            if (fAfterDoubleClick) {
                fAfterDoubleClick = false;
                return true;
            }
            Click(w, m->globalPosition().toPoint(), w->rect().contains(m->position().toPoint()));
            // Returning true stops the release here, so a watched parent never receives it and the
            // click runs once.
            return true;
        }
        case QEvent::Resize:
            if (Resize && w)
                Resize(w);
            break;
        case QEvent::ChildAdded:
            if (ChildAdded)
                ChildAdded(static_cast<QChildEvent *>(e)->child());
            break;
        default:
            break;
        }
        return false;
    }

private:
    TSelection &fSelection;
    bool fAfterDoubleClick = false;
};

QWidget *GetSubImage(const QWidget *container)
{
    // Only direct children are searched, and the first TTilePicture wins.
    if (!container)
        return nullptr;
    for (QObject *o : container->children())
        if (qobject_cast<TTilePicture *>(o))
            return static_cast<QWidget *>(o);
    return nullptr;
}

TXMLElement *effectiveSenderXML(const QObject *sender, const QString &templateName)
{
    auto *c = qobject_cast<const QWidget *>(sender);
    if (!c)
        return nullptr;
    // A sender named templateName answers with its own element, which may be null, without
    // climbing; any other sender climbs to the first widget that has an element.
    if (c->objectName() == templateName)
        return ControlElement(c);
    for (; c; c = c->parentWidget())
        if (TXMLElement *e = ControlElement(c))
            return e;
    return nullptr;
}

TSelection::TSelection(TfPlendo &form) : fForm(form)
{
    AdjustForMovieSequenceRelationship = [] { TfPlendo::Seam(QStringLiteral("AdjustForMovieSequenceRelationship")); };
    // With this default no tile counts as showing overlays, so every tile click also runs
    // aViewNone until the hook is replaced.
    ShowsRepeatCountOverlays = [](const QWidget *) { return false; };
    ActiveSearchBox = [&form]() -> TQuilSearch * {
        for (TQuilSearch *box : form.findChildren<TQuilSearch *>())
            if (box->GetSearchEnabled())
                return box;
        return nullptr;
    };
    PlaceFeatureSetName = [] { TfPlendo::Seam(QStringLiteral("PlaceFeatureSetName")); };
}

TSelection::~TSelection() = default;

void TSelection::BindPanes()
{
    TLibraryPanes &lib = fForm.Library();
    TTileLook &look = lib.Look();
    const auto parts = [](QWidget *templ) {
        // The template plus its direct widget children; grandchildren are not watched.
        QList<QWidget *> list{templ};
        for (QObject *o : templ->children())
            if (o->isWidgetType())
                list.append(static_cast<QWidget *>(o));
        return list;
    };
    const auto watch = [](QWidget *part, TPartWatcher *watcher) {
        // The watcher is held weakly, so widgets bound after it is deleted get no filter that
        // points to freed memory.
        BindTemplateHandler(part, [watcher = QPointer<TPartWatcher>(watcher)](QWidget *w) {
            if (watcher)
                w->installEventFilter(watcher);
        });
    };

    // Each watcher is parented to the form, which deletes it.
    fTileWatcher = new TPartWatcher(&fForm, *this);
    fTileWatcher->Click = [this](QWidget *w, QPoint global, bool) { iDropClick(w, global); };
    for (QWidget *templ : {static_cast<QWidget *>(look.bpDragTemplate), static_cast<QWidget *>(look.bpDragTemplateImage)})
        for (QWidget *part : parts(templ))
            watch(part, fTileWatcher);

    fInfoWatcher = new TPartWatcher(&fForm, *this);
    fInfoWatcher->Click = [this](QWidget *w, QPoint, bool inside) {
        if (inside)
            ClickToActivatePanel(w);
    };
    // Only the order-changed label takes a double click; on other parts it returns false, yet the
    // following release is still swallowed.
    fInfoWatcher->DoubleClick = [this](QWidget *w) {
        if (!w->objectName().endsWith(QLatin1String("lOrderChangedLabel")))
            return false;
        lOrderChangedLabelDblClick(w);
        return true;
    };
    // Buttons are left out because the watcher eats every left release it handles, which would
    // keep their own clicks from firing.
    for (QWidget *part : parts(look.pDragPanelInfo))
        if (!qobject_cast<QAbstractButton *>(part) && !qobject_cast<TQuilImageButton *>(part))
            watch(part, fInfoWatcher);
    // The row's command buttons run their commands as the control that fired them, so that the
    // command finds its row; which rows show them stays the builder's choice.
    for (QWidget *part : parts(look.pDragPanelInfo))
        if (auto *button = qobject_cast<TQuilImageButton *>(part)) {
            // Only buttons that carry a kRowButtonAction property get a handler; the fired button
            // is passed as the sender.
            const QString action = button->property(kRowButtonAction).toString();
            if (!action.isEmpty())
                ConnectTemplateHandler(button, &TQuilImageButton::OnClick,
                                       [this, action](QWidget *b) { fForm.Actions().Execute(action, b); });
        }

    // Rows are made by the builder, not cloned: they are watched as they join a pane.
    fRowWatcher = new TPartWatcher(&fForm, *this);
    fRowWatcher->Click = [this](QWidget *w, QPoint, bool inside) {
        if (inside && qobject_cast<TDragPanel *>(w))
            ClickToActivatePanel(w);
    };
    fPaneWatcher = new TPartWatcher(&fForm, *this);
    // Installed on each pane's content, it adds the row watcher to every widget that later joins
    // that content.
    fPaneWatcher->ChildAdded = [this](QObject *child) {
        if (child->isWidgetType())
            child->installEventFilter(fRowWatcher);
    };
    fPaneWatcher->Resize = [this](QWidget *w) {
        if (auto *pane = qobject_cast<QScrollArea *>(w))
            sbSequencesResize(pane);
    };
    for (QScrollArea *pane : {lib.sbSequences, lib.sbPresentations, lib.sbMovies, lib.sbPictures}) {
        QWidget *content = PaneContent(pane);
        // The pane watcher sits on both the content, for ChildAdded, and the pane itself, for
        // Resize.
        content->installEventFilter(fPaneWatcher);
        // Rows already present are watched now, since ChildAdded only reports later ones.
        for (TDragPanel *row : PaneRows(pane))
            row->installEventFilter(fRowWatcher);
        pane->installEventFilter(fPaneWatcher);
    }

    look.PaneResize = [this](QScrollArea *pane) { sbSequencesResize(pane); };
    look.CurrentSequence = [this] { return fForm.Elements().currentSequenceXML; };
    look.CurrentMovie = [this] { return fForm.Elements().currentMovieXML; };
    look.CurrentPresentationPane = [this] { return sbFromXML(fForm.Elements().currentSequenceXML); };
}

// ---- Look-ups ------------------------------------------------------------------------------------

QScrollArea *TSelection::sbFromXML(const TXMLElement *element) const
{
    if (!element)
        return nullptr;
    TLibraryPanes &lib = fForm.Library();
    const TUserData *data = fForm.UserData();
    // Without user data the user list tag defaults to SEQUENCE; a tag matching no pane gives null.
    const QString userTag = data ? data->effectivetagSequence() : QStringLiteral("SEQUENCE");
    if (SameTag(element, userTag))
        return lib.sbSequences;
    if (SameTag(element, QStringLiteral("PRESENTATION")))
        return lib.sbPresentations;
    if (SameTag(element, QStringLiteral("MOVIEGROUP")))
        return lib.sbMovies;
    if (SameTag(element, QStringLiteral("IMAGEGROUP")) || SameTag(element, QStringLiteral("ALBUM")))
        return lib.sbPictures;
    return nullptr;
}

QScrollArea *TSelection::sbFromVisible() const
{
    TLibraryPanes &lib = fForm.Library();
    // The first visible pane in this order wins; the sequences pane is not considered.
    for (QScrollArea *pane : {lib.sbPresentations, lib.sbMovies, lib.sbPictures})
        if (pane->isVisible())
            return pane;
    return nullptr;
}

void TSelection::ScrollInView(const TXMLElement *element)
{
    QScrollArea *pane = sbFromXML(element);
    if (!pane)
        return;
    // When no row carries the element, nothing scrolls.
    for (TDragPanel *row : PaneRows(pane))
        if (ControlElement(row) == element) {
            pane->ensureWidgetVisible(row, 0, 0);
            return;
        }
}

// ---- Clicks --------------------------------------------------------------------------------------

void TSelection::iDropClick(QWidget *sender, QPoint cursor)
{
    fForm.EndInPlaceEdit();
    const int distance = fForm.Reactions().DragDelayDistance;
    // Example: with a distance of 4, a press at (100,100) and a release at (103,105) differ by 5
    // in y, so the release counts as a drag and nothing is shown.
    if (!disableClick && std::abs(cursor.x() - tDragDelayAt.x()) <= distance &&
        std::abs(cursor.y() - tDragDelayAt.y()) <= distance) {
        if (TXMLElement *item = effectiveSenderXML(sender, QStringLiteral("iDrop"))) {
            fForm.Debug(QStringLiteral("iDropClick: ") + TUserData::getMovieName(item));
            if (TQuilSearch *box = ActiveSearchBox ? ActiveSearchBox() : nullptr)
                box->RememberLastSearch();
            fForm.SetMovie(item, false, true, true);
            QWidget *tile = sender;
            // Climbs to the enclosing TQuilPanel for the overlay question; when there is none,
            // tile is null.
            while (tile && !qobject_cast<TQuilPanel *>(tile))
                tile = tile->parentWidget();
            if (!(ShowsRepeatCountOverlays && ShowsRepeatCountOverlays(tile)))
                fForm.Actions().Execute(QStringLiteral("aViewNone"));
        }
    }
    // Reset on every call, so disableClick suppresses exactly one click.
    disableClick = false;
}

void TSelection::ClickToActivatePanel(QWidget *sender)
{
    // The flag swallows a single activation and is cleared by it.
    if (ignoreNextActivate) {
        ignoreNextActivate = false;
        return;
    }
    // The update mark goes with a click on a label, a row or the row's marker picture.
    const bool resetUpdate = qobject_cast<QLabel *>(sender) || qobject_cast<TDragPanel *>(sender) ||
                             sender->objectName().contains(QLatin1String("iTopMarker"));
    ClickToActivatePanelX(sender, TScrollTo::Current(), resetUpdate);
}

void TSelection::ClickToActivatePanelX(QWidget *control, TScrollTo scrollTo, bool resetUpdate)
{
    fForm.EndInPlaceEdit();
    TUserData *data = fForm.UserData();
    const QString userTag = data ? data->effectivetagSequence() : QStringLiteral("SEQUENCE");
    QScrollArea *pane = nullptr;
    TDragPanel *row = nullptr;
    // Climbing from control: pane becomes the first scroll area above control itself, and row the
    // first drag panel whose element has one of the list tags.
    for (QWidget *c = control; c; c = c->parentWidget()) {
        if (!pane && c != control)
            if (auto *sb = qobject_cast<QScrollArea *>(c))
                pane = sb;
        if (auto *panel = qobject_cast<TDragPanel *>(c)) {
            const TXMLElement *e = ControlElement(panel);
            if (e && (SameTag(e, userTag) || SameTag(e, QStringLiteral("PRESENTATION")) ||
                      SameTag(e, QStringLiteral("MOVIEGROUP")) || SameTag(e, QStringLiteral("IMAGEGROUP")) ||
                      SameTag(e, QStringLiteral("ALBUM")))) {
                row = panel;
                if (!pane)
                    pane = PaneAbove(panel);
                break;
            }
        }
    }
    if (!row)
        return;
    TXMLElement *list = ControlElement(row);
    TFormElements &el = fForm.Elements();
    // Set or cleared before the restriction check, so even a click that is then ignored changes
    // the info list.
    el.currentInfoSequenceXML = list->GetAttributeEx(QStringLiteral("Text")).isEmpty() ? nullptr : list;
    // With RestrictToPresentaton on, a click on a user presentation row goes no further.
    if (SameTag(list, userTag) && fForm.odMain().GetBooleanValue(QStringLiteral("RestrictToPresentaton")))
        return;
    if (resetUpdate && data &&
        data->IndirectAttributeFromXML(list, QStringLiteral("ISSEQUPDATE"), 0, true) == QLatin1String("YES")) {
        // A list owned by effectiveSequencesXML takes the mark itself; any other list takes it on
        // its parallel in userNotesXML.
        TXMLElement *target = list->Owner() == data->effectiveSequencesXML()
                                  ? list
                                  : TUserData::XMLFromParallel(data->userNotesXML, list, true, 0);
        if (target)
            target->SetAttribute(QStringLiteral("ISSEQUPDATE"), QStringLiteral("NO"));
        // The row's colours are reset even when no element received the mark.
        row->SetactiveColor(0x484541);
        row->SetinactiveColor(0x26211B);
    }
    SetActiveSequencePanel(row, scrollTo);
    fForm.AdjustPresInfoButtons(pane);
    TTileLook &look = fForm.Library().Look();
    row->SetTitle(QStringLiteral("\x01"), [&look](TColor c) { return look.ContrastColor(c); });
    if (pane && !scrollTo.none)
        ScrollToTile(pane, row, scrollTo.item ? scrollTo.item : el.currentMovieXML);
}

void TSelection::ScrollToTile(QScrollArea *pane, TDragPanel *row, TXMLElement *item)
{
    for (QWidget *tile : row->ControlList())
        if (item && ControlElement(tile) == item) {
            pane->ensureWidgetVisible(tile, 0, 0);
            return;
        }
    // When the item is null or not among the row's tiles, the row itself is brought into view.
    pane->ensureWidgetVisible(row, 0, 0);
}

void TSelection::SetCurrentSequence(TXMLElement *list)
{
    fForm.Elements().currentSequenceXML = list;
    // The stored selection (saved at close) and the presentations' copy follow the current list.
    const QString name = TUserData::getSequenceName(list);
    fForm.Settings().currentSequenceName = name;
    fForm.Presentations().currentSequenceName = name;
}

void TSelection::SetActiveSequencePanel(TDragPanel *row, TScrollTo scrollTo)
{
    TFormElements &el = fForm.Elements();
    TXMLElement *list = ControlElement(row);
    if (!list)
        return;
    // The name stores only run when the list really changes.
    if (list != el.currentSequenceXML)
        SetCurrentSequence(list);
    TXMLElement *movie = el.currentMovieXML;
    // The current item is kept when it already belongs to the list. Otherwise an item of the same
    // tag and exact key is sought, then the first child. With an empty list the previous item
    // stays current.
    if (!movie || movie->Owner() != list) {
        TXMLElement *found = nullptr;
        if (movie) {
            const QString key = ItemKey(movie);
            for (TXMLElement *e : list->Elements())
                if (SameTag(e, movie->Name()) && ItemKey(e) == key) {
                    found = e;
                    break;
                }
        }
        if (!found)
            found = FirstChild(list, QString());
        if (found)
            el.currentMovieXML = found;
    }
    if (AdjustForMovieSequenceRelationship)
        AdjustForMovieSequenceRelationship();
    QScrollArea *pane = PaneAbove(row);
    if (pane && !scrollTo.none) {
        TXMLElement *target = scrollTo.item ? scrollTo.item : el.currentMovieXML;
        for (QWidget *tile : row->ControlList())
            if (target && ControlElement(tile) == target) {
                // Vertically only: the tile's top and bottom within the pane's client height.
                const QPoint top = tile->mapTo(pane->widget(), QPoint(0, 0));
                QScrollBar *bar = pane->verticalScrollBar();
                const int client = pane->viewport()->height();
                // Example: scroll value 200 and client height 300; a tile at 450 with height 100
                // ends at 550 > 500, so the value becomes 250 and the tile's bottom aligns. A tile
                // at 150 makes the value 150.
                if (top.y() < bar->value())
                    bar->setValue(top.y());
                else if (top.y() + tile->height() > bar->value() + client)
                    bar->setValue(top.y() + tile->height() - client);
                break;
            }
    }
    // The label update can set currentInfoSequenceXML, so it runs before SetPresInfo reads it.
    UpdateSequenceNameLabel();
    fForm.CheckInfoVisible();
    fForm.SetPresInfo(el.currentInfoSequenceXML);
    fForm.Library().Look().HighlightActiveItem(pane, row, el.currentMovieXML);
    fForm.CheckButtonEnabling();
}

void TSelection::lOrderChangedLabelDblClick(QWidget *sender)
{
    TXMLElement *list = ElementOfControl(sender);
    TUserData *data = fForm.UserData();
    if (!list || !data)
        return;
    // Every child with a non-empty ISMOVED, its own or its parallel's, is reset.
    for (TXMLElement *e : list->Elements())
        if (!data->IndirectAttributeFromXML(e, QStringLiteral("ISMOVED"), 1, false).isEmpty())
            data->ResetIsMoved(e);
    fForm.Messages().PostUnique(WM_REFRESHUPDATECOUNT);
    TPaneRefresh &refresh = fForm.Library().Refresh;
    // Movie and picture groups refresh only their own pane; any other list refreshes all four.
    if (SameTag(list, QStringLiteral("MOVIEGROUP")))
        refresh.RefreshAll(riMovies, false, false);
    else if (SameTag(list, QStringLiteral("IMAGEGROUP")))
        refresh.RefreshAll(riPictures, false, false);
    else
        refresh.RefreshAll(riPresentations | riSequences | riMovies | riPictures, false, false);
}

void TSelection::sbSequencesResize(QScrollArea *pane)
{
    if (!pane)
        return;
    // Alignment is off while rows are resized so each resize does not realign the pane; it is
    // realigned once at the end.
    DisablePaneAlign(pane);
    // Rows made later are sized when they are made (their builder lays the pane out again).
    for (TDragPanel *row : MadePaneRows(pane)) {
        int bottom = 0;
        for (QObject *o : row->children())
            if (o->isWidgetType() && !static_cast<QWidget *>(o)->isHidden())
                bottom = std::max(bottom, static_cast<QWidget *>(o)->geometry().bottom() + 1);
        if (bottom > 0 && row->height() != bottom)
            row->resize(row->width(), bottom);
    }
    EnablePaneAlign(pane);
    AlignPane(pane);
    // Only the presentations pane places the feature-set name.
    if (pane == fForm.Library().sbPresentations && PlaceFeatureSetName)
        PlaceFeatureSetName();
}

// ---- Restoring -----------------------------------------------------------------------------------

// Only the elements change: the stored name stays as it was read, so a list that is missing in
// this run (a shared folder not mounted) is not forgotten at the next save.
void TSelection::SetCurrentSequenceAndMovieFromName(const QString &sequenceName, const QString &movieName)
{
    TUserData *data = fForm.UserData();
    if (!data)
        return;
    TFormElements &el = fForm.Elements();
    TXMLElement *userList = data->SequencesXML;

    // 1: the list, by a bare name or a kind and a name.
    QString key = kName;
    TXMLElement *list = nullptr;
    // The first backslash splits a kind from a name, so "PRESENTATION\Trip" searches presentations
    // for Trip.
    const qsizetype slash = sequenceName.indexOf(u'\\');
    if (slash < 0) {
        // A bare name is looked for among the user's SEQUENCE elements, starting at the first one.
        list = WalkSiblings(FirstChild(userList, QStringLiteral("SEQUENCE")), key, sequenceName);
    } else {
        const QString kind = sequenceName.left(slash), name = sequenceName.mid(slash + 1);
        TXMLElement *start = nullptr;
        bool known = true;
        if (AsciiEqualText(kind, u"MOVIEGROUP"))
            start = FirstChild(data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
        else if (AsciiEqualText(kind, u"PRESENTATION"))
            start = FirstChild(data->PresentationsXML, QStringLiteral("PRESENTATION"));
        else if (AsciiEqualText(kind, u"SEQUENCE"))
            start = FirstChild(userList, QStringLiteral("SEQUENCE"));
        else if (AsciiEqualText(kind, u"IMAGEGROUP"))
            start = FirstChild(data->ImageGroupsXML, QStringLiteral("IMAGEGROUP"));
        else if (AsciiEqualText(kind, u"ALBUMS")) {
            start = FirstChild(data->AlbumsXML, QStringLiteral("ALBUM"));
            // Albums are matched by FOLDER instead of Name, and the ALBUMS kind searches ALBUM
            // elements.
            key = QStringLiteral("FOLDER");
        } else
            known = false;
        // An unknown kind keeps the current list as it is.
        list = known ? WalkSiblings(start, key, name) : el.currentSequenceXML;
    }
    // 2: fallbacks.
    if (!list || list == data->nilSequenceXML) {
        list = FirstChild(userList, QStringLiteral("SEQUENCE"));
        // An album look-up that fails with no user presentation ends with a null list instead of a
        // movie group.
        if (!list && key != QLatin1String("FOLDER"))
            list = FirstChild(data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
    }
    el.currentSequenceXML = list;

    // 3: the item's tag and fallback list.
    QString tag = QStringLiteral("MOVIE"), name = movieName;
    TXMLElement *fallback = data->MoviesXML;
    const qsizetype itemSlash = movieName.indexOf(u'\\');
    // Only the first backslash splits, so the name part may hold further backslashes, as a path
    // would.
    if (itemSlash >= 0) {
        tag = movieName.left(itemSlash);
        name = movieName.mid(itemSlash + 1);
        if (AsciiEqualText(tag, u"Image")) {
            fallback = data->PredefinedImagesXML;
            const QString folder = ExtractFilePath(name);
            // A picture falls back to the album whose FOLDER is the picture's folder, provided the
            // file exists on disk; otherwise to the predefined images.
            if (!folder.isEmpty() && QFileInfo::exists(ResolveDiskPath(name)) && data->AlbumsXML)
                for (TXMLElement *album : data->AlbumsXML->Elements())
                    if (SameTag(album, QStringLiteral("ALBUM")) && album->GetAttribute(QStringLiteral("FOLDER")) == folder) {
                        fallback = album;
                        break;
                    }
        } else if (!AsciiEqualText(tag, u"MOVIE"))
            fallback = nullptr;
    }
    // A provisional item: the list's first child of that tag, or nilMovieXML when there is no
    // list. An empty name stops here with that item.
    el.currentMovieXML = list ? FirstChild(list, tag) : data->nilMovieXML;
    if (name.isEmpty())
        return;

    // 4: the item in the current list.
    TXMLElement *item = nullptr;
    if (list)
        for (TXMLElement *e : list->Elements())
            if (SameTag(e, tag) && AsciiEqualText(ItemKey(e), name)) {
                item = e;
                break;
            }
    // 5: in the fallback list, which becomes current when it holds the item. Its items are
    // matched by Name and, like the lists' own, by FILENAME (a picture is stored by its file), each
    // as the item inherits it: what the list gives them is read once, the catalogue's animations
    // being thousands.
    if (!item && fallback) {
        const QString listName = fallback->GetAttributeEx(kName);
        const QString listFile = fallback->GetAttributeEx(kFileName);
        // An item's own value wins; otherwise the value the list gives, read once before the loop.
        const auto inherited = [](const TXMLElement *e, const QString &attribute, const QString &fromList) {
            const QString own = e->GetOwnAttributeEx(attribute);
            return own.isEmpty() ? fromList : own;
        };
        for (TXMLElement *e : fallback->Elements()) {
            if (!SameTag(e, tag))
                continue;
            bool match = AsciiEqualText(inherited(e, kName, listName), name);
            if (!match) {
                const QString file = inherited(e, kFileName, listFile);
                match = !file.isEmpty() && AsciiEqualText(file, name);
            }
            if (match) {
                item = e;
                // The fallback list becomes current only when it holds the item.
                el.currentSequenceXML = fallback;
                break;
            }
        }
    }
    // 6: the first item of the restored list.
    if (!item && list && list->ElementCount() > 0)
        item = list->Element(0);
    // 7: the first item of the first user presentation.
    if (!item) {
        TXMLElement *first = FirstChild(userList, QStringLiteral("SEQUENCE"));
        // This replaces the current list even when one was restored; with no user presentation
        // both list and item end up null.
        el.currentSequenceXML = first;
        item = first ? FirstChild(first, QString()) : nullptr;
    }
    el.currentMovieXML = item;
}

void TSelection::UpdateSequenceNameLabel()
{
    TUserData *data = fForm.UserData();
    TFormElements &el = fForm.Elements();
    auto *label = fForm.findChild<QLabel *>(QStringLiteral("lSequenceName"));
    TXMLElement *group = el.currentSequenceXML;
    // The label is cleared when there is no list, no user data, or the nil list.
    if (!group || !data || group == data->nilSequenceXML) {
        if (label)
            label->clear();
        return;
    }
    // Besides the label, this sets the info list when the group has Text and the restriction
    // option is off.
    if (!group->GetAttributeEx(QStringLiteral("Text")).isEmpty() &&
        !fForm.odMain().GetBooleanValue(QStringLiteral("RestrictToPresentaton")))
        el.currentInfoSequenceXML = group;
    if (label)
        label->setText(SameTag(group, QStringLiteral("MOVIES")) ? QString() : data->DisplayNameFromXML(group));
}
