/*
 * Builds and refreshes the library's four tile panes (presentations, animations, pictures and the
 * user's sequences) and places the search box. The constructor only makes the hidden scroll areas
 * and the box. RegisterTileTemplates must then make the tile look and the list builder before
 * BindRefresh wires the pane refresh steps and WM_REFRESHALL, because BindRefresh uses the builder
 * unchecked. Each refresh wraps the builder's RefreshGenericList in a TPaneFrame, so drawing is
 * deferred and the scroll position put back. ForgetElement drops references into a subtree before
 * it is freed.
 */
#include "LibraryPanes.h"

#include <QAction>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "DataFolders.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "FormTileHost.h"
#include "UserDataTiles.h"
#include "Presentations.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "MainMessages.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "QuilPanel.h"
#include "Search.h"
#include "SearchBox.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "TitleBar.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Each list starts hidden and carries an object name, so that findChild can reach it later.
QScrollArea *TileList(QWidget *parent, const char *name)
{
    auto *s = new QScrollArea(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->hide();
    return s;
}

// Active, inactive, and the two of a group with updates; the same for the four tile panes.
const QList<TColor> kRowColours = {0x484541, 0x26211B, 0xDDA328, 0x7E5D19};

// The common frame of a pane refresh: the pane's drawing deferred while it shows, its scroll
// position kept for Restore, and a shown pane realigned after a search.
class TPaneFrame {
public:
    // The scroll value is read before any rebuild. DeferUpdate is called only for a pane shown at
    // that moment, and End pairs it with DeferUpdateEnd only in that case.
    TPaneFrame(TfPlendo &form, QScrollArea *pane, bool searchActive)
        : position(pane->verticalScrollBar()->value()), fForm(form), fPane(pane), fShown(pane->isVisible()),
          fSearch(searchActive)
    {
        if (fShown)
            fForm.DeferUpdate();
    }
    // The destructor ends the frame on any early return. Because End clears fShown, an explicit
    // End followed by destruction ends the deferral once.
    ~TPaneFrame() { End(); }
    TPaneFrame(const TPaneFrame &) = delete;
    TPaneFrame &operator=(const TPaneFrame &) = delete;
    // Sets back position, which a caller may have replaced (RefreshSequences does so after
    // activating the current row).
    void Restore() { fPane->verticalScrollBar()->setValue(position); }
    void End()
    {
        if (!fShown)
            return;
        fShown = false;
        // A pane is realigned only when it was shown and a search was active.
        if (fSearch)
            AlignPane(fPane);
        fForm.DeferUpdateEnd();
    }
    int position;

private:
    TfPlendo &fForm;
    QScrollArea *fPane;
    bool fShown;
    bool fSearch;
};

// Eats the tool tips of the controls it watches (a title whose hint is switched off).
} // namespace

TSearchMode TLibraryPanes::GroupSearchMode() const
{
    // "CompressNone" gives smSearchRow and every other value gives smSearch; the presentations
    // pane reads the option the other way round.
    return fHost->OptionString(QStringLiteral("SearchMode")) == QLatin1String("CompressNone") ? smSearchRow : smSearch;
}

TLibraryPanes::TLibraryPanes(TWindowFrame &frame)
{
    sbPresentations = TileList(frame.bpGroupViewer, "sbPresentations");
    sbMovies = TileList(frame.bpGroupViewer, "sbMovies");
    sbPictures = TileList(frame.bpGroupViewer, "sbPictures");
    sbSequences = TileList(frame.bpGroupViewer, "sbSequences");
    bsSearch = new TQuilSearch(frame.bpControl);
    bsSearch->setObjectName(QStringLiteral("bsSearch"));
    // Until PlaceSearchBox moves it, the box is a child of the control bar; without a title,
    // fTitleBar stays null and the box never moves.
    fTitleBar = frame.Title ? frame.Title->bpTitle : nullptr;
}

TLibraryPanes::~TLibraryPanes() = default;

