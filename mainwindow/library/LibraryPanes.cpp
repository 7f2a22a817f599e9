#include "LibraryPanes.h"

#include <QAction>
#include <QScrollArea>
#include <QScrollBar>

#include "DataFolders.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "MainMessages.h"
#include "MainActions.h"
#include "PlendoMain.h"
#include "QuilPanel.h"
#include "SearchBox.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

QScrollArea *TileList(QWidget *parent, const char *name)
{
    auto *s = new QScrollArea(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->hide();
    return s;
}

// Active, inactive, and the two of a group with updates; the same for the four tile panes.
const QList<TColor> kRowColours = {0x484541, 0x26211B, 0xDDA328, 0x7E5D19};

} // namespace

TLibraryPanes::TLibraryPanes(TWindowFrame &frame)
{
    sbPresentations = TileList(frame.bpGroupViewer, "sbPresentations");
    sbMovies = TileList(frame.bpGroupViewer, "sbMovies");
    sbPictures = TileList(frame.bpGroupViewer, "sbPictures");
    sbSequences = TileList(frame.bpGroupViewer, "sbSequences");
    bsSearch = new TQuilSearch(frame.bpControl);
    bsSearch->setObjectName(QStringLiteral("bsSearch"));
}

TLibraryPanes::~TLibraryPanes() = default;

void TLibraryPanes::PlaceSearchBox()
{
    QWidget *parent = bsSearch->parentWidget();
    if (parent && parent->parentWidget())
        bsSearch->setParent(parent->parentWidget());
}

void TLibraryPanes::RegisterTileTemplates(QWidget *form, std::unique_ptr<ITileHost> host)
{
    fHost = std::move(host);
    fLook = std::make_unique<TTileLook>(*fHost);
    fLook->sbMovies = sbMovies;
    fLook->sbPictures = sbPictures;
    fLook->sbPresentations = sbPresentations;
    fLook->sbSequences = sbSequences;
    fLook->FindAction = [form](const QString &name) { return form->findChild<QAction *>(name); };
    if (auto *plendo = qobject_cast<TfPlendo *>(form)) {
        TMainActions &actions = plendo->Actions();
        fLook->BindHandler = [&actions](const QString &name, std::function<void()> handler) {
            return actions.Bind(name, [handler](QObject *) { handler(); });
        };
    }
    fLook->CreateTemplates(form);
    fLook->BindSizeActions(form);
    fBuilder = std::make_unique<TTileListBuilder>(*fHost, *fLook, Search);
    fLook->SearchSelect = [this](const TXMLElement *e) { return fBuilder->SearchSelect(e); };
}

void TLibraryPanes::BindRefresh(TfPlendo &form)
{
    fForm = &form;
    TWindowFrame &frame = form.Frame();
    Refresh.bpGroupViewer = frame.bpGroupViewer;
    Refresh.sbPresentations = sbPresentations;
    Refresh.sbSequences = sbSequences;
    Refresh.sbMovies = sbMovies;
    Refresh.sbPictures = sbPictures;
    Refresh.sbAlbums = form.findChild<QWidget *>(QStringLiteral("sbAlbums"));
    Refresh.sbSessionPreview = form.findChild<QWidget *>(QStringLiteral("sbSessionPreview"));
    Refresh.bpFeatureSet = frame.bpFeatureSet;
    TPaneRefresh::TSteps &s = Refresh.Steps;
    const auto seam = [](const char *name) { return [name](auto...) { TfPlendo::Seam(QLatin1String(name)); }; };
    s.RefreshPresentations = seam("RefreshPresentations");
    s.RefreshSequences = seam("RefreshSequences");
    s.RefreshMovies = [this](bool searchActive) { RefreshMovies(searchActive); };
    s.RefreshPictures = seam("RefreshPictures");
    s.RefreshAlbums = seam("RefreshAlbums");
    s.RefreshSessionPreview = seam("RefreshSessionPreview");
    s.RebuildFeatureSet = seam("bpFeatureSetEndDock");
    s.ShowFeatureSetName = seam("ShowFeatureSetName");
    s.StopWaiting = [&form] {
        if (TImageCache *cache = form.Folders().ImageCache())
            cache->StopWaiting();
    };
    s.HighlightActiveItem = [this, &form] {
        if (fLook)
            fLook->HighlightActiveItem(nullptr, nullptr, form.Elements().lastSequenceItem);
    };
    s.DeferUpdate = [&form] { form.DeferUpdate(); };
    s.DeferUpdateEnd = [&form] { form.DeferUpdateEnd(); };
    s.Log = [](const QString &line) { WriteLog(line); };
    form.Messages().Bind(WM_REFRESHALL, [this, &form](const TMessageEvent &m) {
        form.Debug(QStringLiteral("WMRefreshAll: %1").arg(m.WParam));
        Refresh.WMRefreshAll(m.WParam, m.LParam);
    });
}

void TLibraryPanes::RefreshMovies(bool searchActive)
{
    TUserData *data = fForm ? fForm->UserData() : nullptr;
    if (!fBuilder || !data)
        return;
    const bool shown = sbMovies->isVisible();
    if (shown)
        fForm->DeferUpdate();
    const int position = sbMovies->verticalScrollBar()->value();
    const TSearchMode mode =
        fHost->OptionString(QStringLiteral("SearchMode")) == QLatin1String("CompressNone") ? smSearchRow : smSearch;
    fBuilder->RefreshGenericList(data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"), sbMovies,
                                 kRowColours, true, false, QStringLiteral("Animations"),
                                 fHost->OptionBool(QStringLiteral("ImageNoWait")), fLook->bpDragTemplate, {}, true, 0,
                                 mode);
    for (TDragPanel *row : PaneRows(sbMovies))
        row->SetActive(false);
    sbMovies->verticalScrollBar()->setValue(position);
    if (shown) {
        if (searchActive)
            AlignPane(sbMovies);
        fForm->DeferUpdateEnd();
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
    fLook->ResetTextOnIcon(lines, overlap("TextOnMovieTextPosition"), fLook->bpDragTemplate, andRefresh);
    fLook->ResetTextOnIcon(lines, overlap("TextOnImageTextPosition"), fLook->bpDragTemplateImage, andRefresh);
}

void TLibraryPanes::TidyAll()
{
    if (!fLook)
        return;
    for (QScrollArea *pane : {sbPresentations, sbMovies, sbSequences})
        fLook->TidySubPanels(fLook->bpDragTemplate, pane, false);
    fLook->TidySubPanels(fLook->bpDragTemplateImage, sbPictures, false);
}

void TLibraryPanes::ReleasePictures(QWidget *root)
{
    if (root)
        for (TTilePicture *p : root->findChildren<TTilePicture *>())
            p->Release();
}

void TLibraryPanes::ForgetElement(const TXMLElementHolder *subtree)
{
    if (TXMLElement *results = Search.searchResults.get()) {
        for (int k = results->ElementCount() - 1; k >= 0; --k)
            if (ElementInSubtree(results->Element(k), subtree))
                results->DeleteElement(results->Element(k));
    }
    if (ElementInSubtree(Search.searchSummaryXML, subtree))
        Search.searchSummaryXML = nullptr;
}
