/*
 * Sets up the main form's diagnostics area. It places a debug memo and a file memo over the info
 * pane, a live memory read-out and a movie read-out at the bottom of the control bar, and the XML
 * panel, and binds the debug actions to their handlers. Reports on memory, movie, library and
 * window are built as line lists, escaped by FixedMessageText and shown through Message, which
 * prefers an injected Steps.Message. An idle handler runs from a zero-interval single-shot timer
 * armed whenever the event loop is about to block. Once done, it stays quiet until NewMessage sees
 * a real event.
 */
#include "Diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "CommonStrings.h"
#include "DataFolders.h"
#include "DebugXML.h"
#include "DiagnosticsMemory.h"
#include "MenuItems.h"
#include "Menus.h"
#include "FFMPegMovie.h"
#include "FFMPegMoviePlayer.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "InfoPanes.h"
#include "ItemShow.h"
#include "LocaleSettings.h"
#include "MainArea.h"
#include "MainActions.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "QuilImageFiles.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "TemplateClones.h"
#include "Threads.h"
#include "UsageCounter.h"
#include "UsageData.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// The category value that marks the actions AdjustDebugMenus shows or hides by level.
const QString kDebugCategory = QStringLiteral("Debug");

// Eight upper-case hex digits, zero-padded; 255, for example, gives 000000FF.
QString Hex8(quint32 v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

QString Size(const QSize &s) { return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height()); }


} // namespace

// Returns a copy with three changes. Each listed marker, in any case, gets a zero-width space
// after its first character. Each % followed by a digit gets one after the %, so "50%1" becomes
// "50%", the space, then "1". A leading <SIZE gets one in front.
QString FixedMessageText(const QString &s)
{
    // A zero-width space breaks what the message box would read as a marker or an argument.
    const QChar zws(0x200B);
    QString t = s;
    for (const char *marker : {"!Image:", "!HLink:", ":egamI!", ":kniLH!"})
        t.replace(QLatin1String(marker), QString(marker).insert(1, zws), Qt::CaseInsensitive);
    // The search resumes after the % just handled, so the inserted space is never rescanned; a %
    // as the last character is left alone.
    for (qsizetype i = t.indexOf(u'%'); i >= 0 && i + 1 < t.size(); i = t.indexOf(u'%', i + 1))
        if (t[i + 1].isDigit())
            t.insert(i + 1, zws);
    if (t.startsWith(QLatin1String("<SIZE"), Qt::CaseInsensitive))
        t.prepend(zws);
    return t;
}

namespace {

} // namespace

// ---- Pure helpers -------------------------------------------------------------------------------

void FoldDebugLine(QStringList &lines, const QString &s)
{
    // Lines are kept as a count, a tab and the text, with an empty count for a first occurrence. A
    // repeat of the last text rewrites that line with the count raised instead of appending: "\tX"
    // followed by X gives "2\tX", and a further X gives "3\tX".
    if (!lines.isEmpty()) {
        QString &last = lines.last();
        const int tab = last.indexOf(u'\t');
        const QString text = tab < 0 ? last : last.mid(tab + 1);
        if (text == s) {
            bool ok = false;
            // A line without a tab and an empty count both fail the conversion and count as one
            // occurrence, so the first repeat writes 2.
            int n = tab < 0 ? 0 : last.left(tab).toInt(&ok);
            if (!ok)
                n = 1;
            last = QString::number(n + 1) + u'\t' + s;
            return;
        }
    }
    lines << u'\t' + s;
}

