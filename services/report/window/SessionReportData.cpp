/*
 * Turns a session element into the two XML datasets a session report prints from, and holds the
 * text checks used around it. FindSessionMarkers picks the START and END markers.
 * BuildSessionReportData then writes one heading row: the session name and date, the configuration
 * attributes with defaults filled, the logo file resolved, and the introduction, conclusion and
 * contact. It also writes one row for each entry between the markers, leaving each picture to a
 * blob store that opens the file when asked. SessionDateText and ReportFileName build the date
 * line and a default file name, and the email functions split an address field and name the first
 * reason an address is refused.
 */
#include "SessionReportData.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "DatePattern.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "SessionReportConfig.h"
#include "TimeStamp.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

// A case-insensitive comparison, used for element names and marker types.
bool Is(const QString &text, const char *what)
{
    return text.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

struct TFieldSpec {
    const char *name;
    const char *type;
    int size; // 0: none written
};

// Declarations written into the heading dataset's FIELDS list. The 80-character headings match the
// limit the configuration dialog puts on their line edits.
const TFieldSpec kHeadingFields[] = {
    {"SESSIONNAME", "WideString", 80},     {"SESSIONDATE", "WideString", 60},
    {"INTRODUCTION", "WideString", 4000},  {"CONCLUSION", "WideString", 4000},
    {"CONTACT", "WideString", 4000},       {"CFG_TITLE", "WideString", 80},
    {"CFG_INTRODUCTION", "WideString", 80}, {"CFG_CONCLUSION", "WideString", 80},
    {"CFG_PICTURE", "WideString", 80},     {"CFG_ANIMATION", "WideString", 80},
    {"CFG_ITEMSHOWN", "WideString", 80},   {"CFG_DESCRIPTION", "WideString", 80},
    {"CFG_LOGOFILE", "WideString", 400},   {"CFG_LOGO", "BLOB", 0},
    {"CFG_HEADERCOLOR", "WideString", 20}, {"CFG_HEADERTEXTCOLOR", "WideString", 20},
};

// Each included session entry gets a ROW with these fields; IMAGE is a child element served by the
// blob store, not an attribute.
const TFieldSpec kRowFields[] = {
    {"ITEMNAME", "WideString", 60}, {"ITEMTYPE", "WideString", 20}, {"IMAGEFILE", "WideString", 250},
    {"IMAGE", "BLOB", 0},           {"NOTES", "WideString", 8192},
};

// "DATASET" with its "FIELDS" filled and an empty "DATA"; returns the DATA element.
template <size_t N>
TXMLElement *NewTree(std::unique_ptr<TXMLElement> &root, const TFieldSpec (&fields)[N])
{
    root = std::make_unique<TXMLElement>(QStringLiteral("DATASET"));
    TXMLElement *list = root->NewElement(QStringLiteral("FIELDS"));
    for (const TFieldSpec &f : fields) {
        TXMLElement *field = list->NewElement(QStringLiteral("FIELD"));
        field->SetAttribute(QStringLiteral("NAME"), QString::fromLatin1(f.name));
        field->SetAttribute(QStringLiteral("TYPE"), QString::fromLatin1(f.type));
        if (f.size > 0)
            field->SetAttribute(QStringLiteral("SIZE"), QString::number(f.size));
    }
    return root->NewElement(QStringLiteral("DATA"));
}

// A missing lookup yields empty text, so a source without lookups still builds its rows.
QString Call(const TXMLValueLookup &lookup, TXMLElement *xml, const QString &tag)
{
    return lookup ? lookup(xml, tag) : QString();
}

// INTRODUCTION or CONCLUSION from a marker; the heading goes when the marker is excluded or has no text.
void MarkerText(TXMLElement *row, TXMLElement *marker, const QString &field, const QString &heading,
                const TXMLValueLookup &lookup)
{
    if (!marker)
        return;
    // An empty EXCLUDEFROMREPORT writes the marker's NOTES. "Y" clears the heading. Any other
    // value writes no text, and the heading goes only if the field is still empty. Example: an
    // included marker without notes writes an empty INTRODUCTION and loses CFG_INTRODUCTION, so no
    // heading prints over nothing.
    const QString exclude = marker->GetAttribute(QStringLiteral("EXCLUDEFROMREPORT"));
    if (exclude.isEmpty())
        row->SetAttribute(field, Call(lookup, marker, QStringLiteral("NOTES")));
    if (exclude == QLatin1String("Y") || row->GetAttribute(field).isEmpty())
        row->clearAttribute(heading);
}

} // namespace

