/*
 * Runs the presentation list's commands: delete, duplicate, export of one presentation or all of
 * them, import, and appending a file's items to a row. Each command finds its row's element
 * through the action's component, works on the user data's sequence list and finally calls
 * RefreshSequences to rebuild the pane. Exports work on clones, so embedding pictures and dropping
 * hidden ones never touch the live tree. Imports read a file, make names unique with
 * UniqueChildName, write carried pictures out with ExternalizeUserImages, and move the children
 * into the list. The hooks Chooser and MessageDlg, when set, replace the file dialog and the
 * message box.
 */
#include "Presentations.h"

#include <utility>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QScrollArea>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "GenericFileSystem.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "PresentationFiles.h"
#include "PresentationNames.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "TileLook.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

// "Name" and "DISPLAYNAME" are kept equal by SetName on every presentation these commands create
// or rename.
const QString kDisplayName = QStringLiteral("DISPLAYNAME");

// These are passed through unchanged as the buttons and mode arguments of Message.
constexpr int kButtonsOK = 0;
constexpr int kButtonsYesNo = 4;
constexpr int kCentred = 1;
constexpr int kAtControl = 3;

const QString kImportCaption = QStringLiteral("Import Presentation");
const QString kExportCaption = QStringLiteral("Export Presentation");
const QString kCannotSave = QStringLiteral("Cannot save Presentation file.\r\n\r\nPlease try a different location.");
const QString kCannotRead = QStringLiteral("Cannot read Presentation file.\r\n\r\nPlease check the file and location.");
const QString kIncorrect = QStringLiteral("Presentation file is incorrect.\r\n\r\nPlease check and try again.");

void SetName(TXMLElement *e, const QString &name)
{
    e->SetAttribute(kName, name);
    e->SetAttribute(kDisplayName, name);
}

} // namespace

const TPresentationDialogSpec &PresentationDialogSpec(TPresentationDialog dialog)
{
    // The array is indexed by the TPresentationDialog value, so its order must follow that enum's
    // order.
    static const TPresentationDialogSpec specs[] = {
        {"fsdExportSequence", QStringLiteral("Save Presentation"), QStringLiteral("Presentation file"),
         QStringLiteral("Save"), QStringLiteral("qfs"),
         {QStringLiteral("Presentation File (*.qfs)"), QStringLiteral("Presentation File (old) (*.vuv)")}, true},
        {"sdExportSequence", QStringLiteral("Save Presentation"), QString(), QString(), QStringLiteral("qfs"),
         {QStringLiteral("Presentation File (*.qfs)"), QStringLiteral("Presentations File (old) (*.vuv)")}, true},
        {"fodImportSequence", QStringLiteral("Import Presentation file"), QStringLiteral("Presentation file"),
         QStringLiteral("Import"), QStringLiteral("qfs"),
         {QStringLiteral("Presentation file (*.qfs)"), QStringLiteral("Presentation file (old) (*.vuv)")}, false},
        {"odImportSequence", QStringLiteral("Import Presentation"), QString(), QString(), QStringLiteral("qfs"),
         {QStringLiteral("Presentation File (*.qfs)"), QStringLiteral("Presentations File (old) (*.vuv)")}, false},
    };
    return specs[dialog];
}

TPresentations::TPresentations(TfPlendo &form) : fForm(form)
{
    // Until the form replaces them, these hooks only report a call through the form's Seam.
    RefreshSequences = [](bool) { TfPlendo::Seam(QStringLiteral("RefreshSequences")); };
    SetActiveSequencePanel = [](QWidget *, TXMLElement *) { TfPlendo::Seam(QStringLiteral("SetActiveSequencePanel")); };
    DeleteAlbum = [](TXMLElement *, QWidget *) { TfPlendo::Seam(QStringLiteral("DeleteAlbum")); };
    TMainActions &actions = form.Actions();
    actions.Bind(QStringLiteral("aDeleteGroup"), [this](QObject *s) { aDeleteGroupExecute(s); });
    actions.Bind(QStringLiteral("aDuplicateSequence"), [this](QObject *s) { aDuplicateSequenceExecute(s); });
    actions.Bind(QStringLiteral("aExportSequence"), [this](QObject *s) { aExportSequenceExecute(s); });
    actions.Bind(QStringLiteral("aExportSequences"), [this](QObject *s) { aExportSequencesExecute(s); });
    actions.Bind(QStringLiteral("aImportSequences"), [this](QObject *s) { aImportSequencesExecute(s); });
    actions.Bind(QStringLiteral("aAppendSequence"), [this](QObject *s) { aAppendSequenceExecute(s); });
    InstallInPlaceFilter();
}

