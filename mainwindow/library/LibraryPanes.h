#pragma once
// The library panes: the tile lists of presentations, movies, pictures and presentation items,
// and the search box. The tile-list builder, search and feature sets fill them in later.
//
// Owner: the main form. Widgets are children of the frame's panes.
class QScrollArea;
class QWidget;
class TWindowFrame;

class TLibraryPanes {
public:
    explicit TLibraryPanes(TWindowFrame &frame);

    QScrollArea *sbPresentations = nullptr;
    QScrollArea *sbMovies = nullptr;
    QScrollArea *sbPictures = nullptr;
    QScrollArea *sbSequences = nullptr;
    QWidget *bsSearch = nullptr;
    // Whether this product has the search (its configuration may switch it off).
    bool searchAllowed = true;

    // Moves the search box to its parent's parent.
    void PlaceSearchBox();
};
