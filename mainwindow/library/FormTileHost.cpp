/*
 * Implements the tile host by forwarding each query to the main form: options go to odMain, paths
 * and the image cache to Folders, and the splash to AboutBox. Data queries go to the ITileData
 * given with SetData when there is one. Until then, attributes are read from the element itself,
 * realization goes to the folders, and the sequence tag is the fixed "SEQUENCE". The predefined
 * images, the catalogue element and the library-section test answer null or false.
 */
#include "FormTileHost.h"

#include <QClipboard>
#include <QGuiApplication>

#include "AboutBox.h"
#include "DataFolders.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "ScreenModes.h"
#include "WindowFrame.h"
#include "XML.h"

int TFormTileHost::OptionInteger(const QString &name) { return Form.odMain().GetIntgerValue(name); }
bool TFormTileHost::OptionBool(const QString &name) { return Form.odMain().GetBooleanValue(name); }
QString TFormTileHost::OptionString(const QString &name) { return Form.odMain().GetStringValue(name); }
int TFormTileHost::DebugLevel() { return Form.CommandLine().debugMode; }

QString TFormTileHost::Attribute(const TXMLElement *xml, const QString &tag)
{
    if (fData)
        return fData->Attribute(xml, tag);
    // A null element gives an empty string instead of a call through null.
    return xml ? xml->GetAttribute(tag) : QString();
}

TAttributeReader TFormTileHost::AttributePass()
{
    // Without data, the base class's default reader is used.
    return fData ? fData->AttributePass() : ITileHost::AttributePass();
}

QString TFormTileHost::Realize(const QString &tag, const TXMLElement *xml)
{
    if (fData)
        return fData->Realize(tag, xml);
    // Without data, the folders realize the tag with an empty path and a default-constructed
    // string function.
    return Form.Folders().Realize(tag, xml, QString(), TStringFunction());
}

QString TFormTileHost::ExpandPath(const QString &path) { return Form.Folders().ExpandPath(path); }
QString TFormTileHost::BasePath() { return Form.Folders().basePath; }

QString TFormTileHost::TagSequence()
{
    return fData ? fData->TagSequence() : QStringLiteral("SEQUENCE");
}

TXMLElement *TFormTileHost::PredefinedImagesXML() { return fData ? fData->PredefinedImagesXML() : nullptr; }
TXMLElement *TFormTileHost::CatalogueElement(const TXMLElement *xml) { return fData ? fData->CatalogueElement(xml) : nullptr; }
bool TFormTileHost::IsLibrarySection(const TXMLElementHolder *holder) { return fData && fData->IsLibrarySection(holder); }

TImageCache *TFormTileHost::ImageCache() { return Form.Folders().ImageCache(); }
QString TFormTileHost::GetDisplayImage(TXMLElement *item) { return Form.GetDisplayImage(item); }
bool TFormTileHost::PictureHidden(const TXMLElement *item) { return Form.PictureHidden(item); }
void TFormTileHost::WatchAlbumFolder(const QString &folder) { Form.WatchAlbumFolder(folder); }
void TFormTileHost::EndInPlaceEdit() { Form.EndInPlaceEdit(); }
void TFormTileHost::setPlaybackUI(TDragPanel *row, bool on) { Form.setPlaybackUI(row, on); }
void TFormTileHost::DeferUpdate() { Form.DeferUpdate(); }
void TFormTileHost::DeferUpdateEnd() { Form.DeferUpdateEnd(); }
bool TFormTileHost::SplashShowing() { return Form.AboutBox().Showing(); }
void TFormTileHost::SetSplashMessage(const QString &text) { Form.AboutBox().SetSplashMessage(text); }

void TFormTileHost::SetClipboardText(const QString &text)
{
    // When no clipboard is returned, the text is dropped.
    if (QClipboard *c = QGuiApplication::clipboard())
        c->setText(text);
}

// The asked width goes through MinimumWidthWithinScreen before it becomes the form's minimum.
void TFormTileHost::SetMinimumFormWidth(int width) { Form.setMinimumWidth(MinimumWidthWithinScreen(&Form, width)); }
int TFormTileHost::ControlBarWidth() { return Form.Frame().bpControl->width(); }
