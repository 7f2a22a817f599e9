// The steps one area of the main window takes from another, bound once every area exists.
#include "PlendoMain.h"

#include <QLabel>

#include "Albums.h"
#include "DragPanel.h"
#include "FeatureSets.h"
#include "InfoPanes.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "Playback.h"
#include "Presentations.h"
#include "Search.h"
#include "Selection.h"
#include "SessionPreview.h"
#include "SessionRecord.h"
#include "TileLook.h"
#include "TitleBar.h"
#include "WindowFrame.h"

// Each step stores a lambda that captures this and reaches other areas through their pointers, so
// every area named here must exist before this runs and outlive the steps it binds.
void TfPlendo::BindAreas()
{
    fPresentations->RefreshSequences = [this](bool scrollToCurrent) { fLibrary->RefreshSequences(scrollToCurrent); };
    fPresentations->SetActiveSequencePanel = [this](QWidget *row, TXMLElement *item) {
        // A null item scrolls to the current entry instead of a given one; a row that is not a
        // TDragPanel reaches the selection as null through qobject_cast.
        fSelection->SetActiveSequencePanel(qobject_cast<TDragPanel *>(row), item ? TScrollTo::Item(item) : TScrollTo::Current());
    };
    fSelection->AdjustForMovieSequenceRelationship = [this] { fShow->Playback().AdjustForMovieSequenceRelationship(); };
    fSelection->PlaceFeatureSetName = [this] { fFeatureSets->PlaceFeatureSetName(); };
    // True only while the session record holds a tentative end.
    fShow->TentativeEndSession = [this] { return fSessionRecord->tentativeEndSession != nullptr; };
    fShow->HighlightActiveItem = [this](TXMLElement *item) { fLibrary->Look().HighlightActiveItem(nullptr, nullptr, item); };
    fShow->PointSessionNotes = [this](TXMLElement *item) { fSessionRecord->EditSessionNotes(item, true); };
    fFeatureSets->CheckSequenceInfoXML = [this] { InfoPanes().CheckSequenceInfoXML(); };
    // Zero when the bottom size border is missing or hidden, otherwise that border's height.
    fFeatureSets->BottomSizeBorderHeight = [this] {
        return fFrame->pSizeBorderB && fFrame->pSizeBorderB->isVisible() ? fFrame->pSizeBorderB->height() : 0;
    };
    fSearch->ResetTitleFontSize = [this] { fFrame->Title->RefitTitle(); };
    // The preview's title is recomputed with the marker it already holds.
    fSessionRecord->Host.RefreshPreviewTitle = [this] {
        fSessionPreview->UpdateSessionPreviewTitle(fSessionPreview->TitleMarker());
    };
    fPresentations->DeleteAlbum = [this](TXMLElement *album, QWidget *control) { fAlbums->DeleteAlbum(album, control); };
}
