/*
 * The update dialog over the engine TUpdate: it lists the known specifications in a four-column
 * grid (Action, Status, Description, Date), shows the engine's state and current task, and offers
 * check, download, stop, install and close. Free helpers (size and percent texts, BuildUpdateRows,
 * UpdateCommandRules) turn the engine's list, counters and progress into rows and button states,
 * so the widgets only copy their results. FormShow registers Listener with the engine; some
 * notifications schedule a grid fill through FillSoon, which throttles large grids, and every one
 * ends in updateStatus, which refreshes the labels and buttons. Detach or the destructor
 * unregisters, and in mode "I" the dialog shows the list and Cancel only and closes itself once
 * the initial files are fine or downloaded.
 */
#include "UpdateDialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "DatePattern.h"
#include "GeneralLog.h"
#include "QuilMessageBox.h"
#include "QuilPanel.h"
#include "RegConfig.h"
#include "SessionDialogLook.h"
#include "UpdateSpec.h"
#include "XLate.h"
#include "XML.h"

namespace {

// The grid and status texts are kept in English here; Tr translates them where they are shown.
const QString kInstall = QStringLiteral("Install");
const QString kInstalled = QStringLiteral("Installed");
const QString kDownloaded = QStringLiteral("Downloaded");
const QString kDownloading = QStringLiteral("Downloading");
const QString kWaiting = QStringLiteral("Waiting");
const QString kAvailable = QStringLiteral("Available");
const QString kNone = QStringLiteral("None");
const QString kChecking = QStringLiteral("Checking");
const QString kNoUpdates = QStringLiteral("No updates found");
const QString kNoNewUpdates = QStringLiteral("No new updates available");
const QString kServerError = QStringLiteral("Server error");
const QString kNoService = QStringLiteral("No update service is set");
const QString kStopDownload = QStringLiteral("Stop download");
const QString kStopCheck = QStringLiteral("Stop check");
const QString kOriginalVersion = QStringLiteral("Original version installed: ");
const QString kInstalledBy = QStringLiteral("The following updates were installed by: ");
const QString kToBeInstalledBy = QStringLiteral("The following updates to be installed by: ");
const QString kInitialTitle = QStringLiteral("Plendo Initial Installation Download");
const QString kCancel = QStringLiteral("Cancel");
const QStringList kColumns = {QStringLiteral("Action"), QStringLiteral("Status"), QStringLiteral("Description"),
                              QStringLiteral("Date")};
// Pixel width that in.shorten elides a file name to (in the middle) before it goes into the Status
// column.
constexpr int kShortenWidth = 200;
// Part of the padding SizeColumns adds to the measured Action and Status texts.
constexpr int kGridLineWidth = 1;
// A grid of more rows than this whose fill took longer than kQuickFillMs is not filled again at
// once for the next notification: the next fill waits nine times as long as the last took, so
// that the GUI thread (which the worker waits for at every notification) is filling a tenth of
// the time at most.
constexpr int kFewRows = 100;
// Example: with 150 rows and a last fill of 5 ms, a notification 10 ms after that fill starts the
// timer for 9 * 5 - 10 = 35 ms instead of filling at once.
constexpr qint64 kQuickFillMs = 2;

// A null element reads as an empty text, so a missing STATUS element compares as "not Y" without a
// separate check.
QString Attr(const TXMLElement *e, const char *name)
{
    return e ? e->GetAttribute(QString::fromLatin1(name)) : QString();
}

// The text of the first DESCRIPTION child, empty when there is none; root must not be null.
QString DescriptionOf(TXMLElement *root)
{
    TXMLElement *d = root->FirstElement(QStringLiteral("DESCRIPTION"));
    return d ? d->Value() : QString();
}

// The root's DATE as yyyymmdd by character position: year default 2000, month and day default 1.
QDate SpecDate(const QString &text)
{
    // A part that does not parse takes its fallback: a six-character text has no day part, so the
    // day becomes 1. Numbers out of range (month 13) make an invalid QDate, and the row's Date
    // cell stays empty.
    auto part = [&](int from, int len, int fallback) {
        bool ok = false;
        const int v = text.mid(from, len).toInt(&ok);
        return ok ? v : fallback;
    };
    return QDate(part(0, 4, 2000), part(4, 2, 1), part(6, 2, 1));
}

// Mode "I" reads the install root, any other mode the update root; an entry without a parsed
// document gives null, and BuildUpdateRows skips it.
TXMLElement *RootFor(const TUpdateEntry &entry, const QString &mode)
{
    if (!entry.doc)
        return nullptr;
    return updatespec::SpecRoot(*entry.doc, mode == QLatin1String("I") ? updatespec::kInstallRoot : updatespec::kUpdateRoot);
}

} // namespace