// Only direct children named SESSIONMARKER count, and with several of one type the last one wins.
// A null session returns m as default-constructed.
TSessionMarkers FindSessionMarkers(const TXMLElement *session)
{
    TSessionMarkers m;
    if (!session)
        return m;
    for (TXMLElement *e : session->Elements()) {
        if (!Is(e->Name(), "SESSIONMARKER"))
            continue;
        const QString type = e->GetAttribute(QStringLiteral("MARKTYPE"));
        if (Is(type, "START"))
            m.start = e;
        else if (Is(type, "END"))
            m.end = e;
    }
    return m;
}

QString SessionDateText(const TXMLElement *start, const TXMLElement *config, const QString &dateFormat,
                        const QString &timeFormat)
{
    if (!start)
        return {};
    bool ok = false;
    // An absent, unparsable or zero TIMESTAMP gives no date text.
    const qint64 stamp = start->GetAttribute(QStringLiteral("TIMESTAMP")).trimmed().toLongLong(&ok);
    if (!ok || stamp == 0)
        return {};
    const QDateTime moment = TimeStampValueToDateTime(stamp);
    if (!moment.isValid())
        return {};
    auto setting = [&](const char *name) { return config ? config->GetAttribute(QString::fromLatin1(name)) : QString(); };
    // Only "N" turns a part off, so an absent setting or a null config includes it. Date only
    // gives dateFormat. Both give "dateFormat timeFormat". Time only gives the time pattern after
    // a leading space. Neither gives empty text.
    QString pattern = setting("CFG_INCLUDEDATE") != QLatin1String("N") ? dateFormat : QString();
    if (setting("CFG_INCLUDETIME") != QLatin1String("N"))
        pattern += u' ' + timeFormat;
    return pattern.isEmpty() ? QString() : FormatDateTime(pattern, moment);
}

QString ReportFileName(const QString &title, const QString &caption)
{
    // Replaces signs that file names refuse. "\" and "/" become "-", "*" becomes "x", "<" and ">"
    // become square brackets, "|" becomes "I", ":" becomes a space, and "?" is dropped.
    auto clean = [](const QString &text) {
        QString name = FileNameText(text);
        name.replace(u'\\', u'-').replace(u'/', u'-').replace(u'*', u'x').replace(u'>', u']').replace(u'<', u'[');
        name.replace(u'|', u'I').remove(u'?').replace(u':', u' ');
        return name;
    };
    // A file system takes 255 bytes of UTF-8 a name; room is kept for ".html", which the save
    // dialog puts in place of ".pdf" when the HTML format is chosen.
    constexpr int kMaxStemBytes = 255 - 5;
    QString name = clean(title + u' ' + caption).trimmed();
    // The limit is counted in UTF-8 bytes, not characters: a 100-letter Cyrillic title takes 200
    // bytes.
    if (name.toUtf8().size() > kMaxStemBytes) {
        // The title gives way; the caption says what the file is.
        QString tail = clean(u' ' + caption);
        while (!tail.isEmpty() && tail.back().isSpace())
            tail.chop(1);
        // Example: the caption "Session Report" gives the tail " Session Report" of 15 bytes and a
        // room of 235. A 300-byte title is then cut by CapUtf8Bytes to fit 235 bytes, and the stem
        // stays within 250.
        const int room = kMaxStemBytes - int(tail.toUtf8().size());
        QString head = room > 0 ? CapUtf8Bytes(clean(title).trimmed(), room) : QString();
        while (!head.isEmpty() && head.back().isSpace())
            head.chop(1);
        // If the caption leaves no room, or the cut title is only spaces, the joined name is
        // capped instead, and the caption may then be cut.
        name = head.isEmpty() ? CapUtf8Bytes(name, kMaxStemBytes).trimmed() : head + tail;
    }
    return name + QStringLiteral(".pdf");
}

namespace {

// The sign as the user reads it in a message.
QString SignName(char32_t c)
{
    // Signs that would be hard to read between quotes are named in words; any other sign is shown
    // quoted.
    if (c == U' ')
        return QStringLiteral("a space");
    if (c == U'"')
        return QStringLiteral("a double quote");
    if (QChar::category(c) == QChar::Other_Control || QChar::isSpace(c))
        return QStringLiteral("a control character or blank");
    return QStringLiteral("\"%1\"").arg(QString::fromUcs4(&c, 1));
}

bool LocalSign(char32_t c)
{
    static const QString kSigns = QStringLiteral(".!#$*+/^_{|}~-");
    // Letters and digits of any script pass. Of the other signs, only the listed ASCII ones do, so
    // a comma, a space or a non-ASCII symbol is refused.
    return QChar::isLetter(c) || QChar::isDigit(c) || (c < 0x80 && kSigns.contains(QChar(c)));
}

bool DomainSign(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'-' || c == U'.';
}

// A combining mark (a vowel sign of Devanagari, an accent typed apart from its letter and not
// composed) belongs to the letter before it.
bool MarkAfterLetter(char32_t c, char32_t before)
{
    return QChar::isMark(c) && (QChar::isLetter(before) || QChar::isMark(before));
}

// The first sign of a part that is not allowed there; 0 when all are.
char32_t FirstRefused(const QString &part, bool (*allowed)(char32_t))
{
    // before starts at 0, so a mark at the very start of a part is refused. A refused sign is
    // returned as itself, and 0 means nothing was refused.
    char32_t before = 0;
    for (char32_t c : part.toUcs4()) {
        if (!allowed(c) && !MarkAfterLetter(c, before))
            return c;
        before = c;
    }
    return 0;
}

} // namespace

