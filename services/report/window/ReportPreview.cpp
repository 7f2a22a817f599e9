/*
 * Shows a prepared report's pages in a scrolling column and prints them. TReportPageView lays the
 * pages out from their millimetre sizes at the present zoom (Relayout fills fTops) and paints only
 * tiles: images of parts of pages that DrawNext has the report engine paint, one per event-loop
 * turn, whenever paintEvent finds a part in view without one. Any zoom change forgets every tile
 * and lays the column out again. TReportPreview puts the view under a toolbar that drives zoom and
 * navigation and mirrors the view's signals back into its controls. Printing turns the print
 * dialog's choices into a page list with PrintedPages and hands it to the report.
 */
#include "ReportPreview.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageRanges>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "GeneralLog.h"
#include "ReportEngine.h"

std::vector<int> PrintedPages(const QPrinter &printer, int pageCount, int currentPage)
{
    std::vector<int> range;
    // Takes a 1-based page and stores it 0-based; pages below 1 or past pageCount are dropped, so
    // a range such as 0-2 on a 5-page report yields only pages 1 and 2 (0 and 1 stored).
    auto add = [&](int page) { // 1-based
        if (page >= 1 && page <= pageCount)
            range.push_back(page - 1);
    };
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        if (!printer.pageRanges().isEmpty()) {
            // The inner loop also stops at pageCount, so a range reaching far past the end ends
            // there and does not run on to its own end.
            for (const QPageRanges::Range &r : printer.pageRanges().toRangeList())
                for (int page = r.from; page <= r.to && page <= pageCount; ++page)
                    add(page);
            break;
        }
        // An empty range list in PageRange mode prints the whole report, as AllPages does.
        [[fallthrough]]; // no range given: every page
    case QPrinter::AllPages:
    case QPrinter::Selection: // a report has no selection: the dialog does not offer it
        for (int page = 1; page <= pageCount; ++page)
            add(page);
        break;
    case QPrinter::CurrentPage:
        // currentPage is 0-based, as CurrentPage returns it; -1 (no pages) becomes 0 and is
        // dropped by add.
        add(currentPage + 1);
        break;
    }
    // Reversal comes before the copies are laid out, so with collation each copy runs last page
    // first.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(range.begin(), range.end());
    // A printer that makes copies itself is given one (a printing system's queue); a PDF file gets
    // every copy painted.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    // Example with range {0,1,2} and 2 copies: collated gives 0,1,2,0,1,2; not collated gives
    // 0,0,1,1,2,2.
    std::vector<int> pages;
    pages.reserve(range.size() * size_t(copies));
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            pages.insert(pages.end(), range.begin(), range.end());
    } else {
        for (int page : range)
            pages.insert(pages.end(), size_t(copies), page);
    }
    return pages;
}

namespace {

// Logical pixels between pages and around them.
constexpr int kGap = 12;
// Drawn pages out of view are kept for going back a few pages, within these; pages in view are
// always kept.
constexpr int kTilesOutOfView = 4;
// 32 MiB of tile images; tiles of pages in view are kept even when they exceed it.
constexpr qint64 kTileBudget = 32LL << 20;
// The zoom limits match the first and last steps closely enough that zooming in from 3 reaches 4
// and then stops.
constexpr double kMinZoom = 0.1, kMaxZoom = 4;
const double kZoomSteps[] = {0.125, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};

} // namespace

// The layout is made at once so that fTops and the scroll ranges are valid before the first paint
// or SetFit.
TReportPageView::TReportPageView(const TReport &report, QWidget *parent) : QAbstractScrollArea(parent), fReport(report)
{
    setObjectName(QStringLiteral("ReportPages"));
    // Always there, so that fitting the width never makes the bar come and go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills its whole rectangle itself, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    Relayout();
}

// The old tiles belong to the old pages, and a remembered current page may no longer exist.
void TReportPageView::Reload()
{
    Forget();
    fLastCurrent = -1;
    Relayout();
    viewport()->update();
}

// Screen pixels for one millimetre of paper: at 96 dpi and zoom 1 that is 96 / 25.4 ≈ 3.78.
double TReportPageView::PixelsPerMm() const
{
    return logicalDpiY() / 25.4 * fZoom;
}

