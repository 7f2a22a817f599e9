/*
 * Builds the hidden templates of the library panes' tiles and info areas out of named child parts,
 * registers one copier per control class so that clones take over each part's look, and implements
 * the tile picture that can hold back its thumbnail request until it is seen. A TTilePicture holds
 * either an assigned picture or a waiting request (cache, file, size): LoadThumbnail sets one of
 * them, the first paint or Image call sends a waiting request through SendRequest, and Release
 * drops a sent request at the cache. Both template makers run RegisterTileCloneClasses first, and
 * parts are found again by the end of their names with GetSubControlByName.
 */
#include "TileTemplates.h"

#include <utility>

#include <QPainter>

#include "DragPanel.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "QuilPanel.h"
#include "QuilShape.h"
#include "TemplateClones.h"

TTilePicture::TTilePicture(QWidget *parent) : QWidget(parent)
{
    // Any change of the picture, such as a thumbnail arriving or an Assign, repaints the widget.
    fPicture.OnChange = [this] { update(); };
}

TTilePicture::~TTilePicture()
{
    // Drops a request the cache still holds for fPicture before fPicture itself goes away.
    Release();
}

void TTilePicture::LoadThumbnail(TImageCache *cache, const QString &file, QSize size, bool noWait, bool hold)
{
    // The earlier request is dropped first, so a picture has at most one request; with no cache it
    // returns with fPicture left as it was.
    Release();
    if (!cache)
        return;
    // Only recorded here: fCache being set makes Requested true even though fPending says nothing
    // has been sent yet.
    if (noWait) {
        fCache = cache;
        fPendingFile = file;
        fPendingSize = size;
        fPending = true;
        // The request goes with the first paint, whose loading picture shows until it is in;
        // `hold` (the caller's batch) has no say then: each request wakes the worker.
        Q_UNUSED(hold);
    } else
        fPicture.Assign(cache->GetThumbnail(file, size));
}

void TTilePicture::SendRequest()
{
    // Nothing waits or the picture was released, so a second call after a send does nothing.
    if (!fPending || !fCache)
        return;
    // Cleared before sending, so any call made during the send finds nothing waiting and cannot
    // send twice.
    fPending = false;
    // The file is moved out and the stored copy emptied; fCache stays set, so a later Release asks
    // the cache to drop this sent request.
    const QString file = std::exchange(fPendingFile, QString());
    fCache->GetThumbnailNoWait(file, fPendingSize, &fPicture, false);
}

const QImage &TTilePicture::Image() const
{
    // The request is the picture's own state, not what the caller sees of it.
    const_cast<TTilePicture *>(this)->SendRequest();
    return fPicture.Graphic();
}

void TTilePicture::Release()
{
    // Only a sent request is known to the cache; a waiting one was never sent, so for it only the
    // fields are cleared.
    if (fCache && !fPending)
        fCache->ReleasePicture(&fPicture);
    fCache = nullptr;
    fPending = false;
    fPendingFile.clear();
}

