#pragma once
// Drag and drop of tiles and presentations: a tile dragged from a library pane onto one of the
// user's presentations is copied into it, within or between the user's presentations it is
// moved, and back onto a library pane it is removed; a presentation's info area dragged up or
// down reorders the presentations. A long press turns into the tile's marker menu.
//
// The drag runs in-process on the press, move and release events of the pressed control (which
// holds the mouse while the button is down); Qt's own drag would block the event loop and cannot
// be driven by tests. The target is the widget under the mouse; its role (tile part, info-area
// part, pane, row, auto-play overlay) decides the handler, as the controls' drag-over and drop
// handlers would. Cursors are override cursors made from the dragged picture.
//
// States: idle -> pressed (the delay timer runs) -> dragging (cursors made, the long-press timer
// runs) -> dropped, cancelled or turned into a context menu -> idle (bars hidden, cursors gone).
//
// Owner: the main form. GUI thread only. The dragged element is held in the form's element
// fields (dragElement), so that ForgetElement clears it; the dragged control by a QPointer.
#include <array>
#include <memory>

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QMouseEvent;
class QWidget;
class TfPlendo;
class TXMLElement;

enum TPlendoDragType { dtEditSequence, dtOrderSequences };

// What one drag carries: the grab offset in the dragged picture (or info area), the index of the
// cursor shown (1 can drop, 2 cannot drop, 3 drop removes) and the drag type. The element lives
// in the form's fields.
struct TPlendoDragObject {
    int grabX = 0;
    int grabY = 0;
    int cursorIndex = 1;
    TPlendoDragType dragType = dtEditSequence;
    QPointer<QWidget> control;
    // Cursors 1 to 3 and their pictures.
    std::array<QCursor, 3> cursors;
    std::array<QImage, 3> images;
    QPoint hotSpot;
    // The cursor for an answer: with Accepted the one of cursorIndex, else cursor 3.
    const QCursor &GetDragCursor(bool Accepted) const { return cursors[Accepted ? cursorIndex - 1 : 2]; }
};

enum class TDragState { Idle, Pressed, Dragging, Dropped, Cancelled, LongPress };

// The role a control plays in a drag (dynamic property "dragRole").
inline constexpr char kDragRoleProperty[] = "dragRole";
// drRecordSetting: the auto-play overlay (passes drags on); drRecordImage: its images (clicks).
enum TDragRole { drNone, drTilePart, drInfoPart, drRecordSetting, drRecordImage };

class TDragDrop : public QObject {
    Q_OBJECT
public:
    explicit TDragDrop(TfPlendo &form);
    ~TDragDrop() override;

    // Binds the handlers to the tile templates' and info area's parts (so to every clone), the
    // auto-play overlay's images and the two timers. Once, after the templates are made.
    void Bind();

    TDragState State() const { return fState; }
    // How the last drag ended (Dropped, Cancelled or LongPress).
    TDragState LastOutcome() const { return fLastOutcome; }
    // The drag in progress (none when idle or pressed).
    const TPlendoDragObject *DragObject() const { return fDrag.get(); }
    // The control that is or will be dragged.
    QWidget *tDragDelayControl() const { return fDelayControl; }
    // The panels whose bars are shown.
    QPointer<QWidget> lastAAcceptMarker, lastBAcceptMarker;

