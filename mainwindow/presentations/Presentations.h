#pragma once
// Presentations: the user's presentation list kept in order (unique names, one blank at the end),
// the row commands on it (delete, duplicate, export one or all, import, import and append), the
// in-place edit of a presentation's name, and the presentation files (PresentationFiles.h).
//
// Owner: the main form; GUI thread. The commands are the handlers of the form's actions; the
// control that fired one is the action list's ActionComponent. File dialogs and message boxes go
// through Chooser and MessageDlg, so tests answer them. Every element removed from the user's
// data here is freed only after TfPlendo::ForgetElement.
//
// Units: Presentations.cpp (the commands), PresentationRename.cpp (the in-place edit),
// PresentationNames.cpp and PresentationFiles.cpp (no widgets).
#include <array>
#include <functional>
#include <memory>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;
class TfPlendo;
class TUserData;
class TXMLElement;

// The four file dialogs of the commands: the new-style and the classic save dialog of an export,
// the new-style and the classic open dialog of an import.
enum TPresentationDialog { fsdExportSequence, sdExportSequence, fodImportSequence, odImportSequence };

struct TPresentationDialogSpec {
    const char *name;
    QString title;
    QString fileNameLabel; // empty: the dialog's own
    QString okLabel;       // empty: the dialog's own
    QString defaultSuffix;
    QStringList filters; // as Qt takes them: "Presentation File (*.qfs)"
    bool save;
};
const TPresentationDialogSpec &PresentationDialogSpec(TPresentationDialog dialog);

// Asks for a file with one of the dialogs, starting in folder with fileName filled in; the chosen
// file, or empty when cancelled.
using TPresentationChooser =
    std::function<QString(TPresentationDialog dialog, const QString &folder, const QString &fileName)>;
// A modal message box (QuilMessageDlg's arguments); returns the modal result.
using TPresentationMessage = std::function<int(const QString &text, const QString &caption, int buttons, int mode,
                                               QWidget *anchor, const QStringList &args)>;

class TPresentations {
public:
    // Binds the commands' actions of the form's action list.
    explicit TPresentations(TfPlendo &form);
    ~TPresentations();
    TPresentations(const TPresentations &) = delete;
    TPresentations &operator=(const TPresentations &) = delete;

    QString currentSequenceName;
    bool forceRefreshSequences = false;
    bool forceRefreshAlbums = false;
    // Set while a name is edited in place (and by a double click on any row caption): no drag.
    bool DragForbidden = false;

    // Steps of other areas; each logs its seam until the form binds it.
    std::function<void(bool scrollToCurrent)> RefreshSequences;
    std::function<void(QWidget *row, TXMLElement *scrollTo)> SetActiveSequencePanel;
    // The album branch of a delete (E is an album).
    std::function<void(TXMLElement *album, QWidget *control)> DeleteAlbum;

    // Empty: Qt's own file dialog (prepared by the form's file dialog mode) and QuilMessageDlg.
    TPresentationChooser Chooser;
    TPresentationMessage MessageDlg;

    // ---- The list ----
    void CheckBlankSequence(TXMLElement *xmlS, const QString &tag);

    // ---- Commands ----
    // For an action the control that fired it, for a control itself, else none.
    QWidget *ControlFromActionSender(QObject *Sender) const;
    void aDeleteGroupExecute(QObject *Sender);
    void aDuplicateSequenceExecute(QObject *Sender);
    void aExportSequenceExecute(QObject *Sender);
    void aExportSequencesExecute(QObject *Sender);
    // Sender: an action, or a loaded list element (import and append hands list files over so;
    // a failure is then thrown back to the caller as EXMLError).
    void aImportSequencesExecute(QObject *Sender, TXMLElement *loaded = nullptr);
    void aAppendSequenceExecute(QObject *Sender);

    // ---- Rename in place ----
    // A double click on a row's caption label.
    void lCaptionDblClick(QLabel *label);
    // Ends a running edit: taken when Sender is given, dropped when it is none.
    void EndInPlaceEdit(QObject *Sender);
    void SetInPlaceAttribute(QLabel *aLabel);
    // The memo (made on first use) and the label it edits (none when no edit runs).
    QPlainTextEdit *mInPlace();
    QLabel *InPlaceLabel() const { return fInPlaceLabel; }
    bool Editing() const;

private:
    class TInPlaceFilter;
    TfPlendo &fForm;
    QPointer<QPlainTextEdit> fInPlace;
    QPointer<QLabel> fInPlaceLabel;
    std::unique_ptr<QObject> fFilter; // a TInPlaceFilter
    bool fEditing = false;
    bool fSkipRelease = false;
    std::array<QString, 4> fDialogFolder;

    TUserData *Data() const;
    TXMLElement *RowElement(QObject *Sender, QWidget **control) const;
    QString Choose(TPresentationDialog dialog, const QString &fileName);
    TPresentationDialog ExportDialog() const;
    int Message(const QString &text, const QString &caption, int buttons, int mode, QWidget *anchor,
                const QStringList &args = {});
    void Free(TXMLElement *element);
    bool ExportTo(const TXMLElement &element, const QString &fileName);
    // The form's hidden rule, which every export asks; the user is told what it left out.
    std::function<bool(const TXMLElement *picture)> HiddenRule() const;
    void TellHiddenLeftOut(int leftOut);
    TXMLElement *FirstGroupOfVisiblePane() const;
    QWidget *SequenceRow(const TXMLElement *element) const;
    bool InPlaceEvent(QObject *watched, QEvent *e);
    void StartInPlace(QLabel *label);
    void InstallInPlaceFilter();
};
