#pragma once
// Showing an item: the main picture (a fading image) and the movie player on the movie pane.
// Later parts add selection, navigation and the playback controls.
//
// Owner: the main form. The picture and the player are children of the movie pane; the player is
// closed and freed by ClosePlayer before the layered content files go (it reads through them).
#include <QPointer>

#include "FFMPegMoviePlayer.h"
#include "QuilImage.h"

class TItemShow {
public:
    TItemShow() = default;
    ~TItemShow();
    TItemShow(const TItemShow &) = delete;
    TItemShow &operator=(const TItemShow &) = delete;

    // The fading image filling bpMovies: centred, proportional, stretched, cross-hair cursor.
    void CreateMainPicture(QWidget *bpMovies);
    // The player filling bpMovies.
    void CreatePlayer(QWidget *bpMovies);
    // Closes the movie and frees the player (nothing when there is none).
    void ClosePlayer();

    TQuilImage *iMain() const { return fMain; }
    TFFMpegMoviePlayer *Player() const { return fPlayer; }

private:
    QPointer<TQuilImage> fMain;
    QPointer<TFFMpegMoviePlayer> fPlayer;
};
