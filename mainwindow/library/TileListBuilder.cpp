#include "TileListBuilder.h"

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "PathTemplates.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "QuilShape.h"
#include "TemplateClones.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "XML.h"
#include "FormHelpers.h"

const QStringList kPictureExtensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                     QStringLiteral(".bmp")};

TSearchState::TSearchState() = default;
TSearchState::~TSearchState() = default;

namespace {

void Trace(ITileHost &host, const QString &line)
{
    if (LoggingOn() && host.DebugLevel() > 1)
        WriteLog(line);
}

TColor PaneColor(const QScrollArea *sb)
{
    return FromQColor(sb->palette().color(QPalette::Window));
}

void SetShape(TQuilShape *s, TColor c)
{
    if (!s)
        return;
    const QColor q = ToQColor(c);
    if (s->Brush().style() != Qt::SolidPattern || s->Brush().color() != q)
        s->SetBrush(QBrush(q));
    if (s->Pen().color() != q)
        s->SetPen(QPen(q));
}

TColor ShapeColor(const TQuilShape *s)
{
    return s ? FromQColor(s->Brush().color()) : clBlack;
}

// A placeholder with a caption takes the row's height: its caption, wrapped within its width,
// stands where its alignment puts it (centred for the blank row), and ends in an ellipsis when
// the row cannot hold it all.
int PlaceholderHeight(const TQuilPanel *p, int room)
{
    return p->Caption().isEmpty() ? p->height() : std::max(0, room);
}

void FitPlaceholder(TDragPanel *row, bool trace)
{
    const QList<QWidget *> c = row->MadeControls();
    if (c.size() < 2 || !row->InfoArea())
        return;
    const int width = std::max(0, row->width() - row->InfoArea()->width() - 10);
    auto *placeholder = qobject_cast<TQuilPanel *>(c[1]);
    c[1]->resize(width, placeholder ? PlaceholderHeight(placeholder, row->InnerRect().height()) : c[1]->height());
    // The lines as drawn (a diagnostic log at debug level 2).
    if (trace && LoggingOn() && placeholder && !placeholder->Caption().isEmpty())
        WriteLog(QStringLiteral("Placeholder ") + row->objectName() + QStringLiteral(": ") +
                 placeholder->CaptionLines().join(QStringLiteral(" | ")));
}

// Widens a row's second child (the placeholder) to the row (ResizeNewSequence) and runs the
// placeholder's double click (GetIconDebugInfo).
class TRowEvents : public QObject {
public:
    TRowEvents(ITileHost &host, TDragPanel *row) : QObject(row), fRow(row), fTrace(host.DebugLevel() > 1)
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && fRow->property("ResizeNewSequence").toBool())
            FitPlaceholder(fRow, fTrace);
        return false;
    }

private:
    TDragPanel *fRow;
    bool fTrace;
};

class TDoubleClick : public QObject {
public:
    TDoubleClick(QWidget *w, std::function<void()> run) : QObject(w), fRun(std::move(run)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonDblClick)
            fRun();
        return false;
    }

private:
    std::function<void()> fRun;
};

// Holds a pane's stacking for the build; any error lets it go again.
class TPaneHold {
public:
    explicit TPaneHold(QScrollArea *sb) : fPane(sb) { DisablePaneAlign(sb); }
    ~TPaneHold() { EnablePaneAlign(fPane); }
    TPaneHold(const TPaneHold &) = delete;
    TPaneHold &operator=(const TPaneHold &) = delete;

private:
    QScrollArea *fPane;
};

// The album's pictures by FILENAME: a folder of thousands would otherwise search the album once
// per file.
QHash<QString, TXMLElement *> KnownPictures(const TXMLElement *group)
{
    QHash<QString, TXMLElement *> known;
    for (TXMLElement *child : group->Elements())
        if (child->Name().compare(QLatin1String("Image"), Qt::CaseInsensitive) == 0) {
            const QString file = child->GetAttribute(QStringLiteral("FILENAME"));
            if (!known.contains(file))
                known.insert(file, child);
        }
    return known;
}

bool IsPictureName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && kPictureExtensions.contains(name.mid(dot).toLower());
}

// Logs a picture file that an album leaves out, once a run.
void LogLeftOut(const QString &diskFolder, const QString &loggable, const QString &why)
{
    static QSet<QString> logged;
    const QString line = QStringLiteral("Picture left out of the album ") + diskFolder + QStringLiteral(": \"") + loggable +
                         QStringLiteral("\" (") + why + QStringLiteral(")");
    if (!logged.contains(line)) {
        logged.insert(line);
        WriteLog(line);
    }
}

// The picture files of an album folder (on disk): files only, hidden ones left out, as a folder
// search for them finds them. The listing gives each entry's kind, so no file is looked at on its
// own; sorted as the search sorts (by name, case ignored) only when asked.
// A name that stored data cannot hold as it is (a "\", a line break; bytes that are no UTF-8,
// which Qt's listing leaves out by itself) would name another file there, or none: such a picture
// is left out, and the log says which.
QStringList FolderPictureNames(const QString &diskFolder, QDir::SortFlags sort)
{
    QStringList names = QDir(diskFolder).entryList(QDir::Files | QDir::NoDotAndDotDot, sort);
    names.removeIf([&diskFolder](const QString &name) {
        if (!IsPictureName(name))
            return true;
        const QString problem = StoredNameProblem(name);
        if (problem.isEmpty())
            return false;
        LogLeftOut(diskFolder, LoggableName(name), problem);
        return true;
    });
    // Only the log tells of these: the folder is read again only for it.
    if (LoggingOn())
        for (const QString &name : UndecodableNames(diskFolder))
            if (IsPictureName(name))
                LogLeftOut(diskFolder, name, QStringLiteral("the name is no UTF-8 text"));
    return names;
}

// Whether items are the pictures of folder named names, each once (in any order): then an album
// row stays as it is, none of its tiles touched.
bool HoldsFolderPictures(const QList<TXMLElement *> &items, const QString &folder, const QStringList &names)
{
    if (items.size() != names.size())
        return false;
    QSet<QString> paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths.insert(CombinePath(folder, name));
    for (const TXMLElement *item : items)
        if (!item || !paths.remove(item->GetAttribute(QStringLiteral("FILENAME"))))
            return false;
    return true;
}

// How long a turn of the event loop builds tiles still to come.
constexpr int kFillTurnMs = 12;


// A row whose tiles were left half built (a tile that could not be made ended the fill): the next
// walk over it rebuilds them whatever it finds.
constexpr char kTilesPending[] = "TilesPending";

// The builders alive, for FinishPaneFill.
std::vector<TTileListBuilder *> &Builders()
{
    static std::vector<TTileListBuilder *> builders;
    return builders;
}

} // namespace

// What a refresh's tiles share.
struct TTileListBuilder::TFill {
    QPointer<QScrollArea> sb;
    QPointer<QWidget> templ;
    QPointer<const QLabel> templateTitle;
    QString typeName, basePath;
    QSize requestSize, tileSize;
    bool shade = false, noWait = false, searching = false;
    TSearchMode searchMode = smNoSearch;
};

