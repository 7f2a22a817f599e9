#pragma once
// The form's language and regional settings: its translator, the translation-generation pass of
// start-up, the date and time formats the program writes dates with, and the list of interface
// languages offered by the option "Language".
//
// Owner: the main form, which makes it with its components (the translator is a child of the
// form, so that it is freed with the form and writes its table then in generation mode) and
// frees it with the form. GUI thread only.
#include <functional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>

class QLocale;
class QObject;
class QWidget;
class TQuilOptionsDlg;
class TXlate;
struct TFormatSettings;

enum TDateTimeFormatStyle { dtfsBoth, dtfsDate, dtfsTime };

// The date/time pattern the options ask for: per part, "SystemLong" takes the long format of
// the settings, "SystemShort" the short one (compared without regard to case), anything else the
// custom pattern; dtfsBoth is the date part, a blank and the time part.
QString DateTimeFormatFor(TDateTimeFormatStyle style, const QString &dateMode, const QString &dateFormat,
                          const QString &timeMode, const QString &timeFormat, const TFormatSettings &settings);

// The English name of a language code as the translator lists them ("ENU" English, "DEU"
// German, "ENG" English (United Kingdom), "ISL" Icelandic); ISO 639 codes are known too; an
// unknown code names itself.
QString LanguageName(const QString &code);

class TLocaleSettings {
public:
    TLocaleSettings(QWidget *form, TQuilOptionsDlg &options);

    TXlate &Translator() const;

    // The forms translated once in generation mode, in this order: name and the pass that creates
    // the form, translates it (with its ProcessStrings) and frees it. A form whose pass is not set
    // yet is a seam.
    std::vector<std::pair<QString, std::function<void(TXlate &)>>> GenerationForms;

    // In translation-generation mode: keeps the captions that change at run time out of the table
    // (component finds them by name), runs the forms' passes and passes the constant texts
    // through the translator. Nothing otherwise.
    void TranslationGeneration(const std::function<QObject *(const QString &)> &component);
    // The time formats from the locale (its short and long time formats in the documents'
    // notation), the cached widest date forgotten, and the formats logged.
    void DateTimeFormats(const QLocale &locale);
    // The option "Language" offers the translator's languages, its own locale and the system's,
    // sorted, each named; its value is the translator's locale (not marked changed). With fewer
    // than two languages the options page "Language" is hidden unless debugMode > 0.
    void Languages(int debugMode);

    QString getDateTimeFormat(TDateTimeFormatStyle style) const;
    // The message box's button captions through the translator, the missing-program prompt's
    // translation, and the boxes' body colour.
    void MessageBoxCaptions();

    // The widest sample date of the session log (invalid: not measured yet); a change of the
    // formats forgets it.
    QDateTime longestFormattedDate;

private:
    QPointer<TXlate> fXlate;
    TQuilOptionsDlg &fOptions;
};
