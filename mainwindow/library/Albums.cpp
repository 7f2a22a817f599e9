/*
 * Builds and runs the library's albums pane: each image group and ALBUM element of the user data
 * becomes a tile cloned from the hidden template bpAlbum, and the pane is sized and wrapped around
 * those tiles. RefreshAlbums drives the rebuild: BuildAlbumTiles reuses tiles by index, then
 * SetAlbumSize and sbAlbumsResize set the size. A click filter records the press on a tile
 * picture, and the release opens the album. Add, remove and hide commands change the user data.
 * Hiding goes through SetImageHidden, then a full refresh. PictureHidden and the catalogue file
 * set decide the hidden state per picture, and album folders are watched through TAlbumWatch,
 * polled by the tAlbumChange timer.
 */
#include "Albums.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "AlbumRules.h"
#include "AlbumWatch.h"
#include "AsciiCase.h"
#include "BrowseFolderDlg.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "DeferredUpdates.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "FileSet.h"
#include "FormHelpers.h"
#include "GenericFileSystem.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "OptionReactions.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "QuilShape.h"
#include "RegConfig.h"
#include "Selection.h"
#include "SessionRecord.h"
#include "TemplateClones.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Tag and attribute names compared exactly, for example E->Name() == kAlbum. The checks that
// ignore case go through SameTagIgnoringCase or AsciiEqualText instead.
const QString kAlbum = QStringLiteral("ALBUM");
const QString kFolder = QStringLiteral("FOLDER");
const QString kHidden = QStringLiteral("Hidden");

// Button sets and placement modes passed unchanged through Message to MessageDlg or
// QuilMessageDlg.
constexpr int kButtonsOK = 0;
constexpr int kButtonsYesNo = 4;
constexpr int kCentred = 1;
constexpr int kAtControl = 3;

// A null element gives false, so ControlElement results and lastDisplayedXML can be passed without
// a check of their own.
bool SameTagIgnoringCase(const TXMLElement *e, const QString &tag)
{
    return e && e->Name().compare(tag, Qt::CaseInsensitive) == 0;
}

// A folder picture for the album tiles: a tab and a body, in the kind's colour.
QImage AlbumPicture(int size, QColor color)
{
    // The width is four thirds of size: 72 gives a 96×72 image. The darker tab is painted first,
    // over 12–32% of the height, so the body, starting at 22%, covers its lower part.
    QImage img(size * 4 / 3, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color.darker(130));
    const qreal w = img.width(), h = img.height();
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.12, w * 0.38, h * 0.2), 3, 3);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.22, w * 0.84, h * 0.66), 4, 4);
    return img;
}

// One 16×16 cell, or two side by side for a two-state button. Cell 0 is the solid colour with a
// white letter, cell 1 a lighter colour with a black letter. The hide button declares its two
// cells with SetImageCount(2).
QImage ButtonPicture(QChar letter, QColor color, bool twoStates)
{
    QImage img(twoStates ? 32 : 16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    for (int cell = 0; cell < (twoStates ? 2 : 1); ++cell) {
        const QRectF r(cell * 16 + 0.5, 0.5, 15, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(cell == 0 ? color : color.lighter(170));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(cell == 0 ? Qt::white : Qt::black);
        p.drawText(r, Qt::AlignCenter, QString(letter));
    }
    return img;
}

// Creates a child of type T with an object name; SubControl and the tile lookups later find the
// parts by these names.
template <class T>
T *Part(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Presses and releases on the album picture and the preview of every album tile, and the resizes
// of the pane and the add tile.
class TAlbums::TClickFilter : public QObject {
public:
    explicit TClickFilter(TAlbums &albums) : fAlbums(albums) {}

protected:
    // Always returns false, so the watched widgets still handle their own presses, releases and
    // resizes after the filter has seen them.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        switch (e->type()) {
        // Resize is forwarded only for the scroll area and the add tile, the two widgets MakePane
        // installs the filter on.
        case QEvent::Resize:
            if (w == fAlbums.sbAlbums)
                fAlbums.sbAlbumsResize();
            else if (w == fAlbums.bpNewAlbum)
                fAlbums.bpNewAlbumResize();
            break;
        case QEvent::MouseButtonPress:
            // Only widgets with the AlbumClick property count. The press position is stored as the
            // drag start, and iAlbumClick compares the release position with it to tell a click
            // from a drag.
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && w->property("AlbumClick").toBool())
                fAlbums.fForm.Selection().tDragDelayAt = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && w->property("AlbumClick").toBool())
                fAlbums.iAlbumClick(w, static_cast<QMouseEvent *>(e)->globalPosition().toPoint());
            break;
        default: break;
        }
        return false;
    }

private:
    TAlbums &fAlbums;
};

// fClicks and fWatch exist before the body runs, which MakePane needs to install the filter. The
// six stock pictures, group and user colour at the three thumbnail sizes, are made before any tile
// uses them. The constructor then binds the add, hide and hide-all actions and the change timer to
// this object.
TAlbums::TAlbums(TfPlendo &form) : fForm(form), fWatch(std::make_unique<TAlbumWatch>()), fClicks(std::make_unique<TClickFilter>(*this))
{
    const QColor groupColour(0xC8, 0x9B, 0x3C), userColour(0x3C, 0x8C, 0xC8);
    iDefaultAlbumSmall = AlbumPicture(48, groupColour);
    iDefaultAlbumMedium = AlbumPicture(72, groupColour);
    iDefaultAlbumLarge = AlbumPicture(96, groupColour);
    iUserAlbumSmall = AlbumPicture(48, userColour);
    iUserAlbumMedium = AlbumPicture(72, userColour);
    iUserAlbumLarge = AlbumPicture(96, userColour);
    MakePane();
    MakeTemplate();
    TMainActions &actions = form.Actions();
    actions.Bind(QStringLiteral("aNewAlbum"), [this](QObject *) { aNewAlbumExecute(); });
    actions.Bind(QStringLiteral("aHideFolder"), [this](QObject *s) { aHideFolderClick(s); });
    actions.Bind(QStringLiteral("aMenuHideUserImages"), [this](QObject *s) { aMenuHideUserImagesExecute(s); });
    form.Timers().Bind(QStringLiteral("tAlbumChange"), [this] { tAlbumChangeTimer(); });
}

