/*
 * Builds the main window's page layer. MakePageAreas creates the deferred-update helper, the main
 * area and the info panes, and fills each one's Steps with lambdas that reach back into the form,
 * so those classes call the form only through these bindings. The lambdas capture the form by
 * reference, so they must not outlive it. Actions are bound only after the steps are set. An event
 * filter owned by the main area routes resizes of four frame panels to the page layout and turns
 * wheel notches over the tile lists into one-line scrolls.
 */
#include "PageBindings.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "Albums.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "FeatureSets.h"
#include "FormUserData.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "ItemShow.h"
#include "ControlBar.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MoviePort.h"
#include "Playback.h"
#include "PlendoMain.h"
#include "QuilImageFiles.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "Selection.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Resizes of the area's panels and the wheel over the tile lists.
class TAreaEvents : public QObject {
public:
    explicit TAreaEvents(TfPlendo &form) : fForm(form) {}

    // A resize is never consumed. A wheel event is consumed whenever it is over a tile list's
    // viewport, even with a zero vertical delta, so the list's own wheel scrolling never runs as
    // well.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Resize && e->type() != QEvent::Wheel)
            return false;
        TWindowFrame &f = fForm.Frame();
        if (e->type() == QEvent::Resize) {
            // Each panel has its own resize handler; other watched objects fall through unhandled.
            if (watched == f.bpGroupViewer)
                fForm.Pages().bpGroupViewerResize();
            else if (watched == f.bpControl)
                fForm.Pages().bpControlResize();
            else if (watched == f.bpMovies)
                fForm.Pages().bpMoviesResize();
            else if (watched == f.pArea)
                fForm.Pages().ControlBar().pAreaResize();
        } else if (e->type() == QEvent::Wheel) {
            // One line a notch, over the tile lists.
            for (QScrollArea *list : {fForm.Library().sbSequences, fForm.Library().sbMovies,
                                      fForm.Library().sbPictures, fForm.Library().sbPresentations})
                if (list && watched == list->viewport()) {
                    // Example: a notch toward the user usually gives angleDelta().y() of -120,
                    // which is negative, so the list steps one line down.
                    const int dy = static_cast<QWheelEvent *>(e)->angleDelta().y();
                    if (dy != 0)
                        list->verticalScrollBar()->triggerAction(dy < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                        : QAbstractSlider::SliderSingleStepSub);
                    return true;
                }
        }
        return false;
    }

private:
    TfPlendo &fForm;
};

// The pointer is captured rather than a copy of the text, so name must outlive the step; the
// string literals used here do.
std::function<void()> SeamStep(const char *name)
{
    return [name] { TfPlendo::Seam(QLatin1String(name)); };
}

} // namespace

