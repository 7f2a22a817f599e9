#pragma once
// The form's fields that point into the catalogue or the user data, in one place, so that
// TfPlendo::ForgetElement can clear every one of them before an element is freed. Areas that
// add such a field add it here and to All().
//
// A posted message cannot carry an element (a posted TMessageEvent cannot be read back and
// cleared): a message that needs one finds it in a field here (pendingRefreshItem), which
// ForgetElement clears like the others. GUI thread only.
#include <vector>

class TXMLElement;
class TXMLElementHolder;

struct TFormElements {
    TXMLElement *currentMovieXML = nullptr;
    TXMLElement *currentSequenceXML = nullptr;
    TXMLElement *currentPresentationXML = nullptr;
    TXMLElement *currentAlbumXML = nullptr;
    TXMLElement *currentInfoSequenceXML = nullptr;
    TXMLElement *lastSequenceItem = nullptr;
    TXMLElement *lastDisplayedXML = nullptr;
    TXMLElement *firstSkippedAutoPlayItem = nullptr;
    TXMLElement *lastSessionPreview = nullptr;
    // The item that a posted refresh of the user's presentations activates.
    TXMLElement *pendingRefreshItem = nullptr;
    // The location the next rebuild of the session preview strip is for.
    TXMLElement *pendingSessionPreview = nullptr;
    // The element being dragged (a tile's item or a presentation).
    TXMLElement *dragElement = nullptr;

    std::vector<TXMLElement **> All()
    {
        return {&currentMovieXML,          &currentSequenceXML, &currentPresentationXML, &currentAlbumXML,
                &currentInfoSequenceXML,   &lastSequenceItem,   &lastDisplayedXML,       &firstSkippedAutoPlayItem,
                &lastSessionPreview,       &pendingRefreshItem, &pendingSessionPreview,
                &dragElement};
    }
    // Clears every field that points at subtree or into it; returns how many.
    int Forget(const TXMLElementHolder *subtree);
};