void TTilePicture::paintEvent(QPaintEvent *)
{
    if (fPending) {
        // The loading picture it gets now is painted below; its change asks for no second paint.
        const auto onChange = std::exchange(fPicture.OnChange, nullptr);
        SendRequest();
        fPicture.OnChange = onChange;
    }
    const QImage &image = fPicture.Graphic();
    // No graphic yet: nothing is painted and the parent's background shows through.
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Unstretched images are drawn at their own size from the top left corner, clipped to the
    // widget.
    if (!fStretch) {
        p.drawImage(0, 0, image);
        return;
    }
    QRect target = rect();
    // Fits the image inside the widget and centres it; for example a 100x100 image in a 128x96
    // widget becomes 96x96 drawn at (16, 0).
    if (fProportional) {
        QSize s = image.size().scaled(size(), Qt::KeepAspectRatio);
        target = QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    p.drawImage(target, image);
}

namespace {

// The panel look shared by TQuilPanel and TDragPanel; the TDragPanel copier calls it before
// copying its own properties.
void CopyPanel(const TQuilPanel *f, TQuilPanel *t)
{
    t->SetColor(f->Color());
    t->SetGradientType(f->GradientType());
    t->SetColorEnd(f->ColorEnd());
    t->SetBrushStyle(f->BrushStyle());
    t->SetBevelOuter(f->BevelOuter());
    t->SetBevelInner(f->BevelInner());
    t->SetBevelWidth(f->BevelWidth());
    t->SetBorderWidth(f->BorderWidth());
    t->SetCaption(f->Caption());
    t->SetCaptionAlignment(f->CaptionAlignment());
    t->SetShowCaption(f->ShowCaption());
    t->SetParentBackground(f->ParentBackground());
    t->SetisOpaque(f->isOpaque());
}

} // namespace

void RegisterTileCloneClasses()
{
    // A static flag makes registration happen once per process, however many templates are made.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterCloneClass<TQuilPanel>([](const QWidget *from, QWidget *to) {
        CopyPanel(static_cast<const TQuilPanel *>(from), static_cast<TQuilPanel *>(to));
    });
    RegisterCloneClass<TDragPanel>([](const QWidget *from, QWidget *to) {
        auto *f = static_cast<const TDragPanel *>(from);
        auto *t = static_cast<TDragPanel *>(to);
        CopyPanel(f, t);
        t->SetactiveColor(f->activeColor());
        t->SetinactiveColor(f->inactiveColor());
        t->SetHangingIndent(f->HangingIndent());
        t->SetAutoWrap(f->AutoWrap());
        t->SetAutoSize(f->AutoSize());
    });
    RegisterCloneClass<TQuilShape>([](const QWidget *from, QWidget *to) {
        auto *f = static_cast<const TQuilShape *>(from);
        auto *t = static_cast<TQuilShape *>(to);
        t->SetShape(f->Shape());
        t->SetRadius(f->Radius());
        t->SetPen(f->Pen());
        t->SetBrush(f->Brush());
    });
    RegisterCloneClass<TQuilLabel>([](const QWidget *from, QWidget *to) {
        auto *f = static_cast<const TQuilLabel *>(from);
        auto *t = static_cast<TQuilLabel *>(to);
        t->SetVCompress(f->VCompress());
        t->SetTransparent(f->Transparent());
        t->SetColor(f->Color());
        t->setFont(f->font());
        // The text colour of every state: a disabled title stays greyed as the template's.
        QPalette pal = t->palette();
        const QPalette &source = f->palette();
        for (auto group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive})
            pal.setColor(group, QPalette::WindowText, source.color(group, QPalette::WindowText));
        t->setPalette(pal);
    });
    RegisterCloneClass<TQuilImageButton>([](const QWidget *from, QWidget *to) {
        auto *f = static_cast<const TQuilImageButton *>(from);
        auto *t = static_cast<TQuilImageButton *>(to);
        t->SetPictures(f->Pictures());
    });
    RegisterCloneClass<TTilePicture>([](const QWidget *from, QWidget *to) {
        auto *f = static_cast<const TTilePicture *>(from);
        auto *t = static_cast<TTilePicture *>(to);
        t->SetStretch(f->Stretch());
        t->SetProportional(f->Proportional());
        // Image() first sends the source's waiting request, if any; the clone gets the current
        // graphic as a plain image, with no request or cache of its own.
        t->SetImage(f->Image());
    });
}

QWidget *GetSubControlByName(const QWidget *parent, const QString &name)
{
    if (!parent)
        return nullptr;
    // Only direct children are searched, and when several names end alike the first child in
    // creation order wins.
    for (QObject *o : parent->children())
        if (o->isWidgetType() && o->objectName().endsWith(name))
            return static_cast<QWidget *>(o);
    return nullptr;
}

namespace {

template <class T>
T *Part(QWidget *parent, const char *name, int tag = 0)
{
    // The part becomes a child of parent; a tag of 0 leaves the control's tag unset.
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    if (tag)
        SetControlTag(w, tag);
    return w;
}

TQuilShape *Shape(QWidget *parent, const char *name, TQuilShapeType type, TColor color, int tag = 0)
{
    auto *s = Part<TQuilShape>(parent, name, tag);
    s->SetShape(type);
    // Fill and outline take the same colour, so the shape shows as one solid colour.
    s->SetBrush(QBrush(ToQColor(color)));
    s->SetPen(QPen(ToQColor(color)));
    return s;
}

// A one-cell button picture: a rounded square with a letter.
QImage ButtonStrip(QChar letter, QColor color)
{
    // A 16x16 single picture for TQuilImageButton::SetPictures; the transparent fill leaves only
    // the rounded square visible.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QString(letter));
    return img;
}

} // namespace

TQuilPanel *MakeTileTemplate(QWidget *owner, const QString &name)
{
    RegisterTileCloneClasses();
    auto *t = new TQuilPanel(owner);
    t->setObjectName(name);
    // Templates stay hidden; only their clones are shown in the panes.
    t->hide();
    t->SetBevelOuter(bvNone);
    t->SetParentBackground(true);
    t->SetShowCaption(false);
    t->setCursor(Qt::PointingHandCursor);
    auto *back = Shape(t, "sDropBack", qstRectangle, clBlack);
    // The frame lets clicks through to the parts and panel beneath it.
    back->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *search = Shape(t, "bsSearchMarker", qstNETriangle, 0x00C0FF, 2);
    search->hide();
    auto *pic = Part<TTilePicture>(t, "iDrop");
    pic->SetProportional(true);
    auto *screen = Part<TTilePicture>(t, "iDropTitleScreen");
    screen->hide();
    SetControlAnchors(screen, akLeft | akRight | akBottom);
    auto *title = Part<TQuilLabel>(t, "lDropTitle");
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->SetTransparent(true);
    SetControlTag(title, 2);
    auto *marker = Shape(t, "sDecoration", qstCircle, 0x57CCFD, 1);
    marker->hide();
    auto *drop = Shape(t, "sDropMarker", qstRectangle, 0x00FFFF);
    drop->resize(4, 10);
    drop->hide();
    // Sizes before the option callback sets the real geometry.
    pic->setGeometry(7, 7, 128, 96);
    back->setGeometry(1, 1, 140, 108);
    t->resize(150, 140);
    return t;
}

