#include "WindowFrame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include "AlignLayout.h"
#include "MainActions.h"

namespace {

QWidget *Pane(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TWindowFrame::TWindowFrame(QMainWindow *form, TMainActions &actions) : fForm(form)
{
    auto *central = new QWidget(form);
    central->setObjectName(QStringLiteral("pMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    lTitle = new QLabel(central);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    layout->addWidget(lTitle);
    // The control bar stands at the right of the pages, down the whole height: the search box
    // above it takes its width and the right sizing border runs down its edge.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    layout->addLayout(body, 1);
    pArea = Pane(central, "pArea");
    body->addWidget(pArea, 1);
    bpControl = Pane(central, "bpControl");
    body->addWidget(bpControl);
    form->setCentralWidget(central);

    // The pages fill the area beside the docked information panes.
    new TAlignLayout(pArea);
    for (QWidget **pane : {&bpMovies, &bpGroupViewer, &bpAlbums, &bpSessionPreview, &bpSessionLog, &bpFeatureSet, &bpDebug})
        *pane = new QWidget(pArea);
    bpMovies->setObjectName(QStringLiteral("bpMovies"));
    bpGroupViewer->setObjectName(QStringLiteral("bpGroupViewer"));
    bpAlbums->setObjectName(QStringLiteral("bpAlbums"));
    bpSessionPreview->setObjectName(QStringLiteral("bpSessionPreview"));
    bpSessionLog->setObjectName(QStringLiteral("bpSessionLog"));
    bpFeatureSet->setObjectName(QStringLiteral("bpFeatureSet"));
    bpDebug->setObjectName(QStringLiteral("bpDebug"));

    // The frame's actions are the action list's.
    const auto action = [&actions](const char *name) { return actions[name]; };
    aViewNone = action("aViewNone");
    aViewPresentations = action("aViewPresentations");
    aViewAnimations = action("aViewAnimations");
    aViewPictures = action("aViewPictures");
    aViewAlbums = action("aViewAlbums");
    aSessionPreview = action("aSessionPreview");
    aSessionLog = action("aSessionLog");
    aViewFeatureSet = action("aViewFeatureSet");
    aDebugShowXML = action("aDebugShowXML");
    aFullScreen = action("aFullScreen");
    aMaximize = action("aMaximize");
    aClose = action("aClose");
    actions.Bind(QStringLiteral("aClose"), [form](QObject *) { form->close(); });
}

void TWindowFrame::FillPages()
{
    bp = {bpMovies, bpGroupViewer, bpGroupViewer, bpGroupViewer, bpAlbums, bpSessionPreview, bpSessionLog, bpFeatureSet, bpDebug};
    bpa = {aViewNone, aViewPresentations, aViewAnimations, aViewPictures, aViewAlbums, aSessionPreview, aSessionLog,
           aViewFeatureSet, aDebugShowXML};
}

void TWindowFrame::PreparePanes()
{
    auto *areaLayout = static_cast<TAlignLayout *>(pArea->layout());
    for (QWidget *pane : {bpDebug, bpSessionLog, bpGroupViewer, bpAlbums, bpMovies, bpSessionPreview, bpFeatureSet}) {
        pane->hide();
        pane->setWindowTitle(QString());
        if (areaLayout->indexOf(pane) < 0)
            areaLayout->addWidget(pane, alClient);
    }
}

void TWindowFrame::FinalPhase()
{
    lTitle->clear();
    bpMovies->setAutoFillBackground(true);
    QPalette pal = bpMovies->palette();
    pal.setColor(QPalette::Window, Qt::black);
    bpMovies->setPalette(pal);
    bpControl->setMinimumHeight(0);
}

QObject *TWindowFrame::Component(const QString &name) const
{
    if (fForm->objectName() == name)
        return fForm;
    return fForm->findChild<QObject *>(name);
}
