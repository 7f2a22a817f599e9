/*
 * Implements the usage collector: each Track method turns a control, action or name into a tag and
 * hands it to TrackTag, which adds 1 through add1, addn and addnLocked to a counter in data, a
 * vector kept sorted by tag. Names map to tags through fTrackedStrings and fTrackedIndex, and
 * preset "Val-" names map straight to 0 to 99. toXML and fromXML write and read the STATS element
 * with its DATES and DATA children. An upload runs on a TStatUpdateThread started by Update;
 * TakeSnapshot serializes and zeroes the counts under fLock, and UploadDone adds them back unless
 * the service accepted them.
 */
#include "CollectStats.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QGroupBox>
#include <QRadioButton>
#include <QVariant>

#include "AsciiCase.h"
#include "DatePattern.h"
#include "GeneralLog.h"
#include "StatUpdateThread.h"
#include "XML.h"

namespace {

// Property names read on controls and actions; a nonzero HelpContext holds the tag resolved on
// first use, and -1 there stops counting.
constexpr char kHelpContext[] = "HelpContext";
constexpr char kHelpKeyword[] = "HelpKeyword";
// The one pattern used for both writing and parsing DATESTART and DATEOFRECORD, with invariant
// settings and in UTC.
const QString kStatsDate = QStringLiteral("yyyy/mm/dd hh:nn:ss");
// Prefix of preset names; it is also written as the document's MARKER attribute.
const QString kMarker = QStringLiteral("Val-");

// Must stay in ascending code order, because EventCodeName finds codes by binary search.
const TEventCode kEventCodes[] = {
    {101, "SysMenu"},
    {102, "Minimize"},
    {103, "Maximize"},
    {104, "XClose"},
    {105, "Menu"},
    {106, "Info"},
    {107, "Help"},
    {108, "Start Record"},
    {109, "Stop Record"},
    {110, "Session Preview"},
    {111, "Session Log"},
    {112, "Session Report"},
    {113, "Movie"},
    {114, "Picture"},
    {115, "Albums"},
    {116, "Previous"},
    {117, "Next"},
    {118, "Play"},
    {119, "LoopOn"},
    {120, "LoopOff"},
    {121, "Speed"},
    {122, "Next Frame"},
    {123, "Previous Frame"},
    {124, "Circle Control"},
    {130, "Create Session"},
    {131, "Delete Session"},
    {132, "Start Session"},
    {133, "End Session"},
    {140, "Hide Pictures"},
    {141, "OpenAlbum"},
    {142, "Thumbnails: Small"},
    {143, "Thumbnails: Medium"},
    {144, "Thumbnails: Large"},
    {150, "Tracker"},
    {160, "Edit Note"},
    {200, "Sequences: Delete"},
    {201, "Sequences: Import"},
    {202, "Sequences: Export"},
    {203, "Sequences: Duplicate"},
    {204, "Sequences: Edit Play"},
    {205, "Sequences: Play"},
    {206, "Sequences: Reorder"},
    {207, "Sequences: Edit by Drag"},
    {400, "Menu: Options"},
    {401, "Menu: Main Screen"},
    {402, "Menu: Full Screen"},
    {403, "Menu: Hide"},
    {404, "Menu: Export"},
    {405, "Menu: Import"},
    {406, "Menu: Edict Notes"},
    {407, "Menu: Help"},
    {408, "Menu: User Guide"},
    {409, "Menu: About"},
    {411, "Menu: Updates"},
    {412, "Menu: Close"},
    {500, "Options: Help Location"},
    {501, "Options: Hanging Indent"},
    {502, "Options: Session Report Image Resolution"},
    {503, "Options: Check Update"},
    {504, "Options: Download Update"},
    {505, "Options: Install Update"},
    {510, "Options: Auto Session Title"},
    {511, "Options: Restrict Next/Previous"},
    {512, "Options: Record Unplayed"},
    {513, "Options: Remember per-Movie Speed"},
    {514, "Options: Keep Session Events"},
    {515, "Options: Frames Per Degree"},
    {516, "Options: Drag Delay"},
    {517, "Options: Clear Event Log"},
    {518, "Options: Refresh Thumbnails"},
    {519, "Options: Fade Time"},
    {520, "Options: Load Images in Background"},
    {521, "Options: Language"},
};

QString StatsDate(const QDateTime &t)
{
    // Converted to UTC so the stored text matches fromXML, which parses it back as UTC.
    return FormatDateTime(kStatsDate, t.toUTC(), TFormatSettings::Invariant());
}

// The name a control or action is counted under: its help keyword, else its object name.
QString KeywordOrName(const QObject *o)
{
    const QString keyword = o->property(kHelpKeyword).toString();
    return keyword.isEmpty() ? o->objectName() : keyword;
}

// A control's name with the digits that directly follow its first "_" removed, so that numbered
// controls (a tile per index) share one counter.
QString WithoutIndex(const QString &name)
{
    // Example: "Tile_12x" has "_" at 4; end passes "1" and "2" to 7, giving "Tile_" + "x" =
    // "Tile_x". A name without "_" is returned unchanged.
    const qsizetype bar = name.indexOf(u'_');
    if (bar < 0)
        return name;
    qsizetype end = bar + 1;
    while (end < name.size() && name[end].unicode() >= u'0' && name[end].unicode() <= u'9')
        ++end;
    return name.left(bar + 1) + name.mid(end);
}

// The "Val-" number of a preset code (0 to 99), or -1.
int PresetTag(const QString &s)
{
    // "Val-" alone has no number and is rejected, as is any character other than a digit after it.
    if (!AsciiStartsWithText(s, kMarker) || s.size() == kMarker.size())
        return -1;
    qint64 n = 0;
    for (qsizetype i = kMarker.size(); i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
        // Stops as soon as the value reaches 100, so a long run of digits cannot overflow:
        // "Val-07" gives 7, "Val-100" gives -1.
        if (n >= 100)
            return -1;
    }
    return int(n);
}

// The child element with that tag (case folded as tags are), or none.
const TXMLElement *Child(const TXMLElement &e, QStringView tag)
{
    // The first child with a matching tag wins.
    for (const TXMLElement *c : e.Elements())
        if (AsciiEqualText(c->Name(), tag))
            return c;
    return nullptr;
}

TXMLElement *Child(TXMLElement &e, QStringView tag)
{
    // The search itself is the const overload; the result is handed back as non-const because e
    // was passed non-const.
    return const_cast<TXMLElement *>(Child(std::as_const(e), tag));
}

} // namespace

