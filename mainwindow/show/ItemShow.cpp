#include "ItemShow.h"

#include <QLayout>
#include <QVBoxLayout>

#include "FFMPegMoviePlayer.h"
#include "QuilImage.h"

namespace {

void FillParent(QWidget *parent, QWidget *child)
{
    if (!parent->layout()) {
        auto *layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(child);
}

} // namespace

TItemShow::~TItemShow()
{
    ClosePlayer();
}

void TItemShow::CreateMainPicture(QWidget *bpMovies)
{
    fMain = new TQuilImage(bpMovies);
    fMain->setObjectName(QStringLiteral("iMain"));
    fMain->setCursor(Qt::CrossCursor);
    FillParent(bpMovies, fMain);
}

void TItemShow::CreatePlayer(QWidget *bpMovies)
{
    fPlayer = new TFFMpegMoviePlayer(bpMovies);
    fPlayer->setObjectName(QStringLiteral("ffmpegPlayer"));
    FillParent(bpMovies, fPlayer);
}

void TItemShow::ClosePlayer()
{
    if (!fPlayer)
        return;
    fPlayer->CloseMovie();
    delete fPlayer.data();
    fPlayer = nullptr;
}
