/*
 * Keeps option values in two XML trees: xmlDef holds the definitions (names, defaults, Type, Min,
 * Max, pages) and xmlVal holds the current values as Option elements. Getters look in the value
 * tree first and fall back to the definitions, while setters create a value element when needed
 * and mark it Changed when its text differs. LoadFrom fills the value tree from the settings store
 * rc or from an XML file, then clamps it to the limits. Save writes changed options to the store,
 * or the whole tree to the file, and then clears the marks. Execute runs a dialog made by a
 * factory and either keeps the edits or restores a copy taken beforehand.
 */
#include "QuilOptionsDlg.h"

#include <climits>

#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include "CommonStrings.h"
#include "foundation/AsciiCase.h"
#include "foundation/GeneralLog.h"
#include "foundation/GeneralUtils.h"
#include "foundation/RegConfig.h"
#include "foundation/SaveFile.h"
#include "foundation/TextFile.h"
#include "foundation/XML.h"

namespace {

// Element and attribute names are matched in any ASCII case; kTrue is the only text written for
// Changed marks and for true booleans.
const QString kOption = QStringLiteral("Option");
const QString kValue = QStringLiteral("Value");
const QString kChanged = QStringLiteral("Changed");
const QString kTrue = QStringLiteral("True");

// A function-local static, so the shared factory exists on first use; SetDefaultDialogFactory
// replaces it for every instance that has no fDialogFactory of its own.
TOptionDialogFactory &DefaultDialogFactory()
{
    static TOptionDialogFactory factory;
    return factory;
}

// Any element named "Option" in any ASCII case is an option; every other element is a container
// that the searches walk through.
bool IsOption(const TXMLElement *e)
{
    return AsciiEqualText(e->Name(), kOption);
}

// A decimal integer, or nothing.
bool ParseInteger(const QString &text, int &number)
{
    // ok is false for empty text, non-digits or a number outside int, and toInt then leaves number
    // at 0.
    bool ok = false;
    number = text.toInt(&ok, 10);
    return ok;
}

} // namespace

// Both trees start as empty Options roots; only the definition tree carries Defaults="True".
TQuilOptionsDlg::TQuilOptionsDlg(QObject *owner)
    : QObject(owner), xmlDef(std::make_unique<TXMLElement>(QStringLiteral("Options"))),
      xmlVal(std::make_unique<TXMLElement>(QStringLiteral("Options")))
{
    xmlDef->SetAttribute(QStringLiteral("Defaults"), kTrue);
}

TQuilOptionsDlg::~TQuilOptionsDlg()
{
    fxmlDefaults.reset();
    xmlDef.reset();
    xmlVal.reset();
}

void TQuilOptionsDlg::SetDefaultDialogFactory(TOptionDialogFactory factory)
{
    DefaultDialogFactory() = std::move(factory);
}

// Built once, on the first call, from xmlDef: a flat Options root with one element per option that
// keeps only the Name and Value attributes and the text. It is never rebuilt, so later changes to
// xmlDef do not show in it.
TXMLElement *TQuilOptionsDlg::xmlDefaults()
{
    if (!fxmlDefaults) {
        fxmlDefaults = std::make_unique<TXMLElement>(QStringLiteral("Options"));
        fxmlDefaults->SetAttribute(QStringLiteral("Defaults"), kTrue);
        std::vector<TXMLElement *> options;
        OptionsFromXML(xmlDef.get(), options);
        for (const TXMLElement *def : options) {
            TXMLElement *copy = fxmlDefaults->NewElement(def->Name());
            for (const QString &entry : def->Attributes()) {
                // Attributes are held as "name=value" strings, and the part before the first '='
                // is the name; "Name=Width" gives "Name", and a string without '=' is compared
                // whole.
                const QStringView name = QStringView(entry).left(entry.indexOf(u'='));
                if (AsciiEqualText(name, kName) || AsciiEqualText(name, kValue))
                    copy->Attributes().append(entry);
            }
            copy->SetValue(def->Value());
        }
    }
    return fxmlDefaults.get();
}

// ---- Conversions ----