// Lays the pages one under the other from their sizes in millimetres, each height rounded to whole
// pixels, so fTops stays ascending and every page starts on a pixel. Example at 96 dpi, zoom 1, A4
// (297 mm ≈ 1122.5 px, rounded to 1123): page 0 starts at 12, page 1 at 12 + 1123 + 12 = 1147.
void TReportPageView::Relayout()
{
    const int count = fReport.PreparedPageCount();
    const double perMm = PixelsPerMm();
    fTops.resize(size_t(count));
    double y = kGap, width = 0;
    for (int i = 0; i < count; ++i) {
        fTops[size_t(i)] = y;
        const QSizeF mm = fReport.PreparedPageSize(i);
        y += std::round(mm.height() * perMm) + kGap;
        width = std::max(width, std::round(mm.width() * perMm));
    }
    fHeight = y;
    fWidth = width + 2 * kGap;
    const QSize view = viewport()->size();
    // The scroll range is what the column exceeds the viewport by; a column shorter than the view
    // gives 0, no scrolling.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(fHeight)) - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(std::max(1, view.height() / 20));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(fWidth)) - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(std::max(1, view.width() / 20));
}

QRectF TReportPageView::PageRect(int index) const
{
    const QSizeF mm = fReport.PreparedPageSize(index);
    const double perMm = PixelsPerMm();
    const double w = std::round(mm.width() * perMm), h = std::round(mm.height() * perMm);
    // A column narrower than the viewport is widened to it, so pages are centred in the view
    // rather than pushed to its left edge.
    const double column = std::max(fWidth, double(viewport()->width()));
    return QRectF(std::round((column - w) / 2), fTops[size_t(index)], w, h);
}