void TLibraryPanes::PlaceSearchBox()
{
    // The box lives in the title bar, which places it at the left of the control bar's column
    // whenever either changes; a move keeps whether it was shown.
    if (!fTitleBar || bsSearch->parentWidget() == fTitleBar)
        return;
    // Changing a widget's parent hides it in Qt, so the old state is read first and set again
    // afterwards.
    const bool shown = !bsSearch->isHidden();
    bsSearch->setParent(fTitleBar);
    bsSearch->setVisible(shown);
}

void TLibraryPanes::RegisterTileTemplates(QWidget *form, std::unique_ptr<ITileHost> host)
{
    fHost = std::move(host);
    fLook = std::make_unique<TTileLook>(*fHost);
    fLook->sbMovies = sbMovies;
    fLook->sbPictures = sbPictures;
    fLook->sbPresentations = sbPresentations;
    fLook->sbSequences = sbSequences;
    // Actions are found by object name among all of the form's children.
    fLook->FindAction = [form](const QString &name) { return form->findChild<QAction *>(name); };
    // BindHandler is set only when the form is a TfPlendo; the bound handler ignores the QObject
    // it is given.
    if (auto *plendo = qobject_cast<TfPlendo *>(form)) {
        TMainActions &actions = plendo->Actions();
        fLook->BindHandler = [&actions](const QString &name, std::function<void()> handler) {
            return actions.Bind(name, [handler](QObject *) { handler(); });
        };
    }
    fLook->CreateTemplates(form);
    fLook->BindSizeActions(form);
    fBuilder = std::make_unique<TTileListBuilder>(*fHost, *fLook, Search);
    // Set after the builder exists, because the lambda calls it unchecked.
    fLook->SearchSelect = [this](const TXMLElement *e) { return fBuilder->SearchSelect(e); };
}

void TLibraryPanes::BindRefresh(TfPlendo &form)
{
    fForm = &form;
    // From here on the tiles and badges read the data through the notes overlay.
    if (auto *formHost = dynamic_cast<TFormTileHost *>(fHost.get()); formHost && form.UserData()) {
        fTileData = std::make_unique<TUserDataTiles>(*form.UserData(), form.Folders());
        formHost->SetData(fTileData.get());
    }
    TWindowFrame &frame = form.Frame();
    Refresh.bpGroupViewer = frame.bpGroupViewer;
    Refresh.sbPresentations = sbPresentations;
    Refresh.sbSequences = sbSequences;
    Refresh.sbMovies = sbMovies;
    Refresh.sbPictures = sbPictures;
    // Found by name, these two may be null when the form has no such child.
    Refresh.sbAlbums = form.findChild<QWidget *>(QStringLiteral("sbAlbums"));
    Refresh.sbSessionPreview = form.findChild<QWidget *>(QStringLiteral("sbSessionPreview"));
    Refresh.bpFeatureSet = frame.bpFeatureSet;
    TPaneRefresh::TSteps &s = Refresh.Steps;
    s.RefreshPresentations = [this](bool searchActive) { RefreshPresentations(searchActive); };
    s.RefreshSequences = [this](bool scrollToCurrent) { RefreshSequences(scrollToCurrent); };
    s.RefreshMovies = [this](bool searchActive) { RefreshMovies(searchActive); };
    s.RefreshPictures = [this](bool forceNoWait, bool searchActive) { RefreshPictures(forceNoWait, searchActive); };
    s.RefreshAlbums = [&form] { form.RefreshAlbums(); };
    s.RefreshSessionPreview = [&form] { form.RefreshSessionPreview(nullptr, false); };
    // The feature-set pane's rebuild and its name overlay are the feature sets' steps: they bind them.
    s.StopWaiting = [&form] {
        if (TImageCache *cache = form.Folders().ImageCache())
            cache->StopWaiting();
    };
    s.HighlightActiveItem = [this, &form] {
        if (fLook)
            fLook->HighlightActiveItem(nullptr, nullptr, form.Elements().lastSequenceItem);
    };
    // Tiles built after the refresh returned take the highlight it gave the others.
    fBuilder->FillDone = [this](QScrollArea *) { Refresh.Steps.HighlightActiveItem(); };
    // The catalogue's presentations and animations may run to hundreds of rows: those out of reach
    // of the view are made when they come near it (or are asked for), and then given what the
    // refresh gave the others.
    fBuilder->RowsMayWait(sbPresentations);
    fBuilder->RowsMayWait(sbMovies);
    // Rows made later, as they near the view, get what a full refresh would have given: info
    // buttons for presentations and the inactive look and hint state for animations.
    fBuilder->RowsDone = [this](QScrollArea *pane) {
        if (pane == sbPresentations)
            fForm->AdjustPresInfoButtons(sbPresentations);
        else if (pane == sbMovies)
            MoviesRowsDone();
    };
    s.DeferUpdate = [&form] { form.DeferUpdate(); };
    s.DeferUpdateEnd = [&form] { form.DeferUpdateEnd(); };
    s.Log = [](const QString &line) { WriteLog(line); };
    form.Messages().Bind(WM_REFRESHALL, [this, &form](const TMessageEvent &m) {
        form.Debug(QStringLiteral("WMRefreshAll: %1").arg(m.WParam));
        // WParam and LParam go on unchanged; only WParam is logged.
        Refresh.WMRefreshAll(m.WParam, m.LParam);
    });
    BindMessages(form);
}

