/*
 * Builds the frameless main window's chrome inside a QMainWindow: a central widget with the title
 * bar on top, a body row of left sizing border, page area, control bar and right sizing border,
 * and a bottom row of sizing strips. MakeSizeBorders runs from the constructor and hands the title
 * bar and every border to one TFrameDrag, each with a number, and strips on the same edge share a
 * number. The rest of the setup comes in separate calls: CreateScreenModes, FillPages,
 * PreparePanes and FinalPhase. The screen modes call CheckMaxMinCaptions back to hide the borders
 * while the window is maximized.
 */
#include "WindowFrame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QMainWindow>
#include <QVBoxLayout>

#include "AlignLayout.h"
#include "FrameDrag.h"
#include "FramelessDialog.h"
#include "MainActions.h"
#include "QuilImageButton.h"
#include "QuilPanel.h"
#include "RegConfig.h"
#include "ScreenModes.h"
#include "TitleBar.h"

namespace {

// Every frame piece gets an object name so that Component can find it by name.
QWidget *Pane(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A zero dimension leaves that direction to the layout; QSize(6, 0) gives a 6-pixel-wide strip
// that stretches to its row's height.
QWidget *Border(QWidget *parent, const char *name, QSize size, Qt::CursorShape cursor)
{
    QWidget *w = Pane(parent, name);
    if (size.width() > 0)
        w->setFixedWidth(size.width());
    if (size.height() > 0)
        w->setFixedHeight(size.height());
    w->setCursor(cursor);
    return w;
}

// Keeps the corner pieces over the frame's bottom corners.
class TCornerPlacer : public QObject {
public:
    // The placer is a child of central, so it lives exactly as long as the widget it watches.
    TCornerPlacer(QWidget *central, QWidget *bottomLeft, QWidget *corner)
        : QObject(central), fCentral(central), fBottomLeft(bottomLeft), fCorner(corner)
    {
        central->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The two corner pieces belong to no layout, so they are placed by hand on every resize or
        // layout request. With central at 800 by 600, the left piece goes to x 0, y 575 at 6 by
        // 25, and the grip to x 784, y 584 at 16 by 16; raise keeps both above the laid-out
        // widgets.
        if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) {
            fBottomLeft->setGeometry(0, fCentral->height() - 25, 6, 25);
            fCorner->setGeometry(fCentral->width() - 16, fCentral->height() - 16, 16, 16);
            fBottomLeft->raise();
            fCorner->raise();
        }
        // Returning false lets central still handle its own resize and layout events.
        return false;
    }

private:
    QWidget *fCentral;
    QWidget *fBottomLeft;
    QWidget *fCorner;
};

} // namespace

