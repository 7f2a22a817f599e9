/*
 * Lays out, colours and tears down the thumbnail tiles shown in rows inside scroll panes, and
 * drives the tile context menu for markers. Rows are stacked by a per-pane aligner that follows
 * viewport resizes and can be held back while many rows change, so that one stacking pass runs at
 * the end. A thumbnail size change clears each template's pooled clones, resizes every made tile
 * and info area, then restacks each pane and keeps its scroll position. Tiles are clones of a few
 * templates; bpDragTemplateResize places a tile's parts from its width and height, and the text,
 * marker and highlight settings are stored on the template or recomputed per tile. The context
 * menu writes a corner:colour:shape marker string into the tile's element and redraws the marker
 * from it.
 */
#include "TileLook.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "QuilPanel.h"
#include "TemplateClones.h"
#include "TileHost.h"
#include "TileTemplates.h"
#include "XML.h"

// ---- Markers and pure rules ------------------------------------------------------------------

namespace {

// Pairs each shape word in a marker string with its shape; the same table is used both to parse
// markers and to write them, so the two stay in step.
struct TShapeWord {
    const char *word;
    TQuilShapeType shape;
};
const TShapeWord kShapeWords[] = {{"Square", qstSquare},         {"NWTriangle", qstNWTriangle},
                                  {"NETriangle", qstNETriangle}, {"SETriangle", qstSETriangle},
                                  {"SWTriangle", qstSWTriangle}};

// Reads "$" followed by hex digits, or else plain decimal, after trimming spaces; for example
// "$FF" gives 255 and " 12 " gives 12. On failure the colour is left untouched and false is
// returned.
bool ReadColorNumber(const QString &text, TColor &color)
{
    bool ok = false;
    const QString t = text.trimmed();
    const uint v = t.startsWith(u'$') ? t.mid(1).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    if (ok)
        color = v;
    return ok;
}

// Changes only the WindowText role, and calls setPalette only when that colour actually differs,
// so repeated highlighting of unchanged tiles sets no new palette.
void SetFontColor(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    const QColor c = ToQColor(color);
    if (pal.color(QPalette::WindowText) == c)
        return;
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

// Null shapes are ignored. The brush is replaced when its colour differs or it is not a solid
// fill, so a shape that was hollow becomes filled; the pen is replaced only on a colour change.
void SetShapeColor(TQuilShape *s, TColor brush, TColor pen)
{
    if (!s)
        return;
    if (s->Brush().color() != ToQColor(brush) || s->Brush().style() != Qt::SolidPattern)
        s->SetBrush(QBrush(ToQColor(brush)));
    if (s->Pen().color() != ToQColor(pen))
        s->SetPen(QPen(ToQColor(pen)));
}

// Shorthand for reading a host option whose name is an ASCII literal.
QString Option(ITileHost &host, const char *name)
{
    return host.OptionString(QString::fromLatin1(name));
}

} // namespace

// Case-insensitive, so "yes" and "Yes" count; empty text and any other word are false.
bool IsYes(const QString &s)
{
    return s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

// Splits "corner:colour:shape"; for example "TR:$FF0000:Square" gives corner TR, colour 0xFF0000
// and qstSquare. Missing parts keep the marker's defaults, an unreadable colour becomes
// kMarkerColor, and a shape word not in the table (such as "Circle") leaves the default shape.
TTileMarker ParseMarker(const QString &config)
{
    TTileMarker m;
    const QStringList parts = config.split(u':');
    if (!parts.isEmpty() && !parts[0].isEmpty())
        m.corner = parts[0];
    if (parts.size() > 1 && !ReadColorNumber(parts[1], m.color))
        m.color = kMarkerColor;
    if (parts.size() > 2)
        for (const TShapeWord &w : kShapeWords)
            if (parts[2] == QLatin1String(w.word))
                m.shape = w.shape;
    return m;
}

// Inverse of ParseMarker: the colour is written as "$" plus eight upper-case hex digits, and any
// shape not in the table is written as "Circle". For example ("BL", 0x1234, qstSquare) gives
// "BL:$00001234:Square".
QString MarkerText(const QString &corner, TColor color, TQuilShapeType shape)
{
    QString word = QStringLiteral("Circle");
    for (const TShapeWord &w : kShapeWords)
        if (w.shape == shape)
            word = QString::fromLatin1(w.word);
    return corner + QStringLiteral(":$") + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper() +
           u':' + word;
}

// Thumbnails under 75 are doubled, then the width is raised to the next multiple of 5 strictly
// above it. For example cx 100, size 60 gives 200 then 205; cx 103, size 80 gives 105; and a width
// already a multiple of 5, such as 100, still becomes 105.
int InfoAreaWidth(int cx, int size)
{
    int w = size < 75 ? cx * 2 : cx;
    return w + 5 - w % 5;
}

// Each channel is squared after scaling to 0..1, with red read from the low byte. With two
// distinct colours it picks light when the weighted sum is at most 0.4875: white sums 1.15 and
// gets dark, black sums 0 and gets light. With light equal to dark it builds a colour per channel,
// 0, 128, 192 or 255, falling as the channel rises; white gives 0 and black gives 0xFFFFFF. A
// result of 0x00FFFF, as for pure blue 0xFF0000, is swapped for kMarkerColor.
TColor ComputeContrastColor(TColor c, TColor light, TColor dark)
{
    c = ColorToRGB(c);
    const auto sq = [](int ch) { return (ch / 255.0) * (ch / 255.0); };
    const double r = sq(int(c & 0xFF)), g = sq(int((c >> 8) & 0xFF)), b = sq(int((c >> 16) & 0xFF));
    TColor result;
    if (light != dark) {
        const double L = 0.35 * r + 0.55 * g + 0.25 * b;
        result = L <= 0.4875 ? light : dark;
    } else {
        const auto channel = [](double v, double weight) -> TColor {
            if (v >= weight / 2)
                return 0;
            if (v >= 0.33 * weight)
                return 128;
            if (v >= weight / 4)
                return 192;
            return 255;
        };
        result = channel(r, 0.35) | channel(g, 0.55) << 8 | channel(b, 0.25) << 16;
    }
    return result == 0x00FFFF ? kMarkerColor : result;
}

// ---- Pane stack ---------------------------------------------------------------------------------

namespace {

// Keeps a pane's rows stacked: follows the viewport's width and the rows' heights.
class TPaneAligner : public QObject {
public:
    // Parented to the pane, so it is deleted with it; the object name is what Aligner looks it up
    // by, so only one exists per pane.
    TPaneAligner(QScrollArea *pane) : QObject(pane), fPane(pane)
    {
        setObjectName(QStringLiteral("_plendo_pane_aligner"));
        pane->viewport()->installEventFilter(this);
    }
    // Nesting count of DisablePaneAlign calls not yet matched by EnablePaneAlign; stacking is
    // skipped while it is above zero.
    int hold = 0;
    // Set when a stacking pass was asked for while held, so the last EnablePaneAlign runs it.
    bool pending = false;
    // Re-entry guard: resizing rows or content inside AlignPane can raise further resize events
    // that would call it again.
    bool aligning = false;
    int toCome = 0; // the room kept for rows still to come

protected:
    // Only viewport resizes trigger restacking, so rows follow the new width; returning false lets
    // the viewport still handle the event itself.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            AlignPane(fPane);
        return false;
    }

private:
    QScrollArea *fPane;
};

// Looks only among the pane's direct children and creates the aligner on first use, so every
// helper below may call it freely.
TPaneAligner *Aligner(QScrollArea *pane)
{
    if (auto *a = pane->findChild<TPaneAligner *>(QStringLiteral("_plendo_pane_aligner"), Qt::FindDirectChildrenOnly))
        return a;
    return new TPaneAligner(pane);
}

} // namespace

// Creates the content widget on first use. Its size is set by AlignPane rather than by the scroll
// area, and horizontal scrolling is off because rows always take the viewport's width.
QWidget *PaneContent(QScrollArea *pane)
{
    if (!pane)
        return nullptr;
    if (QWidget *w = pane->widget())
        return w;
    auto *content = new QWidget;
    content->setObjectName(pane->objectName() + QStringLiteral("Content"));
    pane->setWidgetResizable(false);
    pane->setWidget(content);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Aligner(pane);
    return content;
}

// Finishes any pending rows first, so the list includes rows not yet built; MadePaneRows lists
// only those that exist now.
QList<TDragPanel *> PaneRows(QScrollArea *pane)
{
    FinishPaneRows(pane);
    return MadePaneRows(pane);
}

// Only direct children of the content widget that are TDragPanel count, in child order, which is
// also the stacking order; an empty list is returned for a null pane or one without content.
QList<TDragPanel *> MadePaneRows(QScrollArea *pane)
{
    QList<TDragPanel *> rows;
    if (!pane || !pane->widget())
        return rows;
    for (QObject *o : pane->widget()->children())
        if (auto *row = qobject_cast<TDragPanel *>(o))
            rows.append(row);
    return rows;
}

// Negative heights become 0. The value is added under the last row by AlignPane, so the scroll
// range already covers rows not yet built.
void SetPaneRowsToCome(QScrollArea *pane, int height)
{
    if (pane)
        Aligner(pane)->toCome = std::max(0, height);
}

// Calls nest: each must be matched by EnablePaneAlign before stacking resumes.
void DisablePaneAlign(QScrollArea *pane)
{
    if (pane)
        ++Aligner(pane)->hold;
}

// Extra calls beyond the holds are ignored. Stacking runs only when the last hold is released and
// a pass was deferred meanwhile.
void EnablePaneAlign(QScrollArea *pane)
{
    if (!pane)
        return;
    TPaneAligner *a = Aligner(pane);
    if (a->hold > 0 && --a->hold == 0 && a->pending)
        AlignPane(pane);
}

// Stacks visible rows top down at full viewport width, each keeping its own height, then sizes the
// content to their sum plus the room kept for rows to come. For example visible rows of 40 and 60
// with 100 to come give content 200 high. While held, the request is remembered as pending; a
// re-entrant call during a pass is dropped.
void AlignPane(QScrollArea *pane)
{
    QWidget *content = PaneContent(pane);
    TPaneAligner *a = Aligner(pane);
    if (a->hold > 0 || a->aligning) {
        a->pending = a->pending || a->hold > 0;
        return;
    }
    a->pending = false;
    a->aligning = true;
    const int width = pane->viewport()->width();
    int y = 0;
    for (TDragPanel *row : MadePaneRows(pane)) {
        if (row->isHidden())
            continue;
        // Geometry and content size are set only when they differ, which keeps needless resize
        // events from reaching the rows.
        if (row->geometry() != QRect(0, y, width, row->height()))
            row->setGeometry(0, y, width, row->height());
        y += row->height();
    }
    y += a->toCome;
    if (content->size() != QSize(width, y))
        content->resize(width, y);
    a->aligning = false;
}

// ---- The look ---------------------------------------------------------------------------------

TTileLook::TTileLook(ITileHost &host) : Host(host)
{
    // The default colour picker starts from the current colour; cancelling yields an invalid
    // colour, so false is returned and the colour is left as it was.
    cdMain = [](TColor &color) {
        const QColor c = QColorDialog::getColor(ToQColor(color));
        if (!c.isValid())
            return false;
        color = FromQColor(c);
        return true;
    };
}

TTileLook::~TTileLook()
{
    // The menu has no parent, so it is owned here; actions created with the menu as parent go with
    // it.
    delete fMenu;
}

// Must run before any tile is cloned. Context-menu handlers are bound to the templates before they
// are registered, and the menu is built here so that its actions exist before the first popup.
void TTileLook::CreateTemplates(QWidget *owner)
{
    bpDragTemplate = MakeTileTemplate(owner, QStringLiteral("bpDragTemplate"));
    bpDragTemplateImage = MakeTileTemplate(owner, QStringLiteral("bpDragTemplateImage"));
    pDragPanelInfo = MakeInfoTemplate(owner);
    iNewScreen = NewScreenImage();
    iWhiteScreen = WhiteScreenImage();
    iDisableMask = DisableMaskImage();
    BindContextMenu(bpDragTemplate);
    BindContextMenu(bpDragTemplateImage);
    MakeMenu();
    RegisterTemplate(bpDragTemplate, 200);
    RegisterTemplate(bpDragTemplateImage, 150);
    RegisterTemplate(pDragPanelInfo, 100);
}

int TTileLook::ThumbnailSizeSmall() { return Host.OptionInteger(QStringLiteral("IconSizeSmall")); }
int TTileLook::ThumbnailSizeMedium() { return Host.OptionInteger(QStringLiteral("IconSizeMedium")); }
int TTileLook::ThumbnailSizeLarge() { return Host.OptionInteger(QStringLiteral("IconSizeLarge")); }

// Width is both backdrop edges, a 4:3 picture for the given height, both borders and the
// drop-marker bar, with a floor of 80. For example edge 2, border 1, size 60 and a 6-wide marker
// give 4 + 80 + 2 + 6 = 92. Height swaps the template picture's height for the size: template 120
// with picture 45 at size 60 gives 135.
QSize TTileLook::GetThumbnailXY(const QWidget *templ, int size)
{
    if (!templ)
        return QSize();
    const QWidget *marker = GetSubControlByName(templ, QStringLiteral("sDropMarker"));
    const QWidget *pic = GetSubControlByName(templ, QStringLiteral("iDrop"));
    const int cx = 2 * Host.OptionInteger(QStringLiteral("IconBackdropEdge")) + 4 * size / 3 +
                   2 * Host.OptionInteger(QStringLiteral("IconBorder")) + (marker ? marker->width() : 0);
    const int cy = templ->height() + size - (pic ? pic->height() : 0);
    return QSize(std::max(80, cx), cy);
}

// The size is not used: every pooled clone of each template is dropped, so later clones come from
// the template as it now is.
void TTileLook::SetCachedThumbnailSize(int, const QList<QWidget *> &templates)
{
    for (QWidget *t : templates)
        ClearTemplateClones(t);
}

// Order matters: clones are cleared before panes are laid out, and SetConstraint reads the info
// width stored by the layout just done. If every pane is hidden, that width is the one from the
// last layout.
void TTileLook::ThumbnailSizeExecute(int size)
{
    SetCachedThumbnailSize(size, {bpDragTemplate, bpDragTemplateImage});
    SetThumbnailSize(size, bpDragTemplate, {sbMovies, sbPresentations, sbSequences});
    SetThumbnailSize(size, bpDragTemplateImage, {sbPictures});
    SetConstraint(lastDragPanelInfoWidth, size);
}

// Uses the register's actions when it has them; missing ones are made checkable in one lazily
// created group, which is exclusive by default in Qt. The size is read from the options when the
// action fires, not when it is bound, so later option changes take effect.
void TTileLook::BindSizeActions(QWidget *owner)
{
    struct TSizeAction {
        const char *name;
        const char *caption;
        int (TTileLook::*size)();
    };
    const TSizeAction actions[] = {{"aThumbnailSmall", "Small", &TTileLook::ThumbnailSizeSmall},
                                   {"aThumbnailMedium", "Medium", &TTileLook::ThumbnailSizeMedium},
                                   {"aThumbnailLarge", "Large", &TTileLook::ThumbnailSizeLarge}};
    QActionGroup *group = nullptr;
    for (const TSizeAction &d : actions) {
        const QString name = QString::fromLatin1(d.name);
        QAction *a = FindAction ? FindAction(name) : nullptr;
        if (!a) {
            if (!group) {
                group = new QActionGroup(owner);
                group->setObjectName(QStringLiteral("ThumbnailSizeGroup"));
            }
            a = new QAction(QString::fromLatin1(d.caption), owner);
            a->setObjectName(name);
            a->setCheckable(true);
            group->addAction(a);
            owner->addAction(a);
        }
        const auto size = d.size;
        Bind(a, owner, [this, size] { ThumbnailSizeExecute((this->*size)()); });
    }
}

// For example info width 205 and size 60 give 205 + 200 + 30 plus the control bar's width as the
// form's minimum width.
void TTileLook::SetConstraint(int infoWidth, int size)
{
    Host.SetMinimumFormWidth(infoWidth + (size / 3) * 10 + 30 + Host.ControlBarWidth());
}

// Any in-place edit is ended first so that no editor is left over a tile that is about to move or
// resize; the size stored here is what LayoutPane passes on.
void TTileLook::SetThumbnailSize(int size, QWidget *templ, const QList<QScrollArea *> &panes)
{
    Host.EndInPlaceEdit();
    lastThumbnailSize = size;
    for (QScrollArea *pane : panes)
        LayoutPane(pane, templ);
    Host.RebuildSessionPreview();
}

// Hidden panes are skipped and keep their old layout until laid out again.
void TTileLook::LayoutPane(QScrollArea *pane, QWidget *templ)
{
    if (!pane || pane->isHidden())
        return;
    QScrollBar *bar = pane->verticalScrollBar();
    const int pos = bar->value();
    LayoutTilesForThumbnailSize(pane, templ, lastThumbnailSize);
    if (PaneResize)
        PaneResize(pane);
    AlignPane(pane);
    // The range follows the new content first; then the old position is set again.
    bar->setRange(0, std::max(0, PaneContent(pane)->height() - pane->viewport()->height()));
    // QScrollBar clamps the value into the new range, so a position past the shorter content ends
    // at the bottom.
    bar->setValue(pos);
}

// Pane stacking is held across all rows so it runs once at the end, not once per row. The info
// width stored here is what ThumbnailSizeExecute passes to SetConstraint.
void TTileLook::LayoutTilesForThumbnailSize(QScrollArea *pane, QWidget *templ, int size)
{
    const QSize xy = GetThumbnailXY(templ, size);
    int w = InfoAreaWidth(xy.width(), size);
    lastDragPanelInfoWidth = w;
    DisablePaneAlign(pane);
    for (TDragPanel *row : MadePaneRows(pane)) {
        TDragPanelAlignHold hold(row);
        QWidget *recording = GetSubControlByName(row->InfoArea(), QStringLiteral("RecordingSettings"));
        // A row whose recording settings are down has its playback UI turned off for the resize
        // and turned back on afterwards.
        const bool recordingDown = recording && recording->property("Down").toBool();
        if (recordingDown)
            Host.setPlaybackUI(row, false);
        // Tiles still to come are made at the new size.
        const QList<QWidget *> children = row->MadeControls();
        row->SetPendingTileSize(xy);
        if (QWidget *info = row->InfoArea()) {
            if (info->size() != QSize(w, xy.height()))
                info->resize(w, xy.height());
            const QWidget *bar = GetSubControlByName(info, QStringLiteral("ssDropMarker"));
            const QWidget *caption = GetSubControlByName(info, QStringLiteral("lCaption"));
            row->DisOverlap(QStringLiteral("TopMarker"), akRight, 3, bar ? info->width() - bar->x() : 0);
            row->DisOverlap(QStringLiteral("TopMarker"), akLeft, 3, caption ? caption->x() : 0);
        }
        // A row made only of a caption after its first control stretches the caption over the rest
        // of the row: a 600-wide row with info width 205 gives 385. Otherwise every made control
        // after the first gets the new tile size and has its parts placed again.
        if (children.size() == 2 && children[1]->objectName().contains(QLatin1String("lCaption"))) {
            children[1]->resize(std::max(0, row->width() - w - 10), xy.height());
        } else {
            for (qsizetype i = 1; i < children.size(); ++i) {
                if (children[i]->size() != xy) {
                    children[i]->resize(xy);
                    bpDragTemplateResize(children[i]);
                }
            }
        }
        if (recordingDown)
            Host.setPlaybackUI(row, true);
    }
    EnablePaneAlign(pane);
}

// ---- Template geometry ------------------------------------------------------------------------

void TTileLook::setDragPanelOptions(bool withRefresh)
{
    const int edge = Host.OptionInteger(QStringLiteral("IconBackdropEdge"));
    const int border = Host.OptionInteger(QStringLiteral("IconBorder"));
    for (QWidget *t : {static_cast<QWidget *>(bpDragTemplate), static_cast<QWidget *>(bpDragTemplateImage)}) {
        if (!t)
            continue;
        const QWidget *pic = GetSubControlByName(bpDragTemplate, QStringLiteral("iDrop"));
        const QWidget *marker = GetSubControlByName(bpDragTemplate, QStringLiteral("sDropMarker"));
        t->resize(2 * edge + (pic ? pic->width() : 0) + 2 * border + (marker ? marker->width() : 0), t->height());
        bpDragTemplateResize(t);
        // raise puts each part on top in turn, so the last name in this list ends up topmost.
        for (const char *name : {"sDropBack", "bsSearchMarker", "iDrop", "iDropTitleScreen", "lDropTitle", "sDecoration", "sDropMarker"})
            if (QWidget *c = GetSubControlByName(t, QString::fromLatin1(name)))
                c->raise();
    }
    if (!withRefresh)
        return;
    Host.DeferUpdate();
    const bool hanging = Host.OptionBool(QStringLiteral("HangingIndent"));
    for (QScrollArea *pane : {sbSequences, sbPresentations, sbMovies, sbPictures}) {
        if (!pane)
            continue;
        for (TDragPanel *row : PaneRows(pane))
            row->SetHangingIndent(hanging);
        if (PaneResize)
            PaneResize(pane);
    }
    HighlightActiveItem(nullptr, nullptr, CurrentMovie ? CurrentMovie() : nullptr);
    Host.DeferUpdateEnd();
    if (ShowFeatureSetName && sbPresentations && !sbPresentations->isHidden())
        ShowFeatureSetName();
}

// Sorts the tile's children into parts: the shape whose name ends in sDropMarker is the bar, tag 1
// shapes are skipped, tag 2 is the search marker, and the first other shape is the frame. The
// first two pictures become picture and title screen, image buttons are told apart by their stored
// anchors, and the last label found is the title.
void TTileLook::bpDragTemplateResize(QWidget *sender)
{
    if (!sender)
        return;
    TQuilShape *search = nullptr, *frame = nullptr, *dropBar = nullptr;
    TTilePicture *first = nullptr, *second = nullptr;
    QWidget *leftTop = nullptr, *topRight = nullptr;
    QLabel *title = nullptr;
    for (QObject *o : sender->children()) {
        if (auto *s = qobject_cast<TQuilShape *>(o)) {
            if (s->objectName().endsWith(QLatin1String("sDropMarker")))
                dropBar = s;
            else if (ControlTag(s) == 1)
                continue; // the marker: placed by setMarkerShape below
            else if (ControlTag(s) == 2)
                search = s;
            else if (!frame)
                frame = s;
        } else if (auto *p = qobject_cast<TTilePicture *>(o)) {
            if (!first)
                first = p;
            else if (!second)
                second = p;
        } else if (auto *b = qobject_cast<TQuilImageButton *>(o)) {
            const TAnchors a = ControlAnchors(b);
            if (a == (akLeft | akTop))
                leftTop = b;
            else if (a == (akTop | akRight))
                topRight = b;
        } else if (auto *l = qobject_cast<QLabel *>(o)) {
            title = l;
        }
    }
    // With only one picture, the corner buttons are placed on that picture.
    if (!second)
        second = first;
    const int w = sender->width(), h = sender->height();
    if (search)
        search->setGeometry(w - w / 3, 0, w / 3, w / 3);
    const int barWidth = dropBar ? dropBar->width() : 0;
    if (dropBar)
        dropBar->setGeometry(w - barWidth, 0, barWidth, h);
    if (first && frame) {
        const int edge = Host.OptionInteger(QStringLiteral("IconBackdropEdge"));
        const int border = Host.OptionInteger(QStringLiteral("IconBorder"));
        // For example width 100, edge 2, border 1 and bar 6 give inner 88: the frame sits at (1,1)
        // with width 92, and the picture at (3,3) is 88 by 66, a 4:3 shape.
        const int inner = w - 2 * edge - 2 * border - barWidth;
        frame->setGeometry(border, border, inner + 2 * edge, h - 2 * border);
        first->setGeometry(border + edge, border + edge, inner, inner * 3 / 4);
        // The title follows the picture (anchors are only stored: nothing moves them).
        if (title && sender->property("TextLines").toInt() > 0) {
            const int th = sender->property("TextHeight").toInt();
            const QRect pic = first->geometry();
            QRect r;
            // Overlapping text covers the picture's bottom TextHeight pixels. Otherwise it sits
            // just below the picture and spans from the frame's left edge to the mirrored right
            // edge: (3 - 1) * 2 + 88 = 92 in the example above.
            if (sender->property("TextOverlap").toBool())
                r = QRect(pic.left(), pic.bottom() + 1 - th, pic.width(), th);
            else
                r = QRect(frame->x(), pic.bottom() + 1, (pic.left() - frame->x()) * 2 + pic.width(), th);
            title->setGeometry(r);
            if (second && second != first)
                second->setGeometry(r);
        }
    }
    // The marker follows the picture.
    if (TXMLElement *e = ControlElement(sender))
        setMarkerShape(sender, e->GetAttribute(QStringLiteral("MARKER")));
    // The disabled mask covers the whole tile.
    for (QObject *o : sender->children())
        if (o->isWidgetType() && o->objectName() == QStringLiteral("di_") + sender->objectName())
            static_cast<QWidget *>(o)->setGeometry(sender->rect());
    // The corner buttons are pinned to the title-screen picture's top corners.
    if (second) {
        const QRect r = second->geometry();
        if (topRight)
            topRight->move(r.right() + 1 - topRight->width(), r.top());
        if (leftTop)
            leftTop->move(r.topLeft());
    }
}

// Stores the line count, overlap flag and measured text height as template properties that
// bpDragTemplateResize reads back. Overlap is forced off when there are no lines.
void TTileLook::ResetTextOnIcon(int lines, bool overlap, QWidget *templ, bool andRefresh)
{
    if (!templ)
        return;
    auto *label = SubControl<TQuilLabel>(templ, QStringLiteral("lDropTitle"));
    auto *pic = SubControl<TTilePicture>(templ, QStringLiteral("iDrop"));
    auto *screen = SubControl<TTilePicture>(templ, QStringLiteral("iDropTitleScreen"));
    QWidget *frame = GetSubControlByName(templ, QStringLiteral("sDropBack"));
    if (!label || !pic)
        return;
    overlap = overlap && lines > 0;
    QFont f = label->font();
    f.setPointSize(std::max(1, Host.OptionInteger(QStringLiteral("TextOnIconFontSize"))));
    f.setBold(Host.OptionBool(QStringLiteral("IconFontBold")));
    label->setFont(f);
    label->setWordWrap(lines >= 2);
    SetControlTag(label, lines);
    label->setVisible(lines > 0);
    // The height of that many lines of text, compressed as the tiles will draw them.
    TQuilLabel probe;
    probe.setFont(f);
    probe.setWordWrap(lines >= 2);
    probe.SetVCompress(overlap ? Host.OptionInteger(QStringLiteral("ScreenVCompress")) : 0);
    QStringList words;
    for (int i = 0; i < lines; ++i)
        words << QStringLiteral("Caption");
    probe.setText(words.join(u'\r'));
    int textHeight = 0;
    if (lines > 0) {
        if (probe.VCompress() != 0) {
            QSize measured;
            probe.CompressedLines(pic->width(), &measured);
            textHeight = measured.height();
        } else
            textHeight = lines * QFontMetrics(f).height();
    }
    textHeight += 1;
    label->SetVCompress(probe.VCompress());
    const QRect p = pic->geometry();
    templ->setProperty("TextLines", lines);
    templ->setProperty("TextOverlap", overlap);
    templ->setProperty("TextHeight", textHeight);
    // Overlapping text is black over the white screen image, and the template is as tall as the
    // picture plus equal top and bottom margins. For example top 3 and height 66 give 72.
    // Otherwise the text is white below the picture and its height is added: 72 + 31 = 103.
    if (overlap) {
        label->setGeometry(p.left(), p.bottom() + 1 - textHeight, p.width(), textHeight);
        SetFontColor(label, clBlack);
        if (screen) {
            screen->setGeometry(label->geometry());
            screen->SetImage(iWhiteScreen);
            screen->setVisible(true);
        }
        templ->resize(templ->width(), 2 * p.top() + p.height());
    } else {
        const int left = frame ? frame->x() : 0;
        label->setGeometry(left, p.bottom() + 1, (p.left() - left) * 2 + p.width(), textHeight);
        SetFontColor(label, clWhite);
        if (screen)
            screen->setVisible(false);
        templ->resize(templ->width(), 2 * p.top() + p.height() + (lines > 0 ? textHeight : 0));
    }
    bpDragTemplateResize(templ);
    if (!andRefresh)
        return;
    // Existing rows are torn down without recycling before the pool is cleared, so no tile made
    // from the old geometry is reused; only visible panes are then rebuilt, inside one deferred
    // update.
    Host.DeferUpdate();
    const QList<QScrollArea *> panes =
        templ == bpDragTemplate ? QList<QScrollArea *>{sbPresentations, sbMovies, sbSequences} : QList<QScrollArea *>{sbPictures};
    for (QScrollArea *pane : panes)
        if (pane)
            TidySubPanels(templ, pane, false);
    ClearTemplateClones(templ);
    for (QScrollArea *pane : panes)
        if (pane && !pane->isHidden() && RebuildPane)
            RebuildPane(pane);
    Host.DeferUpdateEnd();
}

// ---- Colours ----------------------------------------------------------------------------------

namespace {

// Memoises by input colour in the map given; each public variant has its own map because each uses
// a different light and dark pair.
TColor Cached(std::unordered_map<TColor, TColor> &cache, TColor c, TColor light, TColor dark)
{
    const auto it = cache.find(c);
    if (it != cache.end())
        return it->second;
    const TColor r = ComputeContrastColor(c, light, dark);
    cache.emplace(c, r);
    return r;
}

} // namespace

// Light and dark are the same here, so the per-channel branch of ComputeContrastColor is used. The
// bool argument is ignored by all three variants.
TColor TTileLook::ContrastColor(TColor c, bool) { return Cached(dContrastColor, c, clBlack, clBlack); }
TColor TTileLook::ContrastColorBias(TColor c, bool) { return Cached(dContrastColorBias, c, kMarkerColor, clBlack); }
TColor TTileLook::ContrastColorBiasWhite(TColor c, bool) { return Cached(dContrastColorBiasWhite, c, clWhite, clBlack); }

// Without a container but with a current sequence, the current presentation pane is used. Without
// an explicit row, the row whose element is the current sequence becomes active; if several match,
// the last one does. All four panes are then highlighted.
void TTileLook::HighlightActiveItem(QScrollArea *aContainer, TDragPanel *aPanel, TXMLElement *xmlE)
{
    TXMLElement *current = CurrentSequence ? CurrentSequence() : nullptr;
    if (!aContainer && current && CurrentPresentationPane)
        aContainer = CurrentPresentationPane();
    if (!aContainer)
        return;
    const bool shade = Host.OptionBool(QStringLiteral("TextOnImageShadeScreen"));
    const bool movieOverlap = Option(Host, "TextOnMovieTextPosition") == QLatin1String("Overlap");
    const bool imageOverlap = Option(Host, "TextOnImageTextPosition") == QLatin1String("Overlap");
    TDragPanel *active = aPanel;
    if (!active && current)
        for (TDragPanel *row : MadePaneRows(aContainer))
            if (ControlElement(row) == current)
                active = row;
    HighlightItemsIn(sbMovies, active, xmlE, shade && movieOverlap, movieOverlap);
    HighlightItemsIn(sbPictures, active, xmlE, shade && imageOverlap, imageOverlap);
    HighlightItemsIn(sbSequences, active, xmlE, shade && movieOverlap, movieOverlap);
    HighlightItemsIn(sbPresentations, active, xmlE, shade && movieOverlap, imageOverlap);
}

// Tag 0 shapes other than the drop bar are filled with the colour, outlined in it when text
// overlaps and in black otherwise; tag 2 shapes show only on a search match. The label takes the
// white-biased contrast of the colour when not shaded, otherwise the contrast of the changed
// colour for changed items and black for the rest.
void TTileLook::HighlightTile(QWidget *tile, TColor colour, bool match, bool shadeOn, bool changed, bool overlap)
{
    for (QObject *o : tile->children()) {
        if (auto *s = qobject_cast<TQuilShape *>(o)) {
            if (ControlTag(s) == 0 && !s->objectName().endsWith(QLatin1String("sDropMarker")))
                SetShapeColor(s, colour, overlap ? colour : clBlack);
            else if (ControlTag(s) == 2)
                s->setVisible(match);
        } else if (auto *l = qobject_cast<TQuilLabel *>(o)) {
            SetFontColor(l, !shadeOn ? ContrastColorBiasWhite(colour) : changed ? ContrastColor(kChangedItemColor) : clBlack);
        } else if (auto *p = qobject_cast<TTilePicture *>(o)) {
            // The picture anchored left, right and bottom is the title screen; only a visible one
            // is repainted with the new or white screen image.
            if (!p->isHidden() && ControlAnchors(p) == (akLeft | akRight | akBottom))
                p->SetImage(shadeOn && changed ? iNewScreen : iWhiteScreen);
        }
    }
}

// Hidden panes are skipped. Rows without an element are left as they are; a tile is current only
// if its row is the active one and its element is xmlE. Priority is current, then changed, then
// moved, then black.
void TTileLook::HighlightItemsIn(QScrollArea *pane, TDragPanel *activeRow, TXMLElement *xmlE, bool shadeOn, bool overlap)
{
    if (!pane || pane->isHidden())
        return;
    // Rows made later are highlighted when they are made (their builder asks again).
    for (TDragPanel *row : MadePaneRows(pane)) {
        if (!ControlElement(row))
            continue;
        row->SetActive(row == activeRow);
        // Tiles still to come are highlighted when they are made (their builder asks again).
        const QList<QWidget *> children = row->MadeControls();
        for (qsizetype i = 1; i < children.size(); ++i) {
            TXMLElement *e = ControlElement(children[i]);
            if (!e)
                continue;
            const bool current = row->Active() && e == xmlE;
            const bool changed = IsYes(Host.Attribute(e, QStringLiteral("ISUPDATE")));
            const bool moved = IsYes(Host.Attribute(e, QStringLiteral("ISMOVED")));
            const bool match = SearchSelect && SearchSelect(e);
            const TColor colour = current ? kCurrentItemColor : changed ? kChangedItemColor : moved ? kMovedItemColor : clBlack;
            HighlightTile(children[i], colour, match, shadeOn, changed, overlap);
        }
    }
    // One repaint of the content widget covers every tile changed above.
    pane->widget() ? pane->widget()->update() : pane->update();
}

// ---- Markers ----------------------------------------------------------------------------------

void TTileLook::setMarkerShape(QWidget *tile, const QString &config)
{
    auto *deco = SubControl<TQuilShape>(tile, QStringLiteral("sDecoration"));
    if (!deco)
        return;
    deco->setVisible(!config.isEmpty());
    if (config.isEmpty())
        return;
    const TTileMarker m = ParseMarker(config);
    deco->SetShape(m.shape);
    SetShapeColor(deco, m.color, m.color);
    const QWidget *pic = GetSubControlByName(tile, QStringLiteral("iDrop"));
    const QRect p = pic ? pic->geometry() : tile->rect();
    const QSize s(p.width() / 4, p.height() / 4);
    if (m.corner == QLatin1String("TR")) {
        deco->setGeometry(QRect(QPoint(p.right() + 1 - s.width(), p.top()), s));
        SetControlAnchors(deco, akTop | akRight);
    } else if (m.corner == QLatin1String("BL")) {
        deco->setGeometry(QRect(QPoint(p.left(), p.bottom() + 1 - s.height()), s));
        SetControlAnchors(deco, akLeft | akBottom);
    } else if (m.corner == QLatin1String("BR")) {
        deco->setGeometry(QRect(QPoint(p.right() + 1 - s.width(), p.bottom() + 1 - s.height()), s));
        SetControlAnchors(deco, akRight | akBottom);
    } else {
        deco->setGeometry(QRect(p.topLeft(), s));
        SetControlAnchors(deco, akLeft | akTop);
    }
}

namespace {

struct TActionDef {
    const char *name;
    const char *caption;
    int group;
};
// Group 9 holds the shapes and group 8 the corners; each group number names one exclusive action
// group, so one shape and one corner can be checked at a time.
const TActionDef kShapeActions[] = {
    {"aShapeCircle", "Circle", 9},        {"aShapeSquare", "Square", 9},        {"aShapeNW", "NW Triangle", 9},
    {"aShapeSW", "SW Triangle", 9},       {"aShapeSE", "SE Triangle", 9},       {"aShapeNE", "NE Triangle", 9},
    {"aShapeTopLeft", "Top Left", 8},     {"aShapeTopRight", "Top Right", 8},   {"aShapeBottomRight", "Bottom Right", 8},
    {"aShapeBottomLeft", "Bottom Left", 8},
};

} // namespace

// Register actions take precedence; otherwise the menu is built if needed and searched by object
// name. Actions taken from the register are not children of the menu, so they can only be found
// here through FindAction.
QAction *TTileLook::Action(const QString &name)
{
    if (QAction *a = FindAction ? FindAction(name) : nullptr)
        return a;
    MakeMenu();
    return fMenu->findChild<QAction *>(name);
}

// Built once; later calls return at once. Actions are reused from the register when found and are
// otherwise owned by the menu, with grouped ones made checkable.
void TTileLook::MakeMenu()
{
    if (fMenu)
        return;
    fMenu = new QMenu;
    fMenu->setObjectName(QStringLiteral("pmContext"));
    // The register's actions when it has them; otherwise the menu's own.
    const auto get = [this](const char *name, const char *caption, int group) {
        const QString n = QString::fromLatin1(name);
        QAction *a = FindAction ? FindAction(n) : nullptr;
        if (!a) {
            a = new QAction(QString::fromLatin1(caption), fMenu);
            a->setObjectName(n);
            if (group) {
                const QString g = QStringLiteral("pmContextGroup%1").arg(group);
                auto *ag = fMenu->findChild<QActionGroup *>(g);
                if (!ag) {
                    ag = new QActionGroup(fMenu);
                    ag->setObjectName(g);
                }
                a->setCheckable(true);
                ag->addAction(a);
            }
        }
        fMenu->addAction(a);
        return a;
    };
    QAction *tag = get("aContextTagItem", "Tag item", 0);
    tag->setCheckable(true);
    Bind(tag, fMenu, [this] { aContextTagItemExecute(); });
    QAction *color = get("aContextSelectColor", "Color...", 0);
    Bind(color, fMenu, [this] { aContextSelectColorExecute(); });
    fMenu->addSeparator();
    // Starting at 9 means no extra separator comes before the first shape action, while one is
    // added where the corners begin.
    int lastGroup = 9;
    for (const TActionDef &d : kShapeActions) {
        if (d.group != lastGroup)
            fMenu->addSeparator();
        lastGroup = d.group;
        QAction *a = get(d.name, d.caption, d.group);
        Bind(a, fMenu, [this] { aShapeExecute(); });
    }
}

// A BindHandler that accepts the action takes over; otherwise the handler is connected to
// triggered and is disconnected by Qt when the context object is destroyed.
void TTileLook::Bind(QAction *action, QObject *context, std::function<void()> handler)
{
    if (BindHandler && BindHandler(action->objectName(), handler))
        return;
    QObject::connect(action, &QAction::triggered, context, std::move(handler));
}

// The template and each of its direct child widgets get a callback that turns on custom context
// menus. On request, the menu opens only when sDecorationContextPopup accepts the clicked widget,
// and its checks are synced first.
void TTileLook::BindContextMenu(QWidget *templ)
{
    QList<QWidget *> parts{templ};
    for (QObject *o : templ->children())
        if (o->isWidgetType())
            parts.append(static_cast<QWidget *>(o));
    for (QWidget *part : parts)
        BindTemplateHandler(part, [this](QWidget *w) {
            w->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(w, &QWidget::customContextMenuRequested, w, [this, w](const QPoint &pos) {
                if (!sDecorationContextPopup(w))
                    return;
                pmContextPopup();
                fMenu->popup(w->mapToGlobal(pos));
            });
        });
}

// Walks up to the nearest TQuilPanel, whose parent must be a row for an element named like the
// sequence tag, compared case-insensitively. Only then is that panel remembered as the target of
// later menu actions.
bool TTileLook::sDecorationContextPopup(QWidget *clicked)
{
    QWidget *panel = clicked;
    while (panel && !qobject_cast<TQuilPanel *>(panel))
        panel = panel->parentWidget();
    auto *row = panel ? qobject_cast<TDragPanel *>(panel->parentWidget()) : nullptr;
    const TXMLElement *group = row ? ControlElement(row) : nullptr;
    if (!group || group->Name().compare(Host.TagSequence(), Qt::CaseInsensitive) != 0)
        return false;
    fMenuPanel = panel;
    MakeMenu();
    return true;
}

// Syncs the menu with the target's decoration: tag checked when it is shown, colour taken from its
// brush, and shape matched, with any other shape shown as Circle.
void TTileLook::pmContextPopup()
{
    MakeMenu();
    if (!fMenuPanel)
        return;
    auto *deco = SubControl<TQuilShape>(fMenuPanel, QStringLiteral("sDecoration"));
    const QWidget *pic = GetSubControlByName(fMenuPanel, QStringLiteral("iDrop"));
    if (!deco || !pic)
        return;
    Action(QStringLiteral("aContextTagItem"))->setChecked(!deco->isHidden());
    fColorTag = FromQColor(deco->Brush().color());
    const char *shape = "aShapeCircle";
    switch (deco->Shape()) {
    case qstSquare: shape = "aShapeSquare"; break;
    case qstNWTriangle: shape = "aShapeNW"; break;
    case qstNETriangle: shape = "aShapeNE"; break;
    case qstSETriangle: shape = "aShapeSE"; break;
    case qstSWTriangle: shape = "aShapeSW"; break;
    default: break;
    }
    Action(QString::fromLatin1(shape))->setChecked(true);
    // The corner is read back from offsets against the picture: a y that differs means the bottom
    // edge and an x that differs means the right edge. A top-right marker therefore has only x
    // differing and checks Top Right.
    const bool top = deco->y() != pic->y(), left = deco->x() != pic->x();
    const char *corner = top && left ? "aShapeBottomRight" : top ? "aShapeBottomLeft" : left ? "aShapeTopRight" : "aShapeTopLeft";
    Action(QString::fromLatin1(corner))->setChecked(true);
}

// Rebuilds the marker string from the checked actions, falling back to TL and Circle when none is
// checked, and the last picked colour. When tagging is off the string is empty, so the MARKER
// attribute is cleared and the decoration hidden.
void TTileLook::updateMarker()
{
    if (!fMenuPanel)
        return;
    auto *deco = SubControl<TQuilShape>(fMenuPanel, QStringLiteral("sDecoration"));
    if (!deco)
        return;
    const bool on = Action(QStringLiteral("aContextTagItem"))->isChecked();
    deco->setVisible(on);
    QString text;
    if (on) {
        const auto checked = [this](const char *name) { return Action(QString::fromLatin1(name))->isChecked(); };
        const QString corner = checked("aShapeTopRight") ? QStringLiteral("TR")
                               : checked("aShapeBottomRight") ? QStringLiteral("BR")
                               : checked("aShapeBottomLeft") ? QStringLiteral("BL")
                                                             : QStringLiteral("TL");
        TQuilShapeType shape = qstCircle;
        if (checked("aShapeSquare"))
            shape = qstSquare;
        else if (checked("aShapeNW"))
            shape = qstNWTriangle;
        else if (checked("aShapeNE"))
            shape = qstNETriangle;
        else if (checked("aShapeSE"))
            shape = qstSETriangle;
        else if (checked("aShapeSW"))
            shape = qstSWTriangle;
        text = MarkerText(corner, fColorTag, shape);
    }
    if (TXMLElement *e = ControlElement(fMenuPanel))
        e->SetAttribute(QStringLiteral("MARKER"), text);
    setMarkerShape(fMenuPanel, text);
}

// The colour and marker change only when the picker is accepted.
void TTileLook::aContextSelectColorExecute()
{
    TColor c = fColorTag;
    if (cdMain && cdMain(c)) {
        fColorTag = c;
        updateMarker();
    }
}

// ---- Tidy-up ----------------------------------------------------------------------------------

void TTileLook::ReturnTile(QWidget *templ, QWidget *tile)
{
    for (TTilePicture *p : tile->findChildren<TTilePicture *>())
        p->Release();
    ClearElementHandles(tile);
    ReturnTemplateClone(templ, tile);
}

// All tiles are detached before any is returned.
void TTileLook::ReturnTiles(QWidget *templ, const QList<QWidget *> &tiles)
{
    DetachWidgets(tiles);
    for (QWidget *tile : tiles)
        ReturnTile(templ, tile);
}

// SetPendingTiles with zero clears tiles not yet made, so none appear on a row being torn down.
// Caption tiles are never pooled, and pooled tiles are returned before the row is deleted, because
// deleting the row also deletes its remaining children.
void TTileLook::TidysubPanel(QWidget *templ, TDragPanel *row, bool recycle)
{
    if (!row)
        return;
    row->DisableAlign();
    row->hide();
    // A widget leaving a window makes Qt walk that window's whole focus chain. A recycled row
    // leaves the window first, so that its pooled tiles then leave the row's short chain instead
    // of the window's long one. A row not recycled stays where it is: it is deleted with its
    // tiles and info area in one pass (a widget deleted in place leaves the chain at once), so
    // that tidying every pane (on closing, at 20,000 items) costs its widgets once, not its rows
    // times the window's widgets.
    if (recycle)
        row->setParent(nullptr);
    row->SetPendingTiles(0, {}, {});
    const QList<QWidget *> children = row->MadeControls();
    QWidget *info = row->InfoArea();
    QList<QWidget *> pooled;
    for (QWidget *tile : children) {
        if (tile == info)
            continue;
        for (TTilePicture *p : tile->findChildren<TTilePicture *>())
            p->Release();
        if (recycle && !tile->objectName().contains(QLatin1String("lCaption")))
            pooled.append(tile);
    }
    ReturnTiles(templ, pooled);
    if (info) {
        ClearElementHandles(info);
        // An info area that lost buttons (the search summary row frees them) is not pooled:
        // the next row would lack them.
        const auto widgets = [](const QWidget *w) {
            int n = 0;
            for (const QObject *o : w->children())
                n += o->isWidgetType() ? 1 : 0;
            return n;
        };
        if (recycle && pDragPanelInfo && widgets(info) == widgets(pDragPanelInfo))
            ReturnTemplateClone(pDragPanelInfo, info);
        else
            delete info;
    }
    delete row;
}

// Rows still to be built are dropped and their reserved room reset, so only existing rows are
// tidied, from the last back to the first, and the pane is restacked once at the end.
void TTileLook::TidySubPanels(QWidget *templ, QScrollArea *pane, bool recycle)
{
    if (!pane)
        return;
    if (LoggingOn())
        WriteLog(QStringLiteral("TidySubPanels ") + pane->objectName());
    DropPaneRows(pane);
    SetPaneRowsToCome(pane, 0);
    QList<TDragPanel *> rows = MadePaneRows(pane);
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        TidysubPanel(templ, rows[i], recycle);
    AlignPane(pane);
}

// ---- Diagnostics, transparency ----------------------------------------------------------------

void TTileLook::GetIconDebugInfo(TQuilPanel *sender)
{
    if (!sender)
        return;
    const QSize a = GetThumbnailXY(bpDragTemplate, lastThumbnailSize);
    const QSize b = GetThumbnailXY(bpDragTemplateImage, lastThumbnailSize);
    auto *label = bpDragTemplate ? SubControl<TQuilLabel>(bpDragTemplate, QStringLiteral("lDropTitle")) : nullptr;
    const QString icon = QStringLiteral("Icon: %1 x %2 (%3 x %4); Label: %5 x %6; Font: %7; Bold: %8; Compress: %9")
                             .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height())
                             .arg(label ? label->width() : 0).arg(label ? label->height() : 0)
                             .arg(label ? label->font().pointSize() : 0)
                             .arg(label && label->font().bold() ? QStringLiteral("Yes") : QStringLiteral("No"))
                             .arg(label ? label->VCompress() : 0);
    sender->SetCaption(icon);
    QString info;
    auto *row = qobject_cast<TDragPanel *>(sender->parentWidget());
    if (QWidget *area = row ? row->InfoArea() : nullptr) {
        auto *caption = SubControl<QLabel>(area, QStringLiteral("lCaption"));
        info = QStringLiteral("Info: %1 x %2; Label: %3 x %4; Font: %5")
                   .arg(area->width()).arg(area->height())
                   .arg(caption ? caption->width() : 0).arg(caption ? caption->height() : 0)
                   .arg(caption ? caption->font().pointSize() : 0);
        if (caption)
            caption->setText(info);
    }
    Host.SetClipboardText(icon + QStringLiteral("\r\n") + info);
}

// True makes each panel draw over the given parent's background and stop claiming to be opaque;
// false undoes both. Null panels are skipped, and each is repainted at once.
void TTileLook::setTransparency(const QList<TQuilPanel *> &panels, QWidget *parent, bool TorF)
{
    for (TQuilPanel *p : panels) {
        if (!p)
            continue;
        p->SetTransparencyParent(TorF ? parent : nullptr);
        p->SetParentBackground(TorF);
        p->SetisOpaque(!TorF);
        p->repaint();
    }
}