// Up to four digits the bytes show as they are (9999 gives "9999"), five or six digits as whole K
// (123456 gives "120K"), up to nine digits as M and above that as G, both with two decimals.
// Example: 1572864 bytes gives 1 * 100 + 524288 * 100 / 1048576 = 150 hundredths, so "1.50M";
// 1000000 bytes gives 95, padded to "095", so "0.95M".
QString UpdateSizeText(qint64 bytes, const QString &decimalSeparator)
{
    // Negative counts show as 0.
    bytes = std::max<qint64>(bytes, 0);
    const QString digits = QString::number(bytes);
    if (digits.size() < 5)
        return digits;
    if (digits.size() <= 6)
        return QString::number(bytes / 1024) + u'K';
    const bool mega = digits.size() <= 9;
    const qint64 unit = mega ? 1048576 : 1073741824;
    // Hundredths of the unit, without overflowing for the largest counts.
    const qint64 hundredths = bytes / unit * 100 + bytes % unit * 100 / unit;
    QString text = QString::number(hundredths);
    if (text.size() < 3)
        text.prepend(u'0');
    return text.left(text.size() - 2) + decimalSeparator + text.right(2) + (mega ? u'M' : u'G');
}

// As above, with the decimal separator of the current locale.
QString UpdateSizeText(qint64 bytes)
{
    return UpdateSizeText(bytes, QLocale().decimalPoint());
}

// Tenths of a percent, truncated: 5 of 1000 gives 5, padded to "05", so "0.5%"; 999 of 1000 gives
// "99.9%". Only an exact match shows "100%", and a total of 0 gives an empty text rather than a
// division by zero.
QString UpdatePercentText(qint64 done, qint64 total)
{
    if (total == 0)
        return {};
    if (done == total)
        return QStringLiteral("100%");
    QString text = QString::number(done * 1000 / total);
    if (text.size() == 1)
        text.prepend(u'0');
    text.insert(text.size() - 1, u'.');
    return text + u'%';
}

// Builds the grid as plain rows: first description-only rows (base version, the initial-download
// notice), then per specification a version heading when the version changes, the specification's
// row, and a second row while it is being checked or downloaded. The list must be read under the
// engine's LockList, which FillGrid holds around this call.
std::vector<TUpdateRow> BuildUpdateRows(const std::vector<TUpdateEntry> &list, const TUpdateGridInput &in)
{
    // Without a translator or shortener the texts pass through unchanged, so the rows can be built
    // without widgets.
    const auto tr = [&](const QString &s) { return in.tr ? in.tr(s) : s; };
    const auto shorten = [&](const QString &s) { return in.shorten ? in.shorten(s, kShortenWidth) : s; };
    const bool initial = in.mode == QLatin1String("I");
    const TUpdateGridProgress &p = in.progress;
    std::vector<TUpdateRow> rows;
    // A description row fills only the Description column; Action, Status and Date stay empty.
    auto description = [&rows](const QString &text) { rows.push_back({QString(), QString(), text, QString()}); };

    if (!in.baseVersion.isEmpty())
        description(tr(kOriginalVersion) + in.baseVersion);
    if (initial) {
        description(QString());
        description(QStringLiteral("We're now downloading Animations and Pictures"));
        description(QStringLiteral("Plendo will start as soon as the download is complete"));
        description(QString());
    }

    // Starting from the base version, entries of that version get no heading of their own.
    QString groupVersion = in.baseVersion;
    const QString dateFormat = in.dateFormat.isEmpty() ? DefaultFormatSettings().ShortDateFormat : in.dateFormat;
    for (const TUpdateEntry &entry : list) {
        TXMLElement *root = RootFor(entry, in.mode);
        if (!root)
            continue;
        // Read only: a missing STATUS reads as empty (the worker owns the document).
        TXMLElement *status = root->FirstElement(QStringLiteral("STATUS"));
        const bool installed = Attr(status, "INSTALLED") == QLatin1String("Y");
        if (installed && !in.showAll)
            continue;
        // An installed entry is grouped by the version that installed it, one not yet installed
        // under the running program's version.
        const QString version = installed ? Attr(status, "INSTALLINGVERSION") : in.programVersion;
        if (!initial && !version.isEmpty() && version != groupVersion) {
            description(tr(installed ? kInstalledBy : kToBeInstalledBy) + version);
            groupVersion = version;
        }

        const QString downloaded = Attr(status, "DOWNLOADED");
        const QString error = Attr(status, "ERROR");
        QString state;
        // The first match decides the Status: an ERROR text, then installed, downloaded, being
        // checked, being downloaded, and otherwise waiting or available.
        if (!error.isEmpty())
            state = error;
        else if (installed)
            state = kInstalled;
        else if (downloaded == QLatin1String("Y"))
            state = kDownloaded;
        else if (downloaded == QLatin1String("Checking"))
            state = tr(kChecking) + u' ' + shorten(p.file);
        else if (downloaded == QLatin1String("in progress")) {
            // Bytes of the specification's finished files plus those of the current file, shown
            // against the whole specification's size.
            const qint64 done = p.specDone + p.fileDone;
            state = tr(kDownloading) + u' ' + QStringLiteral("file %1 of %2: %3 / %4 (%5)")
                                                   .arg(p.fileIndex)
                                                   .arg(p.fileCount)
                                                   .arg(UpdateSizeText(done), UpdateSizeText(p.specSize),
                                                        UpdatePercentText(done, p.specSize));
        } else
            state = tr(in.task == ttDownloadUpdates ? kWaiting : kAvailable);
        const QDate date = SpecDate(root->GetAttribute(QStringLiteral("DATE")));
        rows.push_back({tr(Attr(status, "TOINSTALL") == QLatin1String("Y") ? kInstall : kNone), state,
                        DescriptionOf(root),
                        // A day without a time zone: no look-up of the local zone per row.
                        date.isValid() ? FormatDateTime(dateFormat, QDateTime(date, QTime(0, 0), Qt::UTC)) : QString()});

        // The second row names the file on its way and, once its size is known, that file's own
        // percent and size.
        if (downloaded == QLatin1String("Checking") || downloaded == QLatin1String("in progress")) {
            QString second = tr(kDownloading) + u' ' + shorten(p.file);
            if (p.streamOpen)
                second += QStringLiteral(" %1 (%2)").arg(UpdatePercentText(p.fileDone, p.fileSize), UpdateSizeText(p.fileSize));
            rows.push_back({QString(), second, QString(), QString()});
        }
    }
    return rows;
}

