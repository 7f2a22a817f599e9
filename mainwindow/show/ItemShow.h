#pragma once
// Showing an item: the main picture (a fading image) and the movie player on the movie pane, and
// SetMovie, the one way an item reaches them. The playback controls are TPlayback's.
//
// Owner: the main form. The picture and the player are children of the movie pane; the player is
// closed and freed by ClosePlayer before the layered content files go (it reads through them).
// The form's element fields (currentMovieXML, lastDisplayedXML, ...) stay in TFormElements so
// that ForgetElement clears them. GUI thread only.
#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QString>

#include "FFMPegMoviePlayer.h"
#include "MoviePort.h"
#include "QuilImage.h"

class TfPlendo;
class TPlayback;
class TUserData;
class TXMLElement;

class TItemShow {
public:
    explicit TItemShow(TfPlendo &form);
    ~TItemShow();
    TItemShow(const TItemShow &) = delete;
    TItemShow &operator=(const TItemShow &) = delete;

    // The fading image filling bpMovies: centred, proportional, stretched, cross-hair cursor.
    void CreateMainPicture(QWidget *bpMovies);
    // The player filling bpMovies.
    void CreatePlayer(QWidget *bpMovies);
    // Replaces the player (tests put a stand-in here); null: no player.
    void SetPort(std::unique_ptr<IMoviePort> port);
    // Closes the movie and frees the player (nothing when there is none).
    void ClosePlayer();

    TQuilImage *iMain() const { return fMain; }
    TFFMpegMoviePlayer *Player() const { return fPlayer; }
    // The player as the form uses it; null when there is none.
    IMoviePort *Port() const { return fPort.get(); }
    TPlayback &Playback() const { return *fPlayback; }

    // Shows mXML (an item of a list) in the main area; see the flags' meaning in the callers.
    // A movie that cannot be opened raises the player's error: nothing after the open runs and
    // the item shown before stays the last displayed one.
    void SetMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade);
    // The start's first item (currentMovieXML), shown on bpMovies even while another page shows.
    void ShowCurrentMovie();
    // ShowCurrentMovie once FFmpeg's libraries are in (they load after the window shows), so that
    // the window does not wait for them; dropped when another item was shown meanwhile or the form
    // is closing.
    void ShowCurrentMovieWhenLoaded();
    // Stores the speed slider's position on the overlay of the movie shown (option
    // "RememberMovieSpeed").
    void StoreMovieSpeed();
    // Copies what the player's window shows into picture.
    static void CapturePlayerFrame(TQuilImage &picture, QWidget *player);
    // The file a picture item shows (its "FILENAME", or the hidden picture for a hidden one),
    // absolute and expanded.
    QString PictureFile(TXMLElement *picture);
    // The name shown for an item: its display name, or "Hidden Image" for a hidden picture.
    QString ShownName(TXMLElement *item);
    // Whether an item is loaded (the start's first movie counts as soon as it is in, whatever
    // page shows): the last one displayed, other than the empty placeholder.
    bool ItemLoaded();

    // Steps of other areas, bound by the form (unbound: a seam is logged).
    // Whether a recording's free end marker exists (the title is left alone then).
    std::function<bool()> TentativeEndSession;
    // Highlights the tile of an item in the panes.
    std::function<void(TXMLElement *item)> HighlightActiveItem;
    // Points a visible session notes window at an item.
    std::function<void(TXMLElement *item)> PointSessionNotes;

    QString currentMovieName;
    QString currentSequenceName;
    bool forceRedisplay = false;
    // Whether an item is being shown (its own redraw must not show the last item again).
    bool Showing() const { return fShowing > 0; }
    float currentFramesPerSecond = 0;
    // How often a picture was put in place (what the tests of "not reloaded" read).
    int picturesLoaded = 0;

private:
    TUserData *Data() const;
    bool OptionOn(const QString &name) const;
    bool ShowMovie(TXMLElement *mXML, bool Rewind, bool SwitchTo);
    // Tells the user which movie could not be opened and why; the player's place is cleared.
    void MovieNotOpened(const TXMLElement *item, const QString &file, const std::exception &e);
    void ShowPicture(TXMLElement *mXML, bool Rewind, bool SwitchTo, bool Fade);
    void ClearSeenMarks();
    void RepaintMovies();

    TfPlendo &fForm;
    QPointer<TQuilImage> fMain;
    QPointer<TFFMpegMoviePlayer> fPlayer;
    std::unique_ptr<IMoviePort> fPort;
    int fShowing = 0;
    // Counts SetMovie calls: a deferred first item gives way to whatever was shown after it.
    quint64 fItemsSet = 0;
    std::unique_ptr<TPlayback> fPlayback;
    // Set by MovieNotOpened: the item is not shown, nothing else follows it.
    bool fMovieNotOpened = false;
};
