// The steps one area of the main window calls in another. Until an area is built its steps only
// log their seam; the area then replaces the body with one line forwarding into it.
#include "PlendoMain.h"

#include "InfoPanes.h"
#include "MainArea.h"

#include <QString>

void TfPlendo::SetMovie(TXMLElement *, bool, bool, bool) { Seam(QStringLiteral("SetMovie")); }
// Called for every row of every refresh: silent until playback is built.
void TfPlendo::setPlaybackUI(TDragPanel *, bool) {}
void TfPlendo::EnableAutoPlay(bool) { Seam(QStringLiteral("EnableAutoPlay")); }

void TfPlendo::SetCurrentSequenceAndMovieFromName(const QString &, const QString &)
{
    Seam(QStringLiteral("SetCurrentSequenceAndMovieFromName"));
}
void TfPlendo::ClickToActivatePanelX(QWidget *, bool, bool) { Seam(QStringLiteral("ClickToActivatePanelX")); }
void TfPlendo::UpdateSequenceNameLabel() { Seam(QStringLiteral("UpdateSequenceNameLabel")); }

void TfPlendo::CheckBlankSequence(TXMLElement *, const QString &) { Seam(QStringLiteral("CheckBlankSequence")); }
void TfPlendo::EndInPlaceEdit() {}

void TfPlendo::AdjustMainArea(QObject *Sender) { Pages().AdjustMainArea(Sender); }
void TfPlendo::CheckButtonEnabling() { Pages().CheckButtonEnabling(); }
void TfPlendo::CheckInfoVisible() { InfoPanes().CheckInfoVisible(); }
void TfPlendo::SetInfo() { InfoPanes().SetInfo(); }
void TfPlendo::SetPresInfo(TXMLElement *presentation) { InfoPanes().SetPresInfo(presentation); }
void TfPlendo::AdjustPresInfoButtons(QWidget *pane) { InfoPanes().AdjustPresInfoButtons(pane); }

void TfPlendo::CheckSessionRecordState() { Seam(QStringLiteral("CheckSessionRecordState")); }
void TfPlendo::NewSessionEntry(TXMLElement *) { Seam(QStringLiteral("NewSessionEntry")); }
void TfPlendo::CommitPendingSessionEntry() { Seam(QStringLiteral("CommitPendingSessionEntry")); }
void TfPlendo::RefreshSessionLog(bool) { Seam(QStringLiteral("RefreshSessionLog")); }
void TfPlendo::RefreshSessionPreview(TXMLElement *, bool) { Seam(QStringLiteral("RefreshSessionPreview")); }

void TfPlendo::UpdateSearchFoundCaption() { Seam(QStringLiteral("UpdateSearchFoundCaption")); }
void TfPlendo::ShowFeatureSetName(bool) { Seam(QStringLiteral("ShowFeatureSetName")); }

void TfPlendo::SetCurrentAlbum(TXMLElement *) { Seam(QStringLiteral("SetCurrentAlbum")); }
void TfPlendo::RefreshAlbums() { Seam(QStringLiteral("RefreshAlbums")); }

void TfPlendo::resetTitleCaption(TTitleMode, const QString &) { Seam(QStringLiteral("resetTitleCaption")); }
