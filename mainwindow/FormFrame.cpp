// The form's side of the window frame: binding the frame's steps to the other areas, the screen
// mode at start-up and close, and the hand-over from a second start.
#include "PlendoMain.h"

#include <exception>

#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QTimer>

#include "FFMPegMoviePlayer.h"
#include "FormHelpers.h"
#include "FrameDrag.h"
#include "GeneralLog.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainArea.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "Playback.h"
#include "ProductConfig.h"
#include "QuilImage.h"
#include "RegConfig.h"
#include "ScreenModes.h"
#include "SideLoad.h"
#include "TitleBar.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// The height of a library pane and of what it holds (its children's lowest bottom and its frame).
QSize HeightAndContent(QWidget *pane)
{
    QWidget *inner = pane;
    int frame = 0;
    if (auto *area = qobject_cast<QScrollArea *>(pane)) {
        frame = area->frameWidth();
        if (area->widget())
            inner = area->widget();
    }
    int bottom = 0;
    for (QWidget *child : inner->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            bottom = qMax(bottom, child->geometry().bottom() + 1);
    return QSize(pane->height(), bottom + 2 * frame);
}

} // namespace

void TfPlendo::BindFrame()
{
    TWindowFrame &frame = *fFrame;
    frame.CreateScreenModes(*fRegConfig);
    TScreenModes &modes = *frame.Modes;
    modes.DeferUpdate = [this] { DeferUpdate(); };
    modes.DeferUpdateEnd = [this] { DeferUpdateEnd(); };
    modes.ShowLastItem = [this] {
        if (fElements.lastDisplayedXML)
            SetMovie(fElements.lastDisplayedXML, false, true, true);
    };
    modes.RedrawMovie = [this] {
        if (TFFMpegMoviePlayer *player = fShow->Player(); player && player->isVisible())
            player->RedrawMovie();
    };
    modes.RefreshMovie = [this] {
        if (TFFMpegMoviePlayer *player = fShow->Player(); player && ControlAndParentsVisible(player))
            fMessages->PostUnique(WM_REFRESHMOVIE);
    };
    fActions->Bind(QStringLiteral("aMinimize"), [&modes](QObject *) { modes.aMinimizeExecute(); });
    fActions->Bind(QStringLiteral("aMaximize"), [&modes](QObject *) { modes.aMaximizeExecute(); });
    fActions->Bind(QStringLiteral("aFullScreen"), [&modes](QObject *) { modes.aFullScreenExecute(); });

    TFrameDrag &drag = *frame.Drag;
    drag.Maximized = [&modes] { return modes.Maximized(); };
    drag.RestoreFromMaximized = [this, &modes] {
        modes.SetScreenMode(smNormal);
        fFrame->aMaximize->setChecked(false);
    };
    drag.DeferUpdate = [this] { DeferUpdate(); };
    drag.DeferUpdateEnd = [this] { DeferUpdateEnd(); };
    drag.CompleteFade = [this] {
        if (TQuilImage *image = fShow->iMain(); image && image->Fading())
            image->FadeStop();
    };
    drag.ExecuteMaximize = [this] { fActions->Execute(QStringLiteral("aMaximize")); };
    drag.TitleClick = [this] { fFrame->Title->lTitleClick(); };
    drag.Realign = [this] { fPages->RealignScreen(); };
    drag.RedrawMedia = [this] {
        if (TQuilImage *image = fShow->iMain(); image && fFrame->bpMovies->isVisible())
            image->repaint();
        if (TFFMpegMoviePlayer *player = fShow->Player(); player && player->isVisible())
            player->RedrawMovie();
    };
    drag.SequencesHeight = [this] { return fLibrary->sbSequences->height(); };
    drag.SetSequencesHeight = [this](int h) { fLibrary->sbSequences->resize(fLibrary->sbSequences->width(), h); };
    drag.PaneHeightAndContent = [this] {
        QWidget *last = nullptr;
        for (QWidget *pane : {static_cast<QWidget *>(fLibrary->sbPictures), static_cast<QWidget *>(fLibrary->sbMovies),
                              static_cast<QWidget *>(fLibrary->sbPresentations)})
            if (pane && pane->isVisible())
                last = pane;
        return last ? HeightAndContent(last) : QSize(0, 0);
    };
    drag.ControlHeights = [this] { return QSize(fFrame->bpControl->height(), fFrame->bpControl->minimumHeight()); };
    drag.DebugLevel = [this] { return fCommandLine.debugMode; };
    drag.PictureGeometry = [this] {
        if (!fFrame->bpMovies->isVisible())
            return fFrame->pArea->geometry();
        if (TFFMpegMoviePlayer *player = fShow->Player(); player && player->isVisible())
            return player->geometry();
        return fShow->iMain() ? fShow->iMain()->geometry() : QRect();
    };

    TTitleBar &title = *frame.Title;
    title.CurrentPage = [this] { return fSettings ? fSettings->currentPage : 0; };
    // The pane title table, which the product's texts may have changed; none for the page in
    // between (-1) or the last page.
    title.PageTitle = [this] {
        return fProductConfig && fSettings ? fProductConfig->bpiTitles.Title(fSettings->currentPage) : QString();
    };
    // The main screen's own title names the item shown: none once nothing is.
    title.OwnTitleHolds = [this](int page) { return page != 0 || fShow->ItemLoaded(); };
    title.ToggleInfo = [this] {
        QAction *info = fActions->Action(QStringLiteral("aViewInfo"));
        info->setChecked(!info->isChecked());
        fActions->RunHandler(info);
    };
    title.Debug = [this](const QString &line) { Debug(line); };
}