QRect TReportPageView::VisibleColumn() const
{
    // The viewport's rectangle in column coordinates, taken from the two scroll values.
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

// Returns the first and last page index touching the column; {0, -1} for no pages makes every
// caller's loop run zero times.
std::pair<int, int> TReportPageView::PagesIn(const QRect &column) const
{
    if (fTops.empty())
        return {0, -1};
    // upper_bound finds the first page starting below the column's top, so the one before it is
    // the last page starting at or above that top.
    auto it = std::upper_bound(fTops.begin(), fTops.end(), double(column.top()));
    int first = std::max(0, int(it - fTops.begin()) - 1);
    int last = first;
    while (last + 1 < int(fTops.size()) && fTops[size_t(last + 1)] <= column.bottom())
        ++last;
    // When the top of the view falls in the gap after that page, the next page is the first one
    // really in view.
    if (PageRect(first).bottom() < column.top() && first < last)
        ++first;
    return {first, last};
}

// What is in view of the page, in the page's own logical pixels (empty when none is).
QRect TReportPageView::NeededPart(int index) const
{
    const QRectF page = PageRect(index);
    const QRectF shown = page.intersected(QRectF(VisibleColumn()));
    if (shown.isEmpty())
        return {};
    // Aligned outward to whole pixels, then clipped to the page so rounding never asks for pixels
    // outside it.
    return shown.translated(-page.topLeft()).toAlignedRect().intersected(QRect(QPoint(0, 0), page.size().toSize()));
}

const TReportPageView::TTile *TReportPageView::TileFor(int index, const QRect &part) const
{
    // A tile serves only when it covers the whole part needed, not just some of it.
    for (const TTile &t : fTiles)
        if (t.page == index && t.part.contains(part))
            return &t;
    return nullptr;
}

bool TReportPageView::PageShown(int index) const
{
    if (index < 0 || index >= int(fTops.size()))
        return false;
    const QRect part = NeededPart(index);
    return !part.isEmpty() && TileFor(index, part);
}

qint64 TReportPageView::HeldBytes() const
{
    qint64 bytes = 0;
    for (const TTile &t : fTiles)
        bytes += t.image.sizeInBytes();
    return bytes;
}

// Tiles are painted at one zoom only, so every zoom or layout change must call this before
// painting again.
void TReportPageView::Forget()
{
    fTiles.clear();
}

void TReportPageView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // The whole rectangle is painted here, as WA_OpaquePaintEvent requires.
    p.fillRect(event->rect(), palette().color(QPalette::Dark));
    const QRect column = VisibleColumn();
    const auto [first, last] = PagesIn(column);
    bool missing = false;
    for (int i = first; i <= last; ++i) {
        const QRectF page = PageRect(i).translated(-QPointF(column.topLeft()));
        p.fillRect(page.translated(3, 3), palette().color(QPalette::Shadow));
        // The page shows white until its tiles arrive, so scrolling fast shows blank pages instead
        // of waiting.
        p.fillRect(page, Qt::white);
        // What is drawn of the page so far; the rest is drawn next.
        for (const TTile &t : fTiles)
            if (t.page == i)
                p.drawImage(QRectF(page.topLeft() + QPointF(t.part.topLeft()), QSizeF(t.part.size())), t.image);
        const QRect part = NeededPart(i);
        // Any page in view without a covering tile asks for one more drawing turn.
        if (!part.isEmpty() && !TileFor(i, part))
            missing = true;
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(Qt::NoBrush);
        p.drawRect(page.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    if (missing)
        ScheduleDrawing();
}

void TReportPageView::ScheduleDrawing()
{
    // One queued timer at a time, however many paint events come before it runs.
    if (fScheduled)
        return;
    fScheduled = true;
    // One page each turn of the event loop: scrolling past pages does not wait for them.
    QTimer::singleShot(0, this, [this] { DrawNext(); });
}

void TReportPageView::DrawNext()
{
    // Cleared first so that a later paint can queue the next turn; a turn that draws nothing
    // leaves no timer behind.
    fScheduled = false;
    const QRect column = VisibleColumn();
    const auto [first, last] = PagesIn(column);
    int page = -1;
    QRect part;
    // The current page first, then the others in view.
    std::vector<int> order;
    const int current = CurrentPage();
    if (current >= first && current <= last)
        order.push_back(current);
    for (int i = first; i <= last; ++i)
        if (i != current)
            order.push_back(i);
    for (int i : order) {
        part = NeededPart(i);
        if (!part.isEmpty() && !TileFor(i, part)) {
            page = i;
            break;
        }
    }
    // Every page in view is drawn already: nothing more to queue.
    if (page < 0)
        return;
    // The part in view and a view's height (and width) around it, so that scrolling a little
    // shows what is drawn already; at most zooms that is the whole page.
    const QRect whole(QPoint(0, 0), PageRect(page).size().toSize());
    // Example: a 900×700 view needing part (0,400,900,700) of a 900×1300 page widens to
    // (-900,-300,2700,2100) and is clipped to the whole page, 900×1300.
    part = part.adjusted(-column.width(), -column.height(), column.width(), column.height()).intersected(whole);
    const double ratio = devicePixelRatioF();
    // The image holds device pixels, so on a 2× screen a 900×1300 part becomes 1800×2600.
    QImage image(QSize(int(std::ceil(part.width() * ratio)), int(std::ceil(part.height() * ratio))), QImage::Format_RGB32);
    // A size the image cannot be made at leaves no tile; the next paint finds the part missing and
    // tries again.
    if (image.isNull())
        return;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Moves the page so the part's top-left corner lands on the image's origin.
        painter.translate(-part.x() * ratio, -part.y() * ratio);
        // The engine gets the resolution in device pixels, so text and pictures are made for the
        // screen they appear on.
        fReport.PaintPage(painter, page, logicalDpiY() * fZoom * ratio);
    }
    image.setDevicePixelRatio(ratio);
    ++fDrawn;
    // Parts this one covers go; then the oldest out of view, while more
    // than a few are out of view or they hold more than the budget.
    std::erase_if(fTiles, [&](const TTile &t) { return t.page == page && part.contains(t.part); });
    fTiles.push_back({page, part, std::move(image)});
    qint64 bytes = HeldBytes();
    int outOfView = 0;
    for (const TTile &t : fTiles)
        outOfView += t.page < first || t.page > last;
    // Only tiles of pages outside first..last are removed; once none of those is left the loop
    // ends even when the bytes are still over budget.
    for (auto it = fTiles.begin(); (bytes > kTileBudget || outOfView > kTilesOutOfView) && it != fTiles.end();) {
        if (it->page >= first && it->page <= last) {
            ++it;
            continue;
        }
        bytes -= it->image.sizeInBytes();
        --outOfView;
        it = fTiles.erase(it);
    }
    viewport()->update();
}

void TReportPageView::SetZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // An unchanged zoom keeps its tiles; a second SetFit with the same size costs nothing.
    if (zoom == fZoom)
        return;
    // The same place of the same page stays at the view's top.
    const int page = CurrentPage();
    double within = 0;
    if (page >= 0) {
        const QRectF r = PageRect(page);
        // The view's top as a fraction of the current page: view at 500, page top 400 and height
        // 1000 give 0.1; at double zoom that page starts at 800 and is 2000 high, so the view
        // moves to 1000.
        within = r.height() > 0 ? (verticalScrollBar()->value() - r.top()) / r.height() : 0;
    }
    fZoom = zoom;
    Forget();
    Relayout();
    if (page >= 0) {
        const QRectF r = PageRect(page);
        verticalScrollBar()->setValue(int(std::round(r.top() + within * r.height())));
    }
    viewport()->update();
    emit ZoomChanged(fZoom);
}

