/*
 * Shows one session of the record as a strip of tiles inside a scroll box. The content widget
 * holds the title panel at position 0, a hidden template tile at position 1, and then one cloned
 * tile for each record element from the session's START up to its END. A refresh request is stored
 * and posted as a message, and the message handler runs the rebuild. The rebuild picks the
 * session, sets the window title, moves the log's selection and builds the tiles that are in view
 * at once; the rest are built a batch per zero-interval timer turn, and the build starts over if
 * the record changed in between. Each tile shows the element's picture, name and rich-text notes,
 * laid out to the viewport's width, and its Edit button opens the session record's notes window.
 */
#include "SessionPreview.h"
#include "FormHelpers.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "AboutBox.h"
#include "DataFolders.h"
#include "DeferredUpdates.h"
#include "ElementHandle.h"
#include "ImageCache.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "QuilLabel.h"
#include "QuilPanel.h"
#include "RichEditBox.h"
#include "RichText.h"
#include "SessionLog.h"
#include "SessionRecord.h"
#include "TemplateClones.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "TitleBar.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

// The template's object name, and the prefix of each clone's name ("pSessionNote_2" at position
// 2), by which TileAt recognises a tile already at its place.
const QString kTemplate = QStringLiteral("pSessionNote");
constexpr int kMargin = 4;       // the picture's left and top in a tile
constexpr int kNameHeight = 22;  // the name line above the notes
// The title panel's height; when the panel shows, the first tile starts this far down.
constexpr int kTitleHeight = 64;

