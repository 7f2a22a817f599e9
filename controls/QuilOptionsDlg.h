#pragma once
// The option model: every user option of the program, read and written by name.
//
// Three trees: the definitions (which options exist, their pages, controls, defaults and layout),
// the values (what the user changed, each marked Changed="True" until saved) and, on demand, the
// defaults alone. Values are stored as named values of the settings store (TRegConfig) or in an
// XML file. The options dialog is shown by Execute through an injectable dialog, so the model
// works (and is tested) without one.
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

class QWidget;
class TRegConfig;
class TXMLElement;
class TQuilOptionsDlg;

enum TOptionSaveLocation { oslUnset, oslRegistry, oslXMLFile };

// The owner's command handler: the command text, the dialog form (none for commands raised
// outside a user action) and the model.
using TOptionCallback = std::function<void(const QString &command, QWidget *dialog, TQuilOptionsDlg &options)>;

// What Execute needs of the options dialog. The dialog unit registers a factory that makes the
// real one; tests give their own.
class IOptionDialog {
public:
    virtual ~IOptionDialog() = default;
    virtual void SetShowDebugHints(bool on) = 0;
    // The initial size; a stored window place may override it when the dialog shows.
    virtual void SetInitialSize(int width, int height) = 0;
    // Shows the dialog modally; true when it was closed with OK.
    virtual bool ShowModal() = 0;
};
using TOptionDialogFactory = std::function<std::unique_ptr<IOptionDialog>(TQuilOptionsDlg &owner)>;

class TQuilOptionsDlg : public QObject {
public:
    explicit TQuilOptionsDlg(QObject *owner = nullptr);
    ~TQuilOptionsDlg() override;

    // ---- Properties ----
    QString Filename() const { return fFilename; }
    void SetFilename(const QString &fileName) { fFilename = fileName; }
    TOptionSaveLocation defaultLoadFrom() const { return fDefaultLoadFrom; }
    void SetDefaultLoadFrom(TOptionSaveLocation location) { fDefaultLoadFrom = location; }
    TOptionSaveLocation LoadedFrom() const { return fLoadedFrom; }
    TRegConfig *RegConfig() const { return rc; }
    void SetRegConfig(TRegConfig *regConfig) { rc = regConfig; }
    // The definitions: the owner parses the definitions document into this element.
    TXMLElement *xmlDefinition() const { return xmlDef.get(); }
    TXMLElement *xmlValues() const { return xmlVal.get(); }
    // Root "Options" with Defaults="True": a copy of every defined option keeping only its Name,
    // its Value attribute and its text. Built on first use; the product configuration may change it.
    TXMLElement *xmlDefaults();
    TOptionCallback CallBack() const { return onCallback; }
    void SetCallBack(TOptionCallback callback) { onCallback = std::move(callback); }
    QWidget *ImagePanel() const { return ip; }
    void SetImagePanel(QWidget *panel) { ip = panel; }
    int defaultWidth() const { return fDefaultWidth; }
    void SetDefaultWidth(int width) { fDefaultWidth = width; }
    int defaultHeight() const { return fDefaultHeight; }
    void SetDefaultHeight(int height) { fDefaultHeight = height; }
    bool ShowDebugHints() const { return fShowDebugHints; }
    void SetShowDebugHints(bool on) { fShowDebugHints = on; }
    // The dialog Execute shows; without one, the factory the dialog unit registered.
    void SetDialogFactory(TOptionDialogFactory factory) { fDialogFactory = std::move(factory); }
    static void SetDefaultDialogFactory(TOptionDialogFactory factory);

    // ---- Typed access by name ----
    // False, 0 and "" for a name that no option has.
    bool GetBooleanValue(const QString &name);
    int GetIntgerValue(const QString &name);
    QString GetStringValue(const QString &name);
    // These make a value element for any name.
    void SetBooleanValue(const QString &name, bool flag);
    void SetIntgerValue(const QString &name, int number);
    void SetStringValue(const QString &name, const QString &text);
    // Writes to the Value attribute when it is non-empty, else to the element text; marks the
    // element Changed="True" when the text differs.
    static void SetValue(TXMLElement *element, const QString &text);
    // "name=value" (split at the first "="): sets the value element, else the definition element,
    // creating nothing. A definition set this way changes the default for this run only.
    void SetOption(const QString &assignment);

