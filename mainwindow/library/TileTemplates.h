#pragma once
// The tile templates of the library panes and the picture control of a tile.
//
// A tile (bpDragTemplate, and bpDragTemplateImage made like it) is a panel with, in the order
// that puts the last on top: the frame "sDropBack", the search triangle "bsSearchMarker" (Tag 2),
// the thumbnail "iDrop", the title backdrop "iDropTitleScreen", the title "lDropTitle", the user
// marker "sDecoration" (Tag 1) and the drop marker bar "sDropMarker". A row's info area
// (pDragPanelInfo) holds the title "lCaption", the state backdrop "sNameBack", the label
// "lOrderChangedLabel", the search triangle "qsTSearchMarker", the drop bars "ssDropMarker" and
// "sDropMarkerSeqOrder", "iTopMarker" and the command buttons "bVisible<marker word>".
//
// Clones copy only properties; RegisterTileCloneClasses registers a copier for the look of each
// of the program's controls used in these templates. GUI thread only.
#include <QImage>
#include <QWidget>

#include "ImageCache.h"

class TQuilPanel;

// The picture of a tile: a target of the thumbnail cache. Before it is pooled or freed its
// queued request is dropped (Release); the destructor does it too.
class TTilePicture : public QWidget {
    Q_OBJECT
public:
    explicit TTilePicture(QWidget *parent = nullptr);
    ~TTilePicture() override;

    TPicture &Picture() { return fPicture; }
    // Asking for the image sends a deferred thumbnail request first (see LoadThumbnail).
    const QImage &Image() const;
    void SetImage(const QImage &image) { fPicture.Assign(image); }
    bool Stretch() const { return fStretch; }
    void SetStretch(bool value) { fStretch = value; update(); }
    bool Proportional() const { return fProportional; }
    void SetProportional(bool value) { fProportional = value; update(); }

    // Loads the thumbnail now, or queues it (the picture shows the loading picture meanwhile). A
    // queued request waits until the picture is first painted or its image is asked for: a list
    // of many thousands of tiles makes only the thumbnails that are seen, and the cache holds only
    // those.
    void LoadThumbnail(TImageCache *cache, const QString &file, QSize size, bool noWait, bool hold);
    // Drops the queued or deferred request of this picture, if any.
    void Release();
    // Whether a request of this picture may still be queued (or waits to be sent).
    bool Requested() const { return fCache != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Sends the deferred request, if one waits.
    void SendRequest();

    TPicture fPicture;
    TImageCache *fCache = nullptr;
    // The request that waits for the first paint (fCache is set meanwhile).
    QString fPendingFile;
    QSize fPendingSize;
    bool fPending = false;
    bool fStretch = true;
    bool fProportional = false;
};

// Registers the copiers of TQuilPanel, TDragPanel, TQuilShape, TQuilLabel, TQuilImageButton and
// TTilePicture (once).
void RegisterTileCloneClasses();

// The first direct child whose name ends with name (clones name their children after themselves).
QWidget *GetSubControlByName(const QWidget *parent, const QString &name);
template <class T>
T *SubControl(const QWidget *parent, const QString &name)
{
    return qobject_cast<T *>(GetSubControlByName(parent, name));
}

// The property of an info-area button that names the command its click runs, with the button as
// the control that ran it. The button is not linked to the action (SetAction), whose visibility
// would override the buttons each row shows.
inline constexpr char kRowButtonAction[] = "RowAction";

// The templates, hidden children of owner.
TQuilPanel *MakeTileTemplate(QWidget *owner, const QString &name);
TQuilPanel *MakeInfoTemplate(QWidget *owner);

// The pictures laid over tiles: the title backdrops and the disabled mask.
QImage NewScreenImage();
QImage WhiteScreenImage();
QImage DisableMaskImage();