QStringList SplitEmailAddresses(const QString &field)
{
    QStringList addresses;
    // Composed (NFC): an accent typed as a letter of its own becomes part of its letter, as the
    // mail program and the receiving server compare addresses.
    for (const QString &part : field.normalized(QString::NormalizationForm_C).split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!part.trimmed().isEmpty())
            addresses << part.trimmed();
    return addresses;
}

QString EmailAddressProblem(const QString &typed)
{
    const QString address = typed.normalized(QString::NormalizationForm_C);
    const qsizetype at = address.indexOf(u'@');
    // The checks run in a fixed order and the first failure is reported; the signs are checked
    // before the parts' emptiness and shape.
    if (at < 0)
        return QStringLiteral("it has no \"@\"");
    if (address.indexOf(u'@', at + 1) >= 0)
        return QStringLiteral("it has more than one \"@\"");
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (const char32_t c = FirstRefused(local, LocalSign))
        return QStringLiteral("it holds %1 before the \"@\"").arg(SignName(c));
    if (const char32_t c = FirstRefused(domain, DomainSign))
        return QStringLiteral("it holds %1 after the \"@\"").arg(SignName(c));
    if (local.isEmpty())
        return QStringLiteral("nothing comes before the \"@\"");
    // xdg-email takes an argument that starts with "-" as an option (it knows no "--").
    if (local.startsWith(u'-'))
        return QStringLiteral("it starts with \"-\"");
    if (local.startsWith(u'.') || local.endsWith(u'.') || local.contains(QLatin1String("..")))
        return QStringLiteral("a \".\" before the \"@\" starts or ends the name or follows another");
    if (domain.isEmpty())
        return QStringLiteral("nothing comes after the \"@\"");
    // split keeps empty pieces, so both "x..org" and a trailing dot in "x.org." report an empty
    // part.
    for (const QString &label : domain.split(u'.')) {
        if (label.isEmpty())
            return QStringLiteral("the domain \"%1\" has an empty part between its dots").arg(domain);
        if (label.startsWith(u'-') || label.endsWith(u'-'))
            return QStringLiteral("a part of the domain \"%1\" starts or ends with \"-\"").arg(domain);
    }
    // A "." with at least two characters after it: "name@example" is not complete yet.
    const qsizetype dot = domain.indexOf(u'.');
    if (dot < 0 || domain.size() - dot - 1 < 2)
        return QStringLiteral("the domain \"%1\" is not complete").arg(domain);
    return {};
}

QString EmailFieldProblem(const QString &field)
{
    const QStringList addresses = SplitEmailAddresses(field);
    if (addresses.isEmpty())
        return QStringLiteral("No email address has been entered.");
    for (const QString &address : addresses) {
        const QString why = EmailAddressProblem(address);
        if (!why.isEmpty())
            return QStringLiteral("The email address \"%1\" cannot be used: %2.").arg(address, why);
    }
    return {};
}

bool ValidEmail(const QString &s)
{
    return EmailFieldProblem(s).isEmpty();
}