TAlbums::~TAlbums() = default;

void TAlbums::MakePane()
{
    QWidget *page = fForm.Frame().bpAlbums;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    sbAlbums = new QScrollArea(page);
    sbAlbums->setObjectName(QStringLiteral("sbAlbums"));
    sbAlbums->setFrameShape(QFrame::NoFrame);
    sbAlbums->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area never sizes its content: fpAlbums is sized by hand in SetAlbumSize and
    // sbAlbumsResize.
    sbAlbums->setWidgetResizable(false);
    QPalette pal = sbAlbums->palette();
    pal.setColor(QPalette::Window, ToQColor(0x111111));
    pal.setColor(QPalette::WindowText, Qt::white);
    sbAlbums->setPalette(pal);
    sbAlbums->setAutoFillBackground(true);
    // The viewport takes the same dark palette, so the space around and below the tiles is not
    // filled with another colour.
    sbAlbums->viewport()->setPalette(pal);
    sbAlbums->viewport()->setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    sbAlbums->setFont(font);
    layout->addWidget(sbAlbums);

    fpAlbums = new TDragPanel;
    fpAlbums->setObjectName(QStringLiteral("fpAlbums"));
    fpAlbums->SetBevelOuter(bvNone);
    fpAlbums->SetShowCaption(false);
    fpAlbums->SetColor(0x111111);
    fpAlbums->SetBorderWidth(5);
    fpAlbums->SetAutoWrap(true);
    fpAlbums->SetControlXGap(1);
    fpAlbums->SetControlYGap(1);
    fpAlbums->move(0, 0);
    sbAlbums->setWidget(fpAlbums);

    // The add tile is a child of the tile panel; RefreshAlbums detaches it during a rebuild and
    // puts it back after the album tiles.
    bpNewAlbum = Part<TQuilPanel>(fpAlbums, "bpNewAlbum");
    bpNewAlbum->SetBevelOuter(bvNone);
    bpNewAlbum->SetShowCaption(false);
    bpNewAlbum->SetColor(0x111111);
    bpNewAlbum->setToolTip(QStringLiteral("Add picture album"));
    bpNewAlbum->resize(118, 112);
    lNewAlbum = Part<QLabel>(bpNewAlbum, "lNewAlbum");
    lNewAlbum->setText(QStringLiteral("Add new..."));
    lNewAlbum->setAlignment(Qt::AlignCenter);
    lNewAlbum->setPalette(pal);
    qibNewAlbum = Part<TQuilImageButton>(bpNewAlbum, "qibNewAlbum");
    // A plus sign on a transparent 48×48 image. The painter lives in its own block so it has
    // finished before the image goes to the button.
    QImage plus(48, 48, QImage::Format_ARGB32);
    plus.fill(Qt::transparent);
    {
        QPainter p(&plus);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 200, 200), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(24, 8, 24, 40);
        p.drawLine(8, 24, 40, 24);
    }
    qibNewAlbum->SetPictures(plus);
    qibNewAlbum->resize(48, 48);
    qibNewAlbum->SetAction(fForm.Actions()[("aNewAlbum")]);
    // Places the label and the plus button once now; later sizes arrive through the resize filter.
    bpNewAlbumResize();

    sbAlbums->installEventFilter(fClicks.get());
    bpNewAlbum->installEventFilter(fClicks.get());
}

void TAlbums::MakeTemplate()
{
    RegisterTileCloneClasses();
    // Hidden template tile owned by the form. BuildAlbumTiles clones it for every tile, and
    // SetAlbumSize later replaces these starting sizes (118×112 tile, 110×84 picture, 80×60
    // preview).
    bpAlbum = Part<TQuilPanel>(&fForm, "bpAlbum");
    bpAlbum->hide();
    bpAlbum->SetBevelOuter(bvNone);
    bpAlbum->SetShowCaption(false);
    bpAlbum->SetColor(clBlack);
    bpAlbum->resize(118, 112);
    bpAlbum->setCursor(Qt::PointingHandCursor);
    auto *back = Part<TQuilShape>(bpAlbum, "sAlbumBack");
    back->SetShape(qstRectangle);
    back->SetBrush(QBrush(Qt::black));
    back->SetPen(QPen(Qt::black));
    back->setGeometry(0, 0, 118, 112);
    // The background lets mouse events through, so presses fall to the tile instead of stopping at
    // the shape.
    back->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetControlAnchors(back, akLeft | akTop | akRight | akBottom);
    auto *album = Part<TTilePicture>(bpAlbum, "iAlbum");
    album->SetProportional(true);
    album->setGeometry(4, 4, 110, 84);
    auto *preview = Part<TTilePicture>(bpAlbum, "iFolderPreview");
    preview->SetProportional(true);
    preview->SetStretch(true);
    preview->setGeometry(19, 14, 80, 60);
    auto *title = Part<TQuilLabel>(bpAlbum, "albumlTitle");
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->SetTransparent(true);
    title->setGeometry(2, 92, 114, 18);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    SetControlAnchors(title, akLeft | akRight | akBottom);
    auto *remove = Part<TQuilImageButton>(bpAlbum, "qibDeleteFolder");
    remove->SetPictures(ButtonPicture(u'X', QColor(160, 40, 40), false));
    remove->setGeometry(2, 2, 16, 16);
    remove->setToolTip(QStringLiteral("Remove album"));
    auto *hide = Part<TQuilImageButton>(bpAlbum, "qibHideFolder");
    hide->SetPictures(ButtonPicture(u'H', QColor(110, 110, 110), true));
    hide->SetImageCount(2);
    hide->setGeometry(100, 2, 16, 16);
    hide->setToolTip(QStringLiteral("Hide album"));
    SetControlAnchors(hide, akTop | akRight);

    // The filter acts only where AlbumClick is true. The handler bound to the template installs
    // the click filter on the picture and preview of the tiles made from it.
    for (QWidget *w : {static_cast<QWidget *>(album), static_cast<QWidget *>(preview)}) {
        w->setProperty("AlbumClick", true);
        BindTemplateHandler(w, [this](QWidget *c) { c->installEventFilter(fClicks.get()); });
    }
    ConnectTemplateHandler(remove, &TQuilImageButton::OnClick, [this](QWidget *b) { qibDeleteFolderClick(b); });
    // The tile's hide button flips its own Down state first. aHideFolderClick then reads Down as
    // the new hidden state for a button sender.
    ConnectTemplateHandler(hide, &TQuilImageButton::OnClick, [this](QWidget *b) {
        auto *button = static_cast<TQuilImageButton *>(b);
        button->SetDown(!button->Down());
        aHideFolderClick(button);
    });
}

