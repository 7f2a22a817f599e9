#pragma once
// What the tile look and the tile-list builder need from the rest of the main window: options,
// look-ups through the notes overlay, paths, the thumbnail cache and the steps of other areas.
// The form answers through TFormTileHost; tests answer with a small stand-in.
//
// GUI thread only.
#include <functional>

#include <QImage>
#include <QString>

class QWidget;
class TDragPanel;
class TImageCache;
class TXMLElement;
class TXMLElementHolder;

// Reads an attribute through the notes overlay.
using TAttributeReader = std::function<QString(const TXMLElement *xml, const QString &tag)>;

// The look-ups in the catalogue and the user data (see TUserDataTiles).
class ITileData {
public:
    virtual ~ITileData() = default;
    virtual QString Attribute(const TXMLElement *xml, const QString &tag) = 0;
    // Attribute for many look-ups in a row while the data stands still (one count over the lists).
    virtual TAttributeReader AttributePass()
    {
        return [this](const TXMLElement *xml, const QString &tag) { return Attribute(xml, tag); };
    }
    virtual QString Realize(const QString &tag, const TXMLElement *xml) = 0;
    virtual QString TagSequence() = 0;
    virtual TXMLElement *PredefinedImagesXML() = 0;
    virtual TXMLElement *CatalogueElement(const TXMLElement *xml) = 0;
    virtual bool IsLibrarySection(const TXMLElementHolder *holder) = 0;
};

class ITileHost {
public:
    virtual ~ITileHost() = default;

    // ---- Options ----
    virtual int OptionInteger(const QString &name) = 0;
    virtual bool OptionBool(const QString &name) = 0;
    virtual QString OptionString(const QString &name) = 0;
    virtual int DebugLevel() { return 0; }

    // ---- Data ----
    // An attribute through the notes overlay and the catalogue (IndirectAttributeFromXML).
    virtual QString Attribute(const TXMLElement *xml, const QString &tag) = 0;
    // Attribute for many look-ups in a row while the data stands still (one count over the lists):
    // the same answers, found faster. Make one per count; nothing may change the trees meanwhile.
    virtual TAttributeReader AttributePass()
    {
        return [this](const TXMLElement *xml, const QString &tag) { return Attribute(xml, tag); };
    }
    // An attribute with its templates resolved and translated (Realize).
    virtual QString Realize(const QString &tag, const TXMLElement *xml) = 0;
    virtual QString ExpandPath(const QString &path) = 0;
    virtual QString BasePath() = 0;
    // The tag of the user's presentations (effectivetagSequence).
    virtual QString TagSequence() = 0;
    virtual TXMLElement *PredefinedImagesXML() { return nullptr; }
    // The catalogue element an item of a list stands for (none when it is not in the catalogue).
    virtual TXMLElement *CatalogueElement(const TXMLElement *) { return nullptr; }
    // Whether the holder is the MOVIES section, the IMAGES section or the presentation list: their
    // elements are search hits only when they are in the results themselves.
    virtual bool IsLibrarySection(const TXMLElementHolder *) { return false; }
    virtual QString Translate(const QString &text) { return text; }
    virtual TImageCache *ImageCache() = 0;

    // ---- Steps of other areas (minimal until those land) ----
    // The display picture of an item without a thumbnail (albums).
    virtual QString GetDisplayImage(TXMLElement *) { return QString(); }
    // Whether a picture is hidden by its album though it carries no mark (albums).
    virtual bool PictureHidden(const TXMLElement *) { return false; }
    virtual void WatchAlbumFolder(const QString &) {}
    // Ends an in-place name edit of the user's presentations.
    virtual void EndInPlaceEdit() {}
    // Shows or hides a row's auto-play settings panel.
    virtual void setPlaybackUI(TDragPanel *, bool) {}
    // A counted suspension of the main area's drawing.
    virtual void DeferUpdate() {}
    virtual void DeferUpdateEnd() {}
    // Rebuilds the session preview for the last previewed item (a size change).
    virtual void RebuildSessionPreview() {}
    // The splash of the about box: whether it shows, and its message.
    virtual bool SplashShowing() { return false; }
    virtual void SetSplashMessage(const QString &) {}
    // Puts text on the clipboard (GetIconDebugInfo).
    virtual void SetClipboardText(const QString &) {}
    // The form's minimum width (SetConstraint) and the width of the control bar.
    virtual void SetMinimumFormWidth(int) {}
    virtual int ControlBarWidth() { return 0; }
};
