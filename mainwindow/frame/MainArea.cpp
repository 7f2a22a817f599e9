/*
 * Switches the main area between its nine pages and keeps the controls around them in step. Nine
 * page actions are bound to AdjustMainArea by BindActions. AdjustMainArea works out the target
 * page and shows its panel while hiding the others. It then sets the side controls in a hide pass
 * followed by a show pass, runs the page's end-of-dock handler through EndDock, and recomputes
 * command enabling in CheckButtonEnabling. Other areas are reached through the Steps callbacks via
 * CallStep, and other areas' controls are found by name through W and cached. The current page and
 * presentation mode are references shared with the form, and the library pane's split between item
 * lists, splitter and presentation list is kept fitted by its resize and splitter handlers.
 */
#include "MainArea.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>

#include "AlignLayout.h"
#include "ControlBar.h"
#include "DeferredUpdates.h"
#include "FormHelpers.h"
#include "MainActions.h"
#include "QuilImageButton.h"
#include "QuilTracker.h"
#include "StepCall.h"
#include "WindowFrame.h"

namespace {

// Indexed by page number 0 to 8; the names appear only in debug lines and in the exception
// messages of AdjustMainArea.
const char *const kPageNames[9] = {"Movies",      "Presentation Templates", "Animations",
                                   "Pictures",    "Albums",                 "Session Preview",
                                   "Session Log", "Click on a picture to see the presentation templates",
                                   "Debug"};

QString PageName(int i)
{
    // Any index outside 0..8 gives "None", for example the -1 that AdjustMainArea stores while
    // switching to or from the feature set page.
    return i >= 0 && i < 9 ? QString::fromLatin1(kPageNames[i]) : QStringLiteral("None");
}

// Sets the visibility only in the pass whose value equals the wanted one: nothing is shown before
// everything that goes has been hidden.
void SetVisibleIf(QWidget *w, bool visible, bool pass)
{
    // With pass false only hides happen and with pass true only shows: visible true, pass false
    // does nothing, so a control is never shown before the other controls have gone.
    if (w && visible == pass)
        w->setVisible(visible);
}

// A control's own visibility (not whether its window shows).
bool Visible(const QWidget *w) { return w && !w->isHidden(); }

// The form's own image buttons and sliders, or the standard ones.
bool Down(const QWidget *w)
{
    // An image button reports its own down state; a standard button counts as down when checked or
    // pressed; null or any other widget gives false.
    if (const auto *image = qobject_cast<const TQuilImageButton *>(w))
        return image->Down();
    const auto *b = qobject_cast<const QAbstractButton *>(w);
    return b && (b->isChecked() || b->isDown());
}

// A slider's limits and position, read the same way from either slider kind.
struct TRange {
    int min = 0, max = 0, position = 0;
};

// Null or a widget that is not a slider gives no range, which callers treat as having no tracker
// at all.
std::optional<TRange> SliderRange(QWidget *w)
{
    if (const auto *tracker = qobject_cast<const TQuilTracker *>(w))
        return TRange{tracker->Min(), tracker->Max(), tracker->Position()};
    if (const auto *slider = qobject_cast<const QAbstractSlider *>(w))
        return TRange{slider->minimum(), slider->maximum(), slider->value()};
    return std::nullopt;
}

} // namespace

// Example: top 0, bottom 200, heights {20,30,40}: S=90, F=110, g=min(27,40)=27, lead=28; the tops
// are 28, 86 (28 more after the first group) and 143 (27 more after the second). A fourth or later
// group follows directly with no gap.
std::vector<int> StackMiddleGroups(int top, int bottom, const std::vector<int> &heights)
{
    const int n = int(heights.size());
    std::vector<int> tops;
    if (n == 0)
        return tops;
    int S = 0;
    for (int h : heights)
        S += h;
    const int F = bottom - top - S;
    const int g = std::min(F / (n + 1), 40);
    const int lead = (F - 2 * g) / 2;
    int y = top + lead;
    for (int i = 0; i < n; ++i) {
        if (i == 1)
            y += F - 2 * g - lead;
        else if (i == 2)
            y += g;
        tops.push_back(y);
        y += heights[size_t(i)];
    }
    return tops;
}

