#pragma once
// The main form's answers to the tile look and the tile-list builder. Look-ups in the data go to
// the data given with SetData (TUserDataTiles); until the form holds the user data, attributes
// are read from the elements themselves.
#include "TileHost.h"

class TfPlendo;

class TFormTileHost : public ITileHost {
public:
    explicit TFormTileHost(TfPlendo &form) : Form(form) {}
    void SetData(ITileData *data) { fData = data; }

    int OptionInteger(const QString &name) override;
    bool OptionBool(const QString &name) override;
    QString OptionString(const QString &name) override;
    int DebugLevel() override;
    QString Attribute(const TXMLElement *xml, const QString &tag) override;
    TAttributeReader AttributePass() override;
    QString Realize(const QString &tag, const TXMLElement *xml) override;
    QString ExpandPath(const QString &path) override;
    QString BasePath() override;
    QString TagSequence() override;
    TXMLElement *PredefinedImagesXML() override;
    TXMLElement *CatalogueElement(const TXMLElement *xml) override;
    bool IsLibrarySection(const TXMLElementHolder *holder) override;
    TImageCache *ImageCache() override;
    QString GetDisplayImage(TXMLElement *item) override;
    bool PictureHidden(const TXMLElement *item) override;
    void WatchAlbumFolder(const QString &folder) override;
    void EndInPlaceEdit() override;
    void setPlaybackUI(TDragPanel *row, bool on) override;
    void DeferUpdate() override;
    void DeferUpdateEnd() override;
    bool SplashShowing() override;
    void SetSplashMessage(const QString &text) override;
    void SetClipboardText(const QString &text) override;
    void SetMinimumFormWidth(int width) override;
    int ControlBarWidth() override;

private:
    TfPlendo &Form;
    ITileData *fData = nullptr;
};
