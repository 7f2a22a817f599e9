/*
 * Shows the catalogue's feature sets in two ways: as a grid of picture tiles on the frame's
 * feature-set page, and as a named drop-down overlay in the corner of the presentation pane. It
 * also switches the current set. Bind wires everything together: one event filter watches the
 * page, the presentation pane and every tile; messages and a timer drive the overlay; and the
 * library refresh steps call the rebuild and the name display. bpFeatureSetEndDock clones one tile
 * per FEATURE element from the hidden template, bpFeatureSetResize places the tiles with
 * FeatureSetGrid, and pFeatureSetTemplateResize lays out each tile's parts. A tile click or a
 * drop-down change ends in selectFeatureSet, which points the presentation list at the set and
 * replaces the set's name elements with the real templates.
 */
#include "FeatureSets.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "AboutBox.h"
#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "ProductCatalogue.h"
#include "QuilDropdown.h"
#include "QuilLabel.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "QuilShape.h"
#include "Search.h"
#include "TemplateClones.h"
#include "TileLook.h"
#include "TileHost.h"
#include "UserData.h"
#include "FormHelpers.h"
#include "WinHelpers.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

const QString kTemplateName = QStringLiteral("pFeatureSetTemplate");
// The template's design: its offset inside a cell, and the name label's top.
constexpr int kTemplateOffset = 6;
// Used both as the name label's top inset and as its inset from the tile's right edge.
constexpr int kNameTop = 8;
// The hover colours of the name ($57CCFD and $00A0FF).
const QColor kNameHover(0xFD, 0xCC, 0x57);
const QColor kNameNormal(0xFF, 0xA0, 0x00);
// The set's name in the corner of the presentation pane reads over any picture: white on a dark
// band. See-through, the band is what lies behind darkened by three quarters (white behind
// becomes a grey of 63, a contrast of 10:1 with the text); drawn on its own, it is this colour.
constexpr unsigned kNameBandAlpha = 0xC0;
constexpr TColor kNameBand = 0x202020u;

// Only the first non-blank character counts, in either case: "True", "yes" and "1" are true, while
// an empty or blank text, "F" and "0" are false.
bool OptionTruth(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t[0].toUpper();
    return c == u'T' || c == u'Y' || c == u'1';
}

void PaintName(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

// ---- Grid and glow ------------------------------------------------------------------------------

TFeatureGrid FeatureSetGrid(const TFeatureGridInput &in)
{
    TFeatureGrid g;
    const int w = in.client.width(), h = in.client.height();
    if (in.hasColumnsOverride) {
        g.columns = in.columnsOverride;
    } else if (w > 0 && h > 0) {
        // Picks the column count as the square root of n divided by the pane's aspect ratio times
        // 1.33, rounded up by adding 0.999. For example, 6 sets in an 800 by 600 pane give sqrt(6
        // / 1.773) = 1.84, which rounds up to 2 columns.
        g.columns = int(std::trunc(std::sqrt(in.n / (1.33 * w / h)) + 0.999));
    }
    // The column count is kept between 1 and n: an override of 0 or a non-numeric one becomes 1,
    // and a count with no sets still gets one column.
    g.columns = std::clamp(g.columns, 1, std::max(1, in.n));
    // Rows are n divided by columns, rounded up: 7 sets in 3 columns take 3 rows.
    g.rows = std::max(1, int(std::trunc(double(in.n) / g.columns + 0.999)));
    // Integer division, so the remainder pixels stay unused at the right and bottom unless fillGap
    // stretches the last tiles over them.
    const int cellW = std::max(0, w - in.margins.left() - in.margins.right()) / g.columns;
    const int cellH =
        std::max(0, h - in.margins.top() - in.margins.bottom() - in.bottomBorderHeight) / g.rows;
    g.cell = QSize(std::max(0, cellW - in.offset.x()), std::max(0, cellH - in.offset.y()));
    const int right = w - in.margins.right();
    const int bottom = h - in.margins.bottom() - in.bottomBorderHeight;
    // For each column, the index of its lowest tile; for each row, the index of its rightmost
    // tile. fillGap stretches these tiles.
    std::vector<int> lastInColumn(size_t(g.columns), -1), lastInRow(size_t(g.rows), -1);
    std::vector<QPoint> cells;
    for (int i = 0; i < in.n; ++i) {
        // Across then down fills a row before the next one; down then across fills a column first.
        // With 2 columns and 3 rows, tile 3 sits at column 1, row 1 in the first order and at
        // column 1, row 0 in the second.
        const int col = in.acrossThenDown ? i % g.columns : i / g.rows;
        const int row = in.acrossThenDown ? i / g.columns : i % g.rows;
        cells.emplace_back(col, row);
        if (col < g.columns && (lastInColumn[size_t(col)] < 0 || cells[size_t(lastInColumn[size_t(col)])].y() < row))
            lastInColumn[size_t(col)] = i;
        if (row < g.rows && (lastInRow[size_t(row)] < 0 || cells[size_t(lastInRow[size_t(row)])].x() < col))
            lastInRow[size_t(row)] = i;
    }
    for (int i = 0; i < in.n; ++i) {
        const QPoint c = cells[size_t(i)];
        // The template's offset is left empty before each tile's top-left corner, and the tile is
        // smaller than its cell by that offset.
        QRect r(in.margins.left() + in.offset.x() + cellW * c.x(), in.margins.top() + in.offset.y() + cellH * c.y(),
                cellW - in.offset.x(), cellH - in.offset.y());
        // With 5 tiles in 2 columns filled across, tile 3 is the last of column 1 and stretches
        // down over the empty cell below it. Tile 4 is the only tile of the last row and stretches
        // to the right edge.
        if (in.fillGap) {
            if (c.x() < g.columns && lastInColumn[size_t(c.x())] == i)
                r.setBottom(bottom - 1);
            if (c.y() < g.rows && lastInRow[size_t(c.y())] == i)
                r.setRight(right - 1);
        }
        g.tiles.push_back(r);
    }
    return g;
}

QImage FeatureSetGlow(QSize size)
{
    // expandedTo ensures an empty size still gives a 1 by 1 image rather than a null one.
    QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // d is the distance to the nearest edge. The alpha falls from 255 at the edge to 25
            // nine pixels in; further inside, the image stays transparent.
            const int d = std::min({x, y, w - 1 - x, h - 1 - y});
            if (d < 10)
                line[x] = qRgba(253, 204, 87, (10 - d) * 255 / 10);
        }
    }
    return img;
}