// The tile: the name, the picture, the notes (read-only rich text) and the edit button.
QWidget *MakeNoteTile(QWidget *parent)
{
    auto *tile = new QFrame(parent);
    tile->setObjectName(kTemplate);
    tile->setAutoFillBackground(true);
    QPalette pal = tile->palette();
    pal.setColor(QPalette::Window, Qt::white);
    tile->setPalette(pal);
    tile->setFrameShape(QFrame::NoFrame);
    auto *name = new TElidingLabel(tile);
    name->setObjectName(QStringLiteral("lSessionNoteName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *picture = new TTilePicture(tile);
    picture->setObjectName(QStringLiteral("iSessionNote"));
    picture->SetProportional(true);
    // The program's rich-text box: the notes' pictures load through the guarded loader only.
    auto *notes = new TRichEditBox(tile);
    notes->setObjectName(QStringLiteral("reDefaultNotes"));
    notes->setReadOnly(true);
    notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes->setFrameShape(QFrame::StyledPanel);
    auto *edit = new QToolButton(tile);
    edit->setObjectName(QStringLiteral("bEditNote"));
    edit->setText(QStringLiteral("Edit"));
    edit->setToolTip(QStringLiteral("Edit the notes of this item"));
    // Only a starting size: LayoutTile later sets the width to the viewport's and the height from
    // the notes.
    tile->resize(400, 120);
    // LayoutTile reads the picture's left as the margin, so the notes column starts at 2 * 4 + 128
    // = 136 for this size.
    picture->setGeometry(kMargin, kMargin, 128, 96);
    return tile;
}

// CRLF is replaced before the lone CR and LF, so "a\r\nb" becomes "a b" rather than "a  b"; labels
// show one line.
QString NoBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

// A rebuild's state, which is carried across timer turns in fBuild. The element list is fixed when
// the rebuild starts. next walks the list; pos and y advance only for elements that get a tile.
struct TSessionPreview::TBuild {
    struct TEntry {
        TXMLElement *element;
        int index; // in the record; -1 for the running session's tentative END
    };
    TXMLElement *record = nullptr;
    std::vector<TEntry> elements;
    size_t next = 0; // the next element
    // Starts at 2 because positions 0 and 1 are the title panel and the template.
    int pos = 2;     // its tile's place among the strip's controls
    int y = 0;       // its tile's top
    QSize thumb;
    // In a partial rebuild, tiles that were already built and lie out of view keep their content
    // and their place.
    bool partial = false;
};

// The strip's resizes, its wheel and the title panel's double click.
class TPreviewEvents : public QObject {
public:
    explicit TPreviewEvents(TSessionPreview &preview) : fPreview(preview) {}
    // Forwards every event to TSessionPreview::eventFilter; returning true there consumes the
    // event.
    bool eventFilter(QObject *watched, QEvent *e) override { return fPreview.eventFilter(watched, e); }

private:
    TSessionPreview &fPreview;
};

TSessionPreview::TSessionPreview(TfPlendo &form) : fForm(form), fRecord(form.SessionRecord())
{
    RegisterTileCloneClasses();
    QWidget *pane = form.Frame().bpSessionPreview;
    sbSessionPreview = new TQuilScrollBox(pane);
    sbSessionPreview->setObjectName(QStringLiteral("sbSessionPreview"));
    sbSessionPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbSessionPreview->setFrameShape(QFrame::NoFrame);
    sbSessionPreview->verticalScrollBar()->setSingleStep(40);
    // Not resizable: the rebuild sets the content's size itself, to the sum of the tile heights.
    sbSessionPreview->setWidgetResizable(false);
    // A pane without a layout gets a margin-less vertical one. A box layout gets the strip with
    // stretch 1. Any other kind of layout leaves the strip unplaced.
    if (!pane->layout()) {
        auto *layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(sbSessionPreview);
    } else if (auto *box = qobject_cast<QBoxLayout *>(pane->layout())) {
        box->addWidget(sbSessionPreview, 1);
    }
    fContent = new QWidget;
    fContent->setObjectName(QStringLiteral("sbSessionPreviewContent"));
    fContent->setAutoFillBackground(true);
    QPalette pal = fContent->palette();
    pal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    fContent->setPalette(pal);
    sbSessionPreview->setWidget(fContent);

    // Position 0: the title panel.
    pSessionTitle = new QFrame(fContent);
    pSessionTitle->setObjectName(QStringLiteral("pSessionTitle"));
    pSessionTitle->setAutoFillBackground(true);
    QPalette titlePal = pSessionTitle->palette();
    titlePal.setColor(QPalette::Window, ToQColor(0x272524));
    titlePal.setColor(QPalette::WindowText, Qt::white);
    pSessionTitle->setPalette(titlePal);
    lSessionTitle = new TElidingLabel(pSessionTitle);
    lSessionTitle->setObjectName(QStringLiteral("lSessionTitle"));
    QFont big = lSessionTitle->font();
    big.setBold(true);
    big.setPixelSize(20);
    lSessionTitle->setFont(big);
    lSessionTime = new TElidingLabel(pSessionTitle);
    lSessionTime->setObjectName(QStringLiteral("lSessionTime"));
    auto *editTitle = new QToolButton(pSessionTitle);
    editTitle->setObjectName(QStringLiteral("bEditSessionTitle"));
    editTitle->setText(QStringLiteral("Edit"));
    editTitle->setToolTip(QStringLiteral("Edit the title of this session"));
    bEditSessionTitle = editTitle;
    QObject::connect(editTitle, &QToolButton::clicked, editTitle, [this] { EditTitle(); });
    // A placeholder width; the rebuild and StripResize set it to the viewport's width.
    pSessionTitle->setGeometry(0, 0, 400, kTitleHeight);
    pSessionTitle->hide();

    // Position 1: the template tile, hidden.
    pSessionNote = MakeNoteTile(fContent);
    SetTemplateFactory(pSessionNote, [](QWidget *parent) { return MakeNoteTile(parent); });
    pSessionNote->hide();

    // Single-shot with a zero interval: each ContinueBuild runs after the events waiting at the
    // time.
    fTurns = new QTimer(fContent);
    fTurns->setSingleShot(true);
    fTurns->setInterval(0);
    QObject::connect(fTurns, &QTimer::timeout, fContent, [this] { ContinueBuild(); });

    fEvents = std::make_unique<TPreviewEvents>(*this);
    // The viewport gives resizes and the wheel; the title panel gives the double click.
    sbSessionPreview->viewport()->installEventFilter(fEvents.get());
    pSessionTitle->installEventFilter(fEvents.get());

    // An LParam of 1 asks for a partial rebuild.
    form.Messages().Bind(WM_REFRESHSESSIONPREVIEW,
                         [this](const TMessageEvent &m) { WMRefreshSessionPreview(m.LParam != 0); });
}

TSessionPreview::~TSessionPreview()
{
    // Takes the filter off both widgets, so events that reach them afterwards no longer call into
    // this object through fEvents.
    if (sbSessionPreview)
        sbSessionPreview->viewport()->removeEventFilter(fEvents.get());
    if (pSessionTitle)
        pSessionTitle->removeEventFilter(fEvents.get());
}

QString TSessionPreview::Translate(const QString &text) const
{
    return fForm.AboutBox().Xlate(text);
}

void TSessionPreview::Count(const QString &usage) const
{
    if (IUsageCounter *counter = fForm.bcsMain())
        counter->TrackString(usage, false);
}

QList<QWidget *> TSessionPreview::Controls() const
{
    // Direct widget children in their order as children: title, template, then tiles. The timer is
    // not a widget and is left out; FreeControl unparents a tile, which drops it from this list at
    // once.
    return fContent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QWidget *> TSessionPreview::Tiles() const
{
    // Everything after the title panel and the template.
    return Controls().mid(2);
}

TXMLElement *TSessionPreview::TitleMarker() const
{
    // The START element that UpdateSessionPreviewTitle stored on the panel.
    return ControlElement(pSessionTitle);
}

// ---- Requests ----------------------------------------------------------------------------------

void TSessionPreview::RefreshSessionPreview(TXMLElement *location, bool onlyVisiblePart)
{
    // The location is kept on the form, because the posted handler reads it from there.
    if (location)
        fForm.Elements().pendingSessionPreview = location;
    // A queued full rebuild stays full; a queued partial one takes this request's kind.
    const bool partial = fPending && !fPendingPartial ? false : onlyVisiblePart;
    fPending = true;
    fPendingPartial = partial;
    fForm.Messages().PostUnique(WM_REFRESHSESSIONPREVIEW, 0, partial ? 1 : 0);
}

void TSessionPreview::WMRefreshSessionPreview(bool onlyVisiblePart)
{
    // Cleared before the rebuild: a request made during it sets fPending again, and then the
    // stored location is kept for that request.
    fPending = false;
    fPendingPartial = true;
    RefreshSessionPreviewNow(fForm.Elements().pendingSessionPreview, onlyVisiblePart);
    if (!fPending)
        fForm.Elements().pendingSessionPreview = nullptr;
}

// ---- Rebuild -----------------------------------------------------------------------------------

void TSessionPreview::RefreshSessionPreviewNow(TXMLElement *location, bool onlyVisiblePart)
{
    // Stops reentry, such as resize events that the rebuild's own resizing raises.
    if (fInRebuild)
        return;
    fInRebuild = true;
    ++RebuildCount;
    LastRebuildPartial = onlyVisiblePart;
    TDeferGuard defer(fForm.Deferred(), fForm.Frame().pArea);
    TXMLElement *record = fRecord.SessionRecordXML();
    const int count = record ? record->ElementCount() : 0;

    // 1: from the nearest START at or before the location (or the last element)
    int index = -1;
    // The last match wins. Without a location, or when it is not in the record, the build starts
    // from the last element.
    for (int i = 0; location && i < count; ++i)
        if (record->GetElement(i) == location)
            index = i;
    if (index < 0)
        index = count - 1;
    int startIndex = -1;
    // With no START at or before the index, startIndex stays -1: tiles start at element 0, no
    // tentative END is added, and the title says "untitled".
    for (int i = index; i >= 0; --i)
        if (IsSessionMarker(record->GetElement(i), u"START")) {
            startIndex = i;
            break;
        }
    TXMLElement *start = startIndex >= 0 ? record->GetElement(startIndex) : nullptr;

    // 2: the window title
    const QString format = Translate(QStringLiteral("Review/Edit Session Notes [%s]"));
    QString title;
    // For example, a START titled "Trip" gives the format filled with "Trip", while a START
    // without a title gives the text before "[" trimmed, "Review/Edit Session Notes".
    if (!start)
        title = FormatHint(format, Translate(QStringLiteral("untitled")));
    else if (const QString t = start->GetAttribute(QStringLiteral("TITLE")); !t.isEmpty())
        title = FormatHint(format, t);
    else
        title = format.left(format.indexOf(u'[')).trimmed();
    fForm.Frame().Title->resetPageTitle(5, tmDefault, title);

    // 3: the log follows the location
    TXMLElement *&last = fForm.Elements().lastSessionPreview;
    // Only when the location changed. The log's rows count from 1, so element i is row i + 1.
    if (location && location != last) {
        for (int i = 0; i < count; ++i)
            if (record->GetElement(i) == location)
                fForm.SessionLog().SetSessionSelectedRow(i + 1);
        last = location;
    }

    // 4: the thumbnail size of the library's tiles
    QSize thumb(128, 96);
    if (fForm.Library().Host()) {
        TTileLook &look = fForm.Library().Look();
        thumb = look.GetThumbnailXY(look.bpDragTemplate, look.lastThumbnailSize);
    }

    // 5: a tile per element up to the first END (the running session's tentative END after it)
    auto b = std::make_unique<TBuild>();
    b->record = record;
    b->thumb = thumb;
    b->partial = onlyVisiblePart;
    bool endFound = false;
    // The END itself gets a tile; the loop stops after it.
    for (int i = startIndex >= 0 ? startIndex : 0; i < count && !endFound; ++i) {
        TXMLElement *e = record->GetElement(i);
        b->elements.push_back({e, i});
        endFound = IsSessionMarker(e, u"END");
    }
    // A START without an END is the running session, so its tentative END is added with index -1.
    if (start && !endFound)
        b->elements.push_back({fRecord.GetTentativeEndSession(), -1});
    const int width = sbSessionPreview->viewport()->width();
    // The panel shows only when the first element is a START, which happens exactly when a START
    // was found.
    const bool titleShown = !b->elements.empty() && IsSessionMarker(b->elements.front().element, u"START");
    pSessionTitle->setVisible(titleShown);
    pSessionTitle->setGeometry(0, 0, width, kTitleHeight);
    b->y = titleShown ? kTitleHeight : 0;
    // Drops any unfinished build and its pending turn before starting a new one.
    fBuild.reset();
    fTurns->stop();
    if (BuildTiles(*b))
        FinishBuild(*b);
    else {
        // The rest in later turns: the window answers meanwhile (a timer, unlike a posted call,
        // lets the input waiting in between).
        fContent->resize(width, std::max(b->y, fContent->height()));
        StripResize(false);
        fBuild = std::move(b);
        fTurns->start();
    }
    fInRebuild = false;
}

bool TSessionPreview::BuildTiles(TBuild &b)
{
    // The visible band runs from the scroll value down one viewport height.
    const int viewTop = sbSessionPreview->verticalScrollBar()->value();
    const int viewHeight = sbSessionPreview->viewport()->height();
    TImageCache *cache = fForm.Folders().ImageCache();
    int built = 0;
    for (; b.next < b.elements.size(); ++b.next) {
        TXMLElement *e = b.elements[b.next].element;
        // Excluded elements get no tile and take no position.
        if (!e->GetAttribute(QStringLiteral("EXCLUDEFROMREPORT")).isEmpty())
            continue;
        // The visible part first; below it a batch a turn.
        if (b.y >= viewTop + viewHeight && built >= TilesPerTurn)
            return false;
        QWidget *tile = TileAt(b.pos);
        ++b.pos;
        // An outside tile is one already built, with a height, that lies wholly above or wholly
        // below the visible band.
        const bool outside = tile->height() > 0 && tile->property("built").toBool() &&
                             (tile->y() - viewTop + tile->height() <= 0 || tile->y() - viewTop >= viewHeight);
        if (b.partial && outside) {
            // The kept tile keeps its place; the next tile follows right below it.
            b.y = tile->y() + tile->height();
            continue;
        }
        tile->move(0, b.y);
        FillTile(tile, e, b.thumb);
        tile->setProperty("built", true);
        // Only tiles starting below the view count toward the batch.
        if (b.y >= viewTop + viewHeight)
            ++built;
        b.y += tile->height();
        if (cache)
            cache->StopWaiting();
    }
    return true;
}

void TSessionPreview::ContinueBuild()
{
    // A turn that arrives after its build was dropped, or during a rebuild, does nothing.
    if (!fBuild || fInRebuild)
        return;
    TBuild &b = *fBuild;
    // The record may have changed between turns: then the rebuild starts over.
    bool same = fRecord.SessionRecordXML() == b.record;
    // Only the entries still to build are checked: each index must still hold the same element,
    // and the tentative END must still be the same object.
    for (size_t i = b.next; same && i < b.elements.size(); ++i) {
        const TBuild::TEntry &entry = b.elements[i];
        same = entry.index < 0 ? entry.element == fRecord.GetTentativeEndSession()
                               : entry.index < b.record->ElementCount() && b.record->GetElement(entry.index) == entry.element;
    }
    if (!same) {
        fBuild.reset();
        // Asks for a full rebuild through the posted request, from the last location.
        RefreshSessionPreview(fForm.Elements().lastSessionPreview, false);
        return;
    }
    // No deferred painting here: the tiles of later turns are mostly out of view, and a repaint
    // of the whole window at the end of every turn cost more than the tiles.
    fInRebuild = true;
    if (BuildTiles(b)) {
        // fBuild is moved out first, so it is empty once the build is done.
        std::unique_ptr<TBuild> done = std::move(fBuild);
        FinishBuild(*done);
    } else {
        fContent->resize(sbSessionPreview->viewport()->width(), std::max(b.y, fContent->height()));
        fTurns->start();
    }
    fInRebuild = false;
}

void TSessionPreview::FinishBuild(TBuild &b)
{
    // What is left after the tiles goes (the template stays)
    const QList<QWidget *> controls = Controls();
    // Controls from b.pos on come from an earlier, longer strip and are freed. The title panel and
    // the template sit below position 2, but they are skipped here as well.
    for (int i = b.pos; i < controls.size(); ++i)
        if (controls[i] != pSessionNote && controls[i] != pSessionTitle)
            FreeControl(controls[i]);
    // At least 1 pixel high, even with no tiles.
    fContent->resize(sbSessionPreview->viewport()->width(), std::max(b.y, 1));
    StripResize(false);
}

QWidget *TSessionPreview::TileAt(int pos)
{
    const QString name = kTemplate + u'_' + QString::number(pos);
    // A control at pos with the wrong name is freed, which shifts the list, until the name matches
    // or the list ends. Callers ask for positions in rising order from 2, so the new clone,
    // appended last, lands at pos.
    for (;;) {
        const QList<QWidget *> controls = Controls();
        if (pos >= controls.size())
            break;
        if (controls[pos]->objectName() == name)
            return controls[pos];
        FreeControl(controls[pos]);
    }
    QWidget *tile = CloneComponent(pSessionNote, name, QString(), fContent);
    if (auto *edit = SubControl<QToolButton>(tile, QStringLiteral("bEditNote")))
        QObject::connect(edit, &QToolButton::clicked, edit, [this, edit] { EditNote(edit); });
    tile->show();
    return tile;
}

void TSessionPreview::FreeControl(QWidget *w)
{
    // Pictures are released and handles cleared before the widget is unparented, which removes it
    // from Controls at once. The deletion itself waits for the event loop.
    for (TTilePicture *p : w->findChildren<TTilePicture *>())
        p->Release();
    ClearElementHandles(w);
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

void TSessionPreview::FillTile(QWidget *tile, TXMLElement *e, QSize thumb)
{
    TUserData *data = fForm.UserData();
    // Goes through the user data's indirect look-up when there is user data, and otherwise through
    // the element's plain attribute.
    auto attribute = [data, e](const QString &tag) {
        return data ? data->IndirectAttributeFromXMLdefault(e, tag) : e->GetAttribute(tag);
    };
    // The picture: the thumbnail, else the file itself; a hidden picture the thumbnail shown in
    // its place, and its masked name (the look-ups would find its catalogue element's).
    const bool hidden = fForm.PictureHidden(e);
    auto *picture = SubControl<TTilePicture>(tile, QStringLiteral("iSessionNote"));
    QString source;
    // A hidden picture takes the predefined HIDDENTHUMBNAIL; without one, it falls back to the
    // form's display image.
    if (hidden)
        source = data && data->PredefinedImagesXML ? data->PredefinedImagesXML->GetAttribute(QStringLiteral("HIDDENTHUMBNAIL")) : QString();
    else
        source = attribute(QStringLiteral("THUMBNAIL"));
    if (source.isEmpty())
        source = hidden ? fForm.GetDisplayImage(e) : attribute(QStringLiteral("FILENAME"));
    if (picture) {
        picture->resize(thumb);
        if (source.isEmpty()) {
            picture->Release();
            picture->SetImage(QImage());
            picture->setProperty("source", QString());
            picture->hide();
        } else {
            const QString file = fForm.Folders().ExpandPath(CombinePath(fForm.Folders().basePath, source));
            // The key is the file plus the size, such as "...|128x96". The thumbnail reloads only
            // when the file or the size changed.
            const QString key = file + u'|' + QString::number(thumb.width()) + u'x' + QString::number(thumb.height());
            if (picture->property("source").toString() != key) {
                picture->setProperty("source", key);
                picture->LoadThumbnail(fForm.Folders().ImageCache(), file, thumb,
                                       fForm.odMain().GetBooleanValue(QStringLiteral("ImageNoWait")), true);
            }
            picture->show();
        }
    }

    // The name
    QString name;
    // START and END are named by the session config's CFG_INTRODUCTION or CFG_CONCLUSION, falling
    // back to "Introduction" or "Conclusion", and the name is translated. A START also refreshes
    // the title panel.
    if (IsSessionMarker(e, u"START") || IsSessionMarker(e, u"END")) {
        const bool isStart = IsSessionMarker(e, u"START");
        const QString tag = isStart ? QStringLiteral("CFG_INTRODUCTION") : QStringLiteral("CFG_CONCLUSION");
        TXMLElement *config = data ? data->SessionConfigXML : nullptr;
        name = config ? config->GetAttribute(tag) : QString();
        if (name.isEmpty())
            name = isStart ? QStringLiteral("Introduction") : QStringLiteral("Conclusion");
        name = Translate(name);
        if (isStart)
            UpdateSessionPreviewTitle(e);
    } else if (hidden) {
        name = Translate(TSessionRecord::MaskedAttribute(QStringLiteral("DISPLAYNAME")));
    } else if (!IsSessionMarker(e)) {
        name = attribute(QStringLiteral("DISPLAYNAME"));
        if (name.isEmpty())
            name = attribute(QStringLiteral("SHORTDISPLAYNAME"));
        // The file name without its extension: "IMG_1.jpg" gives "IMG_1". A dot at position 0 is
        // kept, so ".profile" stays whole.
        if (name.isEmpty()) {
            name = ExtractFileName(e->GetAttribute(QStringLiteral("FILENAME")));
            if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
                name.truncate(dot);
        }
    }
    if (auto *label = SubControl<QLabel>(tile, QStringLiteral("lSessionNoteName")))
        label->setText(NoBreaks(name));

    // The notes, as rich text
    auto *notes = SubControl<QTextEdit>(tile, QStringLiteral("reDefaultNotes"));
    // With allowUser set, the user's notes come first, then the catalogue's, unless the picture is
    // hidden.
    const QString rtf = fRecord.NotesFromXML(e, QStringLiteral("NOTES"), true);
    // The height used when the tile has no notes box.
    int height = kMargin + thumb.height() + kMargin;
    if (notes) {
        SetControlElement(notes, e);
        notes->document()->setDefaultFont(notes->font());
        if (rtf.isEmpty())
            notes->setPlainText(QString());
        else
            richtext::ReadRtf(*notes->document(), rtf);
        richtext::BreakBeforeTallPictures(*notes->document());
        const int width = sbSessionPreview->viewport()->width();
        // The viewport minus the picture and three margins: 400 - 128 - 12 = 260. The text is
        // measured without the box's frame on either side.
        const int notesWidth = width - thumb.width() - 3 * kMargin;
        const int frame = notes->frameWidth();
        const int textHeight = richtext::RichEditTextHeight(rtf, std::max(1, notesWidth - 2 * frame), notes->font());
        // The margin, the name line, the text, the frame twice and the margin again.
        const int fit = kMargin + kNameHeight + textHeight + 2 * frame + kMargin;
        // Never lower than the picture when it shows.
        height = picture && !picture->isHidden() ? std::max(fit, kMargin + thumb.height() + kMargin) : fit;
    }
    LayoutTile(tile, height);
}

void TSessionPreview::LayoutTile(QWidget *tile, int height)
{
    const int width = sbSessionPreview->viewport()->width();
    tile->resize(width, height);
    auto *picture = SubControl<TTilePicture>(tile, QStringLiteral("iSessionNote"));
    const int picLeft = picture ? picture->x() : kMargin;
    const int picWidth = picture ? picture->width() : 0;
    // Picture left, picture width and picture left again: 4 + 128 + 4 = 136.
    const int left = 2 * picLeft + picWidth;
    const int notesTop = kMargin + kNameHeight;
    auto *edit = SubControl<QToolButton>(tile, QStringLiteral("bEditNote"));
    // Matches FillTile's notes width: 400 - 128 - 12 = 260.
    const int notesWidth = width - picWidth - 3 * picLeft;
    if (auto *notes = SubControl<QTextEdit>(tile, QStringLiteral("reDefaultNotes")))
        notes->setGeometry(left, notesTop, notesWidth, height - picLeft - notesTop);
    const int buttonWidth = edit ? edit->sizeHint().width() : 0;
    // The button sits at the right end of the notes column, on the name line.
    if (edit)
        edit->setGeometry(left + notesWidth - buttonWidth, kMargin, buttonWidth, kNameHeight - 2);
    if (auto *label = SubControl<QLabel>(tile, QStringLiteral("lSessionNoteName")))
        label->setGeometry(left, kMargin, std::max(0, notesWidth - buttonWidth - kMargin), kNameHeight - 2);
}

void TSessionPreview::UpdateSessionPreviewTitle(TXMLElement *start)
{
    // Stores the START on the panel, which is where EditTitle finds it.
    SetControlElement(pSessionTitle, start);
    lSessionTitle->setText(start ? NoBreaks(start->GetAttribute(QStringLiteral("TITLE"))) : QString());
    // The whole title also where the strip is too narrow for it.
    lSessionTitle->setToolTip(PlainToolTip(lSessionTitle->text()));
    lSessionTime->setText(start ? fRecord.FormatXMLTimeStamp(start) : QString());
}

void TSessionPreview::PlaceTitleButton()
{
    const int width = pSessionTitle->width();
    // Right-aligned by default, but lined up with the first tile's Edit button when there is one.
    int buttonLeft = width - bEditSessionTitle->sizeHint().width() - kMargin;
    // In line with the first tile's edit button.
    const QList<QWidget *> tiles = Tiles();
    if (!tiles.isEmpty())
        if (auto *edit = SubControl<QToolButton>(tiles.first(), QStringLiteral("bEditNote")))
            buttonLeft = edit->x();
    bEditSessionTitle->setGeometry(buttonLeft, kMargin, bEditSessionTitle->sizeHint().width(), kNameHeight - 2);
    lSessionTitle->setGeometry(2 * kMargin, kMargin, std::max(0, buttonLeft - 3 * kMargin), 28);
    lSessionTime->setGeometry(2 * kMargin, kMargin + 32, std::max(0, buttonLeft - 3 * kMargin), 20);
    if (pSessionTitle->isVisible())
        fForm.Debug(QStringLiteral("Session preview title: ") + static_cast<TElidingLabel *>(lSessionTitle)->Shown() +
                    QStringLiteral(" (to ") + QString::number(lSessionTitle->geometry().right()) + QStringLiteral(", Edit from ") +
                    QString::number(bEditSessionTitle->x()) + u')');
}

void TSessionPreview::StripResize(bool fromControl)
{
    const int width = sbSessionPreview->viewport()->width();
    // Tiles are re-laid out at their current heights, so their notes are not measured again here.
    // When the call comes from the viewport's resize, a full rebuild is posted, and that
    // recomputes the heights for the new width.
    if (fContent->width() != width)
        fContent->resize(width, fContent->height());
    for (QWidget *w : Controls())
        if (!w->isHidden() && w->width() != width) {
            if (w == pSessionTitle)
                w->resize(width, w->height());
            else
                LayoutTile(w, w->height());
        }
    PlaceTitleButton();
    if (fromControl && fForm.Frame().bpSessionPreview->isVisible())
        RefreshSessionPreview(fForm.Elements().lastSessionPreview, false);
}

// ---- Commands ----------------------------------------------------------------------------------

void TSessionPreview::EditNote(QWidget *button)
{
    // The tile is the button's parent, and the element is the one FillTile set on its notes box.
    QWidget *tile = button ? button->parentWidget() : nullptr;
    auto *notes = tile ? SubControl<QTextEdit>(tile, QStringLiteral("reDefaultNotes")) : nullptr;
    TXMLElement *e = notes ? ControlElement(notes) : nullptr;
    if (!e)
        return;
    Count(QStringLiteral("Session Preview: Edit Notes"));
    // Scrolls the tile into view with no extra margin before the notes window opens.
    sbSessionPreview->ensureWidgetVisible(tile, 0, 0);
    fRecord.EditSessionNotes(e, false);
}

void TSessionPreview::EditTitle()
{
    TXMLElement *start = TitleMarker();
    if (!start)
        return;
    Count(QStringLiteral("Session Preview: Edit Title"));
    fRecord.EditSessionTitle(start, true, false, snmRename);
    // Refreshes the panel's labels straight away, without a rebuild.
    UpdateSessionPreviewTitle(start);
}

bool TSessionPreview::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == sbSessionPreview->viewport()) {
        // Ignored during a rebuild, which resizes the content itself.
        if (e->type() == QEvent::Resize && !fInRebuild) {
            StripResize(true);
        } else if (e->type() == QEvent::Wheel) {
            // One single step (40 pixels) per wheel event, whatever the delta's size; the event is
            // consumed, including a zero delta.
            const int dy = static_cast<QWheelEvent *>(e)->angleDelta().y();
            if (dy != 0)
                sbSessionPreview->verticalScrollBar()->triggerAction(dy < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                            : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    } else if (watched == pSessionTitle && e->type() == QEvent::MouseButtonDblClick) {
        EditTitle();
        return true;
    }
    return false;
}
