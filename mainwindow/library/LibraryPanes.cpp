#include "LibraryPanes.h"

#include <QScrollArea>

#include "WindowFrame.h"

namespace {

QScrollArea *TileList(QWidget *parent, const char *name)
{
    auto *s = new QScrollArea(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->hide();
    return s;
}

} // namespace

TLibraryPanes::TLibraryPanes(TWindowFrame &frame)
{
    sbPresentations = TileList(frame.bpGroupViewer, "sbPresentations");
    sbMovies = TileList(frame.bpGroupViewer, "sbMovies");
    sbPictures = TileList(frame.bpGroupViewer, "sbPictures");
    sbSequences = TileList(frame.bpGroupViewer, "sbSequences");
    bsSearch = new QWidget(frame.bpControl);
    bsSearch->setObjectName(QStringLiteral("bsSearch"));
}

void TLibraryPanes::PlaceSearchBox()
{
    QWidget *parent = bsSearch->parentWidget();
    if (parent && parent->parentWidget())
        bsSearch->setParent(parent->parentWidget());
}