TUserData *TAlbums::Data() const { return fForm.UserData(); }

QString TAlbums::ExpandPath(const QString &path) const { return fForm.Folders().ExpandPath(path); }

// Read through the library's tile host when there is one, otherwise straight from the element.
QString TAlbums::Attribute(const TXMLElement *e, const QString &name) const
{
    if (ITileHost *host = fForm.Library().Host())
        return host->Attribute(e, name);
    return e->GetAttribute(name);
}

void TAlbums::CountControl(QObject *control)
{
    fForm.TrackControlEvent(control);
}

// MessageDlg, when set, takes the place of QuilMessageDlg with the same arguments and answer.
int TAlbums::Message(const QString &text, const QString &caption, int buttons, int mode, QWidget *anchor,
                     const QStringList &args)
{
    if (MessageDlg)
        return MessageDlg(text, caption, buttons, mode, anchor, args);
    return QuilMessageDlg(text, caption, buttons, mode, anchor, args);
}

// ---- The pane ---------------------------------------------------------------------------------

void TAlbums::RefreshAlbums()
{
    TUserData *data = Data();
    // Nothing is rebuilt without user data or a tile host.
    if (!data || !fForm.Library().Host())
        return;
    // Updates of bpGroupViewer stay deferred while defer lives, so the tiles change in one step.
    TDeferGuard defer(fForm.Deferred(), fForm.Frame().bpGroupViewer);
    // The remove buttons parked by qibDeleteFolderClick: their clicks have ended.
    for (QWidget *parked : fForm.Frame().bpDebug->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (parked->property("ParkedAlbumButton").toBool())
            parked->deleteLater();
    // While the add tile has no parent, ControlList holds only album tiles and index n matches
    // tile positions. Put back afterwards, it ends up after every album tile.
    bpNewAlbum->setParent(nullptr);
    int n = 0;
    // Image groups fill tiles from index 0, and albums go on from the count the groups left. Being
    // final, the albums pass deletes the tiles past its end.
    if (data->ImageGroupsXML)
        n = BuildAlbumTiles(fpAlbums, 0, data->ImageGroupsXML, false, QStringLiteral("IMAGEGROUP"));
    if (data->AlbumsXML)
        n = BuildAlbumTiles(fpAlbums, n, data->AlbumsXML, true, kAlbum);
    else
        for (const QList<QWidget *> tiles = fpAlbums->ControlList(); QWidget *w : tiles.mid(n))
            delete w;
    bpNewAlbum->setParent(fpAlbums);
    bpNewAlbum->show();
    SetAlbumSize();
    sbAlbumsResize();
}

// L's children tagged t become tiles in F from index i, and the index after the last tile filled
// is returned. With isFinal the tiles beyond it are deleted, so the last call of a refresh must
// pass true.
int TAlbums::BuildAlbumTiles(TDragPanel *F, int i, TXMLElement *L, bool isFinal, const QString &t)
{
    TTileLook &look = fForm.Library().Look();
    TImageCache *cache = fForm.Folders().ImageCache();
    const bool noWait = fForm.odMain().GetBooleanValue(QStringLiteral("ImageNoWait"));
    const QSize maxSize(look.maxThumbnailWidth(), look.maxThumbnailHeight());
    const QString basePath = fForm.Folders().basePath;
    TXMLElement *predefined = Data() ? Data()->PredefinedImagesXML : nullptr;
    const QLabel *dropTitle = SubControl<QLabel>(look.bpDragTemplateImage, QStringLiteral("lDropTitle"));
    // Thumbnail width of the drag template at the current size; the title may use this width minus
    // lDropTitle's left offset.
    const int cx = look.GetThumbnailXY(look.bpDragTemplateImage, look.lastThumbnailSize).width();
    for (TXMLElement *E : L->Elements()) {
        if (E->Name() != t)
            continue;
        // Tile names are the panel name plus index, such as fpAlbums_3. The loop repeats until the
        // control at index i has this name. A missing control is cloned from bpAlbum, and a
        // control with another name is deleted so the next one moves up.
        const QString name = F->objectName() + u'_' + QString::number(i);
        QWidget *C = nullptr;
        for (;;) {
            const QList<QWidget *> controls = F->ControlList();
            if (controls.size() <= i) {
                C = CloneComponent(bpAlbum, name, QString(), F);
                C->setVisible(true);
                continue;
            }
            C = controls.at(i);
            if (C->objectName() == name)
                break;
            delete C;
        }
        // The tile always shows this element, also when the list changed below an unchanged name.
        SetControlElement(C, E);
        // Only ALBUM tiles show the remove and hide buttons; image group tiles hide both.
        const bool isAlbum = t == kAlbum;
        auto *remove = SubControl<TQuilImageButton>(C, QStringLiteral("qibDeleteFolder"));
        auto *hide = SubControl<TQuilImageButton>(C, QStringLiteral("qibHideFolder"));
        for (TQuilImageButton *b : {remove, hide})
            if (b)
                b->setVisible(isAlbum);
        if (hide && isAlbum) {
            // Two cells, shown and hidden; a clone takes the strip but not its cell count.
            hide->SetImageCount(2);
            hide->resize(16, 16);
            // The button shows down exactly when the album's Hidden attribute is "Y".
            hide->SetDown(E->GetAttribute(kHidden) == QLatin1String("Y"));
        }
        // Albums get the user-colour picture, image groups the group colour. SetAlbumSize swaps it
        // for the size in use.
        if (auto *picture = SubControl<TTilePicture>(C, QStringLiteral("iAlbum")))
            picture->SetImage(isAlbum ? iUserAlbumMedium : iDefaultAlbumMedium);
        // Title source in order: SHORTDISPLAYNAME, DISPLAYNAME, Name, and last the folder's final
        // path component.
        QString text = Attribute(E, QStringLiteral("SHORTDISPLAYNAME"));
        if (text.isEmpty())
            text = Attribute(E, QStringLiteral("DISPLAYNAME"));
        if (text.isEmpty())
            text = Attribute(E, QStringLiteral("Name"));
        QString folder = Attribute(E, kFolder);
        auto *preview = SubControl<TTilePicture>(C, QStringLiteral("iFolderPreview"));
        if (preview && !folder.isEmpty()) {
            // An album with any Hidden value shows the catalogue's HIDDENTHUMBNAIL instead of its
            // folder, or no picture when the catalogue names none.
            if (!E->GetAttribute(kHidden).isEmpty()) {
                const QString thumb = predefined ? predefined->GetAttribute(QStringLiteral("HIDDENTHUMBNAIL")) : QString();
                if (!thumb.isEmpty())
                    preview->LoadThumbnail(cache, ExpandPath(CombinePath(basePath, thumb)), maxSize, noWait, true);
                else
                    preview->SetImage(QImage());
            } else {
                preview->Release();
                // The folder's face is never one of its hidden pictures (its own marks or the
                // catalogue's, which may hide a file of this very folder).
                QStringList ownHidden;
                for (const TXMLElement *picture : E->Elements())
                    if (AsciiEqualText(picture->Name(), u"Image") && picture->GetAttribute(kHidden) == QLatin1String("Y"))
                        ownHidden << ExpandPath(Attribute(picture, kFilename));
                const TFileSet hiddenHere(ownHidden);
                const auto hidden = [&](const QString &file) { return hiddenHere.Holds(file) || CatalogueHidesFile(file); };
                // The cache picks the folder's face from the disk path, after environment
                // variables are expanded, skipping files the hidden check accepts. Without a cache
                // the preview is empty.
                preview->SetImage(cache ? cache->GetFolderPreview(ResolveDiskPath(ExpandEnvironmentVars(folder)), maxSize, hidden) : QImage());
            }
            preview->setToolTip(PlainToolTip(folder));
        }
        // Keeps the last non-empty component under either separator: "/home/u/Pics/Trip/" gives
        // "Trip". It becomes the title only when no name attribute gave one.
        folder = folder.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1, -1, QString::SectionSkipEmpty);
        // An image group shows the THUMBNAIL of its first Image, or that picture's file when it
        // has none. Its tooltip is the group's name rather than a folder.
        if (preview && SameTagIgnoringCase(E, QStringLiteral("IMAGEGROUP"))) {
            if (TXMLElement *first = E->GetFirstElementByName(QStringLiteral("Image"))) {
                QString file = Attribute(first, QStringLiteral("THUMBNAIL"));
                if (file.isEmpty())
                    file = Attribute(first, kFilename);
                if (!file.isEmpty())
                    preview->LoadThumbnail(cache, ExpandPath(CombinePath(basePath, file)), maxSize, noWait, true);
            }
            preview->setToolTip(PlainToolTip(text));
        }
        if (text.isEmpty())
            text = folder;
        // Same width for every tile of the pass, taken from the drag template, not from this tile.
        const int width = cx - (dropTitle ? dropTitle->x() : 0);
        QLabel *label = SubControl<QLabel>(C, QStringLiteral("lTitle"));
        const QFontMetrics metrics(label ? label->font() : C->font());
        // ss and sl are the same text here, so the title is the whole text or a prefix of it
        // ending in the ellipsis.
        const QString title = albums::ShortenTextFor(text, text, width,
                                                     [&metrics](const QString &s) { return metrics.horizontalAdvance(s); });
        if (label) {
            label->setText(title);
            label->setToolTip(PlainToolTip(text));
        } else
            C->setToolTip(PlainToolTip(title));
        ++i;
    }
    // Example: 7 tiles existed and 5 elements matched. i is 5, so controls 5 and 6 are deleted.
    if (isFinal)
        for (const QList<QWidget *> controls = F->ControlList(); QWidget *w : controls.mid(i))
            delete w;
    return i;
}

