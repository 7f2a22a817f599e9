#pragma once
// The tiles' look-ups in the catalogue and the user data: attributes through the notes overlay,
// templates resolved, the user's presentation tag, the catalogue element of a list item.
#include <memory>

#include "TileHost.h"

class TAttributePass;
class TDataFolders;
class TUserData;

class TUserDataTiles : public ITileData {
public:
    TUserDataTiles(TUserData &data, TDataFolders &folders) : Data(data), Folders(folders) {}
    QString Attribute(const TXMLElement *xml, const QString &tag) override;
    TAttributeReader AttributePass() override;
    QString Realize(const QString &tag, const TXMLElement *xml) override;
    QString TagSequence() override;
    TXMLElement *PredefinedImagesXML() override;
    TXMLElement *CatalogueElement(const TXMLElement *xml) override;
    bool IsLibrarySection(const TXMLElementHolder *holder) override;

private:
    TUserData &Data;
    TDataFolders &Folders;
    // Kept from count to count: where each item's answers come from.
    std::shared_ptr<TAttributePass> fPass;
};
