/*
 * Formats and parses dates with the documents' pattern notation, and rewrites Qt locale formats
 * into that notation. Compile turns a pattern into a token list and expands named formats through
 * Expand, one level deep. Emit walks the tokens to write a date and time. TReader walks the same
 * tokens to read text into optional fields, which TryParseDateTime then checks and combines.
 * TFormatSettings supplies names, separators and standard formats; FromLocale builds them with
 * QtPatternToDocuments, which uses TPatternWriter to quote literals. Every call compiles its
 * pattern again, and only the two settings objects are kept between calls.
 */
#include "DatePattern.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include <QLocale>

namespace {

// A pattern is read once into tokens; formatting and parsing both walk them, so the two can never
// disagree on what a letter means.
enum class TTok { Literal, Year, Month, Day, Hour, Minute, Second, MSec, AmPm, AP, AmPmLocale, OptionalTime };

// One specifier or one merged run of literal text; each kind uses only the fields it needs.
struct TToken {
    TTok kind = TTok::Literal;
    int count = 0;       // the run length (digits, or 3/4 for short/long names)
    bool twelve = false; // Hour: on a 12-hour clock
    QString text;        // Literal: the text; AmPm and AP: the specifier as written
    std::vector<TToken> sub; // OptionalTime: the blank and the long time format
};
using TTokens = std::vector<TToken>;

// Only ASCII letters update Compile's "last letter", so a non-ASCII letter between an hour and "m"
// leaves "m" meaning minutes.
bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Subtracting 32 maps a-z onto A-Z and leaves every other character, non-ASCII ones included,
// unchanged.
QChar AsciiUpper(QChar c)
{
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
}

// mid clamps at the end of s, so a word that runs past the end compares against a shorter view and
// fails.
bool StartsWithText(const QString &s, qsizetype at, QLatin1String word)
{
    return QStringView(s).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Joins adjacent literal text into one token. Empty text adds nothing, so an empty quote such as
// "yyyy''mm" leaves two number tokens side by side, and TReader reads them packed.
void AddLiteral(TTokens &out, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!out.empty() && out.back().kind == TTok::Literal) {
        out.back().text += text;
        return;
    }
    TToken t;
    t.text = text;
    out.push_back(std::move(t));
}

void AddToken(TTokens &out, TTok kind, int count, bool twelve = false)
{
    TToken t;
    t.kind = kind;
    t.count = count;
    t.twelve = twelve;
    out.push_back(std::move(t));
}

// Whether an hour at this point is on a 12-hour clock: the first unquoted "a" before the next
// hour decides.
bool TwelveHourFollows(const QString &p, qsizetype from)
{
    // A double quote also ends text opened by a single quote, because both characters flip the
    // same flag.
    bool quoted = false;
    for (qsizetype j = from; j < p.size(); ++j) {
        const QChar c = p[j];
        // An unquoted "a" ends the scan: "hh:nn am/pm" gives true, but "hh aaa" gives false
        // because "aaa" is a day name.
        if (c == u'a' || c == u'A') {
            if (!quoted)
                return StartsWithText(p, j, QLatin1String("am/pm")) || StartsWithText(p, j, QLatin1String("a/p")) ||
                       StartsWithText(p, j, QLatin1String("ampm"));
        } else if (c == u'h' || c == u'H') {
            // The next hour decides for itself, so an am/pm marker after it does not count here.
            return false;
        } else if (c == u'\'' || c == u'"') {
            quoted = !quoted;
        }
    }
    return false;
}

// Declared ahead because Compile and Expand call each other.
void Compile(const QString &p, const TFormatSettings &fs, int level, TTokens &out);

// A format named inside a pattern (ddddd, t, c ...), one level deep at most.
void Expand(const QString &format, const TFormatSettings &fs, int level, TTokens &out)
{
    // Tokens starts at level 1, so a format named in the pattern is compiled at level 2; a name
    // inside that format produces no tokens at all.
    if (level < 2)
        Compile(format, fs, level + 1, out);
}

void Compile(const QString &p, const TFormatSettings &fs, int level, TTokens &out)
{
    // Starts as a blank so that an "m" at the very start is a month.
    QChar last = u' ';
    qsizetype i = 0;
    const qsizetype n = p.size();
    while (i < n) {
        const QChar ch = p[i];
        // start keeps the first letter's position, which the "a" cases need. run() counts only
        // exact repeats of ch, so "Mm" is two runs of one.
        const qsizetype start = i++;
        QChar tok = AsciiUpper(ch);
        if (IsAsciiLetter(tok)) {
            // "m" right after an hour is the minute: only letters count as "right after".
            if (tok == u'M' && last == u'H')
                tok = u'N';
            // The converted letter is stored, so after "hh:mm" the last letter is N. Quote
            // characters and quoted text never reach this point.
            last = tok;
        }
        auto run = [&] {
            int c = 1;
            while (i < n && p[i] == ch) {
                ++c;
                ++i;
            }
            return c;
        };
        switch (tok.unicode()) {
        case 'Y':
            AddToken(out, TTok::Year, run());
            break;
        case 'M':
            // Five or more m's still give the long month name.
            AddToken(out, TTok::Month, std::min(run(), 4));
            break;
        case 'D': {
            const int c = run();
            // Five d's name the short date format; six or more name the long one.
            if (c <= 4)
                AddToken(out, TTok::Day, c);
            else
                Expand(c == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs, level, out);
            break;
        }
        case 'H': {
            const int c = run();
            // The scan starts after the run, at the first character that is not part of the hour.
            AddToken(out, TTok::Hour, std::min(c, 2), TwelveHourFollows(p, i));
            break;
        }
        case 'N':
            AddToken(out, TTok::Minute, std::min(run(), 2));
            break;
        case 'S':
            AddToken(out, TTok::Second, std::min(run(), 2));
            break;
        case 'Z':
            AddToken(out, TTok::MSec, std::min(run(), 3));
            break;
        case 'T':
            // "t" gives the short time format; "tt" or longer gives the long one.
            Expand(run() == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, fs, level, out);
            break;
        case 'C': {
            // Only the run is consumed, so "cc" acts as "c".
            run();
            Expand(fs.ShortDateFormat, fs, level, out);
            TToken time;
            time.kind = TTok::OptionalTime;
            // The blank and the time go into sub, so Emit can leave both out at midnight and
            // TReader can accept text without them.
            AddLiteral(time.sub, QStringLiteral(" "));
            Expand(fs.LongTimeFormat, fs, level, time.sub);
            out.push_back(std::move(time));
            break;
        }
        case 'A':
            // The forms are tried longest first, so "am/pm" is never read as "ampm" or as "a". A
            // lone "a" that matches none of them becomes literal text.
            if (StartsWithText(p, start, QLatin1String("am/pm"))) {
                AddToken(out, TTok::AmPm, 0);
                // Keeps the pattern's letter case, so Emit writes "PM" for "AM/PM" and "pm" for
                // "am/pm".
                out.back().text = p.mid(start, 5);
                i = start + 5;
            } else if (StartsWithText(p, start, QLatin1String("a/p"))) {
                AddToken(out, TTok::AP, 0);
                out.back().text = p.mid(start, 3);
                i = start + 3;
            } else if (StartsWithText(p, start, QLatin1String("ampm"))) {
                AddToken(out, TTok::AmPmLocale, 0);
                i = start + 4;
            } else if (StartsWithText(p, start, QLatin1String("aaaa"))) {
                AddToken(out, TTok::Day, 4);
                i = start + 4;
            } else if (StartsWithText(p, start, QLatin1String("aaa"))) {
                AddToken(out, TTok::Day, 3);
                i = start + 3;
            } else {
                AddLiteral(out, QString(ch));
            }
            break;
        case '/':
            // A null separator drops the character from the output.
            if (!fs.DateSeparator.isNull())
                AddLiteral(out, QString(fs.DateSeparator));
            break;
        case ':':
            if (!fs.TimeSeparator.isNull())
                AddLiteral(out, QString(fs.TimeSeparator));
            break;
        case '\'':
        case '"': {
            // A quote that is never closed takes the rest of the pattern as literal text.
            qsizetype close = p.indexOf(ch, i);
            if (close < 0)
                close = n;
            AddLiteral(out, p.mid(i, close - i));
            // Skips the closing quote; with no closing quote, this clamps to the end.
            i = std::min(close + 1, n);
            break;
        }
        default:
            AddLiteral(out, QString(ch));
            break;
        }
    }
}

TTokens Tokens(const QString &pattern, const TFormatSettings &fs)
{
    TTokens out;
    Compile(pattern, fs, 1, out);
    return out;
}

// rightJustified pads but never truncates: Padded(7, 2) gives "07", and Padded(2024, 2) stays
// "2024".
QString Padded(int value, int digits)
{
    return QString::number(value).rightJustified(digits, u'0');
}

// Day names are Sunday first; QDate counts Monday as 1 and Sunday as 7.
int DayIndex(const QDate &d)
{
    // Sunday (7) becomes 0 and Monday stays 1, matching the order Names builds.
    return d.dayOfWeek() % 7;
}

void Emit(const TTokens &tokens, const QDate &d, const QTime &t, const TFormatSettings &fs, QString &out)
{
    for (const TToken &tok : tokens) {
        switch (tok.kind) {
        case TTok::Literal:
            out += tok.text;
            break;
        case TTok::Year:
            // With two digits, 2005 gives "05". With four, the year 987 gives "0987".
            out += tok.count <= 2 ? Padded(d.year() % 100, 2) : Padded(d.year(), 4);
            break;
        case TTok::Month:
            if (tok.count <= 2)
                out += Padded(d.month(), tok.count);
            else
                out += (tok.count == 3 ? fs.ShortMonthNames : fs.LongMonthNames).value(d.month() - 1);
            break;
        case TTok::Day:
            if (tok.count <= 2)
                out += Padded(d.day(), tok.count);
            else
                out += (tok.count == 3 ? fs.ShortDayNames : fs.LongDayNames).value(DayIndex(d));
            break;
        case TTok::Hour: {
            int h = t.hour();
            if (tok.twelve) {
                // 0 becomes 12, 13 becomes 1 and 12 stays 12.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += Padded(h, tok.count);
            break;
        }
        case TTok::Minute:
            out += Padded(t.minute(), tok.count);
            break;
        case TTok::Second:
            out += Padded(t.second(), tok.count);
            break;
        case TTok::MSec:
            out += Padded(t.msec(), tok.count);
            break;
        case TTok::AmPm:
            // Picks from the text as written: for "am/pm", characters 0-1 in the morning and 3-4
            // from noon on. For "a/p", character 0 or 2.
            out += tok.text.mid(t.hour() >= 12 ? 3 : 0, 2);
            break;
        case TTok::AP:
            out += tok.text.mid(t.hour() >= 12 ? 2 : 0, 1);
            break;
        case TTok::AmPmLocale:
            out += t.hour() < 12 ? fs.TimeAMString : fs.TimePMString;
            break;
        case TTok::OptionalTime:
            // The time is left out only at exactly 00:00:00.000; a single millisecond prints it.
            if (t != QTime(0, 0))
                Emit(tok.sub, d, t, fs, out);
            break;
        }
    }
}

// ---- Parsing ------------------------------------------------------------------------------------

struct TFields {
    // An empty optional means the pattern had no such field, which TryParseDateTime tells apart
    // from a value of zero.
    std::optional<int> year, month, day, hour, minute, second, msec;
    std::optional<bool> pm;
};

// Numeric tokens; a Month or Day written as a name is not numeric. Read uses this to decide
// whether a field must take its full width.
bool IsNumber(const TToken &t)
{
    switch (t.kind) {
    case TTok::Year:
    case TTok::Hour:
    case TTok::Minute:
    case TTok::Second:
    case TTok::MSec:
        return true;
    case TTok::Month:
    case TTok::Day:
        return t.count <= 2;
    default:
        return false;
    }
}

class TReader {
public:
    TReader(const QString &text, const TFormatSettings &fs) : fText(text), fFs(fs) {}

    bool Read(const TTokens &tokens, TFields &f)
    {
        for (size_t k = 0; k < tokens.size(); ++k) {
            const TToken &tok = tokens[k];
            // A number followed directly by another number must take its full width. For example,
            // "yyyymmdd" reads "20240105" as 2024, 01, 05. With a literal between, "1/5/2024" can
            // drop the zeros. The last token is never packed.
            const bool packed = k + 1 < tokens.size() && IsNumber(tokens[k + 1]);
            if (!ReadToken(tok, packed, f))
                return false;
        }
        return true;
    }
    void SkipBlanks()
    {
        while (fPos < fText.size() && fText[fPos].isSpace())
            ++fPos;
    }
    bool AtEnd() const { return fPos == fText.size(); }

private:
    bool ReadToken(const TToken &tok, bool packed, TFields &f)
    {
        switch (tok.kind) {
        case TTok::Literal:
            return ReadLiteral(tok.text);
        case TTok::Year: {
            const int fixed = tok.count <= 2 ? 2 : 4;
            int digits = 0;
            // Unpacked, any 1 to 4 digits are taken whatever the pattern's count. How many digits
            // were actually read decides the century step, so "24" under "yyyy" is still windowed.
            const auto v = ReadNumber(packed ? fixed : 1, packed ? fixed : 4, digits);
            if (!v)
                return false;
            f.year = digits <= 2 ? CenturyWindow(*v) : *v;
            return true;
        }
        case TTok::Month:
            // ReadName picks the longest match over both lists, so the list order matters only for
            // ties.
            return tok.count <= 2 ? Number(f.month, packed, 2) : ReadName({&fFs.LongMonthNames, &fFs.ShortMonthNames}, f.month);
        case TTok::Day:
            if (tok.count <= 2)
                return Number(f.day, packed, 2);
            {
                std::optional<int> ignored;
                // A day name is matched and consumed, but it does not set the day; the date comes
                // from the other fields.
                return ReadName({&fFs.LongDayNames, &fFs.ShortDayNames}, ignored);
            }
        case TTok::Hour:
            return Number(f.hour, packed, 2);
        case TTok::Minute:
            return Number(f.minute, packed, 2);
        case TTok::Second:
            return Number(f.second, packed, 2);
        case TTok::MSec:
            return Number(f.msec, packed, 3);
        case TTok::AmPm:
        case TTok::AP:
        case TTok::AmPmLocale:
            return ReadAmPm(f);
        case TTok::OptionalTime: {
            // The optional part is read into a copy. If it fails, the position is put back, the
            // fields stay as they were, and the token still succeeds. A partly matching time part
            // is thrown away.
            const qsizetype at = fPos;
            TFields tried = f;
            if (Read(tok.sub, tried))
                f = tried;
            else
                fPos = at;
            return true;
        }
        }
        // Every enumerator returns above, so this is reached only with a value outside the enum.
        return false;
    }

    bool Number(std::optional<int> &field, bool packed, int width)
    {
        int digits = 0;
        // Unpacked, 1 to width digits are read: for an hour, "123" takes "12" and leaves "3" for
        // the next token.
        const auto v = ReadNumber(packed ? width : 1, width, digits);
        if (!v)
            return false;
        field = *v;
        return true;
    }

    std::optional<int> ReadNumber(int least, int most, int &digits)
    {
        int value = 0;
        digits = 0;
        while (digits < most && fPos < fText.size() && fText[fPos] >= u'0' && fText[fPos] <= u'9') {
            value = value * 10 + (fText[fPos].unicode() - '0');
            ++fPos;
            ++digits;
        }
        // On failure the position stays advanced; every caller then drops the read or restores its
        // position.
        if (digits < least || digits == 0)
            return std::nullopt;
        return value;
    }

    // With a window of 50 in 2024, the pivot is 1974: 24 becomes 1924, which is below the pivot,
    // so it becomes 2024; 80 becomes 1980. A window of zero or less keeps the two-digit value as
    // the year.
    int CenturyWindow(int year) const
    {
        if (fFs.TwoDigitYearCenturyWindow <= 0)
            return year;
        const int pivot = QDate::currentDate().year() - fFs.TwoDigitYearCenturyWindow;
        year += pivot / 100 * 100;
        if (year < pivot)
            year += 100;
        return year;
    }

    // A blank in the pattern skips any run of blanks, or none. Other characters compare
    // case-folded, so literal letters match either case.
    bool ReadLiteral(const QString &literal)
    {
        for (const QChar c : literal) {
            if (c.isSpace()) {
                SkipBlanks();
                continue;
            }
            if (fPos >= fText.size() || fText[fPos].toCaseFolded() != c.toCaseFolded())
                return false;
            ++fPos;
        }
        return true;
    }

    // The longest name of the lists that the text continues with; value = its index.
    bool ReadName(std::initializer_list<const QStringList *> lists, std::optional<int> &value)
    {
        // index + 1 makes months 1-12. For text "June", "June" beats "Jun". With no match, the
        // position and value stay unchanged and the result is false.
        qsizetype best = 0;
        for (const QStringList *names : lists)
            for (int i = 0; i < names->size(); ++i) {
                const QString &name = names->at(i);
                if (name.size() > best && StartsWithText(name)) {
                    best = name.size();
                    value = i + 1;
                }
            }
        fPos += best;
        return best > 0;
    }

    // An empty name never matches, so empty entries in the lists or an empty AM/PM text are
    // skipped.
    bool StartsWithText(const QString &word) const
    {
        return !word.isEmpty() && QStringView(fText).mid(fPos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }

    bool ReadAmPm(TFields &f)
    {
        // Every marker kind accepts all three forms. The settings' texts are tried first, and "am"
        // before "a", so "am" is never read as "a" followed by a stray "m".
        const QString candidates[][2] = {{fFs.TimeAMString, fFs.TimePMString},
                                         {QStringLiteral("am"), QStringLiteral("pm")},
                                         {QStringLiteral("a"), QStringLiteral("p")}};
        for (const auto &pair : candidates)
            for (int pm = 0; pm < 2; ++pm)
                if (StartsWithText(pair[pm])) {
                    fPos += pair[pm].size();
                    f.pm = pm == 1;
                    return true;
                }
        return false;
    }

    // References only: text and settings must outlive the reader, which they do inside
    // TryParseDateTime.
    const QString &fText;
    const TFormatSettings &fFs;
    qsizetype fPos = 0;
};

QStringList Names(const QLocale &locale, bool months, QLocale::FormatType type)
{
    QStringList names;
    if (months) {
        for (int m = 1; m <= 12; ++m)
            names << locale.monthName(m, type);
    } else {
        // Sunday (dayName 7) comes first, then Monday to Saturday, so DayIndex finds the right
        // entry.
        names << locale.dayName(7, type);
        for (int d = 1; d <= 6; ++d)
            names << locale.dayName(d, type);
    }
    return names;
}

// The first character of a Qt format that separates two fields (outside quotes).
QChar FirstSeparator(const QString &qtPattern, QChar fallback)
{
    // Only single quotes quote in Qt formats. "dd.MM.yyyy" gives '.', while "d MMM yyyy" has no
    // separator and gives the fallback.
    bool quoted = false;
    for (const QChar c : qtPattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

// Builds a pattern in the documents' notation; literals that would read as specifiers are quoted.
class TPatternWriter {
public:
    TPatternWriter(QChar dateSep, QChar timeSep) : fDateSep(dateSep), fTimeSep(timeSep) {}

    void Specifier(const QString &s)
    {
        // Writes any pending quoted run first so the text keeps its order; a specifier also ends
        // the blank-dropping that DropZone starts.
        Flush();
        fOut += s;
        fDropBlanks = false;
    }
    void Literal(QChar c, bool mapSeparators)
    {
        // Only blanks that come right after a dropped zone are skipped.
        if (fDropBlanks && c.isSpace())
            return;
        fDropBlanks = false;
        // The separator test comes before the letter test, so a letter used as a separator becomes
        // "/" or ":" rather than quoted text.
        if (mapSeparators && !fDateSep.isNull() && c == fDateSep) {
            Specifier(QStringLiteral("/"));
        } else if (mapSeparators && !fTimeSep.isNull() && c == fTimeSep) {
            Specifier(QStringLiteral(":"));
        } else if (IsAsciiLetter(c) || c == u'/' || c == u':' || c == u'"' || c == u'\'') {
            // A run may not hold the quote it is enclosed in.
            if ((c == u'"' && fQuoted.contains(u'\'')) || (c == u'\'' && fQuoted.contains(u'"')))
                Flush();
            fQuoted += c;
        } else {
            Flush();
            fOut += c;
        }
    }
    // Qt's time zone is left out together with the blanks around it (and its brackets).
    void DropZone(bool bracketed)
    {
        Flush();
        // For "(t)" the opening bracket was written as it stands, so it is the last character and
        // can be removed here.
        if (bracketed && fOut.endsWith(u'('))
            fOut.chop(1);
        while (fOut.endsWith(u' '))
            fOut.chop(1);
        fDropBlanks = true;
    }
    QString Result()
    {
        Flush();
        // trimmed removes blanks left at either end, for example before a zone that opened the
        // format.
        return fOut.trimmed();
    }

private:
    void Flush()
    {
        if (fQuoted.isEmpty())
            return;
        // The run is enclosed in the quote it lacks: "at" becomes "\"at\"", and a run holding '"'
        // is enclosed in single quotes.
        const QChar q = fQuoted.contains(u'"') ? u'\'' : u'"';
        fOut += q + fQuoted + q;
        fQuoted.clear();
    }

    QChar fDateSep, fTimeSep;
    QString fOut, fQuoted;
    bool fDropBlanks = false;
};

} // namespace

const TFormatSettings &TFormatSettings::Invariant()
{
    // Built once, on first call. The separators keep their defaults '/' and ':', and the names
    // come from the C locale.
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        const QLocale c = QLocale::c();
        s.ShortDateFormat = QStringLiteral("m/d/yyyy");
        s.LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
        s.ShortTimeFormat = QStringLiteral("h:nn AM/PM");
        s.LongTimeFormat = QStringLiteral("h:nn:ss AM/PM");
        s.TimeAMString = QStringLiteral("AM");
        s.TimePMString = QStringLiteral("PM");
        s.ShortMonthNames = Names(c, true, QLocale::ShortFormat);
        s.LongMonthNames = Names(c, true, QLocale::LongFormat);
        s.ShortDayNames = Names(c, false, QLocale::ShortFormat);
        s.LongDayNames = Names(c, false, QLocale::LongFormat);
        return s;
    }();
    return fs;
}

TFormatSettings TFormatSettings::FromLocale(const QLocale &locale)
{
    TFormatSettings s;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // Separators come from the short formats; when none is found, '/' and ':' are used.
    s.DateSeparator = FirstSeparator(shortDate, u'/');
    s.TimeSeparator = FirstSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
    // Only the short date maps the date separator. The long date maps no separator, so its letters
    // and slashes stay quoted.
    s.ShortDateFormat = QtPatternToDocuments(shortDate, s.DateSeparator);
    s.LongDateFormat = QtPatternToDocuments(locale.dateFormat(QLocale::LongFormat));
    s.ShortTimeFormat = QtPatternToDocuments(locale.timeFormat(QLocale::ShortFormat), QChar(), s.TimeSeparator);
    s.LongTimeFormat = QtPatternToDocuments(locale.timeFormat(QLocale::LongFormat), QChar(), s.TimeSeparator);
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    s.ShortMonthNames = Names(locale, true, QLocale::ShortFormat);
    s.LongMonthNames = Names(locale, true, QLocale::LongFormat);
    s.ShortDayNames = Names(locale, false, QLocale::ShortFormat);
    s.LongDayNames = Names(locale, false, QLocale::LongFormat);
    return s;
}

TFormatSettings &DefaultFormatSettings()
{
    // Built once, on first use. The reference lets start-up code change the settings that later
    // default-argument calls use.
    static TFormatSettings fs = TFormatSettings::FromLocale(QLocale());
    return fs;
}

QString FormatDateTime(const QString &pattern, const QDateTime &moment, const TFormatSettings &settings)
{
    // An invalid moment is the day count 0, as a missing time stamp is.
    const QDate d = moment.date().isValid() ? moment.date() : QDate(1899, 12, 30);
    // An invalid time counts as midnight, so "c" then leaves out its time part.
    const QTime t = moment.time().isValid() ? moment.time() : QTime(0, 0);
    QString out;
    // The pattern is compiled again on every call.
    Emit(Tokens(pattern, settings), d, t, settings, out);
    return out;
}

bool TryParseDateTime(const QString &text, const QString &pattern, QDateTime &result, const TFormatSettings &settings,
                      Qt::TimeSpec spec)
{
    TFields f;
    TReader reader(text, settings);
    // Blanks before and after the text are ignored; anything else left over makes the parse fail.
    reader.SkipBlanks();
    if (!reader.Read(Tokens(pattern, settings), f))
        return false;
    reader.SkipBlanks();
    if (!reader.AtEnd())
        return false;

    int hour = f.hour.value_or(0);
    // The hour is adjusted only when a marker was read: 3 pm gives 15, 12 pm stays 12, 12 am gives
    // 0, and "13 pm" fails. Without a marker, the hour is taken as on a 24-hour clock, even under
    // a 12-hour specifier.
    if (f.pm) {
        if (hour > 12)
            return false;
        if (*f.pm && hour < 12)
            hour += 12;
        else if (!*f.pm && hour == 12)
            hour = 0;
    }
    QDate date(1899, 12, 30);
    // Any date field brings defaults for the rest: the current year, month 1, day 1. For example,
    // "2/29" under "m/d" fails in a year that is not a leap year.
    if (f.year || f.month || f.day) {
        const int year = f.year.value_or(QDate::currentDate().year());
        if (year < 1 || year > 9999)
            return false;
        date = QDate(year, f.month.value_or(1), f.day.value_or(1));
    }
    const QTime time(hour, f.minute.value_or(0), f.second.value_or(0), f.msec.value_or(0));
    // QDate rejects days such as 30 February, and QTime rejects values such as hour 24 or minute
    // 60.
    if (!date.isValid() || !time.isValid())
        return false;
    // result is assigned only here, so on every failure it stays untouched.
    result = QDateTime(date, time, spec);
    return true;
}

QString QtPatternToDocuments(const QString &qtPattern, QChar dateSeparator, QChar timeSeparator)
{
    TPatternWriter w(dateSeparator, timeSeparator);
    const qsizetype n = qtPattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = qtPattern[i];
        if (c == u'\'') {
            // Quoted text; two quotes stand for one.
            if (i + 1 < n && qtPattern[i + 1] == u'\'') {
                w.Literal(u'\'', false);
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n) {
                if (qtPattern[j] == u'\'') {
                    if (j + 1 < n && qtPattern[j + 1] == u'\'') {
                        w.Literal(u'\'', false);
                        j += 2;
                        continue;
                    }
                    break;
                }
                w.Literal(qtPattern[j], false);
                ++j;
            }
            // Skips the closing quote; an unclosed quote ends at the end of the format. Quoted
            // text is passed without separator mapping, so it stays literal.
            i = j + 1;
            continue;
        }
        qsizetype r = i + 1;
        // Runs count exact repeats only, so "Mm" is two runs of one.
        while (r < n && qtPattern[r] == c)
            ++r;
        const int run = int(r - i);
        switch (c.unicode()) {
        case 'd':
            w.Specifier(QString(std::min(run, 4), u'd'));
            break;
        case 'M':
            w.Specifier(QString(std::min(run, 4), u'm'));
            break;
        case 'y':
            // A lone "y" is kept as quoted literal text.
            if (run == 1)
                w.Literal(c, false);
            else
                w.Specifier(run <= 3 ? QStringLiteral("yy") : QStringLiteral("yyyy"));
            break;
        case 'h':
        case 'H':
            // "H" and "h" both become "h". The 12-hour clock is then decided from the am/pm
            // specifier when the result is compiled.
            w.Specifier(QString(std::min(run, 2), u'h'));
            break;
        case 'm':
            // Qt's minutes become "n", so they cannot be read as a month.
            w.Specifier(QString(std::min(run, 2), u'n'));
            break;
        case 's':
            w.Specifier(QString(std::min(run, 2), u's'));
            break;
        case 'z':
            // "z" or "zz" gives "z"; three or more give "zzz".
            w.Specifier(run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"));
            break;
        case 'A':
        case 'a': {
            // Only the next character is checked; "AA" gives two separate "AM/PM" specifiers.
            const QChar next = i + 1 < n ? qtPattern[i + 1] : QChar();
            if (next == u'P' || next == u'p') {
                if (c == u'A' && next == u'P')
                    w.Specifier(QStringLiteral("AM/PM"));
                else if (c == u'a' && next == u'p')
                    w.Specifier(QStringLiteral("am/pm"));
                else
                    w.Specifier(QStringLiteral("ampm"));
                r = i + 2;
            } else {
                w.Specifier(c == u'A' ? QStringLiteral("AM/PM") : QStringLiteral("am/pm"));
                r = i + 1;
            }
            break;
        }
        case 't': {
            // The zone counts as bracketed only with "(" right before it and ")" right after; the
            // ")" is consumed here, and DropZone removes the "(".
            const bool bracketed = i > 0 && qtPattern[i - 1] == u'(' && r < n && qtPattern[r] == u')';
            w.DropZone(bracketed);
            if (bracketed)
                ++r;
            break;
        }
        default:
            // Each character goes through separator mapping: with '.' as the date separator,
            // "dd.MM.yyyy" becomes "dd/mm/yyyy".
            for (int k = 0; k < run; ++k)
                w.Literal(c, true);
            break;
        }
        i = r;
    }
    return w.Result();
}
