/*
 * Implements the form's language and date settings. DateTimeFormatFor assembles a date/time
 * pattern from per-part modes, and getDateTimeFormat feeds it the four format options and the
 * default format settings. LanguageName turns a translator code into an English name by searching
 * Qt's locale table. The constructor lists the generation passes and creates the translator;
 * TranslationGeneration runs those passes only in generation mode. Languages rebuilds the CHOICE
 * children of the option "Language", and DateTimeFormats copies a locale's time formats into the
 * default settings and logs the outcome.
 */
#include "LocaleSettings.h"

#include <QLocale>
#include <QPushButton>
#include <QWidget>

#include "DatePattern.h"
#include "GeneralLog.h"
#include "PlendoMain.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "SessionNotesDialog.h"
#include "SessionReportForms.h"
#include "SessionTitleDialog.h"
#include "UpdateDialog.h"
#include "UsageData.h"
#include "WinHelpers.h"
#include "XLate.h"
#include "XML.h"

QString DateTimeFormatFor(TDateTimeFormatStyle style, const QString &dateMode, const QString &dateFormat,
                          const QString &timeMode, const QString &timeFormat, const TFormatSettings &settings)
{
    // Picks one part's pattern. Mode "systemshort" still matches because the comparison ignores
    // case. An empty or unknown mode falls through to the custom pattern, even when that pattern
    // is empty.
    auto part = [](const QString &mode, const QString &custom, const QString &longFormat, const QString &shortFormat) {
        if (mode.compare(QLatin1String("SystemLong"), Qt::CaseInsensitive) == 0)
            return longFormat;
        if (mode.compare(QLatin1String("SystemShort"), Qt::CaseInsensitive) == 0)
            return shortFormat;
        return custom;
    };
    QString result;
    // With date "dd.MM.yyyy" and time "HH:mm", dtfsBoth gives "dd.MM.yyyy HH:mm", dtfsDate
    // "dd.MM.yyyy" with no blank, and dtfsTime "HH:mm".
    if (style == dtfsBoth || style == dtfsDate)
        result = part(dateMode, dateFormat, settings.LongDateFormat, settings.ShortDateFormat);
    if (style == dtfsBoth)
        result += u' ';
    if (style == dtfsBoth || style == dtfsTime)
        result += part(timeMode, timeFormat, settings.LongTimeFormat, settings.ShortTimeFormat);
    return result;
}

QString LanguageName(const QString &code)
{
    // Trimmed and upper-cased before comparison with NativeLocaleFor. A blank code gives an empty
    // name instead of falling through to the search.
    const QString wanted = code.trimmed().toUpper();
    if (wanted.isEmpty())
        return QString();
    // The translator's codes come from the locales (NativeLocaleFor): find the locales that give
    // this one. A code that stands for one country of a language names the country too.
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // The first locale in Qt's order that yields the code wins. The C locale is skipped because it
    // has no language name.
    for (const QLocale &l : all) {
        if (l.language() == QLocale::C || NativeLocaleFor(l) != wanted)
            continue;
        QString name = QLocale::languageToString(l.language());
        // When the language's default locale yields a different code, the wanted code belongs to
        // one territory, so that territory's name is appended in brackets.
        if (NativeLocaleFor(QLocale(l.language())) != wanted)
            name += QStringLiteral(" (") + QLocale::territoryToString(l.territory()) + u')';
        return name;
    }
    // No locale yields the code, so it is tried as an ISO 639 code (lower-cased). If that fails
    // too, the upper-cased code itself is returned.
    const QLocale::Language language = QLocale::codeToLanguage(wanted.toLower());
    if (language != QLocale::AnyLanguage && language != QLocale::C)
        return QLocale::languageToString(language);
    return wanted;
}

// The passes are listed in the order TranslationGeneration runs them. Each lambda builds its form
// on the stack, so the form is destroyed when its pass returns.
TLocaleSettings::TLocaleSettings(QWidget *form, TQuilOptionsDlg &options) : fOptions(options)
{
    // The notes window is translated as a whole; its close caption is set while it runs.
    auto notes = [form](TXlate &x) {
        TfSessionNotes f(form);
        x.ExcludeCaption(f.bCancel);
        x.Xlate(&f);
    };
    auto title = [form](TXlate &x) {
        TfSessionTitle f(form);
        x.Xlate(&f);
        f.ProcessStrings(x.StringProcessor());
    };
    auto update = [](TXlate &x) {
        TfUpdate f;
        x.Xlate(&f);
        f.ProcessStrings(x.StringProcessor());
    };
    GenerationForms = {{QStringLiteral("TfSessionNotes"), notes}, {QStringLiteral("TfSessionReport"), TranslateSessionReport},
                       {QStringLiteral("TfSessionReportConfig"), TranslateSessionReportConfig},
                       {QStringLiteral("TfUsageData"), TranslateUsageData},
                       {QStringLiteral("TfSessionTitle"), title}, {QStringLiteral("TfUpdate"), update}};
    // The translator is a child of the form. It is given the name "xlMain" before Loaded is
    // called.
    fXlate = new TXlate(form);
    fXlate->setObjectName(QStringLiteral("xlMain"));
    fXlate->Loaded();
}

TXlate &TLocaleSettings::Translator() const
{
    return *fXlate;
}