bool TQuilOptionsDlg::BooleanFromValue(const QString &text)
{
    // Matches are exact and case-sensitive, plus TRUE in any ASCII case, so "true" counts but
    // "on", "yes", "0" and empty text are false.
    static const QStringList kExact = {QStringLiteral("True"), QStringLiteral("On"), QStringLiteral("1"),
                                       QStringLiteral("-1"),   QStringLiteral("T"),  QStringLiteral("t"),
                                       QStringLiteral("Y"),    QStringLiteral("y")};
    return kExact.contains(text) || AsciiEqualText(text, u"TRUE");
}

QString TQuilOptionsDlg::ValueFromBoolean(bool flag)
{
    // False is written as empty text, which BooleanFromValue reads back as false.
    return flag ? kTrue : QString();
}

int TQuilOptionsDlg::IntegerFromValue(const QString &text)
{
    // Unparsable text such as "12px" or "" reads as 0.
    int number = 0;
    return ParseInteger(text, number) ? number : 0;
}

QString TQuilOptionsDlg::ValueFromInteger(int number)
{
    return QString::number(number);
}

QString TQuilOptionsDlg::ValueFromElement(const TXMLElement *element)
{
    if (!element)
        return {};
    // A non-empty Value attribute wins over the element's text; an empty attribute falls back to
    // the text.
    const QString attribute = element->GetAttribute(kValue);
    return attribute.isEmpty() ? element->Value() : attribute;
}

// ---- Finding options ----

TXMLElement *TQuilOptionsDlg::fromNameXML(const TXMLElement *tree, const QString &name)
{
    if (!tree)
        return nullptr;
    // Depth-first search in document order, so the first option with that Name wins, even if
    // another sits deeper in a later container.
    for (TXMLElement *child : tree->Elements()) {
        if (IsOption(child)) {
            if (AsciiEqualText(child->GetAttribute(kName), name))
                return child;
            continue; // options hold choices, never other options
        }
        if (TXMLElement *found = fromNameXML(child, name))
            return found;
    }
    return nullptr;
}

void TQuilOptionsDlg::OptionsFromXML(const TXMLElement *tree, std::vector<TXMLElement *> &list)
{
    if (!tree)
        return;
    // Collects options in document order without looking inside them.
    for (TXMLElement *child : tree->Elements()) {
        if (IsOption(child))
            list.push_back(child);
        else
            OptionsFromXML(child, list);
    }
}

TXMLElement *TQuilOptionsDlg::PageFromXML(TXMLElement *tree, const QString &page)
{
    if (!tree)
        return nullptr;
    // A page is a Page element inside the Pages element, matched by its Title, or by its Name when
    // it has no Title, in any ASCII case.
    TXMLElement *pages = tree->GetFirstElementByName(QStringLiteral("Pages"));
    if (!pages)
        return nullptr;
    for (TXMLElement *p : pages->Elements()) {
        if (!AsciiEqualText(p->Name(), u"Page"))
            continue;
        QString title = p->GetAttribute(QStringLiteral("Title"));
        if (title.isEmpty())
            title = p->GetAttribute(kName);
        if (AsciiEqualText(title, page))
            return p;
    }
    return nullptr;
}

TXMLElement *TQuilOptionsDlg::valueFromName(const QString &name) const
{
    return fromNameXML(xmlVal.get(), name);
}

TXMLElement *TQuilOptionsDlg::defaultFromName(const QString &name) const
{
    return fromNameXML(xmlDef.get(), name);
}

// Getters pass create false, so an option without a value element reads its definition, and an
// unknown name yields null.
TXMLElement *TQuilOptionsDlg::FromName(const QString &name, bool create)
{
    if (TXMLElement *value = valueFromName(name))
        return value;
    TXMLElement *def = defaultFromName(name);
    if (!create)
        return def;
    // A missing value is added directly under the value root with the definition's value as its
    // text, or empty text without a definition. Example: SetIntgerValue("Width", 5) with default
    // Value="3" adds an Option with text 3, which SetValue turns into 5 and marks Changed.
    TXMLElement *value = xmlVal->NewElement(kOption);
    value->SetAttribute(kName, name);
    value->SetValue(ValueFromElement(def));
    return value;
}

