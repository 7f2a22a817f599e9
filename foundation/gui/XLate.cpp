/*
 * Translates the program's texts through a table read from an XML ".X" file chosen by file stem
 * and locale code, and applies it to live forms. The table loads lazily on the first lookup. Visit
 * turns each translatable text of an object tree into a Slot, which TranslateObject or
 * RestoreBaseTexts rewrites. Each object remembers its base and given texts, so SetLocale can put
 * base texts back with the old table before translating the remembered forms with the new one. In
 * generation mode lookups collect unseen texts, and the destructor writes them out. An application
 * event filter translates windows when first shown.
 */
#include "XLate.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include "AsciiCase.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "Params.h"
#include "RegConfig.h"
#include "XML.h"

namespace {

// Per object: slot key -> {base text, translation given}; lets a locale change restore the base
// text exactly, even when two base texts share one translation.
const char kMemory[] = "plendoXlateText";

// Qt's own tool tip of an action without one: its text without "&" and a trailing ellipsis.
QString strippedActionText(QString s)
{
    // QString::remove takes out every "..." and ellipsis, not just a trailing one. A lone "&" is
    // dropped and "&&" gives one "&", so "&Save As..." becomes "Save As" and "Fish && Chips"
    // becomes "Fish & Chips".
    s.remove(QStringLiteral("..."));
    s.remove(QChar(0x2026));
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&')
                out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out.trimmed();
}

// Visit gives these controls only a tool tip slot and does not walk their children, since what
// they show is content rather than captions.
bool isEditor(const QObject *c)
{
    return qobject_cast<const QLineEdit *>(c) || qobject_cast<const QTextEdit *>(c)
           || qobject_cast<const QPlainTextEdit *>(c) || qobject_cast<const QAbstractSpinBox *>(c)
           || qobject_cast<const QComboBox *>(c) || qobject_cast<const QCalendarWidget *>(c);
}

// The exact code is tried first, then the code without its first character (".DEU" gives "DEU"),
// then TARGET; an empty result leaves the item untranslated.
QString attributeFor(const TXMLElement *item, const QString &locale)
{
    QString t;
    if (!locale.isEmpty())
        t = item->GetAttribute(locale);
    if (t.isEmpty() && locale.size() > 1)
        t = item->GetAttribute(locale.mid(1));
    if (t.isEmpty())
        t = item->GetAttribute(QStringLiteral("TARGET"));
    return t;
}

QString stripXSuffix(const QString &fileName)
{
    // The suffix is matched in any case, so "app.x" gives "app"; names without it come back
    // unchanged.
    return fileName.endsWith(QLatin1String(".X"), Qt::CaseInsensitive) ? fileName.left(fileName.size() - 2) : fileName;
}

// The file "<stem>.<code>.X" with the locale code in any case ("deu" finds "Plendo.DEU.X"): locale
// codes name languages, not files. The exact spelling wins; "" when there is none.
QString localeFile(const QString &stem, const QString &code)
{
    const QString exact = stem + u'.' + code + QStringLiteral(".X");
    if (QFileInfo(exact).isFile())
        return exact;
    const QFileInfo stemInfo(stem);
    const QString prefix = stemInfo.fileName() + u'.';
    const QDir folder(stemInfo.absolutePath());
    for (const QString &f : folder.entryList(QDir::Files, QDir::Name)) {
        // The length test makes the code fill the whole part between the prefix and ".X". For the
        // stem "app" and the code "deu", "app.DEU.X" matches but "app.DEUX.X" does not. Files are
        // listed by name, so the first match in that order wins.
        if (f.size() == prefix.size() + code.size() + 2 && f.startsWith(prefix) && f.endsWith(QLatin1String(".X")) &&
            AsciiEqualText(QStringView(f).mid(prefix.size(), code.size()), code))
            return folder.filePath(f);
    }
    return QString();
}

} // namespace

// One translatable text of an object. Key names the text within its object and keys the remembered
// texts. Component is the table's component name, Text is what the object shows now, and Set
// writes a new text back. Shortcut slots have no setter.
struct TXlate::Slot {
    QObject *Object;
    QString Key;
    QString Component;
    QString Text;
    std::function<void(const QString &)> Set;
    bool Shortcut = false; // collected in generation mode only, never changed
};

// ---- TXlateStrings --------------------------------------------------------------------------

qsizetype TXlateStrings::IndexOfOriginal(const QString &original) const
{
    // A linear search where the first match wins, so a later item with the same base text is never
    // found here.
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).Original == original)
            return i;
    return -1;
}

qsizetype TXlateStrings::IndexOfPair(const QString &component, const QString &original) const
{
    // The base text must match exactly, while the component is compared with AsciiEqualText.
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).Original == original && AsciiEqualText(at(i).Component, component))
            return i;
    return -1;
}

qsizetype TXlateStrings::IndexOfTranslation(const QString &translation) const
{
    if (translation.isEmpty())
        return -1;
    // An item without a base text maps nothing back: it would blank whatever shows its translation.
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).Translation == translation && !at(i).Original.isEmpty())
            return i;
    return -1;
}

// ---- Locale codes ---------------------------------------------------------------------------