std::span<const TEventCode> EventCodes()
{
    return kEventCodes;
}

QString EventCodeName(int code)
{
    // Finds the first row whose code is not below the one sought; an absent code gives an empty
    // string.
    const auto it = std::lower_bound(std::begin(kEventCodes), std::end(kEventCodes), code,
                                     [](const TEventCode &e, int c) { return e.code < c; });
    return it != std::end(kEventCodes) && it->code == code ? QString::fromLatin1(it->name) : QString();
}

std::pair<QString, QString> StatsEntry(const QString &entry)
{
    // Example: "Play=5" gives ("Play", "5"); "x-3=A=B=7" first gives ("x-3", "A=B=7"), then the
    // last "=" splits that into ("A=B", "7").
    const qsizetype eq = entry.indexOf(u'=');
    QString name = eq < 0 ? entry : entry.left(eq);
    QString count = eq < 0 ? QString() : entry.mid(eq + 1);
    // Only entries with a second "=" replace the name; for "Play=5" the name stays the text before
    // the first "=".
    if (const qsizetype last = count.lastIndexOf(u'='); last >= 0) {
        name = count.left(last);
        count = count.mid(last + 1);
    }
    return {name, count};
}

TRadioItems RadioGroupItems(const QObject *group)
{
    TRadioItems items;
    // Anything but a QGroupBox with a true "radioGroup" property yields no captions and index -1.
    if (!qobject_cast<const QGroupBox *>(group) || !group->property("radioGroup").toBool())
        return items;
    const QList<QRadioButton *> buttons = group->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    for (QRadioButton *b : buttons) {
        // Only the first checked button sets the index; if none is checked it stays -1.
        if (b->isChecked() && items.index < 0)
            items.index = int(items.captions.size());
        items.captions << b->text();
    }
    return items;
}