// ---- Values ----

bool TQuilOptionsDlg::GetBooleanValue(const QString &name)
{
    // Getters never create elements; an unknown name reads as false, 0 or empty text.
    return BooleanFromValue(ValueFromElement(FromName(name, false)));
}

int TQuilOptionsDlg::GetIntgerValue(const QString &name)
{
    return IntegerFromValue(ValueFromElement(FromName(name, false)));
}

QString TQuilOptionsDlg::GetStringValue(const QString &name)
{
    return ValueFromElement(FromName(name, false));
}

void TQuilOptionsDlg::SetBooleanValue(const QString &name, bool flag)
{
    SetValue(FromName(name, true), ValueFromBoolean(flag));
}

void TQuilOptionsDlg::SetIntgerValue(const QString &name, int number)
{
    SetValue(FromName(name, true), ValueFromInteger(number));
}

void TQuilOptionsDlg::SetStringValue(const QString &name, const QString &text)
{
    SetValue(FromName(name, true), text);
}

void TQuilOptionsDlg::SetValue(TXMLElement *element, const QString &text)
{
    if (!element)
        return;
    // The new text goes to whichever form holds the value now: a non-empty Value attribute, else
    // the element text.
    QString old;
    if (!element->GetAttribute(kValue).isEmpty()) {
        old = element->GetAttribute(kValue);
        element->SetAttribute(kValue, text);
    } else {
        old = element->Value();
        element->SetValue(text);
    }
    // The mark is set only on a real change ("3" to "5"), and it is never cleared here, so setting
    // back an old value keeps an earlier mark.
    if (old != text)
        element->SetAttribute(kChanged, kTrue);
}

void TQuilOptionsDlg::SetOption(const QString &assignment)
{
    // The value is everything after the first '=', so "Path=a=b" sets Path to "a=b"; text without
    // '=' is ignored.
    const qsizetype eq = assignment.indexOf(u'=');
    if (eq < 0)
        return;
    // create is false here: a name with neither value nor definition does nothing, and a name with
    // only a definition has the definition element itself written.
    SetValue(FromName(assignment.left(eq), false), assignment.mid(eq + 1));
}

bool TQuilOptionsDlg::getValueChanged(const QString &name)
{
    // create is true, so asking about an option that has no value yet adds one to the value tree;
    // only the exact text "True" counts.
    return FromName(name, true)->GetAttribute(kChanged) == kTrue;
}

void TQuilOptionsDlg::SetValueChanged(const QString &name, bool flag)
{
    TXMLElement *value = FromName(name, true);
    if (flag)
        value->SetAttribute(kChanged, kTrue);
    else
        value->clearAttribute(kChanged);
}

// The mark is read with BooleanFromValue, so a loaded file's "1" or "y" counts here, unlike
// getValueChanged, which needs exactly "True".
std::vector<TXMLElement *> TQuilOptionsDlg::Changes() const
{
    std::vector<TXMLElement *> options, changed;
    OptionsFromXML(xmlVal.get(), options);
    for (TXMLElement *e : options)
        if (BooleanFromValue(e->GetAttribute(kChanged)))
            changed.push_back(e);
    return changed;
}

void TQuilOptionsDlg::HidePage(const QString &page, bool hide)
{
    // Pages are found in the definitions, and the Hidden mark is kept there.
    if (TXMLElement *p = PageFromXML(xmlDef.get(), page)) {
        if (hide)
            p->SetAttribute(QStringLiteral("Hidden"), kTrue);
        else
            p->clearAttribute(QStringLiteral("Hidden"));
    }
}

void TQuilOptionsDlg::ResetDefaults()
{
    std::vector<TXMLElement *> definitions;
    OptionsFromXML(xmlDef.get(), definitions);
    // Only options that already have a value element are reset; going through SetValue marks those
    // that differed, so the next Save writes them, or removes them from the store.
    for (const TXMLElement *def : definitions)
        if (TXMLElement *value = valueFromName(def->GetAttribute(kName)))
            SetValue(value, ValueFromElement(def));
}