// Example: bar 100 wide, widths {20,30}: total 50, first left 25, second left 45. A row wider than
// the bar starts at a negative left.
std::vector<int> CentreRow(int barWidth, const std::vector<int> &widths)
{
    int w = 0;
    for (int x : widths)
        w += x;
    int left = (barWidth - w) / 2;
    std::vector<int> lefts;
    for (int x : widths) {
        lefts.push_back(left);
        left += x;
    }
    return lefts;
}

// Each pass shrinks by at least one pixel, so the loop ends. Example: client 300, splitter 12,
// template 100, list 0, sequences 350: the excess is 62 and sequences falls to 288.
void FitGroupViewer(int clientHeight, int splitterHeight, int templateHeight, int &listHeight, int &sequencesHeight)
{
    while (listHeight + splitterHeight + sequencesHeight > clientHeight) {
        const int x = listHeight + splitterHeight + sequencesHeight - clientHeight;
        if (sequencesHeight <= templateHeight) {
            if (listHeight <= 0)
                break; // nothing can shrink any more
            // The template height is floored at 1 so that a template of height 0 still shrinks the
            // list.
            listHeight = std::max(0, listHeight - std::min(x, std::max(templateHeight, 1)));
        } else {
            sequencesHeight -= std::min(x, sequencesHeight - templateHeight);
        }
    }
}

// Page and mode are the form's own variables, held by reference, so every change here is visible
// to the form; the control bar is created once and owned here.
TMainArea::TMainArea(TWindowFrame &frame, TMainActions &actions, TDeferredUpdates &updates, int &page,
                     TPresentationMode &mode)
    : fFrame(frame), fActions(actions), fUpdates(updates), currentPage(page), presentationMode(mode),
      fControlBar(std::make_unique<TControlBar>(frame, actions))
{
}

TMainArea::~TMainArea() = default;

QWidget *TMainArea::W(const char *name) const
{
    // Found once: the enabling runs at every frame step and would search the whole form each time.
    // A control that is gone (or not made yet) is looked up again.
    QPointer<QWidget> &known = fKnown[QByteArray(name)];
    if (!known)
        known = qobject_cast<QWidget *>(fFrame.Component(QString::fromLatin1(name)));
    return known;
}

// Returns null for an unknown name, as TMainActions::Action does.
QAction *TMainArea::A(const char *name) const { return fActions[name]; }

void TMainArea::Debug(const QString &line) const { CallStep(Steps.Debug, line); }

// All nine actions share one handler; each receives its action as sender, which AdjustMainArea
// maps to a page.
void TMainArea::BindActions()
{
    for (const char *name : {"aViewNone", "aViewPresentations", "aViewAnimations", "aViewPictures", "aViewAlbums",
                             "aViewFeatureSet", "aDebugShowXML", "aSessionLog", "aSessionPreview"})
        fActions.Bind(QString::fromLatin1(name), [this](QObject *sender) { AdjustMainArea(sender); });
}

