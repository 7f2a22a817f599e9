#include "WindowFrame.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace {

QWidget *Pane(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TWindowFrame::TWindowFrame(QMainWindow *form) : fForm(form)
{
    auto *central = new QWidget(form);
    central->setObjectName(QStringLiteral("pMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    lTitle = new QLabel(central);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    layout->addWidget(lTitle);
    pArea = Pane(central, "pArea");
    layout->addWidget(pArea, 1);
    bpControl = Pane(central, "bpControl");
    layout->addWidget(bpControl);
    form->setCentralWidget(central);

    auto *areaLayout = new QVBoxLayout(pArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget **pane : {&bpMovies, &bpGroupViewer, &bpAlbums, &bpSessionPreview, &bpSessionLog, &bpFeatureSet, &bpDebug})
        *pane = new QWidget(pArea);
    bpMovies->setObjectName(QStringLiteral("bpMovies"));
    bpGroupViewer->setObjectName(QStringLiteral("bpGroupViewer"));
    bpAlbums->setObjectName(QStringLiteral("bpAlbums"));
    bpSessionPreview->setObjectName(QStringLiteral("bpSessionPreview"));
    bpSessionLog->setObjectName(QStringLiteral("bpSessionLog"));
    bpFeatureSet->setObjectName(QStringLiteral("bpFeatureSet"));
    bpDebug->setObjectName(QStringLiteral("bpDebug"));

    const auto action = [form](const char *name, const QString &text) {
        auto *a = new QAction(text, form);
        a->setObjectName(QString::fromLatin1(name));
        form->addAction(a);
        return a;
    };
    aViewNone = action("aViewNone", QStringLiteral("Movie"));
    aViewPresentations = action("aViewPresentations", QStringLiteral("Presentations"));
    aViewAnimations = action("aViewAnimations", QStringLiteral("Animations"));
    aViewPictures = action("aViewPictures", QStringLiteral("Pictures"));
    aViewAlbums = action("aViewAlbums", QStringLiteral("Albums"));
    aSessionPreview = action("aSessionPreview", QStringLiteral("Session preview"));
    aSessionLog = action("aSessionLog", QStringLiteral("Session log"));
    aViewFeatureSet = action("aViewFeatureSet", QStringLiteral("Feature set"));
    aDebugShowXML = action("aDebugShowXML", QStringLiteral("Show XML"));
    aFullScreen = action("aFullScreen", QStringLiteral("Full screen"));
    aFullScreen->setCheckable(true);
    aMaximize = action("aMaximize", QStringLiteral("Maximize"));
    aMaximize->setCheckable(true);
    aClose = action("aClose", QStringLiteral("Close"));
    QObject::connect(aClose, &QAction::triggered, form, &QWidget::close);
    for (QAction *a : {aViewNone, aViewPresentations, aViewAnimations, aViewPictures, aViewAlbums, aSessionPreview,
                       aSessionLog, aViewFeatureSet, aDebugShowXML})
        a->setCheckable(true);
}

void TWindowFrame::FillPages()
{
    bp = {bpMovies, bpGroupViewer, bpGroupViewer, bpGroupViewer, bpAlbums, bpSessionPreview, bpSessionLog, bpFeatureSet, bpDebug};
    bpa = {aViewNone, aViewPresentations, aViewAnimations, aViewPictures, aViewAlbums, aSessionPreview, aSessionLog,
           aViewFeatureSet, aDebugShowXML};
}

void TWindowFrame::PreparePanes()
{
    auto *areaLayout = static_cast<QVBoxLayout *>(pArea->layout());
    for (QWidget *pane : {bpDebug, bpSessionLog, bpGroupViewer, bpAlbums, bpMovies, bpSessionPreview, bpFeatureSet}) {
        pane->hide();
        pane->setWindowTitle(QString());
        if (areaLayout->indexOf(pane) < 0)
            areaLayout->addWidget(pane, 1);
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
