/*
 * Runs the dialog that edits an item's session notes and custom title. In two columns it shows the
 * provided notes read-only beside the user's replacement notes; in one column it shows the
 * replacement notes alone. The caller sets the undo copies with SetNotes and SetTitle, then calls
 * ShowModal or ShowModeless. FormShow and ReShow pick the button actions and load the boxes
 * through aUndoExecute. OK, Apply, Close, the auto-save timer and shutdown hand the edits over
 * through TakeEdits into liveNotes and liveTitle, ask callback for the result, and Finish ends the
 * modal wait. quiesceChanges silences FieldChange while boxes are loaded, and fShowing gates the
 * actions while the window is hidden.
 */
#include "SessionNotesDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "GeneralLog.h"
#include "QuilMessageBox.h"
#include "QuilPanel.h"
#include "QuilTimer.h"
#include "RichEditBox.h"
#include "RichText.h"
#include "SessionDialogLook.h"
#include "WindowPlaces.h"
#include "XLate.h"

namespace {

// Used for the panel's side margins, and twice over as the gap between the two columns.
constexpr int kMargin = 8;

// The owner parents the action, so Qt deletes it with the dialog.
QAction *MakeAction(QObject *owner, const char *name, const QString &text)
{
    auto *a = new QAction(text, owner);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Every rich edit is a TRichEditBox made here; the static_casts to TRichEditBox elsewhere rely on
// that. A custom context menu policy makes the box emit customContextMenuRequested, which pops up
// the dialog's pmContext.
QTextEdit *MakeRichEdit(QWidget *parent, const char *name, const QString &hint)
{
    auto *e = new TRichEditBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setToolTip(hint);
    e->setAcceptRichText(true);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both columns share the width equally, whatever the texts in them.
    e->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    return e;
}

// Italic on a copy of the label's font; the light text colour from MakeSessionDialogLabel is kept.
QLabel *Heading(QWidget *parent, const char *name, const QString &text)
{
    QLabel *l = MakeSessionDialogLabel(parent, QString::fromLatin1(name), text);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

// The notes show from their start, whatever the box showed before.
void ShowFromTheStart(QTextEdit *box)
{
    // The cursor goes to the start first, then both scroll bars are reset, so a long first line
    // scrolled sideways also shows from its left edge.
    box->moveCursor(QTextCursor::Start);
    box->horizontalScrollBar()->setValue(0);
    box->verticalScrollBar()->setValue(0);
}

// Loading is no change: the document's modification state tells the user's edits.
void LoadRtf(QTextEdit *box, const QString &rtf)
{
    // Valid only for boxes made by MakeRichEdit.
    static_cast<TRichEditBox *>(box)->LoadRtf(rtf);
}

} // namespace

// A timer passed in replaces the default TQtTickTimer; the dialog owns it either way.
TfSessionNotes::TfSessionNotes(QWidget *owner, std::unique_ptr<TTickTimer> timer)
    : TFramelessDialog(owner), fOwner(owner), fTimer(timer ? std::move(timer) : std::make_unique<TQtTickTimer>())
{
    setObjectName(QStringLiteral("fSessionNotes"));
    setWindowTitle(QStringLiteral("Plendo Session Notes"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    resize(640, 400);
    // tAutoSave only aliases the timer owned by fTimer. Its tick calls back into this dialog,
    // which is why the destructor clears OnTick.
    tAutoSave = fTimer.get();
    tAutoSave->OnTick = [this] { tAutoSaveTimer(); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bpSessionTitle = MakeSessionDialogPanel(this, QStringLiteral("bpSessionTitle"));
    outer->addWidget(bpSessionTitle);
    auto *column = new QVBoxLayout(bpSessionTitle);
    column->setContentsMargins(kMargin, 6, kMargin, 6);
    column->setSpacing(5);

    fHeader = new QHBoxLayout;
    // lNoteTitle is not placed here: ArrangeColumns puts it in the grid or in the header,
    // depending on the column count.
    lTitle = MakeSessionDialogTitle(bpSessionTitle, QStringLiteral("lTitle"), QStringLiteral("Plendo Session Notes: "));
    lNoteTitle = MakeSessionDialogLabel(bpSessionTitle, QStringLiteral("lNoteTitle"), QString());
    QFont bold = lNoteTitle->font();
    bold.setBold(true);
    lNoteTitle->setFont(bold);
    fHeader->addWidget(lTitle);
    fHeader->addStretch(1);
    column->addLayout(fHeader);
    sDivider = MakeSessionDialogBar(bpSessionTitle, QStringLiteral("sDivider"), 4);
    column->addWidget(sDivider);

    lDefaultNotesHeading = Heading(bpSessionTitle, "lDefaultNotesHeading", QStringLiteral("Plendo-provided notes"));
    lReplacementNotesHeading = Heading(bpSessionTitle, "lReplacementNotesHeading", QStringLiteral("Your replacement notes"));
    reDefaultNotes = MakeRichEdit(bpSessionTitle, "reDefaultNotes", QStringLiteral("Plendo default notes for this item"));
    reDefaultNotes->setReadOnly(true);
    reSessionNotes = MakeRichEdit(bpSessionTitle, "reSessionNotes", QStringLiteral("Use your own notes for this item"));
    reSessionNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Refused pastes are logged one reason per line. They are shown by the ShowPictureRefusal hook
    // when one is set, else in a message box that passes the text as the argument of a bare "%1"
    // format rather than as the format itself.
    static_cast<TRichEditBox *>(reSessionNotes)->OnRefused = [this](const QStringList &reasons) {
        const QString text = reasons.join(u'\n');
        WriteLog(QStringLiteral("Session notes: ") + text);
        if (ShowPictureRefusal)
            ShowPictureRefusal(text);
        else
            QuilMessageDlg(QStringLiteral("%1"), windowTitle(), 0, 1, this, {text});
    };
    eCustomTitle = new QLineEdit(bpSessionTitle);
    eCustomTitle->setObjectName(QStringLiteral("eCustomTitle"));
    eCustomTitle->setToolTip(QStringLiteral("Set your own title to be used for this item in reports"));
    eCustomTitle->setPlaceholderText(QStringLiteral("Your Title (will replace Plendo title)"));
    // Ignored horizontally like the rich edits, so the title box never widens its column past the
    // other.
    eCustomTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fGrid = new QGridLayout;
    fGrid->setHorizontalSpacing(2 * kMargin);
    // Equal stretch gives the two columns equal width; ArrangeColumns drops column 1's stretch in
    // one-column mode.
    fGrid->setColumnStretch(0, 1);
    fGrid->setColumnStretch(1, 1);
    column->addLayout(fGrid, 1);

    // Actions: the buttons run them, the window's keys reach them (shortcuts are set by ReShow).
    aOK = MakeAction(this, "aOK", QStringLiteral("OK"));
    aCancel = MakeAction(this, "aCancel", QStringLiteral("Cancel"));
    aUndo = MakeAction(this, "aUndo", QStringLiteral("&Undo"));
    aApply = MakeAction(this, "aApply", QStringLiteral("Apply"));
    aClose = MakeAction(this, "aClose", QStringLiteral("Close"));
    aDuplicate = MakeAction(this, "aDuplicate", QStringLiteral("Duplicate \u2192"));
    aDuplicate->setToolTip(QStringLiteral("Copy the provided notes"));
    for (QAction *a : {aOK, aCancel, aUndo, aApply, aClose, aDuplicate}) {
        addAction(a);
        fActions << a;
    }
    // aOK and aApply share aOKExecute; the sender tells them apart (aOK asks for mrOk, anything
    // else for mrYes).
    connect(aOK, &QAction::triggered, this, [this] { aOKExecute(aOK); });
    connect(aApply, &QAction::triggered, this, [this] { aOKExecute(aApply); });
    connect(aCancel, &QAction::triggered, this, [this] { aCancelExecute(); });
    connect(aClose, &QAction::triggered, this, [this] { aCloseExecute(); });
    connect(aUndo, &QAction::triggered, this, [this] { aUndoExecute(); });
    connect(aDuplicate, &QAction::triggered, this, [this] { aDuplicateExecute(); });

    // The context commands belong to the two rich edits only: the title box keeps its own keys.
    acUndo = MakeAction(this, "acUndo", QStringLiteral("Undo"));
    acCut = MakeAction(this, "acCut", QStringLiteral("Cut"));
    acCopy = MakeAction(this, "acCopy", QStringLiteral("Copy"));
    acPaste = MakeAction(this, "acPaste", QStringLiteral("Paste"));
    acDelete = MakeAction(this, "acDelete", QStringLiteral("Delete"));
    acSelectAll = MakeAction(this, "acSelectAll", QStringLiteral("Select All"));
    // Shortcuts with the WidgetWithChildrenShortcut context, added to both editors, fire only
    // while the focus is in one of them. acDelete has no shortcut, so it runs only from the menu.
    acUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    acCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    acPaste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    acCopy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    acSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction *a : {acUndo, acCut, acCopy, acPaste, acDelete, acSelectAll}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        reDefaultNotes->addAction(a);
        reSessionNotes->addAction(a);
        fActions << a;
    }
    // Each command acts on ActiveRichEdit: the focused notes box, else the box whose menu was last
    // opened.
    connect(acUndo, &QAction::triggered, this, [this] { ContextCommand(&QTextEdit::undo); });
    connect(acCut, &QAction::triggered, this, [this] { ContextCommand(&QTextEdit::cut); });
    connect(acCopy, &QAction::triggered, this, [this] { ContextCommand(&QTextEdit::copy); });
    connect(acPaste, &QAction::triggered, this, [this] { ContextCommand(&QTextEdit::paste); });
    connect(acSelectAll, &QAction::triggered, this, [this] { ContextCommand(&QTextEdit::selectAll); });
    // The read-only check is made here because removing text through the cursor would bypass the
    // provided box's read-only state.
    connect(acDelete, &QAction::triggered, this, [this] {
        if (QTextEdit *box = ActiveRichEdit(); box && !box->isReadOnly())
            box->textCursor().removeSelectedText();
    });
    pmContext = new QMenu(this);
    pmContext->setObjectName(QStringLiteral("pmContext"));
    pmContext->addAction(acUndo);
    pmContext->addSeparator();
    pmContext->addActions({acCut, acCopy, acPaste});
    pmContext->addSeparator();
    pmContext->addActions({acDelete, acSelectAll});
    // The menu's enabling is for the menu: the keys stay with the editors afterwards.
    connect(pmContext, &QMenu::aboutToHide, this, [this] {
        for (QAction *a : {acUndo, acCut, acCopy, acPaste, acDelete, acSelectAll})
            a->setEnabled(fShowing);
    });
    for (QTextEdit *box : {reDefaultNotes, reSessionNotes})
        connect(box, &QTextEdit::customContextMenuRequested, this, [this, box](const QPoint &at) {
            // Remembered so the menu's commands act on this box even when the focus sits
            // elsewhere.
            fMenuBox = box;
            UpdateContextActions(box);
            pmContext->popup(box->viewport()->mapToGlobal(at));
        });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bDuplicate = new QPushButton(aDuplicate->text(), bpSessionTitle);
    bDuplicate->setObjectName(QStringLiteral("bDuplicate"));
    bDuplicate->setToolTip(aDuplicate->toolTip());
    bUndo = new QPushButton(aUndo->text(), bpSessionTitle);
    bUndo->setObjectName(QStringLiteral("bUndo"));
    // Starts with Close's text; ReShow retitles it from the action it will run.
    bCancel = new QPushButton(aClose->text(), bpSessionTitle);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bOK = new QPushButton(aOK->text(), bpSessionTitle);
    bOK->setObjectName(QStringLiteral("bOK"));
    for (QPushButton *b : {bDuplicate, bUndo, bCancel, bOK}) {
        b->setMinimumWidth(80);
        buttons->addWidget(b);
    }
    // Room for the size corner right of the buttons.
    buttons->addSpacing(SizeGrip()->width());
    column->addSpacing(bOK->sizeHint().height() / 2);
    column->addLayout(buttons);
    // The button runs whatever action ReShow chose; before the first ReShow fOkRuns is null and a
    // click does nothing.
    connect(bOK, &QPushButton::clicked, this, [this] {
        if (fOkRuns)
            fOkRuns->trigger();
    });
    connect(bCancel, &QPushButton::clicked, this, [this] {
        if (fCancelRuns)
            fCancelRuns->trigger();
    });
    connect(bUndo, &QPushButton::clicked, aUndo, &QAction::trigger);
    connect(bDuplicate, &QPushButton::clicked, aDuplicate, &QAction::trigger);

    // The filter routes the window's keys from these editors to aOK, aCancel and aClose (see
    // eventFilter).
    for (QWidget *editor : {static_cast<QWidget *>(reSessionNotes), static_cast<QWidget *>(reDefaultNotes),
                            static_cast<QWidget *>(eCustomTitle)})
        editor->installEventFilter(this);
    // Only the editable fields report changes; the provided box is read-only.
    connect(reSessionNotes, &QTextEdit::textChanged, this, [this] { FieldChange(); });
    connect(eCustomTitle, &QLineEdit::textChanged, this, [this] { FieldChange(); });

    SizeGrip()->setObjectName(QStringLiteral("qibSizeCorner"));
    SetSizeable(true);
    // The frameless window is dragged by its panel and by both title labels.
    AddDragHandle(bpSessionTitle);
    AddDragHandle(lTitle);
    AddDragHandle(lNoteTitle);
    // Starts in two columns with the actions off until the window is shown.
    ArrangeColumns(true);
    SetActionsEnabled(false);
}

TfSessionNotes::~TfSessionNotes()
{
    // Cleared before stopping, so a tick cannot call aOKExecute on a dialog being destroyed.
    tAutoSave->OnTick = nullptr;
    tAutoSave->Stop();
}

void TfSessionNotes::SetNotes(const QString &text)
{
    // The same text is both the undo copy and the value handed over. Clearing fHandedOver keeps
    // FieldChange from starting an auto-save just because an earlier item was handed over.
    undoNotes = text;
    liveNotes = text;
    fHandedOver = false;
}

void TfSessionNotes::SetTitle(const QString &text)
{
    undoTitle = text;
    liveTitle = text;
}

// Modes can change between shows, so all three actions lose their shortcuts first; otherwise aOK
// would keep Ctrl+Return from a modal show while a modeless one uses aClose.
void TfSessionNotes::ReShow()
{
    // 1, 2: which actions the buttons run in this mode.
    for (QAction *a : {aOK, aCancel, aClose})
        a->setShortcuts({});
    bCancel->setVisible(!Modeless);
    fOkRuns = Modeless ? aClose : aOK;
    fCancelRuns = Modeless ? aClose : aCancel;
    bOK->setText(fOkRuns->text());
    bCancel->setText(fCancelRuns->text());
    // 3: Ctrl+Enter accepts; Ctrl+N and Esc cancel (or close).
    QList<QKeySequence> ok{QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    QList<QKeySequence> cancel{QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Escape)};
    // In modeless mode both buttons run aClose, which then gets all four keys, while Cancel is
    // hidden. In modal mode aOK gets Ctrl+Return and Ctrl+Enter, and aCancel gets Ctrl+N and Esc.
    if (fOkRuns == fCancelRuns)
        fOkRuns->setShortcuts(ok + cancel);
    else {
        fOkRuns->setShortcuts(ok);
        fCancelRuns->setShortcuts(cancel);
    }
    // 4: the undo copies in the boxes.
    aUndoExecute();
    reSessionNotes->setFocus();
}

bool TfSessionNotes::hasChanged() const
{
    // Not by writing the notes as RTF: that re-encodes every picture in them at each keystroke.
    return eCustomTitle->text() != undoTitle || reSessionNotes->document()->isModified();
}

void TfSessionNotes::TakeEdits(QObject *sender)
{
    // The notes are written as RTF unless an action sent this and the document is unmodified. In
    // that case liveNotes keeps the value from SetNotes or from the last hand-over. A null sender
    // (auto-save, Close, shutdown) always writes, so notes typed and then undone back to the undo
    // copy replace an earlier auto-saved text.
    QTextDocument &notes = *reSessionNotes->document();
    if (!(sender && !notes.isModified()))
        liveNotes = richtext::WriteRtf(notes);
    if (richtext::DocumentIsBlank(notes))
        liveNotes.clear();
    const QString title = eCustomTitle->text();
    // A title equal to DefaultTitle is handed over empty, as no custom title.
    liveTitle = title == DefaultTitle ? QString() : title;
    fHandedOver = true;
}

void TfSessionNotes::aOKExecute(QObject *sender)
{
    TakeEdits(sender);
    // An auto-save (null sender) asks for mrYes, like Apply.
    const int asked = sender == aOK ? mrOk : mrYes;
    const int result = callback ? callback(*this, asked) : asked;
    // callback may change the answer; the modeless window closes only when the result is mrCancel.
    Finish(result, Modeless && result == mrCancel);
}

void TfSessionNotes::aCancelExecute()
{
    const int result = callback ? callback(*this, mrCancel) : mrCancel;
    // Takes no edits and never closes a modeless window.
    Finish(result, false);
}

void TfSessionNotes::aCloseExecute()
{
    // Closing hands over what was typed since the last auto-save too, and what was undone since.
    if (HasEditsToHandOver())
        TakeEdits(nullptr);
    // Without a callback the result is mrCancel, which closes a modeless window.
    const int result = callback ? callback(*this, mrAll) : mrCancel;
    Finish(result, Modeless && result == mrCancel);
}

void TfSessionNotes::aUndoExecute()
{
    // Loading the boxes fires textChanged; quiesceChanges holds FieldChange off until the single
    // call at the end.
    quiesceChanges = true;
    // 1: the titles.
    lNoteTitle->setText(DefaultTitle);
    eCustomTitle->setText(undoTitle);
    // 2: the undo copy in the box; the box tells changes by its modification state.
    LoadRtf(reSessionNotes, undoNotes);
    // 3: the provided notes, or one column.
    const bool two = TwoColumns();
    for (QWidget *w : {static_cast<QWidget *>(reDefaultNotes), static_cast<QWidget *>(lDefaultNotesHeading),
                       static_cast<QWidget *>(eCustomTitle)})
        w->setVisible(two);
    // In one column the provided box is also emptied, besides being hidden with its heading and
    // the title box.
    if (two)
        LoadRtf(reDefaultNotes, DefaultNotes);
    else
        reDefaultNotes->clear();
    // 4: the layout and the smallest size it allows.
    bpSessionTitleResize();
    layout()->activate();
    bpSessionTitle->layout()->activate();
    const int left = bpSessionTitle->layout()->contentsMargins().left();
    const int titleHeight = lTitle->sizeHint().height();
    const int top = reSessionNotes->mapTo(this, QPoint(0, 0)).y();
    QSize smallest = two ? QSize(lDefaultNotesHeading->sizeHint().width() + 3 * left + lReplacementNotesHeading->sizeHint().width(),
                                 top + titleHeight + 3 * bOK->sizeHint().height())
                           : QSize(lTitle->sizeHint().width() + 3 * left + lNoteTitle->sizeHint().width(),
                                   top + 2 * titleHeight + 3 * bOK->sizeHint().height());
    // Never below what the layouts need: the button row and the boxes usable, nothing overlapping.
    setMinimumSize(smallest.expandedTo(layout()->totalMinimumSize()));
    // 5: translated (the item's titles are no texts to translate).
    if (Xlator) {
        // The item's titles are excluded before Xlate runs over the whole dialog.
        Xlator->ExcludeCaption(lNoteTitle);
        Xlator->ExcludeCaption(eCustomTitle);
        Xlator->Xlate(this);
    }
    quiesceChanges = false;
    FieldChange();
}

void TfSessionNotes::aDuplicateExecute()
{
    QTextDocument &notes = *reSessionNotes->document();
    // Replaces the replacement notes with the provided notes, then breaks before tall pictures and
    // keeps pictures decoded at the box's pixel ratio.
    richtext::ReadRtf(notes, DefaultNotes);
    richtext::BreakBeforeTallPictures(notes);
    richtext::KeepPicturesDecoded(notes, reSessionNotes->devicePixelRatioF());
    // Marked modified so hasChanged and TakeEdits treat the copy as the user's own edit.
    notes.setModified(true);
    ShowFromTheStart(reSessionNotes);
}

void TfSessionNotes::tAutoSaveTimer()
{
    // Stopped first, so each start gives one save; FieldChange can start the timer again
    // afterwards.
    tAutoSave->Stop();
    aOKExecute(nullptr);
}

void TfSessionNotes::FieldChange()
{
    // Skipped while aUndoExecute loads the boxes.
    if (quiesceChanges)
        return;
    const bool changed = hasChanged();
    // The action also needs the window showing; the button only follows the change.
    aUndo->setEnabled(changed && fShowing);
    bUndo->setEnabled(changed);
    // Typing undone after an auto-save is saved too. The save comes kAutoSaveMs after the first
    // change not handed over yet, whether typing goes on or not: a timer restarted at every key
    // would wait for a pause that steady typing never makes.
    if (Modeless && (changed || fHandedOver) && !tAutoSave->Active())
        tAutoSave->Start(kAutoSaveMs);
}

void TfSessionNotes::bpSessionTitleResize()
{
    ArrangeColumns(TwoColumns());
}

void TfSessionNotes::ArrangeColumns(bool two)
{
    // Each widget is removed from both layouts first, so repeated calls never leave one in two
    // places. Widgets left out below stay hidden by aUndoExecute.
    for (QWidget *w : {static_cast<QWidget *>(lDefaultNotesHeading), static_cast<QWidget *>(lReplacementNotesHeading),
                       static_cast<QWidget *>(lNoteTitle), static_cast<QWidget *>(eCustomTitle),
                       static_cast<QWidget *>(reDefaultNotes), static_cast<QWidget *>(reSessionNotes)}) {
        fGrid->removeWidget(w);
        fHeader->removeWidget(w);
    }
    if (two) {
        fGrid->addWidget(lDefaultNotesHeading, 0, 0);
        fGrid->addWidget(lReplacementNotesHeading, 0, 1);
        fGrid->addWidget(lNoteTitle, 1, 0);
        fGrid->addWidget(eCustomTitle, 1, 1);
        fGrid->addWidget(reDefaultNotes, 2, 0);
        fGrid->addWidget(reSessionNotes, 2, 1);
        fGrid->setColumnStretch(1, 1);
    } else {
        // The item's title stands right of the window's; the notes take the whole width.
        fHeader->insertWidget(1, lNoteTitle);
        fGrid->addWidget(lReplacementNotesHeading, 0, 0);
        fGrid->addWidget(reSessionNotes, 1, 0, 2, 2);
        fGrid->setColumnStretch(1, 0);
    }
    // The notes row takes all the spare height.
    fGrid->setRowStretch(2, 1);
    bDuplicate->setVisible(two);
}

int TfSessionNotes::ShowModal()
{
    // FormShow runs inside RunModal; the result is whatever RunModal returns.
    return RunModal([this] { FormShow(); });
}

void TfSessionNotes::CloseForShutdown()
{
    // Pending edits are handed over through the auto-save path (mrYes), then a modal wait with no
    // result yet ends as mrCancel.
    if (isVisible() && HasEditsToHandOver())
        aOKExecute(nullptr);
    if (InModalWait() && ModalResult() == 0)
        EndModal(mrCancel);
    hide();
}

void TfSessionNotes::ShowModeless()
{
    // Placed and loaded by FormShow before it becomes visible.
    setWindowModality(Qt::NonModal);
    FormShow();
    show();
    activateWindow();
}

void TfSessionNotes::FormShow()
{
    // A modeless window goes back where it was saved last; otherwise it is centred over the
    // owner's window, or with no owner over nothing.
    if (Modeless && rc && HasLocation(*rc, this))
        RestoreLocation(*rc, this, false);
    else
        CentreOver(fOwner ? fOwner->window() : nullptr);
    quiesceChanges = false;
    ReShow();
}

void TfSessionNotes::showEvent(QShowEvent *event)
{
    TFramelessDialog::showEvent(event);
    // Enabling the actions also runs FieldChange, which sets the undo controls and may start the
    // auto-save.
    SetActionsEnabled(true);
}

void TfSessionNotes::hideEvent(QHideEvent *event)
{
    TFramelessDialog::hideEvent(event);
    // No auto-save fires while the window is hidden, and the window's keys stop working.
    tAutoSave->Stop();
    if (Modeless && rc)
        SaveLocation(*rc, this);
    SetActionsEnabled(false);
}

void TfSessionNotes::closeEvent(QCloseEvent *event)
{
    // Closing the window while a modal wait has no result yet ends it as mrCancel.
    if (InModalWait() && ModalResult() == 0)
        EndModal(mrCancel);
    TFramelessDialog::closeEvent(event);
}

void TfSessionNotes::wheelEvent(QWheelEvent *event)
{
    // A wheel turned outside the dialog's rectangle goes first to fOnWMMouseWheel; when that
    // returns true, the event is consumed.
    if (!rect().contains(event->position().toPoint()) && fOnWMMouseWheel && fOnWMMouseWheel(event))
        return;
    TFramelessDialog::wheelEvent(event);
}

bool TfSessionNotes::eventFilter(QObject *watched, QEvent *event)
{
    // The window's keys reach its actions from the editors even while the window manager has not
    // made it the active window yet (a window shortcut would wait for that).
    if (event->type() == QEvent::KeyPress &&
        (watched == reSessionNotes || watched == reDefaultNotes || watched == eCustomTitle)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is dropped, so Ctrl with the keypad Enter becomes Ctrl+Enter and
        // matches OK's shortcut.
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (QAction *a : {aOK, aCancel, aClose})
            if (a->isEnabled() && a->shortcuts().contains(pressed)) {
                a->trigger();
                return true;
            }
    }
    return TFramelessDialog::eventFilter(watched, event);
}

void TfSessionNotes::SetActionsEnabled(bool on)
{
    // fShowing is read by FieldChange and by the context menu's aboutToHide.
    fShowing = on;
    for (QAction *a : fActions)
        a->setEnabled(on);
    if (on && !quiesceChanges)
        FieldChange();
}

void TfSessionNotes::Finish(int result, bool closeModeless)
{
    WriteLog(QStringLiteral("Session notes: result %1%2").arg(result).arg(closeModeless ? QStringLiteral(", closing") : QString()));
    // EndModal is called whether or not a modal wait runs; only a modeless close disables the
    // actions and closes the window.
    EndModal(result);
    if (closeModeless) {
        SetActionsEnabled(false);
        close();
    }
}

QTextEdit *TfSessionNotes::ActiveRichEdit() const
{
    // Falls back to the box whose menu opened last (null before any menu).
    QWidget *focus = focusWidget();
    if (focus == reDefaultNotes || focus == reSessionNotes)
        return static_cast<QTextEdit *>(focus);
    return fMenuBox;
}

void TfSessionNotes::UpdateContextActions(QTextEdit *box)
{
    // For the provided box, only Copy (with a selection) and Select All are enabled; Undo, Cut,
    // Delete and Paste stay off.
    const bool provided = box == reDefaultNotes;
    const bool selected = box && box->textCursor().hasSelection();
    acUndo->setEnabled(box && !provided && box->document()->isUndoAvailable());
    acCopy->setEnabled(selected);
    acCut->setEnabled(selected && !provided);
    acDelete->setEnabled(selected && !provided);
    acPaste->setEnabled(box && !provided && box->canPaste());
    acSelectAll->setEnabled(box != nullptr);
}

void TfSessionNotes::ContextCommand(void (QTextEdit::*command)())
{
    // Calls the member function on the active box; with no box it does nothing.
    if (QTextEdit *box = ActiveRichEdit())
        (box->*command)();
}