TQuilCollectStats::TQuilCollectStats(TClock now)
    : fNow(now ? std::move(now) : TClock([] { return QDateTime::currentDateTimeUtc(); })), checkpoint(fNow())
{
}

TQuilCollectStats::~TQuilCollectStats()
{
    // Aborts and joins a running upload, so the thread does not run on after the collector is
    // gone.
    StopUpload();
}

QString TQuilCollectStats::Status() const
{
    std::lock_guard guard(fLock);
    return fStatus;
}

QString TQuilCollectStats::Reply() const
{
    std::lock_guard guard(fLock);
    return fReply;
}

float TQuilCollectStats::currentAge() const
{
    // The clock is read before the lock is taken, as in fromXML and TakeSnapshot.
    const QDateTime now = Now();
    std::lock_guard guard(fLock);
    // 86,400,000 ms make a day: 36 hours since checkpoint give 1.5.
    return float(double(checkpoint.msecsTo(now)) / 86400000.0);
}

QDateTime TQuilCollectStats::Checkpoint() const
{
    std::lock_guard guard(fLock);
    return checkpoint;
}

// ---- Counting -----------------------------------------------------------------------------------

void TQuilCollectStats::TrackTag(int tag, bool noRepeat)
{
    // Any negative tag (a help context of -1 above all) is never counted.
    if (!fTracking || tag < 0)
        return;
    // noRepeat skips only a tag equal to the last one seen; fLastTag is updated either way, so a
    // run of repeats counts once until TrackClearLast or another tag.
    if (!(noRepeat && tag == fLastTag)) {
        add1(tag);
        if (LoggingOn())
            WriteLog(QStringLiteral("Track: ") + StringFromTag(tag));
    }
    fLastTag = tag;
}

void TQuilCollectStats::TrackString(const QString &aString, bool noRepeat)
{
    TrackTag(TagFromString(aString), noRepeat);
}

void TQuilCollectStats::TrackStringChange(const QString &aString)
{
    // An unchanged string is ignored here, so repeats need no noRepeat.
    if (aString == fLastString)
        return;
    fLastString = aString;
    TrackString(aString, false);
}

void TQuilCollectStats::TrackControl(QObject *aControl, bool noRepeat)
{
    if (!aControl)
        return;
    // A HelpContext of 0 means not yet resolved; the keyword, or the object name with its index
    // removed, is resolved once and cached.
    int tag = aControl->property(kHelpContext).toInt();
    if (tag == 0) {
        const QString keyword = aControl->property(kHelpKeyword).toString();
        tag = TagFromString(keyword.isEmpty() ? WithoutIndex(aControl->objectName()) : keyword);
        aControl->setProperty(kHelpContext, tag);
    }
    TrackTag(tag, noRepeat);
}

void TQuilCollectStats::TrackAction(QAction *anAction, bool noRepeat)
{
    TrackAction(QString(), anAction, noRepeat);
}

void TQuilCollectStats::TrackAction(const QString &prefix, QAction *anAction, bool noRepeat)
{
    if (!anAction)
        return;
    int tag = anAction->property(kHelpContext).toInt();
    if (tag == 0) {
        const QString name = KeywordOrName(anAction);
        // A prefix is joined with a backslash, e.g. "File" and "Open" become "File\Open".
        tag = TagFromString(prefix.isEmpty() ? name : prefix + u'\\' + name);
        anAction->setProperty(kHelpContext, tag);
    }
    TrackTag(tag, noRepeat);
}

int TQuilCollectStats::ItemTag(QObject *control, const QStringList &itemNames, int index)
{
    // An index outside the names, such as -1 from a radio group with nothing checked, gives -1,
    // which TrackTag ignores.
    if (index < 0 || index >= itemNames.size())
        return -1;
    const int context = control->property(kHelpContext).toInt();
    // A cached base adds the index: base 230 and index 1 give 231; a base of -1 blocks counting.
    if (context != 0)
        return context < 0 ? -1 : context + index;
    std::vector<int> tags;
    {
        std::lock_guard guard(fLock);
        for (const QString &name : itemNames)
            tags.push_back(TagFromStringLocked(name));
    }
    // Names known before (read back from the statistics file) may not lie together; then the
    // base + index rule would count under another name, so such a control is looked up by name
    // at each use instead.
    bool consecutive = true;
    // Example: tags 230 and 231 are consecutive and 230 is cached; tags 120 and 305 are not, so
    // nothing is cached.
    for (size_t i = 1; i < tags.size(); ++i)
        consecutive = consecutive && tags[i] == tags[0] + int(i);
    if (consecutive)
        control->setProperty(kHelpContext, tags[0]);
    return tags[size_t(index)];
}