void TAlbums::SetAlbumSize()
{
    TTileLook &look = fForm.Library().Look();
    TDeferGuard defer(fForm.Deferred(), fForm.Frame().pArea);
    // Tile size follows the current thumbnail size S: with S 72, W is 96 and every tile is
    // 142×130.
    const int S = look.lastThumbnailSize;
    const int W = 4 * S / 3;
    const QSize tile(W + 46, S + 58);
    const QList<QWidget *> controls = fpAlbums->ControlList();
    for (QWidget *c : controls) {
        TXMLElement *E = ControlElement(c);
        if (!E)
            continue;
        const bool isAlbum = E->Name() == kAlbum;
        for (QObject *o : c->children()) {
            auto *child = qobject_cast<TTilePicture *>(o);
            if (!child)
                continue;
            if (child->objectName().contains(QLatin1String("iFolderPreview")))
                child->setGeometry(S / 3, S / 3, W, S);
            else if (child->objectName().contains(QLatin1String("iAlbum"))) {
                const int excess = child->width() - W;
                // The album picture is replaced only when its width is not 1 to 39 pixels above W.
                // A size that matches none of the three presets leaves the picture unchanged.
                if (excess < 1 || excess >= 40) {
                    if (S == look.ThumbnailSizeSmall())
                        child->SetImage(isAlbum ? iUserAlbumSmall : iDefaultAlbumSmall);
                    else if (S == look.ThumbnailSizeMedium())
                        child->SetImage(isAlbum ? iUserAlbumMedium : iDefaultAlbumMedium);
                    else if (S == look.ThumbnailSizeLarge())
                        child->SetImage(isAlbum ? iUserAlbumLarge : iDefaultAlbumLarge);
                }
            }
        }
    }
    for (QWidget *c : controls)
        c->resize(tile);
    // A hidden tile gets its resize event only once shown: place the add button now.
    bpNewAlbumResize();
    QWidget *parent = fpAlbums->parentWidget();
    const int scrollBar = qApp->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Columns that fit: the width less the scroll bar and 2, over the tile width plus the 1-pixel
    // gap. Width 600, scroll bar 16 and tile 142 give (600-16-2)/143 = 4.
    const int columns = ((parent ? parent->width() : sbAlbums->viewport()->width()) - scrollBar - 2) / (tile.width() + 1);
    if (columns >= 1 && !controls.isEmpty()) {
        // Rows are count/columns + 1: 8 controls in 4 columns give 3 rows, and 9 give 3 as well.
        const int rows = int(controls.size()) / columns + 1;
        fpAlbums->resize(controls.first()->x() + (tile.width() + 1) * columns + 1,
                         controls.first()->y() + (tile.height() + 1) * rows + 1);
    }
    fpAlbums->AlignControls();
}