QStringList FeatureSetNameLines(const QString &caption, const QFont &font, int width, int height)
{
    const QFontMetrics fm(font);
    const auto fits = [&](const QString &t) { return fm.horizontalAdvance(t) <= width; };
    QStringList lines;
    // Each newline starts a new paragraph. Words are packed greedily; a word too wide for any line
    // stands alone on its line and is elided afterwards.
    for (const QString &paragraph : caption.split(u'\n')) {
        QString line;
        // Runs of spaces collapse into one; a blank paragraph still adds one empty line.
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (line.isEmpty() || fits(longer)) {
                line = longer;
                continue;
            }
            lines << line;
            line = word;
        }
        lines << line;
    }
    for (QString &line : lines)
        line = fm.elidedText(line, Qt::ElideRight, std::max(0, width));
    // How many lines fit in height, at least one: a height of 40 with a line spacing of 15 keeps 2
    // lines.
    const int room = std::max(1, height / std::max(1, fm.lineSpacing()));
    if (lines.size() > room) {
        lines.resize(room);
        // The last line kept says that more follows.
        QString &last = lines.back();
        const QString ellipsis(QChar(0x2026));
        while (!last.isEmpty() && !fits(last + ellipsis))
            last.chop(1);
        // A line that elidedText already shortened loses its ellipsis before the closing one is
        // added, so it never ends with two.
        if (last.endsWith(ellipsis))
            last.chop(1);
        last = last.trimmed() + ellipsis;
    }
    return lines;
}

// ---- The area -----------------------------------------------------------------------------------

class TFeatureTileFilter : public QObject {
public:
    explicit TFeatureTileFilter(TFeatureSets &owner) : fOwner(owner) {}
    // Every event of the page, the presentation pane and each tile goes to TileEvent; returning
    // true there stops the event.
    bool eventFilter(QObject *watched, QEvent *e) override { return fOwner.TileEvent(watched, e); }

private:
    TFeatureSets &fOwner;
};

TFeatureSets::TFeatureSets(TfPlendo &form) : fForm(form)
{
    // Default hooks, replaced where other behaviour is wanted; with this default, the bottom
    // border takes no height from the grid.
    CheckSequenceInfoXML = [] { TfPlendo::Seam(QStringLiteral("CheckSequenceInfoXML")); };
    BottomSizeBorderHeight = [] { return 0; };
}

TFeatureSets::~TFeatureSets()
{
    // The filter is created without a parent in Bind, so only this delete frees it.
    delete fFilter;
}

TXMLElement *TFeatureSets::Features() const
{
    TUserData *data = fForm.UserData();
    return data ? data->FeaturesXML : nullptr;
}

QWidget *TFeatureSets::PresentationPane() const
{
    return fForm.Library().sbPresentations;
}

void TFeatureSets::Bind()
{
    // Needs the frame and the library to exist. The pane is set before the filter so that
    // TileEvent can tell the pane's events apart from the others.
    fPane = fForm.Frame().bpFeatureSet;
    fFilter = new TFeatureTileFilter(*this);
    fPane->installEventFilter(fFilter);
    PresentationPane()->installEventFilter(fFilter);
    fForm.Messages().Bind(WM_FEATURESETCHANGE, [this](const TMessageEvent &m) { WMFeatureSetChange(m); });
    fForm.Messages().Bind(WM_FEATURESETNAMEOVERLAY, [this](const TMessageEvent &m) { WMFeatureSetNameOverlay(m); });
    fForm.Timers().Bind(QStringLiteral("tFeatureSetName"), [this] { tFeatureSetNameTimer(); });
    TPaneRefresh::TSteps &steps = fForm.Library().Refresh.Steps;
    // The library refresh reaches the tile rebuild and the name display only through these two
    // steps.
    steps.RebuildFeatureSet = [this] { bpFeatureSetEndDock(); };
    steps.ShowFeatureSetName = [this] { ShowFeatureSetName(false); };
    MakeTemplate();
    MakeNameOverlay();
}

// ---- Selecting ----------------------------------------------------------------------------------