void TLibraryPanes::RefreshMovies(bool searchActive)
{
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    // Before BindRefresh, or while the form has no user data, a refresh does nothing.
    if (!fBuilder || !data)
        return;
    TPaneFrame frame(*fForm, sbMovies, searchActive);
    fBuilder->RefreshGenericList(data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"), sbMovies,
                                 kRowColours, true, false, QStringLiteral("Animations"),
                                 fHost->OptionBool(QStringLiteral("ImageNoWait")), fLook->bpDragTemplate, {}, true, 0,
                                 GroupSearchMode());
    // Covers the rows made now; RowsDone covers the rows made later.
    MoviesRowsDone();
    frame.Restore();
}

void TLibraryPanes::MoviesRowsDone()
{
    // Every row made so far is shown inactive, and afterwards its caption hint is turned off.
    for (TDragPanel *row : MadePaneRows(sbMovies))
        row->SetActive(false);
    SetCaptionHints(sbMovies, false);
}

void TLibraryPanes::RefreshPictures(bool forceNoWait, bool searchActive)
{
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    if (!fBuilder || !data)
        return;
    TPaneFrame frame(*fForm, sbPictures, searchActive);
    const bool noWait = forceNoWait || fHost->OptionBool(QStringLiteral("ImageNoWait"));
    const TSearchMode mode = GroupSearchMode();
    TPresentations &presentations = fForm->Presentations();
    int next = 0;
    // Image groups and albums fill one pane: the count that the groups return is passed as the
    // albums' start, so album rows follow the group rows.
    if (data->ImageGroupsXML)
        next = fBuilder->RefreshGenericList(data->ImageGroupsXML, QStringLiteral("IMAGEGROUP"), QStringLiteral("Image"),
                                            sbPictures, kRowColours, !data->AlbumsXML, false,
                                            QStringLiteral("Pictures"), noWait, fLook->bpDragTemplateImage, {}, true,
                                            0, mode);
    if (data->AlbumsXML)
        fBuilder->RefreshGenericList(data->AlbumsXML, QStringLiteral("ALBUM"), QStringLiteral("!Dir"), sbPictures,
                                     kRowColours, true, presentations.forceRefreshAlbums, QStringLiteral("Pictures"),
                                     noWait, fLook->bpDragTemplateImage,
                                     {QStringLiteral("Deletable"), QStringLiteral("Hideable")}, true, next, mode);
    // The forced album rebuild is used once and then cleared.
    presentations.forceRefreshAlbums = false;
    TFormElements &fields = fForm->Elements();
    // A pending current album is taken out of its field and set again through SetCurrentAlbum; in
    // that case the old scroll position is not restored.
    if (TXMLElement *album = fields.currentAlbumXML) {
        fields.currentAlbumXML = nullptr;
        fForm->SetCurrentAlbum(album);
    } else
        frame.Restore();
    SetCaptionHints(sbPictures, false);
}