TPresentations::~TPresentations() = default;

TUserData *TPresentations::Data() const
{
    // Null when there is no user data or it has no sequence list, so callers may use
    // effectiveSequencesXML without another check.
    TUserData *data = fForm.UserData();
    return data && data->effectiveSequencesXML() ? data : nullptr;
}

void TPresentations::CheckBlankSequence(TXMLElement *xmlS, const QString &tag)
{
    ::CheckBlankSequence(xmlS, tag, [this](TXMLElement *e) { fForm.ForgetElement(e); });
}

void TPresentations::Free(TXMLElement *element)
{
    if (!element)
        return;
    // Whatever the form still holds on the element is released first. The owner then deletes it,
    // so the parent's child list drops it as well.
    fForm.ForgetElement(element);
    if (TXMLElementHolder *owner = element->Owner())
        owner->DeleteElement(element);
    else
        delete element;
}

// ---- Where a command starts -------------------------------------------------------------------

QWidget *TPresentations::ControlFromActionSender(QObject *Sender) const
{
    // A command run from an action acts on the component that invoked the action, not on the
    // action object itself.
    if (qobject_cast<QAction *>(Sender))
        return qobject_cast<QWidget *>(fForm.Actions().ActionComponent());
    return qobject_cast<QWidget *>(Sender);
}

TXMLElement *TPresentations::RowElement(QObject *Sender, QWidget **control) const
{
    QWidget *c = ControlFromActionSender(Sender);
    if (control)
        *control = c;
    return c ? ElementOfControl(c) : nullptr;
}

// ---- Dialogs and boxes --------------------------------------------------------------------------

TPresentationDialog TPresentations::ExportDialog() const
{
    const QString mode = fForm.odMain().GetStringValue(QStringLiteral("FileDialog"));
    // Only the "New" and "NewNoPlaces" settings pick the fsd variant; any other value gives the sd
    // one.
    return mode == QLatin1String("New") || mode == QLatin1String("NewNoPlaces") ? fsdExportSequence : sdExportSequence;
}

QString TPresentations::Choose(TPresentationDialog dialog, const QString &fileName)
{
    // Each dialog remembers its own folder. On first use it starts at the presentations folder.
    QString &folder = fDialogFolder[size_t(dialog)];
    if (folder.isEmpty())
        folder = fForm.Folders().presentationFolder;
    QString chosen;
    if (Chooser)
        chosen = Chooser(dialog, folder, fileName);
    else {
        const TPresentationDialogSpec &spec = PresentationDialogSpec(dialog);
        QFileDialog d(&fForm);
        d.setObjectName(QLatin1String(spec.name));
        fForm.Reactions().PrepareFileDialog(d);
        d.setWindowTitle(spec.title);
        d.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        d.setDefaultSuffix(spec.defaultSuffix);
        d.setNameFilters(spec.filters);
        if (!spec.fileNameLabel.isEmpty())
            d.setLabelText(QFileDialog::FileName, spec.fileNameLabel);
        if (!spec.okLabel.isEmpty())
            d.setLabelText(QFileDialog::Accept, spec.okLabel);
        d.setDirectory(ResolveDiskPath(folder));
        if (!fileName.isEmpty())
            d.selectFile(fileName);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            chosen = d.selectedFiles().constFirst();
    }
    // The next use of this dialog opens in the folder of the file just chosen; a cancel leaves the
    // folder unchanged.
    if (!chosen.isEmpty())
        folder = QFileInfo(chosen).absolutePath();
    return chosen;
}

int TPresentations::Message(const QString &text, const QString &caption, int buttons, int mode, QWidget *anchor,
                            const QStringList &args)
{
    if (MessageDlg)
        return MessageDlg(text, caption, buttons, mode, anchor, args);
    return QuilMessageDlg(text, caption, buttons, mode, anchor, args);
}

// ---- Delete -------------------------------------------------------------------------------------

TXMLElement *TPresentations::FirstGroupOfVisiblePane() const
{
    TUserData *data = fForm.UserData();
    if (!data)
        return nullptr;
    TLibraryPanes &lib = fForm.Library();
    // The first visible pane in this order decides. If its groups are empty the result is null,
    // and no later pane is tried.
    const std::pair<QScrollArea *, TXMLElement *> panes[] = {
        {lib.sbMovies, data->MovieGroupsXML}, {lib.sbPictures, data->ImageGroupsXML},
        {lib.sbPresentations, data->PresentationsXML}};
    for (const auto &[pane, groups] : panes)
        if (pane && pane->isVisibleTo(&fForm))
            return groups && groups->ElementCount() > 0 ? groups->Element(0) : nullptr;
    return nullptr;
}

