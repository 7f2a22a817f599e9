#pragma once
// The library panes: the tile lists of presentations, movies, pictures and presentation items,
// and the search box; the tile look and the tile-list builder that fill them, and the search
// state they read.
//
// Owner: the main form. Widgets are children of the frame's panes; the tile templates are hidden
// children of the form.
#include <memory>

#include "PaneRefresh.h"
#include "TileListBuilder.h"

class QScrollArea;
class QWidget;
class TfPlendo;
class TTileLook;
class TWindowFrame;
class TXMLElementHolder;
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

    // Empties every pane (rows freed, tiles freed) and drops the thumbnail requests of every
    // tile picture below root: before the thumbnail cache goes.
    void TidyAll();
    void ReleasePictures(QWidget *root);
    // Drops the search results and the menu's panel that lie in subtree (ForgetElement).
    void ForgetElement(const TXMLElementHolder *subtree);

private:
    TfPlendo *fForm = nullptr;
    std::unique_ptr<ITileHost> fHost;
    std::unique_ptr<TTileLook> fLook;
    std::unique_ptr<TTileListBuilder> fBuilder;
};