// The status line's text for a task; DownloadInitialFiles gives an empty text, which blanks the
// status label when it shows.
QString UpdateTaskStatusText(TThreadTask task)
{
    switch (task) {
    case ttTerminate: return QStringLiteral("Stopping update service");
    case ttCheckLocalUpdates: return QStringLiteral("Checking locally");
    case ttCheckOnlineUpdates:
    case ttCheckInitialFiles: return QStringLiteral("Checking for updates");
    case ttDownloadUpdates: return QStringLiteral("Downloading updates");
    case ttDownloadInitialFiles: return QString();
    case ttNoTask:
    case ttIdle: break;
    }
    return QStringLiteral("Ready");
}

// The names are indexed by the enum's value, so their order must follow TThreadTask; a value
// outside the table shows as its number.
QString UpdateTaskName(TThreadTask task)
{
    static const char *const names[] = {"NoTask", "Terminate", "Idle", "CheckLocalUpdates", "CheckOnlineUpdates",
                                        "DownloadUpdates", "CheckInitialFiles", "DownloadInitialFiles"};
    const int i = int(task);
    return i >= 0 && i < int(std::size(names)) ? QString::fromLatin1(names[i]) : QString::number(i);
}

// Example: an idle worker with 5 updates, 3 downloaded and 1 installed enables Download (3 < 5),
// and Install stays off because Download is on; with all 5 downloaded and 2 installed, Install and
// its note come on instead.
TUpdateCommands UpdateCommandRules(TThreadTask task, int total, int downloaded, int installed)
{
    // The engine answers ttNoTask both without a worker and for one waiting for work, and a list
    // comes from a worker's check: both count as an idle worker.
    const bool idleWorker = task == ttNoTask || task == ttIdle;
    TUpdateCommands c;
    // Stop ends a running check as well as a download: a slow server holds neither for long.
    c.stopVisible = task == ttDownloadUpdates || task == ttCheckOnlineUpdates;
    // It says what it stops.
    c.stopText = task == ttCheckOnlineUpdates ? kStopCheck : kStopDownload;
    c.downloadVisible = !c.stopVisible;
    c.checkEnabled = idleWorker;
    c.downloadEnabled = downloaded < total && idleWorker;
    c.installEnabled = !c.downloadEnabled && downloaded > installed && idleWorker;
    c.noteVisible = c.installEnabled;
    return c;
}

// ---- The dialog ---------------------------------------------------------------------------------

const QString TfUpdate::kInstalledVersionKey = QStringLiteral("\\SOFTWARE\\Norvane\\Plendo\\V2");