void TQuilOptionsDlg::Callback(const QString &command, QWidget *dialog)
{
    // Without onCallback the command is dropped.
    if (onCallback)
        onCallback(command, dialog, *this);
}

// ---- Limits ----

void TQuilOptionsDlg::ApplyLimits(TXMLElement *tree)
{
    // A null tree means the definitions.
    ApplyLimitsTo(tree ? tree : xmlDef.get(), xmlVal.get());
}

void TQuilOptionsDlg::ApplyLimitsTo(TXMLElement *definitions, TXMLElement *values)
{
    std::vector<TXMLElement *> options;
    OptionsFromXML(definitions, options);
    for (const TXMLElement *def : options) {
        const bool hasMax = def->hasAttribute(QStringLiteral("Max"));
        const bool hasMin = def->hasAttribute(QStringLiteral("Min"));
        // Limits are integers compared through IntegerFromValue, so a non-numeric value counts as
        // 0 and is raised to a positive Min.
        if (!hasMax && !hasMin)
            continue;
        TXMLElement *value = fromNameXML(values, def->GetAttribute(kName));
        if (!value)
            continue;
        // The value may sit in the Value attribute (a hand-edited file) or in the text: the limit
        // is read from and written to the form that holds it, as every reader takes it.
        const bool inAttribute = !value->GetAttribute(kValue).isEmpty();
        auto store = [&](int limit) {
            if (inAttribute)
                value->SetAttribute(kValue, ValueFromInteger(limit));
            else
                value->SetValue(ValueFromInteger(limit));
        };
        int limit;
        if (hasMax) {
            // An unparsable Max sets no upper bound.
            if (!ParseInteger(def->GetAttribute(QStringLiteral("Max")), limit))
                limit = INT_MAX;
            if (IntegerFromValue(ValueFromElement(value)) > limit)
                store(limit);
        }
        // Min is checked after Max and wins when they conflict: with Min=10, Max=5 and value 7,
        // Max stores 5 and Min then stores 10.
        if (hasMin) {
            if (!ParseInteger(def->GetAttribute(QStringLiteral("Min")), limit))
                limit = INT_MIN + 1;
            if (IntegerFromValue(ValueFromElement(value)) < limit)
                store(limit);
        }
    }
}

// ---- Loading and saving ----

QString TQuilOptionsDlg::QuarantineFile(const QString &why)
{
    // A non-empty result is the name the file was kept under; otherwise the name goes into
    // fProtectedFile, which SaveXMLFile refuses to write.
    const QString bad = KeepAsBadFile(fFilename);
    if (!bad.isEmpty())
        return why + QStringLiteral("; it was kept as \"") + bad + QStringLiteral("\"");
    fProtectedFile = fFilename;
    return why + QStringLiteral("; it could not be renamed and will not be written over");
}

bool TQuilOptionsDlg::LoadFrom(TOptionSaveLocation location, TXMLElement *values)
{
    fLastError.clear();
    // oslUnset means the default location; the chosen place is remembered for Save.
    fLoadedFrom = location == oslUnset ? fDefaultLoadFrom : location;
    TXMLElement *tree = values ? values : xmlVal.get();
    bool ok = true;
    // All value elements are replaced by one Option per stored name; bool settings become "True"
    // or empty text, and others their string form. Without rc nothing is read, but limits still
    // apply and the result is true.
    if (fLoadedFrom == oslRegistry && rc) {
        tree->ClearElements();
        for (const QString &name : rc->ValueNames()) {
            if (name.isEmpty())
                continue;
            const QVariant stored = rc->GetSetting(name);
            TXMLElement *option = tree->NewElement(kOption);
            option->SetAttribute(kName, name);
            if (stored.typeId() == QMetaType::Bool)
                option->SetValue(ValueFromBoolean(stored.toBool()));
            else
                option->SetValue(stored.toString());
        }
    } else if (fLoadedFrom == oslXMLFile && !fFilename.isEmpty() && QFileInfo::exists(fFilename)) {
        // An empty file name or a missing file leaves the tree untouched and returns true.
        QString text;
        auto parsed = std::make_unique<TXMLElement>();
        QString error;
        if (!ReadTextFile(fFilename, text)) {
            error = QStringLiteral("The option values file \"") + fFilename + QStringLiteral("\" cannot be read");
        } else {
            try {
                parsed->XMLFromString(text);
                // A parsed root without a name counts as an empty file.
                if (parsed->Name().isEmpty())
                    error = QStringLiteral("The option values file \"") + fFilename + QStringLiteral("\" is empty");
            } catch (const EXMLError &e) {
                error = QStringLiteral("The option values file \"") + fFilename +
                        QStringLiteral("\" is damaged (") + e.message() + QStringLiteral(")");
            }
        }
        // Cleared on error too, so after a damaged file every option reads its default.
        tree->ClearElements();
        if (error.isEmpty()) {
            // Children are moved, not copied, from the parsed root; the parsed root's own
            // attributes are dropped.
            while (parsed->ElementCount() > 0) {
                TXMLElement *child = parsed->GetElement(0);
                parsed->RemoveElement(child);
                tree->AddElement(child);
            }
            // A good read of the protected file lifts its protection.
            if (fProtectedFile == fFilename)
                fProtectedFile.clear();
        } else {
            fLastError = QuarantineFile(error);
            WriteLog(fLastError);
            ok = false;
        }
    }
    // Limits apply after every load, including when nothing was read.
    ApplyLimitsTo(xmlDef.get(), tree);
    return ok;
}

