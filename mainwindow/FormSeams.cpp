// The steps one area of the main window calls in another. Until an area is built its steps only
// log their seam; the area then replaces the body with one line forwarding into it.
#include "PlendoMain.h"

#include "FeatureSets.h"
#include "Search.h"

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

void TfPlendo::AdjustMainArea(QObject *) { Seam(QStringLiteral("AdjustMainArea")); }
void TfPlendo::CheckButtonEnabling() { Seam(QStringLiteral("CheckButtonEnabling")); }
void TfPlendo::CheckInfoVisible() { Seam(QStringLiteral("CheckInfoVisible")); }
void TfPlendo::SetInfo() { Seam(QStringLiteral("SetInfo")); }
void TfPlendo::SetPresInfo(TXMLElement *) { Seam(QStringLiteral("SetPresInfo")); }
void TfPlendo::AdjustPresInfoButtons(QWidget *) { Seam(QStringLiteral("AdjustPresInfoButtons")); }

void TfPlendo::CheckSessionRecordState() { Seam(QStringLiteral("CheckSessionRecordState")); }
void TfPlendo::NewSessionEntry(TXMLElement *) { Seam(QStringLiteral("NewSessionEntry")); }
void TfPlendo::CommitPendingSessionEntry() { Seam(QStringLiteral("CommitPendingSessionEntry")); }
void TfPlendo::RefreshSessionLog(bool) { Seam(QStringLiteral("RefreshSessionLog")); }
void TfPlendo::RefreshSessionPreview(TXMLElement *, bool) { Seam(QStringLiteral("RefreshSessionPreview")); }

void TfPlendo::UpdateSearchFoundCaption() { SearchArea().UpdateSearchFoundCaption(); }
// True hides the overlay while the presentation pane scrolls; false shows it.
void TfPlendo::ShowFeatureSetName(bool hide) { FeatureSets().ShowFeatureSetName(hide); }

void TfPlendo::SetCurrentAlbum(TXMLElement *) { Seam(QStringLiteral("SetCurrentAlbum")); }
void TfPlendo::RefreshAlbums() { Seam(QStringLiteral("RefreshAlbums")); }

void TfPlendo::resetTitleCaption(TTitleMode, const QString &) { Seam(QStringLiteral("resetTitleCaption")); }