TSessionReportTrees BuildSessionReportData(const TSessionReportSource &source)
{
    TSessionReportTrees trees;
    WriteLog(QStringLiteral("Initializing Data"));
    TXMLElement *headingData = NewTree(trees.heading, kHeadingFields);
    TXMLElement *rowsData = NewTree(trees.rows, kRowFields);
    trees.rowBlobs = std::make_unique<TXMLBlobStore>();
    // A device streams a picture (its header to measure it, through the decoder's buffer to paint
    // it); the reader reads it whole, so it is left to hosts that can only do that.
    if (source.OpenFile)
        trees.rowBlobs->SetOpener(source.OpenFile);
    else
        trees.rowBlobs->SetReader(source.ReadFile);

    WriteLog(QStringLiteral("Initializing Header"));
    TXMLElement *session = source.session;
    const int count = session ? session->ElementCount() : 0;
    // first is the index after the START marker, or 0 without one. last is the END marker's own
    // index, or the last element; the END marker itself is then skipped by the loop's
    // SESSIONMARKER test.
    const int first = source.markers.start && session ? session->IndexOfElement(source.markers.start) + 1 : 0;
    const int last = source.markers.end && session ? session->IndexOfElement(source.markers.end) : count - 1;

    TXMLElement *row = headingData->NewElement(QStringLiteral("ROW"));
    row->SetAttribute(QStringLiteral("SESSIONNAME"), source.title);
    row->SetAttribute(QStringLiteral("SESSIONDATE"), source.date);
    // The configuration attributes are appended as they are, after SESSIONNAME and SESSIONDATE.
    // Defaults are then filled into the row, not the configuration element, so the session's own
    // configuration is left unchanged.
    if (source.config)
        for (const QString &entry : source.config->Attributes())
            row->Attributes().append(entry);
    SetReportConfigDefaults(row, true);

    bool ok = false;
    const int logoType = row->GetAttribute(QStringLiteral("CFG_LOGOTYPE")).trimmed().toInt(&ok);
    const QString logoKey = QStringLiteral("CFG_LOGOFILE");
    // A logo type that does not parse, or a type of 1, means no logo, and 2 means the product
    // file. Any other number keeps CFG_LOGOFILE as stored. Afterwards only a leading "%BASEDIR%",
    // the 9 characters cut by mid, is replaced by baseDir.
    if (!ok || logoType == 1)
        row->clearAttribute(logoKey);
    else if (logoType == 2)
        row->SetAttribute(logoKey, QStringLiteral("%BASEDIR%Plendo.png"));
    const QString logo = row->GetAttribute(logoKey);
    if (logo.startsWith(QLatin1String("%BASEDIR%")))
        row->SetAttribute(logoKey, source.baseDir + logo.mid(9));

    WriteLog(QStringLiteral("Initializing Introduction"));
    // This runs after the defaults were filled, so the headings it may clear are present in the
    // row.
    MarkerText(row, source.markers.start, QStringLiteral("INTRODUCTION"), QStringLiteral("CFG_INTRODUCTION"),
               source.LookupFunction);
    MarkerText(row, source.markers.end, QStringLiteral("CONCLUSION"), QStringLiteral("CFG_CONCLUSION"),
               source.LookupFunction);
    row->SetAttribute(QStringLiteral("CONTACT"), source.contactRtf);

    // std::max keeps a negative first from indexing, and i < count bounds last.
    for (int i = std::max(first, 0); i <= last && i < count; ++i) {
        TXMLElement *entry = session->Element(i);
        if (Is(entry->Name(), "SESSIONMARKER") || !entry->GetAttribute(QStringLiteral("EXCLUDEFROMREPORT")).isEmpty())
            continue;
        TXMLElement *item = rowsData->NewElement(QStringLiteral("ROW"));
        // MOVIE and IMAGE entries get the configured type heading; any other entry gets no
        // ITEMTYPE.
        if (Is(entry->Name(), "MOVIE"))
            item->SetAttribute(QStringLiteral("ITEMTYPE"), row->GetAttribute(QStringLiteral("CFG_ANIMATION")));
        else if (Is(entry->Name(), "IMAGE"))
            item->SetAttribute(QStringLiteral("ITEMTYPE"), row->GetAttribute(QStringLiteral("CFG_PICTURE")));
        QString name = Call(source.LookupFunction, entry, QStringLiteral("DISPLAYNAME"));
        // Without a display name the file's name is used. Backslashes become slashes so that
        // QFileInfo also splits paths written with "\"; for example "C:\clips\intro.final.mp4"
        // gives "intro.final".
        if (name.isEmpty())
            name = QFileInfo(QString(Call(source.LookupFunction, entry, QStringLiteral("FILENAME"))).replace(u'\\', u'/'))
                       .completeBaseName();
        item->SetAttribute(QStringLiteral("ITEMNAME"), name);
        // The image is asked for at 1200 x 900. With no LookupImage the row gets an empty
        // IMAGEFILE.
        const QString imageFile = source.LookupImage ? source.LookupImage(entry, QSize(1200, 900), false) : QString();
        item->SetAttribute(QStringLiteral("IMAGEFILE"), imageFile);
        item->SetAttribute(QStringLiteral("NOTES"), Call(source.LookupNotes, entry, QStringLiteral("NOTES")));
        // Every row gets an IMAGE child, even one without a picture. Only rows that have a file
        // and a way to read it are registered with the blob store.
        item->NewElement(QStringLiteral("IMAGE"));
        // Read when the report measures the picture and again when it paints its page, never held
        // for the whole report: a session of thousands of photographs would take gigabytes.
        if (!imageFile.isEmpty() && (source.OpenFile || source.ReadFile))
            trees.rowBlobs->SetFile(item, QStringLiteral("IMAGE"), imageFile);
    }
    return trees;
}