// A row's items and the tiles to show them: tiles[k] (while there) is reused for items[k];
// items from next on have no tile yet.
struct TTileListBuilder::TRowFill {
    std::shared_ptr<TFill> fill;
    QPointer<TDragPanel> row;
    QList<TXMLElement *> items;
    QList<QPointer<QWidget>> tiles;
    int next = 0;
    TColor rowColor = clBlack;
    QPointer<TQuilShape> nameBack;
    QPointer<TQuilLabel> orderLabel;
    bool rowShown = true;
};

// A refresh's walk over its groups, kept while rows are still to come.
struct TTileListBuilder::TRows {
    std::shared_ptr<TFill> fill; // its pane and template too
    TXMLElement *xmlL = nullptr;
    QString tag1, tag2;
    QList<TColor> colors;
    bool isFinal = true, significant = false, hideOnly = true;
    QStringList markers;
    int cols = 1;
    int tileBudget = 0;
    int groupCount = 0;
    TXMLElement *group = nullptr; // the next group (none: all made)
    bool summary = false;
    int row = 0; // its row
    bool busy = false; // being filled (a reader of the pane's rows meanwhile waits for nothing)
};

bool TTileListBuilder::TileShown(const TFill &f, bool rowShown, const TXMLElement *item)
{
    // Searching shows the hits, or every tile of a shown row with smSearchRow.
    if (!f.searching)
        return true;
    return (f.searchMode == smSearchRow && rowShown) || SearchSelect(item);
}

TTileListBuilder::TTileListBuilder(ITileHost &host, TTileLook &look, TSearchState &search)
    : Host(host), Look(look), Search(search)
{
    Builders().push_back(this);
}

TTileListBuilder::~TTileListBuilder()
{
    // The rows outlive the builder: none may call on it for its tiles.
    for (const auto &job : fJobs)
        if (job->row)
            job->row->SetPendingTiles(0, {}, {});
    std::erase(Builders(), this);
}

bool TTileListBuilder::Reaches(const TRowFill &job, TReach reach) const
{
    if (reach == TReach::All)
        return true;
    const QScrollArea *sb = job.fill->sb;
    const TDragPanel *row = job.row;
    if (!sb || !row || row->isHidden() || !sb->viewport()->isVisible())
        return false;
    const int top = sb->widget() ? -sb->widget()->y() : 0;
    const int height = sb->viewport()->height();
    const int margin = reach == TReach::Near ? height : 0;
    return row->y() < top + height + margin && row->y() + row->height() > top - margin;
}

bool TTileListBuilder::Filling(const QScrollArea *pane) const
{
    for (const auto &job : fJobs)
        if (job->row && (!pane || job->fill->sb == pane) && Reaches(*job, TReach::Near))
            return true;
    return false;
}

bool TTileListBuilder::TilesToCome(const QScrollArea *pane) const
{
    for (const auto &job : fJobs)
        if (job->row && (!pane || job->fill->sb == pane))
            return true;
    return false;
}

void TTileListBuilder::FinishFill(const QScrollArea *pane)
{
    FinishRows(pane);
    if (TilesToCome(pane))
        RunFill(-1, pane, TReach::All);
}

void FinishPaneFill(const QScrollArea *pane)
{
    for (TTileListBuilder *b : std::vector<TTileListBuilder *>(Builders()))
        b->FinishFill(pane);
}

void FinishPaneRows(const QScrollArea *pane)
{
    for (TTileListBuilder *b : Builders())
        if (b->RowsToCome(pane))
            b->FinishRows(pane);
}

void DropPaneRows(const QScrollArea *pane)
{
    for (TTileListBuilder *b : Builders())
        b->DropRows(pane);
}

void TTileListBuilder::RowsMayWait(QScrollArea *pane)
{
    if (pane && !fRowsMayWait.contains(pane))
        fRowsMayWait.append(pane);
}

std::shared_ptr<TTileListBuilder::TRows> TTileListBuilder::RowsOf(const QScrollArea *pane) const
{
    for (const auto &r : fRows)
        if (r->fill->sb == pane)
            return r;
    return nullptr;
}

bool TTileListBuilder::RowsToCome(const QScrollArea *pane) const
{
    if (!pane)
        return !fRows.empty();
    return RowsOf(pane) != nullptr;
}

void TTileListBuilder::FinishRows(const QScrollArea *pane)
{
    if (RowsToCome(pane)) {
        RunRows(pane, -1);
        ScheduleFill(); // the pane's owner hears of the rows in the next turn
    }
}

void TTileListBuilder::DropRows(const QScrollArea *pane)
{
    std::erase_if(fRows, [pane](const std::shared_ptr<TRows> &r) { return !r->fill->sb || r->fill->sb == pane; });
}

int TTileListBuilder::ViewBottom(const QScrollArea *sb)
{
    return sb->verticalScrollBar()->value() + 2 * sb->viewport()->height();
}

void TTileListBuilder::RunRows(const QScrollArea *pane, int until)
{
    for (const std::shared_ptr<TRows> &r : std::vector<std::shared_ptr<TRows>>(fRows)) {
        if (pane && r->fill->sb != pane)
            continue;
        if (r->busy || !RowsOf(r->fill->sb))
            continue; // being filled, or dropped by what an earlier pane's rows ran
        QPointer<QScrollArea> sb = r->fill->sb;
        if (!sb || !r->fill->templ) {
            std::erase(fRows, r);
            continue;
        }
        const bool running = std::exchange(fRunning, true);
        const int from = r->row;
        {
            TPaneHold hold(sb);
            r->busy = true;
            // Rows shown in a window on screen each ask for their part to be painted again:
            // the pane's content is painted once after the turn instead (unless someone else
            // holds its painting).
            QWidget *content = PaneContent(sb);
            const bool holdPaint = !content->testAttribute(Qt::WA_ForceUpdatesDisabled);
            if (holdPaint)
                content->setUpdatesEnabled(false);
            try {
                FillRows(*r, until);
            } catch (const std::exception &e) {
                // A row that cannot be made ends its refresh there, as one in one go would.
                LogFillEnded(e);
                r->group = nullptr;
            }
            r->busy = false;
            if (holdPaint)
                content->setUpdatesEnabled(true);
            if (!r->group)
                std::erase(fRows, r);
            EndRows(*r);
        }
        if (sb) {
            if (r->row != from || !r->group)
                Look.LayoutPane(sb, r->fill->templ);
            if (!fReport.contains(sb))
                fReport.append(sb);
        }
        fRunning = running;
        if (!r->group && sb && RowsDone)
            RowsDone(sb);
    }
}