void TPresentations::aDeleteGroupExecute(QObject *Sender)
{
    QWidget *control = nullptr;
    TXMLElement *E = RowElement(Sender, &control);
    TUserData *data = Data();
    if (!E || !data)
        return;
    // Rows that are not presentations are albums, and their deletion goes to DeleteAlbum.
    if (E->Name() != data->effectivetagSequence()) {
        DeleteAlbum(E, control);
        return;
    }
    if (Message(QStringLiteral("Are you sure you want to delete Presentation: %1?"), QStringLiteral("Delete Presentation"),
                kButtonsYesNo, kAtControl, control, {E->GetAttributeEx(kDisplayName)}) != mrYes)
        return;
    TFormElements &f = fForm.Elements();
    // A current movie inside the presentation being deleted is swapped for the element
    // IndirectXMLFromXML returns for it.
    if (f.currentMovieXML && f.currentMovieXML != data->nilMovieXML && ElementInSubtree(f.currentMovieXML, E))
        f.currentMovieXML = data->IndirectXMLFromXML(f.currentMovieXML);
    if (E == f.currentSequenceXML) {
        TXMLElementHolder *parent = E->Owner();
        TXMLElement *next = nullptr;
        // The previous sibling with the same tag becomes current. If there is none, or it is its
        // parent's only child, the first group of the visible pane is used instead.
        if (parent && parent->ElementCount() > 1)
            next = parent->GetPreviousElementByName(E);
        if (!next || !next->Owner() || next->Owner()->ElementCount() <= 1)
            next = FirstGroupOfVisiblePane();
        f.currentSequenceXML = next;
        if (next && next != data->nilSequenceXML)
            f.currentMovieXML = next->ElementCount() > 0 ? next->Element(0) : nullptr;
        fForm.UpdateSequenceNameLabel();
    }
    if (f.lastDisplayedXML && f.lastDisplayedXML != f.currentMovieXML)
        f.lastDisplayedXML = data->LookupXMLGroup(f.lastDisplayedXML);
    // Whatever still points into E (the last item of the list, the information page, the
    // presentation of the pages) lets go before E is freed.
    Free(E);
    // The flag makes the refresh rebuild the rows, although the list only lost an element.
    forceRefreshSequences = true;
    RefreshSequences(false);
    fForm.Library().sbSequences->repaint();
}

// ---- Duplicate ----------------------------------------------------------------------------------

void TPresentations::aDuplicateSequenceExecute(QObject *Sender)
{
    TXMLElement *E = RowElement(Sender, nullptr);
    TUserData *data = Data();
    if (!E || !data)
        return;
    TXMLElement *list = data->effectiveSequencesXML();
    std::unique_ptr<TXMLElement> C = E->Clone();
    // A source without "DISPLAYNAME" uses its "Name" for it, so the unique name is built from a
    // value that exists.
    if (!C->hasAttribute(kDisplayName))
        C->SetAttribute(kDisplayName, C->GetAttribute(kName));
    SetName(C.get(), UniqueChildName(list, C->GetAttribute(kDisplayName)));
    // The pointer is taken before ownership moves away from C below.
    TXMLElement *copy = C.get();
    if (E->Name() != data->effectivetagSequence()) {
        // An album copy becomes a presentation and goes to the end of the list; a presentation
        // copy is inserted right after its original.
        C->SetName(data->effectivetagSequence());
        list->AddElement(std::move(C));
    } else if (TXMLElementHolder *owner = E->Owner())
        owner->InsertElementAfter(E, C.release());
    else
        list->AddElement(std::move(C));
    fForm.Elements().currentSequenceXML = copy;
    RefreshSequences(true);
}

// ---- Export -------------------------------------------------------------------------------------

bool TPresentations::ExportTo(const TXMLElement &element, const QString &fileName)
{
    QString error;
    if (WritePresentationFile(element, fileName, error))
        return true;
    // The reason goes only to the log. The user sees the caller's general message.
    WriteLog(QStringLiteral("Export: ") + fileName + QStringLiteral(": ") + error);
    return false;
}