void TLocaleSettings::TranslationGeneration(const std::function<QObject *(const QString &)> &component)
{
    // Does nothing unless the translator exists and is in generation mode.
    if (!fXlate || !fXlate->genMode())
        return;
    // Texts the program sets while it runs are no texts to translate.
    for (const char *name : {"lUpdateCount", "lFrameNumber", "lTitle", "bpControl"})
        if (QObject *c = component ? component(QString::fromLatin1(name)) : nullptr)
            fXlate->ExcludeCaption(c);
    // A form with no pass is reported through TfPlendo::Seam under its name instead of being
    // translated.
    for (const auto &[name, pass] : GenerationForms) {
        if (pass)
            pass(*fXlate);
        else
            TfPlendo::Seam(QStringLiteral("Translate ") + name);
    }
    RegisterConstStrings(fXlate->StringProcessor());
}

void TLocaleSettings::MessageBoxCaptions()
{
    QPointer<TXlate> xlate = fXlate;
    // Holds the translator through a QPointer, so once the translator is gone the text is returned
    // unchanged.
    GeneralWinXlate = [xlate](const QString &s) { return xlate ? xlate->Xlate(s) : s; };
    TranslateMessageBoxButtons([this](const QString &s) { return fXlate->Xlate(s); });
    MessageBoxColor = 0x00A0FF;
}

void TLocaleSettings::DateTimeFormats(const QLocale &locale)
{
    // Only the two time formats come from the locale; the date formats already in the default
    // settings are kept.
    TFormatSettings &fs = DefaultFormatSettings();
    const TFormatSettings fromLocale = TFormatSettings::FromLocale(locale);
    fs.ShortTimeFormat = fromLocale.ShortTimeFormat;
    fs.LongTimeFormat = fromLocale.LongTimeFormat;
    // An invalid QDateTime means the widest date has not been measured yet, so it is measured
    // again with the new formats.
    longestFormattedDate = QDateTime();
    WriteLog(QStringLiteral("Time/Date formats: [%1], [%2], [%3], [%4]")
                 .arg(fs.LongTimeFormat, fs.ShortTimeFormat, fs.LongDateFormat, fs.ShortDateFormat));
    WriteLog(QStringLiteral("Time/Date values: date=%1, time=%2, datetime4=%3")
                 .arg(getDateTimeFormat(dtfsDate), getDateTimeFormat(dtfsTime), getDateTimeFormat(dtfsBoth)));
    // Linux has no locale numbers: Qt's number of the language stands in for one.
    const int number = int(locale.language());
    // The number is logged in decimal and as four hex digits: language 42 gives "42=002a".
    WriteLog(QStringLiteral("Locale: %1 (%2=%3)").arg(locale.name()).arg(number).arg(number, 4, 16, QLatin1Char('0')));
}

void TLocaleSettings::Languages(int debugMode)
{
    QStringList languages;
    fXlate->getLanguages(languages);
    const QString current = fXlate->Locale();
    const TXMLElement *definition = fOptions.defaultFromName(QStringLiteral("Language"));
    const QString unset = definition ? TQuilOptionsDlg::ValueFromElement(definition) : QString();
    // The current locale is added when it is missing, not blank, and not the option's default
    // value.
    if (!languages.contains(current, Qt::CaseInsensitive) && !current.trimmed().isEmpty() && current != unset)
        languages << current;
    const QString native = TXlate::NativeLocale();
    if (!languages.contains(native, Qt::CaseInsensitive))
        languages << native;
    // Sorted without regard to case, so the CHOICE order does not depend on the translator's
    // order.
    languages.sort(Qt::CaseInsensitive);

    // Existing CHOICE children are deleted first, so a repeated call does not duplicate them.
    if (TXMLElement *option = fOptions.defaultFromName(QStringLiteral("Language"))) {
        for (TXMLElement *choice : TXMLElementList(option->Elements()))
            if (choice->Name().compare(QLatin1String("CHOICE"), Qt::CaseInsensitive) == 0)
                option->DeleteElement(choice);
        // The value is the code (what the translator takes), the caption its name.
        for (const QString &code : languages)
            option->NewElementValue(QStringLiteral("CHOICE"), code)->SetAttribute(QStringLiteral("TITLE"), LanguageName(code));
    }
    fOptions.SetStringValue(QStringLiteral("Language"), current);
    fOptions.SetValueChanged(QStringLiteral("Language"), false);
    WriteLog(QStringLiteral("Checkpoint: language set to ") + current);
    // Only a debugMode of exactly 0 hides the page; a negative value keeps it shown as well.
    if (languages.size() < 2 && debugMode == 0)
        fOptions.HidePage(QStringLiteral("Language"), true);
}

QString TLocaleSettings::getDateTimeFormat(TDateTimeFormatStyle style) const
{
    // Reads the four format options on every call, so an option change applies to the next call.
    return DateTimeFormatFor(style, fOptions.GetStringValue(QStringLiteral("DateFormatMode")),
                             fOptions.GetStringValue(QStringLiteral("DateFormat")),
                             fOptions.GetStringValue(QStringLiteral("TimeFormatMode")),
                             fOptions.GetStringValue(QStringLiteral("TimeFormat")), DefaultFormatSettings());
}