void TTileListBuilder::ForgetPending(const TXMLElementHolder *subtree)
{
    if (!subtree)
        return;
    // Rows still to come walk their list's groups: those of a list the subtree holds or is part
    // of are made before it goes, and then forgotten as the made ones are.
    for (const std::shared_ptr<TRows> &r : std::vector<std::shared_ptr<TRows>>(fRows))
        if (r->fill->sb && r->xmlL && (r->xmlL->OwnedBy(subtree) || subtree->OwnedBy(r->xmlL)))
            FinishRows(r->fill->sb);
    QList<QPointer<TDragPanel>> rows;
    for (const auto &job : fJobs) {
        if (!job->row)
            continue;
        bool hit = false;
        for (int k = job->next; k < job->items.size() && !hit; ++k)
            hit = ElementInSubtree(job->items[k], subtree);
        if (!hit)
            continue;
        // Built now and then forgotten as the built tiles are: the pane ends as a refresh in
        // one go followed by this would leave it.
        rows.append(job->row);
        const std::shared_ptr<TRowFill> keep = job;
        MakeTiles(*job, -1, {});
    }
    for (const QPointer<TDragPanel> &row : rows)
        if (row) {
            row->setProperty(kTilesPending, QVariant());
            ForgetElementHandles(row, subtree);
        }
    if (!rows.isEmpty())
        RunFill(0, nullptr, TReach::Near); // drops the finished jobs, aligns, reports
}

std::shared_ptr<TTileListBuilder::TRowFill> TTileListBuilder::JobOf(const TDragPanel *row) const
{
    for (const auto &job : fJobs)
        if (job->row == row)
            return job;
    return nullptr;
}

QSize TTileListBuilder::TileSize(const TDragPanel &row, const TFill &f)
{
    // The size the look gave the row's tiles to come since the refresh (a new thumbnail size)
    // holds over the refresh's own.
    return row.TilesToCome() && row.PendingTileSize().isValid() ? row.PendingTileSize() : f.tileSize;
}

void TTileListBuilder::ShowPending(TRowFill &job)
{
    TDragPanel *row = job.row;
    if (!row)
        return;
    if (job.next >= job.items.size()) {
        row->SetPendingTiles(0, {}, {});
        return;
    }
    int shown = 0;
    for (int k = job.next; k < job.items.size(); ++k)
        shown += TileShown(*job.fill, job.rowShown, job.items[k]) ? 1 : 0;
    row->SetPendingTiles(shown, TileSize(*row, *job.fill), [this, r = QPointer<TDragPanel>(row)] {
        if (r)
            MakeRowNow(r);
    });
}

void TTileListBuilder::MakeRowNow(TDragPanel *row)
{
    const std::shared_ptr<TRowFill> job = JobOf(row);
    if (!job) {
        row->SetPendingTiles(0, {}, {});
        return;
    }
    const bool running = std::exchange(fRunning, true);
    QPointer<QScrollArea> sb = job->fill->sb;
    if (sb)
        DisablePaneAlign(sb);
    try {
        MakeTiles(*job, -1, {});
        row->setProperty(kTilesPending, QVariant());
    } catch (const std::exception &e) {
        // As in a fill's turn: the row stays marked for the next refresh.
        LogFillEnded(e);
        row->setProperty(kTilesPending, true);
        row->SetPendingTiles(0, {}, {});
    }
    std::erase(fJobs, job);
    if (sb) {
        EnablePaneAlign(sb);
        if (!fReport.contains(sb))
            fReport.append(sb);
    }
    fRunning = running;
    // The pane's owner hears of the new tiles in the next turn, not inside whoever asked.
    ScheduleFill();
}

bool TTileListBuilder::MakeTiles(TRowFill &job, int ms, const QElapsedTimer &clock)
{
    {
        TDragPanelAlignHold rowHold(job.row);
        while (job.next < job.items.size()) {
            FillTile(job, job.next);
            ++job.next;
            if (ms >= 0 && clock.elapsed() >= ms)
                break;
        }
        ShowPending(job);
    }
    return job.next >= job.items.size();
}

void TTileListBuilder::LogFillEnded(const std::exception &e)
{
    WriteLog(QStringLiteral("RefreshGenericList (tiles to come, ended: %1): %2")
                 .arg(QString::fromUtf8(typeid(e).name()), QString::fromUtf8(e.what())));
}

void TTileListBuilder::RunFill(int ms, const QScrollArea *pane, TReach reach)
{
    QElapsedTimer clock;
    clock.start();
    const bool running = std::exchange(fRunning, true);
    std::vector<QPointer<QScrollArea>> held;
    const auto hold = [&](QScrollArea *sb) {
        for (const auto &h : held)
            if (h == sb)
                return;
        DisablePaneAlign(sb);
        held.emplace_back(sb);
    };
    try {
        for (size_t k = 0; k < fJobs.size();) {
            const std::shared_ptr<TRowFill> job = fJobs[k];
            QScrollArea *sb = job->fill->sb;
            if (!job->row || !sb) {
                if (job->row)
                    job->row->SetPendingTiles(0, {}, {});
                fJobs.erase(fJobs.begin() + qsizetype(k));
                continue;
            }
            // A job that is done (its last tiles made for a freed element) only goes.
            const bool done = job->next >= job->items.size();
            if (!done && ((pane && sb != pane) || !Reaches(*job, reach))) {
                ++k;
                continue;
            }
            hold(sb);
            if (!fReport.contains(sb))
                fReport.append(sb);
            if (!MakeTiles(*job, ms, clock))
                break; // out of time
            job->row->setProperty(kTilesPending, QVariant());
            fJobs.erase(fJobs.begin() + qsizetype(k));
        }
    } catch (const std::exception &e) {
        // A tile that cannot be made ends this fill; its rows stay marked for the next refresh.
        LogFillEnded(e);
        std::erase_if(fJobs, [pane](const std::shared_ptr<TRowFill> &job) {
            if (pane && job->fill->sb != pane)
                return false;
            if (job->row) {
                job->row->setProperty(kTilesPending, true);
                job->row->SetPendingTiles(0, {}, {});
            }
            return true;
        });
    }
    for (const auto &sb : held)
        if (sb) {
            EnablePaneAlign(sb);
            AlignPane(sb);
        }
    fRunning = running;
    if (Filling())
        ScheduleFill();
    // Each pane whose tiles near the view are all made now hears of it once.
    QList<QPointer<QScrollArea>> report;
    for (qsizetype k = 0; k < fReport.size();) {
        if (!fReport[k] || !Filling(fReport[k])) {
            if (fReport[k])
                report.append(fReport[k]);
            fReport.removeAt(k);
        } else
            ++k;
    }
    for (const auto &sb : report)
        if (sb && FillDone)
            FillDone(sb);
}

void TTileListBuilder::ScheduleFill()
{
    if (!fTurn) {
        fTurn = std::make_unique<QTimer>();
        fTurn->setSingleShot(true);
        fTurn->setInterval(0);
        QObject::connect(fTurn.get(), &QTimer::timeout, fTurn.get(), [this] {
            // Rows to come that a pane moved during a refresh or a fill brought into view.
            for (const std::shared_ptr<TRows> &r : std::vector<std::shared_ptr<TRows>>(fRows))
                if (r->fill->sb && !fRunning)
                    RunRows(r->fill->sb, ViewBottom(r->fill->sb));
            RunFill(kFillTurnMs, nullptr, TReach::Near);
        });
    }
    fTurn->start();
}

namespace {

// Tells the builder of a pane's viewport shown or sized.
class TViewportWatch : public QObject {
public:
    explicit TViewportWatch(std::function<void(QScrollArea *)> moved) : fMoved(std::move(moved)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show || e->type() == QEvent::Resize)
            if (auto *sb = qobject_cast<QScrollArea *>(watched->parent()))
                fMoved(sb);
        return false;
    }

private:
    std::function<void(QScrollArea *)> fMoved;
};

} // namespace