    static bool BooleanFromValue(const QString &text);
    static QString ValueFromBoolean(bool flag);
    static int IntegerFromValue(const QString &text);
    static QString ValueFromInteger(int number);
    static QString ValueFromElement(const TXMLElement *element);

    // The value element; when missing: with create, a new one holding the default (not marked
    // changed); otherwise the definition element (or none).
    TXMLElement *FromName(const QString &name, bool create);
    TXMLElement *valueFromName(const QString &name) const;
    TXMLElement *defaultFromName(const QString &name) const;
    // The first Option element of that Name, depth first, not looking inside Option elements.
    static TXMLElement *fromNameXML(const TXMLElement *tree, const QString &name);
    static void OptionsFromXML(const TXMLElement *tree, std::vector<TXMLElement *> &list);
    static TXMLElement *PageFromXML(TXMLElement *tree, const QString &page);

    bool getValueChanged(const QString &name);
    void SetValueChanged(const QString &name, bool flag);
    // The value elements marked changed (the list is the caller's; the elements stay the tree's).
    std::vector<TXMLElement *> Changes() const;
    void HidePage(const QString &page, bool hide);
    // Every option with a value element gets its default back (marked changed when it differed).
    void ResetDefaults();

    // ---- Storage ----
    // Loading from the registry replaces the values with every value of the settings key; from
    // an XML file with the file's options (a missing file loads nothing). A file that cannot be
    // read or parsed loads nothing, is renamed "<file>.bad" and false is returned (LastError says
    // why); it is never overwritten. Limits are applied afterwards in every case.
    bool LoadFrom(TOptionSaveLocation location = oslUnset, TXMLElement *values = nullptr);
    // Stores the changed options and clears their marks. When nothing could be stored (no
    // settings store, a read-only store, a file that cannot be written) false is returned, the
    // marks stay and LastError says why.
    bool Save(TXMLElement *values = nullptr);
    bool SaveAs(TOptionSaveLocation location, TXMLElement *values = nullptr);
    QString LastError() const { return fLastError; }
    // Lowers stored values above an option's Max to it and raises those below its Min.
    void ApplyLimits(TXMLElement *tree = nullptr);

    // Shows the dialog. OK keeps the changes (a value changed and changed back is no longer marked);
    // Cancel restores every value, including those command handlers changed meanwhile. Commands
    // already sent to the owner are not undone. The caller saves.
    bool Execute();

    // Sends a command to the owner's handler, when one is set.
    void Callback(const QString &command, QWidget *dialog);

private:
    void ApplyLimitsTo(TXMLElement *definitions, TXMLElement *values);
    bool SaveRegistry(TXMLElement *tree);
    bool SaveXMLFile(TXMLElement *tree);
    static void ClearChangedMarks(TXMLElement *tree);
    QString QuarantineFile(const QString &why);

    QString fFilename;
    TOptionSaveLocation fDefaultLoadFrom = oslUnset;
    TOptionSaveLocation fLoadedFrom = oslUnset;
    TRegConfig *rc = nullptr;
    std::unique_ptr<TXMLElement> xmlDef;
    std::unique_ptr<TXMLElement> xmlVal;
    std::unique_ptr<TXMLElement> fxmlDefaults;
    TOptionCallback onCallback;
    QWidget *ip = nullptr;
    int fDefaultWidth = 0;
    int fDefaultHeight = 0;
    bool fShowDebugHints = false;
    TOptionDialogFactory fDialogFactory;
    QString fLastError;
    // A values file that could not be read nor moved aside: never written over.
    QString fProtectedFile;
};