void TFeatureSets::selectFeatureSet(const QString &name)
{
    TUserData *data = fForm.UserData();
    TXMLElement *features = Features();
    if (!data || !features)
        return;
    TXMLElement *first = nullptr;
    TXMLElement *feature = nullptr;
    // Only FEATURE elements count, compared ignoring ASCII case. The first one is kept as the
    // fallback, and the first one whose NAME matches is chosen.
    for (TXMLElement *f : features->Elements()) {
        if (!AsciiEqualText(f->Name(), u"FEATURE"))
            continue;
        if (!first)
            first = f;
        if (!feature && !name.isEmpty() && f->GetAttribute(kName) == name)
            feature = f;
    }
    // With no FEATURE at all, nothing changes, not even the presentation list.
    if (!first)
        return;
    // 1
    data->PresentationsXML = nullptr;
    // An unknown name is stored for now; the call in step 2 replaces it with the first set's name.
    // For example, "X" is stored, then the call with an empty name stores the first set's NAME.
    fForm.Settings().currentFeatureSet = name.isEmpty() ? first->GetAttribute(kName) : name;
    if (LoggingOn())
        WriteLog(QStringLiteral("FeatureSet: ") + fForm.Settings().currentFeatureSet);
    AdjustFeatureSetName();
    // 2: an unknown name selects the first set.
    if (name.isEmpty())
        feature = first;
    if (!feature) {
        // This calls itself only once more, because an empty name always falls back to the first
        // set.
        selectFeatureSet(QString());
        return;
    }
    currentFeatureSetXML = feature;
    // 3
    QString last;
    // The sequence last shown comes from the set's matching element in the user notes; failing
    // that, it is the set's first child.
    if (data->userNotesXML)
        if (TXMLElement *overlay = TUserData::XMLFromParallel(data->userNotesXML, feature, true, 0))
            last = overlay->GetAttribute(QStringLiteral("SEQUENCE"));
    if (last.isEmpty() && feature->ElementCount() > 0)
        last = feature->Element(0)->GetAttribute(kName);
    // 4: the set lists the real templates. Only the FEATURE's own name elements are freed; a
    // real template listed by an earlier selection belongs to the presentation list.
    data->PresentationsXML = feature;
    TXMLElement *all = data->AllPresentationsXML;
    for (int i = 0; i < feature->ElementCount(); ++i) {
        TXMLElement *child = feature->Element(i);
        TXMLElement *real = nullptr;
        // Only a child the set owns is a name placeholder. A real template borrowed during an
        // earlier selection is owned by the presentation list and is kept as it is.
        if (all && child->Owner() == feature) {
            const QString childName = child->GetAttribute(kName);
            for (TXMLElement *p : all->Elements())
                if (AsciiEqualText(p->Name(), u"PRESENTATION") && p->GetAttribute(kName) == childName) {
                    real = p;
                    break;
                }
        }
        if (real) {
            // The placeholder's slot takes the same-named PRESENTATION, and the placeholder is
            // forgotten before it is freed. A placeholder with no matching template stays in the
            // set.
            feature->setElement(i, real);
            fForm.ForgetElement(child);
            delete child;
            child = real;
        }
        // If no child has that name, the field keeps its earlier value.
        if (child->GetAttribute(kName) == last)
            fForm.Elements().currentInfoSequenceXML = child;
    }
}

void TFeatureSets::WMFeatureSetChange(const TMessageEvent &)
{
    // An empty selection, or no drop-down at all, selects the first set.
    const QString selection = bddFeatureName ? bddFeatureName->Selected() : QString();
    if (LoggingOn())
        WriteLog(QStringLiteral("WM_FeatureSetChange:") + selection);
    selectFeatureSet(selection);
    fForm.SetPresInfo(fForm.Elements().currentInfoSequenceXML);
    fForm.Settings().currentPage = -1;
    fForm.UpdateSearchFoundCaption();
    if (CheckSequenceInfoXML)
        CheckSequenceInfoXML();
    // The current page is reset before the presentations view is shown.
    fForm.Actions().Execute(QStringLiteral("aViewPresentations"));
}

void TFeatureSets::iFeatureSetClick(QWidget *sender)
{
    QWidget *tile = sender;
    // Climbs to the pane's direct child, which is the tile. The set's name comes from the
    // picture's HelpKeyword, written by bpFeatureSetEndDock.
    while (tile && tile->parentWidget() != fPane)
        tile = tile->parentWidget();
    QWidget *picture = tile ? TilePart(tile, "iFeatureSet") : nullptr;
    if (!picture)
        return;
    selectFeatureSet(picture->property("HelpKeyword").toString());
    fForm.Settings().presentationMode = pmPresentations;
    fForm.UpdateSearchFoundCaption();
    fForm.AdjustMainArea(fForm.Frame().aViewFeatureSet);
    fForm.SetPresInfo(fForm.Elements().currentInfoSequenceXML);
}

// ---- Tiles --------------------------------------------------------------------------------------

QWidget *TFeatureSets::TilePart(QWidget *tile, const char *name)
{
    // A part is the tile's direct child named as the tile's name followed by the part's name; a
    // missing part gives null.
    return tile ? tile->findChild<QWidget *>(tile->objectName() + QLatin1String(name), Qt::FindDirectChildrenOnly)
                : nullptr;
}

std::vector<QPointer<QWidget>> TFeatureSets::Tiles() const
{
    // A copy; entries for tiles deleted elsewhere read as null.
    return fTiles;
}

