// The library panes' share of the form's posted messages: the rebuild of the user's presentations
// after a drop, the information panes' refresh, and the change badges of the page buttons with
// their count-label clicks.
#include "LibraryPanes.h"

#include <utility>

#include <QAction>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

#include "ChangeCounts.h"
#include "CommandLine.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "MainMessages.h"
#include "PlendoMain.h"
#include "TileHost.h"
#include "TileLook.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// The control of the user's presentations pane that stands for item: its tile, or the row of a
// presentation; none when the pane does not show it.
QWidget *ControlOfItem(QScrollArea *pane, const TXMLElement *item)
{
    for (TDragPanel *row : PaneRows(pane)) {
        if (row->isHidden())
            continue;
        if (ControlElement(row) == item)
            return row;
        for (QWidget *tile : row->ControlList())
            if (ControlElement(tile) == item)
                return tile;
    }
    return nullptr;
}

} // namespace

void TLibraryPanes::MakeBadges(TfPlendo &form)
{
    TWindowFrame &frame = form.Frame();
    const auto make = [&](TChangeBadge &b, const char *kind, QStringList buttons, QScrollArea *pane, QAction *view,
                          TXMLElement *(*list)(TUserData &)) {
        b.buttons = std::move(buttons);
        b.pane = pane;
        b.viewAction = view;
        b.list = list;
        const QString badgeName = QStringLiteral("s%1ChangeCount").arg(QLatin1String(kind));
        const QString labelName = QStringLiteral("l%1ChangeCount").arg(QLatin1String(kind));
        // The layout may have made them already; otherwise they stand on the control bar.
        b.badge = form.findChild<QWidget *>(badgeName);
        b.label = form.findChild<QLabel *>(labelName);
        if (!b.badge || !b.label) {
            const TCountBadge made = NewCountBadge(frame.bpControl, badgeName, labelName);
            b.badge = made.disc;
            b.label = made.label;
        }
        // The badge takes no clicks: they reach the page button beneath (see NewCountBadge).
        b.label->raise();
    };
    make(MovieBadge, "Movie", {QStringLiteral("qibMovie")}, sbMovies, frame.aViewAnimations,
         [](TUserData &d) { return d.MovieGroupsXML; });
    make(PictureBadge, "Picture", {QStringLiteral("qibPicture")}, sbPictures, frame.aViewPictures,
         [](TUserData &d) { return d.ImageGroupsXML; });
    make(PresentationBadge, "Presentation", {QStringLiteral("qibPresentation"), QStringLiteral("qibPresentationLone")},
         sbPresentations, frame.aViewPresentations, [](TUserData &d) { return d.PresentationsXML; });
}

void TLibraryPanes::BindMessages(TfPlendo &form)
{
    MakeBadges(form);
    TMainMessages &messages = form.Messages();
    messages.Bind(WM_REFRESHSEQUENCES, [this](const TMessageEvent &m) { WMRrefeshSequences(m.WParam); });
    messages.Bind(WM_REFRESHINFO, [this](const TMessageEvent &) { WMRefreshInfo(); });
    messages.Bind(WM_REFRESHUPDATECOUNT, [this](const TMessageEvent &) { WMRefreshUpdateCount(); });
}

void TLibraryPanes::PostRefreshSequences(TXMLElement *item)
{
    if (!fForm)
        return;
    // Posted unique: the last request's item is the one activated.
    fForm->Elements().pendingRefreshItem = item;
    fForm->Messages().PostUnique(WM_REFRESHSEQUENCES, item ? 1 : 0, 0);
}

void TLibraryPanes::WMRrefeshSequences(qintptr wParam)
{
    if (!fForm)
        return;
    TXMLElement *item = std::exchange(fForm->Elements().pendingRefreshItem, nullptr);
    if (!sbSequences->isVisible())
        return;
    fForm->Debug(QStringLiteral("WMRrefeshSequences"));
    RefreshSequences(false);
    if (!wParam || !item)
        return;
    // Rows are reused by position: the item's row is looked up after the rebuild.
    QWidget *control = ControlOfItem(sbSequences, item);
    if (!control)
        return;
    for (QWidget *w = control; w; w = w->parentWidget())
        if (auto *row = qobject_cast<TDragPanel *>(w)) {
            row->AlignControls();
            break;
        }
    fForm->Debug(QStringLiteral("WMRrefeshSequences: Click to activate"));
    fForm->ClickToActivatePanelX(control, true, false);
}

void TLibraryPanes::WMRefreshInfo()
{
    if (!fForm)
        return;
    TFormElements &fields = fForm->Elements();
    const auto shown = [this](const char *name) {
        auto *w = fForm->findChild<QWidget *>(QLatin1String(name));
        return w && w->isVisible();
    };
    if (fields.currentPresentationXML && shown("bpPresInfo")) {
        fForm->Debug(QStringLiteral("WMRefreshInfo: Pres"));
        fForm->SetPresInfo(fields.currentPresentationXML);
    }
    TUserData *data = fForm->UserData();
    if (fields.lastDisplayedXML && (!data || fields.lastDisplayedXML != data->nilMovieXML) && shown("bpInfo")) {
        fForm->Debug(QStringLiteral("WMRefreshInfo"));
        fForm->SetInfo();
    }
}

void TLibraryPanes::WMRefreshUpdateCount()
{
    if (LoggingOn())
        WriteLog(QStringLiteral("WM_RefreshUpdateCount received."));
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    if (!data || !fHost)
        return;
    // One pass over the three lists: the data stands still meanwhile.
    const TAttributeReader read = fHost->AttributePass();
    for (TChangeBadge *b : {&MovieBadge, &PictureBadge, &PresentationBadge}) {
        bool buttonShown = false;
        for (const QString &name : b->buttons)
            if (auto *button = fForm->findChild<QWidget *>(name); button && !button->isHidden())
                buttonShown = true;
        if (buttonShown && b->list)
            CountChangedItems(b->list(*data), b->badge, b->label, read);
    }
}

void TLibraryPanes::ChangeCountClick(TChangeBadge &b)
{
    if (!fForm || !fHost)
        return;
    if (b.viewAction && !b.viewAction->isChecked()) {
        b.viewAction->setChecked(true);
        fForm->AdjustMainArea(b.viewAction);
    }
    ScrollToFirstChanged(b.pane, [this](const TXMLElement *x, const QString &tag) { return fHost->Attribute(x, tag); });
}