// The header gives the size, the pixel at the bottom-left corner, and 1 for straight or 2 for
// premultiplied alpha formats, otherwise 0. One line per row of dot-joined pixels follows. A null
// image gives the header only, with 0 as that pixel.
QStringList BitmapDump(const QImage &bm)
{
    int alphaFormat = 0;
    if (bm.format() == QImage::Format_ARGB32 || bm.format() == QImage::Format_RGBA8888)
        alphaFormat = 1;
    else if (bm.format() == QImage::Format_ARGB32_Premultiplied || bm.format() == QImage::Format_RGBA8888_Premultiplied)
        alphaFormat = 2;
    const bool partial = bm.depth() == 32 && alphaFormat != 0;
    const quint32 trans = bm.isNull() ? 0 : bm.pixel(0, bm.height() - 1);
    QStringList lines;
    lines << QStringLiteral("Bitmap is %1x%2; TransCol:%3; Alpha:%4(%5)")
                 .arg(bm.width())
                 .arg(bm.height())
                 .arg(Hex8(trans))
                 .arg(alphaFormat)
                 .arg(partial ? 1 : 0);
    for (int y = 0; y < bm.height(); ++y) {
        QStringList row;
        for (int x = 0; x < bm.width(); ++x)
            row << Hex8(bm.pixel(x, y));
        lines << row.join(u'.');
    }
    return lines;
}

int MemoKeyCaret(const QString &text, int selEnd, bool down)
{
    const QStringList lines = text.split(u'\n');
    int line = 0, start = 0;
    // Walks down the lines while the caret lies past the current line's end; an offset exactly at
    // a line's end stays on that line.
    while (line + 1 < lines.size() && start + lines[line].size() < selEnd) {
        start += lines[line].size() + 1;
        ++line;
    }
    // A caret at or past the line's end takes that line's last character as its column; offset 3
    // at the end of "abc" becomes column 2.
    int column = selEnd - start;
    const int length = int(lines[line].size());
    // An empty line has no last character: its column is 0, never -1.
    if (column >= length)
        column = std::max(0, length - 1);
    // On the first line going up, or the last going down, the target is the same line, so the
    // caret only moves to the clamped column.
    const int target = std::clamp(line + (down ? 1 : -1), 0, int(lines.size()) - 1);
    int targetStart = 0;
    for (int i = 0; i < target; ++i)
        targetStart += lines[i].size() + 1;
    // The column is not clamped to the target line's length, so a column longer than that line
    // lands further on; only the end of the text bounds the result.
    return std::min(targetStart + column, int(text.size()));
}

// ---- The area -----------------------------------------------------------------------------------

