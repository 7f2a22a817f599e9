#pragma once
// The window frame: the main area and its panes, the page of each pane and the action that shows
// it, the title and the frame's own actions. Later parts fill in the screen modes, menus and
// layout; the components named here keep their names (objectName) so that they can be found.
//
// Owner: the main form, which makes it first and frees it last. Widgets are the form's children.
#include <array>

#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class QWidget;
class TFrameDrag;
class TMainActions;
class TRegConfig;
class TScreenModes;
class TTitleBar;

class TWindowFrame {
public:
    // The frame's actions are taken from the action list.
    TWindowFrame(QMainWindow *form, TMainActions &actions);

    QWidget *pArea = nullptr;
    QLabel *lTitle = nullptr;
    // The title bar, the mouse handling of the frameless window and its screen modes (children of
    // the form; the screen modes come once the settings store exists).
    TTitleBar *Title = nullptr;
    TFrameDrag *Drag = nullptr;
    TScreenModes *Modes = nullptr;
    void CreateScreenModes(TRegConfig &rc);
    // The sizing borders, in the order the maximized window hides them.
    QWidget *iSizeCorner = nullptr;
    QWidget *pSizeBorderB = nullptr;
    QWidget *pSizeBorderB2 = nullptr;
    QWidget *pSizeBorderR = nullptr;
    QWidget *pSizeBorderL = nullptr;
    QWidget *psizeBorderL2 = nullptr;
    QWidget *pSizeBorderL3 = nullptr;
    QWidget *pSizeBorderT = nullptr;
    QWidget *pSizeBorderBL1 = nullptr;
    QWidget *pSizeBorderBL2 = nullptr;
    QWidget *pSizeCorner = nullptr;
    // The maximize button and the sizing borders follow the window state (the borders are columns
    // and rows of their own: bpControl and the area keep their widths when they go).
    void CheckMaxMinCaptions();
    QWidget *bpMovies = nullptr;
    QWidget *bpGroupViewer = nullptr;
    QWidget *bpAlbums = nullptr;
    QWidget *bpSessionPreview = nullptr;
    QWidget *bpSessionLog = nullptr;
    QWidget *bpFeatureSet = nullptr;
    QWidget *bpDebug = nullptr;
    QWidget *bpControl = nullptr;
    QAction *aViewNone = nullptr;
    QAction *aViewPresentations = nullptr;
    QAction *aViewAnimations = nullptr;
    QAction *aViewPictures = nullptr;
    QAction *aViewAlbums = nullptr;
    QAction *aSessionPreview = nullptr;
    QAction *aSessionLog = nullptr;
    QAction *aViewFeatureSet = nullptr;
    QAction *aDebugShowXML = nullptr;
    QAction *aClose = nullptr;
    QAction *aFullScreen = nullptr;
    QAction *aMaximize = nullptr;

    // The pane of each page and the action that shows it (index = page number).
    std::array<QWidget *, 9> bp{};
    std::array<QAction *, 9> bpa{};
    void FillPages();

    // The panes of the main area: hidden, filling their parent, no caption.
    void PreparePanes();
    // Empty title, black movie pane, the templates and badges hidden.
    void FinalPhase();

    // The named component (a widget or action below the form); null when there is none.
    QObject *Component(const QString &name) const;

private:
    void MakeSizeBorders(QWidget *central);

    QMainWindow *fForm;
};