void TMainArea::AdjustMainArea(QObject *Sender)
{
    // 1-2
    if (Sender != fFrame.aViewNone)
        CallStep(Steps.EnableAutoPlay, false);
    // The feature set action toggles the mode: from page 7 it goes back to presentations mode,
    // otherwise it enters feature set mode. currentPage becomes -1 so that the reselect branch
    // below cannot fire, and the action is then handled as the presentations action.
    if (Sender == fFrame.aViewFeatureSet) {
        presentationMode = currentPage == 7 ? pmPresentations : pmFeatureSet;
        currentPage = -1;
        Sender = fFrame.aViewPresentations;
    }
    // In feature set mode the presentations action is redirected to the feature set action, whose
    // button selects page 7.
    if (Sender == fFrame.aViewPresentations && presentationMode == pmFeatureSet)
        Sender = fFrame.aViewFeatureSet;

    // 3: the deferral ends however the switch ends (a movie that cannot be opened throws)
    std::optional<TDeferGuard> deferArea;
    // Deferral of pArea updates, ended by the reset in step 12 or by scope exit when a step
    // throws.
    deferArea.emplace(fUpdates, fFrame.pArea);
    // Leaving the movie page stores its speed before anything is switched.
    if (currentPage == 0)
        CallStep(Steps.StoreMovieSpeed);
    CallStep(Steps.EndInPlaceEdit);

    // 4-5
    int i = 0;
    // The sender is matched against the page buttons. No match leaves page 0, and a later matching
    // index overrides an earlier one.
    for (int k = 0; k < 9; ++k)
        if (fFrame.bpa[size_t(k)] == Sender)
            i = k;
    Debug(QStringLiteral("AdjustMainArea Aim: ") + PageName(i));
    // A hidden target moves on to the next visible page button; going past 7 gives the main screen
    // 0. Example: aim 5 with 5 and 6 hidden and 7 visible gives 7.
    while (i != 0 && !(fFrame.bpa[size_t(i)] && fFrame.bpa[size_t(i)]->isVisible())) {
        if (++i > 7) {
            i = 0;
            break;
        }
    }
    // The feature set page without loaded features falls back to the presentations page.
    if (i == 7 && !CallStep(Steps.FeaturesLoaded))
        i = 1;

    // 6
    const auto guarded = [this](const QString &what, const QString &page, const auto &step) {
        try {
            step();
        } catch (const std::exception &e) {
            Debug(what.arg(page, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            Debug(what.arg(page, QStringLiteral("unknown")));
        }
    };
    auto *senderAction = qobject_cast<QAction *>(Sender);
    // Choosing the page already shown toggles it off: its action is unchecked (except aViewNone),
    // its panel is hidden, and the main screen 0 is used instead.
    if (i == currentPage) {
        if (senderAction && senderAction != fFrame.aViewNone)
            senderAction->setChecked(false);
        if (i != 0) {
            const QString checked = senderAction && senderAction->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
            guarded(QStringLiteral("AdjustMainArea Visible (%1) Exception: %2"), PageName(i) + u',' + checked,
                    [&] { fFrame.bp[size_t(i)]->setVisible(false); });
        }
        Debug(QStringLiteral("AdjustMainArea Reset: ") + PageName(i));
        i = 0;
    }
    // The target panel is shown first; afterwards every panel pointer other than the target's is
    // hidden, so a panel that is also the target's under another index stays shown.
    guarded(QStringLiteral("AdjustMainArea Make Visible (%1) Exception: %2"), PageName(i),
            [&] { fFrame.bp[size_t(i)]->setVisible(true); });
    for (int k = 0; k < 9; ++k) {
        QWidget *panel = fFrame.bp[size_t(k)];
        if (panel != fFrame.bp[size_t(i)])
            guarded(QStringLiteral("AdjustMainArea Make Invisible (%1) Exception: %2"), PageName(k),
                    [&] { panel->setVisible(false); });
    }

    // 7
    if (i == 1 || i == 7)
        i = presentationMode == pmPresentations ? 1 : 7;
    if (i == 7 && !CallStep(Steps.FeaturesLoaded))
        i = 1;
    Debug(QStringLiteral("AdjustMainArea Go: ") + PageName(i));
    // The previous page is kept for EndDock, which receives that page's panel.
    const int p = currentPage;
    currentPage = i;

    // 8: hide pass, then show pass
    QWidget *sbPresentations = fItemLists[0] ? fItemLists[0] : W("sbPresentations");
    QWidget *sbMovies = fItemLists[1] ? fItemLists[1] : W("sbMovies");
    QWidget *sbPictures = fItemLists[2] ? fItemLists[2] : W("sbPictures");
    QWidget *btPlayTracker = W("btPlayTracker");
    // Search shows on the library pages 1 to 4 and on page 7 only when allowed. The tracker shows
    // only on page 0, and only while its slider is not hidden itself.
    const bool searchShown = ((i >= 1 && i <= 4) || i == 7) && CallStep(Steps.SearchAllowed);
    const bool trackerShown = i == 0 && btPlayTracker && !btPlayTracker->isHidden();
    const auto actionVisible = [this](const char *name) {
        QAction *a = A(name);
        return a && a->isVisible();
    };
    QWidget *pFeatureSetName = W("pFeatureSetName");
    // A name panel marked TransparencyParent is left out of both passes; it is hidden and handed
    // to the ShowFeatureSetName step after the loop.
    const bool transparentName = pFeatureSetName && pFeatureSetName->property("TransparencyParent").toBool();
    for (const bool pass : {false, true}) {
        // iMain is only ever hidden here, and only when the movies panel itself is hidden.
        if (!pass && !Visible(fFrame.bpMovies))
            SetVisibleIf(W("iMain"), false, pass);
        SetVisibleIf(W("bsSearch"), searchShown, pass);
        // The item lists and the feature set panel are treated apart from the others: they are
        // hidden first in the hide pass and shown last in the show pass.
        if (!pass) {
            SetVisibleIf(sbPresentations, i == 1, pass);
            SetVisibleIf(sbMovies, i == 2, pass);
            SetVisibleIf(sbPictures, i == 3, pass);
            Debug(QStringLiteral("AdjustMainArea Visibile Controls: ") + PageName(i));
        }
        SetVisibleIf(W("bpTracker"), trackerShown, pass);
        SetVisibleIf(W("bpSessionBar"), i == 6, pass);
        SetVisibleIf(W("bpGroupViewerBar"), i >= 1 && i <= 5, pass);
        SetVisibleIf(W("qibOpenAlbum"), i >= 1 && i <= 4 && actionVisible("aOpenAlbum"), pass);
        SetVisibleIf(W("qibHidePictures"), i >= 1 && i <= 4 && actionVisible("aMenuHideUserImages"), pass);
        if (!transparentName)
            SetVisibleIf(pFeatureSetName, i == 1 && CallStep(Steps.FeaturesLoaded), pass);
        if (pass) {
            SetVisibleIf(sbPresentations, i == 1, pass);
            SetVisibleIf(sbMovies, i == 2, pass);
            SetVisibleIf(sbPictures, i == 3, pass);
            SetVisibleIf(fFrame.bpFeatureSet, i == 7, pass);
        }
    }
    if (transparentName) {
        pFeatureSetName->setVisible(false);
        CallStep(Steps.ShowFeatureSetName, true);
    }
    // Leaving the tracker off while the play button is down runs aPlay's step while a player
    // exists.
    if (!trackerShown && CallStep(Steps.PlayerExists) && Down(W("qibPlay")))
        CallStep(Steps.aPlayExecute);
    // The album change timer runs only while the picture list and its parents are visible and
    // albums are watched.
    CallStep(Steps.AlbumChangeTimer, ControlAndParentsVisible(sbPictures) && CallStep(Steps.AlbumWatching));

    // 9
    Debug(QStringLiteral("AdjustMainArea Pre-EndDoc: ") + PageName(i));
    // The previous page's panel is passed on; a previous page of -1 passes null.
    EndDock(i, p >= 0 && p < 9 ? fFrame.bp[size_t(p)] : nullptr);
    Debug(QStringLiteral("AdjustMainArea Post-EndDock: ") + PageName(i));

    // 10
    CallStep(Steps.CheckInfoVisible);
    CallStep(Steps.CheckPresInfoVisible);
    CheckButtonEnabling();
    Debug(QStringLiteral("AdjustMainArea Post-Enabling"));

    // 11: the title names what the page shows. The session log and preview took their own titles
    // in their refresh (the preview's comes with its rebuild); the main screen takes the shown
    // item's name when it is shown again, and the page's own title while it has none.
    if (i == 0) {
        // On the main screen the title is reset to empty only when no item is shown.
        if (!CallStep(Steps.ItemShown))
            CallStep(Steps.ResetTitle, QString());
    } else if (i != 5 && i != 6) {
        CallStep(Steps.ResetTitle, CallStep(Steps.SearchSummary));
    }

    // 12: the deferral ends before auto-play starts
    deferArea.reset();
    Debug(QStringLiteral("AdjustMainArea PostSearchUpdate"));
    if (CallStep(Steps.AutoPlay) && CallStep(Steps.PlayerExists))
        CallStep(Steps.StartAutoPlay);
    Debug(QStringLiteral("AdjustMainArea End"));
}

void TMainArea::EndDock(int page, QWidget *Sender)
{
    // Pages 1 to 3 share the group viewer's handler; any other value does nothing.
    switch (page) {
    case 0: bpMoviesEndDock(Sender); break;
    case 1:
    case 2:
    case 3: bpGroupViewerEndDock(Sender); break;
    case 4: bpAlbumsEndDock(Sender); break;
    case 5: bpSessionPreviewEndDock(Sender); break;
    case 6: bpSessionLogEndDock(Sender); break;
    case 7: bpFeatureSetEndDock(Sender); break;
    case 8: bpDebugEndDock(Sender); break;
    default: break;
    }
}

void TMainArea::bpMoviesEndDock(QWidget *)
{
    // Nothing happens until the show is complete; after that the last item is shown again and
    // redrawn.
    if (!CallStep(Steps.ShowComplete))
        return;
    CallStep(Steps.ShowLastItem);
    RedrawCurrentMedia(true);
}

void TMainArea::bpGroupViewerEndDock(QWidget *)
{
    {
        // The library refresh runs under its own deferral of bpGroupViewer, which the inner scope
        // ends before StopWaiting.
        TDeferGuard defer(fUpdates, fFrame.bpGroupViewer);
        CallStep(Steps.RefreshLibrary);
    }
    CallStep(Steps.StopWaiting);
}

void TMainArea::bpAlbumsEndDock(QWidget *)
{
    CallStep(Steps.RefreshAlbums);
    CallStep(Steps.StopWaiting);
}

void TMainArea::bpSessionLogEndDock(QWidget *Sender)
{
    // Sender is the previous page's panel: the log scrolls to its end unless it was already the
    // page shown.
    CallStep(Steps.RefreshSessionLog, Sender != fFrame.bpSessionLog);
}

void TMainArea::bpSessionPreviewEndDock(QWidget *Sender)
{
    // fromLog is true when the previous page was the session log; the preview strip then takes the
    // focus.
    CallStep(Steps.RefreshSessionPreview, Sender == fFrame.bpSessionLog);
    CallStep(Steps.StopWaiting);
    if (QWidget *strip = W("sbSessionPreview"))
        strip->setFocus();
}

void TMainArea::bpFeatureSetEndDock(QWidget *) { CallStep(Steps.RebuildFeatureSet); }

void TMainArea::bpDebugEndDock(QWidget *)
{
    // While the XML view is visible, PageDown and PageUp are taken from item navigation; otherwise
    // they are given back, and AddShortcut does not add a key twice.
    if (Visible(W("mXML"))) {
        fActions.RemoveShortcut(QStringLiteral("aItemForward"), QKeySequence(Qt::Key_PageDown));
        fActions.RemoveShortcut(QStringLiteral("aItemBack"), QKeySequence(Qt::Key_PageUp));
    } else {
        fActions.AddShortcut(QStringLiteral("aItemForward"), QKeySequence(Qt::Key_PageDown));
        fActions.AddShortcut(QStringLiteral("aItemBack"), QKeySequence(Qt::Key_PageUp));
    }
    CallStep(Steps.DebugRefresh);
}

void TMainArea::CheckButtonEnabling()
{
    // 1
    QAction *aViewNone = fFrame.aViewNone;
    // aViewNone is checked exactly on page 0, and it is disabled while checked so it cannot be
    // chosen again.
    aViewNone->setChecked(currentPage == 0);
    aViewNone->setEnabled(!aViewNone->isChecked());
    // 2
    QWidget *trackerWidget = W("btPlayTracker");
    const std::optional<TRange> tracker = SliderRange(trackerWidget);
    // Playing needs a slider with a non-empty range, the movies panel and tracker bar visible, and
    // a visible player. Example: min = max = 0 disables every playback control.
    const bool playing = tracker && tracker->max != tracker->min && Visible(fFrame.bpMovies)
        && CallStep(Steps.PlayerExists) && CallStep(Steps.PlayerVisible) && Visible(W("bpTracker"));
    const bool trackerEnabled = tracker && playing;
    // The tracker's own enabling is set only when it is a slider; the other controls follow
    // trackerEnabled either way.
    if (tracker)
        trackerWidget->setEnabled(playing);
    for (const char *name : {"btCircleTracker", "btSpeedTracker"})
        if (QWidget *w = W(name))
            w->setEnabled(trackerEnabled);
    QAction *aPlay = A("aPlay");
    aPlay->setEnabled(trackerEnabled);
    A("aLoop")->setEnabled(trackerEnabled);
    // The tortoise-hare picture shows exactly while the speed slider is enabled.
    if (QWidget *speed = W("btSpeedTracker"))
        if (QWidget *hare = W("iTortoiseHare"))
            hare->setVisible(speed->isEnabled());
    // The frame slider and its frame number stand below a movie only: under a picture (or before
    // the first movie) the bar is empty. The bar itself stays, so the picture keeps its place.
    const bool movieShown = CallStep(Steps.PlayerExists) && CallStep(Steps.PlayerVisible);
    // Visibility is set only when it differs from the wanted state.
    for (const char *name : {"btPlayTrackerHost", "lFrameNumber"})
        if (QWidget *w = W(name); w && w->isHidden() == movieShown)
            w->setVisible(movieShown);
    // 3
    const bool loop = Down(W("qibLoop"));
    const int position = tracker ? tracker->position : 0;
    // Example: position 0, max 100, loop off: forward is enabled and back is disabled. Looping
    // enables both, and back compares against 0, not against the slider minimum.
    A("aFrameForward")->setEnabled(aPlay->isEnabled() && ((tracker && position < tracker->max) || loop));
    A("aFrameBack")->setEnabled(aPlay->isEnabled() && (position > 0 || loop));
    // 4
    A("aViewInfo")->setEnabled(aPlay->isEnabled() || Visible(W("bpInfo")));
    // 5: the notes' menu item counts as visible until the menus exist. The notes are those of the
    // item loaded (whatever page shows, the feature sets' included) or of the log's selected row.
    QObject *menuItem = fFrame.Component(QStringLiteral("mMainEditNotes"));
    // A menu item without a valid "visible" property counts as visible.
    const bool menuVisible = !menuItem || !menuItem->property("visible").isValid() || menuItem->property("visible").toBool();
    const bool notesPage = Visible(fFrame.bpMovies) || Visible(fFrame.bpSessionPreview) || Visible(fFrame.bpSessionLog)
        || CallStep(Steps.ItemShown);
    A("aSessionNotes")->setEnabled(notesPage && menuVisible);
    // 6: disabled as the view was designed
    fFrame.aViewAlbums->setEnabled(false);
}

void TMainArea::RedrawCurrentMedia(bool redraw)
{
    // With false nothing is redrawn. Otherwise a visible player redraws, and failing that the
    // picture is repainted.
    if (!redraw)
        return;
    if (CallStep(Steps.PlayerExists) && CallStep(Steps.PlayerVisible))
        CallStep(Steps.PlayerRedraw);
    else if (QWidget *iMain = W("iMain"))
        iMain->update();
}

void TMainArea::RealignScreen()
{
    // Thumbnail sizes, then album size, then the form's width constraint, in that order.
    CallStep(Steps.SetThumbnailSizes);
    CallStep(Steps.SetAlbumSize);
    CallStep(Steps.SetConstraint);
}

// ---- Library split --------------------------------------------------------------------------

void TMainArea::SetupGroupViewer(QWidget *sbPresentations, QWidget *sbMovies, QWidget *sbPictures,
                                 QWidget *sbSequences, QWidget *bpDragTemplate)
{
    // The stored widgets take precedence over name lookups in AdjustMainArea and
    // bpGroupViewerResize.
    fItemLists[0] = sbPresentations;
    fItemLists[1] = sbMovies;
    fItemLists[2] = sbPictures;
    fSequences = sbSequences;
    fDragTemplate = bpDragTemplate;
    QWidget *viewer = fFrame.bpGroupViewer;
    // The item lists fill the client area; the presentation list and splitter are docked at the
    // bottom.
    auto *layout = new TAlignLayout(viewer);
    for (QWidget *list : fItemLists)
        if (list)
            layout->addWidget(list, alClient);
    if (sbSequences) {
        splitGroupViewer = new TPaneSplitter(viewer);
        splitGroupViewer->setObjectName(QStringLiteral("splitGroupViewer"));
        splitGroupViewer->Pane = sbSequences;
        splitGroupViewer->setCursor(Qt::SizeVerCursor);
        splitGroupViewer->MinSize = 0;
        splitGroupViewer->resize(viewer->width(), 12);
        // The presentation list starts at least 120 high, and the splitter at 12 until
        // setSplitterTitle sizes it.
        sbSequences->resize(viewer->width(), std::max(sbSequences->height(), 120));
        // The splitter sits just above the list: it is docked after it, nearer the middle.
        sbSequences->move(0, 10000);
        splitGroupViewer->move(0, 9000);
        layout->addWidget(sbSequences, alBottom);
        layout->addWidget(splitGroupViewer, alBottom);
        // The library makes the list hidden; beside the item lists it is always there.
        sbSequences->show();
        splitGroupViewer->Moved = [this] { splitGroupViewerMoved(); };
        auto *button = new TQuilImageButton(splitGroupViewer);
        button->setObjectName(QStringLiteral("qibSwitchSeqPres"));
        button->setToolTip(QStringLiteral("Switch between my presentations and the presentation templates"));
        // One strip of three 24x16 frames, each with the same arrow in a different colour, for the
        // button's three images.
        QImage strip(3 * 24, 16, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        for (int i = 0; i < 3; ++i) {
            p.setPen(i == 2 ? QColor(0x70, 0x70, 0x70) : i == 1 ? QColor(0xDD, 0xA3, 0x28) : QColor(Qt::white));
            p.drawText(QRect(i * 24, 0, 24, 16), Qt::AlignCenter, QStringLiteral("\u21C4"));
        }
        p.end();
        button->SetImageCount(3);
        button->SetPictures(strip);
        button->resize(24, 12);
        button->hide();
        QObject::connect(button, &TQuilImageButton::OnClick, button, [this] { qibSwitchSeqPresClick(); });
        qibSwitchSeqPres = button;
    }
    // Sizes the splitter to its titled height when the presentation list is visible.
    setSplitterTitle(true);
}

void TMainArea::setSplitterTitle(bool show)
{
    if (!splitGroupViewer)
        return;
    QWidget *lTitle = fFrame.lTitle;
    // There are three heights: the title label's height plus its Tag while titled, 12 while
    // untitled, and 2 with the splitter disabled when the presentation list is hidden.
    if (fSequences && !fSequences->isHidden()) {
        splitGroupViewer->setEnabled(true);
        if (show) {
            // The title label's own height (set by the title bar; its text may be empty now).
            splitGroupViewer->resize(splitGroupViewer->width(),
                                     std::max(lTitle->height(), lTitle->fontMetrics().height())
                                         + lTitle->property("Tag").toInt());
            // The title is translated when a translator step is bound, otherwise used as is.
            fSplitterTitle = Steps.Translate ? Steps.Translate(QStringLiteral("My Presentations"))
                                             : QStringLiteral("My Presentations");
        } else {
            splitGroupViewer->resize(splitGroupViewer->width(), 12);
            fSplitterTitle.clear();
        }
    } else {
        splitGroupViewer->resize(splitGroupViewer->width(), 2);
        fSplitterTitle.clear();
        splitGroupViewer->setEnabled(false);
    }
    // Title and font are kept as splitter properties; an empty title means no title is shown.
    splitGroupViewer->setProperty("Title", fSplitterTitle);
    splitGroupViewer->setProperty("TitleFont", lTitle->font());
    RealignChildren(fFrame.bpGroupViewer);
    PlaceSwitchButton();
    splitGroupViewer->update();
}

void TMainArea::PlaceSwitchButton()
{
    // The button sits 4 pixels from the splitter's right edge and is as tall as the splitter.
    if (qibSwitchSeqPres && splitGroupViewer)
        qibSwitchSeqPres->setGeometry(splitGroupViewer->width() - 28, 0, 24, splitGroupViewer->height());
}

bool TMainArea::splitterShowsTitle() const { return !fSplitterTitle.isEmpty(); }

QWidget *TMainArea::VisibleItemList() const
{
    // Presentations are checked first, then pictures, then movies; the first list not hidden is
    // returned.
    for (QWidget *list : {fItemLists[0], fItemLists[2], fItemLists[1]})
        if (list && !list->isHidden())
            return list;
    return nullptr;
}

void TMainArea::bpGroupViewerResize()
{
    PlaceSwitchButton();
    if (startingUp || !fSequences || fSequences->isHidden() || !splitGroupViewer)
        return;
    QWidget *list = VisibleItemList();
    if (!list)
        return;
    const int client = fFrame.bpGroupViewer->contentsRect().height();
    // The tile template, once the library made it.
    QWidget *dragTemplate = fDragTemplate ? fDragTemplate : W("bpDragTemplate");
    const int templ = dragTemplate ? dragTemplate->height() : 0;
    // The item list fills what the splitter and the presentation list leave.
    int listHeight = client - splitGroupViewer->height() - fSequences->height();
    int sequences = fSequences->height();
    // Only an overflow is handled. Example: client 400, splitter 12, presentation list 450 gives
    // an item list of -62; FitGroupViewer with a template of 100 shrinks the presentation list to
    // 388.
    if (listHeight >= 0)
        return;
    listHeight = 0;
    FitGroupViewer(client, splitGroupViewer->height(), templ, listHeight, sequences);
    fSequences->resize(fSequences->width(), sequences);
    RealignChildren(fFrame.bpGroupViewer);
}

void TMainArea::FiveQuartersRule()
{
    QWidget *list = VisibleItemList();
    auto *scroll = qobject_cast<QScrollArea *>(list);
    if (!scroll || !scroll->widget() || !fSequences || !splitGroupViewer)
        return;
    // The list's first tile row and, inside it, its first tile.
    QWidget *row = nullptr;
    for (QObject *o : scroll->widget()->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isHidden()) {
            row = w;
            break;
        }
    if (!row)
        return;
    QWidget *inner = nullptr;
    for (QObject *o : row->children())
        if (auto *w = qobject_cast<QWidget *>(o)) {
            inner = w;
            break;
        }
    if (!inner)
        return;
    // Example: a tile 80 high needs 100; with the splitter at y 90 the presentation list shrinks
    // by 10, never below 0.
    const int h = inner->height() * 5 / 4;
    const int splitTop = splitGroupViewer->y();
    if (h > splitTop) {
        fSequences->resize(fSequences->width(), std::max(0, fSequences->height() - (h - splitTop)));
        RealignChildren(fFrame.bpGroupViewer);
    }
}

void TMainArea::splitGroupViewerMoved()
{
    FiveQuartersRule();
    QWidget *list = VisibleItemList();
    auto *scroll = qobject_cast<QScrollArea *>(list);
    if (!scroll || !scroll->widget() || !fSequences)
        return;
    // Only the first visible row and its first child widget are looked at; the method returns
    // after that row whatever is found.
    const QObjectList rows = scroll->widget()->children();
    for (QObject *o : rows) {
        auto *row = qobject_cast<QWidget *>(o);
        if (!row || row->isHidden())
            continue;
        for (QObject *t : row->children())
            if (auto *tile = qobject_cast<QWidget *>(t)) {
                const QMargins m = fFrame.bpGroupViewer->contentsMargins();
                // The room is the viewer's inner height below the splitter; a taller tile sets the
                // presentation list to the tile's height.
                const int room = fFrame.bpGroupViewer->height() - m.top() - m.bottom() - splitGroupViewer->y()
                    - splitGroupViewer->height();
                if (tile->height() > room)
                    fSequences->resize(fSequences->width(), tile->height());
                return;
            }
        return;
    }
}

void TMainArea::qibSwitchSeqPresClick()
{
    // The toggle comes first so that the refresh shows the other kind of presentations.
    CallStep(Steps.ToggleSequenceIsPresentation);
    CallStep(Steps.RefreshSequences);
}

// ---- Control bar ----------------------------------------------------------------------------

void TMainArea::bpControlResize() { fControlBar->bpControlResize(); }

void TMainArea::bpMoviesResize()
{
    QWidget *movies = fFrame.bpMovies;
    // The picture is centred only when it is not client-aligned and the movies panel has no
    // layout. Example: panel 800x600 and picture 400x300 gives (200,150).
    if (QWidget *iMain = W("iMain"); iMain && iMain->property("Align").toInt() != alClient
                                     && movies->layout() == nullptr) {
        iMain->move((movies->width() - iMain->width()) / 2, (movies->height() - iMain->height()) / 2);
    }
    movies->update();
    RedrawCurrentMedia(true);
}