void TLibraryPanes::RefreshPresentations(bool searchActive)
{
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    if (!fBuilder || !data)
        return;
    const auto trace = [this](int step) {
        // Steps are logged only at a debug level above 1.
        if (fForm->CommandLine().debugMode > 1)
            WriteLog(QStringLiteral("RefreshPresentations %1").arg(step));
    };
    trace(0);
    TPaneFrame frame(*fForm, sbPresentations, searchActive);
    trace(1);
    QStringList markers{QStringLiteral("Info")};
    // Presentations offer "Dupable" only while the sequences pane is visible.
    if (sbSequences->isVisible())
        markers << QStringLiteral("Dupable");
    const TSearchMode mode =
        fHost->OptionString(QStringLiteral("SearchMode")) == QLatin1String("CompressAll") ? smSearch : smSearchRow;
    trace(2);
    // While a search runs beyond the shown feature set, the page lists what its count counted:
    // a template found in another set shows here too.
    TXMLElement *list = Search.searchResults ? fForm->SearchArea().SearchedPresentations() : data->PresentationsXML;
    if (!list)
        list = data->PresentationsXML;
    fBuilder->RefreshGenericList(list, QStringLiteral("PRESENTATION"), QStringLiteral("*"),
                                 sbPresentations, kRowColours, true, fForm->CommandLine().editDefaultPresentations,
                                 QStringLiteral("Pesentations"), fHost->OptionBool(QStringLiteral("ImageNoWait")),
                                 fLook->bpDragTemplate, markers, true, 0, mode);
    trace(3);
    fForm->AdjustPresInfoButtons(sbPresentations);
    trace(4);
    frame.Restore();
    trace(5);
    fForm->ShowFeatureSetName(true);
    trace(6);
}

bool TLibraryPanes::ForceSequences() const
{
    // A forced album rebuild also forces the sequence list to rebuild.
    const TPresentations &p = fForm->Presentations();
    return p.forceRefreshSequences || p.forceRefreshAlbums;
}

void TLibraryPanes::RefreshSequences(bool scrollToCurrent)
{
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    if (!fBuilder || !data)
        return;
    TXMLElement *list = data->effectiveSequencesXML();
    const QString tag = data->effectivetagSequence();
    // The pane's element is set even when the list is null, while the blank-sequence check runs
    // only with a list.
    SetControlElement(sbSequences, list);
    if (list)
        fForm->CheckBlankSequence(list, tag);
    // An in-place edit is ended before its row is rebuilt.
    fForm->EndInPlaceEdit();
    // False: the sequences pane is never realigned after a search.
    TPaneFrame frame(*fForm, sbSequences, false);
    const int count = fBuilder->RefreshGenericList(list, tag, QStringLiteral("*"), sbSequences, kRowColours, true, ForceSequences(),
                                 QStringLiteral("MyPresentations"), fHost->OptionBool(QStringLiteral("ImageNoWait")),
                                 fLook->bpDragTemplate,
                                 {QStringLiteral("Deletable"), QStringLiteral("Dupable"), QStringLiteral("Import"),
                                  QStringLiteral("Sequence")},
                                 true, 0, smNoSearch);
    fForm->Presentations().forceRefreshSequences = false;
    const bool asPresentations = data->sequenceIsPresentation;
    // Rows past the list may linger until their deferred deletion.
    const QList<TDragPanel *> rows = PaneRows(sbSequences).mid(0, count);
    for (TDragPanel *row : rows) {
        QWidget *info = row->InfoArea();
        QWidget *recording = info ? GetSubControlByName(info, QStringLiteral("RecordingSettings")) : nullptr;
        // Playback controls are on only when sequences are not shown as presentations and the
        // row's RecordingSettings is down.
        fForm->setPlaybackUI(row, !asPresentations && recording && recording->property("Down").toBool());
        if (asPresentations && info)
            if (QWidget *play = GetSubControlByName(info, QStringLiteral("VisibleSequence")))
                play->hide();
        // A row with no element is never current, even when currentSequenceXML is null.
        const bool current = ControlElement(row) && ControlElement(row) == fForm->Elements().currentSequenceXML;
        row->SetActive(current);
        if (current) {
            fForm->ClickToActivatePanelX(row, scrollToCurrent, false);
            // Activating the row may scroll the pane, so the new value replaces the saved one and
            // Restore keeps the current row in view.
            frame.position = sbSequences->verticalScrollBar()->value();
        }
    }
    // The last row's "Blank" part is made visible.
    if (!rows.isEmpty())
        rows.last()->SetVisibility(true, QStringLiteral("Blank"), false);
    frame.Restore();
    // The deferral is ended here, before the presentations refresh starts its own frame; the
    // destructor then does nothing.
    frame.End();
    // When sequences are shown as presentations, a visible presentations pane is rebuilt as well.
    if (asPresentations && sbPresentations->isVisible())
        RefreshPresentations(false);
}

