#include "ItemShow.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "DeferredUpdates.h"
#include "DialogMessage.h"
#include "FFMPegMoviePlayer.h"
#include "FFmpegLoader.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "PathTemplates.h"
#include "Playback.h"
#include "PlaybackRules.h"
#include "PlendoMain.h"
#include "QuilImage.h"
#include "QuilImageButton.h"
#include "QuilImageFiles.h"
#include "QuilOptionsDlg.h"
#include "QuilTracker.h"
#include "RegConfig.h"
#include "TitleBar.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// After the start's movie is shown: past the window's show and the start's settling.
constexpr int kPreparePlayerDelayMs = 1000;

// The picture and the player lie on top of each other, each filling the pane, so that showing one
// before hiding the other (a cross-fade from the movie's frame) never halves either.
void FillParent(QWidget *parent, QWidget *child)
{
    if (!parent->layout()) {
        auto *layout = new QStackedLayout(parent);
        layout->setStackingMode(QStackedLayout::StackAll);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    const bool hidden = child->isHidden();
    parent->layout()->addWidget(child);
    // The stacked layout shows what it is given.
    child->setHidden(hidden);
}

bool IsTag(const TXMLElement *e, const char16_t *tag)
{
    return e && AsciiEqualText(e->Name(), tag);
}

} // namespace

TItemShow::TItemShow(TfPlendo &form) : fForm(form), fPlayback(std::make_unique<TPlayback>(form, *this)) {}

TItemShow::~TItemShow()
{
    ClosePlayer();
}

void TItemShow::CreateMainPicture(QWidget *bpMovies)
{
    fMain = new TQuilImage(bpMovies);
    fMain->setObjectName(QStringLiteral("iMain"));
    fMain->setCursor(Qt::CrossCursor);
    fMain->SetStretch(true);
    fMain->SetProportional(true);
    fMain->SetCenter(true);
    fMain->hide();
    FillParent(bpMovies, fMain);
}

void TItemShow::CreatePlayer(QWidget *bpMovies)
{
    fPlayer = new TFFMpegMoviePlayer(bpMovies);
    fPlayer->setObjectName(QStringLiteral("ffmpegPlayer"));
    FillParent(bpMovies, fPlayer);
    fPort = std::make_unique<TPlayerPort>(fPlayer);
    fPlayback->Attach();
}

void TItemShow::SetPort(std::unique_ptr<IMoviePort> port)
{
    ClosePlayer();
    fPort = std::move(port);
    if (fPort)
        fPlayback->Attach();
}

void TItemShow::ClosePlayer()
{
    if (fPort)
        fPort->OnStatus = nullptr;
    fPort.reset();
    if (!fPlayer)
        return;
    fPlayer->CloseMovie();
    delete fPlayer.data();
    fPlayer = nullptr;
}

TUserData *TItemShow::Data() const
{
    return fForm.UserData();
}

bool TItemShow::OptionOn(const QString &name) const
{
    return fForm.odMain().GetBooleanValue(name);
}

void TItemShow::StoreMovieSpeed()
{
    TXMLElement *last = fForm.Elements().lastDisplayedXML;
    TUserData *data = Data();
    if (!data || !last || last == data->nilMovieXML || !IsTag(last, u"MOVIE") || !OptionOn(QStringLiteral("RememberMovieSpeed")))
        return;
    if (!fPlayback->btSpeedTracker)
        return;
    if (TXMLElement *overlay = TUserData::XMLFromParallel(data->userNotesXML, last, true, 0))
        overlay->SetAttribute(QStringLiteral("MOVIESPEED"), QString::number(fPlayback->btSpeedTracker->Position()));
}

void TItemShow::CapturePlayerFrame(TQuilImage &picture, QWidget *player)
{
    picture.PictureFromHwnd(player);
}

QString TItemShow::PictureFile(TXMLElement *picture)
{
    TUserData *data = Data();
    QString file;
    // The rule the tiles and the session follow: a picture with no mark of its own (one an
    // imported presentation wrote into a hidden album's folder) is hidden by its album.
    if (data && data->PredefinedImagesXML && fForm.PictureHidden(picture))
        file = data->PredefinedImagesXML->GetAttribute(QStringLiteral("Hidden"));
    if (file.isEmpty())
        file = data ? data->IndirectAttributeFromXMLdefault(picture, kFilename) : picture->GetAttribute(kFilename);
    if (file.isEmpty())
        return QString();
    return fForm.Folders().ExpandPath(CombinePath(fForm.Folders().basePath, file));
}

bool TItemShow::ItemLoaded()
{
    const TXMLElement *shown = fForm.Elements().lastDisplayedXML;
    const TUserData *data = Data();
    return shown && !(data && shown == data->nilMovieXML);
}

