// The documents' date and time patterns: writing, reading, and the locale's formats turned into
// that notation.
#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include "foundation/DatePattern.h"

namespace {

// The milliseconds, 45 and 500, feed the "z" cases; the weekday comments back the name cases.
const QDateTime kMorning(QDate(2022, 1, 5), QTime(9, 7, 3, 45));     // a Wednesday
const QDateTime kEvening(QDate(2022, 11, 22), QTime(21, 4, 59, 500)); // a Tuesday
// Midnight and noon test the 12 AM and 12 PM edges, and whether "c" drops a zero time.
const QDateTime kMidnight(QDate(2022, 1, 5), QTime(0, 0));
const QDateTime kNoon(QDate(2022, 1, 5), QTime(12, 30));

// Converting to std::string lets gtest print both sides of a mismatch.
std::string S(const QString &s)
{
    return s.toStdString();
}

} // namespace

TEST(DatePattern, FormatsTheNotation)
{
    struct Case {
        const char *pattern;
        QDateTime moment;
        const char *expected;
    };
    // "mm" means minutes right after an hour field and the month elsewhere, while "nn" always
    // means minutes. So "hh:mm:ss am/pm" gives 09:07:03 but "mm/dd/yy" gives 01. A 12-hour marker
    // after the hour turns 21 into 9 and 0 into 12. am/pm and a/p keep the letter case written,
    // while "ampm" writes "PM".
    const Case cases[] = {
        // The patterns the program's files and settings use.
        {"yyyy/mm/dd hh:nn:ss", kMorning, "2022/01/05 09:07:03"},
        {" yyyyMMDD HHMMSS", kMorning, " 20220105 090703"},
        {"yyyymmddhhnnss", kEvening, "20221122210459"},
        {"yyyy-mm-dd hh:nn", kMorning, "2022-01-05 09:07"},
        {"MMM d, YYYY", kMorning, "Jan 5, 2022"},
        {"hh:mm:ss am/pm", kMorning, "09:07:03 am"},
        {"hh:mm:ss am/pm", kEvening, "09:04:59 pm"},
        // Hours and the 12-hour markers.
        {"hh:nn", kEvening, "21:04"},
        {"h:mm AM/PM", kEvening, "9:04 PM"},
        {"h:mm AM/PM", kNoon, "12:30 PM"},
        {"h:mm AM/PM", kMidnight, "12:00 AM"},
        {"h Am/Pm", kEvening, "9 Pm"},
        {"h:mm a/p", kEvening, "9:04 p"},
        {"H:MM A/P", kMorning, "9:07 A"},
        {"h:nn ampm", kEvening, "9:04 PM"},
        {"hh:nn hh am/pm", kEvening, "21:04 09 pm"}, // the first hour is followed by another hour first
        {"hh 'am/pm'", kEvening, "21 am/pm"},         // a quoted marker does not count
        {"hh:nn a", kEvening, "21:04 a"},             // a lone "a" is a letter
        // Month or minutes: only a letter between ends the hour's reach.
        {"hh 'h' mm", kMorning, "09 h 07"},
        {"hh x mm", kMorning, "09 x 01"},
        {"mm/dd/yy", kMorning, "01/05/22"},
        {"hh:ss mm", kMorning, "09:03 01"},
        {"d/m/y", kMorning, "5/1/22"},
        {"yyy", kMorning, "2022"},
        // Names and the standard formats.
        {"dddd, mmmm d, yyyy", kMorning, "Wednesday, January 5, 2022"},
        {"ddd mmm", kEvening, "Tue Nov"},
        {"aaaa aaa", kMorning, "Wednesday Wed"},
        {"ddddd", kMorning, "1/5/2022"},
        {"dddddd", kMorning, "Wednesday, January 5, 2022"},
        {"c", kMorning, "1/5/2022 9:07:03 AM"},
        {"c", kMidnight, "1/5/2022"},
        {"t", kEvening, "9:04 PM"},
        {"tt", kEvening, "9:04:59 PM"},
        // Small fields.
        {"z zz zzz", kMorning, "45 45 045"},
        {"s ss n nn", kMorning, "3 03 7 07"},
        {"d dd m mm", kMorning, "5 05 1 01"},
        // Literals.
        {"\"yyyy\" yyyy", kMorning, "yyyy 2022"},
        {"'d' d", kMorning, "d 5"},
        {"'o''clock'", kMorning, "oclock"},
        {"'abc", kMorning, "abc"},
        {"Week: d#", kMorning, "Week: 5#"}, // letters without a meaning stand for themselves
        {"", kMorning, ""},
    };
    // Every case uses the invariant settings. Their outputs show "/" and ":" as separators and a
    // month-first short date, so "ddddd" gives "1/5/2022".
    for (const Case &c : cases)
        EXPECT_EQ(S(FormatDateTime(QString::fromUtf8(c.pattern), c.moment, TFormatSettings::Invariant())), c.expected)
            << c.pattern;
}