TDiagnostics::TDiagnostics(TfPlendo &form) : fForm(form)
{
    // Takes the debug memo and the clear button from the info panes and adds a hidden, read-only
    // file memo.
    TInfoPanes &panes = form.InfoPanes();
    mDebug = panes.mDebug;
    bClearInfo = panes.bClearInfo;
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    mDebug->setFont(f);
    mDebug->setStyleSheet(QStringLiteral("color: black;"));
    mDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
    mDebug->setReadOnly(true);
    // Tab stops are five digits wide, so the counts FoldDebugLine puts before a tab line up.
    mDebug->setTabStopDistance(QFontMetricsF(f).horizontalAdvance(QStringLiteral("00000")));
    bClearInfo->setStyleSheet(QStringLiteral("color: red;"));
    mFile = new QPlainTextEdit(panes.pInfo);
    mFile->setObjectName(QStringLiteral("mFile"));
    mFile->setReadOnly(true);
    mFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    mFile->hide();
    // Both memos cover the pane below its title, whatever else the pane holds.
    for (QPlainTextEdit *memo : {mDebug, mFile})
        if (QLayout *l = panes.pInfo->layout())
            l->removeWidget(memo);
    // Pane resizes reach eventFilter, which refits whichever memo is showing.
    panes.pInfo->installEventFilter(this);

    // The XML panel's boxes go the same way as Message: Steps.Message when set, the message box
    // otherwise.
    fXML = std::make_unique<TDebugXML>(form, form.Frame().bpDebug);
    fXML->Message = [this](const QString &text, const QString &caption, const QStringList &args) {
        return Steps.Message ? Steps.Message(text, caption, 0, args) : QuilMessageDlg(text, caption, 0, 4, nullptr, args);
    };

    // Both read-outs are children of the control bar and are hidden until their options show them;
    // PlaceControlPanels stacks them at the bar's bottom.
    QWidget *bar = form.Frame().bpControl;
    pLiveMemoryStatus = new QWidget(bar);
    pLiveMemoryStatus->setObjectName(QStringLiteral("pLiveMemoryStatus"));
    pLiveMemoryStatus->setAutoFillBackground(true);
    pLiveMemoryStatus->setStyleSheet(QStringLiteral("QWidget#pLiveMemoryStatus { background: navy; }"));
    auto *memLayout = new QVBoxLayout(pLiveMemoryStatus);
    memLayout->setContentsMargins(4, 4, 4, 4);
    blMemoryStatus = new QLabel(pLiveMemoryStatus);
    blMemoryStatus->setObjectName(QStringLiteral("blMemoryStatus"));
    blMemoryStatus->setWordWrap(true);
    blMemoryStatus->setFont(f);
    blMemoryStatus->setStyleSheet(QStringLiteral("color: yellow;"));
    memLayout->addWidget(blMemoryStatus);
    iCacheMap = new QLabel(pLiveMemoryStatus);
    iCacheMap->setObjectName(QStringLiteral("iCacheMap"));
    iCacheMap->setFixedHeight(12);
    // Mouse releases on the cache map reach eventFilter as clicks.
    iCacheMap->installEventFilter(this);
    memLayout->addWidget(iCacheMap);
    pLiveMemoryStatus->hide();

    pMovieDebug = new QWidget(bar);
    pMovieDebug->setObjectName(QStringLiteral("pMovieDebug"));
    pMovieDebug->setAutoFillBackground(true);
    pMovieDebug->setStyleSheet(QStringLiteral("QWidget#pMovieDebug { background: navy; } QLabel { color: yellow; }"));
    auto *movieLayout = new QVBoxLayout(pMovieDebug);
    movieLayout->setContentsMargins(4, 4, 4, 4);
    lMovieDebug = new QLabel(pMovieDebug);
    lMovieDebug->setObjectName(QStringLiteral("lMovieDebug"));
    lMovieDebug->setFont(f);
    lMovieDebug->setWordWrap(true);
    movieLayout->addWidget(lMovieDebug);
    pMovieDebug->hide();
    bar->installEventFilter(this);

    // Each arming runs PlendoIdle once from the event loop, and the done flag it reports stops
    // ArmIdle from arming again.
    fIdleTimer = new QTimer(this);
    fIdleTimer->setSingleShot(true);
    fIdleTimer->setInterval(0);
    connect(fIdleTimer, &QTimer::timeout, this, [this] {
        bool done = false;
        PlendoIdle(done);
        fIdleDone = done;
    });
}

TDiagnostics::~TDiagnostics() = default;

// aViewUsageData is bound only when nothing has bound it yet; every other action is bound here
// unconditionally.
void TDiagnostics::Bind()
{
    TMainActions &a = fForm.Actions();
    a.Bind(QStringLiteral("aDebugShow"), [this](QObject *) { aDebugShowExecute(); });
    a.Bind(QStringLiteral("aMovieDebugInfo"), [this](QObject *) { aMovieDebugInfoExecute(); });
    a.Bind(QStringLiteral("aMemoryUsage"), [this](QObject *) { aMemoryUsageExecute(); });
    a.Bind(QStringLiteral("aMovieInfo"), [this](QObject *) { aMovieInfoExecute(); });
    a.Bind(QStringLiteral("aSupportLibraryInfo"), [this](QObject *) { aSupportLibraryInfoExecute(); });
    a.Bind(QStringLiteral("aWindowInfo"), [this](QObject *) { aWindowInfoExecute(); });
    a.Bind(QStringLiteral("aViewFile"), [this](QObject *) { aViewFileExecute(); });
    a.Bind(QStringLiteral("aException"), [this](QObject *) { aExceptionExecute(); });
    if (!a.Bound(QStringLiteral("aViewUsageData")))
        a.Bind(QStringLiteral("aViewUsageData"), [this](QObject *) { aViewUsageDataExecute(); });
}