void TPresentations::aExportSequenceExecute(QObject *Sender)
{
    TXMLElement *E = RowElement(Sender, nullptr);
    if (!E)
        return;
    // Pictures are embedded and hidden ones removed on this clone only; the row's element stays as
    // it is.
    std::unique_ptr<TXMLElement> C = E->Clone();
    // A file system takes 255 bytes a name: the extension the dialog adds needs its room.
    const int suffix = int(PresentationDialogSpec(ExportDialog()).defaultSuffix.toUtf8().size()) + 1;
    QString suggested = SafeFileName(C->GetAttribute(kName));
    while (suggested.size() > 1 && suggested.toUtf8().size() + suffix > 255) {
        // When the last unit is a low surrogate, two units are chopped, so a surrogate pair is
        // never split. Trailing blanks are then dropped as well.
        suggested.chop(suggested.size() > 1 && suggested.back().isLowSurrogate() ? 2 : 1);
        while (suggested.endsWith(u' '))
            suggested.chop(1);
    }
    const QString fileName = Choose(ExportDialog(), suggested);
    if (fileName.isEmpty())
        return;
    // Pictures are embedded only after a file has been chosen, so a cancelled dialog reads no
    // files.
    const int leftOut = InternalizeUserImages(C.get(), HiddenRule(), [this](const QString &file, const QString &reason) {
        Message(QStringLiteral("Cannot include image %1 in export.\r\n%2."), QStringLiteral("Export error:"), kButtonsOK,
                kCentred, nullptr, {file, reason});
    });
    // A presentation without a name, such as the blank row, is refused with the same message as a
    // failed write.
    if (C->GetAttribute(kName).isEmpty() || !ExportTo(*C, fileName))
        Message(kCannotSave, kExportCaption, kButtonsOK, kCentred, nullptr);
    else
        TellHiddenLeftOut(leftOut);
}

std::function<bool(const TXMLElement *picture)> TPresentations::HiddenRule() const
{
    return [this](const TXMLElement *picture) { return fForm.PictureHidden(picture); };
}

void TPresentations::TellHiddenLeftOut(int leftOut)
{
    if (leftOut <= 0)
        return;
    Message(leftOut == 1 ? QStringLiteral("1 hidden picture was left out of the exported file.")
                         : QStringLiteral("%1 hidden pictures were left out of the exported file."),
            kExportCaption, kButtonsOK, kCentred, nullptr, {QString::number(leftOut)});
}

void TPresentations::aExportSequencesExecute(QObject *)
{
    TUserData *data = Data();
    if (!data)
        return;
    // This export always uses the fsd dialog, whatever the dialog setting says.
    const QString fileName = Choose(fsdExportSequence, QStringLiteral("All Presentations"));
    if (fileName.isEmpty())
        return;
    std::unique_ptr<TXMLElement> C = data->effectiveSequencesXML()->Clone();
    const QString tag = data->effectivetagSequence();
    int leftOut = 0;
    // The walk runs backwards because deleting a child shifts the indexes of the children after
    // it. Unnamed and foreign-tagged children are dropped.
    for (int k = C->ElementCount() - 1; k >= 0; --k) {
        TXMLElement *child = C->Element(k);
        if (child->GetAttribute(kName).isEmpty() || !AsciiEqualText(child->Name(), tag))
            C->DeleteElement(child);
        else
            leftOut += InternalizeUserImages(child, HiddenRule(), [this](const QString &file, const QString &reason) {
                Message(QStringLiteral("Cannot include image %1 in export.\r\n%2."), QStringLiteral("Export error:"),
                        kButtonsOK, kCentred, nullptr, {file, reason});
            });
    }
    // The count of hidden pictures left out is shown only when the whole file was written.
    if (!ExportTo(*C, fileName))
        Message(kCannotSave, kExportCaption, kButtonsOK, kCentred, nullptr);
    else
        TellHiddenLeftOut(leftOut);
}

// ---- Import -------------------------------------------------------------------------------------

QWidget *TPresentations::SequenceRow(const TXMLElement *element) const
{
    // The row is found by matching each pane row's element against the given one; null when no row
    // shows it.
    for (TDragPanel *row : PaneRows(fForm.Library().sbSequences))
        if (ControlElement(row) == element)
            return row;
    return nullptr;
}