QString TItemShow::ShownName(TXMLElement *item)
{
    TUserData *data = Data();
    if (!data || !item)
        return QString();
    if (IsTag(item, u"Image") && fForm.PictureHidden(item))
        return QStringLiteral("Hidden Image");
    return data->DisplayNameFromXML(item);
}

void TItemShow::RepaintMovies()
{
    QWidget *bpMovies = fForm.Frame().bpMovies;
    if (bpMovies->isVisible()) {
        bpMovies->hide();
        bpMovies->show();
    }
}

void TItemShow::SetMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade)
{
    if (!mXML)
        return;
    ++fItemsSet;
    ++fShowing;
    struct TDone {
        int &count;
        ~TDone() { --count; }
    } done{fShowing};
    TFormElements &el = fForm.Elements();
    TUserData *data = Data();
    TPlayback &pb = *fPlayback;

    // 1. Automatic play skips the items with a COUNT of 0. The skip is a loop, not the next-item
    // command calling back in here, so that a long run of such items cannot exhaust the stack;
    // the first item skipped, met again, ends automatic play.
    if (pb.AutoPlay) {
        TXMLElement *list = mXML->Owner() ? mXML->Owner()->AsElement() : nullptr;
        int index = list ? list->IndexOfElement(mXML) : -1;
        for (;;) {
            if (!el.firstSkippedAutoPlayItem) {
                el.firstSkippedAutoPlayItem = mXML;
            } else if (el.firstSkippedAutoPlayItem == mXML) {
                el.firstSkippedAutoPlayItem = nullptr;
                pb.EnableAutoPlay(false);
                return;
            }
            if (PlayCount(mXML, 1) != 0)
                break;
            el.currentMovieXML = mXML;
            el.lastSequenceItem = mXML;
            // The next item, as the next-item step picks it during automatic play.
            if (!list || list->ElementCount() == 0)
                return;
            index = index < 0 || index >= list->ElementCount() - 1 ? 0 : index + 1;
            mXML = list->Element(index);
            Rewind = SwitchTo = Fade = true;
        }
    }
    el.firstSkippedAutoPlayItem = nullptr;

    // 2.
    StoreMovieSpeed();

    // 3. The list.
    if (TXMLElement *owner = mXML->Owner() ? mXML->Owner()->AsElement() : nullptr) {
        if (data && data->IndirectAttributeFromXMLdefault(owner, QStringLiteral("ISSEQUPDATE")).compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0) {
            data->ResetIsSeqUpdate(owner);
            fForm.Messages().PostUnique(WM_REFRESHUPDATECOUNT);
        }
        const bool presentation = data && AsciiEqualText(owner->Name(), data->effectivetagSequence());
        if (presentation || !OptionOn(QStringLiteral("RestrictToPresentaton"))) {
            currentSequenceName = TUserData::getSequenceName(owner);
            el.currentSequenceXML = owner;
            el.lastSequenceItem = mXML;
            el.currentMovieXML = mXML;
        }
    }

    // 4. and 5.
    if (IsTag(mXML, u"MOVIE")) {
        // Without a catalogue element the selection and the title still move; a movie that
        // cannot be opened leaves everything as it was (the user was told).
        ShowMovie(mXML, Rewind, SwitchTo);
        if (std::exchange(fMovieNotOpened, false))
            return;
    } else if (IsTag(mXML, u"Image")) {
        ShowPicture(mXML, Rewind, SwitchTo, Fade);
    }

    // 6.
    if (fMain && fMain->isVisible())
        fMain->raise();
    if (fPort && fPort->Widget() && fPort->Widget()->isVisible())
        fPort->Widget()->raise();
    el.lastDisplayedXML = mXML;
    forceRedisplay = false;
    fForm.SetInfo();

    // 7. Name texts and the usage count.
    if (data && el.lastDisplayedXML != data->nilMovieXML) {
        const uint32_t hash = DisplayNameHash(data->DisplayNameFromXML(el.lastDisplayedXML));
        const bool userPicture = !mXML->GetAttribute(kFilename).isEmpty();
        const QString name = ShownName(el.lastDisplayedXML);
        if (!(TentativeEndSession ? TentativeEndSession() : false))
            fForm.Frame().Title->resetPageTitle(0, IsTag(mXML, u"MOVIE") ? tmHot : tmDefault, name);
        if (pb.lSequenceItemName)
            pb.lSequenceItemName->setText(name);
        if (IUsageCounter *counter = fForm.bcsMain())
            counter->TrackStringChange(userPicture ? mXML->Name() + QStringLiteral(": UserImage.") + QString::number(hash)
                                                   : mXML->Name() + u':' + name);
    }

    // 8.
    pb.btSequenceTrackerTrackChange(nullptr);
    fForm.UpdateSequenceNameLabel();
    fForm.SetPresInfo(el.currentInfoSequenceXML);

    // 9.
    if (SwitchTo)
        fForm.NewSessionEntry(mXML);

    // 10. Tile highlight.
    TXMLElement *highlight = OptionOn(QStringLiteral("RestrictToPresentaton")) ? el.lastSequenceItem : mXML;
    if (HighlightActiveItem)
        HighlightActiveItem(highlight);
    else
        TfPlendo::Seam(QStringLiteral("HighlightActiveItem"));

    // 11.
    fForm.CheckInfoVisible();
    fForm.CheckButtonEnabling();
    pb.btSpeedTrackerTrackChange(nullptr);
    if (PointSessionNotes)
        PointSessionNotes(el.lastDisplayedXML);
    else
        TfPlendo::Seam(QStringLiteral("PointSessionNotes"));
    pb.AdjustForMovieSequenceRelationship();
}