void TfPlendo::RestoreScreenMode()
{
    TScreenModes &modes = *fFrame->Modes;
    fFrame->aMaximize->setChecked(bool(windowState() & Qt::WindowMaximized));
    fFrame->CheckMaxMinCaptions();
    fFrame->aFullScreen->setChecked(fRegConfig->GetTruth(QStringLiteral("FullScreen")));
    TScreenMode mode = smNormal;
    if (fFrame->aMaximize->isChecked())
        mode = smMaximized;
    if (fFrame->aFullScreen->isChecked())
        mode = smFullscreen;
    if (mode != smNormal)
        modes.SetScreenMode(mode);
    modes.previousScreenMode = PreviousScreenModeFrom(fRegConfig->GetInteger(QStringLiteral("PreviousScreen")));
}

void TfPlendo::SaveScreenMode()
{
    if (fFrame->Modes)
        fRegConfig->SetInteger(QStringLiteral("PreviousScreen"), fFrame->Modes->previousScreenMode);
}

void TfPlendo::HandleHandOver(const QStringList &lines)
{
    fLastHandOver = lines;
    TSideLoad load;
    load.SetCurrentSequenceAndMovieFromName = [this](const QString &sequence, const QString &movie) {
        SetCurrentSequenceAndMovieFromName(sequence, movie);
    };
    load.AfterMovieSelected = [this] {
        TUserData *data = UserData();
        if (fElements.currentMovieXML && data && fElements.currentSequenceXML == data->MoviesXML) {
            if (TXMLElementHolder *owner = fElements.currentMovieXML->Owner(); owner && owner->IsElement())
                fElements.currentSequenceXML = owner->AsElement();
        } else if (!fElements.currentSequenceXML) {
            fElements.currentSequenceXML = fElements.currentMovieXML;
        }
    };
    load.EnableAutoPlay = [this](bool on) { EnableAutoPlay(on); };
    load.SetReportFolder = [this](const QString &folder) { fCommandLine.OverrideSessionReportFolder = folder; };
    if (load.Run(lines)) {
        // Shown anew even when it is the item on screen.
        fElements.lastDisplayedXML = nullptr;
        // The second start waits for this handler: a movie that cannot be opened is reported from
        // the event loop once the handler has returned, not while the sender waits.
        try {
            TUserData *data = UserData();
            if (fElements.currentMovieXML && !(data && fElements.currentMovieXML == data->nilMovieXML))
                SetMovie(fElements.currentMovieXML, true, true, true);
        } catch (...) {
            QTimer::singleShot(0, this, [error = std::current_exception()] { std::rethrow_exception(error); });
        }
        // On the main page its command is disabled and does nothing; there the page's layout, which
        // starts automatic play with the item's own count, runs directly, as the next-item step
        // runs it.
        if (!fActions->Execute(QStringLiteral("aViewNone")) && Show().Playback().AutoPlay)
            fActions->RunHandler((*fActions)["aViewNone"]);
    }
    fFrame->Modes->BringForward();
    fFrame->Modes->RefreshMovie();
}
