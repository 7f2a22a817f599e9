/*
 * Keeps the session record: items shown are cloned, stamped with a moment and appended to the
 * record, and START and END markers split the record into sessions. NewSessionEntry is the entry
 * path. It skips a repeat of the last element (SameEntry) and masks hidden pictures. It then
 * either holds a movie as the pending entry until CommitPendingSessionEntry sees the slider move,
 * or appends at once through AppendEntry, which selects the new row and asks for a batched save.
 * aSessionRecordExecute turns the recording switch into markers and then refreshes the log and the
 * preview. Every access to the record, the options and the windows goes through Host functions;
 * while Host.Record gives null, most operations return without effect.
 */
#include "SessionRecord.h"

#include <QAction>
#include <QTimer>

#include "AboutBox.h"
#include "AsciiCase.h"
#include "AttributeLines.h"
#include "DatePattern.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "PlendoMain.h"
#include "TimeStamp.h"
#include "XML.h"

namespace {

// kMarker is the element name shared by START and END markers; MARKTYPE tells them apart.
const QString kMarker = QStringLiteral("SESSIONMARKER");
const QString kMarkType = QStringLiteral("MARKTYPE");
const QString kStart = QStringLiteral("START");
const QString kEnd = QStringLiteral("END");
const QString kTimeStamp = QStringLiteral("TIMESTAMP");
const QString kDates = QStringLiteral("DATES");
const QString kTitle = QStringLiteral("TITLE");

bool SameText(const QString &a, const QString &b)
{
    // Case-insensitive for any characters; SameEntry uses it to compare Name and FILENAME values.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsSessionMarker(const TXMLElement *e, QStringView type)
{
    // A null element never matches; an empty type matches a marker of either kind.
    return e && AsciiEqualText(e->Name(), kMarker) && (type.isEmpty() || AsciiEqualText(e->GetAttribute(kMarkType), type));
}

TSessionRecord::TSessionRecord(QAction *action) : aSessionRecord(action) {}

TSessionRecord::~TSessionRecord() = default;

bool TSessionRecord::Recording() const
{
    return aSessionRecord->isChecked();
}

QString TSessionRecord::Option(const QString &name) const
{
    // Host functions may be left unset; an unset option then reads as empty text here, and as
    // false in OptionOn.
    return Host.OptionString ? Host.OptionString(name) : QString();
}

bool TSessionRecord::OptionOn(const QString &name) const
{
    return Host.OptionBool && Host.OptionBool(name);
}

QDateTime TSessionRecord::Now() const
{
    // Host.Now has a default but can be replaced with an empty function, so the current time is
    // the fallback.
    return Host.Now ? Host.Now() : QDateTime::currentDateTime();
}

TXMLElement *TSessionRecord::Child(int index) const
{
    TXMLElement *record = SessionRecordXML();
    // Any index out of range gives null, including -1 from ElementCount() - 1 on an empty record;
    // callers such as NewSessionEntry rely on this.
    return record && index >= 0 && index < record->ElementCount() ? record->GetElement(index) : nullptr;
}

int TSessionRecord::ChildCount() const
{
    TXMLElement *record = SessionRecordXML();
    return record ? record->ElementCount() : 0;
}

int TSessionRecord::IndexOf(const TXMLElement *element) const
{
    TXMLElement *record = SessionRecordXML();
    return record && element ? record->IndexOfElement(element) : -1;
}

// ---- Time stamps and formats ----

QString TSessionRecord::getDateTimeFormat(TDateTimeFormatStyle style) const
{
    return DateTimeFormatFor(style, Option(QStringLiteral("DateFormatMode")), Option(QStringLiteral("DateFormat")),
                             Option(QStringLiteral("TimeFormatMode")), Option(QStringLiteral("TimeFormat")),
                             DefaultFormatSettings());
}

void TSessionRecord::StampSessionEntry(TXMLElement *element, const QString &format, const TXMLElement *source) const
{
    QDateTime moment;
    // The source's own moment is used when it has one. For example, a START inserted before an
    // element takes that element's time, so the marker stays in time order.
    if (source && !source->GetAttribute(kTimeStamp).isEmpty())
        moment = TimeStampValueToDateTime(source->GetAttribute(kTimeStamp).toLongLong());
    if (!moment.isValid())
        moment = Now();
    // DATES is the displayed text in the given format; TIMESTAMP keeps the value from which
    // FormatXMLTimeStamp and the title dialog rebuild the moment.
    element->SetAttribute(kDates, FormatDateTime(format, moment));
    element->SetAttribute(kTimeStamp, QString::number(DateTimeToTimeStampValue(moment)));
}

QString TSessionRecord::FormatXMLTimeStamp(const TXMLElement *element) const
{
    const qint64 value = element ? element->GetAttribute(kTimeStamp).toLongLong() : 0;
    // A missing or non-numeric TIMESTAMP reads as 0 and counts as no moment, so the current time
    // is shown instead.
    QDateTime moment = value != 0 ? TimeStampValueToDateTime(value) : QDateTime();
    if (!moment.isValid())
        moment = Now();
    return FormatDateTime(getDateTimeFormat(dtfsBoth), moment);
}

namespace {

// What masking writes over the entry of a hidden picture, in this order.
const std::pair<QString, QString> kMaskedAttributes[] = {
    {QStringLiteral("Hidden"), QStringLiteral("Y")},
    {QStringLiteral("DISPLAYNAME"), QStringLiteral("Hidden Image")},
    {QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral(" ")},
    {QStringLiteral("FILENAME"), QStringLiteral("A hidden image was shown")},
    {QStringLiteral("EXCLUDEFROMREPORT"), QStringLiteral("Y")},
};

} // namespace

void TSessionRecord::MaskHiddenSessionEntry(TXMLElement *entry)
{
    // Every attribute is saved as lines before masking overwrites them, so UnmaskSessionEntry can
    // restore the entry and SameEntry can compare the real picture.
    entry->SetAttribute(QStringLiteral("UNHIDDEN"), AttributesToLines(entry->Attributes()));
    entry->SetAttribute(kTimeStamp, entry->GetAttribute(kTimeStamp));
    // The masking values are written in table order, over whatever values the entry had.
    for (const auto &[tag, value] : kMaskedAttributes)
        entry->SetAttribute(tag, value);
}

QString TSessionRecord::MaskedAttribute(const QString &tag)
{
    // A linear, ASCII case-insensitive scan; a tag not in the table gives a null string.
    for (const auto &[name, value] : kMaskedAttributes)
        if (AsciiEqualText(name, tag))
            return value;
    return QString();
}

void TSessionRecord::UnmaskSessionEntry(TXMLElement *entry)
{
    const QString text = entry->GetAttribute(QStringLiteral("UNHIDDEN"));
    // An entry with no saved text stays as it is; otherwise its whole attribute set is replaced by
    // the saved one, so the masking values disappear with it.
    if (!text.isEmpty())
        entry->Attributes() = AttributesFromLines(text);
}

// ---- Entries ----

bool TSessionRecord::SameEntry(const TXMLElement *a, const TXMLElement *b)
{
    // A masked entry counts as the picture it stands for: else the same hidden picture shown again
    // (the main screen coming back, a redisplay) would be logged anew each time.
    if (a && a->GetAttribute(QStringLiteral("FILENAME")) == MaskedAttribute(QStringLiteral("FILENAME")) &&
        !a->GetAttribute(QStringLiteral("UNHIDDEN")).isEmpty()) {
        // A temporary element rebuilt from the saved attributes stands in for the masked entry, so
        // the comparison sees the picture behind the mask.
        TXMLElement unmasked(a->Name());
        unmasked.Attributes() = AttributesFromLines(a->GetAttribute(QStringLiteral("UNHIDDEN")));
        return SameEntry(&unmasked, b);
    }
    // Entries match on element name, Name and FILENAME, each ignoring case; a null on either side
    // never matches.
    return a && b && AsciiEqualText(a->Name(), b->Name()) &&
           SameText(a->GetAttribute(QStringLiteral("Name")), b->GetAttribute(QStringLiteral("Name"))) &&
           SameText(a->GetAttributeEx(QStringLiteral("FILENAME")), b->GetAttributeEx(QStringLiteral("FILENAME")));
}

void TSessionRecord::AppendEntry(std::unique_ptr<TXMLElement> entry)
{
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return;
    record->AddElement(std::move(entry));
    // Row r shows the element at r - 1, so a row equal to the new count selects the element just
    // appended.
    sessionSelectedRow = record->ElementCount();
    FollowSelectedRow();
    SaveRecordSoon();
}

void TSessionRecord::SaveRecordNow()
{
    if (fSaveTimer)
        fSaveTimer->stop();
    // SaveUserData(false) saves without prompting; while closing, the close makes its own save.
    // Here a failure is only logged.
    if (!fClosing && Host.SaveUserData && !Host.SaveUserData(false))
        WriteLog(QStringLiteral("The session record could not be saved"));
}

bool TSessionRecord::RecordSavePending() const
{
    return fSaveTimer && fSaveTimer->isActive();
}

void TSessionRecord::SaveRecordSoon()
{
    // No timer is made while closing or when there is no save function.
    if (fClosing || !Host.SaveUserData)
        return;
    // The timer is made on first use and owned here, so its timeout call to this object cannot
    // outlive it.
    if (!fSaveTimer) {
        fSaveTimer = std::make_unique<QTimer>();
        fSaveTimer->setSingleShot(true);
        fSaveTimer->setInterval(kRecordSaveDelayMs);
        QObject::connect(fSaveTimer.get(), &QTimer::timeout, [this] { SaveRecordNow(); });
    }
    // Entries arriving in a row share one save.
    if (!fSaveTimer->isActive())
        fSaveTimer->start();
}

namespace {

// What a failed write is told and counted by: the system's words after the file's name ("Cannot
// write file "…". No space left on device" gives "No space left on device").
QString SaveCause(const QString &reason)
{
    // With "Cannot write file "x". No space left on device", the last quote-dot-space is found and
    // mid(at + 3) gives "No space left on device". Text without that pattern is used whole,
    // trimmed.
    const qsizetype at = reason.lastIndexOf(QStringLiteral("\". "));
    return at < 0 ? reason.trimmed() : reason.mid(at + 3).trimmed();
}

} // namespace

void TSessionRecord::SaveFailed(const QString &storedName, const QString &reason)
{
    // The user reads the file's name as the disk has it, in the tip and in the box alike.
    const QString fileName = NativePath(storedName);
    const QString cause = SaveCause(reason);
    // The mark is set and shown when none is shown yet or the cause is new; a known cause while
    // the mark shows changes nothing.
    if (!fSaveProblem || !fToldSaveCauses.contains(cause)) {
        fSaveProblem = true;
        if (Host.ShowSaveProblem)
            Host.ShowSaveProblem(QStringLiteral("Cannot save to %1: %2").arg(fileName, cause));
    }
    // The box appears once per cause for this object's life. SaveSucceeded clears the mark but not
    // fToldSaveCauses, so a cause that returns shows only as the mark.
    if (fToldSaveCauses.contains(cause) || !Host.Message)
        return;
    fToldSaveCauses << cause;
    WriteLog(QStringLiteral("Telling the user that the user data cannot be saved: ") + cause);
    // From the event loop: the save that failed runs inside a command, a timer or another box.
    if (!fNoticeContext)
        fNoticeContext = std::make_unique<QObject>();
    // The queued call runs on the next turn of the event loop. It is dropped if fNoticeContext is
    // destroyed first, and it uses its own copies of the name and the cause.
    QTimer::singleShot(0, fNoticeContext.get(), [this, fileName, cause] {
        Host.Message(QStringLiteral("Cannot save to %1.\r\n%2\r\n\r\n"
                                    "Plendo goes on and keeps what you do; it is saved as soon as the file can be "
                                    "written. Please check disk space and file permissions."),
                     QStringLiteral("Cannot save file"), 0, {fileName, cause});
    });
}

void TSessionRecord::SaveSucceeded()
{
    // Only the first success after a failure logs and clears the mark.
    if (!fSaveProblem)
        return;
    fSaveProblem = false;
    WriteLog(QStringLiteral("The user data is saved again"));
    if (Host.ShowSaveProblem)
        Host.ShowSaveProblem(QString());
}

void TSessionRecord::FollowSelectedRow()
{
    // The notes window follows the selection only while it is visible.
    if (formSessionNotes && formSessionNotes->Visible())
        if (TXMLElement *selected = SelectedElement())
            EditSessionNotes(selected, true);
}

void TSessionRecord::NewSessionEntry(TXMLElement *mXML)
{
    // A movie still pending is dropped as soon as any new item comes, whether or not the new item
    // is logged.
    potentialSessionEntry.reset();
    if (!mXML || (Host.AutoPlayRunning && Host.AutoPlayRunning()))
        return;
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return;
    // On an empty record Child(-1) is null, so SameEntry is false and the first item is always
    // logged.
    if (SameEntry(Child(record->ElementCount() - 1), mXML))
        return;
    std::unique_ptr<TXMLElement> entry = mXML->Clone();
    StampSessionEntry(entry.get(), getDateTimeFormat(dtfsBoth));
    // A reference to a catalogue picture carries no "Hidden" of its own: the picture decides.
    if (entry->GetAttribute(QStringLiteral("Hidden")) == QStringLiteral("Y") || (Host.PictureHidden && Host.PictureHidden(mXML)))
        MaskHiddenSessionEntry(entry.get());
    // A movie waits as the pending entry, with the frame it was shown at, until
    // CommitPendingSessionEntry finds the slider somewhere else.
    if (!OptionOn(QStringLiteral("RecordUnplayed")) && AsciiEqualText(entry->Name(), u"MOVIE")) {
        potentialSessionEntry = std::move(entry);
        PotentialPlayPosition = Host.PlayerFrame ? Host.PlayerFrame() : 0;
        return;
    }
    AppendEntry(std::move(entry));
}

void TSessionRecord::CommitPendingSessionEntry()
{
    if (!potentialSessionEntry || OptionOn(QStringLiteral("RecordUnplayed")))
        return;
    // Without a SliderPosition function, the position equals the stored frame, so the entry stays
    // pending.
    const int position = Host.SliderPosition ? Host.SliderPosition() : PotentialPlayPosition;
    if (position == PotentialPlayPosition)
        return;
    AppendEntry(std::move(potentialSessionEntry));
}

// ---- Sessions ----

TXMLElement *TSessionRecord::GetTentativeEndSession()
{
    // A free element made on first use; it stays outside the record until
    // AddSessionEndMarker(nullptr) adopts it.
    if (!tentativeEndSession) {
        tentativeEndSession = std::make_unique<TXMLElement>(kMarker);
        tentativeEndSession->SetAttribute(kMarkType, kEnd);
    }
    return tentativeEndSession.get();
}

void TSessionRecord::FreeChild(TXMLElement *child)
{
    TXMLElement *record = SessionRecordXML();
    if (!record || !child)
        return;
    // The host forgets the element before anything else, then a notes window showing it is closed,
    // and only then is it deleted.
    if (Host.ForgetElement)
        Host.ForgetElement(child);
    if (formSessionNotes && formSessionNotes->Element() == child)
        CloseNotesWindow();
    record->DeleteElement(child);
}

void TSessionRecord::MoveChildTo(TXMLElement *child, int index)
{
    TXMLElement *record = SessionRecordXML();
    const int from = IndexOf(child);
    if (from < 0)
        return;
    // Example: moving the child at 2 to index 5 (in front of the element at 5) gives 4, because
    // removing the child shifts later elements down by one.
    if (index > from)
        --index; // the child leaves its place first
    index = std::clamp(index, 0, record->ElementCount() - 1);
    if (index != from)
        record->Move(from, index);
}

bool TSessionRecord::AddSessionStartMarker(TXMLElement *before, bool cancelMode)
{
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return false;
    TXMLElement *marker = record->NewElement(kMarker);
    // The new marker goes in front of before only when before is in the record.
    if (before && IndexOf(before) >= 0)
        MoveChildTo(marker, IndexOf(before));
    marker->SetAttribute(kMarkType, kStart);
    // The marker takes before's moment when before has one.
    StampSessionEntry(marker, getDateTimeFormat(dtfsBoth), before);
    bool result = true;
    QString *overrideName = Host.OverrideSessionName ? &Host.OverrideSessionName() : nullptr;
    // A command-line title is used once: the marker is stamped again with the current time, and
    // the name is cleared so later sessions ask again.
    if (overrideName && !overrideName->isEmpty()) {
        marker->SetAttribute(kTitle, *overrideName);
        StampSessionEntry(marker, getDateTimeFormat(dtfsBoth));
        overrideName->clear();
    } else {
        const bool startingUp = Host.StartingUp ? Host.StartingUp() : StartingUp;
        // At start-up the dialog asks a question; otherwise cancelMode chooses the cancel mode
        // over new/stop.
        const TSessionNameMode mode = startingUp ? snmQuestion : (cancelMode ? snmCancel : snmNewStop);
        result = EditSessionTitle(marker, false, startingUp, mode);
    }
    // A cancelled title removes the marker again and turns the recording switch off.
    if (!result) {
        FreeChild(marker);
        aSessionRecord->setChecked(false);
    }
    return result;
}

void TSessionRecord::AddSessionEndMarker(TXMLElement *after)
{
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return;
    TXMLElement *marker = nullptr;
    // Without an anchor, the held tentative END is adopted if there is one, and the record takes
    // it over; otherwise a new marker is made.
    if (!after && tentativeEndSession)
        marker = record->AddElement(tentativeEndSession.release());
    else
        marker = record->NewElement(kMarker);
    if (after && IndexOf(after) >= 0)
        MoveChildTo(marker, IndexOf(after) + 1);
    marker->SetAttribute(kMarkType, kEnd);
    StampSessionEntry(marker, getDateTimeFormat(dtfsBoth), after);
}

bool TSessionRecord::EditSessionTitle(TXMLElement *xmlS, bool dialogAnyway, bool forceToScreen, TSessionNameMode mode)
{
    bool result = true;
    const QString format = getDateTimeFormat(dtfsBoth);
    // The dialog is skipped when AutoSessionTitle is on, unless dialogAnyway asks for it.
    if (dialogAnyway || !OptionOn(QStringLiteral("AutoSessionTitle"))) {
        TSessionTitleRequest request;
        request.mode = mode;
        request.forceToScreen = forceToScreen;
        request.format = format;
        request.title = xmlS->GetAttribute(kTitle);
        const qint64 value = xmlS->GetAttribute(kTimeStamp).toLongLong();
        request.moment = value != 0 ? TimeStampValueToDateTime(value) : QDateTime();
        if (!request.moment.isValid())
            request.moment = Now();
        bool ok = true;
        if (Host.TitleDialog)
            ok = Host.TitleDialog(request);
        else
            TfPlendo::Seam(QStringLiteral("SessionTitleDialog"));
        if (ok) {
            xmlS->SetAttribute(kTitle, request.title);
            xmlS->SetAttribute(kDates, FormatDateTime(format, request.moment));
            xmlS->SetAttribute(kTimeStamp, QString::number(DateTimeToTimeStampValue(request.moment)));
            if (Host.PreviewVisible && Host.PreviewVisible() && Host.RefreshPreviewTitle)
                Host.RefreshPreviewTitle();
        } else {
            // Cancel always turns recording off, but in rename mode the result stays true, so the
            // caller keeps the marker.
            aSessionRecord->setChecked(false);
            if (mode != snmRename)
                result = false;
        }
    }
    // An empty title becomes "Session started " followed by the marker's DATES text.
    if (xmlS->GetAttribute(kTitle).isEmpty())
        xmlS->SetAttribute(kTitle, QStringLiteral("Session started %1").arg(xmlS->GetAttribute(kDates)));
    return result;
}

void TSessionRecord::MarkSessionUnSaved(TXMLElement *element)
{
    // Walks back to the nearest marker. Only a START loses its SAVED mark, while an END stops the
    // walk with no change. An element not in the record gives -1 and no walk.
    for (int i = IndexOf(element); i >= 0; --i) {
        TXMLElement *e = Child(i);
        if (IsSessionMarker(e)) {
            if (AsciiEqualText(e->GetAttribute(kMarkType), kStart))
                e->clearAttribute(QStringLiteral("SAVED"));
            return;
        }
    }
}

int TSessionRecord::PrevIndexOfTag(const QString &tag, int from) const
{
    const int count = ChildCount();
    if (count == 0)
        return -1;
    // Searches before from, with the start clamped into range; from 0 or less still examines index
    // 0.
    for (int i = std::min(std::max(from - 1, 0), count - 1); i >= 0; --i)
        if (AsciiEqualText(Child(i)->Name(), tag))
            return i;
    return -1;
}

int TSessionRecord::NextIndexOfTag(const QString &tag, int from) const
{
    // A negative from starts the search at index 0.
    for (int i = std::max(from + 1, 0); i < ChildCount(); ++i)
        if (AsciiEqualText(Child(i)->Name(), tag))
            return i;
    return -1;
}

TXMLElement *TSessionRecord::NearestMarker(int index, int step) const
{
    // Starts one step away from index, so index = count with step -1 begins at the last element.
    for (int i = index + step; i >= 0 && i < ChildCount(); i += step)
        if (IsSessionMarker(Child(i)))
            return Child(i);
    return nullptr;
}

void TSessionRecord::aSessionRecordExecute()
{
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return;
    if (aSessionRecord->isChecked()) {
        // Never a session inside another: one still open while the mark was off ends at its last
        // element, else the next load would keep one START of the two and merge the sessions.
        if (IsSessionMarker(NearestMarker(record->ElementCount(), -1), kStart))
            AddSessionEndMarker(Child(record->ElementCount() - 1));
        if (AddSessionStartMarker(nullptr, false))
            SaveRecordNow();
        // The movie already showing is set again with SwitchTo, so it becomes the first entry of
        // the new session.
        if (Host.MoviesVisible && Host.MoviesVisible() && Host.CurrentMovie && Host.SetMovie)
            if (TXMLElement *shown = Host.CurrentMovie())
                Host.SetMovie(shown, false, true, true);
    } else if (IsSessionMarker(NearestMarker(record->ElementCount(), -1), kStart)) {
        // Only a running session is closed: the mark mirrors the record. A movie still waiting to
        // be logged is logged (when it moved) or dropped first, so the record stays in time order.
        CommitPendingSessionEntry();
        potentialSessionEntry.reset();
        AddSessionEndMarker(nullptr);
        SaveRecordNow();
    }
    // Selects the row after the last element.
    sessionSelectedRow = record->ElementCount();
    if (Host.LogVisible && Host.LogVisible() && Host.RefreshSessionLog)
        Host.RefreshSessionLog(true);
    TXMLElement *last = Child(record->ElementCount() - 1);
    // A hidden preview only remembers the last element as the place for its next rebuild.
    if (Host.PreviewVisible && Host.PreviewVisible() && Host.RefreshSessionPreview)
        Host.RefreshSessionPreview(last, false);
    else if (Host.LastSessionPreview)
        Host.LastSessionPreview() = last;
}

void TSessionRecord::CheckSessionRecordState()
{
    // The switch mirrors the record: it is on only when the last marker is a START.
    aSessionRecord->setChecked(IsSessionMarker(NearestMarker(ChildCount(), -1), kStart));
}

bool TSessionRecord::EndRecordingForClose()
{
    // The close's own save follows at once.
    if (fSaveTimer)
        fSaveTimer->stop();
    if (!Recording() || !IsSessionMarker(NearestMarker(ChildCount(), -1), kStart))
        return false;
    // The switch is turned off first so that aSessionRecordExecute takes its END branch; fClosing
    // suppresses the save inside it.
    aSessionRecord->setChecked(false);
    fClosing = true;
    aSessionRecordExecute();
    fClosing = false;
    return true;
}

void TSessionRecord::DropLastElement()
{
    TXMLElement *record = SessionRecordXML();
    TXMLElement *last = Child(ChildCount() - 1);
    if (!last)
        return;
    // The END is taken out without being freed and held as the tentative END, to be adopted by the
    // next AddSessionEndMarker(nullptr). This only happens while none is held; otherwise the
    // element is freed.
    if (IsSessionMarker(last, kEnd) && !tentativeEndSession) {
        // The END of a close that did not happen stands for the running session again.
        record->RemoveElement(last);
        tentativeEndSession.reset(last);
        return;
    }
    FreeChild(last);
}
