#pragma once
// The session preview strip: one session as its report will show it, a title panel and then a
// tile per element (thumbnail, name and notes). It is rebuilt on demand; requests made while one
// is pending collapse into one rebuild (WM_REFRESHSESSIONPREVIEW), and a full rebuild asked for
// is never reduced to one of the visible part.
//
// Owner: the main form (one object, GUI thread). The strip, the title panel, the template tile
// and its clones are children of the preview pane. The location waiting for the next rebuild is
// the form's pendingSessionPreview (a posted message carries no element; ForgetElement clears
// it); the title panel and each tile's notes hold their element as a control handle. A tile's
// thumbnail request is released before the tile goes.
#include <memory>

#include <QList>
#include <QSize>
#include <QString>

class QAbstractButton;
class QEvent;
class QFrame;
class QLabel;
class QObject;
class QTimer;
class QWidget;
class TfPlendo;
class TQuilScrollBox;
class TSessionRecord;
class TXMLElement;

class TSessionPreview {
public:
    explicit TSessionPreview(TfPlendo &form);
    ~TSessionPreview();
    TSessionPreview(const TSessionPreview &) = delete;
    TSessionPreview &operator=(const TSessionPreview &) = delete;

    TQuilScrollBox *sbSessionPreview = nullptr;
    QFrame *pSessionTitle = nullptr;
    QLabel *lSessionTitle = nullptr;
    QLabel *lSessionTime = nullptr;
    QAbstractButton *bEditSessionTitle = nullptr;
    // The template tile (hidden); its clones are named after it with "_" and their position.
    QWidget *pSessionNote = nullptr;

    // Asks for a rebuild once the event loop gets to it.
    void RefreshSessionPreview(TXMLElement *location, bool onlyVisiblePart);
    // The handler of WM_REFRESHSESSIONPREVIEW: the rebuild for the remembered location.
    void WMRefreshSessionPreview(bool onlyVisiblePart);
    // Rebuilds now: the tiles down to the bottom of the visible part and a batch more; the rest in
    // later turns of the event loop (Building() until then). With onlyVisiblePart, tiles wholly
    // outside the visible part keep their content.
    void RefreshSessionPreviewNow(TXMLElement *location, bool onlyVisiblePart);
    // True while tiles of the last rebuild wait for a later turn of the event loop.
    bool Building() const { return fBuild != nullptr; }
    // Tiles built in one turn beyond the visible part.
    static constexpr int TilesPerTurn = 25;
    // The title panel from a START marker: its title, its formatted moment, its handle.
    void UpdateSessionPreviewTitle(TXMLElement *start);
    // The START marker the title panel shows (null when none).
    TXMLElement *TitleMarker() const;

    // The controls of the strip in order: the title panel, the template, then the tiles.
    QList<QWidget *> Controls() const;
    // The tiles (positions 2 onwards).
    QList<QWidget *> Tiles() const;
    // Rebuilds made and whether the last one was of the visible part only.
    int RebuildCount = 0;
    bool LastRebuildPartial = false;

    // Resizing the strip: its children take its width; a user's resize asks for a rebuild.
    void StripResize(bool fromControl);

private:
    QString Translate(const QString &text) const;
    void Count(const QString &usage) const;
    // The tile at pos for e (made when missing); false when e gets none.
    QWidget *TileAt(int pos);
    void FillTile(QWidget *tile, TXMLElement *e, QSize thumb);
    void LayoutTile(QWidget *tile, int height);
    void FreeControl(QWidget *w);
    void PlaceTitleButton();
    void EditNote(QWidget *button);
    void EditTitle();
    bool eventFilter(QObject *watched, QEvent *e);

    // The rebuild's place among its elements, kept between turns of the event loop.
    struct TBuild;
    // Builds tiles from the rebuild's place; true when its elements are all done.
    bool BuildTiles(TBuild &b);
    // The turns after the first (a newer rebuild ends an older one's turns).
    void ContinueBuild();
    void FinishBuild(TBuild &b);

    TfPlendo &fForm;
    TSessionRecord &fRecord;
    QWidget *fContent = nullptr;
    std::unique_ptr<QObject> fEvents;
    bool fPending = false;
    bool fPendingPartial = true;
    bool fInRebuild = false;
    std::unique_ptr<TBuild> fBuild;
    QTimer *fTurns = nullptr;
    friend class TPreviewEvents;
};