void TAlbums::sbAlbumsResize()
{
    // The width follows the scroll area less the panel's left offset on both sides. After the
    // wrap, the height is cut to the lowest tile bottom, so the scroll range ends there.
    fpAlbums->resize(std::max(0, sbAlbums->width() - 2 * fpAlbums->x()), fpAlbums->height());
    fpAlbums->AlignControls();
    int bottom = 0;
    for (QWidget *c : fpAlbums->ControlList())
        bottom = std::max(bottom, c->y() + c->height());
    fpAlbums->resize(fpAlbums->width(), bottom);
}

void TAlbums::bpNewAlbumResize()
{
    // The label sits at the bottom with a 4-pixel margin, and the button is centred in the space
    // above it. A 118×112 tile with a 16-high label puts the label at y 92 and the 48-pixel button
    // at (35, 22).
    const int labelHeight = lNewAlbum->sizeHint().height();
    lNewAlbum->setGeometry(0, bpNewAlbum->height() - labelHeight - 4, bpNewAlbum->width(), labelHeight);
    qibNewAlbum->move((bpNewAlbum->width() - qibNewAlbum->width()) / 2, (lNewAlbum->y() - qibNewAlbum->height()) / 2);
}

void TAlbums::iAlbumClick(QWidget *sender, QPoint cursor)
{
    TSelection &selection = fForm.Selection();
    const QPoint at = selection.tDragDelayAt;
    const int distance = fForm.Reactions().DragDelayDistance;
    // A release within DragDelayDistance of the press on both axes counts as a click, unless
    // disableClick is set. The nearest ancestor with an element becomes the current album, and the
    // view switches to pictures.
    if (!selection.disableClick && std::abs(cursor.x() - at.x()) <= distance && std::abs(cursor.y() - at.y()) <= distance) {
        for (QWidget *w = sender; w; w = w->parentWidget())
            if (TXMLElement *E = ControlElement(w)) {
                fForm.Elements().currentAlbumXML = E;
                break;
            }
        QAction *pictures = fForm.Frame().aViewPictures;
        pictures->setChecked(true);
        fForm.AdjustMainArea(pictures);
    }
    // Cleared after every release, so disableClick blocks one click only.
    selection.disableClick = false;
}

// Scrolls the pictures pane to aXML's row. That is the first row whose element has the same tag
// (any case) and the same non-empty Name or FOLDER (case ignored), both read through the user data
// when there is some. A null aXML takes the first row.
void TAlbums::SetCurrentAlbum(TXMLElement *aXML)
{
    QScrollArea *pane = fForm.Library().sbPictures;
    TUserData *data = Data();
    QWidget *found = nullptr;
    for (TDragPanel *row : PaneRows(pane)) {
        const TXMLElement *E = ControlElement(row);
        if (!aXML) {
            found = row;
            break;
        }
        if (!E || !SameTagIgnoringCase(E, aXML->Name()))
            continue;
        const auto same = [&](const QString &name) {
            const QString a = data ? data->IndirectAttributeFromXMLdefault(aXML, name) : aXML->GetAttribute(name);
            const QString b = data ? data->IndirectAttributeFromXMLdefault(E, name) : E->GetAttribute(name);
            return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
        };
        if (same(QStringLiteral("Name")) || same(kFolder)) {
            found = row;
            break;
        }
    }
    // A row without an element is never scrolled to.
    if (!found || !ControlElement(found))
        return;
    QScrollBar *bar = pane->verticalScrollBar();
    // Adds the row's offset within the viewport to the current value, so the row's top moves to
    // the top of the viewport as far as the scroll range allows.
    bar->setValue(bar->value() + found->mapTo(pane->viewport(), QPoint(0, 0)).y());
}

// ---- Commands ---------------------------------------------------------------------------------

QString TAlbums::DefaultChooseFolder(const QString &start)
{
    // FolderDialog "New" or "NewNoPlaces" uses the Qt dialog, opened in start's parent with
    // start's name selected. Any other value uses the browse-folder dialog. Cancelling returns
    // empty.
    const QString mode = fForm.odMain().GetStringValue(QStringLiteral("FolderDialog"));
    if (mode == QLatin1String("New") || mode == QLatin1String("NewNoPlaces")) {
        QFileDialog fodAlbum(&fForm, QStringLiteral("Choose Pictures Folder"));
        fodAlbum.setObjectName(QStringLiteral("fodAlbum"));
        fodAlbum.setFileMode(QFileDialog::Directory);
        fodAlbum.setOption(QFileDialog::ShowDirsOnly);
        fodAlbum.setOption(QFileDialog::DontUseNativeDialog);
        fodAlbum.setLabelText(QFileDialog::FileName, QStringLiteral("Images folder"));
        const QFileInfo info(ResolveDiskPath(start));
        fodAlbum.setDirectory(info.absolutePath());
        fodAlbum.selectFile(info.fileName());
        if (fodAlbum.exec() != QDialog::Accepted || fodAlbum.selectedFiles().isEmpty())
            return QString();
        return fodAlbum.selectedFiles().constFirst();
    }
    TBrowseFolderDlg bfAlbum;
    bfAlbum.setObjectName(QStringLiteral("bfAlbum"));
    bfAlbum.Caption = QStringLiteral("Open folder (of images)");
    bfAlbum.BrowseMode = bmFileSystemOnly;
    bfAlbum.DirectoryName = start;
    return bfAlbum.Execute() ? bfAlbum.DirectoryName : QString();
}