void TFeatureSets::MakeTemplate()
{
    // Built once. The template is a hidden child of the form, and its position is the offset that
    // bpFeatureSetResize leaves before each tile in its cell.
    if (pFeatureSetTemplate)
        return;
    auto *t = new QWidget(&fForm);
    t->setObjectName(kTemplateName);
    t->setGeometry(kTemplateOffset, kTemplateOffset, 200, 150);
    t->hide();
    auto *picture = new QLabel(t);
    picture->setObjectName(QStringLiteral("iFeatureSet"));
    auto *back = new QLabel(t);
    back->setObjectName(QStringLiteral("iFeaturesetNameBack"));
    back->setAutoFillBackground(true);
    QPalette bp = back->palette();
    // A semi-transparent black backdrop for the name; TileHotArea counts it as part of what can be
    // clicked.
    bp.setColor(QPalette::Window, QColor(0, 0, 0, 160));
    back->setPalette(bp);
    auto *name = new QLabel(t);
    name->setObjectName(QStringLiteral("lFeaturesetName"));
    name->setTextFormat(Qt::PlainText); // names from content files are never markup
    name->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    name->move(0, kNameTop);
    PaintName(name, kNameNormal);
    auto *overlay = new QLabel(t);
    overlay->setObjectName(QStringLiteral("iFeatureSetOverlay"));
    overlay->hide();
    // A triangle in the tile's top-right corner, shown only on search hits.
    auto *marker = new TQuilShape(t);
    marker->setObjectName(QStringLiteral("bsSSearchMarker"));
    marker->SetShape(qstNETriangle);
    marker->SetBrush(QColor(0xFF, 0xC0, 0x00));
    marker->SetPen(QPen(Qt::NoPen));
    marker->resize(18, 18);
    marker->hide();
    pFeatureSetTemplate = t;
}

void TFeatureSets::bpFeatureSetEndDock()
{
    // Does nothing while the page is hidden; the page's Show event calls this again.
    if (!fPane || !fPane->isVisible())
        return;
    TXMLElement *features = Features();
    const bool searching = fForm.Library().Search.searchResults != nullptr;
    // i counts only FEATURE elements, so tile i always belongs to the i-th set.
    size_t i = 0;
    if (features) {
        for (TXMLElement *feature : features->Elements()) {
            if (!AsciiEqualText(feature->Name(), u"FEATURE"))
                continue;
            // Tiles are reused by position; a slot whose tile has been deleted gets a new clone.
            if (i >= fTiles.size() || !fTiles[i]) {
                QWidget *tile = CloneComponent(pFeatureSetTemplate, kTemplateName + u'_' + QString::number(i),
                                               QString(), fPane);
                // The tile itself takes the pointer and tells by its place whether it is over
                // the picture or the name: a tile stretched to the pane's edge is mostly empty.
                for (QWidget *w : tile->findChildren<QWidget *>())
                    w->setAttribute(Qt::WA_TransparentForMouseEvents);
                tile->setMouseTracking(true);
                tile->installEventFilter(fFilter);
                tile->show();
                if (i < fTiles.size())
                    fTiles[i] = tile;
                else
                    fTiles.emplace_back(tile);
            }
            QWidget *tile = fTiles[i];
            auto *name = qobject_cast<QLabel *>(TilePart(tile, "lFeaturesetName"));
            const QString found = feature->GetAttribute(QStringLiteral("FOUND"));
            // A FOUND value other than empty or "0" marks a hit, and that matters only while a
            // search has results.
            const bool hit = !found.isEmpty() && found != QLatin1String("0");
            QString caption = fForm.Library().Host() ? fForm.Library().Host()->Realize(QStringLiteral("DISPLAYNAME"), feature)
                                                     : feature->GetAttribute(QStringLiteral("DISPLAYNAME"));
            if (searching && hit)
                caption += QStringLiteral("\nFound: ") + found;
            if (name) {
                // Fitted to the tile by its layout.
                name->setProperty("caption", caption);
                name->setText(caption);
                name->adjustSize();
            }
            if (QWidget *marker = TilePart(tile, "bsSSearchMarker"))
                marker->setVisible(searching && hit);
            if (auto *picture = qobject_cast<QLabel *>(TilePart(tile, "iFeatureSet"))) {
                // The click reads this NAME to select the set.
                picture->setProperty("HelpKeyword", feature->GetAttribute(kName));
                QImage image;
                const QString preview = feature->GetAttribute(QStringLiteral("PREVIEW"));
                if (TImageCache *cache = fForm.Folders().ImageCache(); cache && !preview.isEmpty())
                    image = cache->GetImage(fForm.Folders().ExpandPath(CombinePath(fForm.Folders().basePath, preview)));
                picture->setProperty("previewImage", image);
            }
            // Clears any hover left on a reused tile. SetTileHover returns at once when the tile
            // is already off.
            SetTileHover(tile, false);
            if (QWidget *overlay = TilePart(tile, "iFeatureSetOverlay"))
                overlay->hide();
            ++i;
        }
    }
    // Surplus tiles go.
    while (fTiles.size() > i) {
        // Tiles are deleted from the back; a tile already gone reads as null, and deleting null
        // does nothing.
        delete fTiles.back().data();
        fTiles.pop_back();
    }
    bpFeatureSetResize();
}