void TQuilOptionsDlg::ClearChangedMarks(TXMLElement *tree)
{
    std::vector<TXMLElement *> options;
    OptionsFromXML(tree, options);
    for (TXMLElement *e : options)
        e->clearAttribute(kChanged);
}

bool TQuilOptionsDlg::Save(TXMLElement *values)
{
    // Without a load, the default place is used and remembered.
    if (fLoadedFrom == oslUnset)
        fLoadedFrom = fDefaultLoadFrom;
    fLastError.clear();
    TXMLElement *tree = values ? values : xmlVal.get();
    switch (fLoadedFrom) {
    case oslRegistry:
        return SaveRegistry(tree);
    case oslXMLFile:
        return SaveXMLFile(tree);
    case oslUnset:
        break;
    }
    // Reached when neither a load nor the default chose a place.
    fLastError = QStringLiteral("No place to save the options was chosen");
    return false;
}

bool TQuilOptionsDlg::SaveAs(TOptionSaveLocation location, TXMLElement *values)
{
    // The new place also holds for later calls to Save.
    fLoadedFrom = location;
    return Save(values);
}

bool TQuilOptionsDlg::SaveRegistry(TXMLElement *tree)
{
    if (!rc) {
        fLastError = QStringLiteral("The options have no settings store to be saved in");
        return false;
    }
    if (rc->WriteLocation() == wlReadOnly) {
        fLastError = QStringLiteral("The settings store cannot be written; the options were not saved");
        WriteLog(fLastError);
        return false;
    }
    static const QStringList kStringTypes = {QStringLiteral("TEXT"),        QStringLiteral("COMBOBOX"),
                                             QStringLiteral("LABEL"),       QStringLiteral("RADIOBUTTON"),
                                             QStringLiteral("RADIOGROUP"),  QStringLiteral("CHECKBOXS")};
    std::vector<TXMLElement *> options;
    OptionsFromXML(tree, options);
    for (const TXMLElement *option : options) {
        // Only marked options are written.
        if (!BooleanFromValue(option->GetAttribute(kChanged)))
            continue;
        const QString name = option->GetAttribute(kName);
        const QString value = ValueFromElement(option);
        const TXMLElement *def = defaultFromName(name);
        if (def) {
            // A value equal to its default is removed from the store rather than written, so the
            // next load falls back to the definition.
            if (value == ValueFromElement(def)) {
                rc->DeleteValue(name);
                continue;
            }
            const QString type = AsciiUpperText(def->GetAttribute(QStringLiteral("Type")));
            // An option of any other Type is not written, but its mark is still cleared below.
            if (kStringTypes.contains(type))
                rc->SetString(name, value);
            else if (type == u"UPDOWN" || type == u"TRACKBAR")
                rc->SetInteger(name, IntegerFromValue(value));
            else if (type == u"CHECKBOX")
                rc->SetTruth(name, BooleanFromValue(value));
            continue;
        }
        // Not defined (a setting of the main form kept under the same key): keep the stored type.
        if (!rc->ValueExists(name)) {
            // A name absent from the store is written as a string.
            rc->SetString(name, value);
            continue;
        }
        // An existing setting keeps its stored type: bool, any integer width, or string.
        const QVariant stored = rc->GetSetting(name);
        if (stored.typeId() == QMetaType::Bool)
            rc->SetTruth(name, BooleanFromValue(value));
        else if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::UInt ||
                 stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::ULongLong)
            rc->SetInteger(name, IntegerFromValue(value));
        else
            rc->SetString(name, value);
    }
    ClearChangedMarks(tree);
    return true;
}