QString NativeLocaleFor(const QLocale &locale)
{
    struct Entry {
        QLocale::Language language;
        QLocale::Territory territory; // AnyTerritory: the language's default
        const char *code;
    };
    // The first entry whose language matches and whose territory is AnyTerritory or equal wins, so
    // each language's territory entries must precede its AnyTerritory entry. German in Austria
    // gives "DEA"; German in Germany falls through to "DEU".
    static const Entry table[] = {
        {QLocale::English, QLocale::UnitedKingdom, "ENG"}, {QLocale::English, QLocale::Australia, "ENA"},
        {QLocale::English, QLocale::Canada, "ENC"},        {QLocale::English, QLocale::NewZealand, "ENZ"},
        {QLocale::English, QLocale::Ireland, "ENI"},       {QLocale::English, QLocale::SouthAfrica, "ENS"},
        {QLocale::English, QLocale::AnyTerritory, "ENU"},
        {QLocale::German, QLocale::Switzerland, "DES"},    {QLocale::German, QLocale::Austria, "DEA"},
        {QLocale::German, QLocale::Luxembourg, "DEL"},     {QLocale::German, QLocale::AnyTerritory, "DEU"},
        {QLocale::French, QLocale::Belgium, "FRB"},        {QLocale::French, QLocale::Canada, "FRC"},
        {QLocale::French, QLocale::Switzerland, "FRS"},    {QLocale::French, QLocale::AnyTerritory, "FRA"},
        {QLocale::Spanish, QLocale::Mexico, "ESM"},        {QLocale::Spanish, QLocale::AnyTerritory, "ESN"},
        {QLocale::Italian, QLocale::Switzerland, "ITS"},   {QLocale::Italian, QLocale::AnyTerritory, "ITA"},
        {QLocale::Dutch, QLocale::Belgium, "NLB"},         {QLocale::Dutch, QLocale::AnyTerritory, "NLD"},
        {QLocale::Portuguese, QLocale::Portugal, "PTG"},   {QLocale::Portuguese, QLocale::AnyTerritory, "PTB"},
        {QLocale::Chinese, QLocale::Taiwan, "CHT"},        {QLocale::Chinese, QLocale::HongKong, "ZHH"},
        {QLocale::Chinese, QLocale::Singapore, "ZHI"},     {QLocale::Chinese, QLocale::AnyTerritory, "CHS"},
        {QLocale::Swedish, QLocale::AnyTerritory, "SVE"},  {QLocale::NorwegianBokmal, QLocale::AnyTerritory, "NOR"},
        {QLocale::NorwegianNynorsk, QLocale::AnyTerritory, "NON"}, {QLocale::Danish, QLocale::AnyTerritory, "DAN"},
        {QLocale::Finnish, QLocale::AnyTerritory, "FIN"},  {QLocale::Icelandic, QLocale::AnyTerritory, "ISL"},
        {QLocale::Polish, QLocale::AnyTerritory, "PLK"},   {QLocale::Czech, QLocale::AnyTerritory, "CSY"},
        {QLocale::Slovak, QLocale::AnyTerritory, "SKY"},   {QLocale::Hungarian, QLocale::AnyTerritory, "HUN"},
        {QLocale::Russian, QLocale::AnyTerritory, "RUS"},  {QLocale::Ukrainian, QLocale::AnyTerritory, "UKR"},
        {QLocale::Turkish, QLocale::AnyTerritory, "TRK"},  {QLocale::Greek, QLocale::AnyTerritory, "ELL"},
        {QLocale::Hebrew, QLocale::AnyTerritory, "HEB"},   {QLocale::Arabic, QLocale::AnyTerritory, "ARA"},
        {QLocale::Japanese, QLocale::AnyTerritory, "JPN"}, {QLocale::Korean, QLocale::AnyTerritory, "KOR"},
        {QLocale::Thai, QLocale::AnyTerritory, "THA"},     {QLocale::Vietnamese, QLocale::AnyTerritory, "VIT"},
        {QLocale::Indonesian, QLocale::AnyTerritory, "IND"}, {QLocale::Romanian, QLocale::AnyTerritory, "ROM"},
        {QLocale::Bulgarian, QLocale::AnyTerritory, "BGR"}, {QLocale::Croatian, QLocale::AnyTerritory, "HRV"},
        {QLocale::Slovenian, QLocale::AnyTerritory, "SLV"}, {QLocale::Estonian, QLocale::AnyTerritory, "ETI"},
        {QLocale::Latvian, QLocale::AnyTerritory, "LVI"},  {QLocale::Lithuanian, QLocale::AnyTerritory, "LTH"},
        {QLocale::Catalan, QLocale::AnyTerritory, "CAT"},  {QLocale::Basque, QLocale::AnyTerritory, "EUQ"},
        {QLocale::Galician, QLocale::AnyTerritory, "GLC"},
    };
    for (const Entry &e : table)
        if (e.language == locale.language() && (e.territory == QLocale::AnyTerritory || e.territory == locale.territory()))
            return QString::fromLatin1(e.code);
    // The C locale has no entry and is given the default English code.
    if (locale.language() == QLocale::C)
        return QStringLiteral("ENU");
    // Any other language gets its ISO 639-2/T code in capitals; Welsh gives "CYM".
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T).toUpper();
}