TQuilPanel *MakeInfoTemplate(QWidget *owner)
{
    RegisterTileCloneClasses();
    auto *t = new TQuilPanel(owner);
    t->setObjectName(QStringLiteral("pDragPanelInfo"));
    t->hide();
    t->SetBevelOuter(bvNone);
    t->SetParentBackground(true);
    t->SetShowCaption(false);
    t->resize(105, 96);
    auto *back = Shape(t, "sNameBack", qstRectangle, clBlack);
    back->setGeometry(0, 0, 105, 40);
    back->hide();
    auto *caption = Part<TQuilLabel>(t, "lCaption");
    caption->setGeometry(4, 2, 97, 38);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(pal);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    // Help text is a list of KIND:text pairs split by semicolons, one per kind of row.
    caption->setProperty("HelpKeyword", QStringLiteral("PRESENTATION:;SEQUENCE:Double-click to edit Presentation name"));
    auto *changed = Part<TQuilLabel>(t, "lOrderChangedLabel");
    changed->setText(QStringLiteral("Order changed "));
    changed->setGeometry(4, 42, 97, 16);
    changed->hide();
    auto *search = Shape(t, "qsTSearchMarker", qstNETriangle, 0x00C0FF);
    search->setGeometry(89, 0, 16, 16);
    SetControlAnchors(search, akTop | akRight);
    search->hide();
    auto *drop = Shape(t, "ssDropMarker", qstRectangle, 0x00FFFF);
    drop->setGeometry(101, 0, 4, 96);
    SetControlAnchors(drop, akTop | akRight | akBottom);
    drop->hide();
    auto *seqDrop = Shape(t, "sDropMarkerSeqOrder", qstRectangle, 0x00FFFF);
    seqDrop->setGeometry(0, 0, 4, 96);
    seqDrop->hide();
    auto *top = Part<QWidget>(t, "iTopMarker");
    top->setGeometry(4, 60, 1, 1);
    struct B {
        const char *name;
        QChar letter;
        QColor color;
        const char *keywords;
        const char *action;
    };
    // The information button gets its action per row when the panes are adjusted.
    const B buttons[] = {
        {"bVisibleDeletable", u'X', QColor(160, 40, 40), "SEQUENCE:Delete Presentation;ALBUM:Remove album", "aDeleteGroup"},
        {"bVisibleSequence", u'E', QColor(40, 120, 40), "SEQUENCE:Export Presentation", "aExportSequence"},
        {"bVisibleDupable", u'D', QColor(40, 80, 160), "SEQUENCE:Duplicate Presentation;PRESENTATION:Copy to My Presentations",
         "aDuplicateSequence"},
        {"bVisibleImport", u'I', QColor(120, 80, 160), "SEQUENCE:Import a Presentation", "aAppendSequence"},
        {"qibPresInfoVisibleInfo", u'i', QColor(60, 110, 170), "PRESENTATION:Information about this Presentation", ""},
        {"bVisibleHideable", u'H', QColor(110, 110, 110), "ALBUM:Hide pictures of this album;IMAGEGROUP:Hide pictures",
         "aHideFolder"},
    };
    // Buttons run left to right from x=4, 17 px apart (16 wide plus a 1 px gap), all at y=76: the
    // sixth starts at 4+5*17=89 and ends at 105, the info area's width.
    int x = 4;
    for (const B &b : buttons) {
        auto *button = Part<TQuilImageButton>(t, b.name);
        button->SetPictures(ButtonStrip(b.letter, b.color));
        button->setGeometry(x, 76, 16, 16);
        button->setProperty("HelpKeyword", QString::fromLatin1(b.keywords));
        // The information button has an empty action, so no command property is set on it.
        if (*b.action)
            button->setProperty(kRowButtonAction, QString::fromLatin1(b.action));
        SetControlAnchors(button, akLeft | akBottom);
        x += 17;
    }
    return t;
}

QImage NewScreenImage()
{
    QImage img(8, 8, QImage::Format_ARGB32);
    // A small single-colour image with alpha 200 of 255, for laying over tiles as the title
    // backdrop.
    img.fill(QColor(0x19, 0x5D, 0x7E, 200));
    return img;
}

QImage WhiteScreenImage()
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(QColor(255, 255, 255, 190));
    return img;
}

QImage DisableMaskImage()
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(QColor(40, 40, 40, 150));
    QPainter p(&img);
    p.setPen(QPen(QColor(200, 200, 200, 120), 1));
    // Eight lines, from i=-16 to 12 in steps of 4, each rising 16 px over 16 px, stripe the whole
    // grey square diagonally, corners included.
    for (int i = -16; i < 16; i += 4)
        p.drawLine(i, 16, i + 16, 0);
    return img;
}
