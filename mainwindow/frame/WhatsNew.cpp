/*
 * Finds the what's-new HTML documents, keeps the pmWhatsNew menu of them, decides which to show
 * and opens the viewer, storing the confirmed date under LastWhatsNew. All outside work goes
 * through the Steps callbacks (options, path expansion, file search, help pane, logging), which
 * the owner fills before CheckWhatsNew runs. CheckWhatsNew searches, rebuilds the menu, and then
 * either hands the pages to the help pane or opens a TfWhatsNew, only one at a time. The viewer
 * reports back through callbacks for confirmation, seen dates and its destruction. The destructor
 * clears these callbacks, so a viewer that outlives this object finds none left.
 */
#include "WhatsNew.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include "DatePattern.h"
#include "MainActions.h"
#include "MenuItems.h"
#include "QuilImageFiles.h"
#include "RegConfig.h"
#include "WhatsNewViewer.h"
#include "WindowPlaces.h"
#include "StepCall.h"

namespace {

const QString kLastWhatsNew = QStringLiteral("LastWhatsNew");
const QString kDatePattern = QStringLiteral("yyyy-mm-dd hh:nn");
constexpr qint64 kMoreGuardMs = 100;

QDateTime ToQDateTime(TDateTime moment)
{
    // The whole part counts days from the epoch and the fraction is the time of day. Example: 1.5
    // adds one day and then 43200000 ms; the fraction is rounded to whole milliseconds.
    const double days = std::floor(moment);
    const qint64 ms = qint64(std::llround((moment - days) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

} // namespace

int DateValueOf(TDateTime moment)
{
    // memcpy copies the double's bit pattern; a cast would convert the value instead.
    quint64 bits = 0;
    std::memcpy(&bits, &moment, sizeof bits);
    return int(quint32(bits >> 32));
}

TDateTime DateTimeOfValue(int value)
{
    const quint64 bits = quint64(quint32(value)) << 32;
    TDateTime moment = 0;
    std::memcpy(&moment, &bits, sizeof moment);
    return moment;
}

TDateTime DosDateTimeToDateTime(int dos)
{
    if (dos == 0)
        return 0;
    const quint32 v = quint32(dos);
    // This is the DOS/FAT layout: the date sits in the upper 16 bits and the time in the lower.
    // The year from 1980 takes 7 bits, the month 4 and the day 5; the hour takes 5 bits, the
    // minute 6, and the seconds 5 bits in 2-second steps. Example: date bits 0x5021 give year
    // offset 40, month 1, day 1.
    const int date = int(v >> 16), time = int(v & 0xFFFF);
    const QDate d(1980 + ((date >> 9) & 0x7F), (date >> 5) & 0x0F, date & 0x1F);
    const QTime t((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    // An impossible field, such as month 0 or second 60, gives 0, the same as no time.
    if (!d.isValid() || !t.isValid())
        return 0;
    return double(QDate(1899, 12, 30).daysTo(d)) + double(t.msecsSinceStartOfDay()) / 86400000.0;
}

QString FormatWhatsNewDate(int value)
{
    return FormatDateTime(kDatePattern, ToQDateTime(DateTimeOfValue(value)), TFormatSettings::Invariant());
}

bool ParseWhatsNewDate(const QString &text, TDateTime &moment)
{
    QDateTime parsed;
    // The text is trimmed first; on failure moment is left untouched.
    if (!TryParseDateTime(text.trimmed(), kDatePattern, parsed, TFormatSettings::Invariant()))
        return false;
    moment = double(QDate(1899, 12, 30).daysTo(parsed.date())) + double(parsed.time().msecsSinceStartOfDay()) / 86400000.0;
    return true;
}

QList<std::pair<QString, int>> FindLayeredFiles(const QString &pattern)
{
    QList<std::pair<QString, int>> found;
    // Without a layered file set there are no documents, and no error is raised.
    if (!GlobalImageFiles)
        return found;
    TSearchRec SR;
    // FindFirst and FindNext return 0 while a match exists; FindClose runs even when nothing
    // matched.
    for (int rc = GlobalImageFiles->FindFirst(pattern, faNormal, SR); rc == 0; rc = GlobalImageFiles->FindNext(SR))
        found.append({SR.Name, SR.Time});
    GlobalImageFiles->FindClose(SR);
    return found;
}

TWhatsNew::TWhatsNew(QWidget *form, TMainActions &actions, TRegConfig *rc)
    : QObject(form), fForm(form), fActions(actions), fRc(rc)
{
    pmWhatsNew = new QMenu(form);
    pmWhatsNew->setObjectName(QStringLiteral("pmWhatsNew"));
    // The default blocks in exec until the menu closes, which bWhatsNewMoreClick relies on for its
    // timing.
    PopupMenu = [](QMenu *menu, const QPoint &at) { menu->exec(at); };
}

TWhatsNew::~TWhatsNew()
{
    if (formWhatsNew) {
        // formWhatsNew is a QPointer, so this runs only while the viewer still exists.
        formWhatsNew->callbackDestroyed = nullptr;
        formWhatsNew->callbackSeen = nullptr;
        formWhatsNew->callbackConfirm = nullptr;
    }
}

QList<TMenuItem *> TWhatsNew::Items() const
{
    QList<TMenuItem *> items;
    // Entries are recognised through their action's parent, so only actions owned by a TMenuItem
    // count.
    for (QAction *entry : pmWhatsNew->actions())
        if (auto *item = qobject_cast<TMenuItem *>(entry->parent()))
            items << item;
    return items;
}

void TWhatsNew::Bind(QPushButton *bWhatsNewMore, QPushButton *bConfirmWhatsNew)
{
    fActions.Bind(QStringLiteral("aWhatsNew"), [this](QObject *sender) { aWhatsNewExecute(sender); });
    fMore = bWhatsNewMore;
    fConfirm = bConfirmWhatsNew;
    if (fMore) {
        connect(fMore, &QPushButton::clicked, this, &TWhatsNew::bWhatsNewMoreClick);
        // The filter lets eventFilter swallow the press that just closed the menu.
        fMore->installEventFilter(this);
    }
    if (fConfirm)
        connect(fConfirm, &QPushButton::clicked, this, &TWhatsNew::bConfirmWhatsNewClick);
}

QList<TWhatsNewEntry> TWhatsNew::Search()
{
    QString spec = CallStep(Steps.Option, QStringLiteral("WhatsNewFileSpec"));
    if (spec.isEmpty())
        spec = QStringLiteral("*.html");
    QString pattern = CallStep(Steps.ExpandPath, QStringLiteral("%basedir%\\WhatsNew\\") + spec);
    QList<std::pair<QString, int>> found = CallStep(Steps.Find, pattern);
    if (found.isEmpty()) {
        // The documents of an installation without the "Run" folder.
        QString outer = pattern;
        // Example: "...\Run\WhatsNew\*.html" becomes "...\WhatsNew\*.html". Both separators are
        // tried, since the expanded path may use either.
        outer.replace(QStringLiteral("\\Run\\"), QStringLiteral("\\"), Qt::CaseInsensitive);
        outer.replace(QStringLiteral("/Run/"), QStringLiteral("/"), Qt::CaseInsensitive);
        if (outer != pattern) {
            found = CallStep(Steps.Find, outer);
            pattern = outer;
        }
    }
    // The folder keeps its trailing separator. With no separator both searches give -1, so the
    // folder is empty and names stay as found.
    const QString folder = pattern.left(std::max(pattern.lastIndexOf(u'\\'), pattern.lastIndexOf(u'/')) + 1);
    QList<TWhatsNewEntry> entries;
    for (const auto &[name, dos] : found)
        entries.append({CallStep(Steps.ExpandPath, folder + name), DateValueOf(DosDateTimeToDateTime(dos))});
    // Newest first, so entry 0 is the start-up candidate; stable_sort keeps the search order among
    // equal dates.
    std::stable_sort(entries.begin(), entries.end(), [](const TWhatsNewEntry &a, const TWhatsNewEntry &b) {
        return DateTimeOfValue(a.date) > DateTimeOfValue(b.date);
    });
    return entries;
}

void TWhatsNew::CheckWhatsNew(QObject *sender)
{
    if (!CallStep(Steps.OptionTruth, QStringLiteral("ShowWhatsNew")))
        return;
    // What the sender asks for, read before its item goes with the old list.
    enum { kStartUp, kIndex, kNone } want = kStartUp;
    int index = 0;
    if (auto *item = qobject_cast<TMenuItem *>(sender)) {
        want = kIndex;
        index = item->Tag();
    } else if (auto *action = qobject_cast<QAction *>(sender)) {
        want = kIndex;
        // Actions carry the index in the kActionTag property, as aWhatsNew does with 0 below.
        index = action->property(kActionTag).toInt();
    } else if (sender) {
        // Any other sender, such as a button, only refreshes the list and shows nothing.
        want = kNone;
    }

    fEntries = Search();
    QAction *aWhatsNew = fActions["aWhatsNew"];
    // The command is hidden when there are no documents.
    aWhatsNew->setVisible(!fEntries.isEmpty());
    // The menu holds exactly the new items (an item running this goes once it has returned).
    for (TMenuItem *old : Items()) {
        pmWhatsNew->removeAction(old->Entry());
        old->deleteLater();
    }
    if (fEntries.isEmpty())
        return;
    // aWhatsNew always stands for the newest document, index 0.
    aWhatsNew->setText(TfWhatsNew::DocumentName(fEntries.first().path));
    aWhatsNew->setProperty(kActionTag, 0);
    for (int i = 0; i < fEntries.size(); ++i)
        new TMenuItem(pmWhatsNew, TfWhatsNew::DocumentName(fEntries.at(i).path), i,
                      [this](TMenuItem *item) { aWhatsNewExecute(item); });

    int show = -1;
    // The index was read against the previous list; one past the new list's end shows nothing.
    if (want == kIndex)
        show = index;
    else if (want == kStartUp && !WhatsNewConfirmed(fEntries.first().date))
        show = 0;
    if (show < 0 || show >= fEntries.size())
        return;
    // The chosen page goes first and the rest follow in date order, since the help pane shows the
    // first page.
    if (CallStep(Steps.OptionTruth, QStringLiteral("WhatsNewInHelp"))) {
        QStringList pages;
        pages << fEntries.at(show).path;
        for (int i = 0; i < fEntries.size(); ++i)
            if (i != show)
                pages << fEntries.at(i).path;
        CallStep(Steps.ShowInHelp, pages, fEntries.at(show).date);
        return;
    }
    OpenViewer(show);
}

void TWhatsNew::OpenViewer(int index)
{
    // One viewer at a time: the one open goes (its place stored) before the new one comes.
    if (formWhatsNew) {
        TfWhatsNew *old = formWhatsNew;
        old->close();
        // As a QPointer, formWhatsNew turns null once the old viewer is freed.
        delete old;
    }
    CallStep(Steps.Log, QStringLiteral("WhatsNew: showing ") + TfWhatsNew::DocumentName(fEntries.at(index).path));
    auto *viewer = new TfWhatsNew(fForm);
    formWhatsNew = viewer;
    viewer->SetSizeable(true);
    viewer->resize(850, 700);
    viewer->CentreOver(fForm);
    viewer->rc = fRc;
    for (const TWhatsNewEntry &e : fEntries)
        viewer->WNList.append({e.path, e.date});
    viewer->displayThis = index;
    viewer->fHideConfirmButton = true;
    // Whether the viewer counts as confirmed depends on the newest document alone.
    viewer->isConfirmed = WhatsNewConfirmed(fEntries.first().date);
    viewer->callbackConfirm = [this](int value) { ConfirmWhatsNew(value); };
    viewer->callbackSeen = [this](const QList<int> &dates) { WhatsNewSeen(dates); };
    viewer->callbackDestroyed = [this] { WhatsNewDestroyed(); };
    viewer->MayLoad = Steps.MayLoad;
    viewer->OpenExternal = Steps.OpenExternal;
    viewer->Log = Steps.Log;
    viewer->show();
}

bool TWhatsNew::WhatsNewConfirmed(int date)
{
    TDateTime stored = 0;
    // Without settings, or with stored text that does not parse, the stored moment is 0, so any
    // document dated after the epoch is unconfirmed.
    if (fRc && !ParseWhatsNewDate(fRc->GetString(kLastWhatsNew), stored))
        stored = 0;
    return DateTimeOfValue(date) <= stored;
}

void TWhatsNew::ConfirmWhatsNew(int dateAsInteger)
{
    if (!fRc)
        return;
    // A value of 0 removes the setting instead of storing a zero date, so confirmation starts
    // over.
    if (dateAsInteger != 0)
        fRc->SetString(kLastWhatsNew, FormatWhatsNewDate(dateAsInteger));
    else
        fRc->DeleteValue(kLastWhatsNew);
}

void TWhatsNew::WhatsNewSeen(const QList<int> &dates)
{
    if (dates.isEmpty())
        return;
    // Dates are compared as date-times here, as everywhere else in this file.
    const int newest = *std::max_element(dates.begin(), dates.end(), [](int a, int b) {
        return DateTimeOfValue(a) < DateTimeOfValue(b);
    });
    // A zero value, a document without a date, never sets the confirmation.
    if (newest != 0 && !WhatsNewConfirmed(newest))
        ConfirmWhatsNew(newest);
}

void TWhatsNew::ResetWhatsNew()
{
    if (fRc)
        fRc->DeleteValue(kLastWhatsNew);
}

void TWhatsNew::WhatsNewDestroyed()
{
    // The place is saved while the pointer still names the viewer. The pointer is then cleared, so
    // OpenViewer and the destructor see no viewer.
    if (fRc && formWhatsNew)
        SaveLocation(*fRc, formWhatsNew);
    formWhatsNew = nullptr;
}

void TWhatsNew::bWhatsNewMoreClick()
{
    if (!fMore)
        return;
    PopupMenu(pmWhatsNew, fMore->mapToGlobal(QPoint(0, fMore->height())));
    // The time is taken after PopupMenu returns, that is, when the menu has closed.
    fMoreClosedAt = Clock();
    fMoreClosed = true;
}

bool TWhatsNew::bWhatsNewMoreMouseDown()
{
    // The press that closed the menu must not open it again.
    return fMoreClosed && Clock() - fMoreClosedAt < kMoreGuardMs;
}

void TWhatsNew::bConfirmWhatsNewClick()
{
    // The button's kActionTag property carries the date value to confirm; an unset property reads
    // as 0 and removes the confirmation.
    if (fConfirm)
        ConfirmWhatsNew(fConfirm->property(kActionTag).toInt());
    // The pane closes even when no confirm button is bound.
    CallStep(Steps.CloseInfo);
}

bool TWhatsNew::eventFilter(QObject *watched, QEvent *event)
{
    // Only left presses on the More button are swallowed; every other event passes on.
    if (watched == fMore && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && bWhatsNewMoreMouseDown())
        return true;
    return false;
}
