/*
 * Connects the main form to its session record. It fills the record's Host with lambdas that read
 * the user data's XML, options, panes, player, folders, image cache and registry through the form,
 * and that open the form's file, title and notes dialogs. It then binds the session command
 * actions to the record's methods. Every lambda holds the form by pointer and reads it at call
 * time, so each call sees the form's current user data, settings and panes. The notes window
 * adapter drives a TfSessionNotes for the record and sends its results to the record's
 * SessionNotesCallback.
 */
#include "SessionFormBinding.h"
#include "FormHelpers.h"

#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include "DataFolders.h"
#include "DialogMessage.h"
#include "GeneralLog.h"
#include "ImageCache.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "MainSettings.h"
#include "MoviePort.h"
#include "Playback.h"
#include "QuilTracker.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "QuilImageFiles.h"
#include "QuilMessageBox.h"
#include "QuilOptionsDlg.h"
#include "QuilTimer.h"
#include "RegConfig.h"
#include "SessionNotesDialog.h"
#include "SessionRecord.h"
#include "SessionReportForms.h"
#include "SessionTitleDialog.h"
#include "Stream.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// A null pane counts as hidden, so the Host's visibility queries need no null checks of their own.
bool PaneShowing(QWidget *pane)
{
    return pane && pane->isVisible();
}