void TTileListBuilder::WatchPane(QScrollArea *sb)
{
    fWatched.removeAll(nullptr);
    if (fWatched.contains(sb))
        return;
    fWatched.append(sb);
    if (!fWatcher)
        fWatcher = std::make_unique<TViewportWatch>([this](QScrollArea *pane) { PaneMoved(pane); });
    sb->viewport()->installEventFilter(fWatcher.get());
    QObject::connect(sb->verticalScrollBar(), &QScrollBar::valueChanged, fWatcher.get(),
                     [this, pane = QPointer<QScrollArea>(sb)] {
                         if (pane)
                             PaneMoved(pane);
                     });
}

void TTileListBuilder::PaneMoved(QScrollArea *sb)
{
    const bool rows = RowsToCome(sb);
    if (!rows && !TilesToCome(sb))
        return;
    // Inside a refresh or a fill the next turn sees to it.
    if (fRunning) {
        if (Filling(sb) || rows)
            ScheduleFill();
        return;
    }
    // The rows in view now, with their tiles, before they are painted; those near them in the
    // next turns.
    if (rows)
        RunRows(sb, ViewBottom(sb));
    RunFill(-1, sb, TReach::InView);
}

bool TTileListBuilder::SearchSelect(const TXMLElement *element)
{
    const TXMLElement *results = Search.searchResults.get();
    if (!results || !element)
        return false;
    if (results != fResultsSeen || results->ElementCount() != fResultsCount ||
        Search.resultsGeneration != fResultsGeneration) {
        fResults.clear();
        for (const TXMLElement *e : results->Elements())
            fResults.insert(e);
        fResultsSeen = results;
        fResultsCount = results->ElementCount();
        fResultsGeneration = Search.resultsGeneration;
    }
    if (Host.IsLibrarySection(element->Owner()))
        return fResults.contains(element);
    const TXMLElement *catalogue = Host.CatalogueElement(element);
    return (catalogue && fResults.contains(catalogue)) || fResults.contains(element);
}

QString TTileListBuilder::HiddenOf(const TXMLElement *item)
{
    const QString own = item->GetAttribute(QStringLiteral("Hidden"));
    if (!own.isEmpty())
        return own;
    // A user's picture with no mark of its own (one an imported presentation wrote into a hidden
    // album's folder): its album decides, as it does for the picture shown.
    if (!item->GetAttribute(QStringLiteral("FILENAME")).isEmpty())
        return Host.PictureHidden(item) ? QStringLiteral("Y") : QString();
    // The catalogue's own attribute, not the inherited one: its list names the hidden picture's
    // file under the same name.
    const TXMLElement *catalogue = Host.CatalogueElement(item);
    const QString mark = catalogue ? catalogue->GetAttribute(QStringLiteral("Hidden")) : QString();
    // Another catalogue element of a file that a hidden one names shows that file all the same.
    if (mark.isEmpty() && Host.PictureHidden(item))
        return QStringLiteral("Y");
    return mark;
}

QString TTileListBuilder::GetTextFor(const TXMLElement *item, int, const QLabel *label)
{
    if (HiddenOf(item) == QLatin1String("Y"))
        return QStringLiteral(" ");
    const int lines = label ? ControlTag(label) : 0;
    return Host.Attribute(item, lines < 3 ? QStringLiteral("SHORTDISPLAYNAME") : QStringLiteral("DISPLAYNAME"));
}

void TTileListBuilder::ApplyControlMarkers(TDragPanel *row, bool hideOnly, const QStringList &markers)
{
    QWidget *info = row ? row->InfoArea() : nullptr;
    if (!info)
        return;
    const TXMLElement *group = ControlElement(row);
    const QString tag = group ? group->Name() : QString();
    QList<QWidget *> children;
    for (QObject *o : info->children())
        if (o->isWidgetType())
            children.append(static_cast<QWidget *>(o));
    for (QWidget *child : children) {
        const QString name = child->objectName();
        const qsizetype at = name.indexOf(QLatin1String("Visible"));
        if (at >= 0) {
            if (markers.contains(name.mid(at + 7)))
                child->setVisible(true);
            else if (hideOnly)
                child->setVisible(false);
            else {
                delete child;
                continue;
            }
        }
        QString keywords;
        if (auto *b = qobject_cast<TQuilImageButton *>(child); b && b->Action())
            keywords = b->Action()->property("HelpKeyword").toString();
        if (keywords.isEmpty())
            keywords = child->property("HelpKeyword").toString();
        if (keywords.isEmpty())
            continue;
        QString hint;
        for (const QString &pair : keywords.split(u';')) {
            const qsizetype colon = pair.indexOf(u':');
            if (colon >= 0 && pair.left(colon).compare(tag, Qt::CaseInsensitive) == 0) {
                hint = pair.mid(colon + 1);
                break;
            }
        }
        hint = PlainToolTip(hint);
        if (child->toolTip() != hint)
            child->setToolTip(hint);
    }
}

TXMLElement *TTileListBuilder::NextFolderPicture(const QString &folder, int &findResult, TSearchRec &sr,
                                                 TXMLElement *group, const QStringList &extensions,
                                                 QHash<QString, TXMLElement *> *known)
{
    while (findResult == 0) {
        const QString name = sr.Name;
        const bool isFile = !(sr.Attr & faDirectory);
        findResult = NativeFileSystem().FindNext(sr);
        if (!isFile)
            continue;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0 || !extensions.contains(name.mid(dot).toLower()))
            continue;
        if (!known) {
            const QString path = CombinePath(folder, name);
            for (TXMLElement *child : group->Elements())
                if (child->Name().compare(QLatin1String("Image"), Qt::CaseInsensitive) == 0 &&
                    child->GetAttribute(QStringLiteral("FILENAME")) == path)
                    return child;
        }
        QHash<QString, TXMLElement *> none;
        return FolderPicture(folder, name, group, known ? *known : none);
    }
    NativeFileSystem().FindClose(sr);
    return nullptr;
}

TXMLElement *TTileListBuilder::FolderPicture(const QString &folder, const QString &name, TXMLElement *group,
                                             QHash<QString, TXMLElement *> &known)
{
    const QString path = CombinePath(folder, name);
    if (TXMLElement *child = known.value(path))
        return child;
    TXMLElement *image = group->NewElement(QStringLiteral("Image"));
    known.insert(path, image);
    image->SetAttribute(QStringLiteral("Hidden"), group->GetAttribute(QStringLiteral("Hidden")));
    image->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), name.left(name.lastIndexOf(u'.')));
    image->SetAttribute(QStringLiteral("DISPLAYNAME"), name);
    image->SetAttribute(QStringLiteral("FILENAME"), path);
    return image;
}