TEST(DatePattern, SeparatorsAndNestedFormatsComeFromTheSettings)
{
    // Changing only the separators shows that an unquoted "/" or ":" in a pattern stands for the
    // settings' separator, while a quoted one stays as written.
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u'.';
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), kMorning, fs)), "05.01.2022 09.07");
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("dd'/'mm"), kMorning, fs)), "05/01");

    // A standard format naming another goes one level deep; deeper ones give nothing.
    fs.ShortDateFormat = QStringLiteral("ddddd");
    // A short date format naming itself yields empty text instead of recursing.
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("ddddd"), kMorning, fs)), "");
    fs.ShortDateFormat = QStringLiteral("dd t");
    // "dd" expands to "05", but the "t" nested inside the short date is a second level and writes
    // nothing, leaving the trailing space.
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("ddddd"), kMorning, fs)), "05 ");
    // "c" is the short date ("05 "), a space, then the long time written with the '.' time
    // separator, hence the double space in "05  9.07.03 AM".
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("c"), kMorning, fs)), "05  9.07.03 AM");

    // An invalid moment is day 0 at midnight.
    EXPECT_EQ(S(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), QDateTime(), fs)), "1899-12-30 00.00");
}

TEST(DatePattern, ParsesWhatItWrites)
{
    struct Case {
        const char *text;
        const char *pattern;
        QDateTime expected;
    };
    // Patterns with no date part read to this day, the same day 0 that an invalid moment writes
    // as.
    const QDate day0(1899, 12, 30);
    // Reading accepts one-digit fields where two are written, extra spaces around and between
    // fields, names in any letter case, and "c" with or without its time part.
    const Case cases[] = {
        {"2022/01/05 09:07:03", "yyyy/mm/dd hh:nn:ss", QDateTime(QDate(2022, 1, 5), QTime(9, 7, 3))},
        {"2022/1/5 9:07:03", "yyyy/mm/dd hh:nn:ss", QDateTime(QDate(2022, 1, 5), QTime(9, 7, 3))},
        {"  2022/01/05   09:07:03 ", "yyyy/mm/dd hh:nn:ss", QDateTime(QDate(2022, 1, 5), QTime(9, 7, 3))},
        {"20221122210459", "yyyymmddhhnnss", QDateTime(QDate(2022, 11, 22), QTime(21, 4, 59))},
        {" 20220105 090703", " yyyyMMDD HHMMSS", QDateTime(QDate(2022, 1, 5), QTime(9, 7, 3))},
        {"2022-03-04 10:22", "yyyy-mm-dd hh:nn", QDateTime(QDate(2022, 3, 4), QTime(10, 22))},
        {"Jan 5, 2022", "MMM d, YYYY", QDateTime(QDate(2022, 1, 5), QTime(0, 0))},
        {"JANUARY 5, 2022", "mmmm d, yyyy", QDateTime(QDate(2022, 1, 5), QTime(0, 0))},
        {"Wednesday, January 5, 2022", "dddddd", QDateTime(QDate(2022, 1, 5), QTime(0, 0))},
        {"09:04:59 pm", "hh:mm:ss am/pm", QDateTime(day0, QTime(21, 4, 59))},
        {"12:00 AM", "h:nn AM/PM", QDateTime(day0, QTime(0, 0))},
        {"12:30 p", "h:nn a/p", QDateTime(day0, QTime(12, 30))},
        {"9:04 PM", "t", QDateTime(day0, QTime(21, 4))},
        {"1/5/2022 9:07:03 PM", "c", QDateTime(QDate(2022, 1, 5), QTime(21, 7, 3))},
        {"1/5/2022", "c", QDateTime(QDate(2022, 1, 5), QTime(0, 0))},
        {"09:07:03.045", "hh:nn:ss.zzz", QDateTime(day0, QTime(9, 7, 3, 45))},
    };
    // Each case must parse and match exactly, milliseconds included.
    for (const Case &c : cases) {
        QDateTime got;
        ASSERT_TRUE(TryParseDateTime(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), got,
                                     TFormatSettings::Invariant()))
            << c.text << " / " << c.pattern;
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.pattern;
    }

    // Whatever the patterns write reads back.
    for (const char *pattern : {"yyyy/mm/dd hh:nn:ss", " yyyyMMDD HHMMSS", "yyyymmddhhnnss", "dddd, mmmm d, yyyy hh:nn:ss.zzz",
                                "MMM d, YYYY hh:mm:ss am/pm", "c", "mm/dd/yy h:nn:ss ampm"}) {
        // The second moment, the year's last second, covers PM, the 12-hour conversion and the
        // longest month name.
        for (const QDateTime &m : {QDateTime(QDate(2022, 1, 5), QTime(9, 7, 3)), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))}) {
            const QString text = FormatDateTime(QString::fromUtf8(pattern), m, TFormatSettings::Invariant());
            QDateTime back;
            // Each pattern's own output must read back to the same moment. "mm/dd/yy" passes only
            // while both years lie within the two-digit window.
            ASSERT_TRUE(TryParseDateTime(text, QString::fromUtf8(pattern), back, TFormatSettings::Invariant())) << S(text);
            EXPECT_EQ(back, m) << pattern << " " << S(text);
        }
    }
}

