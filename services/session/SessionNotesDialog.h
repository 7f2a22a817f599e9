#pragma once
// The session notes window: the notes the content provides for one item (read-only) beside the
// user's replacement notes and title, which session reports use instead. Modal (OK, Cancel) or
// modeless (stays beside the main window and saves by itself 3 s after the first change not
// handed over yet, also while typing goes on).
//
// Owner: the caller makes one and keeps it, fills it for an item (SetNotes, SetTitle, the public
// fields, ReShow) and receives the results through callback; the window stores nothing itself.
// GUI thread only; the auto-save is a TTickTimer (tests inject their own).
//
// Notes are RTF, written only when they are handed over: hasChanged is the title against its undo
// copy and the notes box's modification state (loading clears it); blank notes are handed over as
// none. The boxes are the program's rich-text boxes (RichEditBox.h): pictures in them are kept
// decoded at the size shown and load only through the guarded loader; a pasted picture stands in
// a paragraph of its own; one that does not decode within the notes' limits is left out and the
// user is told why.
//
// The geometry is Qt layouts (two equal columns, or one), not shifted anchored controls.
#include <functional>
#include <memory>

#include <QList>
#include <QPointer>
#include <QString>

#include "FramelessDialog.h"
#include "QuilTimer.h"

class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QWheelEvent;
class TQuilPanel;
class TRegConfig;
class TTickTimer;
class TXlate;
class TXMLElement;
class TfSessionNotes;

// The result callback: the form and a modal result (OK 1, Cancel 2, Yes 6, Close 8); its answer is
// the result the form takes (Cancel closes a modeless window).
using TMRCallback = std::function<int(TfSessionNotes &form, int result)>;
// A wheel turn outside the window's client area (the main form scrolls its panes); true: handled.
using TOnWMMouseWheel = std::function<bool(QWheelEvent *event)>;

class TfSessionNotes : public TFramelessDialog {
    Q_OBJECT
public:
    static constexpr int kAutoSaveMs = 3000;

    // timer: the auto-save timer (none: a real one).
    explicit TfSessionNotes(QWidget *owner = nullptr, std::unique_ptr<TTickTimer> timer = {});
    ~TfSessionNotes() override;

    // ---- Parts ----
    TQuilPanel *bpSessionTitle = nullptr;
    QLabel *lTitle = nullptr;
    QWidget *sDivider = nullptr;
    QLabel *lNoteTitle = nullptr;
    QLabel *lDefaultNotesHeading = nullptr;
    QLabel *lReplacementNotesHeading = nullptr;
    QTextEdit *reDefaultNotes = nullptr;
    QTextEdit *reSessionNotes = nullptr;
    QLineEdit *eCustomTitle = nullptr;
    QPushButton *bDuplicate = nullptr;
    QPushButton *bCancel = nullptr;
    QPushButton *bUndo = nullptr;
    QPushButton *bOK = nullptr;
    QAction *aOK = nullptr;
    QAction *aCancel = nullptr;
    QAction *aUndo = nullptr;
    QAction *aApply = nullptr;
    QAction *aClose = nullptr;
    QAction *aDuplicate = nullptr;
    QAction *acUndo = nullptr;
    QAction *acCut = nullptr;
    QAction *acPaste = nullptr;
    QAction *acCopy = nullptr;
    QAction *acDelete = nullptr;
    QAction *acSelectAll = nullptr;
    QMenu *pmContext = nullptr;
    TTickTimer *tAutoSave = nullptr;

    // ---- Fields ----
    QString undoTitle;
    QString undoNotes;
    QString liveNotes;
    QString liveTitle;
    bool quiesceChanges = false;
    bool fHandedOver = false; // edits of this element were handed over while the window stayed
    // Set by the caller:
    TOnWMMouseWheel fOnWMMouseWheel;
    TXlate *Xlator = nullptr;
    TRegConfig *rc = nullptr;      // where a modeless window keeps its place
    QString DefaultNotes;          // what the content provides
    QString DefaultTitle;
    TXMLElement *subjectXML = nullptr; // the item's elements, kept for the caller
    TXMLElement *userXML = nullptr;
    bool Modeless = false;
    TMRCallback callback;
    // Tells the user why pasted pictures were left out (one sentence a line); none: a message box.
    std::function<void(const QString &text)> ShowPictureRefusal;

    void SetNotes(const QString &text);
    void SetTitle(const QString &text);
    // Sets the window up for its mode; run before showing and whenever a visible window is refilled.
    void ReShow();
    // Whether the title or the notes differ from the undo copies.
    bool hasChanged() const;
    // Whether the owner must be handed the edits: they changed, or some were handed over already
    // (an auto-save), so that what the boxes show now may differ from what the owner holds
    // although it equals the undo copies (typing undone with Ctrl+Z or the Undo button).
    bool HasEditsToHandOver() const { return fHandedOver || hasChanged(); }
    // Accepts the edit; sender aOK gives OK, none (the timer, the caller) Yes.
    void aOKExecute(QObject *sender);
    void aCancelExecute();
    void aCloseExecute();
    void aUndoExecute();
    void aDuplicateExecute();
    void tAutoSaveTimer();
    void FieldChange();
    void bpSessionTitleResize();
    // liveNotes and liveTitle from the edits (steps of accepting before the callback); sender as
    // for aOKExecute.
    void TakeEdits(QObject *sender);

    // Shown modally: the modal result the callback gave.
    int ShowModal();
    // The program closes: what was typed is handed over as the auto-save does (the close's own
    // save writes it), then a modal wait ends and the window hides.
    void CloseForShutdown() override;
    // Shown beside the main window (FormShow runs).
    void ShowModeless();
    // The rich edit the context commands act on: the focused one, else the one whose menu opened;
    // none when neither.
    QTextEdit *ActiveRichEdit() const;
    // Enables the context commands for a rich edit (as when its menu opens).
    void UpdateContextActions(QTextEdit *box);
    bool TwoColumns() const { return !DefaultNotes.isEmpty(); }
    QList<QAction *> NotesActions() const { return fActions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormShow();
    void SetActionsEnabled(bool on);
    void Finish(int result, bool closeModeless);
    void ContextCommand(void (QTextEdit::*command)());

    void ArrangeColumns(bool two);

    QPointer<QWidget> fOwner;
    QGridLayout *fGrid = nullptr;
    QHBoxLayout *fHeader = nullptr;
    std::unique_ptr<TTickTimer> fTimer;
    QList<QAction *> fActions;
    QPointer<QTextEdit> fMenuBox;
    QAction *fOkRuns = nullptr;     // what the OK button runs (aOK or aClose)
    QAction *fCancelRuns = nullptr; // what the Cancel button runs (aCancel or aClose)
    bool fShowing = false;
};