void TFeatureSets::bpFeatureSetResize()
{
    if (!fPane)
        return;
    // The update deferral is paired with its end at the bottom of this method, around all the tile
    // moves.
    fForm.DeferUpdate();
    TFeatureGridInput in;
    in.n = int(fTiles.size());
    // The pane's full inner size with the margins added back; FeatureSetGrid takes them off again.
    in.client = fPane->contentsRect().size() + QSize(fPane->contentsMargins().left() + fPane->contentsMargins().right(),
                                                     fPane->contentsMargins().top() + fPane->contentsMargins().bottom());
    in.margins = fPane->contentsMargins();
    // A pane that does not start at its parent's left edge drops its left margin, and one that
    // does not reach the parent's bottom drops its bottom margin.
    if (fPane->x() > 0)
        in.margins.setLeft(0);
    if (QWidget *parent = fPane->parentWidget(); parent && fPane->geometry().bottom() < parent->height() - 1)
        in.margins.setBottom(0);
    TUserData *data = fForm.UserData();
    if (TXMLElement *product =
            data ? ProductCatalogue::CurrentProductXML(data->PlendoXML, fForm.Folders().CurrentProduct) : nullptr) {
        if (TXMLElement *columns = product->FirstElement(QStringLiteral("Columns"))) {
            in.hasColumnsOverride = true;
            // The current product's Columns element overrides the computed count. FILLGAP defaults
            // to true when missing, and a Value that is not a number reads as 0, which the grid
            // raises to 1.
            in.columnsOverride = columns->GetAttribute(QStringLiteral("Value")).toInt();
            const QString fill = columns->GetAttribute(QStringLiteral("FILLGAP"));
            in.fillGap = OptionTruth(fill.isEmpty() ? QStringLiteral("T") : fill);
        }
    }
    // Any value other than exactly "DownThenAcross", including none, fills across then down.
    in.acrossThenDown = fForm.odMain().GetStringValue(QStringLiteral("FeatureSetOrder")) != QLatin1String("DownThenAcross");
    in.offset = pFeatureSetTemplate ? pFeatureSetTemplate->pos() : QPoint();
    in.bottomBorderHeight = BottomSizeBorderHeight ? BottomSizeBorderHeight() : 0;
    const TFeatureGrid grid = FeatureSetGrid(in);
    for (size_t i = 0; i < fTiles.size(); ++i)
        if (QWidget *tile = fTiles[i]) {
            // grid.tiles holds one rectangle for each tile in the same order, and the cell size is
            // kept for laying out the tile's parts.
            tile->setGeometry(grid.tiles[i]);
            tile->setProperty("cellSize", grid.cell);
            pFeatureSetTemplateResize(tile);
        }
    fForm.DeferUpdateEnd();
}

void TFeatureSets::pFeatureSetTemplateResize(QWidget *tile)
{
    const QSize size = tile->size();
    // The hover frame glows round what the tile shows: a tile stretched to fill the pane's gap
    // is mostly empty below its picture.
    QRect shown(QPoint(0, 0), size);
    if (auto *picture = qobject_cast<QLabel *>(TilePart(tile, "iFeatureSet"))) {
        const QImage image = picture->property("previewImage").value<QImage>();
        if (!image.isNull() && !size.isEmpty()) {
            // The fitted picture sits at the tile's top-left corner, and what the tile shows is
            // the picture's size.
            const QPixmap fitted = FittedPixmap(image, size, picture->devicePixelRatioF());
            picture->setPixmap(fitted);
            picture->setGeometry(QRect(QPoint(0, 0), fitted.deviceIndependentSize().toSize()));
            shown = picture->geometry();
        } else {
            // Without a picture its place is the tile's cell, not the gap the tile fills.
            const QSize cell = tile->property("cellSize").toSize();
            picture->setPixmap(QPixmap());
            picture->setGeometry(QRect(QPoint(0, 0), cell.isValid() ? cell.boundedTo(size) : size));
            shown = picture->geometry();
        }
    }
    if (auto *overlay = qobject_cast<QLabel *>(TilePart(tile, "iFeatureSetOverlay"))) {
        // The glow is remade at the size of what the tile shows, so its edges frame the picture
        // rather than the stretched tile.
        overlay->setGeometry(shown);
        if (!shown.isEmpty())
            overlay->setPixmap(QPixmap::fromImage(FeatureSetGlow(shown.size())));
    }
    if (auto *name = qobject_cast<QLabel *>(TilePart(tile, "lFeaturesetName"))) {
        const int top = kNameTop;
        // A name wider than the tile wraps between words; it keeps to the top quarter of the
        // picture (at least a line), off the middle where a preview carries its own caption, and
        // ends in an ellipsis there (the tip shows it whole).
        const QString caption = name->property("caption").toString();
        // For example, with a shown height of 200 and a line spacing of 16, the band is 50 pixels,
        // which holds 3 lines.
        const int band = std::max(QFontMetrics(name->font()).lineSpacing(), shown.height() / 4);
        // The name leaves kNameTop free on both sides of the tile's width.
        const QString fitted = FeatureSetNameLines(caption, name->font(), size.width() - 2 * top, band).join(u'\n');
        name->setText(fitted);
        // The tip is set only when the name had to be shortened.
        tile->setToolTip(fitted == caption ? QString() : PlainToolTip(caption));
        name->adjustSize();
        // During hover the name stays one pixel down and right, and that shift survives being laid
        // out again.
        const int shift = name->property("hoverShift").toBool() ? 1 : 0;
        name->move(size.width() - name->width() - top + shift, top + shift);
        if (QWidget *back = TilePart(tile, "iFeaturesetNameBack"))
            back->setGeometry(name->geometry().translated(-shift, -shift).adjusted(-3, -3, 3, 3));
        name->raise();
    }
    if (QWidget *marker = TilePart(tile, "bsSSearchMarker")) {
        marker->move(size.width() - marker->width(), 0);
        marker->raise();
    }
}

