#pragma once
// Run-time translation of user-visible texts by exact look-up in an XML translation file chosen by
// locale, for single texts and whole forms; and a generation mode that collects every text met
// and writes them out for translators.
//
// Translation files: root "XLATE" with one "ITEM" per text; attributes "COMPONENT" (the object
// name the text belongs to, absent for plain texts), "BASE" (the text, matched exactly), the
// translation in an attribute named like the locale code (else the code without its first
// character, else "TARGET") and "COMMENT" (ignored). For the stem S and locale L the files tried
// are S.L.X, S.ALL.X and S.X; the first that exists is used.
//
// How Qt objects map to translatable texts (all looked up with the object's name):
// - labels (text), buttons (text), group boxes (title), tab pages (their tab's text and tip),
//   menus (title), top-level windows and dock widgets (window title);
// - every widget's tool tip, including those of edits;
// - actions: text, status tip and an explicitly set tool tip; separators are left alone; the
//   parts of a shortcut's text are collected in generation mode, the shortcut never changes;
// - the radio buttons of a radio group (a QGroupBox whose "radioGroup" property is true) use
//   the group's name, item by item;
// - never the text of an edit, a spin box, a date field or a combo box;
// - a drop-down control (an object whose "xlateDropDown" property is true) has only the text of
//   its drop button (its "dropButtonText" property) and its tool tip translated; nothing it owns.
// Objects named "qt_..." (Qt's own parts) are left alone.
#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;
class TXML;

inline constexpr char kDropDownProperty[] = "xlateDropDown";
inline constexpr char kDropButtonTextProperty[] = "dropButtonText";

// A text translation callback (the translator's own look-up, or any other processor).
using TStringProcessor = std::function<QString(const QString &)>;

struct TXlateString {
    QString Component;
    QString Original;
    QString Translation;
};

// The translation table: ordered; duplicates allowed; look-ups take the first match.
class TXlateStrings : public QList<TXlateString> {
public:
    // First entry with that original (any component); -1 when none.
    qsizetype IndexOfOriginal(const QString &original) const;
    qsizetype IndexOfPair(const QString &component, const QString &original) const;
    qsizetype IndexOfTranslation(const QString &translation) const;
};

// The Windows three-letter language code of a locale ("ENU", "DEU", "ESN", "CHS", ...); the
// upper-case ISO 639-2 code for languages Windows has no code for here.
QString NativeLocaleFor(const QLocale &locale);

class TXlate : public QObject {
    Q_OBJECT
public:
    // Reads the stored locale ("XlateLocale" in the settings, else the native one), takes the
    // stem from the program's path and reads the "Xlate" and "XStem" parameters.
    explicit TXlate(QObject *owner = nullptr);
    // In generation mode writes the collected table to the locale's own file.
    ~TXlate() override;
    // Translates the owner when it is a form.
    void Loaded();

    bool genMode() const { return FgenMode; }
    void SetgenMode(bool on) { FgenMode = on; }
    QString Locale() const { return FLocale; }
    // A different code turns translated forms back into their base texts, stores the code as
    // "XlateLocale" and translates the forms again in the new locale.
    void SetLocale(const QString &code);
    QString XlateFileStem() const { return FXlateFileStem; }
    void SetXlateFileStem(const QString &stem);
    // The translation file in use (resolved on first use).
    QString XlateFile();
    void SetXlateFile(const QString &fileName) { FXlateFile = fileName; }
    static QString NativeLocale();

    QString Xlate(const QString &s);
    QString Xlate(const QString &component, const QString &s);
    // Translates an object and everything it owns (see the mapping above); forms are
    // registered, so that a locale change translates them again.
    void Xlate(QObject *c);
    QString UnXlate(const QString &s);
    QString XlateShortcut(const QString &s);
    // Generation mode: the object's own text stays out of the table (user-typed text).
    void ExcludeCaption(QObject *c);
    void getLanguages(QStringList &sl);
    void Forget(const QString &component);
    void Forget(const QString &component, const QString &s);
    // S.L.X, else S.ALL.X, else S.X for a name S.X; the last when none exists.
    QString XlateFileName(const QString &fileName) const;
    bool CheckXStrings();
    const TXlateStrings &Strings() const { return XStrings; }
    // The translator's text look-up as a callback.
    TStringProcessor StringProcessor();
    // The file generation mode writes: the current locale's own.
    QString GenerationFile() const;
    // Writes the table now (generation mode does this at destruction); false when it failed. Never
    // over the file for all locales; a file there that cannot be read is kept as "<file>.bad".
    bool WriteTable(const QString &fileName) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot;
    void Visit(QObject *c, const std::function<void(Slot &)> &visitor);
    void RestoreBaseTexts(QObject *c);
    void TranslateObject(QObject *c);
    bool IsExcluded(const QObject *c) const;
    void StoreLocale();
    QString LocalePart() const;

    bool FgenMode = false;
    QString FLocale;
    QString FXlateFileStem;
    QString FXlateFile;
    QList<QPointer<QObject>> FormList;
    QList<QPointer<QObject>> ExcludeList;
    TXlateStrings XStrings;
    bool XStringsLoaded = false;
};

// Passes each constant interface text of the program, in a fixed order, to the callback and
// discards the results, so that generation mode collects them.
void RegisterConstStrings(const TStringProcessor &callback);
// The constant texts, in the order RegisterConstStrings passes them.
const QStringList &ConstStrings();
// The usage question asked at the first start (without the message box's size markup).
QString UsageQuestion();