// Builds the widgets in code, wires the buttons to their actions, and makes the panel and labels
// drag handles of the frameless window.
TfUpdate::TfUpdate(QWidget *owner) : TFramelessDialog(owner)
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Plendo Update"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(820, 424);
    setMinimumWidth(475);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bpUpdatePanel = MakeSessionDialogPanel(this, QStringLiteral("bpUpdatePanel"));
    bpUpdatePanel->SetGradientType(gtVertical);
    outer->addWidget(bpUpdatePanel);
    auto *column = new QVBoxLayout(bpUpdatePanel);
    column->setContentsMargins(12, 8, 12, 14);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    lTitle = MakeSessionDialogTitle(bpUpdatePanel, QStringLiteral("lTitle"), QStringLiteral("Plendo Update"));
    fDesignedTitle = lTitle->text();
    lErrorStatus = MakeSessionDialogLabel(bpUpdatePanel, QStringLiteral("lErrorStatus"), QString());
    QPalette errorPalette = lErrorStatus->palette();
    errorPalette.setColor(QPalette::WindowText, ToQColor(0x334CFF));
    lErrorStatus->setPalette(errorPalette);
    lErrorStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(lTitle);
    top->addStretch(1);
    top->addWidget(lErrorStatus);
    column->addLayout(top);
    column->addWidget(MakeSessionDialogBar(bpUpdatePanel, QStringLiteral("Shape1"), 2));

    sgUpdates = new QTableWidget(0, int(kColumns.size()), bpUpdatePanel);
    sgUpdates->setObjectName(QStringLiteral("sgUpdates"));
    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPixelSize(12);
    sgUpdates->setFont(gridFont);
    sgUpdates->setHorizontalHeaderLabels(kColumns);
    sgUpdates->verticalHeader()->hide();
    sgUpdates->verticalHeader()->setDefaultSectionSize(18);
    sgUpdates->verticalHeader()->setMinimumSectionSize(18);
    sgUpdates->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgUpdates->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sgUpdates->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgUpdates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgUpdates->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgUpdates->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgUpdates->setWordWrap(false);
    // The viewport's filter swallows wheel events; the grid's filter resizes the columns when the
    // grid is resized.
    sgUpdates->viewport()->installEventFilter(this);
    sgUpdates->installEventFilter(this);
    column->addWidget(sgUpdates, 1);

    auto *statusRow = new QHBoxLayout;
    lUpdateStatus = MakeSessionDialogLabel(bpUpdatePanel, QStringLiteral("lUpdateStatus"), QString());
    lUpdateStatus->installEventFilter(this);
    cbShowAll = new QCheckBox(bpUpdatePanel);
    cbShowAll->setObjectName(QStringLiteral("cbShowAll"));
    lShowAll = MakeSessionDialogLabel(bpUpdatePanel, QStringLiteral("lShowAll"), QStringLiteral("Show installed updates"));
    lShowAll->installEventFilter(this);
    statusRow->addWidget(lUpdateStatus, 1);
    statusRow->addWidget(cbShowAll);
    statusRow->addWidget(lShowAll);
    column->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, bpUpdatePanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumWidth(120);
        b->setAutoDefault(false);
        return b;
    };
    bbCheckUpdates = button("bbCheckUpdates", QStringLiteral("Check for updates"));
    bbDownloadUpdates = button("bbDownloadUpdates", QStringLiteral("Download updates"));
    // On the Download button's row and place: exactly one of the two shows.
    bbStopDownload = button("bbStopDownload", kStopDownload);
    bbStopDownload->hide();
    bbInstallUpdates = button("bbInstallUpdates", QStringLiteral("Install updates"));
    bbClose = button("bbClose", QStringLiteral("Close"));
    lInstallUpdates = MakeSessionDialogLabel(bpUpdatePanel, QStringLiteral("lInstallUpdates"),
                                             QStringLiteral("Installing updates will close Plendo"));
    QFont note = lInstallUpdates->font();
    note.setItalic(true);
    lInstallUpdates->setFont(note);
    lInstallUpdates->hide();
    for (QPushButton *b : {bbCheckUpdates, bbDownloadUpdates, bbStopDownload, bbInstallUpdates})
        buttons->addWidget(b);
    buttons->addWidget(lInstallUpdates);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    column->addLayout(buttons);

    // Single-shot timer for a fill that FillSoon put off; FillGrid stops it, so a due fill never
    // runs twice.
    fFillTimer = new QTimer(this);
    fFillTimer->setSingleShot(true);
    connect(fFillTimer, &QTimer::timeout, this, [this] { FillGrid(); });

    // Shows the queued status texts one at a time, every 1.5 seconds, and stops when none is left.
    tUpdateStatus = new QTimer(this);
    tUpdateStatus->setObjectName(QStringLiteral("tUpdateStatus"));
    tUpdateStatus->setInterval(1500);
    connect(tUpdateStatus, &QTimer::timeout, this, [this] {
        if (!updateStatusList.isEmpty())
            lUpdateStatus->setText(updateStatusList.takeFirst());
        if (updateStatusList.isEmpty())
            tUpdateStatus->stop();
    });

    connect(bbCheckUpdates, &QPushButton::clicked, this, [this] { aCheckUpdatesExecute(); });
    connect(bbDownloadUpdates, &QPushButton::clicked, this, [this] { aDownloadUpdatesExecute(); });
    connect(bbStopDownload, &QPushButton::clicked, this, [this] { aStopDownloadExecute(); });
    connect(bbInstallUpdates, &QPushButton::clicked, this, [this] { aInstallUpdatesExecute(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { aCloseExecute(); });
    connect(cbShowAll, &QCheckBox::toggled, this, [this] { FillGrid(); });

    for (QWidget *handle : {static_cast<QWidget *>(bpUpdatePanel), static_cast<QWidget *>(lTitle),
                            static_cast<QWidget *>(lUpdateStatus), static_cast<QWidget *>(lErrorStatus)})
        AddDragHandle(handle);
    SetSizeable(true);
}

// Unregisters only while registered, so a dialog never attached to an engine calls nothing.
TfUpdate::~TfUpdate()
{
    // The owner frees the dialog before the engine.
    if (uc && fListening)
        uc->NotifyRequest(this, nullptr, false);
}

// After this no notification reaches the dialog and no timer refills it from the engine; uc is
// null, so the helpers fall back to an empty list and usNotSet.
void TfUpdate::Detach()
{
    if (uc && fListening)
        uc->NotifyRequest(this, nullptr, false);
    fListening = false;
    uc = nullptr;
    tUpdateStatus->stop();
    fFillTimer->stop();
}

QString TfUpdate::ResultText(TResult result)
{
    switch (result) {
    case urClose: return QStringLiteral("close");
    case urAbort: return QStringLiteral("abort");
    case urCancel: return QStringLiteral("cancel");
    case urNone: break;
    }
    return {};
}

// FormShow runs as the dialog shows; the modal result is one of the TResult values.
TfUpdate::TResult TfUpdate::ShowModal()
{
    return TResult(RunModal({}, [this] { FormShow(); }));
}

// Hands the untranslated texts to sp one by one; a null sp does nothing.
void TfUpdate::ProcessStrings(const std::function<QString(const QString &)> &sp)
{
    if (!sp)
        return;
    for (const QString &s : {kInstall, kInstalled, kDownloaded, kDownloading, kWaiting, kAvailable, kNone})
        sp(s);
    for (const QString &s : kColumns)
        sp(s);
    for (const QString &s : {kNoUpdates, kNoNewUpdates, kServerError, kOriginalVersion, kInstalledBy, kToBeInstalledBy})
        sp(s);
    sp(kNoService);
    sp(kStopCheck);
}

QString TfUpdate::Tr(const QString &s) const
{
    return Xlator ? Xlator->Xlate(s) : s;
}

// Reads the base version, sets the texts, hides the commands in mode "I", sizes the dialog, then
// listens, fills and shows the state.
void TfUpdate::FormShow()
{
    // 1: the version the installation began with, from the machine's settings (read only).
    {
        TRegConfig machine;
        machine.SetDefaultKeyBase(); // finds the hives
        machine.SetKeyLocation(rkLocalMachine);
        machine.SetKeyBase(kInstalledVersionKey);
        fBaseVersion = machine.GetString(QStringLiteral("InstalledVersion"));
    }
    // 2, 3: the texts.
    lErrorStatus->clear();
    // Mode "I" has its own title; otherwise the title set in the constructor is restored.
    lTitle->setText(mode == QLatin1String("I") ? kInitialTitle : fDesignedTitle);
    if (Xlator)
        Xlator->Xlate(this);
    QStringList headers;
    for (const QString &s : kColumns)
        headers << Tr(s);
    sgUpdates->setHorizontalHeaderLabels(headers);
    // 6 (before the sizes, which depend on what shows): mode "I" shows the list and Cancel only.
    const bool initial = mode == QLatin1String("I");
    if (initial) {
        bbClose->setText(Tr(kCancel));
        for (QWidget *w : {static_cast<QWidget *>(bbInstallUpdates), static_cast<QWidget *>(bbCheckUpdates),
                           static_cast<QWidget *>(bbDownloadUpdates), static_cast<QWidget *>(bbStopDownload),
                           static_cast<QWidget *>(cbShowAll), static_cast<QWidget *>(lShowAll),
                           static_cast<QWidget *>(lInstallUpdates)})
            w->hide();
    }
    // 4: the smallest size.
    ApplyMinimumSize();
    // 5: listen, fill, show the state.
    if (uc && !fListening) {
        // fListening keeps the dialog from registering twice, since each call with addMe true adds
        // another listener entry.
        uc->NotifyRequest(this, [this](TUpdateNotify n) { Listener(n); }, true);
        fListening = true;
    }
    FillGrid();
    updateStatus();
    // The initial check starts only after registration, so its first notifications already reach
    // Listener.
    if (initial && uc)
        uc->CheckInitial();
}

// Activating the layout first makes the widgets' positions current. The width is the title plus
// three times its left offset, or, while Install shows, the span of the button row from Check to
// Install plus the margin right of Close, and never below 475.
void TfUpdate::ApplyMinimumSize()
{
    bpUpdatePanel->layout()->activate();
    const auto right = [this](QWidget *w) { return w->mapTo(bpUpdatePanel, QPoint(w->width(), 0)).x(); };
    const auto left = [this](QWidget *w) { return w->mapTo(bpUpdatePanel, QPoint(0, 0)).x(); };
    int width = 3 * left(lTitle) + lTitle->width();
    if (!bbInstallUpdates->isHidden())
        width = std::max(width, right(bbInstallUpdates) + left(bbCheckUpdates) + bpUpdatePanel->width() - right(bbClose));
    const int height = 2 * lTitle->height() + 3 * bbClose->height();
    setMinimumSize(std::max({width, 475, minimumSizeHint().width()}), std::max(height, minimumSizeHint().height()));
}

// streamOpen is set once the current file's size is known (above 0); BuildUpdateRows then adds
// that file's percent.
TUpdateGridProgress TfUpdate::ReadProgress() const
{
    TUpdateGridProgress p;
    if (!uc)
        return p;
    // A consistent copy, taken under the engine's own lock.
    const TDownloadProgress d = uc->Progress();
    p.file = d.fCurrentFile;
    p.fileSize = d.fCurrentFileSize;
    p.fileDone = d.fCurrentProgress;
    p.fileIndex = d.fCurrentFileIndex;
    p.fileCount = d.fCurrentFileCount;
    p.specSize = d.fCurrentFilesSize;
    p.specDone = d.fCurrentProgressComplete;
    p.streamOpen = d.fCurrentFileSize > 0;
    return p;
}

// At most one fill per Listener call, and none while a put-off fill is due. A grid of up to
// kFewRows rows, a last fill under kQuickFillMs or no fill yet fills at once. Example: 500 rows,
// last fill 10 ms, 30 ms since it: the timer waits 9 * 10 - 30 = 60 ms, never more than 2 s.
void TfUpdate::FillSoon()
{
    if (fInListener && fFilledInListener)
        return;
    if (fFillTimer->isActive())
        return; // a fill is due: it shows this notification too
    const bool quick = sgUpdates->rowCount() <= kFewRows || fLastFillMs < kQuickFillMs || !fSinceFill.isValid();
    const qint64 wait = quick ? 0 : 9 * fLastFillMs - fSinceFill.elapsed();
    if (wait > 0)
        fFillTimer->start(int(std::min<qint64>(wait, 2000)));
    else
        FillGrid();
    // Set also when the timer was started, so a later FillSoon in the same Listener call (from
    // updateStatus) returns at once.
    fFilledInListener = fInListener;
}

// Rebuilds the rows from the engine and writes only the cells whose text changed; column widths
// come from cached text widths, and the time taken feeds FillSoon's throttle.
void TfUpdate::FillGrid()
{
    fFillTimer->stop();
    QElapsedTimer took;
    took.start();
    TUpdateGridInput in;
    in.mode = mode;
    in.baseVersion = fBaseVersion;
    in.showAll = cbShowAll->isChecked();
    in.tr = [this](const QString &s) { return Tr(s); };
    const QFontMetrics metrics(sgUpdates->font());
    in.shorten = [metrics](const QString &s, int width) { return metrics.elidedText(s, Qt::ElideMiddle, width); };
    std::vector<TUpdateRow> rows;
    if (uc) {
        in.programVersion = uc->fVersionLocal;
        in.task = uc->getTask();
        in.progress = ReadProgress();
        // Progress about once per thousandth of the file; the engine keeps the scale at 1 or
        // above, so a file under 1,000 bytes reports every byte.
        if (in.progress.streamOpen)
            uc->SetProgressScale(std::max<qint64>(1, in.progress.fileSize / 1000));
        // The list lock is held while the rows are built, since the worker changes the list under
        // it.
        auto lock = uc->LockList();
        rows = BuildUpdateRows(uc->fAvailableUpdates(), in);
    } else {
        rows = BuildUpdateRows({}, in);
    }

    // Rows that came since the last fill are added below the others; the rest keep their items.
    if (sgUpdates->rowCount() != int(rows.size()))
        sgUpdates->setRowCount(int(rows.size()));
    // Widths measured in another font no longer fit: both caches start over.
    if (sgUpdates->font() != fMeasuredFont) {
        fCellWidth.clear();
        fTextWidth.clear();
        fMeasuredFont = sgUpdates->font();
    }
    // Most cells of a column share a few texts ("Install", "Available"); the progress texts of a
    // download change with each step, so the memory of them is kept small.
    if (fTextWidth.size() > 256)
        fTextWidth.clear();
    // New rows start with -1 (unmeasured) in every column; existing rows keep their widths.
    fCellWidth.resize(rows.size(), {-1, -1, -1, -1});
    std::vector<int> widest(kColumns.size(), 0);
    for (int c = 0; c < int(kColumns.size()); ++c)
        widest[size_t(c)] = metrics.horizontalAdvance(sgUpdates->horizontalHeaderItem(c) ? sgUpdates->horizontalHeaderItem(c)->text() : QString());
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < int(kColumns.size()); ++c) {
            const QString &text = rows[size_t(r)][size_t(c)];
            QTableWidgetItem *item = sgUpdates->item(r, c);
            int &width = fCellWidth[size_t(r)][size_t(c)];
            // Written only when changed: a refresh per progress step must not flicker. A text is
            // measured once, when it comes, and only in the columns sized to their text (Action
            // and Status; the Description takes the rest, the Date keeps its width).
            if (!item) {
                sgUpdates->setItem(r, c, new QTableWidgetItem(text));
                width = -1;
            } else if (item->text() != text) {
                item->setText(text);
                width = -1;
            }
            // Description and Date are not measured: their width counts as 0.
            if (width < 0 && c > 1)
                width = 0;
            if (width < 0) {
                const auto known = fTextWidth.constFind(text);
                // A text seen before takes its cached width; a new one is measured once and
                // cached.
                width = known != fTextWidth.cend() ? *known : *fTextWidth.insert(text, metrics.horizontalAdvance(text));
            }
            widest[size_t(c)] = std::max(widest[size_t(c)], width);
        }
    }
    fColumnText = widest;
    SizeColumns();
    sgUpdates->clearSelection();
    // No row stays highlighted or current after a refresh.
    sgUpdates->setCurrentCell(-1, -1);
    // The fill's time and its end are what FillSoon compares against.
    fLastFillMs = took.elapsed();
    fSinceFill.start();
}