void TAlbums::aNewAlbumExecute()
{
    TRegConfig &rc = fForm.rcMain();
    const QString start = ExpandEnvironmentVars(rc.GetString(QStringLiteral("Folder")));
    // ChooseFolder, when set, replaces the dialog.
    const QString chosen = ChooseFolder ? ChooseFolder(start) : DefaultChooseFolder(start);
    TUserData *data = Data();
    if (!chosen.isEmpty() && data && data->AlbumsXML) {
        const QString folder = ExpandPath(chosen);
        if (QFileInfo(ResolveDiskPath(folder)).isDir()) {
            bool known = false;
            // A directory is added only when no ALBUM has exactly the same expanded FOLDER. The
            // start folder is remembered in either case.
            for (const TXMLElement *album : data->AlbumsXML->Elements())
                if (album->Name() == kAlbum && album->GetAttribute(kFolder) == folder) {
                    known = true;
                    break;
                }
            if (!known) {
                TXMLElement *album = data->AlbumsXML->NewElement(kAlbum);
                album->SetAttribute(kFolder, folder);
                // Example: albums with SEQ 1, 4 and "x" give the new album SEQ 5.
                album->SetAttribute(QStringLiteral("SEQ"), QString::number(albums::NextAlbumSeq(data->AlbumsXML)));
            }
            rc.SetString(QStringLiteral("Folder"), folder);
        } else
            Message(QStringLiteral("Please specify a folder not a file."), QStringLiteral("Album not folder"), kButtonsOK,
                    kCentred, nullptr, {});
    }
    // The refreshes below run whether or not an album was added or the choice was cancelled.
    fForm.Presentations().forceRefreshAlbums = true;
    if (sbAlbums->isVisible())
        RefreshAlbums();
    TLibraryPanes &library = fForm.Library();
    if (library.sbPictures->isVisible()) {
        library.RefreshPictures(false, false);
        // After the rebuild the last pictures row is scrolled into view.
        if (const QList<TDragPanel *> rows = PaneRows(library.sbPictures); !rows.isEmpty())
            library.sbPictures->ensureWidgetVisible(rows.last());
    }
    SetMenuHiddenCheck();
}

void TAlbums::RemoveAlbum(TXMLElement *E)
{
    TUserData *data = Data();
    TFormElements &f = fForm.Elements();
    // Taken before ForgetElement and DeleteElement, while E and its subtree can still be examined.
    // E itself is excluded from the two subtree checks.
    const bool wasSequence = E == f.currentSequenceXML;
    const bool heldMovie = f.currentMovieXML && f.currentMovieXML != E && ElementInSubtree(f.currentMovieXML, E);
    const bool heldShown = f.lastDisplayedXML && f.lastDisplayedXML != E && ElementInSubtree(f.lastDisplayedXML, E);
    // Every field, tile and row handle that points at the album or one of its pictures lets go.
    fForm.ForgetElement(E);
    if (TXMLElementHolder *owner = E->Owner())
        owner->DeleteElement(E);
    TRegConfig &rc = fForm.rcMain();
    // A removed current sequence falls back to the nil sequence and the default Presentation name,
    // in both places that keep the name.
    if (wasSequence) {
        f.currentSequenceXML = data->nilSequenceXML;
        const QString name = rc.GetDefault(QStringLiteral("Presentation"));
        fForm.Settings().currentSequenceName = name;
        fForm.Presentations().currentSequenceName = name;
    }
    if (heldMovie) {
        f.currentMovieXML = data->nilMovieXML;
        const QString name = rc.GetDefault(QStringLiteral("Movie"));
        fForm.Settings().currentMovieName = name;
        fForm.Show().currentMovieName = name;
    }
    // Runs after the movie fallback, so the names it resolves already include the default movie
    // name.
    if (heldShown) {
        fForm.SetCurrentSequenceAndMovieFromName(fForm.Settings().currentSequenceName, fForm.Settings().currentMovieName);
        f.lastDisplayedXML = f.currentMovieXML;
    }
}