void TQuilCollectStats::TrackCheckBox(QObject *aCheckBox)
{
    if (!aCheckBox)
        return;
    const QString name = KeywordOrName(aCheckBox);
    // Off is index 0 and on is index 1, read from the object's "checked" property.
    const int tag = ItemTag(aCheckBox, {name + QStringLiteral(":off"), name + QStringLiteral(":on")},
                            aCheckBox->property("checked").toBool() ? 1 : 0);
    TrackTag(tag, false);
}

void TQuilCollectStats::TrackRadioGroup(QObject *aRadioGroup)
{
    if (!aRadioGroup)
        return;
    const TRadioItems items = RadioGroupItems(aRadioGroup);
    const QString name = KeywordOrName(aRadioGroup);
    QStringList names;
    for (const QString &caption : items.captions)
        names << name + u':' + caption;
    TrackTag(ItemTag(aRadioGroup, names, items.index), false);
}

void TQuilCollectStats::TrackUpDown(QObject *aUD, TUDBtnType kind)
{
    if (!aUD)
        return;
    const QString name = KeywordOrName(aUD);
    // btNext counts as ":Up" (index 0); any other kind counts as ":Down" (index 1).
    TrackTag(ItemTag(aUD, {name + QStringLiteral(":Up"), name + QStringLiteral(":Down")}, kind == TUDBtnType::btNext ? 0 : 1),
             false);
}

void TQuilCollectStats::TrackComponent(QObject *aComponent, bool noRepeat)
{
    if (!aComponent)
        return;
    // Uses the object's own Tag as it stands; nothing is cached in HelpContext and values of 0 or
    // below are not counted.
    const int tag = aComponent->property("Tag").toInt();
    if (tag > 0)
        TrackTag(tag, noRepeat);
}

// ---- Counters -----------------------------------------------------------------------------------

void TQuilCollectStats::add1(int tag)
{
    addn(tag, 1);
}

void TQuilCollectStats::addn(int tag, int n)
{
    std::lock_guard guard(fLock);
    addnLocked(tag, n);
}