void TfUpdate::SizeColumns()
{
    // Nothing to size before the first fill has measured the columns.
    if (fColumnText.size() != size_t(kColumns.size()))
        return;
    const int extra = 10 + 2 * kGridLineWidth;
    for (int c : {0, 1})
        sgUpdates->setColumnWidth(c, fColumnText[size_t(c)] + extra);
    const int others = sgUpdates->columnWidth(0) + sgUpdates->columnWidth(1) + sgUpdates->columnWidth(3);
    const int rest = sgUpdates->viewport()->width() - others - int(kColumns.size()) - 1;
    // Description takes the viewport's width left after Action, Status, Date and the grid lines,
    // but at least 40 pixels when any header or cell text of it was measured, else 20.
    sgUpdates->setColumnWidth(2, std::max(rest, fColumnText[2] > 0 ? 40 : 20));
}

// ShowMessage, when set, replaces the message box (as tests may do).
void TfUpdate::ShowBox(const QString &caption, const QString &text)
{
    if (ShowMessage)
        ShowMessage(caption, text);
    else
        QuilMessageDlg(QStringLiteral("%1"), caption, 0, 1, this, {text});
}

// Shows the engine's state in the error label, closes the dialog on usClose, queues the task's
// status text and sets the commands from UpdateCommandRules.
void TfUpdate::updateStatus()
{
    const TUpdateState state = uc ? uc->us.load() : usNotSet;
    switch (state) {
    case usNotSet:
        lErrorStatus->clear();
        // Inside Listener the fill goes through FillSoon and shares its throttle; outside it the
        // grid fills at once.
        fInListener ? FillSoon() : FillGrid();
        break;
    case usNoneAvailable:
        lErrorStatus->setText(Tr(kNoUpdates));
        fInListener ? FillSoon() : FillGrid();
        break;
    case usNoNewAvailable:
        lErrorStatus->setText(Tr(kNoNewUpdates));
        fInListener ? FillSoon() : FillGrid();
        break;
    case usServerError:
    case usServerErrorRetry:
        lErrorStatus->setText(Tr(kServerError));
        fInListener ? FillSoon() : FillGrid();
        break;
    case usNoService:
        lErrorStatus->setText(Tr(kNoService));
        fInListener ? FillSoon() : FillGrid();
        break;
    case usClose:
        Done(urClose);
        break;
    case usElevationRequired:
        ShowBox(QStringLiteral("Administrator permission required"),
                QStringLiteral("In order to complete this installation, you need to run Plendo as Administrator.\r\n\r\n"
                               "Please right-click on the Plendo icon on the desktop and select ") +
                    QStringLiteral("\"Run as Administator\""));
        // The state came from uc, so uc is set here; usClose makes the engine's next Notify ask
        // the worker to end.
        uc->us = usClose;
        Done(urClose);
        // The dialog is closing: labels and buttons are left as they are.
        return;
    default:
        break;
    }
    lErrorStatus->setVisible(!lErrorStatus->text().isEmpty());

    const TThreadTask task = uc ? uc->getTask() : ttNoTask;
    AddToUpdateStatusList(UpdateTaskStatusText(task));

    int total = 0, downloaded = 0, installed = 0;
    if (uc) {
        auto lock = uc->LockList();
        total = uc->auTotalCount;
        downloaded = uc->auDownloadedCount;
        installed = uc->auInstalledCount;
    }
    const TUpdateCommands c = UpdateCommandRules(task, total, downloaded, installed);
    // In mode "I" the commands hidden by FormShow stay hidden; only their enabled states change.
    if (mode != QLatin1String("I")) {
        bbStopDownload->setText(Tr(c.stopText));
        bbStopDownload->setVisible(c.stopVisible);
        bbDownloadUpdates->setVisible(c.downloadVisible);
        lInstallUpdates->setVisible(c.noteVisible);
    }
    bbCheckUpdates->setEnabled(c.checkEnabled);
    bbDownloadUpdates->setEnabled(c.downloadEnabled);
    bbInstallUpdates->setEnabled(c.installEnabled);
}

