#pragma once
// The library panes: the tile lists of presentations, movies, pictures and presentation items,
// and the search box; the tile look and the tile-list builder that fill them, and the search
// state they read.
//
// Owner: the main form. Widgets are children of the frame's panes; the tile templates are hidden
// children of the form.
#include <memory>

#include <QPointer>
#include <QStringList>

#include "PaneRefresh.h"
#include "TileListBuilder.h"

class QAction;
class QLabel;
class QObject;
class QScrollArea;
class QWidget;
class TfPlendo;
class TTileLook;
class TWindowFrame;
class TUserData;
class TXMLElement;
class TXMLElementHolder;
class ITileData;
class ITileHost;

class TLibraryPanes {
public:
    explicit TLibraryPanes(TWindowFrame &frame);
    ~TLibraryPanes();

    QScrollArea *sbPresentations = nullptr;
    QScrollArea *sbMovies = nullptr;
    QScrollArea *sbPictures = nullptr;
    QScrollArea *sbSequences = nullptr;
    QWidget *bsSearch = nullptr;
    // Whether this product has the search (its configuration may switch it off).
    bool searchAllowed = true;

    // Moves the search box to its parent's parent.
    void PlaceSearchBox();

    // Makes the tile templates and their pools, the look and the builder (start-up). host
    // answers their questions (the form's TFormTileHost unless a test gives its own).
    void RegisterTileTemplates(QWidget *form, std::unique_ptr<ITileHost> host);
    // Template geometry and text from the options (start-up and option changes).
    void TextOnTiles(bool andRefresh);
    TTileLook &Look() const { return *fLook; }
    TTileListBuilder &Builder() const { return *fBuilder; }
    ITileHost *Host() const { return fHost.get(); }
    TSearchState Search;

    // The combined refresh; BindRefresh gives it the form's panes and steps and makes it the
    // handler of WM_REFRESHALL (after RegisterTileTemplates). Steps of later areas log a seam.
    TPaneRefresh Refresh;
    void BindRefresh(TfPlendo &form);
    // The animations pane from the catalogue's animation groups; every row inactive. The scroll
    // position is kept; with searchActive a shown pane is realigned.
    void RefreshMovies(bool searchActive);
    // What the animations pane's refresh gives its rows (also to those made after it).
    void MoviesRowsDone();
    // The pictures pane: the image groups, then the albums after them. Thumbnails are queued
    // when forceNoWait is set or the option "ImageNoWait" is on.
    void RefreshPictures(bool forceNoWait, bool searchActive);
    // The catalogue presentations; rebuilt whole while they are being edited.
    void RefreshPresentations(bool searchActive);
    // The user's presentations, ending with one blank; the current one's row active and
    // activated again (scrolled to with scrollToCurrent).
    void RefreshSequences(bool scrollToCurrent);
    // Shows or suppresses the hint of the title label of every row of pane.
    void SetCaptionHints(QWidget *pane, bool TorF);

    // ---- The form's refresh messages (bound by BindRefresh) ----
    // Asks for the user's presentations to be rebuilt once the event loop gets to it; with an
    // item, its row is activated then. The item waits in the form's pendingRefreshItem (a posted
    // message cannot carry an element), so that ForgetElement can clear it meanwhile.
    void PostRefreshSequences(TXMLElement *item);
    void WMRrefeshSequences(qintptr wParam);
    void WMRefreshInfo();
    void WMRefreshUpdateCount();

    // ---- Change badges of the page buttons ----
    struct TChangeBadge {
        // The page buttons that carry the badge (any visible one counts), the badge and label,
        // the pane, its view action and its list.
        QStringList buttons;
        QPointer<QWidget> badge;
        QPointer<QLabel> label;
        QScrollArea *pane = nullptr;
        QAction *viewAction = nullptr;
        TXMLElement *(*list)(TUserData &) = nullptr;
    };
    TChangeBadge MovieBadge, PictureBadge, PresentationBadge;
    // The count label clicks: the page shown when it was not, then its first changed row
    // scrolled to the top.
    void sMovieChangeCountClick() { ChangeCountClick(MovieBadge); }
    void sPictureChangeCountClick() { ChangeCountClick(PictureBadge); }
    void sPresentationChangeCountClick() { ChangeCountClick(PresentationBadge); }

    // Empties every pane (rows freed, tiles freed) and drops the thumbnail requests of every
    // tile picture below root: before the thumbnail cache goes.
    void TidyAll();
    void ReleasePictures(QWidget *root);
    // Drops the search results and the menu's panel that lie in subtree (ForgetElement).
    void ForgetElement(const TXMLElementHolder *subtree);

private:
    TSearchMode GroupSearchMode() const;
    void BindMessages(TfPlendo &form);
    void MakeBadges(TfPlendo &form);
    void ChangeCountClick(TChangeBadge &b);
    // Whether a refresh of the user's presentations rebuilds every row.
    bool ForceSequences() const;

    TfPlendo *fForm = nullptr;
    // The frame's title bar, where the search box lives once the form is made.
    QWidget *fTitleBar = nullptr;
    // The catalogue look-ups the form's tile host answers with; outlives the host.
    std::unique_ptr<ITileData> fTileData;
    std::unique_ptr<ITileHost> fHost;
    std::unique_ptr<TTileLook> fLook;
    std::unique_ptr<TTileListBuilder> fBuilder;
};