void TAlbums::qibDeleteFolderClick(QWidget *button)
{
    CountControl(button);
    fForm.Presentations().forceRefreshAlbums = true;
    QWidget *tile = button ? button->parentWidget() : nullptr;
    TXMLElement *E = tile ? ControlElement(tile) : nullptr;
    // Only ALBUM tiles are removed; any other tile leaves the data as it is.
    if (E && E->Name() == kAlbum) {
        // The button's click is still running: it waits in bpDebug until the next refresh, and
        // the tile goes once the event loop has returned from it.
        button->hide();
        button->setParent(fForm.Frame().bpDebug);
        button->setProperty("ParkedAlbumButton", true);
        RemoveAlbum(E);
        // The tile leaves the panel at once, so the next ControlList no longer counts it.
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    SetMenuHiddenCheck();
}

void TAlbums::DeleteAlbum(TXMLElement *E, QWidget *control)
{
    if (!E || E->Name() != kAlbum)
        return;
    // The album's FOLDER fills %1. Every answer other than mrYes leaves the album in place.
    if (Message(QStringLiteral("Are you sure you want to remove from Plendo the pictures that are contained in folder:\r\n%1?\r\n"
                               "(the pictures will not be deleted, just the album will be removed from Plendo.)"),
                QStringLiteral("Remove Album"), kButtonsYesNo, kAtControl, control, {E->GetAttributeEx(kFolder)}) != mrYes)
        return;
    TDragPanel *row = nullptr;
    // The last pictures row showing E is kept, to be hidden once the album is removed.
    for (TDragPanel *r : PaneRows(fForm.Library().sbPictures))
        if (ControlElement(r) == E)
            row = r;
    // The watch is keyed as the tile builder started it.
    if (const QString folder = E->GetAttribute(kFolder); !folder.isEmpty())
        EndWatchAlbumFolders(ExpandPath(CombinePath(fForm.Folders().basePath, folder)));
    RemoveAlbum(E);
    if (row)
        row->hide();
    fForm.Presentations().forceRefreshAlbums = true;
    SetMenuHiddenCheck();
}

void TAlbums::aHideFolderClick(QObject *Sender)
{
    // An action is counted by the action list itself.
    if (!qobject_cast<QAction *>(Sender))
        CountControl(Sender);
    fForm.Presentations().forceRefreshAlbums = true;
    // For an action, the widget that fired it is taken as the control.
    QWidget *control = qobject_cast<QAction *>(Sender) ? qobject_cast<QWidget *>(fForm.Actions().ActionComponent())
                                                         : qobject_cast<QWidget *>(Sender);
    if (!control)
        return;
    TXMLElement *E = nullptr;
    // The nearest panel ancestor carrying an element gives the picture or album to hide.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (qobject_cast<TQuilPanel *>(w) || qobject_cast<TDragPanel *>(w)) {
            if ((E = ControlElement(w)))
                break;
        }
    if (!E)
        return;
    // A row's button runs the action without toggling itself: the new state is the other one.
    auto *button = qobject_cast<TQuilImageButton *>(control);
    // For a button sender, its Down state is the new state. For an action the state flips, so an
    // element without Hidden gets hidden.
    bool hidden = button && !qobject_cast<QAction *>(Sender) ? button->Down() : E->GetAttribute(kHidden).isEmpty();
    if (button)
        button->SetDown(hidden);
    // A picture is named by its file, an album by its FOLDER. The path is handed on as stored, not
    // expanded.
    QString path = E->GetAttribute(kFilename);
    if (path.isEmpty())
        path = E->GetAttribute(kFolder);
    SetImageHidden(hidden, path);
    if (SameTagIgnoringCase(fForm.Elements().lastDisplayedXML, QStringLiteral("Image")))
        fForm.Show().forceRedisplay = true;
    // Pictures, albums and sequences are all refreshed, since the mark can show in each of them.
    fForm.Library().Refresh.RefreshAll(TRefreshItems(riPictures | riAlbums | riSequences), true, false);
    SetMenuHiddenCheck();
}

void TAlbums::aMenuHideUserImagesExecute(QObject *Sender)
{
    // Called without an action sender, the bound hide-all action is read instead.
    auto *action = qobject_cast<QAction *>(Sender);
    if (!action)
        action = fForm.Actions()["aMenuHideUserImages"];
    // An empty path hides or shows every album, every sequence picture and every current session
    // entry.
    SetImageHidden(action->isChecked(), QString());
    fForm.Presentations().forceRefreshAlbums = true;
    fForm.Library().Refresh.RefreshAll(TRefreshItems(riPictures | riAlbums | riSequences | riPresentations), true, false);
    SetMenuHiddenCheck();
}

void TAlbums::SetMenuHiddenCheck()
{
    TUserData *data = Data();
    QAction *action = fForm.Actions()["aMenuHideUserImages"];
    const bool any = data && data->AlbumsXML && data->AlbumsXML->ElementCount() > 0;
    // A hidden action answers disabled whatever its own state: ask it while it shows.
    action->setVisible(true);
    // Shown only when the albums list has at least one child and the action is enabled.
    action->setVisible(any && action->isEnabled());
    if (action->isVisible()) {
        bool all = true;
        for (const TXMLElement *album : data->AlbumsXML->Elements())
            if (album->Name() == kAlbum && album->GetAttribute(kHidden).isEmpty())
                all = false;
        // Checked when no ALBUM lacks a Hidden value, which also holds when the list has no ALBUM
        // child.
        action->setChecked(all);
    }
    QScrollArea *pane = fForm.Library().sbPictures;
    if (!pane || !pane->isVisible())
        return;
    // Each album row's VisibleHideable button follows the album's mark, looked up in the row's
    // info area when it has one.
    for (TDragPanel *row : PaneRows(pane)) {
        const TXMLElement *E = ControlElement(row);
        if (!SameTagIgnoringCase(E, kAlbum))
            continue;
        QWidget *info = row->InfoArea() ? row->InfoArea() : row;
        if (auto *b = SubControl<TQuilImageButton>(info, QStringLiteral("VisibleHideable")))
            b->SetDown(!E->GetAttribute(kHidden).isEmpty());
    }
}

// ---- Hiding -----------------------------------------------------------------------------------

void TAlbums::SetImageHidden(bool TorF, const QString &path)
{
    // The mark goes to three places: ALBUM elements whose FOLDER equals path exactly (all of them
    // when path is empty) together with their Image children, the Image items of every SEQUENCE,
    // and the current session's entries.
    TUserData *data = Data();
    if (!data)
        return;
    if (data->AlbumsXML)
        for (TXMLElement *album : data->AlbumsXML->Elements()) {
            if (album->Name() != kAlbum || (!path.isEmpty() && album->GetAttribute(kFolder) != path))
                continue;
            albums::SetHiddenMark(album, TorF);
            for (TXMLElement *picture : album->Elements())
                if (picture->Name() == QLatin1String("Image"))
                    albums::SetHiddenMark(picture, TorF);
        }
    if (data->SequencesXML)
        for (TXMLElement *sequence : data->SequencesXML->Elements()) {
            if (sequence->Name() != QLatin1String("SEQUENCE"))
                continue;
            for (TXMLElement *item : sequence->Elements()) {
                const QString file = item->GetAttribute(kFilename);
                if (item->Name() != QLatin1String("Image") || file.isEmpty())
                    continue;
                // A sequence item matches by folder: "/x/Pics/a.jpg" has folder "/x/Pics", which
                // matches the path "/x/Pics/".
                if (path.isEmpty() || albums::SameFolder(albums::FolderOf(file), path))
                    albums::SetHiddenMark(item, TorF);
            }
        }
    // An entry of a file the catalogue hides stays masked whatever its album says.
    const auto stillHidden = [this, data](const QString &file) {
        // The deciding album is the one with the longest expanded FOLDER holding the file. A shown
        // subfolder album inside a hidden one keeps its files unmasked.
        const TXMLElement *album = albums::DecidingAlbum(data->AlbumsXML, file, [this](const QString &p) { return ExpandPath(p); });
        return (album && album->GetAttribute(kHidden) == QLatin1String("Y")) || CatalogueHidesFile(file);
    };
    albums::MarkSessionEntries(fForm.SessionRecord().SessionRecordXML(), TorF, path, stillHidden,
                               &TSessionRecord::MaskHiddenSessionEntry, &TSessionRecord::UnmaskSessionEntry);
}