// Fills the caller's three pointers in order. deferred must be made first, because the main area
// and the panes are both given *deferred. Every step captures form by reference, so form must
// outlive all three objects.
void MakePageAreas(TfPlendo &form, std::unique_ptr<TDeferredUpdates> &deferred, std::unique_ptr<TMainArea> &pages,
                   std::unique_ptr<TInfoPanes> &panes)
{
    TWindowFrame &frame = form.Frame();
    deferred = std::make_unique<TDeferredUpdates>();
    // Pauses or resumes the image cache on request; without a cache it does nothing.
    deferred->PauseWorker = [&form](bool pause) {
        if (TImageCache *cache = form.Folders().ImageCache())
            cache->Pause(pause);
    };
    deferred->Form = frame.pArea;
    deferred->MoviePageShowing = [&form] {
        // True only while the movies panel is shown and the show's main image exists and is not
        // hidden.
        return !form.Frame().bpMovies->isHidden() && form.Show().iMain() && !form.Show().iMain()->isHidden();
    };
    // Not while an item is being shown: its own redraw would show the previous item again.
    deferred->FormEnded = [&form] {
        if (!form.Show().Showing())
            form.Pages().bpMoviesEndDock(nullptr);
    };

    // The main area starts from the settings' current page and presentation mode.
    pages = std::make_unique<TMainArea>(frame, form.Actions(), *deferred, form.Settings().currentPage,
                                        form.Settings().presentationMode);
    TMainArea::TSteps &s = pages->Steps;
    s.Debug = [&form](const QString &line) { form.Debug(line); };
    s.EnableAutoPlay = [&form](bool on) { form.EnableAutoPlay(on); };
    s.StoreMovieSpeed = [&form] { form.Show().StoreMovieSpeed(); };
    s.AutoPlay = [&form] { return form.Show().Playback().AutoPlay; };
    s.StartAutoPlay = [&form] { form.Show().Playback().AutoPlayStartItem(); };
    s.EndInPlaceEdit = [&form] { form.EndInPlaceEdit(); };
    // Features count as loaded only when user data exists and holds its features XML.
    s.FeaturesLoaded = [&form] { return form.UserData() && form.UserData()->FeaturesXML; };
    s.SearchAllowed = [&form] { return form.Library().searchAllowed; };
    s.ResetTitle = [&form](const QString &summary) {
        form.resetTitleCaption(TfPlendo::tmDefault, summary);
    };
    s.ShowFeatureSetName = [&form](bool show) { form.ShowFeatureSetName(show); };
    // The album change timer step ignores its argument and does nothing.
    s.AlbumChangeTimer = [](bool) {};
    s.aPlayExecute = [&form] { form.Actions().RunHandler(form.Actions()["aPlay"]); };
    // The player as playback drives it: through its port, whatever stands behind it.
    s.PlayerExists = [&form] { return form.Show().Port() != nullptr; };
    s.PlayerVisible = [&form] {
        IMoviePort *port = form.Show().Port();
        // Visibility is judged from the port's widget; there is no port or no widget gives false.
        return port && port->Widget() && !port->Widget()->isHidden();
    };
    s.PlayerRedraw = [&form] {
        if (IMoviePort *port = form.Show().Port())
            if (port->Widget())
                port->Widget()->update();
    };
    s.ShowComplete = [&form] { return form.showComplete; };
    s.ShowLastItem = [&form] { form.SetMovie(form.Elements().lastDisplayedXML, false, true, true); };
    s.RefreshLibrary = [&form] {
        form.Library().Refresh.RefreshAll(riMovies | riPictures | riSequences | riPresentations, true, false);
    };
    s.StopWaiting = [&form] {
        if (TImageCache *cache = form.Folders().ImageCache())
            cache->StopWaiting();
    };
    s.RefreshAlbums = [&form] { form.RefreshAlbums(); };
    s.RefreshSessionLog = [&form](bool scrollToEnd) { form.RefreshSessionLog(scrollToEnd); };
    // The flag is ignored; the panel always refreshes from the last session preview element.
    s.RefreshSessionPreview = [&form](bool) {
        form.RefreshSessionPreview(form.Elements().lastSessionPreview, false);
    };
    s.RebuildFeatureSet = [&form] { form.FeatureSets().bpFeatureSetEndDock(); };
    s.DebugRefresh = SeamStep("DebugRefresh");
    s.CheckInfoVisible = [&form] { form.InfoPanes().CheckInfoVisible(); };
    s.CheckPresInfoVisible = [&form] { form.InfoPanes().CheckPresInfoVisible(form.Settings().requestedPresInfo); };
    s.RefreshSequences = [&form] { form.Library().RefreshSequences(false); };
    s.ToggleSequenceIsPresentation = [&form] {
        if (TUserData *data = form.UserData())
            data->sequenceIsPresentation = !data->sequenceIsPresentation;
    };
    s.ItemShown = [&form] { return form.Show().ItemLoaded(); };
    // Movies, presentations and sequences share the drag template, and pictures use the image
    // template, both at the last thumbnail size.
    s.SetThumbnailSizes = [&form] {
        TTileLook &look = form.Library().Look();
        look.SetThumbnailSize(look.lastThumbnailSize, look.bpDragTemplate,
                              {look.sbMovies, look.sbPresentations, look.sbSequences});
        look.SetThumbnailSize(look.lastThumbnailSize, look.bpDragTemplateImage, {look.sbPictures});
    };
    s.SetAlbumSize = [&form] { form.Albums().SetAlbumSize(); };
    s.SetConstraint = [&form] {
        TTileLook &look = form.Library().Look();
        look.SetConstraint(look.lastDragPanelInfoWidth, look.lastThumbnailSize);
    };
    pages->BindActions();
    TLibraryPanes &library = form.Library();
    pages->SetupGroupViewer(library.sbPresentations, library.sbMovies, library.sbPictures, library.sbSequences,
                            nullptr);

    panes = std::make_unique<TInfoPanes>(frame, form.Actions(), *deferred, form.Elements(),
                                         form.Settings().currentPage, form.Settings().requestedPresInfo);
    TInfoPanes::TSteps &p = panes->Steps;
    // The panes reuse the main area's debug step.
    p.Debug = s.Debug;
    p.Log = [](const QString &line) { WriteLog(line); };
    p.PostRefreshInfo = [&form] { form.Messages().PostUnique(WM_REFRESHINFO); };
    // Text is realized with the user's locale code and translator only when translation is asked
    // for and user data exists. Otherwise it uses an empty locale and no translator.
    p.PageText = [&form](const TXMLElement *element, bool translated) {
        TUserData *data = form.UserData();
        if (translated && data)
            return form.Folders().Realize(QStringLiteral("Text"), element, data->localeCode, data->xlate);
        return form.Folders().Realize(QStringLiteral("Text"), element, QString(), TStringFunction());
    };
    p.ExpandPath = [&form](const QString &path) { return form.Folders().ExpandPath(path); };
    p.BasePath = [&form] { return form.Folders().basePath; };
    // Both file checks return false when there is no global image files object.
    p.FileExists = [](const QString &name) { return GlobalImageFiles && GlobalImageFiles->FileExists(name); };
    p.IsInsideBase = [](const QString &name) { return GlobalImageFiles && GlobalImageFiles->IsInsideBase(name); };
    p.ShownItem = [&form]() -> TXMLElement * {
        TUserData *data = form.UserData();
        TXMLElement *shown = form.Elements().lastDisplayedXML;
        // Nothing counts as shown without user data, without a displayed element, or when the nil
        // movie is displayed.
        if (!data || !shown || shown == data->nilMovieXML)
            return nullptr;
        // A hidden picture's page names and shows it: the pane stays blank, as for an item
        // without a page.
        if (form.PictureHidden(shown))
            return nullptr;
        // The catalogue element stands in for the shown one when LookupXML finds it.
        TXMLElement *catalogue = data->LookupXML(shown);
        return catalogue ? catalogue : shown;
    };
    p.CurrentProduct = [&form] { return form.Folders().CurrentProduct; };
    // The panes are always told there are no what's-new items.
    p.WhatsNewItems = [] { return 0; };
    p.ClickToActivatePanel = [&form](QWidget *control) { form.ClickToActivatePanelX(control, false, false); };
    p.ScrollInView = [&form](TXMLElement *element) { form.Selection().ScrollInView(element); };
    // The current feature set remembers the presentation last shown with it (its element of the
    // notes overlay, made when missing).
    p.RememberFeatureSetPresentation = [&form](const QString &name) {
        TUserData *data = form.UserData();
        TXMLElement *feature = form.FeatureSets().currentFeatureSetXML;
        // Skipped without user data, a current feature set or a notes root; XMLFromParallel is
        // asked to create the overlay element when missing.
        if (!data || !feature || !data->userNotesXML)
            return;
        if (TXMLElement *overlay = TUserData::XMLFromParallel(data->userNotesXML, feature, true, 0))
            overlay->SetAttribute(QStringLiteral("SEQUENCE"), name);
    };
    p.RealignGroupViewer = [&form] { form.Pages().bpGroupViewerResize(); };
    p.FiveQuartersRule = [&form] { form.Pages().FiveQuartersRule(); };
    p.RedrawCurrentMedia = [&form] { form.Pages().RedrawCurrentMedia(true); };
    p.CheckButtonEnabling = [&form] { form.CheckButtonEnabling(); };
    p.TrackControlEvent = [&form](QObject *sender) { form.TrackControlEvent(sender); };
    // Options are read as strings, and the registry as integers.
    p.Option = [&form](const QString &name) { return form.odMain().GetStringValue(name); };
    p.Registry = [&form](const QString &name) { return form.rcMain().GetInteger(name); };
    p.PresentationsPane = [&form]() -> QWidget * { return form.Library().sbPresentations; };
    p.PresentationRows = [&form](bool all) {
        QList<QWidget *> rows;
        QScrollArea *pane = form.Library().sbPresentations;
        // Rows come from PaneRows when all is true and from MadePaneRows otherwise, handed over as
        // plain widgets.
        for (TDragPanel *row : all ? PaneRows(pane) : MadePaneRows(pane))
            rows << row;
        return rows;
    };
    // Actions are bound only after every step above is assigned.
    panes->BindActions();
    // Message 0x608 is the library panes' own: they ask the shown panes to reload their pages.

    // Owned by the page layout: its filters go with it, before the form's widgets.
    pages->Events = std::make_unique<TAreaEvents>(form);
    QObject *events = pages->Events.get();
    // These four are the panels whose resizes the filter routes to the page layout.
    for (QWidget *w : {frame.bpGroupViewer, frame.bpControl, frame.bpMovies, frame.pArea})
        w->installEventFilter(events);
    // A null list gets no filter, matching the null check inside the filter.
    for (QScrollArea *list : {library.sbSequences, library.sbMovies, library.sbPictures, library.sbPresentations})
        if (list)
            list->viewport()->installEventFilter(events);
}