    // ---- Operations ----
    // |a.x - b.x| < distance and |a.y - b.y| < distance.
    static bool WithinDragThreshold(QPoint a, QPoint b, int distance);
    // The drop target below aTarget at (x, y) in aTarget's coordinates: the presentation (or the
    // list) and the child there.
    bool GetDropDetails(QWidget *&aTarget, TXMLElement *&xmlTarget, QWidget *&aTargetItem, TXMLElement *&xmlTargetItem,
                        int x, int y, TPlendoDragType dt) const;
    bool CheckDropCompatibility(const TXMLElement *source, const TXMLElement *target) const;
    void SetDropMarkerA(QWidget *control, bool TorF);
    void SetDropMarkerB(QWidget *control, bool TorF);
    static void SetDropMarkerVisible(QWidget *control, const QString &name, bool TorF);
    void ResetDragMarkers();
    // Removes and frees element when it is an empty "New Presentation" (numbered or not).
    void RemoveEmptyNewPresentation(TXMLElement *element);
    float getScreenScaleFactor() const;
    // Outlines the image width times, one pixel further in each time.
    static void DrawDragFrame(QImage &bitmap, const QColor &colour, int width);
    // The three cursors of a tile drag from its picture; grab is the press point in pic.
    static void MakeTileCursors(TPlendoDragObject &drag, const QWidget *pic, const QImage &graphic, QPoint grab,
                                float scale);

    // ---- Handlers ----
    void iDropMouseDown(QWidget *sender, QMouseEvent *e);
    void iDropMouseMove(QWidget *sender, QPoint global);
    void iDropMouseUp();
    void iDropMouseLeave();
    void iDropStartDrag();
    void iDropEndDrag(QWidget *sender, QPoint global, bool dropped);
    static void iDropEndDock(QWidget *sender);
    void pDragPanelInfoMouseDown(QWidget *sender, QMouseEvent *e);
    void pDragPanelInfoMouseMove();
    void pDragPanelInfoMouseUp() { iDropMouseUp(); }
    void pDragPanelInfoMouseLeave() { iDropMouseUp(); }
    void pDragPanelInfoStartDrag();
    void pDragPanelInfoResize(QWidget *info);
    void sbSequencesEndDrag(QWidget *sender);
    void tDragDelayTimer();
    void tPostDragTimer();
    void iRSDropClick(QWidget *sender, QPoint global);

    // Drag over and drop on a control (x, y in its coordinates); they return whether it accepts.
    bool generalDragOver(QWidget *sender, int x, int y);
    void generalDragDrop(QWidget *sender, int x, int y);
    bool passthruDragOver(QWidget *sender, int x, int y);
    bool sbSequencesDragOver(QWidget *sender, int x, int y);
    void sbSequencesDragDrop(QWidget *sender, int x, int y);
    bool sbMoviesDragOver(QWidget *sender);
    void sbMoviesDragDrop(QWidget *sender);

    // ---- The in-process drag (also for tests) ----
    // The drag moved to global: the target's drag-over and the cursor.
    void DragMoveTo(QPoint global);
    // The button went up at global: the drop (unless it counts as a click), then the end.
    void DragReleaseAt(QPoint global);
    // Ends the drag without a drop.
    void CancelDrag();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    TfPlendo &fForm;
    TDragState fState = TDragState::Idle;
    TDragState fLastOutcome = TDragState::Idle;
    std::unique_ptr<TPlendoDragObject> fDrag;
    QPointer<QWidget> fDelayControl;
    QPoint fLastMouse;
    // The release of a press that toggled a mark or opened the menu is no click.
    bool fSwallowRelease = false;
    bool fLongPressTook = false;
    bool fCursorSet = false;
    bool fMenuWatched = false;

    TXMLElement *&DragElement() const;
    int Distance() const;
    bool &DragForbidden() const;
    void StartDelay(QWidget *control, QPoint global);
    void Finish();
    void SetCursor(const QCursor &cursor);
    // The control whose drag-over and drop handlers take a point over w (climbing), and its role.
    QWidget *HandlerControl(QWidget *w) const;
    bool DragOverControl(QWidget *w, QPoint global);
    void DropOnControl(QWidget *w, QPoint global);
    QWidget *PaneOf(const QWidget *w) const;
    bool OptionOn(const QString &name) const;
    void ToggleTileMark(QWidget *sender, bool moved);
    void ToggleSequenceMark(QWidget *sender);
    void TrackUsage(const QString &text) const;
    void Forget(TXMLElement *element);
    bool fLastAccepted = false;
};