// Any event that NewMessage counts clears the done flag, so the idle handler may run again. After
// InstallIdle, that covers events on any object in the application.
bool TDiagnostics::eventFilter(QObject *watched, QEvent *e)
{
    if (fIdleDone && NewMessage(watched, e))
        fIdleDone = false;
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) {
        if (watched == fForm.InfoPanes().pInfo) {
            for (QPlainTextEdit *memo : {mDebug, mFile})
                if (!memo->isHidden())
                    FillClient(memo);
        } else if (watched == fForm.Frame().bpControl) {
            PlaceControlPanels();
        }
    } else if (e->type() == QEvent::MouseButtonRelease && watched == iCacheMap) {
        iCacheMapClick();
    }
    return QObject::eventFilter(watched, e);
}

// Fills the parent pane below the title with a 3 pixel gap: a title whose bottom is y 17 puts the
// widget at 20, with the pane's height less 20, never negative.
void TDiagnostics::FillClient(QWidget *w)
{
    QWidget *pane = w->parentWidget();
    // Below the pane's title row.
    const QLabel *title = fForm.InfoPanes().lAnimationInfoTitle;
    const int top = title ? title->geometry().bottom() + 3 : 0;
    w->setGeometry(0, top, pane->width(), std::max(0, pane->height() - top));
}

// Stacks the visible panels upward from the bar's bottom, memory status first, each the bar's
// width and at least 60 pixels high. In a 300 pixel bar, two 60 pixel panels take 240 to 300 and
// 180 to 240.
void TDiagnostics::PlaceControlPanels()
{
    QWidget *bar = fForm.Frame().bpControl;
    int bottom = bar->height();
    for (QWidget *panel : {pLiveMemoryStatus, pMovieDebug}) {
        if (panel->isHidden())
            continue;
        const int h = std::max(panel->sizeHint().height(), 60);
        panel->setGeometry(0, bottom - h, bar->width(), h);
        panel->raise();
        bottom -= h;
    }
}

// ---- Debug level and lines ----------------------------------------------------------------------

void TDiagnostics::AdjustDebugMenus(int debugLevel)
{
    // Debug-category actions are shown when their tag is at most the level: at level 1, tags 0 and
    // 1 show and tag 2 hides.
    QStringList shown;
    for (QAction *action : fForm.Actions().Actions()) {
        if (action->property(kActionCategory).toString() != kDebugCategory)
            continue;
        const bool visible = action->property(kActionTag).toInt() <= debugLevel;
        action->setVisible(visible);
        if (visible)
            shown << action->objectName();
    }
    if (Steps.MenuItems)
        for (const TMenuItemRef &item : Steps.MenuItems())
            if (item.IsVisible())
                item.SetVisible(item.Tag() <= debugLevel);
    // The list of shown actions is logged only at a positive level.
    if (debugLevel > 0)
        Debug(QStringLiteral("AdjustDebugMenus: ") + shown.join(u' '));
}

void TDiagnostics::DebugLog(const QString &s)
{
    if (LoggingOn())
        WriteLog(s);
}