void TFeatureSets::iFeatureSetMouseEnter(QWidget *tile)
{
    if (fForm.CommandLine().debugMode > 1)
        WriteLog(QStringLiteral("iFeatureSetMouseEnter A: ") + tile->objectName());
    if (QWidget *overlay = TilePart(tile, "iFeatureSetOverlay")) {
        overlay->show();
        overlay->raise();
    }
    if (auto *name = qobject_cast<QLabel *>(TilePart(tile, "lFeaturesetName"))) {
        // The property guard shifts the name only once, however many enters arrive.
        if (!name->property("hoverShift").toBool()) {
            name->move(name->pos() + QPoint(1, 1));
            name->setProperty("hoverShift", true);
        }
        PaintName(name, kNameHover);
        name->raise();
    }
    if (QWidget *marker = TilePart(tile, "bsSSearchMarker"))
        marker->raise();
    if (fForm.CommandLine().debugMode > 1)
        WriteLog(QStringLiteral("iFeatureSetMouseEnter B"));
}

void TFeatureSets::iFeatureSetMouseLeave(QWidget *tile)
{
    if (fForm.CommandLine().debugMode > 1)
        WriteLog(QStringLiteral("iFeatureSetMouseLeave A: ") + tile->objectName());
    if (QWidget *overlay = TilePart(tile, "iFeatureSetOverlay"))
        overlay->hide();
    if (auto *name = qobject_cast<QLabel *>(TilePart(tile, "lFeaturesetName"))) {
        // Moves the name back only if an enter shifted it, so the two stay paired.
        if (name->property("hoverShift").toBool()) {
            name->move(name->pos() - QPoint(1, 1));
            name->setProperty("hoverShift", false);
        }
        PaintName(name, kNameNormal);
    }
    if (fForm.CommandLine().debugMode > 1)
        WriteLog(QStringLiteral("iFeatureSetMouseLeave B"));
}