// ---- TXlate ---------------------------------------------------------------------------------

TXlate::TXlate(QObject *owner) : QObject(owner)
{
    {
        // A stored locale wins over the system one. SetLocale writes the code back through
        // StoreLocale; no form is remembered yet, so nothing is translated here.
        TRegConfig reg(this);
        const QString stored = reg.GetString(QStringLiteral("XlateLocale"));
        SetLocale(stored.isEmpty() ? NativeLocale() : stored);
    }
    QString exe = ParamStr(0).isEmpty() ? ProgramFile() : ParamStr(0);
    const QFileInfo fi(exe);
    const qsizetype dot = fi.fileName().lastIndexOf(u'.');
    // The stem is the program path without its extension, so "C:/P/app.exe" gives "C:/P/app". With
    // dot > 0, a name that starts with its only dot is kept whole.
    FXlateFileStem = dot > 0 ? exe.left(exe.size() - (fi.fileName().size() - dot)) : exe;

    for (int i = 1; i <= ParamCount(); ++i) {
        const QString p = ParamStr(i);
        // One leading character is skipped, or two when the second is "-", so "/Xlate", "-Xlate"
        // and "--Xlate" all match. The next five characters name the option in any case.
        const int start = (p.size() > 1 && p[1] == u'-') ? 2 : 1;
        const QString word = p.mid(start, 5);
        if (word.compare(QLatin1String("XStem"), Qt::CaseInsensitive) == 0) {
            // Everything after one separator character is the stem, so "-XStem=D:/t/app" gives
            // "D:/t/app". This replaces the stem taken from the program path.
            FXlateFileStem = p.mid(start + 6);
        } else if (word.compare(QLatin1String("Xlate"), Qt::CaseInsensitive) == 0) {
            // A bare "Xlate" turns on generation mode. "Xlate:" followed by at least two
            // characters sets up to nine of them, in capitals, as the locale, so "-Xlate:deu"
            // gives "DEU". The locale is also stored, and a later argument overrides an earlier
            // one.
            if (p.size() == start + 5)
                FgenMode = true;
            else if (p[start + 5] == u':' && p.size() >= start + 8)
                SetLocale(p.mid(start + 6, 9).toUpper());
        }
    }
    // The filter sees events for every object of the application, which is how eventFilter finds
    // forms as they are first shown.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TXlate::~TXlate()
{
    // Generation mode only collects texts, so the table is written once, when the object goes.
    if (FgenMode)
        WriteTable(GenerationFile());
}

void TXlate::Loaded()
{
    auto *w = qobject_cast<QWidget *>(parent());
    // Only a top-level parent is translated; a parent that is a child widget is left to its
    // window's translation.
    if (w && w->isWindow())
        Xlate(w);
}

void TXlate::SetXlateFileStem(const QString &stem)
{
    if (stem == FXlateFileStem)
        return;
    FXlateFileStem = stem;
    // Clearing the table and the loaded flag makes the next lookup read the file for the new stem.
    // Forms already translated keep their texts.
    XStrings.clear();
    XStringsLoaded = false;
}

QString TXlate::XlateFile()
{
    CheckXStrings();
    return FXlateFile;
}

QString TXlate::NativeLocale()
{
    return NativeLocaleFor(QLocale());
}

QString TXlate::LocalePart() const
{
    // An empty code stays empty, and ".DEU" is kept as it is, while "DEU" becomes ".DEU", so
    // callers can append the result straight to a stem.
    if (FLocale.isEmpty() || FLocale.startsWith(u'.'))
        return FLocale;
    return u'.' + FLocale;
}

QString TXlate::XlateFileName(const QString &fileName) const
{
    const QString stem = stripXSuffix(fileName);
    const QString code = LocalePart().mid(1);
    const QString plain = stem + QStringLiteral(".X");
    // With no locale, the plain file is used when it exists. Otherwise the locale's file and then
    // the all-locales file are looked up. For the stem "app" and DEU that is "app.DEU.X", then
    // "app.ALL.X", and in the end "app.X", which need not exist.
    if (code.isEmpty() && QFileInfo(plain).isFile())
        return plain;
    for (const QString &c : {code, QStringLiteral("ALL")}) {
        if (c.isEmpty())
            continue;
        const QString found = localeFile(stem, c);
        if (!found.isEmpty())
            return found;
    }
    return plain;
}

QString TXlate::GenerationFile() const
{
    // No case-insensitive lookup here: with DEU this is "<stem>.DEU.X", and with no locale it is
    // "<stem>.X".
    return FXlateFileStem + LocalePart() + QStringLiteral(".X");
}

bool TXlate::CheckXStrings()
{
    if (XStringsLoaded)
        return true;
    // The flag is set before reading, so a missing or unreadable file is not tried again until the
    // stem or locale changes. Callers never see a failure because the result is always true.
    XStringsLoaded = true;
    XStrings.clear();
    FXlateFile = XlateFileName(FXlateFileStem + QStringLiteral(".X"));
    if (!QFileInfo(FXlateFile).isFile())
        return true;
    try {
        TXML doc;
        doc.XMLFromFile(FXlateFile);
        if (TXMLElement *root = doc.FirstElement(QStringLiteral("XLATE"))) {
            for (TXMLElement *item : root->Elements()) {
                // Element names are compared with AsciiEqualText; elements that are not ITEM are
                // skipped.
                if (!AsciiEqualText(item->Name(), u"ITEM"))
                    continue;
                XStrings.append({item->GetAttribute(QStringLiteral("COMPONENT")), item->GetAttribute(QStringLiteral("BASE")),
                                 attributeFor(item, FLocale)});
            }
        }
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Xlate: cannot read ") + FXlateFile + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        // A file that cannot be read leaves the table empty, so every text passes through
        // untranslated.
        XStrings.clear();
    }
    return true;
}

QString TXlate::Xlate(const QString &s)
{
    if (s.isEmpty())
        return s;
    CheckXStrings();
    const qsizetype i = XStrings.IndexOfOriginal(s);
    // In generation mode an unseen text is added with itself as its translation, and the text
    // always comes back unchanged, so forms keep their base texts while collecting.
    if (FgenMode) {
        if (i < 0)
            XStrings.append({QString(), s, s});
        return s;
    }
    // An empty translation counts as none, so the base text is shown.
    return (i >= 0 && !XStrings[i].Translation.isEmpty()) ? XStrings[i].Translation : s;
}

QString TXlate::Xlate(const QString &component, const QString &s)
{
    if (s.isEmpty())
        return s;
    CheckXStrings();
    qsizetype i = XStrings.IndexOfPair(component, s);
    if (FgenMode) {
        // Items are matched by component and text, so the same text under two components is
        // collected twice.
        if (i < 0)
            XStrings.append({component, s, s});
        return s;
    }
    if (i < 0)
        i = XStrings.IndexOfOriginal(s);
    return (i >= 0 && !XStrings[i].Translation.isEmpty()) ? XStrings[i].Translation : s;
}

QString TXlate::UnXlate(const QString &s)
{
    if (FgenMode || s.isEmpty())
        return s;
    CheckXStrings();
    // The first item with this translation and a non-empty base text wins; when texts that differ
    // share one translation, this yields the earliest of them.
    const qsizetype i = XStrings.IndexOfTranslation(s);
    return i >= 0 ? XStrings[i].Original : s;
}

QString TXlate::XlateShortcut(const QString &s)
{
    // Splits at the first "+". The part before it is translated, and the rest is handled the same
    // way unless it is a single character, so "Ctrl+Shift+S" gives Xlate("Ctrl") + "+" +
    // Xlate("Shift") + "+S". In "Ctrl++" the key "+" is kept as it is.
    const qsizetype plus = s.indexOf(u'+');
    if (plus < 0)
        return Xlate(s);
    QString after = s.mid(plus + 1);
    if (after.size() > 1)
        after = XlateShortcut(after);
    return Xlate(s.left(plus)) + u'+' + after;
}

TStringProcessor TXlate::StringProcessor()
{
    // The guarded pointer lets the processor outlive this object; after that it returns its input
    // unchanged.
    QPointer<TXlate> self(this);
    return [self](const QString &s) { return self ? self->Xlate(s) : s; };
}

bool TXlate::IsExcluded(const QObject *c) const
{
    // Entries whose object was destroyed become null and only stop matching; they are never
    // removed.
    for (const QPointer<QObject> &p : ExcludeList)
        if (p == c)
            return true;
    return false;
}

void TXlate::ExcludeCaption(QObject *c)
{
    // Only generation mode excludes objects. Outside it the exclude list stays empty, so captions
    // are looked up as usual.
    if (!FgenMode || !c)
        return;
    if (!IsExcluded(c))
        ExcludeList.append(c);
    QString text = c->property("text").toString();
    if (text.isEmpty())
        text = c->property("title").toString();
    // Drops whatever was already collected for the caption, as its text or else its title, and for
    // a drop-down's button text, so excluded captions stay out of the written table.
    Forget(c->objectName(), text);
    if (c->property(kDropDownProperty).toBool())
        Forget(c->objectName(), c->property(kDropButtonTextProperty).toString());
}

void TXlate::Forget(const QString &component)
{
    // Removes every item of the component, whatever its text; matching is done with
    // AsciiEqualText.
    XStrings.removeIf([&](const TXlateString &e) { return AsciiEqualText(e.Component, component); });
}

void TXlate::Forget(const QString &component, const QString &s)
{
    XStrings.removeIf([&](const TXlateString &e) { return AsciiEqualText(e.Component, component) && e.Original == s; });
}

void TXlate::getLanguages(QStringList &sl)
{
    const QFileInfo stem(FXlateFileStem);
    const QString prefix = stem.fileName() + u'.';
    const QStringList files = QDir(stem.absolutePath()).entryList(QDir::Files, QDir::Name);
    for (const QString &f : files) {
        // A file counts as a language when it is "<stem>.<code>.X" with a non-empty code.
        // "app.deu.X" gives "DEU"; "ALL" and codes that contain a dot, as in "app.DEU.old.X", are
        // skipped.
        if (!f.startsWith(prefix) || !f.endsWith(QLatin1String(".X")) || f.size() <= prefix.size() + 2)
            continue;
        // Locale codes are listed in capitals, each once, whatever the case of the file's name.
        const QString part = f.mid(prefix.size(), f.size() - prefix.size() - 2).toUpper();
        if (part != QLatin1String("ALL") && !part.contains(u'.') && !sl.contains(part, Qt::CaseInsensitive))
            sl.append(part);
    }
    const QString all = FXlateFileStem + QStringLiteral(".ALL.X");
    if (!QFileInfo(all).isFile())
        return;
    try {
        TXML doc;
        doc.XMLFromFile(all);
        const TXMLElement *root = doc.FirstElement(QStringLiteral("XLATE"));
        if (!root)
            return;
        static const QStringList reserved{QStringLiteral("BASE"), QStringLiteral("TARGET"), QStringLiteral("COMPONENT"),
                                          QStringLiteral("COMMENT")};
        for (const TXMLElement *item : root->Elements()) {
            if (!AsciiEqualText(item->Name(), u"ITEM"))
                continue;
            // Each entry is taken as "name=value". Every attribute name other than the reserved
            // ones is a locale code of the all-locales file, listed once in capitals.
            for (const QString &entry : item->Attributes()) {
                const QString name = entry.left(entry.indexOf(u'=')).toUpper();
                if (!reserved.contains(name, Qt::CaseInsensitive) && !sl.contains(name, Qt::CaseInsensitive))
                    sl.append(name);
            }
        }
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Xlate: cannot read ") + all + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

bool TXlate::WriteTable(const QString &fileName) const
{
    // The table holds one locale: written over the all-locales file it would wipe every other.
    if (fileName.endsWith(QLatin1String(".ALL.X"))) {
        WriteLog(QStringLiteral("Xlate: the file for all locales is not written from one locale: ") + fileName);
        return false;
    }
    // A translation file we cannot read is a translator's work: keep it before writing.
    if (QFileInfo(fileName).isFile()) {
        bool readable = false;
        try {
            TXML old;
            old.XMLFromFile(fileName);
            readable = old.FirstElement(QStringLiteral("XLATE")) != nullptr;
        } catch (const std::exception &) {
        }
        if (!readable) {
            // The unreadable file is set aside first. If that cannot be done, nothing is written,
            // so the file is never overwritten.
            const QString bad = KeepAsBadFile(fileName);
            if (bad.isEmpty()) {
                WriteLog(QStringLiteral("Xlate: cannot keep the unreadable ") + fileName + QStringLiteral("; not written"));
                return false;
            }
            WriteLog(QStringLiteral("Xlate: kept the unreadable ") + fileName + QStringLiteral(" as ") + bad);
        }
    }
    try {
        TXML doc;
        TXMLElement *root = doc.NewElement(QStringLiteral("XLATE"));
        // With no locale, or a dot-prefixed one, translations are written as TARGET, which
        // attributeFor falls back to when it reads them.
        const QString attribute = FLocale.isEmpty() || FLocale.startsWith(u'.') ? QStringLiteral("TARGET") : FLocale;
        for (const TXlateString &e : XStrings) {
            TXMLElement *item = root->NewElement(QStringLiteral("ITEM"));
            if (!e.Component.isEmpty())
                item->SetAttribute(QStringLiteral("COMPONENT"), e.Component);
            item->SetAttribute(QStringLiteral("BASE"), e.Original);
            item->SetAttribute(attribute, e.Translation);
        }
        doc.XMLToFile(fileName);
        return true;
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Xlate: cannot write ") + fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- Forms ----------------------------------------------------------------------------------

void TXlate::Visit(QObject *c, const std::function<void(Slot &)> &visitor)
{
    if (!c)
        return;
    const QString name = c->objectName();
    // Qt's internal parts are skipped. For a widget its children are still walked, but an action
    // is dropped entirely.
    const bool qtPart = name.startsWith(QLatin1String("qt_"));
    const bool excluded = IsExcluded(c);
    auto slot = [&](const QString &key, const QString &component, const QString &text,
                    std::function<void(const QString &)> set, bool shortcut = false) {
        Slot s{c, key, component, text, std::move(set), shortcut};
        visitor(s);
    };

    if (auto *a = qobject_cast<QAction *>(c)) {
        if (a->isSeparator() || qtPart)
            return;
        // Qt derives an action's tool tip from its text when none is set, so only a tool tip of
        // its own becomes a slot; a derived one follows the translated text.
        const bool ownTip = a->toolTip() != strippedActionText(a->text());
        // An excluded action keeps its text, but its tips are still translated.
        if (!excluded)
            slot(QStringLiteral("text"), name, a->text(), [a](const QString &t) { a->setText(t); });
        if (ownTip)
            slot(QStringLiteral("toolTip"), name, a->toolTip(), [a](const QString &t) { a->setToolTip(t); });
        slot(QStringLiteral("statusTip"), name, a->statusTip(), [a](const QString &t) { a->setStatusTip(t); });
        // A shortcut gives a slot with no setter; TranslateObject only collects its key names in
        // generation mode.
        if (!a->shortcut().isEmpty())
            slot(QStringLiteral("shortcut"), name, a->shortcut().toString(QKeySequence::PortableText), {}, true);
        // Actions have no children to walk.
        return;
    }

    // The drop-down control: only its drop button's text and its tip; its parts are its own.
    if (c->property(kDropDownProperty).toBool()) {
        // A drop-down's children are not walked, so its inner parts keep their own texts.
        if (!excluded)
            slot(QStringLiteral("dropButtonText"), name, c->property(kDropButtonTextProperty).toString(),
                 [c](const QString &t) { c->setProperty(kDropButtonTextProperty, t); });
        if (auto *w = qobject_cast<QWidget *>(c))
            slot(QStringLiteral("toolTip"), name, w->toolTip(), [w](const QString &t) { w->setToolTip(t); });
        return;
    }

    if (auto *w = qobject_cast<QWidget *>(c); w && !qtPart) {
        const bool editor = isEditor(w);
        if (!editor && !excluded) {
            if ((w->isWindow() || qobject_cast<QDockWidget *>(w)) && !w->windowTitle().isEmpty())
                slot(QStringLiteral("windowTitle"), name, w->windowTitle(), [w](const QString &t) { w->setWindowTitle(t); });
            if (auto *l = qobject_cast<QLabel *>(w)) {
                slot(QStringLiteral("text"), name, l->text(), [l](const QString &t) { l->setText(t); });
            } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                auto *tb = qobject_cast<QToolButton *>(b);
                // A tool button with a default action shows that action's text, and the action
                // gets its own slots when it is visited.
                if (!(tb && tb->defaultAction())) {
                    // Radio buttons of a radio group are the group's items.
                    QString component = name;
                    // Radio buttons inside a parent marked "radioGroup" file their texts under the
                    // parent's name, so a group's items form one component.
                    if (qobject_cast<QRadioButton *>(b) && b->parent() && b->parent()->property("radioGroup").toBool())
                        component = b->parent()->objectName();
                    slot(QStringLiteral("text"), component, b->text(), [b](const QString &t) { b->setText(t); });
                }
            } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
                slot(QStringLiteral("title"), name, g->title(), [g](const QString &t) { g->setTitle(t); });
            } else if (auto *m = qobject_cast<QMenu *>(w)) {
                slot(QStringLiteral("title"), name, m->title(), [m](const QString &t) { m->setTitle(t); });
            } else if (auto *tw = qobject_cast<QTabWidget *>(w)) {
                // Keys carry the tab index ("tab0", "tabTip0"), giving each tab its own remembered
                // text. Tabs are filed under their page's name, or under the tab widget's when the
                // page has none.
                for (int i = 0; i < tw->count(); ++i) {
                    const QWidget *page = tw->widget(i);
                    const QString component = page && !page->objectName().isEmpty() ? page->objectName() : name;
                    slot(QStringLiteral("tab%1").arg(i), component, tw->tabText(i), [tw, i](const QString &t) { tw->setTabText(i, t); });
                    slot(QStringLiteral("tabTip%1").arg(i), component, tw->tabToolTip(i),
                         [tw, i](const QString &t) { tw->setTabToolTip(i, t); });
                }
            }
        }
        // Every widget that is not a Qt part gets a tool tip slot, editors and excluded ones
        // included.
        slot(QStringLiteral("toolTip"), name, w->toolTip(), [w](const QString &t) { w->setToolTip(t); });
        if (editor)
            return; // their parts are Qt's own
    }
    for (QObject *child : c->children())
        Visit(child, visitor);
}

void TXlate::TranslateObject(QObject *c)
{
    Visit(c, [this](Slot &s) {
        // Empty texts are never looked up or collected.
        if (s.Text.isEmpty())
            return;
        if (s.Shortcut) {
            if (FgenMode)
                XlateShortcut(s.Text);
            return;
        }
        QVariantMap memory = s.Object->property(kMemory).toMap();
        QString base = s.Text;
        const auto it = memory.constFind(s.Key);
        // If the object still shows the text last given to it, the base text remembered with it is
        // used. Base "Open" given as "Öffnen" is translated again from "Open", not from "Öffnen".
        // If code has since set "Close", then "Close" becomes the base.
        if (it != memory.constEnd() && it->toStringList().value(1) == s.Text)
            base = it->toStringList().value(0); // still showing what we gave it
        const QString translated = Xlate(s.Component, base);
        // Generation mode leaves the object untouched and remembers nothing.
        if (FgenMode)
            return;
        memory.insert(s.Key, QStringList{base, translated});
        s.Object->setProperty(kMemory, memory);
        // The setter runs only on a change, so unchanged texts are not written back.
        if (translated != s.Text)
            s.Set(translated);
    });
}

void TXlate::RestoreBaseTexts(QObject *c)
{
    Visit(c, [this](Slot &s) {
        if (s.Shortcut || s.Text.isEmpty())
            return;
        QVariantMap memory = s.Object->property(kMemory).toMap();
        const auto it = memory.constFind(s.Key);
        QString base;
        if (it != memory.constEnd() && it->toStringList().value(1) == s.Text) {
            base = it->toStringList().value(0);
        } else {
            // Code set this text after we translated it: the table, read backwards.
            qsizetype i = -1;
            // When the remembered text no longer matches, items of the slot's own component are
            // searched first, then any component. A text found in neither is kept.
            for (qsizetype k = 0; k < XStrings.size() && i < 0; ++k)
                if (XStrings[k].Translation == s.Text && !XStrings[k].Original.isEmpty() &&
                    AsciiEqualText(XStrings[k].Component, s.Component))
                    i = k;
            if (i < 0)
                i = XStrings.IndexOfTranslation(s.Text);
            base = i >= 0 ? XStrings[i].Original : s.Text;
        }
        // The entry is dropped, so the next TranslateObject takes what the object then shows as
        // its base text.
        if (it != memory.constEnd()) {
            memory.remove(s.Key);
            s.Object->setProperty(kMemory, memory);
        }
        if (base != s.Text)
            s.Set(base);
    });
}

void TXlate::Xlate(QObject *c)
{
    if (!c)
        return;
    auto *w = qobject_cast<QWidget *>(c);
    // Windows and non-widget objects are remembered so that a locale change translates them again.
    // Child widgets are translated once and not remembered; duplicates are skipped.
    if ((!w || w->isWindow()) && !FormList.contains(c))
        FormList.append(c);
    TranslateObject(c);
}

void TXlate::SetLocale(const QString &code)
{
    if (code == FLocale)
        return;
    // Base texts are put back with the old table before it is cleared; if the order were reversed,
    // the reverse lookup would fail. When the table was never loaded, nothing has been translated,
    // so there is nothing to undo.
    if (XStringsLoaded) {
        for (const QPointer<QObject> &form : FormList)
            if (form)
                RestoreBaseTexts(form);
        XStrings.clear();
        XStringsLoaded = false;
    }
    FLocale = code;
    StoreLocale();
    // Translating again loads the new locale's table on the first lookup.
    for (const QPointer<QObject> &form : FormList)
        if (form)
            TranslateObject(form);
}

void TXlate::StoreLocale()
{
    TRegConfig reg(this);
    reg.SetString(QStringLiteral("XlateLocale"), FLocale);
}

bool TXlate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const QString name = w->objectName();
        // The program's own forms, first shown: Qt's dialogs name themselves "Q..." or "qt_...".
        if (w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) && !name.isEmpty()
            && !name.startsWith(u'Q') && !name.startsWith(QLatin1String("qt_")) && !w->property("noXlate").toBool()
            && !FormList.contains(watched))
            Xlate(watched);
    }
    // The event is never consumed.
    return QObject::eventFilter(watched, event);
}