bool TQuilOptionsDlg::SaveXMLFile(TXMLElement *tree)
{
    if (fFilename.isEmpty()) {
        fLastError = QStringLiteral("No file was named for the option values");
        return false;
    }
    if (fProtectedFile == fFilename) {
        fLastError = QStringLiteral("The option values file \"") + fFilename +
                     QStringLiteral("\" could not be read and is not written over");
        return false;
    }
    // The marks mean "changed since the last load or save": a saved file holds none.
    const std::unique_ptr<TXMLElement> clean = tree->Clone();
    ClearChangedMarks(clean.get());
    QStringList lines;
    clean->AsStrings(lines);
    QByteArray bytes;
    // Each line, the last included, is written as UTF-8 followed by CR LF.
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    TSaveFile file(fFilename);
    // The save counts only when open, a full write and Commit all succeed; Reason supplies the
    // cause for the error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.Commit()) {
        fLastError = QStringLiteral("The option values could not be written to \"") + fFilename +
                     QStringLiteral("\": ") + file.Reason();
        WriteLog(fLastError);
        return false;
    }
    ClearChangedMarks(tree);
    return true;
}

// ---- The dialog ----

bool TQuilOptionsDlg::Execute()
{
    // The instance's own factory comes first, then the shared one; a missing factory or a null
    // dialog is logged and returns false.
    const TOptionDialogFactory &factory = fDialogFactory ? fDialogFactory : DefaultDialogFactory();
    std::unique_ptr<IOptionDialog> dialog = factory ? factory(*this) : nullptr;
    if (!dialog) {
        WriteLog(QStringLiteral("The options dialog is not available"));
        return false;
    }
    dialog->SetShowDebugHints(fShowDebugHints);
    // The size is applied only when the product reaches 500: 25 x 20 passes, while 0 x 600 is
    // ignored.
    if (fDefaultWidth * fDefaultHeight >= 500)
        dialog->SetInitialSize(fDefaultWidth, fDefaultHeight);

    // The copy taken before the dialog serves both to restore on cancel and to drop marks
    // afterwards.
    const std::unique_ptr<TXMLElement> copy = xmlVal->Clone();
    const bool ok = dialog->ShowModal();
    if (ok) {
        // A value changed and changed back is not saved.
        std::vector<TXMLElement *> options;
        OptionsFromXML(xmlVal.get(), options);
        for (TXMLElement *option : options) {
            if (option->GetAttribute(kChanged) != kTrue)
                continue;
            const TXMLElement *before = fromNameXML(copy.get(), option->GetAttribute(kName));
            // Example: Width was "3" and unmarked, the user set 5 and then 3 again; it ends marked
            // but equal to the copy, so its mark is removed. Options marked before the dialog keep
            // their marks.
            if (before && before->GetAttribute(kChanged) != kTrue && ValueFromElement(before) == ValueFromElement(option))
                option->clearAttribute(kChanged);
        }
    } else {
        // On cancel the root's attributes, text and children are restored from the copy, the
        // children moved one by one.
        xmlVal->ClearElements();
        xmlVal->Attributes() = copy->Attributes();
        xmlVal->SetValue(copy->Value());
        while (copy->ElementCount() > 0) {
            TXMLElement *child = copy->GetElement(0);
            copy->RemoveElement(child);
            xmlVal->AddElement(child);
        }
    }
    dialog.reset();
    return ok;
}