void TItemShow::ShowCurrentMovie()
{
    QWidget *bpMovies = fForm.Frame().bpMovies;
    // The player and the picture size themselves on a shown pane: it is shown behind the page.
    const bool hidden = bpMovies->isHidden();
    if (hidden) {
        bpMovies->lower();
        bpMovies->show();
    }
    SetMovie(fForm.Elements().currentMovieXML, false, true, true);
    if (hidden)
        bpMovies->hide();
}

void TItemShow::ShowCurrentMovieWhenLoaded()
{
    // Without a player nothing waits for FFmpeg.
    if (!fPlayer) {
        ShowCurrentMovie();
        return;
    }
    const quint64 before = fItemsSet;
    ffmpeg::CallWhenLoaded(&fForm, [this, before] {
        if (fItemsSet == before && !fForm.Closing())
            ShowCurrentMovie();
        // The player's first showing would make SDL's video side, its window, renderer and scaler
        // on the way to the picture: they are made once the start has settled, before a click.
        if (fPlayer)
            QTimer::singleShot(kPreparePlayerDelayMs, fPlayer.data(), [player = fPlayer] {
                if (player)
                    player->PrepareDrawing();
            });
    });
}

bool TItemShow::ShowMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo)
{
    TUserData *data = Data();
    TXMLElement *catalogue = data ? TUserData::LookupXML(mXML, data->MoviesXML) : nullptr;
    if (!catalogue)
        return false;
    TPlayback &pb = *fPlayback;
    currentMovieName = TUserData::getMovieName(catalogue);

    // Speed: the slider runs inverted, so rate 1.0 is Max - RateToSpeed(1.0).
    if (pb.btSpeedTracker) {
        bool ok = false;
        int position = catalogue->GetAttributeEx(QStringLiteral("MOVIESPEED")).toInt(&ok);
        if (!ok)
            position = pb.btSpeedTracker->Max() - RateToSpeed(1.0f);
        if (OptionOn(QStringLiteral("RememberMovieSpeed"))) {
            if (TXMLElement *overlay = TUserData::XMLFromParallel(data->userNotesXML, mXML, false, 0)) {
                const int fallback = fForm.rcMain().GetInteger(QStringLiteral("Speed"));
                const int remembered = overlay->GetAttribute(QStringLiteral("MOVIESPEED")).toInt(&ok);
                position = ok ? remembered : fallback;
            }
        }
        pb.btSpeedTracker->SetPosition(position);
    }

    if (!SwitchTo)
        return true;
    QString file = fForm.Folders().Realize(QStringLiteral("MOVIE"), catalogue, data->localeCode, data->xlate);
    file = fForm.Folders().ExpandPath(CombinePath(fForm.Folders().basePath, file));
    if (fPort && (fPort->MovieFile().compare(file, Qt::CaseInsensitive) != 0 || Rewind)) {
        if (fForm.CommandLine().debugMode > 1)
            fPort->SetLog([](const QString &line) { WriteLog(line); });
        try {
            std::unique_ptr<TStream> stream = GlobalImageFiles ? GlobalImageFiles->OpenFile(file, true) : nullptr;
            fPort->OpenMovie(std::move(stream), file);
        } catch (const std::exception &e) {
            MovieNotOpened(mXML, file, e);
            return false;
        }
        fForm.Debug(QStringLiteral("OpenMovie: ") + file);
        currentFramesPerSecond = fPort->FrameRate();
        if (pb.qibPlay && pb.qibPlay->Down()) {
            pb.setPlayState(true);
            fPort->Play(true);
        } else {
            pb.setPlayState(false);
        }
    }
    if (fPort && fPort->Widget()) {
        fPort->Widget()->setVisible(true);
        if (fMain && !fMain->isHidden()) {
            fMain->hide();
            RepaintMovies();
        }
    }
    pb.SetSliderPos(true);
    return true;
}