bool TFeatureSets::TileEvent(QObject *watched, QEvent *e)
{
    if (watched == fPane) {
        // Returning false lets the pane and the presentation pane handle their own events too.
        if (e->type() == QEvent::Resize)
            bpFeatureSetResize();
        else if (e->type() == QEvent::Show)
            bpFeatureSetEndDock();
        return false;
    }
    if (watched == PresentationPane()) {
        // The overlay is placed again only while it shows; a hidden one is placed when it is next
        // adjusted.
        if (e->type() == QEvent::Resize && pFeatureSetName && pFeatureSetName->isVisible())
            AdjustFeatureSetName();
        // A name that waited while another page showed restarts the timer when the pane shows
        // again.
        if (e->type() == QEvent::Show && fNameWaitsForPane) {
            fNameWaitsForPane = false;
            fForm.Timers().tFeatureSetName->start();
        }
        return false;
    }
    auto *tile = qobject_cast<QWidget *>(watched);
    // Only the tiles themselves; their parts ignore the mouse, so all pointer events arrive on the
    // tile.
    if (!tile || tile->parentWidget() != fPane)
        return false;
    switch (e->type()) {
    case QEvent::Enter: {
        const auto *enter = dynamic_cast<QEnterEvent *>(e);
        // Without a QEnterEvent, the cursor's current position on the tile stands in for the
        // event's position.
        const QPoint at = enter ? enter->position().toPoint() : tile->mapFromGlobal(QCursor::pos());
        SetTileHover(tile, TileHotArea(tile).contains(at));
        break;
    }
    case QEvent::MouseMove:
        SetTileHover(tile, TileHotArea(tile).contains(static_cast<QMouseEvent *>(e)->position().toPoint()));
        break;
    case QEvent::Leave:
        SetTileHover(tile, false);
        break;
    case QEvent::ToolTip:
        // The whole name of a shortened one, over the picture or the name only.
        if (!TileHotArea(tile).contains(static_cast<QHelpEvent *>(e)->pos())) {
            QToolTip::hideText();
            return true;
        }
        break;
    case QEvent::MouseButtonPress: {
        const auto *m = static_cast<QMouseEvent *>(e);
        // Presses of every button are stopped; only a left press records whether it landed on the
        // picture or the name.
        if (m->button() == Qt::LeftButton)
            tile->setProperty("pressedOnSet", TileHotArea(tile).contains(m->position().toPoint()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A click is a press and a release on the picture or the name, not in the empty part.
        const auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return true;
        const bool pressed = tile->property("pressedOnSet").toBool();
        tile->setProperty("pressedOnSet", false);
        // A press that started in the empty part, or a release outside the hot area, is no click.
        if (pressed && TileHotArea(tile).contains(m->position().toPoint()))
            iFeatureSetClick(tile);
        return true;
    }
    default:
        break;
    }
    return false;
}

QRegion TFeatureSets::TileHotArea(QWidget *tile)
{
    QRegion area;
    // The picture's rectangle plus the name backdrop when that is not hidden; neither one gives an
    // empty region.
    if (QWidget *picture = TilePart(tile, "iFeatureSet"))
        area += picture->geometry();
    if (QWidget *back = TilePart(tile, "iFeaturesetNameBack"); back && !back->isHidden())
        area += back->geometry();
    return area;
}

void TFeatureSets::SetTileHover(QWidget *tile, bool on)
{
    // Enter and leave handling runs only when the hover state actually changes.
    if (tile->property("hover").toBool() == on)
        return;
    tile->setProperty("hover", on);
    if (on) {
        tile->setCursor(Qt::PointingHandCursor);
        iFeatureSetMouseEnter(tile);
    } else {
        tile->unsetCursor();
        iFeatureSetMouseLeave(tile);
    }
}

// ---- Name overlay -------------------------------------------------------------------------------

void TFeatureSets::MakeNameOverlay()
{
    if (pFeatureSetName)
        return;
    // A hidden child of the presentation pane.
    auto *panel = new TQuilPanel(PresentationPane());
    panel->SetBevelOuter(bvNone);
    panel->SetShowCaption(false);
    pFeatureSetName = panel;
    pFeatureSetName->setObjectName(QStringLiteral("pFeatureSetName"));
    pFeatureSetName->hide();
    qibFeatureSet = new QLabel(pFeatureSetName);
    qibFeatureSet->setObjectName(QStringLiteral("qibFeatureSet"));
    QPixmap icon(20, 20);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kNameNormal);
        p.setPen(Qt::NoPen);
        // Four 7 by 7 squares in a two by two grid, at 2 and 11 on each axis.
        for (int k = 0; k < 4; ++k)
            p.drawRect(QRect(2 + (k % 2) * 9, 2 + (k / 2) * 9, 7, 7));
    }
    qibFeatureSet->setPixmap(icon);
    qibFeatureSet->resize(20, 20);
    bddFeatureName = new TQuilDropdown(pFeatureSetName);
    bddFeatureName->setObjectName(QStringLiteral("bddFeatureName"));
    panel->SetColor(kNameBand);
    bddFeatureName->SetColor(kNameBand);
    // A small arrow (as it shows, pointed at, pressed) beside the name tells that it opens a list.
    QImage arrows(3 * 12, 12, QImage::Format_ARGB32);
    arrows.fill(Qt::transparent);
    {
        QPainter p(&arrows);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor colours[] = {Qt::white, kNameHover, kNameNormal};
        for (int k = 0; k < 3; ++k) {
            p.setBrush(colours[k]);
            const QPointF corner(k * 12, 0);
            p.drawPolygon(QPolygonF({corner + QPointF(2, 4), corner + QPointF(10, 4), corner + QPointF(6, 9)}));
        }
    }
    bddFeatureName->SetdropdownImage(arrows);
    bddFeatureName->SetdropdownImageCount(3);
    QPalette text = bddFeatureName->lUnselected->palette();
    text.setColor(QPalette::WindowText, Qt::white);
    bddFeatureName->lUnselected->setPalette(text);
    // The change is posted rather than applied at once; WMFeatureSetChange reads the selection
    // when the message arrives. Choosing the set that is already current posts nothing.
    bddFeatureName->OnChange = [this](QObject *) {
        if (bddFeatureName->Selected() != fForm.Settings().currentFeatureSet)
            fForm.Messages().PostUnique(WM_FEATURESETCHANGE);
    };
}

void TFeatureSets::FreeTiles()
{
    for (const QPointer<QWidget> &tile : fTiles)
        delete tile.data();
    fTiles.clear();
}

void TFeatureSets::PlaceFeatureSetName()
{
    // Only the place: a set just chosen in the drop-down waits there for its message.
    const QScopedValueRollback keep(fKeepSelection, true);
    AdjustFeatureSetName();
}

void TFeatureSets::FeatureNameTransparency(bool on)
{
    if (!pFeatureSetName)
        return;
    auto *panel = qobject_cast<TQuilPanel *>(pFeatureSetName);
    // The panel's picture of what lies behind is darkened into the band.
    panel->SetTransparencyScreen(on ? kNameBandAlpha << 24 : 0u);
    TTileLook::setTransparency({panel}, fForm.Frame().bpGroupViewer, on);
    // The drop-down inside it paints no background of its own and lets the band show through: a
    // picture of its own, taken while the panel shows, would darken the band a second time.
    bddFeatureName->SetParentBackground(on);
    bddFeatureName->SetisOpaque(!on);
    bddFeatureName->update();
    // The page layout hides a see-through overlay while it switches and lets its timer show it.
    pFeatureSetName->setProperty("TransparencyParent", on);
}