// The fit is kept even when it cannot be applied now (no pages), so resizeEvent applies it later.
void TReportPageView::SetFit(TFit fit)
{
    fFit = fit;
    if (fit == TFit::None || fTops.empty())
        return;
    double widest = 0, tallest = 0;
    for (int i = 0; i < int(fTops.size()); ++i) {
        widest = std::max(widest, fReport.PreparedPageSize(i).width());
        tallest = std::max(tallest, fReport.PreparedPageSize(i).height());
    }
    const double perMm = logicalDpiY() / 25.4;
    const QSize view = viewport()->size();
    // Computed at zoom 1 from the widest page, leaving a gap on both sides: a 770 px wide view and
    // a 210 mm page at 96 dpi (≈793.7 px) give (770 − 24) / 793.7 ≈ 0.94.
    double zoom = (view.width() - 2.0 * kGap) / (widest * perMm);
    if (fit == TFit::Page)
        zoom = std::min(zoom, (view.height() - 2.0 * kGap) / (tallest * perMm));
    // A viewport smaller than the gaps gives zoom 0 or less, which is skipped.
    if (zoom > 0)
        SetZoom(zoom);
}

// The page last chosen by ShowPage or by scrolling; 0 before either has happened, -1 only for a
// report without pages.
int TReportPageView::CurrentPage() const
{
    if (fTops.empty())
        return -1;
    if (fLastCurrent >= 0 && fLastCurrent < int(fTops.size()))
        return fLastCurrent;
    return 0;
}

void TReportPageView::ShowPage(int index)
{
    if (fTops.empty())
        return;
    index = std::clamp(index, 0, int(fTops.size()) - 1);
    // Setting the scroll value calls scrollContentsBy, which may pick another page as current;
    // setting the index before and again after keeps the page asked for.
    fLastCurrent = index;
    // Half a gap above the page stays visible, so its top edge and shadow show.
    verticalScrollBar()->setValue(int(PageRect(index).top()) - kGap / 2);
    fLastCurrent = index;
    viewport()->update();
    emit CurrentPageChanged(index);
}

// Overridden without the base class's viewport scroll: the whole viewport is repainted from the
// new scroll values instead.
void TReportPageView::scrollContentsBy(int, int)
{
    // Scrolled by the user: the current page is the one most in view.
    const QRect column = VisibleColumn();
    const auto [first, last] = PagesIn(column);
    int best = -1;
    double most = -1;
    for (int i = first; i <= last; ++i) {
        const double shown = PageRect(i).intersected(QRectF(column)).height();
        // A page must show over half a pixel more to win, so equal showings go to the earlier
        // page.
        if (shown > most + 0.5) {
            most = shown;
            best = i;
        }
    }
    // A page put at the top stays current while the view shows it whole (the last pages of a
    // report cannot come to the top).
    if (fLastCurrent >= first && fLastCurrent <= last &&
        PageRect(fLastCurrent).intersected(QRectF(column)).height() >= std::min(most, PageRect(fLastCurrent).height()) - 0.5)
        best = fLastCurrent;
    if (best >= 0 && best != fLastCurrent) {
        fLastCurrent = best;
        emit CurrentPageChanged(best);
    }
    viewport()->update();
}

void TReportPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The new viewport size changes the centring column and the scroll ranges, and a kept fit
    // needs a new zoom.
    Relayout();
    if (fFit != TFit::None)
        SetFit(fFit);
}

void TReportPageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        ShowPage(0);
        return;
    case Qt::Key_End:
        ShowPage(int(fTops.size()) - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TReportPageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A zoom by hand ends the fit, so the next resize does not undo it.
        fFit = TFit::None;
        // Each notch multiplies by 1.25 or 0.8, which undo each other; SetZoom clamps the result
        // to 0.1..4.
        SetZoom(fZoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

namespace {

QIcon PreviewIcon(const char *theme, const char *file)
{
    // Qt's print support carries the preview's own pictures.
    return QIcon::fromTheme(QString::fromLatin1(theme),
                            QIcon(QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QLatin1String(file))));
}

// One decimal place at most: 0.125 becomes "12.5%", 1 becomes "100%".
QString PercentText(double zoom)
{
    return QString::number(std::round(zoom * 1000) / 10) + u'%';
}

} // namespace

TReportPreview::TReportPreview(TReport &report, const QString &title, QWidget *parent) : QDialog(parent), fReport(report)
{
    setWindowTitle(title);
    fPrinter.setDocName(title);
    fPrinter.setCreator(QStringLiteral("Plendo"));
    // Default hosts run the dialogs modally; Failed stays empty, so failures are only logged
    // unless the owner sets it.
    Host.ShowPrintDialog = [](QPrintDialog &dialog) { return dialog.exec() == QDialog::Accepted; };
    Host.ShowPageSetup = [](QPageSetupDialog &dialog) { return dialog.exec() == QDialog::Accepted; };

    fView = new TReportPageView(report, this);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbPreview"));
    auto action = [&](const char *name, const QString &text, const QIcon &icon, const QKeySequence &key) {
        auto *a = new QAction(icon, text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        bar->addAction(a);
        return a;
    };
    aFitWidth = action("aFitWidth", QStringLiteral("Fit width"), PreviewIcon("zoom-fit-width", "zoom-fit-width"), {});
    aFitPage = action("aFitPage", QStringLiteral("Fit page"), PreviewIcon("zoom-fit-best", "zoom-fit-page"), {});
    cbZoom = new QComboBox(bar);
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    cbZoom->setEditable(true);
    cbZoom->setInsertPolicy(QComboBox::NoInsert);
    for (double z : kZoomSteps)
        cbZoom->addItem(PercentText(z));
    cbZoom->setMinimumContentsLength(6);
    bar->addWidget(cbZoom);
    aZoomIn = action("aZoomIn", QStringLiteral("Zoom in"), PreviewIcon("zoom-in", "zoom-in"), QKeySequence::ZoomIn);
    aZoomOut = action("aZoomOut", QStringLiteral("Zoom out"), PreviewIcon("zoom-out", "zoom-out"), QKeySequence::ZoomOut);
    bar->addSeparator();
    aFirst = action("aFirst", QStringLiteral("First page"), PreviewIcon("go-first", "go-first"), {});
    aPrevious = action("aPrevious", QStringLiteral("Previous page"), PreviewIcon("go-previous", "go-previous"), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    ePage = new QLineEdit(bar);
    ePage->setObjectName(QStringLiteral("ePage"));
    ePage->setAlignment(Qt::AlignRight);
    ePage->setMaximumWidth(ePage->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    bar->addWidget(ePage);
    lPages = new QLabel(bar);
    lPages->setObjectName(QStringLiteral("lPages"));
    bar->addWidget(lPages);
    aNext = action("aNext", QStringLiteral("Next page"), PreviewIcon("go-next", "go-next"), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    aLast = action("aLast", QStringLiteral("Last page"), PreviewIcon("go-last", "go-last"), {});
    bar->addSeparator();
    aPageSetup = action("aPageSetup", QStringLiteral("Page setup"), PreviewIcon("document-page-setup", "page-setup"), {});
    aPrint = action("aPrint", QStringLiteral("Print"), PreviewIcon("document-print", "printer"), QKeySequence::Print);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(fView, 1);

    const int pages = report.PreparedPageCount();
    // The validator accepts 1..pages, and at least 1 for a report without pages so that its range
    // stays valid.
    ePage->setValidator(new QIntValidator(1, std::max(1, pages), ePage));
    lPages->setText(QStringLiteral(" / %1 ").arg(pages));
    connect(aFitWidth, &QAction::triggered, this, [this] { fView->SetFit(TReportPageView::TFit::Width); });
    connect(aFitPage, &QAction::triggered, this, [this] { fView->SetFit(TReportPageView::TFit::Page); });
    // Moves to the next listed step past the present zoom, or to the limit when none is past it:
    // from 1.1 in goes to 1.25; from 4 in stays at 4. The 1e-6 keeps a zoom already on a step from
    // choosing that same step.
    auto step = [this](bool in) {
        const double z = fView->Zoom();
        double next = in ? kMaxZoom : kMinZoom;
        for (double s : kZoomSteps)
            if (in ? s > z + 1e-6 && s < next : s < z - 1e-6 && s > next)
                next = s;
        fView->SetFit(TReportPageView::TFit::None);
        fView->SetZoom(next);
    };
    connect(aZoomIn, &QAction::triggered, this, [step] { step(true); });
    connect(aZoomOut, &QAction::triggered, this, [step] { step(false); });
    // Accepts "150", "150%" or " 150 % " as 1.5; text that is not a positive number changes
    // nothing and the box shows the present zoom again.
    auto typedZoom = [this] {
        QString text = cbZoom->currentText().trimmed();
        text.remove(u'%');
        bool ok = false;
        const double percent = text.toDouble(&ok);
        if (ok && percent > 0) {
            fView->SetFit(TReportPageView::TFit::None);
            fView->SetZoom(percent / 100);
        }
        ShowZoom(fView->Zoom());
    };
    connect(cbZoom, &QComboBox::textActivated, this, typedZoom);
    connect(aFirst, &QAction::triggered, this, [this] { fView->ShowPage(0); });
    connect(aPrevious, &QAction::triggered, this, [this] { fView->ShowPage(fView->CurrentPage() - 1); });
    connect(aNext, &QAction::triggered, this, [this] { fView->ShowPage(fView->CurrentPage() + 1); });
    connect(aLast, &QAction::triggered, this, [this] { fView->ShowPage(fReport.PreparedPageCount() - 1); });
    connect(ePage, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const int page = ePage->text().toInt(&ok);
        if (ok)
            fView->ShowPage(page - 1);
        // Rewrites the box with the real current page, so text that was not accepted, or a page
        // the view clamped, is replaced.
        ShowCurrent(fView->CurrentPage());
    });
    connect(aPageSetup, &QAction::triggered, this, [this] { PageSetup(); });
    connect(aPrint, &QAction::triggered, this, [this] { PrintReport(); });
    connect(fView, &TReportPageView::CurrentPageChanged, this, [this](int index) { ShowCurrent(index); });
    connect(fView, &TReportPageView::ZoomChanged, this, [this](double zoom) { ShowZoom(zoom); });

    // About a page wide and most of the screen high.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // 8.5 inches of paper plus 80 pixels for the frame and scroll bar, within the screen's free
    // width.
    resize(std::min(room.width(), int(logicalDpiX() * 8.5 + 80)), room.height() * 5 / 6);
    ShowCurrent(0);
    ShowZoom(fView->Zoom());
    fView->setFocus();
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::ShowCurrent(int index)
{
    const int pages = fReport.PreparedPageCount();
    // An empty report (index -1) still shows page 1.
    ePage->setText(QString::number(std::max(0, index) + 1));
    aFirst->setEnabled(index > 0);
    aPrevious->setEnabled(index > 0);
    aNext->setEnabled(index + 1 < pages);
    aLast->setEnabled(index + 1 < pages);
}

void TReportPreview::ShowZoom(double zoom)
{
    cbZoom->setEditText(PercentText(zoom));
}

// The dialog's result is not checked: whatever it leaves in fPrinter is what PrintReport's dialog
// starts from.
void TReportPreview::PageSetup()
{
    QPageSetupDialog dialog(&fPrinter, this);
    // The pages keep the report's own size and margins; what the printer offers beside (its paper
    // tray, pages on a sheet) is kept for printing.
    if (Host.ShowPageSetup)
        Host.ShowPageSetup(dialog);
}

bool TReportPreview::PrintReport()
{
    fPrintError.clear();
    const int pages = fReport.PreparedPageCount();
    if (pages <= 0)
        return false;
    QPrintDialog dialog(&fPrinter, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pages);
    // Taken before the dialog, which may change what the view shows behind it.
    const int current = fView->CurrentPage();
    if (!Host.ShowPrintDialog || !Host.ShowPrintDialog(dialog))
        return false;
    // The print dialog has already set range, order and copies on fPrinter; PrintedPages reads
    // them from there.
    const std::vector<int> order = PrintedPages(fPrinter, pages, current);
    if (order.empty())
        fPrintError = QStringLiteral("The pages chosen are not in the report.");
    else if (!fReport.Print(fPrinter, order))
        fPrintError = fPrinter.outputFormat() == QPrinter::PdfFormat && !fPrinter.outputFileName().isEmpty()
                          ? QStringLiteral("The report could not be printed to %1.").arg(fPrinter.outputFileName())
                          : QStringLiteral("The report could not be printed.");
    if (fPrintError.isEmpty()) {
        WriteLog(QStringLiteral("Report printed: %1 pages").arg(order.size()));
        return true;
    }
    WriteLog(QStringLiteral("Report not printed: ") + fPrintError);
    // Failed may be empty; fPrintError still holds the reason for PrintError.
    if (Host.Failed)
        Host.Failed(fPrintError);
    return false;
}