void TItemShow::MovieNotOpened(const TXMLElement *item, const QString &file, const std::exception &e)
{
    QString reason = QString::fromLocal8Bit(e.what());
    if (const auto *ff = dynamic_cast<const EFFMPeg *>(&e); ff && !ff->Reason().isEmpty())
        reason += QStringLiteral(": ") + ff->Reason();
    // The player's reason may name the file as it was given.
    reason.replace(file, NativePath(file));
    WriteLog(QStringLiteral("Movie not opened: ") + NativePath(file) + QStringLiteral(" - ") + reason);
    fMovieNotOpened = true;
    // Nothing of the previous item stays in the player's place.
    if (fPort && fPort->Widget())
        fPort->Widget()->setVisible(false);
    if (fPlayback)
        fPlayback->setPlayState(false);
    // The item as its tile names it (not the catalogue's key), and the file as the disk has it.
    QString name;
    if (TUserData *data = Data(); data && item)
        for (const char *tag : {"DISPLAYNAME", "SHORTDISPLAYNAME"})
            if (name.isEmpty())
                name = data->IndirectAttributeFromXMLdefault(item, QString::fromLatin1(tag)).simplified();
    if (name.isEmpty())
        name = ExtractFileName(file);
    DialogMessage(WinXlate(QStringLiteral("The animation \"%1\" cannot be opened.")) + QStringLiteral("\r\n%2\r\n%3"),
                  QStringLiteral("Plendo"), dmOK, {name, NativePath(file), reason});
}

void TItemShow::ShowPicture(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade)
{
    TUserData *data = Data();
    TFormElements &el = fForm.Elements();
    TPlayback &pb = *fPlayback;
    pb.setPlayState(false);
    if (fPort)
        fPort->Stop();

    TXMLElement *last = el.lastDisplayedXML;
    bool same = last && data && last != data->nilMovieXML && AsciiEqualText(last->Name(), mXML->Name()) &&
                last->GetAttributeEx(kName) == mXML->GetAttributeEx(kName);
    if (same && mXML->GetAttributeEx(kName).isEmpty())
        same = last->GetAttribute(kFilename) == mXML->GetAttribute(kFilename);
    if (same && !Rewind && !forceRedisplay) {
        if (fMain)
            fMain->setVisible(true);
    } else {
        TXMLElement *picture = !mXML->GetAttribute(kFilename).isEmpty() ? mXML
                               : data ? TUserData::LookupXML(mXML, data->PredefinedImagesXML) : nullptr;
        if (picture) {
            currentMovieName = TUserData::getMovieName(picture);
            if (SwitchTo && fMain) {
                TDeferGuard defer(fForm.Deferred(), fForm.Frame().pArea);
                const QString file = PictureFile(picture);
                const int fadeTime = fForm.odMain().GetIntgerValue(QStringLiteral("FadeTime"));
                const bool fading = Fade && fadeTime > 0;
                const int ms = fadeTime * 100;
                TImageCache *cache = fForm.Folders().ImageCache();
                const QImage image = cache && !file.isEmpty() ? cache->GetImage(file) : QImage();
                ++picturesLoaded;
                QWidget *player = fPort ? fPort->Widget() : nullptr;
                // Only a player on screen has a frame to fade from; but one that is merely not on
                // screen (a click from a library page hides the whole pane) must go all the same,
                // or it covers the picture when the pane shows again.
                const bool playerVisible = player && player->isVisible();
                const bool playerShown = player && !player->isHidden();
                if (!fMain->isHidden() && fading) {
                    try {
                        fMain->FadeTo(image, ms);
                    } catch (const std::exception &) {
                        fMain->SetPicture(image);
                    }
                } else if (fading && playerVisible) {
                    CapturePlayerFrame(*fMain, player);
                    fMain->setVisible(true);
                    fMain->FadeTo(image, ms);
                } else if (fading) {
                    fMain->SetPicture(image);
                    fMain->FadeIn(ms);
                    fMain->setVisible(true);
                } else {
                    fMain->SetPicture(image);
                    fMain->setVisible(true);
                }
                if (playerShown) {
                    player->hide();
                    RepaintMovies();
                }
            }
        }
    }
    ClearSeenMarks();
}

void TItemShow::ClearSeenMarks()
{
    TUserData *data = Data();
    TXMLElement *last = fForm.Elements().lastDisplayedXML;
    if (!data || !last || last == data->nilMovieXML || !fMain || fMain->isHidden())
        return;
    if (data->IndirectAttributeFromXML(last, QStringLiteral("ISUPDATE"), 0, false).compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0) {
        data->ResetIsUpdate(last);
        fForm.Messages().PostUnique(WM_REFRESHUPDATECOUNT);
    }
    if (data->IndirectAttributeFromXML(last, QStringLiteral("ISMOVED"), 1, false).compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0) {
        data->ResetIsMoved(last);
        fForm.Messages().PostUnique(WM_REFRESHUPDATECOUNT);
    }
}