bool TAlbums::PictureHidden(const TXMLElement *item)
{
    // Only Image elements, ASCII case ignored, can be hidden. The checks run from cheapest to
    // dearest and stop at the first that hides.
    if (!item || !AsciiEqualText(item->Name(), u"Image"))
        return false;
    if (item->GetAttribute(kHidden) == QLatin1String("Y"))
        return true;
    TUserData *data = Data();
    if (!data)
        return false;
    // The catalogue element's own attribute: the inherited one would find the list's "Hidden",
    // the file shown in place of every hidden picture.
    if (item->GetAttribute(kFilename).isEmpty())
        if (const TXMLElement *catalogue = data->IndirectXMLFromXML(item); catalogue && catalogue->GetAttribute(kHidden) == QLatin1String("Y"))
            return true;
    // The file is read through the user data, so an item that only points at a catalogue picture
    // still finds its album.
    const QString file = data->IndirectAttributeFromXMLdefault(item, kFilename);
    const QString path = ExpandPath(file);
    const TXMLElement *album = albums::DecidingAlbum(data->AlbumsXML, path, [this](const QString &p) { return ExpandPath(p); });
    if (album && album->GetAttribute(kHidden) == QLatin1String("Y"))
        return true;
    return CatalogueHidesFile(file);
}

QStringList TAlbums::CatalogueHiddenFiles() const
{
    QStringList files;
    TUserData *data = Data();
    if (!data || !data->PredefinedImagesXML)
        return files;
    // Hidden catalogue pictures as expanded full paths, with names that are not absolute joined to
    // basePath first.
    for (const TXMLElement *picture : data->PredefinedImagesXML->Elements()) {
        // The element's own mark: the list's "Hidden" names the file shown in place of one.
        if (!AsciiEqualText(picture->Name(), u"Image") || picture->GetAttribute(kHidden) != QLatin1String("Y"))
            continue;
        const QString file = data->IndirectAttributeFromXMLdefault(picture, kFilename);
        if (!file.isEmpty())
            files << ExpandPath(CombinePath(fForm.Folders().basePath, file));
    }
    return files;
}

bool TAlbums::CatalogueHidesFile(const QString &file)
{
    if (file.isEmpty())
        return false;
    // The set is built on first use and dropped by a zero-delay timer. It lasts until the event
    // loop next runs, and a later pass reads fresh data.
    if (!fHiddenFiles) {
        fHiddenFiles = std::make_unique<TFileSet>(CatalogueHiddenFiles());
        // A refresh asks for every tile in one pass: the disk is read once for all of them.
        if (!fHiddenFilesPass)
            fHiddenFilesPass = std::make_unique<QObject>();
        // The reset belongs to fHiddenFilesPass, so it is dropped rather than run once that
        // object, and with it this one, is gone.
        QTimer::singleShot(0, fHiddenFilesPass.get(), [this] { fHiddenFiles.reset(); });
    }
    // The file is joined and expanded as the set's entries were, so both compare in the same form.
    return !fHiddenFiles->IsEmpty() && fHiddenFiles->Holds(ExpandPath(CombinePath(fForm.Folders().basePath, file)));
}

QString TAlbums::GetDisplayImage(TXMLElement *xmlI)
{
    TUserData *data = Data();
    if (!xmlI)
        return QString();
    // A hidden picture shows the file named by the catalogue's own Hidden attribute in its place.
    if (data && data->PredefinedImagesXML && PictureHidden(xmlI))
        return data->PredefinedImagesXML->GetAttribute(kHidden);
    return ExpandPath(data ? data->IndirectAttributeFromXMLdefault(xmlI, kFilename) : xmlI->GetAttribute(kFilename));
}

// ---- Watching ---------------------------------------------------------------------------------

void TAlbums::UpdateWatchTimer()
{
    QTimer *timer = fForm.Timers().tAlbumChange;
    // The timer runs only while a folder is watched. A running timer is not started again, which
    // would restart its interval.
    if (!fWatch->Folders().isEmpty() && !timer->isActive())
        timer->start();
    else if (fWatch->Folders().isEmpty())
        timer->stop();
}

void TAlbums::WatchAlbumFolder(const QString &aFolder)
{
    // The folder is known by its name and watched where it resolves on disk. A failure is only
    // logged, and forceRefreshAlbums is set either way. A folder already watched changes nothing
    // but the timer.
    if (!fWatch->Watching(aFolder)) {
        if (!fWatch->Add(aFolder, ResolveDiskPath(aFolder)))
            WriteLog(QStringLiteral("Album folder not watched: ") + aFolder);
        fForm.Presentations().forceRefreshAlbums = true;
    }
    UpdateWatchTimer();
}

void TAlbums::EndWatchAlbumFolders(const QString &aFolder)
{
    // An empty aFolder ends every watch.
    fWatch->End(aFolder);
    fForm.Presentations().forceRefreshAlbums = true;
}

QString TAlbums::CheckWatchAlbumFolder() { return fWatch->Check(); }

void TAlbums::tAlbumChangeTimer()
{
    // One changed folder per tick; other changes wait for later ticks, first added first.
    const QString folder = CheckWatchAlbumFolder();
    if (folder.isEmpty())
        return;
    fForm.Presentations().forceRefreshAlbums = true;
    // The refresh is posted, not run here, and covers every item kind a folder change can touch.
    fForm.Messages().PostRefreshAll(riPictures | riAlbums | riSequences | riPresentations, 0);
}