void TFeatureSets::AdjustFeatureSetName()
{
    // Showing a see-through drop-down takes a picture of the group viewer, whose pending resizes
    // place the overlay again: that inner placing is this one.
    if (!pFeatureSetName || !bddFeatureName || fPlacingName)
        return;
    const QScopedValueRollback placing(fPlacingName, true);
    auto *pane = qobject_cast<QScrollArea *>(PresentationPane());
    // The right edge is moved left of the vertical scroll bar when that shows.
    int right = PresentationPane()->width();
    if (pane && pane->verticalScrollBar()->isVisible())
        right -= pane->verticalScrollBar()->width();
    const int iconW = qibFeatureSet->width();
    // With "Never", only the icon shows, padded by 4 pixels at the top right. Otherwise the
    // drop-down stands at the left, with the icon 8 pixels right of it. For example, a drop-down
    // 120 wide and an icon 20 wide give a panel 156 wide, with the icon at x 128.
    if (fForm.odMain().GetStringValue(QStringLiteral("FeatureSetName")) == QLatin1String("Never")) {
        bddFeatureName->hide();
        pFeatureSetName->resize(iconW + 8, qibFeatureSet->height() + 8);
        qibFeatureSet->move(4, 4);
        pFeatureSetName->move(right - pFeatureSetName->width(), 0);
    } else {
        TUserData *data = fForm.UserData();
        // Items are replaced only when they differ from the user data's list.
        if (data && bddFeatureName->items() != data->bddFeatureName)
            bddFeatureName->Setitems(data->bddFeatureName);
        // Skipped under fKeepSelection, so a choice waiting for its message is not overwritten.
        if (!fKeepSelection && bddFeatureName->Selected() != fForm.Settings().currentFeatureSet)
            bddFeatureName->SetSelected(fForm.Settings().currentFeatureSet);
        const int w = bddFeatureName->PreferredWidth(), h = bddFeatureName->PreferredHeight();
        bddFeatureName->setGeometry(0, 0, w, h);
        bddFeatureName->show();
        pFeatureSetName->resize(w + iconW + 16, std::max(h, qibFeatureSet->height()));
        qibFeatureSet->move(w + 8, (pFeatureSetName->height() - qibFeatureSet->height()) / 2);
        pFeatureSetName->move(right - pFeatureSetName->width(), 4);
    }
    pFeatureSetName->raise();
    // LParam 0 asks for a repaint once the timer is idle.
    fForm.Messages().PostUnique(WM_FEATURESETNAMEOVERLAY, 0, 0);
}

void TFeatureSets::ShowFeatureSetName(bool hide)
{
    if (!pFeatureSetName)
        return;
    if (hide) {
        // The panel is hidden only until the timer fires. The message posted here also just
        // restarts the running timer, and tFeatureSetNameTimer then shows the panel again if the
        // pane can take it.
        pFeatureSetName->hide();
        fNameWaitsForPane = false;
        fForm.Timers().tFeatureSetName->start();
        fForm.Messages().PostUnique(WM_FEATURESETNAMEOVERLAY, 0, 1);
    } else {
        // Asked while the main area defers its redraws (a page switch in progress), it comes with
        // the timer once they are back on, rather than never.
        fNameWaitsForPane = false;
        // Runs the timer's handler at once instead of waiting for the timer.
        tFeatureSetNameTimer();
    }
}

void TFeatureSets::ShowOverlayNow()
{
    // All three must hold: the pane shows, the catalogue has feature sets, and the main area
    // paints.
    if (PresentationPane()->isVisible() && Features() && fForm.Frame().pArea->updatesEnabled()) {
        pFeatureSetName->show();
        pFeatureSetName->raise();
    }
}

void TFeatureSets::WMFeatureSetNameOverlay(const TMessageEvent &message)
{
    QTimer *timer = fForm.Timers().tFeatureSetName;
    // While the timer runs, each message pushes it back, so the overlay appears only after a full
    // interval without messages.
    if (timer->isActive()) {
        timer->start();
        return;
    }
    if (message.LParam == 0 && pFeatureSetName && pFeatureSetName->isVisible()) {
        pFeatureSetName->repaint();
        if (bddFeatureName)
            bddFeatureName->repaint();
    }
}

void TFeatureSets::tFeatureSetNameTimer()
{
    QTimer *timer = fForm.Timers().tFeatureSetName;
    // Stopped first, so each case below decides whether it runs again; only deferred redraws
    // restart it at once.
    timer->stop();
    if (!pFeatureSetName)
        return;
    if (!PresentationPane()->isVisible())
        fNameWaitsForPane = true; // its show starts the timer again: no waking while another page shows
    else if (!Features())
        return; // a catalogue without feature sets has no name to show
    else if (!fForm.Frame().pArea->updatesEnabled())
        timer->start();
    else
        ShowOverlayNow();
}

void TFeatureSets::ForgetElement(const TXMLElementHolder *subtree)
{
    if (ElementInSubtree(currentFeatureSetXML, subtree))
        currentFeatureSetXML = nullptr;
    // A set lists real templates it does not own: drop the ones about to go.
    if (TXMLElement *features = Features())
        for (TXMLElement *feature : features->Elements())
            for (int k = feature->ElementCount() - 1; k >= 0; --k) {
                TXMLElement *child = feature->Element(k);
                if (child->Owner() != feature && ElementInSubtree(child, subtree))
                    feature->RemoveElement(child);
            }
}

void TFeatureSets::ReleaseTemplates()
{
    // Undoes the swap made by selectFeatureSet: each borrowed template is replaced, in its slot,
    // by a new NAME-only element the set owns. After this, no set points into the presentation
    // list.
    currentFeatureSetXML = nullptr;
    TXMLElement *features = Features();
    if (!features)
        return;
    for (TXMLElement *feature : features->Elements())
        for (int k = 0; k < feature->ElementCount(); ++k) {
            TXMLElement *child = feature->Element(k);
            if (child->Owner() == feature)
                continue;
            auto *own = new TXMLElement(child->Name());
            own->SetAttribute(kName, child->GetAttribute(kName));
            // Inserting before and then removing keeps the count, so k moves on to the next child.
            feature->InsertElementBefore(child, own);
            feature->RemoveElement(child);
        }
}