// Each line is logged first. On the GUI thread it is then folded into the memo, where a repeat of
// the last line rewrites that block with the raised count.
void TDiagnostics::Debug(const QString &s)
{
    DebugLog(s);
    // A worker's line goes to the log only.
    if (!threads::IsGuiThread() || !mDebug)
        return;
    QTextDocument *doc = mDebug->document();
    QStringList last;
    const bool empty = doc->isEmpty();
    if (!empty)
        last << doc->lastBlock().text();
    FoldDebugLine(last, s);
    // FoldDebugLine sees only the last block. One entry after folding means that block was
    // rewritten; two entries, or an empty memo, mean the new line is appended.
    if (!empty && last.size() == 1) {
        QTextCursor c(doc->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(last.last());
    } else {
        mDebug->appendPlainText(last.last());
    }
}

void TDiagnostics::Debug(const QImage &bm)
{
    for (const QString &line : BitmapDump(bm))
        Debug(line);
}

// The memo is sized to the pane before it shows, and it is raised with the clear button above the
// pane's other widgets.
void TDiagnostics::aDebugShowExecute()
{
    const bool on = fForm.Actions()["aDebugShow"]->isChecked();
    if (on) {
        FillClient(mDebug);
        for (QWidget *w : {static_cast<QWidget *>(mDebug), static_cast<QWidget *>(bClearInfo)}) {
            w->show();
            w->raise();
        }
    } else {
        mDebug->hide();
        bClearInfo->hide();
    }
}

void TDiagnostics::aMovieDebugInfoExecute()
{
    const bool on = fForm.Actions()["aMovieDebugInfo"]->isChecked();
    pMovieDebug->setVisible(on);
    if (on) {
        PlaceControlPanels();
        pMovieDebug->raise();
    }
}

// ---- Reports ------------------------------------------------------------------------------------

int TDiagnostics::Message(const QString &text, const QString &caption, const QStringList &args)
{
    // Steps.Message, when set, is used instead of the message box; both receive the args.
    if (Steps.Message)
        return Steps.Message(text, caption, 0, args);
    return QuilMessageDlg(text, caption, 0, 4, nullptr, args);
}

void TDiagnostics::Report(const QString &caption, const QString &text, const QStringList &args)
{
    Message(text, caption, args);
}

QStringList TDiagnostics::MemoryReport() const
{
    // The player's caches are read under their own mutexes, one at a time. With no player or
    // movie, the audio and video figures are passed as null rather than as zeros.
    TPacketFigures audio, video;
    bool player = false;
    if (TFFMpegMoviePlayer *p = fForm.Show().Player())
        if (TFFMpegMovie *mm = p->Movie()) {
            player = true;
            {
                std::lock_guard<std::recursive_mutex> lock(mm->AudioMutex);
                if (mm->AudioDict)
                    audio = {mm->AudioDict->Count(), mm->AudioDict->size, mm->AudioDict->maxSize};
            }
            std::lock_guard<std::recursive_mutex> lock(mm->PictureMutex);
            if (mm->PictureDict)
                video = {mm->PictureDict->Count(), mm->PictureDict->size, mm->PictureDict->Limit()};
        }
    QStringList templates;
    TemplateCloneStatus(templates);
    return MemoryReportLines(ReadMemoryFigures(), player ? &audio : nullptr, player ? &video : nullptr, templates);
}

void TDiagnostics::aMemoryUsageExecute() { Report(QStringLiteral("Memory usage"), FixedMessageText(MemoryReport().join(kCRLF))); }

// Returns an empty string when no movie is open. The heading "%1 (%2)" is filled by the box from
// args, the shown item's name and the movie file. Only the generated lines are escaped, so those
// names reach the box unchanged.
QString TDiagnostics::MovieReport(QStringList *args) const
{
    TFFMpegMoviePlayer *p = fForm.Show().Player();
    TFFMpegMovie *mm = p ? p->Movie() : nullptr;
    if (!mm)
        return QString();
    QStringList lines;
    QString shown;
    if (TUserData *data = fForm.UserData(); data && fForm.Elements().lastDisplayedXML)
        shown = data->DisplayNameFromXML(fForm.Elements().lastDisplayedXML);
    // The item's name and the file name are outside text: arguments of the box.
    if (args)
        *args = QStringList{shown, p->MovieFile()};
    lines << QStringLiteral("VideoCodec: %1; Pixels: %2").arg(mm->VideoCodecName(), mm->PixelFormatName());
    if (mm->videoStream) {
        // The rate is printed as the stream's numerator and denominator as they stand, such as
        // 30000/1001.
        const AVRational rate = mm->videoStream->avg_frame_rate;
        lines << QStringLiteral("%1 frames at %2/%3 rate (%4 bps) - frame-step:%5;")
                     .arg(p->FrameCount())
                     .arg(rate.num)
                     .arg(rate.den)
                     .arg(p->BitRate())
                     .arg(mm->ptsVideoFrameStep);
        lines << QStringLiteral("Encoded size: ") + Size(p->CodedSize());
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mm->PictureMutex);
        if (mm->PictureDict)
            lines << QStringLiteral("Video Cache: %1 items, %2 bytes (limit %3)")
                         .arg(mm->PictureDict->Count())
                         .arg(mm->PictureDict->size)
                         .arg(mm->PictureDict->Limit());
    }
    if (mm->audioStream) {
        // With no codec context, or a format without a name, the sample format text is empty.
        const char *sampleFormat =
            mm->audioCodecContext ? av_get_sample_fmt_name(mm->audioCodecContext->sample_fmt) : nullptr;
        const QString samples = sampleFormat ? QString::fromLatin1(sampleFormat) : QString();
        lines << QStringLiteral("AudioCodec: %1; Pixels: %2").arg(mm->AudioCodecName(), samples);
        lines << QStringLiteral("Audio Coded: %1 %2 bits, %3 channels")
                     .arg(samples)
                     .arg(mm->AudioBitsPerSample())
                     .arg(mm->AudioChannels());
        std::lock_guard<std::recursive_mutex> lock(mm->AudioMutex);
        if (mm->AudioDict) {
            lines << QStringLiteral("Audio Cache: %1 items, %2 bytes").arg(mm->AudioDict->Count()).arg(mm->AudioDict->size);
            lines << QStringLiteral("Audio Queue: %1 packets, %2 bytes [limit: %3]")
                         .arg(mm->AudioDict->Count())
                         .arg(mm->AudioDict->size)
                         .arg(mm->AudioDict->maxSize);
        }
    } else {
        lines << QStringLiteral("No Audio stream");
    }
    const QWidget *parent = p->parentWidget();
    lines << QStringLiteral("Parent size: ") + Size(parent ? parent->size() : QSize());
    lines << QStringLiteral("Window size: ") + Size(p->size());
    lines << QStringLiteral("Render size: ") + Size(p->GetDimensions().aSize);
    lines << QStringLiteral("Image size: ") + Size(p->GetDimensions().bSize);
    lines << QStringLiteral("Screen saver: ") + (p->ScreenSaverEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    lines << QString() << FFMpegVersionInfo();
    return QStringLiteral("%1 (%2)") + kCRLF + FixedMessageText(lines.join(kCRLF));
}

void TDiagnostics::aMovieInfoExecute()
{
    QStringList args;
    const QString text = MovieReport(&args);
    Report(QStringLiteral("Movie Information"), text, args);
}

// Without a player the box gets an empty text.
void TDiagnostics::aSupportLibraryInfoExecute()
{
    TFFMpegMoviePlayer *p = fForm.Show().Player();
    Report(QStringLiteral("Support Library Information"), p ? FixedMessageText(p->SupportLibraryInfo()) : QString());
}

// The class name is cut to 256 characters and escaped; the title comes in as %1 from the caller's
// args.
QString TDiagnostics::WindowReport() const
{
    const QString className = QString::fromLatin1(fForm.metaObject()->className()).left(256);
    return QStringLiteral("Classname: ") + FixedMessageText(className) + QStringLiteral(" Title: %1");
}

// The title is outside text: the box's argument.
void TDiagnostics::aWindowInfoExecute() { Report(QStringLiteral("Windows Information"), WindowReport(), {fForm.windowTitle()}); }

// ---- File viewer, exception, idle ---------------------------------------------------------------

void TDiagnostics::aViewFileExecute()
{
    // The "New" and "NewNoPlaces" modes choose the newer dialog style.
    const QString mode = fForm.Reactions().FileDialogMode();
    const bool newStyle = mode == QLatin1String("New") || mode == QLatin1String("NewNoPlaces");
    QString file;
    // Steps.ChooseFile, when set, replaces the dialog.
    if (Steps.ChooseFile) {
        file = Steps.ChooseFile(newStyle);
    } else {
        QFileDialog d(&fForm);
        d.setObjectName(newStyle ? QStringLiteral("fodViewFile") : QStringLiteral("odViewFile"));
        fForm.Reactions().PrepareFileDialog(d);
        d.setWindowTitle(QStringLiteral("View file"));
        d.setAcceptMode(QFileDialog::AcceptOpen);
        // A name may be an entry of a content container, with no file on disk.
        d.setFileMode(QFileDialog::AnyFile);
        d.setDirectory(ResolveDiskPath(fForm.Folders().ExpandPath(fForm.Folders().basePath)));
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            file = d.selectedFiles().constFirst();
    }
    QStringList lines;
    // Both the name adjustment and the existence check go through GlobalImageFiles. A cancelled
    // dialog, no GlobalImageFiles, a missing file or a failed load all hide the memo.
    const QString name = GlobalImageFiles && !file.isEmpty() ? GlobalImageFiles->AdjustedFilename(file) : QString();
    if (!name.isEmpty() && GlobalImageFiles->FileExists(name) && LoadStringsFromImageFiles(lines, name)) {
        FillClient(mFile);
        mFile->show();
        mFile->raise();
        mFile->setPlainText(lines.join(u'\n'));
    } else {
        mFile->hide();
    }
}

namespace {
// An event type private to this area, used only for the test exception.
const QEvent::Type kTestException = QEvent::Type(QEvent::User + 0x7E1);
}

void TDiagnostics::aExceptionExecute()
{
    // Raised from an event of our own: thrown from inside the action's trigger it would unwind
    // through Qt frames built without cleanups and leak what they hold.
    QCoreApplication::postEvent(this, new QEvent(kTestException));
}

// The test event throws from the event loop's dispatch of this object; every other event goes to
// the base handling.
bool TDiagnostics::event(QEvent *e)
{
    if (e->type() == kTestException)
        throw std::runtime_error("Test exception");
    return QObject::event(e);
}

// Runs once: later calls, or a thread with no dispatcher, change nothing. The application-wide
// filter is what lets NewMessage see every event.
void TDiagnostics::InstallIdle()
{
    QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread());
    if (!d || fIdleInstalled)
        return;
    fIdleInstalled = true;
    // Idle: the queue has drained and the loop is about to wait. Once the handler has said it is
    // done, it runs again only after a new event came (NewMessage).
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { ArmIdle(); });
    qApp->installEventFilter(this);
    // The first run is armed at once, without waiting for the loop to block.
    ArmIdle();
}