TEST(DatePattern, RefusesWhatDoesNotMatch)
{
    TFormatSettings dots = TFormatSettings::Invariant();
    dots.DateSeparator = u'.';
    struct Case {
        const char *text;
        const char *pattern;
    };
    // The rejected inputs are an out-of-range month, a day past the month's end, hour 24, a
    // missing field, extra text after or before, the wrong separator, an extra digit, 13 with pm,
    // and an unknown marker or month name.
    const Case cases[] = {
        {"", "yyyy/mm/dd"},
        {"2022/13/05 00:00:00", "yyyy/mm/dd hh:nn:ss"},
        {"2022/02/30 00:00:00", "yyyy/mm/dd hh:nn:ss"},
        {"2022/01/05 24:00:00", "yyyy/mm/dd hh:nn:ss"},
        {"2022/01/05 09:07", "yyyy/mm/dd hh:nn:ss"},
        {"2022/01/05 09:07:03 x", "yyyy/mm/dd hh:nn:ss"},
        {"x2022/01/05", "yyyy/mm/dd"},
        {"2022-01-05", "yyyy/mm/dd"},
        {"202201051", "yyyymmdd"},
        {"13:00 pm", "h:nn am/pm"},
        {"9:00 xm", "h:nn am/pm"},
        {"Jun 5, 2022x", "MMM d, YYYY"},
        {"Foo 5, 2022", "MMM d, YYYY"},
    };
    for (const Case &c : cases) {
        // kept holds a distinct value, so each failure must leave the output untouched.
        QDateTime kept(QDate(2000, 1, 1), QTime(1, 2));
        EXPECT_FALSE(TryParseDateTime(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), kept, TFormatSettings::Invariant()))
            << c.text << " / " << c.pattern;
        EXPECT_EQ(kept, QDateTime(QDate(2000, 1, 1), QTime(1, 2))) << c.text;
    }
    // "/" is the settings' separator, in reading as in writing.
    QDateTime got;
    // With '.' as the date separator, "/" in the pattern matches '.', and a literal slash no
    // longer matches.
    EXPECT_TRUE(TryParseDateTime(QStringLiteral("05.01.2022"), QStringLiteral("dd/mm/yyyy"), got, dots));
    EXPECT_EQ(got.date(), QDate(2022, 1, 5));
    EXPECT_FALSE(TryParseDateTime(QStringLiteral("05/01/2022"), QStringLiteral("dd/mm/yyyy"), got, dots));
}

TEST(DatePattern, TwoDigitYearsFallWithinTheWindow)
{
    // Years are computed from today, so the test holds in any year.
    const int now = QDate::currentDate().year();
    QDateTime got;
    // rightJustified keeps two digits, so a year ending in 5 is sent as "05".
    const QString past = QString::number((now - 10) % 100).rightJustified(2, u'0');
    ASSERT_TRUE(TryParseDateTime(QStringLiteral("1/1/") + past, QStringLiteral("m/d/yy"), got, TFormatSettings::Invariant()));
    EXPECT_EQ(got.date().year(), now - 10);
    const QString ahead = QString::number((now + 20) % 100).rightJustified(2, u'0');
    ASSERT_TRUE(TryParseDateTime(QStringLiteral("1/1/") + ahead, QStringLiteral("m/d/yy"), got, TFormatSettings::Invariant()));
    EXPECT_EQ(got.date().year(), now + 20);
    // Sixty years back lies outside the window, so the two digits are taken a century later: now +
    // 40.
    const QString old = QString::number((now - 60) % 100).rightJustified(2, u'0');
    ASSERT_TRUE(TryParseDateTime(QStringLiteral("1/1/") + old, QStringLiteral("m/d/yy"), got, TFormatSettings::Invariant()));
    EXPECT_EQ(got.date().year(), now + 40);
}