void TfUpdate::AddToUpdateStatusList(const QString &s)
{
    // The timer only steps through texts queued while it runs; when it is off, a new text shows at
    // once.
    updateStatusList.append(s);
    // Nothing waits while the timer is off, so a new text shows at once; the timer only steps
    // through texts queued while it runs.
    if (!tUpdateStatus->isActive())
        lUpdateStatus->setText(updateStatusList.takeFirst());
    if (updateStatusList.isEmpty())
        tUpdateStatus->stop();
    else if (!tUpdateStatus->isActive())
        tUpdateStatus->start();
}

void TfUpdate::Listener(TUpdateNotify notification)
{
    // fInListener routes fills through FillSoon; fFilledInListener starts each notification with
    // no fill done.
    fInListener = true;
    fFilledInListener = false;
    // The guard clears fInListener on every way out, an exception included.
    const auto heard = qScopeGuard([this] { fInListener = false; });
    switch (notification) {
    case unTaskChange:
        FillSoon();
        if (LoggingOn())
            WriteLog(QStringLiteral("Task changed: ") + UpdateTaskName(uc->getTask()));
        break;
    case unUpdatesDownloaded:
    case unProgress:
        FillSoon();
        break;
    case unInitialFilesOK:
    case unInitialFilesDownloaded:
        Done(urClose);
        break;
    case unDebug:
        // The engine's debug text joins the status queue, so each one shows for at least 1.5
        // seconds.
        AddToUpdateStatusList(uc->fDebugString());
        break;
    case unException: {
        const QString text = uc->fDebugString();
        if (LoggingOn())
            WriteLog(QStringLiteral("Update Exception: ") + text);
        ShowBox(QStringLiteral("Update Exception"), text);
        break;
    }
    default:
        break;
    }
    updateStatus();
}