bool TDiagnostics::NewMessage(QObject *watched, QEvent *e) const
{
    // The idle timer's own timeout is not counted, or the handler would rearm itself.
    if (watched == fIdleTimer)
        return false;
    switch (e->type()) {
    // What the handler's own changes post (a repaint of the read-out) is no new message: counted
    // as one, the handler would run again at once, for ever.
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint:
    case QEvent::LayoutRequest:
    case QEvent::DeferredDelete:
    case QEvent::Polish:
    case QEvent::PolishRequest:
        return false;
    default:
        return true;
    }
}

// Starts the timer only while the handler has not finished and no run is pending, so repeated
// blocks queue at most one run.
void TDiagnostics::ArmIdle()
{
    if (!fIdleDone && !fIdleTimer->isActive())
        fIdleTimer->start();
}

// Sets done at once, so there is one run per new message. Each run calls PrepareTemplateClones and
// refreshes whichever read-outs are showing.
void TDiagnostics::PlendoIdle(bool &done)
{
    done = true;
    ++fIdleCount;
    PrepareTemplateClones(1);
    if (fForm.Reactions().showLiveMemoryStatus) {
        const TMemoryFigures m = ReadMemoryFigures();
        blMemoryStatus->setText(LiveMemoryText(m));
        DrawCacheMap(m);
    }
    if (!pMovieDebug->isHidden()) {
        TFFMpegMoviePlayer *p = fForm.Show().Player();
        lMovieDebug->setText(p && p->Movie() ? QStringLiteral("Frame: %1/%2\r\nPlaying: %3")
                                                   .arg(p->CurrentFrame())
                                                   .arg(p->FrameCount())
                                                   .arg(p->isPlaying() ? QStringLiteral("yes") : QStringLiteral("no"))
                                             : QStringLiteral("No movie"));
    }
}