void TPresentations::aImportSequencesExecute(QObject *, TXMLElement *loaded)
{
    TUserData *data = Data();
    if (!data)
        return;
    // own holds an element read from a file. An element passed in as loaded stays its caller's and
    // is never freed here.
    std::unique_ptr<TXMLElement> own;
    TXMLElement *R = loaded;
    if (!R) {
        const QString fileName = Choose(fodImportSequence, QString());
        if (fileName.isEmpty())
            return;
        own = std::make_unique<TXMLElement>();
        QString error;
        if (ReadPresentationFile(fileName, *own, error) != prOK) {
            WriteLog(QStringLiteral("Import: ") + fileName + QStringLiteral(": ") + error);
            Message(kCannotRead, kImportCaption, kButtonsOK, kCentred, nullptr);
            return;
        }
        R = own.get();
    }
    TXMLElement *list = data->effectiveSequencesXML();
    const QString tag = data->effectivetagSequence();
    const QString folder = fForm.Folders().importedUserImagesFolder;
    TXMLElement *first = nullptr;
    // A single presentation file gets a unique name, and its pictures are written out before it
    // joins the list.
    if (AsciiEqualText(R->Name(), tag)) {
        SetName(R, UniqueChildName(list, R->GetAttribute(kName)));
        ExternalizeUserImages(R, folder);
        // A handed-over element stays its caller's.
        first = own ? list->AddElement(own.release()) : list->AddElement(R->Clone());
    } else if (AsciiEqualText(R->Name(), data->effectivetagSequences())) {
        // The first child is taken each time, because RemoveElement and Free both shrink R.
        // Children that are not presentations are freed and skipped.
        while (R->ElementCount() > 0) {
            TXMLElement *child = R->Element(0);
            if (!AsciiEqualText(child->Name(), tag)) {
                Free(child);
                continue;
            }
            SetName(child, UniqueChildName(list, child->GetAttribute(kName)));
            R->RemoveElement(child);
            ExternalizeUserImages(child, folder);
            // The child was removed from R first, so it has exactly one owner once the list adds
            // it.
            list->AddElement(child);
            if (!first)
                first = child;
        }
    } else {
        // Called with an element from aAppendSequenceExecute, this error is thrown to that caller,
        // which catches it and shows its own message.
        if (loaded)
            throw EXMLError(QStringLiteral("Not a presentation file: ") + R->Name());
        Message(kIncorrect, kImportCaption, kButtonsOK, kCentred, nullptr);
        return;
    }
    // After an import of a single presentation own is already empty. After a list import it frees
    // the emptied root.
    own.reset();
    RefreshSequences(false);
    // The first imported presentation is activated, but only if the refresh produced a row for it.
    if (QWidget *row = first ? SequenceRow(first) : nullptr)
        SetActiveSequencePanel(row, first);
}

void TPresentations::aAppendSequenceExecute(QObject *Sender)
{
    TXMLElement *T = RowElement(Sender, nullptr);
    TUserData *data = Data();
    if (!T || !data)
        return;
    // The import dialog is chosen to match the style the export dialog setting selects.
    const QString fileName = Choose(ExportDialog() == fsdExportSequence ? fodImportSequence : odImportSequence, QString());
    if (fileName.isEmpty())
        return;
    auto X = std::make_unique<TXMLElement>();
    QString error;
    // A file that cannot be parsed is logged but falls through to the "incorrect" message below,
    // not the "cannot read" one.
    const TPresentationRead read = ReadPresentationFile(fileName, *X, error);
    if (read != prOK)
        WriteLog(QStringLiteral("Import: ") + fileName + QStringLiteral(": ") + error);
    if (read == prUnreadable) {
        Message(kCannotRead, kImportCaption, kButtonsOK, kCentred, nullptr);
        return;
    }
    bool correct = read == prOK;
    if (correct) {
        ExternalizeUserImages(X.get(), fForm.Folders().importedUserImagesFolder);
        TXMLElement *list = data->effectiveSequencesXML();
        if (AsciiEqualText(X->Name(), data->effectivetagSequence())) {
            // A presentation file without a name takes the file's base name. For "Trip.qfs" that
            // is "Trip".
            if (X->GetAttribute(kName).isEmpty())
                X->SetAttribute(kName, QFileInfo(fileName).completeBaseName());
            // Only a blank target row is named after the file. A named row keeps its own name.
            if (T->GetAttribute(kName).isEmpty())
                SetName(T, UniqueChildName(list, X->GetAttribute(kName)));
            // The items move over in their order and are appended after the target's own items.
            while (X->ElementCount() > 0) {
                TXMLElement *item = X->Element(0);
                X->RemoveElement(item);
                T->AddElement(item);
            }
        } else if (AsciiEqualText(X->Name(), data->effectivetagSequences())) {
            try {
                // A list file is imported as new presentations instead of being appended to the
                // row.
                aImportSequencesExecute(nullptr, X.get());
                return;
            } catch (const EXMLError &e) {
                WriteLog(QStringLiteral("Import: ") + e.message());
                correct = false;
            }
        } else
            correct = false;
    }
    if (!correct) {
        Message(kIncorrect, kImportCaption, kButtonsOK, kCentred, nullptr);
        return;
    }
    // The emptied file element is freed before the pane is rebuilt.
    X.reset();
    RefreshSequences(false);
}
