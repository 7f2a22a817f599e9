// The steps one area of the main window calls in another. Until an area is built its steps only
// log their seam; the area then replaces the body with one line forwarding into it.
#include "PlendoMain.h"

#include "TitleBar.h"
#include "WindowFrame.h"

#include <QString>

#include "XML.h"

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

// Until the presentations' own check: the list ends with one blank presentation (no name, no
// items); one is appended when it does not.
void TfPlendo::CheckBlankSequence(TXMLElement *xmlS, const QString &tag)
{
    if (!xmlS)
        return;
    TXMLElement *last = xmlS->ElementCount() > 0 ? xmlS->Element(xmlS->ElementCount() - 1) : nullptr;
    const bool blank = last && last->Name().compare(tag, Qt::CaseInsensitive) == 0 &&
                       last->GetAttribute(QStringLiteral("Name")).isEmpty() && last->ElementCount() == 0;
    if (!blank)
        xmlS->NewElement(tag);
}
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

void TfPlendo::UpdateSearchFoundCaption() { Seam(QStringLiteral("UpdateSearchFoundCaption")); }
void TfPlendo::ShowFeatureSetName(bool) { Seam(QStringLiteral("ShowFeatureSetName")); }

void TfPlendo::SetCurrentAlbum(TXMLElement *) { Seam(QStringLiteral("SetCurrentAlbum")); }
void TfPlendo::RefreshAlbums() { Seam(QStringLiteral("RefreshAlbums")); }

void TfPlendo::resetTitleCaption(TTitleMode tm, const QString &overrideText)
{
    Frame().Title->resetTitleCaption(tm, overrideText);
}