void TDiagnostics::ShowLiveMemoryStatus(bool show)
{
    pLiveMemoryStatus->setVisible(show);
    PlaceControlPanels();
    // The idle handler fills the read-out; make it run once now.
    fIdleDone = false;
    ArmIdle();
}

void TDiagnostics::DrawCacheMap(const TMemoryFigures &m)
{
    // One bar: the allocator's bytes in use by class and what it holds in reserve, against the
    // process's resident memory (/proc/self/status VmRSS).
    const int w = std::max(iCacheMap->width(), 16);
    QImage map(w, 12, QImage::Format_RGB32);
    map.fill(Qt::darkBlue);
    // The parts are scaled against the larger of the resident size and the allocator's total plus
    // reserves. With 100 MB as that scale, 40 MB of small bytes and a width of 200, the yellow
    // part is 80 pixels wide.
    const double all = double(std::max(m.resident, m.TotalBytes() + m.reservedMedium + m.reservedLarge));
    if (all > 0) {
        QPainter p(&map);
        int x = 0;
        const auto part = [&](int64_t bytes, const QColor &c) {
            // Each width is truncated, and each part starts where the last ended; space beyond the
            // parts stays dark blue.
            const int width = int(w * double(bytes) / all);
            p.fillRect(x, 0, width, 12, c);
            x += width;
        };
        part(m.SmallBytes(), Qt::yellow);
        part(m.mediumBytes, Qt::green);
        part(m.largeBytes, Qt::red);
        part(m.reservedMedium + m.reservedLarge, Qt::gray);
    }
    iCacheMap->setPixmap(QPixmap::fromImage(map));
}

