// The steps one area of the main window calls in another. Until an area is built its steps only
// log their seam; the area then replaces the body with one line forwarding into it.
#include "PlendoMain.h"

#include "Albums.h"
#include "FeatureSets.h"
#include "InfoPanes.h"
#include "ItemShow.h"
#include "MainArea.h"
#include "Playback.h"
#include "Presentations.h"
#include "Search.h"
#include "Selection.h"
#include "SessionLog.h"
#include "SessionPreview.h"
#include "SessionRecord.h"
#include "TitleBar.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

#include <QString>

void TfPlendo::SetMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade) { Show().SetMovie(mXML, Rewind, SwitchTo, Fade); }
void TfPlendo::setPlaybackUI(TDragPanel *tile, bool on) { Show().Playback().setPlaybackUI(tile, on); }
void TfPlendo::EnableAutoPlay(bool on) { Show().Playback().EnableAutoPlay(on); }

void TfPlendo::SetCurrentSequenceAndMovieFromName(const QString &sequenceName, const QString &movieName)
{
    Selection().SetCurrentSequenceAndMovieFromName(sequenceName, movieName);
}
// scrollTo: scroll to the current item, or not at all.
void TfPlendo::ClickToActivatePanelX(QWidget *control, bool scrollTo, bool resetUpdate)
{
    Selection().ClickToActivatePanelX(control, scrollTo ? TScrollTo::Current() : TScrollTo::Nowhere(), resetUpdate);
}
void TfPlendo::UpdateSequenceNameLabel() { Selection().UpdateSequenceNameLabel(); }

void TfPlendo::CheckBlankSequence(TXMLElement *xmlS, const QString &tag) { Presentations().CheckBlankSequence(xmlS, tag); }
void TfPlendo::EndInPlaceEdit() { Presentations().EndInPlaceEdit(this); }

void TfPlendo::AdjustMainArea(QObject *Sender) { Pages().AdjustMainArea(Sender); }
void TfPlendo::CheckButtonEnabling() { Pages().CheckButtonEnabling(); }
void TfPlendo::CheckInfoVisible() { InfoPanes().CheckInfoVisible(); }
void TfPlendo::SetInfo() { InfoPanes().SetInfo(); }
void TfPlendo::SetPresInfo(TXMLElement *presentation) { InfoPanes().SetPresInfo(presentation); }
void TfPlendo::AdjustPresInfoButtons(QWidget *pane) { InfoPanes().AdjustPresInfoButtons(pane); }

void TfPlendo::CheckSessionRecordState() { SessionRecord().CheckSessionRecordState(); }
void TfPlendo::NewSessionEntry(TXMLElement *mXML) { SessionRecord().NewSessionEntry(mXML); }
void TfPlendo::CommitPendingSessionEntry()
{
    TSessionRecord &record = SessionRecord();
    const bool pending = record.potentialSessionEntry != nullptr;
    record.CommitPendingSessionEntry();
    // The moment an item shown enters RECORDING, for whoever follows the program from outside.
    if (pending && !record.potentialSessionEntry)
        if (TXMLElement *rec = record.SessionRecordXML(); rec && rec->ElementCount() > 0)
            Debug(QStringLiteral("Session entry: ") + TUserData::getMovieName(rec->Element(rec->ElementCount() - 1)));
}
void TfPlendo::RefreshSessionLog(bool ScrollToEnd) { SessionLog().RefreshSessionLog(ScrollToEnd); }
void TfPlendo::RefreshSessionPreview(TXMLElement *location, bool onlyVisiblePart) { SessionPreview().RefreshSessionPreview(location, onlyVisiblePart); }

void TfPlendo::UpdateSearchFoundCaption() { SearchArea().UpdateSearchFoundCaption(); }
// True hides the overlay while the presentation pane scrolls; false shows it.
void TfPlendo::ShowFeatureSetName(bool hide) { FeatureSets().ShowFeatureSetName(hide); }

void TfPlendo::SetCurrentAlbum(TXMLElement *aXML) { Albums().SetCurrentAlbum(aXML); }
void TfPlendo::RefreshAlbums() { Albums().RefreshAlbums(); }
QString TfPlendo::GetDisplayImage(TXMLElement *xmlI) { return Albums().GetDisplayImage(xmlI); }
bool TfPlendo::PictureHidden(const TXMLElement *item) { return Albums().PictureHidden(item); }
void TfPlendo::WatchAlbumFolder(const QString &aFolder) { Albums().WatchAlbumFolder(aFolder); }

void TfPlendo::resetTitleCaption(TTitleMode tm, const QString &overrideText)
{
    Frame().Title->resetTitleCaption(tm, overrideText);
}