TEST(DatePattern, TurnsQtFormatsIntoTheNotation)
{
    struct Case {
        const char *qt;
        char dateSep;
        char timeSep;
        const char *expected;
    };
    // Qt's "mm" becomes "nn", and "AP", "ap" and "Ap" become "AM/PM", "am/pm" and "ampm"; a lone
    // "a" becomes "am/pm". The zone "t" is dropped together with its spacing and parentheses. A
    // character equal to the given separator becomes "/" or ":", and any other separator is
    // double-quoted. Qt's single-quoted text is double-quoted, while "T" and a lone "y" are quoted
    // as literals.
    const Case cases[] = {
        {"h:mm AP", 0, ':', "h:nn AM/PM"},
        {"h:mm:ss AP t", 0, ':', "h:nn:ss AM/PM"},
        {"HH:mm:ss t", 0, ':', "hh:nn:ss"},
        {"t HH:mm", 0, 0, "hh\":\"nn"},
        {"H.mm", 0, '.', "h:nn"},
        {"H:mm:ss (t)", 0, ':', "h:nn:ss"},
        {"(t) H:mm", 0, ':', "h:nn"},
        {"h:mm ap", 0, ':', "h:nn am/pm"},
        {"h:mm Ap", 0, ':', "h:nn ampm"},
        {"h:mm a", 0, ':', "h:nn am/pm"},
        {"dd.MM.yy", '.', 0, "dd/mm/yy"},
        {"d.M.yyyy", 0, 0, "d.m.yyyy"},
        {"yyyy/MM/dd", 0, 0, "yyyy\"/\"mm\"/\"dd"},
        {"dddd, d 'de' MMMM 'de' yyyy", 0, 0, "dddd, d \"de\" mmmm \"de\" yyyy"},
        {"'It''s' h", 0, 0, "\"It's\" h"},
        {"''", 0, 0, "\"'\""},
        {"'\"'", 0, 0, "'\"'"},
        {"zzz z", 0, 0, "zzz z"},
        {"T", 0, 0, "\"T\""},
        {"d MMM y", 0, 0, "d mmm \"y\""},
    };
    for (const Case &c : cases) {
        // A zero in the table means no separator. It is passed as a null QChar, so no character is
        // mapped to "/" or ":".
        const QChar ds = c.dateSep ? QChar(c.dateSep) : QChar();
        const QChar ts = c.timeSep ? QChar(c.timeSep) : QChar();
        EXPECT_EQ(S(QtPatternToDocuments(QString::fromUtf8(c.qt), ds, ts)), c.expected) << c.qt;
    }
}

// The locale's own formats, once in the documents' notation, write what Qt writes with them.
TEST(DatePattern, LocaleFormatsWriteWhatTheLocaleWrites)
{
    // Three moments per locale cover morning, evening and noon.
    const QDateTime moments[] = {kMorning, kEvening, kNoon};
    for (const char *name : {"en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "ja_JP", "ru_RU", "fi_FI", "pt_BR"}) {
        const QLocale locale(QString::fromLatin1(name));
        // FromLocale supplies the four formats and both separators, so each comparison checks
        // conversion and writing together.
        const TFormatSettings fs = TFormatSettings::FromLocale(locale);
        for (const QDateTime &m : moments) {
            EXPECT_EQ(S(FormatDateTime(fs.ShortDateFormat, m, fs)), S(locale.toString(m.date(), QLocale::ShortFormat)))
                << name << " " << S(fs.ShortDateFormat);
            EXPECT_EQ(S(FormatDateTime(fs.LongDateFormat, m, fs)), S(locale.toString(m.date(), QLocale::LongFormat)))
                << name << " " << S(fs.LongDateFormat);
            // Times: "AM/PM" writes AM and PM (as the system's marker is written); the zone is left out.
            if (locale.amText() != QLatin1String("AM") && locale.timeFormat().contains(u'A'))
                continue;
            // Locales reaching this point either have "AM" as their morning text or no 'A' in
            // their time format.
            EXPECT_EQ(S(FormatDateTime(fs.ShortTimeFormat, m, fs)), S(locale.toString(m.time(), QLocale::ShortFormat)))
                << name << " " << S(fs.ShortTimeFormat);
            // The regular expression strips the zone "t" with its leading whitespace and optional
            // parentheses, matching what the conversion drops, so Qt writes the same text without
            // a zone.
            const QString longTime = locale.timeFormat(QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("\\s*\\(?\\bt\\b\\)?")));
            EXPECT_EQ(S(FormatDateTime(fs.LongTimeFormat, m, fs)), S(locale.toString(m.time(), longTime)))
                << name << " " << S(fs.LongTimeFormat);
        }
    }
}