QString TTileListBuilder::RowTitle(const TXMLElement *group)
{
    for (const char *tag : {"SHORTDISPLAYNAME", "DISPLAYNAME", "Name"}) {
        const QString t = Host.Realize(QString::fromLatin1(tag), group);
        if (!t.isEmpty())
            return t;
    }
    const QString folder = group->hasAttribute(QStringLiteral("Hidden")) ? Host.Translate(QStringLiteral("Folder Hidden"))
                                                                          : group->GetAttribute(QStringLiteral("FOLDER"));
    if (folder.isEmpty())
        return QString();
    return QStringLiteral("#%1 ").arg(group->GetAttribute(QStringLiteral("SEQ"))) + folder;
}

TDragPanel *TTileListBuilder::MakeRow(QScrollArea *sb, QWidget *content, int i, const QString &typeName)
{
    Trace(Host, QStringLiteral("RefreshGenericList 1(creating): ") + QString::number(i));
    auto *row = new TDragPanel(content);
    ++RowsMade;
    row->setObjectName(sb->objectName() + u'_' + QString::number(i));
    row->SetParentBackground(false);
    row->SetAutoWrap(true);
    row->SetAutoSize(true);
    row->SetBorderWidth(0);
    row->SetBevelOuter(bvNone);
    row->SetBevelInner(bvNone);
    row->SetShowCaption(false);
    row->SetHangingIndent(Host.OptionBool(QStringLiteral("HangingIndent")));
    row->SetControlXGap(2);
    row->SetControlYGap(2);
    new TRowEvents(Host, row);
    const QList<TDragPanel *> rows = MadePaneRows(sb);
    const TDragPanel *previous = rows.size() > 1 ? rows[rows.size() - 2] : nullptr;
    Trace(Host, QStringLiteral("RefreshGenericList 1(mark A): ") + row->objectName());
    try {
        QWidget *info = GetTemplateClone(Look.pDragPanelInfo, typeName, row);
        if (info) {
            row->SetInfoArea(info);
            if (previous && previous->InfoArea())
                info->resize(previous->InfoArea()->width(), info->height());
            info->show();
        }
    } catch (const ETemplateClone &e) {
        WriteLog(QStringLiteral("RefreshGenericList 1 (Exception ignored: ETemplateClone): ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("RefreshGenericList 1 (Exception fatal: ") + QString::fromUtf8(typeid(e).name()) +
                 QStringLiteral("): ") + QString::fromUtf8(e.what()));
        throw;
    }
    Trace(Host, QStringLiteral("RefreshGenericList 1(created): ") + row->objectName());
    const int height = i == 0 || !previous ? (row->InfoArea() ? row->InfoArea()->height() : 0) : previous->height();
    row->setGeometry(0, height * i + 1, sb->viewport()->width(), height);
    SetControlTag(row, 0);
    row->SetActive(true);
    row->SetActive(false);
    row->show();
    Trace(Host, QStringLiteral("RefreshGenericList 1(end): ") + row->objectName());
    return row;
}

void TTileListBuilder::MakePlaceholder(TDragPanel *row, QScrollArea *sb, const QString &text, Qt::Alignment align)
{
    auto *p = new TQuilPanel;
    p->setObjectName(row->objectName() + QStringLiteral("_lCaption"));
    const QLabel *caption = row->InfoArea() ? SubControl<QLabel>(row->InfoArea(), QStringLiteral("lCaption")) : nullptr;
    QFont f = caption ? caption->font() : p->font();
    f.setItalic(true);
    p->setFont(f);
    p->SetParentBackground(true);
    p->SetBevelOuter(bvNone);
    p->SetCaption(text);
    p->SetCaptionWordWrap(true);
    p->SetCaptionAlignment(Qt::AlignLeft | align);
    QPalette pal = p->palette();
    pal.setColor(QPalette::WindowText, caption ? caption->palette().color(QPalette::WindowText) : Qt::white);
    p->setPalette(pal);
    SetControlElement(p, ControlElement(row));
    if (Host.DebugLevel() > 0)
        new TDoubleClick(p, [this, p] { Look.GetIconDebugInfo(p); });
    if (!text.isEmpty()) {
        const QRect box = QFontMetrics(f).boundingRect(QRect(0, 0, sb->viewport()->width(), sb->viewport()->height()),
                                                       Qt::TextWordWrap, text);
        p->resize(box.width() + 10, box.height() + 10);
    }
    p->setParent(row);
    p->show();
    row->show();
}

QWidget *TTileListBuilder::FillTile(TRowFill &r, int j)
{
    const TFill &f = *r.fill;
    TXMLElement *item = r.items[j];
    TDragPanel *row = r.row;
    TQuilShape *nameBack = r.nameBack;
    TQuilLabel *orderLabel = r.orderLabel;
    // 3.9.1
    QWidget *tile = j < r.tiles.size() ? r.tiles[j].data() : nullptr;
    if (!tile) {
        tile = GetTemplateClone(f.templ, f.typeName, row);
        tile->resize(TileSize(*row, f));
        Look.bpDragTemplateResize(tile);
        tile->show();
    }
        // 3.9.2
        SetControlElement(tile, item);
        Trace(Host, QStringLiteral("RefreshGenericList 3.A. ") + tile->objectName());
        // 3.9.3
        QString title = GetTextFor(item, f.tileSize.width(), f.templateTitle);
        if (title.isEmpty())
            title = ChangeFileExt(ExtractFileName(item->GetAttribute(QStringLiteral("FILENAME"))), QString());
        auto *label = SubControl<QLabel>(tile, QStringLiteral("lDropTitle"));
        if (label) {
            if (label->text() != title)
                label->setText(title);
        } else if (auto *panel = qobject_cast<TQuilPanel *>(tile))
            panel->SetCaption(title);
        // 3.9.4, 3.9.5
        const bool isUpdate = IsYes(Host.Attribute(item, QStringLiteral("ISUPDATE")));
        const bool hidden = !HiddenOf(item).isEmpty();
        QString hint;
        if (!hidden) {
            hint = item->GetAttribute(QStringLiteral("DISPLAYNAME"));
            if (isUpdate)
                hint += QStringLiteral("\r\n") + item->GetAttribute(QStringLiteral("DISPLAYUPDATE"));
            while (hint.endsWith(u'\r') || hint.endsWith(u'\n'))
                hint.chop(1);
        } else
            hint = Host.Translate(QStringLiteral("Hidden Image"));
        hint = PlainToolTip(hint);
        auto *pic = SubControl<TTilePicture>(tile, QStringLiteral("iDrop"));
        if (pic && pic->toolTip() != hint)
            pic->setToolTip(hint);
        if (label && label->toolTip() != hint)
            label->setToolTip(hint);
        Trace(Host, QStringLiteral("RefreshGenericList 3.B. ") + tile->objectName());
        // 3.9.6
        // Read through the const list: the writable one counts as a change of the item's key, which
        // would make its list rebuild its look-up index at every tile.
        const QStringList &attributes = std::as_const(*item).Attributes();
        const bool hc = !attributes.isEmpty() && attributes.first().startsWith(QLatin1String("HC="), Qt::CaseInsensitive);
        if (pic && (ControlElement(pic) != item || hc)) {
            if (hc)
                item->clearAttribute(QStringLiteral("HC"));
            SetControlElement(pic, item);
            QString source;
            if (!hidden)
                source = Host.Attribute(item, QStringLiteral("THUMBNAIL"));
            else if (TXMLElement *predefined = Host.PredefinedImagesXML())
                source = predefined->GetAttribute(QStringLiteral("HIDDENTHUMBNAIL"));
            if (!source.isEmpty())
                source = Host.ExpandPath(QStringLiteral("%basePath%\\") + source);
            else
                source = Host.GetDisplayImage(item);
            if (TImageCache *cache = Host.ImageCache(); cache && !source.isEmpty())
                pic->LoadThumbnail(cache, Host.ExpandPath(CombinePath(f.basePath, source)), f.requestSize,
                                   f.noWait, true);
        }
        Trace(Host, QStringLiteral("RefreshGenericList 3.C. ") + tile->objectName());
        // 3.9.7
        auto *frame = SubControl<TQuilShape>(tile, QStringLiteral("sDropBack"));
        TColor frameColor = r.rowColor;
        if (isUpdate)
            frameColor = kChangedItemColor;
        else if (IsYes(Host.Attribute(item, QStringLiteral("ISMOVED"))) && ShapeColor(frame) != kChangedItemColor)
            frameColor = kMovedItemColor;
        SetShape(frame, frameColor);
        // 3.9.8
        auto *screen = SubControl<TTilePicture>(tile, QStringLiteral("iDropTitleScreen"));
        if (label) {
            TColor font = clWhite;
            if (screen && !screen->isHidden()) {
                if (f.shade && frameColor == kChangedItemColor) {
                    screen->SetImage(Look.iNewScreen);
                    font = Look.ContrastColor(frameColor);
                } else {
                    screen->SetImage(Look.iWhiteScreen);
                    font = clBlack;
                }
            }
            QPalette pal = label->palette();
            if (pal.color(QPalette::WindowText) != ToQColor(font)) {
                pal.setColor(QPalette::WindowText, ToQColor(font));
                label->setPalette(pal);
            }
        }
        // 3.9.9
        if (nameBack && frameColor != r.rowColor) {
            nameBack->show();
            if (nameBack->Brush().style() == Qt::NoBrush)
                SetShape(nameBack, frameColor);
            else if (ShapeColor(nameBack) != kChangedItemColor)
                SetShape(nameBack, frameColor);
            if (frameColor == kMovedItemColor && orderLabel) {
                orderLabel->SetTransparent(false);
                orderLabel->SetColor(ShapeColor(nameBack));
                QPalette pal = orderLabel->palette();
                pal.setColor(QPalette::WindowText, ToQColor(Look.ContrastColor(ShapeColor(nameBack))));
                orderLabel->setPalette(pal);
                orderLabel->show();
            }
        }
        // 3.9.10
        Look.setMarkerShape(tile, item->GetAttribute(QStringLiteral("MARKER")));
        // 3.9.11
        const QString disabled = item->GetAttributeEx(QStringLiteral("DISABLED"));
        const QString maskName = QStringLiteral("di_") + tile->objectName();
        TTilePicture *mask = nullptr;
        for (QObject *o : tile->children())
            if (o->objectName() == maskName)
                mask = qobject_cast<TTilePicture *>(o);
        if (!disabled.isEmpty() && QStringLiteral("yYtT").contains(disabled[0])) {
            if (!mask) {
                mask = new TTilePicture(tile);
                mask->setObjectName(maskName);
                mask->SetStretch(true);
                mask->SetImage(Look.iDisableMask);
                mask->setGeometry(tile->rect());
                mask->show();
            }
            mask->raise();
        } else
            delete mask;
        Trace(Host, QStringLiteral("RefreshGenericList 3.D. ") + tile->objectName());
    // 3.11
    tile->setVisible(TileShown(f, r.rowShown, item));
    return tile;
}

int TTileListBuilder::RefreshGenericList(TXMLElement *xmlL, const QString &tag1, const QString &tag2, QScrollArea *sb,
                                         const QList<TColor> &Colors, bool isFinal, bool SignificantChange,
                                         const QString &typeName, bool LoadImageWithNoWait, QWidget *myDragTemplate,
                                         const QStringList &controlMarkers, bool controlMarkersHideOnly, int continueAt,
                                         TSearchMode searchMode)
{
    WatchPane(sb);
    // The pane's signals during the refresh wait for its end.
    struct TRunning {
        bool &flag;
        bool was;
        ~TRunning() { flag = was; }
    } running{fRunning, std::exchange(fRunning, true)};
    // 1
    std::optional<TPaneHold> hold(sb);
    const QSize requestSize(Look.maxThumbnailWidth(), Look.maxThumbnailHeight());
    const QSize tileSize = Look.GetThumbnailXY(myDragTemplate, Look.lastThumbnailSize);
    const bool shade = Host.OptionBool(QStringLiteral("TextOnImageShadeScreen"));
    const QString basePath = Host.BasePath();
    const QLabel *templateTitle = SubControl<QLabel>(myDragTemplate, QStringLiteral("lDropTitle"));
    auto fill = std::make_shared<TFill>();
    fill->sb = sb;
    fill->templ = myDragTemplate;
    fill->templateTitle = templateTitle;
    fill->typeName = typeName;
    fill->basePath = basePath;
    fill->requestSize = requestSize;
    fill->tileSize = tileSize;
    fill->shade = shade;
    fill->noWait = LoadImageWithNoWait;
    fill->searchMode = searchMode;
    // The tiles built at once: the lines of tiles down to the bottom of the view, and one more.
    const int cols = std::max(1, (sb->viewport()->width() - Look.lastDragPanelInfoWidth) / std::max(1, tileSize.width() + 2));
    const int lineHeight = std::max(1, tileSize.height() + 2);
    const int tileBudget = std::max(kMinTilesAtOnce,
                                    ((sb->verticalScrollBar()->value() + sb->viewport()->height()) / lineHeight + 2) * cols);
    // 2
    TXMLElement *group = nullptr;
    bool summary = false;
    if (tag1.isEmpty() || !xmlL)
        group = xmlL;
    else
        group = xmlL->GetFirstElementByName(tag1);
    if (!group && !Search.searchSummaryComment.isEmpty() && Search.searchSummaryXML) {
        group = Search.searchSummaryXML;
        summary = true;
    }
    if (group)
        Trace(Host, QStringLiteral("RefreshGenericList 0: ") + tag1 + u' ' + group->Name() + u' ' +
                        QString::number(group->ElementCount()));
    else
        Trace(Host, QStringLiteral("RefreshGenericList 0: xmlE not assigned"));
    fill->searching = Search.searchResults && (searchMode == smSearch || searchMode == smSearchRow);
    // The rows an earlier refresh left to come: this one walks the list again from its first row
    // (a list appended to the pane's rows follows them all).
    if (continueAt == 0)
        DropRows(sb);
    else
        FinishRows(sb);
    auto r = std::make_shared<TRows>();
    r->fill = fill;
    r->xmlL = xmlL;
    r->tag1 = tag1;
    r->tag2 = tag2;
    r->colors = Colors;
    r->isFinal = isFinal;
    r->significant = SignificantChange;
    r->markers = controlMarkers;
    r->hideOnly = controlMarkersHideOnly;
    r->cols = cols;
    r->tileBudget = tileBudget;
    r->groupCount = xmlL ? xmlL->ElementCount() : 0;
    r->group = group;
    r->summary = summary;
    r->row = continueAt;
    // Rows below a view's height under the view may wait (not while a search shows its hits).
    const bool rowsMayWait = continueAt == 0 && isFinal && !tag1.isEmpty() && !Search.searchResults &&
                             fRowsMayWait.contains(sb) && sb->viewport()->isVisible();
    FillRows(*r, rowsMayWait ? ViewBottom(sb) : -1);
    if (r->group) {
        // Their tiles are made as they come near the view, as any row's.
        r->tileBudget = 0;
        fRows.push_back(r);
        Trace(Host, QStringLiteral("RefreshGenericList (rows to come): %1 from %2").arg(sb->objectName()).arg(r->row));
    }
    EndRows(*r);
    Trace(Host, QStringLiteral("RefreshGenericList 9: ") + sb->objectName());
    // 5
    hold.reset();
    AlignPane(sb);
    Look.SetThumbnailSize(Look.lastThumbnailSize, myDragTemplate, {sb});
    if (Filling(sb))
        ScheduleFill();
    return r->row;
}

void TTileListBuilder::FillRows(TRows &r, int until)
{
    QScrollArea *sb = r.fill->sb;
    QWidget *content = PaneContent(sb);
    QWidget *myDragTemplate = r.fill->templ;
    const std::shared_ptr<TFill> &fill = r.fill;
    const QString &typeName = fill->typeName;
    const QString &basePath = fill->basePath;
    const QString &tag1 = r.tag1;
    const QString &tag2 = r.tag2;
    TXMLElement *xmlL = r.xmlL;
    const QList<TColor> &Colors = r.colors;
    const bool isFinal = r.isFinal;
    const bool SignificantChange = r.significant;
    const QStringList &controlMarkers = r.markers;
    const bool controlMarkersHideOnly = r.hideOnly;
    const int cols = r.cols;
    const int groupCount = r.groupCount;
    const bool searching = fill->searching;
    const QString tagSequence = Host.TagSequence();
    int &tileBudget = r.tileBudget;
    TXMLElement *&group = r.group;
    bool &summary = r.summary;
    int &i = r.row;
    QList<TDragPanel *> rows = MadePaneRows(sb);
    // How far down the rows made so far reach, for until.
    int bottom = 0;
    if (until >= 0)
        for (qsizetype k = 0; k < std::min<qsizetype>(i, rows.size()); ++k)
            bottom += rows[k]->isHidden() ? 0 : rows[k]->height();
    const TDragPanel *last = nullptr;
    while (group) {
        if (last) {
            bottom += last->isHidden() ? 0 : last->height();
            last = nullptr;
        }
        // Only a row still to make waits: one the pane has is filled as it was.
        if (rows.size() <= i && until >= 0 && bottom >= until)
            return;
        // 3.1
        if (Host.SplashShowing())
            Host.SetSplashMessage(QStringLiteral("Initializing %1: %2%").arg(typeName).arg(groupCount > 0 ? i * 100 / groupCount : 100));
        // 3.2
        while (rows.size() <= i) {
            rows.append(MakeRow(sb, content, int(rows.size()), typeName));
        }
        // 3.3
        TDragPanel *row = rows[i];
        TDragPanelAlignHold rowHold(row);
        const bool changed = SignificantChange || ControlElement(row) != group;
        SetControlElement(row, group);
        Trace(Host, QStringLiteral("RefreshGenericList 2: ") + row->objectName());
        // 3.4
        if (summary)
            ApplyControlMarkers(row, false, {});
        else
            ApplyControlMarkers(row, controlMarkersHideOnly, controlMarkers);
        // 3.5
        row->setVisible(true);
        TColor active = PaneColor(sb), inactive = active;
        if (Colors.size() >= 2) {
            active = Colors[0];
            inactive = Colors[1];
        }
        if (Colors.size() >= 4 && IsYes(Host.Attribute(group, QStringLiteral("ISSEQUPDATE")))) {
            active = Colors[2];
            inactive = Colors[3];
        }
        row->SetactiveColor(active);
        row->SetinactiveColor(inactive);
        const TColor rowColor = row->Color();
        // 3.6
        QWidget *info = row->InfoArea();
        // The info area shows the row's colour (the title's contrast colour is taken from it).
        if (auto *infoPanel = qobject_cast<TQuilPanel *>(info); infoPanel && infoPanel->Color() != rowColor)
            infoPanel->SetColor(rowColor);
        auto *nameBack = info ? SubControl<TQuilShape>(info, QStringLiteral("sNameBack")) : nullptr;
        auto *orderLabel = info ? SubControl<TQuilLabel>(info, QStringLiteral("lOrderChangedLabel")) : nullptr;
        QWidget *searchMarker = info ? GetSubControlByName(info, QStringLiteral("qsTSearchMarker")) : nullptr;
        if (searchMarker)
            searchMarker->hide();
        // 3.7 (an album row: its folder's pictures, listed by name; compared with the row's items
        // before anything is sorted or made)
        QString folderPath;
        QString folderDisk;
        QStringList folderNames;
        bool folderListed = false;
        const bool dir = tag2 == QLatin1String("!Dir");
        const bool all = tag2 == QLatin1String("*");
        TXMLElement *item = nullptr;
        int itemIndex = 0;
        if (all)
            item = group->ElementCount() > 0 ? group->Element(0) : nullptr;
        else if (dir && !summary) {
            folderPath = Host.ExpandPath(CombinePath(basePath, group->GetAttribute(QStringLiteral("FOLDER"))));
            folderDisk = ResolveDiskPath(folderPath);
            if (!group->GetAttribute(QStringLiteral("FOLDER")).isEmpty() && QFileInfo(folderDisk).isDir()) {
                Host.WatchAlbumFolder(folderPath);
                folderNames = FolderPictureNames(folderDisk, QDir::Unsorted);
                folderListed = true;
            }
        } else if (!dir)
            item = group->GetFirstElementByName(tag2);
        // 3.8
        QList<QWidget *> children = row->MadeControls();
        if (children.size() == 2 && children[1]->objectName() == row->objectName() + QStringLiteral("_lCaption")) {
            delete children[1];
            children.removeAt(1);
        }
        row->setProperty("ResizeNewSequence", folderListed ? folderNames.isEmpty() : item == nullptr);
        // 3.9 (the row's items first; their tiles now while the budget lasts, the rest later)
        QList<QWidget *> tiles = children.mid(1);
        int j = int(tiles.size());
        int pendingFrom = -1;
        std::shared_ptr<TRowFill> rowFill;
        // A row still filling from an earlier refresh counts as holding all its tiles: unchanged,
        // it goes on filling as that refresh began it.
        std::shared_ptr<TRowFill> pending = JobOf(row);
        const qsizetype tileCount = pending ? pending->items.size() : tiles.size();
        // An album row is rebuilt when its folder's pictures differ from the row's (added, removed
        // or renamed files), whatever else its album lists.
        const auto folderDiffers = [&] {
            QList<TXMLElement *> items;
            if (pending)
                items = pending->items;
            else
                for (QWidget *tile : std::as_const(tiles))
                    items.append(ControlElement(tile));
            return !HoldsFolderPictures(items, folderPath, folderNames);
        };
        if (changed || row->property(kTilesPending).toBool() ||
            (folderListed ? folderDiffers() : group->ElementCount() != tileCount)) {
            if (pending) {
                std::erase(fJobs, pending);
                pending.reset();
                row->SetPendingTiles(0, {}, {});
            }
            // The row's state colours come from its tiles: reset only when they are coloured
            // again, so that an unchanged row keeps its backdrop.
            if (nameBack) {
                nameBack->SetBrush(QBrush(Qt::NoBrush));
                nameBack->hide();
            }
            if (orderLabel)
                orderLabel->hide();
            rowFill = std::make_shared<TRowFill>();
            rowFill->fill = fill;
            rowFill->row = row;
            rowFill->rowColor = rowColor;
            rowFill->nameBack = nameBack;
            rowFill->orderLabel = orderLabel;
            for (QWidget *tile : tiles)
                rowFill->tiles.append(tile);
            if (folderListed) {
                QHash<QString, TXMLElement *> known = KnownPictures(group);
                for (const QString &name : FolderPictureNames(folderDisk, QDir::Name | QDir::IgnoreCase))
                    rowFill->items.append(FolderPicture(folderPath, name, group, known));
            }
            while (item) {
                rowFill->items.append(item);
                // 3.9.12
                if (all)
                    item = ++itemIndex < group->ElementCount() ? group->Element(itemIndex) : nullptr;
                else
                    item = group->GetNextElementByName(item);
            }
            j = int(rowFill->items.size());
        } else if (pending)
            j = int(tileCount);
        // 3.10
        Look.ReturnTiles(myDragTemplate, tiles.mid(j));
        tiles = tiles.mid(0, j);
        if (rowFill)
            rowFill->tiles = rowFill->tiles.mid(0, j);
        Trace(Host, QStringLiteral("RefreshGenericList 5: ") + row->objectName());
        // 3.11 (the row's visibility from all its items, built or to come)
        const bool groupHit = searching && SearchSelect(group);
        bool rowShown = true;
        if (searching) {
            bool any = false;
            if (rowFill || pending) {
                for (const TXMLElement *e : (rowFill ? rowFill : pending)->items)
                    if ((any = SearchSelect(e)))
                        break;
            } else
                for (QWidget *tile : tiles)
                    if ((any = SearchSelect(ControlElement(tile))))
                        break;
            rowShown = any || groupHit;
        }
        row->setVisible(rowShown);
        if (rowFill) {
            rowFill->rowShown = rowShown;
            const int lines = (j + cols - 1) / cols;
            const int now = std::clamp(tileBudget, 0, j);
            for (int k = 0; k < now; ++k)
                FillTile(*rowFill, k);
            rowFill->next = now;
            if (now < j) {
                pendingFrom = now;
                fJobs.push_back(rowFill);
            }
            ShowPending(*rowFill);
            row->setProperty(kTilesPending, QVariant());
            tileBudget -= rowShown ? std::max(1, lines) * cols : now;
        } else {
            if (pending) {
                pending->fill = fill;
                pending->rowShown = rowShown;
                tiles = tiles.mid(0, pending->next);
                ShowPending(*pending);
            }
            for (QWidget *tile : tiles)
                tile->setVisible(TileShown(*fill, rowShown, ControlElement(tile)));
            if (rowShown)
                tileBudget -= std::max(1, (j + cols - 1) / cols) * cols;
        }
        if (pendingFrom >= 0)
            Trace(Host, QStringLiteral("RefreshGenericList 5 (tiles to come): %1 from %2").arg(row->objectName()).arg(pendingFrom));
        if (groupHit && searchMarker)
            searchMarker->show();
        // 3.12
        const QString title = RowTitle(group);
        // 3.16 (the next group, needed by the title of 3.13)
        TXMLElement *next = nullptr;
        if (!summary && !tag1.isEmpty() && xmlL && group != xmlL)
            next = xmlL->GetNextElementByName(group);
        // 3.13, 3.14
        bool placeholder = false;
        if (isFinal && j == 0) {
            if (summary && !Search.searchSummaryComment.isEmpty()) {
                Trace(Host, QStringLiteral("RefreshGenericList 6.a: ") + row->objectName());
                MakePlaceholder(row, sb, Search.searchSummaryComment, Qt::AlignTop);
                placeholder = true;
            } else if (group->Name().compare(tagSequence, Qt::CaseInsensitive) == 0) {
                Trace(Host, QStringLiteral("RefreshGenericList 6.b: ") + row->objectName());
                MakePlaceholder(row, sb, Host.Translate(QStringLiteral("Drag an animation or picture here to create a new Presentation.")),
                                Qt::AlignVCenter);
                if (title.isEmpty())
                    ApplyControlMarkers(row, true, {QStringLiteral("Import")});
                placeholder = true;
            }
            if (placeholder) {
                Trace(Host, QStringLiteral("RefreshGenericList 6.c: ") + row->objectName());
                row->setProperty("ResizeNewSequence", true);
                FitPlaceholder(row, Host.DebugLevel() > 1);
                row->SetTitle(next ? title : QString());
            }
        }
        if (!placeholder) {
            Trace(Host, QStringLiteral("RefreshGenericList 7: ") + row->objectName());
            row->SetTitle(title, [this](TColor c) { return Look.ContrastColorBias(c); });
        }
        // 3.15
        if (info) {
            const QWidget *bar = GetSubControlByName(info, QStringLiteral("ssDropMarker"));
            const QWidget *caption = GetSubControlByName(info, QStringLiteral("lCaption"));
            row->DisOverlap(QStringLiteral("TopMarker"), akRight, 3, bar ? info->width() - bar->x() : 0);
            row->DisOverlap(QStringLiteral("TopMarker"), akLeft, 3, caption ? caption->x() : 0);
        }
        Trace(Host, QStringLiteral("RefreshGenericList 8: ") + row->objectName());
        // 3.16
        last = row;
        ++i;
        if (summary)
            group = nullptr;
        else {
            group = next;
            if (!group && isFinal && searching && !Search.searchSummaryComment.isEmpty() && Search.searchSummaryXML) {
                group = Search.searchSummaryXML;
                summary = true;
            }
        }
    }
}

void TTileListBuilder::EndRows(TRows &r)
{
    QScrollArea *sb = r.fill->sb;
    const QList<TDragPanel *> rows = MadePaneRows(sb);
    // 4
    if (!r.group && r.isFinal)
        for (qsizetype k = rows.size() - 1; k >= r.row; --k)
            Look.TidysubPanel(r.fill->templ, rows[k], true);
    // The room kept for the rows to come: as high as the rows made, on average.
    int toCome = 0;
    if (r.group) {
        int groups = 0;
        for (const TXMLElement *g = r.group; g; g = r.xmlL->GetNextElementByName(g))
            ++groups;
        int shown = 0, height = 0;
        for (const TDragPanel *row : rows)
            if (!row->isHidden()) {
                ++shown;
                height += row->height();
            }
        toCome = shown > 0 ? int(qint64(height) * groups / shown) : 0;
    }
    SetPaneRowsToCome(sb, toCome);
}