// The open and save dialogs of session files, per the option "FileDialog".
QString ChooseFile(TfPlendo &form, bool save, const QString &start)
{
    QFileDialog dialog(&form, save ? QStringLiteral("Save session") : QStringLiteral("Open session"));
    // The form's option reactions adjust the dialog first; the filter, suffix and modes set below
    // then overwrite any of those same properties.
    form.Reactions().PrepareFileDialog(dialog);
    dialog.setNameFilter(QStringLiteral("Session Recording (*.vuv)"));
    dialog.setDefaultSuffix(QStringLiteral("vuv"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening accepts only an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!start.isEmpty())
        dialog.selectFile(start);
    // A cancelled dialog or an empty selection gives an empty string; otherwise the first selected
    // file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The notes window as the record drives it; the window itself knows nothing of the record.
class TNotesWindow final : public ISessionNotesWindow {
public:
    // The notes form is parented on owner and takes over the timer. The callback holds the record
    // by reference, so the record must outlive this window.
    TNotesWindow(TSessionRecord &record, QWidget *owner, bool modeless, TXlate *translator, TRegConfig *settings,
                 std::unique_ptr<TTickTimer> timer)
        : fForm(new TfSessionNotes(owner, std::move(timer)))
    {
        fForm->Modeless = modeless;
        fForm->Xlator = translator;
        fForm->rc = settings;
        fForm->callback = [&record](TfSessionNotes &, int result) { return record.SessionNotesCallback(result); };
    }
    // QPointer becomes null once the form is destroyed elsewhere (for example with its owner), and
    // deleting null does nothing, so a double delete cannot happen here.
    ~TNotesWindow() override { delete fForm.data(); }

    // Checks fForm because the owner may already have destroyed the form.
    bool Visible() const override { return fForm && fForm->isVisible(); }
    void AcceptPending() override
    {
        // A closed window's edits were cancelled or handed over already.
        if (Visible() && fForm->HasEditsToHandOver())
            fForm->aOKExecute(nullptr);
    }
    // provided becomes the form's default notes and replacement the text shown for editing.
    // subjectXML records which element the window is editing.
    void SetElement(TXMLElement *xml, const QString &provided, const QString &replacement, const QString &defaultTitle,
                    const QString &title) override
    {
        fForm->subjectXML = xml;
        fForm->DefaultNotes = provided;
        fForm->DefaultTitle = defaultTitle;
        fForm->SetNotes(replacement);
        fForm->SetTitle(title);
    }
    // Null once the form is gone, so the record can tell an abandoned window from one that edits
    // nothing.
    TXMLElement *Element() const override { return fForm ? fForm->subjectXML : nullptr; }
    void Show() override { fForm->ShowModeless(); }
    void ReShow() override { fForm->ReShow(); }
    int ShowModal() override { return fForm->ShowModal(); }
    QString EditedNotes() const override { return fForm->liveNotes; }
    // The window hands over no title when it equals the default one: the record compares them.
    QString EditedTitle() const override { return fForm->liveTitle.isEmpty() ? fForm->DefaultTitle : fForm->liveTitle; }
    QString DefaultTitle() const override { return fForm->DefaultTitle; }
    // False once the form is gone, so a destroyed window never reports pending edits.
    bool Changed() const override { return fForm && fForm->HasEditsToHandOver(); }
    // The edits are taken from the form before the callback runs. A form without a callback only
    // has its edits taken.
    void Deliver(int result) override
    {
        fForm->TakeEdits(nullptr);
        if (fForm->callback)
            fForm->callback(*fForm, result);
    }

private:
    // Tracks the form's destruction; every member above that can run after the owner is gone
    // checks it first.
    QPointer<TfSessionNotes> fForm;
};

// The title dialog over the form (over the screen while the form is not up yet).
bool TitleDialog(TfPlendo &form, TSessionTitleRequest &request)
{
    // The dialog gets only copies of the request. On OK just title and moment are copied back, so
    // a cancelled dialog leaves the request unchanged.
    TfSessionTitle dialog(request.forceToScreen || !form.isVisible() ? nullptr : &form);
    dialog.SessionNameMode = request.mode;
    dialog.DateTimeFormat = request.format;
    // The dialog asks for the date-only format when it needs it, so it always gets the record's
    // current setting.
    dialog.fDateTimeFormatCallback = [&form] { return form.SessionRecord().getDateTimeFormat(dtfsDate); };
    dialog.Title = request.title;
    dialog.SessionTime = request.moment;
    dialog.Xlator = &form.Locale().Translator();
    if (dialog.ShowModal() != mrOk)
        return false;
    request.title = dialog.Title;
    request.moment = dialog.SessionTime;
    return true;
}

} // namespace

// An empty timer is passed on to the form as it is; the header's default argument gives the empty
// one.
std::unique_ptr<ISessionNotesWindow> MakeSessionNotesWindow(TSessionRecord &record, QWidget *owner, bool modeless,
                                                            TXlate *translator, TRegConfig *settings,
                                                            std::unique_ptr<TTickTimer> timer)
{
    return std::make_unique<TNotesWindow>(record, owner, modeless, translator, settings, std::move(timer));
}

void BindSessionRecord(TfPlendo &form)
{
    TSessionRecord &s = form.SessionRecord();
    TSessionRecord::THost &h = s.Host;
    TfPlendo *f = &form;
    // Each XML getter returns null while no user data is loaded, and the record must allow for
    // that.
    h.Record = [f]() -> TXMLElement * { return f->UserData() ? f->UserData()->SessionRecordXML : nullptr; };
    h.Overlay = [f]() -> TXMLElement * { return f->UserData() ? f->UserData()->userNotesXML : nullptr; };
    h.SessionConfig = [f]() -> TXMLElement * { return f->UserData() ? f->UserData()->SessionConfigXML : nullptr; };
    h.CatalogueElement = [f](const TXMLElement *item) -> TXMLElement * {
        return f->UserData() ? f->UserData()->IndirectXMLFromXML(item) : nullptr;
    };
    h.OptionString = [f](const QString &name) { return f->odMain().GetStringValue(name); };
    h.OptionBool = [f](const QString &name) { return f->odMain().GetBooleanValue(name); };
    h.OptionInteger = [f](const QString &name) { return f->odMain().GetIntgerValue(name); };
    h.AutoPlayRunning = [f] { return f->Show().Playback().AutoPlay; };
    // Frame 0 when no movie port exists.
    h.PlayerFrame = [f] { return f->Show().Port() ? f->Show().Port()->CurrentFrame() : 0; };
    h.SliderPosition = [f] {
        TQuilTracker *slider = f->Show().Playback().btPlayTracker;
        return slider ? slider->Position() : 0;
    };
    h.Message = [](const QString &text, const QString &caption, int buttons, const QStringList &args) {
        return DialogMessage(text, caption, buttons, args);
    };
    h.ForgetElement = [f](const TXMLElementHolder *subtree) { f->ForgetElement(subtree); };
    // Returns a reference to the form's own field, so the record can read and reset it in place.
    // SessionFilename and OverrideSessionName work the same way.
    h.LastSessionPreview = [f]() -> TXMLElement *& { return f->Elements().lastSessionPreview; };
    h.LogVisible = [f] { return PaneShowing(f->Frame().bpSessionLog); };
    h.PreviewVisible = [f] { return PaneShowing(f->Frame().bpSessionPreview); };
    h.MoviesVisible = [f] { return PaneShowing(f->Frame().bpMovies); };
    h.CurrentPage = [f] { return f->Settings().currentPage; };
    h.CurrentMovie = [f] { return f->Elements().currentMovieXML; };
    h.SetMovie = [f](TXMLElement *xml, bool rewind, bool switchTo, bool fade) { f->SetMovie(xml, rewind, switchTo, fade); };
    h.RefreshSessionLog = [f](bool scrollToEnd) { f->RefreshSessionLog(scrollToEnd); };
    h.RefreshSessionPreview = [f](TXMLElement *location, bool onlyVisible) { f->RefreshSessionPreview(location, onlyVisible); };
    // The preview title is refreshed through the form's named seam hook rather than a direct call.
    h.RefreshPreviewTitle = [] { TfPlendo::Seam(QStringLiteral("RefreshPreviewTitle")); };
    // A SaveXML hook installed on the form class comes first. Without it, the user data saves
    // itself; with no user data loaded the result is false.
    h.SaveUserData = [f](bool prompt) {
        if (TfPlendo::Hooks().SaveXML)
            return TfPlendo::Hooks().SaveXML(*f, prompt);
        return f->UserData() && f->UserData()->SaveXML(prompt);
    };
    // An empty hint clears the mark. Any other hint is logged, shows the badge and is appended to
    // the record button's tooltip.
    h.ShowSaveProblem = [f](const QString &hint) {
        WriteLog(hint.isEmpty() ? QStringLiteral("Save problem mark cleared") : QStringLiteral("Save problem mark: ") + hint);
        for (const QString &name : {QStringLiteral("sSaveProblem"), QStringLiteral("lSaveProblem")})
            if (QWidget *part = f->findChild<QWidget *>(name)) {
                if (auto *label = qobject_cast<QLabel *>(part))
                    label->setText(QStringLiteral("!"));
                part->setVisible(!hint.isEmpty());
                part->raise();
            }
        // The badge takes no mouse: the button beneath tells why.
        if (QWidget *button = f->findChild<QWidget *>(QStringLiteral("qibSessionRecord"))) {
            // The first call stores the button's own tooltip in a dynamic property, so each later
            // call rebuilds from it instead of piling up hints. For example, "Record" plus hint
            // "Disk full" gives "Record\nDisk full", and an empty hint gives back "Record".
            if (!button->property("plainToolTip").isValid())
                button->setProperty("plainToolTip", button->toolTip());
            const QString plain = button->property("plainToolTip").toString();
            button->setToolTip(PlainToolTip(hint.isEmpty() ? plain : plain + QStringLiteral("\n") + hint));
        }
    };
    h.Realize = [f](const TXMLElement *xml, const QString &tag, bool translate) {
        TUserData *data = f->UserData();
        // Translation needs the user data's locale and translator; otherwise Realize gets an empty
        // locale and no string function.
        if (translate && data)
            return f->Folders().Realize(tag, xml, data->localeCode, data->xlate);
        return f->Folders().Realize(tag, xml, QString(), TStringFunction());
    };
    h.CheckIndirect = [f](const QString &value) { return f->Folders().CheckIndirect(value); };
    h.IndirectAttribute = [f](const TXMLElement *xml, const QString &tag) {
        // Without user data the element's own attribute is used, with no indirect look-up.
        return f->UserData() ? f->UserData()->IndirectAttributeFromXMLdefault(xml, tag) : xml->GetAttribute(tag);
    };
    h.ExpandPath = [f](const QString &path) { return f->Folders().ExpandPath(path); };
    h.BasePath = [f] { return f->Folders().basePath; };
    h.PictureHidden = [f](const TXMLElement *item) { return f->PictureHidden(item); };
    h.DisplayImage = [f](TXMLElement *item) { return f->GetDisplayImage(item); };
    h.SessionFilename = [f]() -> QString & { return f->Settings().sessionFilename; };
    h.OverrideSessionReportFolder = [f] { return f->CommandLine().OverrideSessionReportFolder; };
    h.DebugMode = [f] { return f->CommandLine().debugMode; };
    h.ContentFileExists = [](const QString &file) { return GlobalImageFiles && GlobalImageFiles->FileExists(file); };
    // Reads at most maxBytes from the start of the file. The result is empty without the global
    // image files or when the file does not open.
    h.ContentFileHead = [](const QString &file, int maxBytes) {
        QByteArray head;
        if (!GlobalImageFiles)
            return head;
        std::unique_ptr<TStream> stream = GlobalImageFiles->OpenFile(file, true);
        if (!stream)
            return head;
        // Example: a 100-byte file with maxBytes 64 allocates 64 bytes. The second resize trims
        // the array to what Read actually returned.
        head.resize(qsizetype(std::min<int64_t>(stream->Size(), maxBytes)));
        head.resize(qsizetype(stream->Read(head.data(), head.size())));
        return head;
    };
    h.LoadedPictureSize = [f](const QString &file) {
        TImageCache *cache = f->Folders().ImageCache();
        TImageItemPtr item = cache ? cache->GetImageItem(file) : nullptr;
        // An empty QSize when there is no image cache or it has no item for the file.
        return item ? item->Image().size() : QSize();
    };
    h.ThumbnailFile = [f](const QString &file, QSize size) {
        TImageCache *cache = f->Folders().ImageCache();
        return cache ? cache->GetThumbnailFile(file, size) : QString();
    };
    h.RegString = [f](const QString &name) { return f->rcMain().GetString(name); };
    h.RegSetString = [f](const QString &name, const QString &value) { f->rcMain().SetString(name, value); };
    h.RegDefault = [f](const QString &name) { return f->rcMain().GetDefault(name); };
    h.RegDelete = [f](const QString &name) { f->rcMain().DeleteValue(name); };
    h.RegTruth = [f](const QString &name) { return f->rcMain().GetTruth(name); };
    h.RegSetTruth = [f](const QString &name, bool value) { f->rcMain().SetTruth(name, value); };
    h.OverrideSessionName = [f]() -> QString & { return f->CommandLine().OverrideSessionName; };
    h.ChooseSessionFile = [f](bool save, const QString &start) { return ChooseFile(*f, save, start); };
    h.TitleDialog = [f](TSessionTitleRequest &request) { return TitleDialog(*f, request); };
    // Each notes window is made for this form's record, parented on the form and given its
    // translator and registry config, with the default timer.
    h.NewNotesWindow = [f, &s](bool modeless) {
        return MakeSessionNotesWindow(s, f, modeless, &f->Locale().Translator(), &f->rcMain());
    };
    // The session report forms are bound together with the record, during the same constructor
    // call.
    BindSessionReport(form);

    TMainActions &a = form.Actions();
    TSessionRecord *r = &s;
    // Adapts a call with no arguments to the action handler's signature; the sender object is
    // ignored.
    auto bind = [&a](const char *name, std::function<void()> run) {
        a.Bind(QString::fromLatin1(name), [run = std::move(run)](QObject *) { run(); });
    };
    bind("aSessionRecord", [r] { r->aSessionRecordExecute(); });
    bind("aSessionStart", [r] { r->aSessionStartExecute(); });
    bind("aSessionEnd", [r] { r->aSessionEndExecute(); });
    bind("aSessionInsert", [r] { r->aSessionInsertExecute(); });
    bind("aSessionDelete", [r] { r->aSessionDeleteExecute(); });
    bind("aSessionLogClear", [r] { r->aSessionLogClearExecute(); });
    bind("aSessionSave", [r] { r->aSessionSaveExecute(); });
    bind("aSessionNotes", [r] { r->aSessionNotesExecute(); });
    bind("aSessionReport", [r] { r->aSessionReportExecute(); });
    bind("aSessionLogSaveAs", [r] { r->SaveSessionAs(); });
    bind("aSessionlogSave", [r] { r->SaveSession(); });
    bind("aSessionLogOpen", [r] { r->OpenSession(); });
}