void TfUpdate::aCheckUpdatesExecute()
{
    lErrorStatus->clear();
    lErrorStatus->hide();
    if (uc)
        uc->CheckUpdates(true, true);
}

void TfUpdate::aDownloadUpdatesExecute()
{
    lErrorStatus->clear();
    lErrorStatus->hide();
    if (uc)
        uc->DownloadUpdates(true, QStringLiteral("U"));
}

void TfUpdate::aStopDownloadExecute()
{
    if (uc)
        uc->StopDownload();
}

// InstallUpdates returns true only when the updater started; upNever passes no prompt setting
// through.
void TfUpdate::aInstallUpdatesExecute()
{
    // The updater started: "abort" tells the main window to close the program.
    if (uc && uc->InstallUpdates(upNever, fAllowRestart, this))
        Done(urAbort);
}

void TfUpdate::aCloseExecute()
{
    Done(urCancel);
}

void TfUpdate::Done(TResult result)
{
    EndModal(result);
}

bool TfUpdate::eventFilter(QObject *watched, QEvent *event)
{
    // Double-clicking the status line copies its text to the clipboard.
    if (watched == lUpdateStatus && event->type() == QEvent::MouseButtonDblClick) {
        QApplication::clipboard()->setText(lUpdateStatus->text());
        return true;
    }
    // Clicking the label toggles the box, but only while the box shows (it is hidden in mode "I").
    if (watched == lShowAll && event->type() == QEvent::MouseButtonRelease && cbShowAll->isVisible()) {
        cbShowAll->toggle();
        return true;
    }
    // The list does not scroll with the wheel.
    if (watched == sgUpdates->viewport() && event->type() == QEvent::Wheel)
        return true;
    // Resizing the grid changes its viewport, so the Description column is sized again.
    if (watched == sgUpdates && event->type() == QEvent::Resize)
        SizeColumns();
    return TFramelessDialog::eventFilter(watched, event);
}

void TfUpdate::keyPressEvent(QKeyEvent *event)
{
    // Escape or Ctrl+U closes as Cancel; other keys go to the dialog.
    const bool closeKey = event->key() == Qt::Key_Escape ||
                          (event->key() == Qt::Key_U && event->modifiers() == Qt::ControlModifier);
    if (closeKey)
        return aCloseExecute();
    TFramelessDialog::keyPressEvent(event);
}

void TfUpdate::closeEvent(QCloseEvent *event)
{
    // A window closed without a result counts as Cancel; a result already set is kept.
    if (ModalResult() == urNone)
        EndModal(urCancel);
    TFramelessDialog::closeEvent(event);
}

void TfUpdate::resizeEvent(QResizeEvent *event)
{
    // The base class resizes first, so SizeColumns sees the new viewport width.
    TFramelessDialog::resizeEvent(event);
    SizeColumns();
}