void TQuilCollectStats::addnLocked(int tag, int n)
{
    // data is sorted by tag, so a binary search finds the counter or the place a new one goes.
    auto it = std::lower_bound(data.begin(), data.end(), tag, TStatComparer());
    if (it == data.end() || it->tag != tag) {
        // Only a new counter is limited; an existing one is always added to.
        if (int(data.size()) >= kMaxCounters) {
            // Counters an upload left at 0 make room first; past the bound a new name is counted
            // under the one that stands for all of them.
            if (fZeroes) {
                std::erase_if(data, [](const TStat &s) { return s.value == 0; });
                fZeroes = false;
            }
            // kOtherName itself is still inserted when the bound is reached, so it can always take
            // the overflow.
            const int other = TagFromStringLocked(kOtherName);
            if (int(data.size()) >= kMaxCounters && tag != other)
                return addnLocked(other, n);
        }
        // Searched again because erase_if may have moved elements and invalidated it.
        it = std::lower_bound(data.begin(), data.end(), tag, TStatComparer());
        if (it == data.end() || it->tag != tag)
            it = data.insert(it, TStat(tag));
    }
    // A count read from a file may be near the limit: it stops there rather than wrapping.
    const qint64 sum = qint64(it->value) + n;
    // Example: 2147483640 plus 10 stops at 2147483647 instead of wrapping to a negative count.
    it->value = qint32(std::clamp<qint64>(sum, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    // Notes a counter brought to 0, e.g. by a negative n, so that a full vector can drop zeroes
    // before giving up.
    fZeroes = fZeroes || it->value == 0;
}

void TQuilCollectStats::purge(bool onlyZero)
{
    std::lock_guard guard(fLock);
    if (onlyZero)
        std::erase_if(data, [](const TStat &s) { return s.value == 0; });
    else
        data.clear();
}

std::vector<TStat> TQuilCollectStats::Stats() const
{
    std::lock_guard guard(fLock);
    return data;
}

int TQuilCollectStats::Value(int tag) const
{
    std::lock_guard guard(fLock);
    const auto it = std::lower_bound(data.begin(), data.end(), tag, TStatComparer());
    // A tag with no counter reads as 0.
    return it != data.end() && it->tag == tag ? it->value : 0;
}

// ---- Names --------------------------------------------------------------------------------------

int TQuilCollectStats::TagFromString(const QString &s)
{
    std::lock_guard guard(fLock);
    return TagFromStringLocked(s);
}

const QString TQuilCollectStats::kOtherName = QStringLiteral("(other names)");

int TQuilCollectStats::TagFromStringLocked(const QString &name)
{
    // Preset names never enter the name list: "Val-5" is tag 5.
    if (const int preset = PresetTag(name); preset >= 0)
        return preset;
    // Names are cut to kMaxNameLength first, so two names that share their first 128 characters
    // share one tag.
    const QString s = name.size() > kMaxNameLength ? name.left(kMaxNameLength) : name;
    const QString key = AsciiUpperText(s);
    // The key is upper case, so "Play" and "PLAY" share a tag; the list keeps the spelling seen
    // first.
    if (const auto it = fTrackedIndex.constFind(key); it != fTrackedIndex.cend())
        return 100 + it.value();
    // The last place is kept for the name that stands for every name beyond the bound.
    if (fTrackedStrings.size() >= kMaxNames - 1 && s != kOtherName)
        return TagFromStringLocked(kOtherName);
    const int place = int(fTrackedStrings.size());
    fTrackedStrings << s;
    fTrackedIndex.insert(key, place);
    // The first name tracked gets tag 100, the next 101, and so on.
    return 100 + place;
}

QString TQuilCollectStats::StringFromTag(int tag)
{
    std::lock_guard guard(fLock);
    return StringFromTagLocked(tag);
}

QString TQuilCollectStats::StringFromTagLocked(int tag) const
{
    // 0 to 99 read back as "Val-n"; a negative tag or one past the list gives an empty string.
    if (tag >= 0 && tag < 100)
        return kMarker + QString::number(tag);
    return tag >= 100 ? fTrackedStrings.value(tag - 100) : QString();
}

// ---- The statistics document --------------------------------------------------------------------

std::unique_ptr<TXMLElement> TQuilCollectStats::asXML(TXMLStyle xmlStyle)
{
    auto stats = std::make_unique<TXMLElement>(QStringLiteral("STATS"));
    toXML(*stats, xmlStyle);
    return stats;
}

void TQuilCollectStats::toXML(TXMLElement &xmlE, TXMLStyle)
{
    std::lock_guard guard(fLock);
    toXMLLocked(xmlE);
}

void TQuilCollectStats::toXMLLocked(TXMLElement &xmlE)
{
    // Zero counters are removed from data itself, not only from the output.
    std::erase_if(data, [](const TStat &s) { return s.value == 0; });
    xmlE.SetAttribute(QStringLiteral("MARKER"), kMarker);
    // BASE records the offset at which name tags begin.
    xmlE.SetAttribute(QStringLiteral("BASE"), QStringLiteral("100"));
    TXMLElement *dates = Child(xmlE, u"DATES");
    TXMLElement *dataE = Child(xmlE, u"DATA");
    // A new DATES element goes before an existing DATA element.
    if (!dates) {
        dates = new TXMLElement(QStringLiteral("DATES"));
        if (dataE)
            xmlE.InsertElementBefore(dataE, dates);
        else
            xmlE.AddElement(dates);
    }
    dates->SetAttribute(QStringLiteral("DATESTART"), StatsDate(checkpoint));
    dates->SetAttribute(QStringLiteral("DATEOFRECORD"), StatsDate(Now()));
    if (!dataE)
        dataE = xmlE.NewElement(QStringLiteral("DATA"));
    // The counters only: what was there before would otherwise stay beside them.
    QStringList &entries = dataE->Attributes();
    // Old attributes are dropped so that counters since removed do not linger.
    entries.clear();
    for (size_t i = 0; i < data.size(); ++i) {
        const QString name = StringFromTagLocked(data[i].tag);
        const QString count = QString::number(data[i].value);
        // A name that is empty or not a valid XML name is written as "x-<index>=name=count", e.g.
        // "x-4=a b=3", which StatsEntry splits at its last "=".
        if (!name.isEmpty() && IsValidXMLName(name))
            entries << name + u'=' + count;
        else
            entries << QStringLiteral("x-") + QString::number(i) + u'=' + name + u'=' + count;
    }
}

void TQuilCollectStats::fromXML(const TXMLElement &xmlE)
{
    const QDateTime now = Now();
    std::lock_guard guard(fLock);
    // Only the counters are cleared; known names and their tags stay.
    data.clear();
    if (const TXMLElement *dates = Child(xmlE, u"DATES")) {
        QDateTime start;
        // checkpoint changes only when DATES is present; a DATESTART that does not parse restarts
        // the period now.
        if (TryParseDateTime(dates->GetAttribute(QStringLiteral("DATESTART")), kStatsDate, start, TFormatSettings::Invariant(), Qt::UTC))
            checkpoint = start;
        else
            checkpoint = now;
    }
    const TXMLElement *dataE = Child(xmlE, u"DATA");
    if (!dataE)
        return;
    for (const QString &entry : dataE->Attributes()) {
        const auto [name, count] = StatsEntry(entry);
        bool ok = false;
        // Text that is not a number becomes -1 and is skipped, as are counts of 0 or below.
        int n = count.toInt(&ok);
        if (!ok)
            n = -1;
        // Names get their tags in this run's list, so tags in the file's order need not match
        // those of the run that wrote it.
        const int tag = TagFromStringLocked(name);
        if (tag >= 0 && n > 0)
            addnLocked(tag, n);
    }
}

// ---- Upload -------------------------------------------------------------------------------------

bool TQuilCollectStats::Update()
{
    if (Uploading())
        return false;
    // Nothing runs at this point, so this only releases a finished thread.
    StopUpload(); // joins a finished one
    TUploadTarget target;
    if (!fURL.isEmpty())
        target.url = fURL + u'?' + fParams + (fDebug ? QStringLiteral("&debug=Y") : QString());
    target.check = fCheck;
    target.debug = fDebug;
    updateThread = std::make_unique<TStatUpdateThread>(*this, target, fOnComplete);
    updateThread->Start();
    return true;
}

bool TQuilCollectStats::Uploading() const
{
    return updateThread && !updateThread->Finished();
}

void TQuilCollectStats::StopUpload()
{
    if (!updateThread)
        return;
    updateThread->TerminateAndWait();
    updateThread.reset();
}

TQuilCollectStats::TUploadSnapshot TQuilCollectStats::TakeSnapshot()
{
    const QDateTime now = Now();
    TUploadSnapshot s;
    std::lock_guard guard(fLock);
    TXMLElement doc(QStringLiteral("STATS"));
    toXMLLocked(doc);
    s.text = doc.AsString().toUtf8();
    s.checkpoint = checkpoint;
    // The new period starts now; the counts taken move with the snapshot.
    checkpoint = now;
    s.counts = data;
    // Counters are zeroed, not removed, and fZeroes lets addnLocked drop them when room is needed.
    for (TStat &stat : data)
        stat.value = 0;
    fZeroes = !data.empty();
    return s;
}

void TQuilCollectStats::UploadDone(const TUploadSnapshot &snapshot, bool accepted, int status, const QString &reply)
{
    std::lock_guard guard(fLock);
    fReply = reply;
    // An accepted upload only records the reply; the zeroed counts and the new period stand.
    if (accepted)
        return;
    // Added to whatever was counted while the upload ran, and the period's start goes back to the
    // snapshot's.
    for (const TStat &stat : snapshot.counts)
        addnLocked(stat.tag, stat.value);
    checkpoint = snapshot.checkpoint;
    // e.g. "HTTPResult=500"; an accepted upload leaves fStatus as it was.
    fStatus = QStringLiteral("HTTPResult=%1").arg(status);
}
