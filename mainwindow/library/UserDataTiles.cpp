/*
 * Answers the tile builder's questions from the user data and the data folders: attribute lookups,
 * a reusable attribute pass, tag realisation, the tag sequence and which XML holders are library
 * sections.
 */
#include "UserDataTiles.h"

#include <memory>

#include "AttributePass.h"
#include "DataFolders.h"
#include "UserData.h"
#include "XML.h"

QString TUserDataTiles::Attribute(const TXMLElement *xml, const QString &tag)
{
    return Data.IndirectAttributeFromXMLdefault(xml, tag);
}

TAttributeReader TUserDataTiles::AttributePass()
{
    // The pass is made once and shared; every call restarts it with Begin, so readers from earlier
    // calls also see the restarted pass.
    if (!fPass)
        fPass = std::make_shared<TAttributePass>(Data);
    fPass->Begin();
    return [pass = fPass](const TXMLElement *xml, const QString &tag) { return pass->Attribute(xml, tag); };
}

QString TUserDataTiles::Realize(const QString &tag, const TXMLElement *xml)
{
    return Folders.Realize(tag, xml, Data.localeCode, Data.xlate);
}

QString TUserDataTiles::TagSequence() { return Data.effectivetagSequence(); }
TXMLElement *TUserDataTiles::PredefinedImagesXML() { return Data.PredefinedImagesXML; }
TXMLElement *TUserDataTiles::CatalogueElement(const TXMLElement *xml) { return Data.IndirectXMLFromXML(xml); }

bool TUserDataTiles::IsLibrarySection(const TXMLElementHolder *holder)
{
    // A null holder is not a section; only the movies, predefined images and presentations holders
    // count.
    return holder && (holder == Data.MoviesXML || holder == Data.PredefinedImagesXML || holder == Data.PresentationsXML);
}
