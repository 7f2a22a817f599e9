#pragma once
// Date and time patterns in the notation the stored documents and settings use ("yyyy/mm/dd
// hh:nn:ss", " yyyyMMDD HHMMSS", "MMM d, YYYY", "hh:mm:ss am/pm"). Every such pattern goes through
// this unit: Qt's own format strings read the same letters differently ("MM" is always the month
// there, "mm" always minutes), so they are never handed to Qt as they stand.
//
// The notation (letters in either case; a run of one letter is one specifier):
//   d dd          day of the month, without / with a leading zero
//   ddd dddd      short / long day name
//   ddddd dddddd  the short / long date format of the settings
//   m mm          month, without / with a leading zero; minutes when the last letter before it
//                 (quoted text and other characters between do not count) was an hour: "hh:mm",
//                 "HHMMSS"
//   mmm mmmm      short / long month name
//   yy yyyy       two-digit / four-digit year (a run of one or two is two digits, longer is four)
//   h hh          hour; on a 12-hour clock when an am/pm specifier follows before the next hour
//   n nn          minutes     s ss  seconds     z zz zzz  milliseconds with at least 1, 2, 3 digits
//   am/pm a/p     "am"/"pm" or "a"/"p", in the letter case written in the pattern
//   ampm          the settings' AM or PM text
//   aaa aaaa      short / long day name
//   t tt          the short / long time format of the settings
//   c             the short date format, then a blank and the long time format unless the time
//                 is exactly midnight
//   /  :          the settings' date and time separator
//   '...' "..."   literal text (up to the same quote again)
// Any other character stands for itself. Formats named by ddddd, t, c ... may themselves name
// others one level deep; deeper ones give nothing.
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QLocale;

// The texts and standard formats a pattern may refer to. Month names are January first, day
// names Sunday first.
struct TFormatSettings {
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    QStringList ShortMonthNames;
    QStringList LongMonthNames;
    QStringList ShortDayNames;
    QStringList LongDayNames;
    // A two-digit year is read as the one within this many years before now.
    int TwoDigitYearCenturyWindow = 50;

    // English names, "/" and ":", month/day/year order: for texts the program stores.
    static const TFormatSettings &Invariant();
    // The locale's names, separators and date and time formats (turned into this notation).
    static TFormatSettings FromLocale(const QLocale &locale);
};

// The user's settings (built from QLocale() on first use). GUI thread only; changed at start-up.
TFormatSettings &DefaultFormatSettings();

// The moment's own date and time (no time-zone conversion) written with the pattern.
QString FormatDateTime(const QString &pattern, const QDateTime &moment,
                       const TFormatSettings &settings = DefaultFormatSettings());

// Reads text written with the pattern: numbers may drop their leading zeros unless the next
// specifier follows without anything between ("yyyymmddhhnnss"), names and am/pm markers match
// without regard to case, a blank in the pattern matches any run of blanks (or none). The time
// part of "c" may be missing. Fields the pattern lacks: the time is 00:00, a missing year is
// this year, a pattern without any date field gives 30 December 1899 (the day count 0). False,
// with result untouched, when the text does not match or names no real date or time.
bool TryParseDateTime(const QString &text, const QString &pattern, QDateTime &result,
                      const TFormatSettings &settings = DefaultFormatSettings(), Qt::TimeSpec spec = Qt::LocalTime);

// A Qt date/time format (as QLocale gives them) in this notation. Qt's time-zone marker "t" is
// left out with the blanks before it and brackets around it (this notation has none). "AP"/"A" become "AM/PM", "ap"/"a" "am/pm", "Ap"/"aP" "ampm".
// A literal character equal to dateSeparator becomes "/", one equal to timeSeparator ":"; every
// other literal that is a letter, "/", ":" or a quote is quoted.
QString QtPatternToDocuments(const QString &qtPattern, QChar dateSeparator = QChar(), QChar timeSeparator = QChar());
