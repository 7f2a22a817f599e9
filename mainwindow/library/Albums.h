#pragma once
// The album pane and the albums: the pane's tiles (picture groups, then albums, then the tile
// that adds an album), adding and removing albums, the watch of album folders that refreshes the
// library when pictures come and go, and hiding the pictures of an album or all the user's own
// pictures (a placeholder in the library, in presentations and in the session record).
//
// Owner: the main form. Widgets are children of the frame's album page (bpAlbums); the tile
// template is a hidden child of the form. GUI thread only.
#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QString>

class QLabel;
class QObject;
class QScrollArea;
class QWidget;
class TAlbumWatch;
class TDragPanel;
class TFileSet;
class TQuilImageButton;
class TQuilPanel;
class TUserData;
class TXMLElement;
class TfPlendo;

class TAlbums {
public:
    explicit TAlbums(TfPlendo &form);
    ~TAlbums();
    TAlbums(const TAlbums &) = delete;
    TAlbums &operator=(const TAlbums &) = delete;

    // ---- The pane ----
    QScrollArea *sbAlbums = nullptr;
    TDragPanel *fpAlbums = nullptr;
    TQuilPanel *bpNewAlbum = nullptr;
    QLabel *lNewAlbum = nullptr;
    TQuilImageButton *qibNewAlbum = nullptr;
    // The tile template and its parts' names.
    TQuilPanel *bpAlbum = nullptr;

    void RefreshAlbums();
    // Fills F from position i with a tile per child of L tagged t; with isFinal the tiles after
    // them go. Returns the position after the last tile.
    int BuildAlbumTiles(TDragPanel *F, int i, TXMLElement *L, bool isFinal, const QString &t);
    void SetAlbumSize();
    void sbAlbumsResize();
    // Centres the add button in the room above its label.
    void bpNewAlbumResize();
    // The album picture or the preview clicked (press and release within the drag threshold).
    void iAlbumClick(QWidget *sender, QPoint cursor);
    // Scrolls the picture pane to the row of aXML (the first row without one).
    void SetCurrentAlbum(TXMLElement *aXML);

    // ---- Commands ----
    void aNewAlbumExecute();
    // The album tile's remove button: no question.
    void qibDeleteFolderClick(QWidget *button);
    // The picture pane's removal of an album row (the album branch of aDeleteGroupExecute).
    void DeleteAlbum(TXMLElement *E, QWidget *control);
    // The album tile's hide button, or aHideFolder run from an album row's button.
    void aHideFolderClick(QObject *Sender);
    void aMenuHideUserImagesExecute(QObject *Sender);
    void SetMenuHiddenCheck();

    // ---- Hiding ----
    // Hides (TorF) or shows the pictures of the album of folder path (every album when empty):
    // the albums and their pictures, the pictures of the user's presentations from that folder,
    // and the session entries of the current session.
    void SetImageHidden(bool TorF, const QString &path);
    // Whether a picture is hidden: its own "Hidden" (a user's picture of a hidden album, a masked
    // session entry), its catalogue element's for an item that names no file of its own (a group's
    // or presentation's reference to a catalogue picture), the album deciding for its file, or
    // its file being one the catalogue hides (whatever element shows it: an album of the
    // catalogue's own picture folder, a search hit, a presentation's or the session's copy).
    bool PictureHidden(const TXMLElement *item);
    // Whether a stored file name (relative to the base folder, macros allowed) reaches a file that
    // a catalogue picture marked hidden names.
    bool CatalogueHidesFile(const QString &file);
    // The file shown for a picture: the hidden picture when the picture is hidden.
    QString GetDisplayImage(TXMLElement *xmlI);

    // ---- Watching ----
    void WatchAlbumFolder(const QString &aFolder);
    void EndWatchAlbumFolders(const QString &aFolder);
    QString CheckWatchAlbumFolder();
    void tAlbumChangeTimer();
    const TAlbumWatch &Watch() const { return *fWatch; }

    // ---- Stand-ins for tests (unset: the program's dialogs) ----
    // Asks for the album folder, starting at start; empty when cancelled.
    std::function<QString(const QString &start)> ChooseFolder;
    // A modal message box (QuilMessageDlg's arguments).
    std::function<int(const QString &text, const QString &caption, int buttons, int mode, QWidget *anchor,
                      const QStringList &args)>
        MessageDlg;

    // The pictures of the album tiles: picture groups and albums, small, medium and large.
    QImage iDefaultAlbumSmall, iDefaultAlbumMedium, iDefaultAlbumLarge;
    QImage iUserAlbumSmall, iUserAlbumMedium, iUserAlbumLarge;

private:
    class TClickFilter;
    TUserData *Data() const;
    QString ExpandPath(const QString &path) const;
    QString Attribute(const TXMLElement *e, const QString &name) const;
    void MakePane();
    void MakeTemplate();
    QString DefaultChooseFolder(const QString &start);
    int Message(const QString &text, const QString &caption, int buttons, int mode, QWidget *anchor,
                const QStringList &args);
    // What both removals do before the album goes: nothing keeps pointing at it or into it and a
    // shown picture of it gives way to the stored selection. Then the album is freed.
    void RemoveAlbum(TXMLElement *E);
    void CountControl(QObject *control);
    void UpdateWatchTimer();
    // The disk names of the files of the catalogue's hidden pictures.
    QStringList CatalogueHiddenFiles() const;

    TfPlendo &fForm;
    std::unique_ptr<TAlbumWatch> fWatch;
    std::unique_ptr<TClickFilter> fClicks;
    // The catalogue's hidden files as the disk had them when this pass of the event loop first
    // asked; made again in the next pass that asks, so that a file replaced on disk is followed.
    std::unique_ptr<TFileSet> fHiddenFiles;
    std::unique_ptr<QObject> fHiddenFilesPass;
};