void TLibraryPanes::SetCaptionHints(QWidget *pane, bool TorF)
{
    // The form's hint handling shows no tip for a control whose "ShowHint" is false.
    auto *list = qobject_cast<QScrollArea *>(pane);
    // A pane that is not a scroll area is ignored.
    if (!list)
        return;
    for (TDragPanel *row : MadePaneRows(list)) {
        QWidget *info = row->InfoArea();
        // Rows that have no children or no info area are skipped.
        if (row->children().isEmpty() || !info)
            continue;
        if (QWidget *caption = GetSubControlByName(info, QStringLiteral("lCaption")))
            caption->setProperty("ShowHint", TorF);
    }
}

void TLibraryPanes::TextOnTiles(bool andRefresh)
{
    if (!fLook)
        return;
    fLook->setDragPanelOptions(false);
    const int lines = fHost->OptionInteger(QStringLiteral("TextOnMovieTextLines"));
    const auto overlap = [this](const char *name) {
        return fHost->OptionString(QString::fromLatin1(name)) == QLatin1String("Overlap");
    };
    // Both templates take the same line count, and each reads its own position option; only
    // "Overlap" counts as overlapping.
    fLook->ResetTextOnIcon(lines, overlap("TextOnMovieTextPosition"), fLook->bpDragTemplate, andRefresh);
    fLook->ResetTextOnIcon(lines, overlap("TextOnImageTextPosition"), fLook->bpDragTemplateImage, andRefresh);
}

void TLibraryPanes::TidyAll()
{
    if (!fLook)
        return;
    // The three movie-style panes are tidied with the drag template, and the pictures pane with
    // the image template.
    for (QScrollArea *pane : {sbPresentations, sbMovies, sbSequences})
        fLook->TidySubPanels(fLook->bpDragTemplate, pane, false);
    fLook->TidySubPanels(fLook->bpDragTemplateImage, sbPictures, false);
}

void TLibraryPanes::ReleasePictures(QWidget *root)
{
    // A null root does nothing; otherwise each picture under it is released.
    if (root)
        for (TTilePicture *p : root->findChildren<TTilePicture *>())
            p->Release();
}

void TLibraryPanes::ForgetElement(const TXMLElementHolder *subtree)
{
    if (fBuilder)
        fBuilder->ForgetPending(subtree);
    if (TXMLElement *results = Search.searchResults.get()) {
        // Runs backwards, so a deletion does not shift the results that are still to be checked.
        for (int k = results->ElementCount() - 1; k >= 0; --k)
            if (ElementInSubtree(results->Element(k), subtree))
                results->DeleteElement(results->Element(k));
    }
    // The summary pointer is only cleared, not freed.
    if (ElementInSubtree(Search.searchSummaryXML, subtree))
        Search.searchSummaryXML = nullptr;
}