TWindowFrame::TWindowFrame(QMainWindow *form, TMainActions &actions) : fForm(form)
{
    // The form draws its own frame; the flags are set before its native window exists.
    form->setWindowFlag(Qt::FramelessWindowHint, true);
    auto *central = new QWidget(form);
    central->setObjectName(QStringLiteral("pMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lTitle = new TTitleLabel(central);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    lTitle->setTextFormat(Qt::PlainText); // it shows names and the search text
    // pSizeBorderT is made by the title bar; the frame keeps only a copy of the pointer for the
    // drag and for the maximize handling.
    Title = new TTitleBar(central, lTitle, actions);
    layout->addWidget(Title->bpTitle);
    pSizeBorderT = Title->pSizeBorderT;
    // The control bar stands at the right of the pages, down the whole height: the search box
    // above it takes its width and the right sizing border runs down its edge.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Stretch 1 gives the body all the height left after the title bar and the bottom row; pArea
    // likewise takes all the width beside the control bar.
    layout->addLayout(body, 1);
    pArea = Pane(central, "pArea");
    body->addWidget(pArea, 1);
    bpControl = new TQuilPanel(central); // the bar paints one gradient down its groups
    bpControl->setObjectName(QStringLiteral("bpControl"));
    body->addWidget(bpControl);
    form->setCentralWidget(central);
    // This must follow the layout building, because MakeSizeBorders finds the body row as item 1
    // of central's layout, right after the title bar.
    MakeSizeBorders(central);

    // The pages fill the area beside the docked information panes.
    new TAlignLayout(pArea);
    // The seven panes are made in one loop through pointers to the members; their names are set
    // below.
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

// Relies on the constructor's layout shape: central's layout is a QVBoxLayout whose item 1 is the
// body row. Changing that order breaks the static casts.
void TWindowFrame::MakeSizeBorders(QWidget *central)
{
    auto *layout = static_cast<QVBoxLayout *>(central->layout());
    auto *body = static_cast<QHBoxLayout *>(layout->itemAt(1)->layout());
    pSizeBorderL = Border(central, "pSizeBorderL", QSize(6, 0), Qt::SizeHorCursor);
    // Inserting at 0 puts the left border before pArea; the right border goes after bpControl.
    body->insertWidget(0, pSizeBorderL);
    pSizeBorderR = Border(central, "pSizeBorderR", QSize(6, 0), Qt::SizeHorCursor);
    body->addWidget(pSizeBorderR);
    // The session and group-viewer bars have their own left edges; they stay hidden until those
    // bars stand at the window's left edge.
    psizeBorderL2 = Border(central, "psizeBorderL2", QSize(6, 0), Qt::SizeHorCursor);
    pSizeBorderL3 = Border(central, "pSizeBorderL3", QSize(6, 0), Qt::SizeHorCursor);
    psizeBorderL2->hide();
    pSizeBorderL3->hide();
    // The bottom row is added last, below the body: a 20-pixel diagonal strip, the stretching
    // bottom strip, and a second bottom strip.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    pSizeBorderBL1 = Border(central, "pSizeBorderBL1", QSize(20, 6), Qt::SizeBDiagCursor);
    pSizeBorderB = Border(central, "pSizeBorderB", QSize(0, 6), Qt::SizeVerCursor);
    pSizeBorderB2 = Border(central, "pSizeBorderB2", QSize(0, 6), Qt::SizeVerCursor);
    bottom->addWidget(pSizeBorderBL1);
    bottom->addWidget(pSizeBorderB, 1);
    bottom->addWidget(pSizeBorderB2);
    layout->addLayout(bottom);
    // These two pieces stay outside the layouts; TCornerPlacer positions them over the bottom
    // corners.
    pSizeBorderBL2 = Border(central, "pSizeBorderBL2", QSize(6, 25), Qt::SizeBDiagCursor);
    pSizeCorner = Border(central, "pSizeCorner", QSize(16, 16), Qt::SizeFDiagCursor);
    pSizeCorner->setToolTip(QStringLiteral("Drag to resize window"));
    auto *grip = new QLabel(pSizeCorner);
    grip->setObjectName(QStringLiteral("iSizeCorner"));
    grip->setText(QStringLiteral("\u25E2"));
    grip->setAlignment(Qt::AlignCenter);
    grip->setGeometry(0, 0, 16, 16);
    grip->setCursor(Qt::SizeFDiagCursor);
    iSizeCorner = grip;
    new TCornerPlacer(central, pSizeBorderBL2, pSizeCorner);

    // The numbers group the pieces: corner and grip label 1, the two bottom-left pieces 2, right
    // 3, both bottom strips 4, title bar 5, the three left strips 6, top 7.
    Drag = new TFrameDrag(fForm, lTitle);
    Drag->lConfirmSize = Title->lConfirmSize;
    Drag->Share(Title->bpTitle, 5);
    for (QWidget *w : {iSizeCorner, pSizeCorner})
        Drag->Share(w, 1);
    for (QWidget *w : {pSizeBorderBL1, pSizeBorderBL2})
        Drag->Share(w, 2);
    Drag->Share(pSizeBorderR, 3);
    for (QWidget *w : {pSizeBorderB, pSizeBorderB2})
        Drag->Share(w, 4);
    for (QWidget *w : {pSizeBorderL, psizeBorderL2, pSizeBorderL3})
        Drag->Share(w, 6);
    Drag->Share(pSizeBorderT, 7);
}

void TWindowFrame::CreateScreenModes(TRegConfig &rc)
{
    // Needs the settings store; until this runs Modes is null, and CheckMaxMinCaptions then treats
    // the window as not maximized.
    Modes = new TScreenModes(fForm, aFullScreen, aMaximize, rc);
    Modes->CheckMaxMinCaptions = [this] { CheckMaxMinCaptions(); };
}

void TWindowFrame::CheckMaxMinCaptions()
{
    const bool maximized = Modes && Modes->Maximized();
    aMaximize->setChecked(maximized);
    Title->qibMaximize->setToolTip(maximized ? QStringLiteral("Restore window size") : QStringLiteral("Maximize window"));
    // While maximized, every sizing strip and both corner pieces are hidden; they are shown again
    // when the window is restored.
    for (QWidget *w : {pSizeCorner, pSizeBorderB, pSizeBorderB2, pSizeBorderR, pSizeBorderL, pSizeBorderT,
                       pSizeBorderBL1, pSizeBorderBL2})
        w->setVisible(!maximized);
    // The bars' own edges show only where those bars have a left edge of the window.
    for (QWidget *w : {psizeBorderL2, pSizeBorderL3})
        if (maximized)
            w->hide();
}

void TWindowFrame::FillPages()
{
    // Pages 1 to 3 share the group-viewer pane, each with its own action; for example, page 2 is
    // bpGroupViewer, shown by aViewAnimations. The arrays copy the pointers at call time, so this
    // must run after the constructor has filled them.
    bp = {bpMovies, bpGroupViewer, bpGroupViewer, bpGroupViewer, bpAlbums, bpSessionPreview, bpSessionLog, bpFeatureSet, bpDebug};
    bpa = {aViewNone, aViewPresentations, aViewAnimations, aViewPictures, aViewAlbums, aSessionPreview, aSessionLog,
           aViewFeatureSet, aDebugShowXML};
}

void TWindowFrame::PreparePanes()
{
    // The cast assumes the TAlignLayout that the constructor put on pArea.
    auto *areaLayout = static_cast<TAlignLayout *>(pArea->layout());
    for (QWidget *pane : {bpDebug, bpSessionLog, bpGroupViewer, bpAlbums, bpMovies, bpSessionPreview, bpFeatureSet}) {
        pane->hide();
        pane->setWindowTitle(QString());
        // The indexOf check keeps a pane from being added twice if this runs again.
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
    // Dropping the control bar's minimum height stops it from limiting how short the window can
    // be.
    bpControl->setMinimumHeight(0);
    // Its least size holds also against a resize from outside the program where no window
    // manager reads the size hints.
    KeepMinimumSize(fForm);
}

QObject *TWindowFrame::Component(const QString &name) const
{
    // The form is matched by its own name first, because findChild searches only its children
    // (recursively). The result is null when neither matches.
    if (fForm->objectName() == name)
        return fForm;
    return fForm->findChild<QObject *>(name);
}