// ---- Constant texts -------------------------------------------------------------------------

QString UsageQuestion()
{
    // The same text is listed twice in ConstStrings, once plain and once behind a SIZE prefix, so
    // each is a separate table item.
    return QStringLiteral(
        "Would you like to help in the development of Plendo by allowing us to collect data on how you use Plendo?\r\n"
        "The sorts of things we are interested in are: which functions you use, which animations and pictures you use.\r\n\r\n"
        "By collecting this data we can determine which parts of Plendo are used most frequently and which are hardly "
        "used at all.Future versions of Plendo can then focus on enhancing/extending the high-use areas.\r\n\r\n"
        "The data is collected and communicated to our server when Plendo checks for updates. The data is stored with "
        "your computer\u2019s ID. In our analysis of the data we will only use this information anonymously \u2013 the "
        "computer IDs will let us determine things like whether particular functions are being used frequently by a few "
        "people or less frequently by many people.\r\n\r\n"
        "For your own imported pictures we only collect frequencies of use (number of imported pictures, number of times "
        "displayed), we do not collect any information about the pictures such as file names or attributes.\r\n\r\n"
        "Would you like to help the future development of Plendo by allowing collection of usage data? If not, no usage "
        "data will be sent to the Plendo server.");
}

const QStringList &ConstStrings()
{
    // These texts are put together in code rather than on forms, so Visit never sees them. Listing
    // them here lets a string processor collect or translate them. The list is built once, on
    // first use.
    static const QStringList texts{
        // Support programs.
        QStringLiteral("a PDF reader"),
        QStringLiteral("Apple QuickTime Player"),
        // Main window messages.
        QStringLiteral("Plendo unexpected error"),
        QStringLiteral("Play animation"),
        QStringLiteral("Pause animation"),
        QStringLiteral("Drag an animation or picture here to create a new Presentation."),
        QStringLiteral(" "),
        QStringLiteral("Hidden Image"),
        // Session log: its column definition, the parts of its second line and the column hints.
        QStringLiteral("Date / Time\\\\<datetime>\r\nType\\\\Movie\\Image\r\nEvent\r\n Include \\in\\report"),
        QStringLiteral("Movie"),
        QStringLiteral("Image"),
        QStringLiteral("Date and time you selected an item to show"),
        QStringLiteral("Whether the item was an movie or an image"),
        QStringLiteral("Name of the item that was shown"),
        QStringLiteral("Whether to include this item in the session report"),
        QStringLiteral("Session started %s"),
        QStringLiteral("New Presentation"),
        // Data files.
        QStringLiteral("Base file missing."),
        QStringLiteral("The base file is not correct: %s."),
        QStringLiteral("Damaged data file"),
        QStringLiteral("The data file %s cannot be read.\r\n%s"),
        QStringLiteral("Cannot save file"),
        QStringLiteral("Cannot save to %s. Please check disk space and file permissions."),
        QStringLiteral("Do you want to try again?"),
        // Confirmations.
        QStringLiteral("Are you sure you want to delete Presentation: %s?"),
        QStringLiteral("Do you want to remove the session: %s?"),
        QStringLiteral("Are you sure you want to clear the session log?"),
        // Presentation export and import.
        QStringLiteral("Cannot include image %s in export.\r\n%s."),
        QStringLiteral("Export error:"),
        QStringLiteral("Cannot save Presentation file.\r\n\r\nPlease try a different location."),
        QStringLiteral("Export Presentation"),
        QStringLiteral("Cannot read Presentation file.\r\n\r\nPlease check the file and location."),
        QStringLiteral("Presentation file is incorrect.\r\n\r\nPlease check and try again."),
        QStringLiteral("Import Presentation"),
        QStringLiteral("You are sharing Presentations with other computers.\r\nIf you add a local picture to a shared "
                       "Presentation, the picture may not be available to other computers using your shared "
                       "Presentations.\r\nYou should either remove this picture from the Presentation or make sure that "
                       "the picture is available on other computers using the same file-path it uses on this computer."),
        QStringLiteral("Please wait"),
        QStringLiteral("Please wait while the user interface is reformatted"),
        QStringLiteral("Help Unavailable"),
        QStringLiteral("The help file cannot be displayed.\r\nPlease check you have a PDF reader installed."),
        // Updates.
        QStringLiteral("Updates are ready to be installed.\r\n\r\nDo you want to install them now?"),
        QStringLiteral("Updates ready"),
        QStringLiteral("There are no updates to do.\r\n\r\nPlease try again another time."),
        QStringLiteral("No updates to do"),
        QStringLiteral("Administrator permission required"),
        QStringLiteral("In order to install updates, you need to give Administrator permission.\r\n\r\nWhen prompted, please "
                       "supply the appropriate credentials.\r\nIf you are unable to, the update will not succeed.\r\n\r\n"
                       "Press Yes to proceed, or No to exit without installing updates."),
        QStringLiteral("\r\n\r\nIf you are already running as an administrator, you will need to uncheck the option:\r\n"
                       "\u201CProtect my computer and data from unauthorized program activity\u201D as shown:\r\n"
                       "!Image:C:iMessageBoxA:egamI!\r\nThis will allow Plendo to update its own files."),
        QStringLiteral("Unable to run the update program at this time.\r\nIf you gave administrator permissions, these "
                       "appear not to have worked.\r\nPlease check your administrator credentials and try again.\r\nIf the "
                       "problem persists, please contact %s support on\r\n%s."),
        QStringLiteral("These updates change files that only an administrator may change, and the update program cannot ask "
                       "for that permission here.\r\nPlease install them as a user who may change the program's files.\r\nIf "
                       "the problem persists, please contact %s support on\r\n%s."),
        QStringLiteral("Cannot run update program"),
        // Usage information.
        QStringLiteral("Plendo Usage Information"),
        UsageQuestion(),
        QStringLiteral("<SIZE WIDTH=\"TitleWidth*3.5\">") + UsageQuestion(),
        QStringLiteral("No, Close the application"),
        QStringLiteral("No, Continue running the application"),
        // Update states.
        QStringLiteral("Stopping update service"),
        QStringLiteral("Ready"),
        QStringLiteral("Checking locally"),
        QStringLiteral("Checking for updates"),
        QStringLiteral("Downloading updates"),
        // Session notes.
        QStringLiteral("Introduction"),
        QStringLiteral("Conclusion"),
        QStringLiteral("Review/Edit Session Notes [%s]"),
        QStringLiteral("Session Recording Event Log"),
        QStringLiteral("untitled"),
        QStringLiteral("Notes"),
        QStringLiteral("Intro"),
        QStringLiteral("Concl"),
        // Pane names (the first as the program has always spelt it).
        QStringLiteral("Pesentations"),
        QStringLiteral("Animations"),
        QStringLiteral("Pictures"),
        // Window menu.
        QStringLiteral("&Maximize"),
        QStringLiteral("Mi&nimize"),
        QStringLiteral("&Restore"),
        QStringLiteral("Maximize window"),
        QStringLiteral("Restore window size"),
        // Session marks.
        QStringLiteral("START"),
        QStringLiteral("END"),
        // Search results.
        QStringLiteral("Search found: %d animations, %d pictures, and %d presentation templates"),
        QStringLiteral("Results found in the %s panel"),
        QStringLiteral("Sorry, no results matched your search"),
    };
    return texts;
}

void RegisterConstStrings(const TStringProcessor &callback)
{
    // An empty callback does nothing, rather than being called.
    if (!callback)
        return;
    for (const QString &s : ConstStrings())
        callback(s);
}