// Redraws from fresh figures and paints now, without waiting for the idle handler.
void TDiagnostics::iCacheMapClick()
{
    DrawCacheMap(ReadMemoryFigures());
    iCacheMap->repaint();
    pLiveMemoryStatus->repaint();
}

// ---- Usage data ---------------------------------------------------------------------------------

void TDiagnostics::aViewUsageDataExecute()
{
    // A Steps.Statistics result is owned here for the call. Otherwise the form's bcsMain is used
    // if it implements IUsageStatistics, and with neither nothing is shown.
    std::unique_ptr<IUsageStatistics> own;
    IUsageStatistics *stats = nullptr;
    if (Steps.Statistics)
        stats = (own = Steps.Statistics()).get();
    else
        stats = dynamic_cast<IUsageStatistics *>(fForm.bcsMain());
    if (!stats)
        return;
    ShowUsageData(&fForm, *stats, &fForm.Locale().Translator(), &fForm.rcMain());
}

// ---- Binding ------------------------------------------------------------------------------------

void MakeDiagnostics(TfPlendo &form, std::unique_ptr<TDiagnostics> &diagnostics)
{
    // Bind runs right after construction, so the actions work before the later steps are set.
    diagnostics = std::make_unique<TDiagnostics>(form);
    TDiagnostics *d = diagnostics.get();
    d->Bind();
    // The menus are made after this area; their items are read when the level is applied.
    d->Steps.MenuItems = [&form] { return MenuItemRefs(form.Menus().MainItems()); };
    // The page refresh calls the title click with a null sender, which resets the XML panel to
    // Main.
    form.Pages().Steps.DebugRefresh = [d] { d->XML().pDebugTopClick(nullptr); };
}
