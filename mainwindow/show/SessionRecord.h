#pragma once
// The session record: every item shown directly is appended, stamped with the time, to RECORDING
// of the user data; START and END markers delimit sessions in it. This area keeps the pending
// entry, the tentative END of a running recording, the recording switch, the session commands of
// the log, session files, the session notes and the report hand-off.
//
// Owner: the main form (one object, GUI thread). The record itself belongs to the user data; this
// object reaches it, the options, the player and the other areas through THost, which the form
// binds (SessionFormBinding.cpp) and tests fill with stand-ins. The title dialog, the notes window,
// the report form and the file chooser are reached through THost too: scripted in tests.
//
// Element lifetime: nothing here frees an element of the record without THost::ForgetElement.
// The pending entry and the tentative END are free elements owned here.
//
// Units: SessionRecord.cpp (entries, markers, the switch), SessionCommands.cpp (the log's
// commands), SessionFiles.cpp (session files), SessionNotes.cpp (notes), SessionReport.cpp (the
// report hand-off and its picture look-ups).
#include <functional>
#include <memory>

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include "LocaleSettings.h"
#include "SessionNameMode.h"

class QAction;
class QObject;
class QTimer;
class TXMLElement;
class TXMLElementHolder;

// A START or END marker of the record (any marker when no type is given).
bool IsSessionMarker(const TXMLElement *e, QStringView type = {});

// What the session title dialog is given and gives back.
struct TSessionTitleRequest {
    TSessionNameMode mode = snmNewStop;
    bool forceToScreen = false;
    QString format;     // the both-parts date/time format
    QString title;      // in: the marker's TITLE; out: the title chosen
    QDateTime moment;   // in: the marker's moment; out: the moment chosen
};

// The session notes window as the record drives it (created once, kept).
class ISessionNotesWindow {
public:
    virtual ~ISessionNotesWindow() = default;
    virtual bool Visible() const = 0;
    // Pending edits of the element shown are accepted (the result callback runs for them).
    virtual void AcceptPending() = 0;
    // Shows xml's notes: what the catalogue provides, the replacement notes, the default title and
    // the title shown.
    virtual void SetElement(TXMLElement *xml, const QString &provided, const QString &replacement,
                            const QString &defaultTitle, const QString &title) = 0;
    virtual TXMLElement *Element() const = 0;
    virtual void Show() = 0;      // modeless, when hidden
    virtual void ReShow() = 0;    // modeless, already visible
    virtual int ShowModal() = 0;  // modal
    virtual QString EditedNotes() const = 0;
    virtual QString EditedTitle() const = 0;
    virtual QString DefaultTitle() const = 0;
    virtual bool Changed() const = 0;
    // Hands the current edits to the result callback with this result; the window stays.
    virtual void Deliver(int result) { (void)result; }
};

// Asked for by the report form for a row's values and pictures.
using TXMLValueLookup = std::function<QString(TXMLElement *xml, const QString &tag)>;
using TXMLImageLookup = std::function<QString(TXMLElement *xml, QSize maxSize, bool usePredefinedThumbnail)>;

// What the session report form is given; it may change the contacts and the report folder.
struct TSessionReportRequest {
    TXMLElement *session = nullptr; // the report range (freed after the report closes)
    TXMLElement *config = nullptr;  // SessionConfigXML
    TXMLValueLookup LookupFunction;
    TXMLValueLookup LookupNotes;
    TXMLImageLookup LookupImage;
    QString PDFContact;
    QString EmailContact;
    bool SameContact = false;
    bool debug = false;
    QString baseFolder;
    QString reportFolder;
    QString dateFormat;
    QString timeFormat;
};

class TSessionRecord {
public:
    struct THost {
        std::function<TXMLElement *()> Record;   // RECORDING; null until the user data is loaded
        std::function<TXMLElement *()> Overlay;  // the notes overlay (USERNOTES)
        std::function<TXMLElement *()> SessionConfig; // the report configuration (SESSIONCONFIG)
        std::function<TXMLElement *(const TXMLElement *item)> CatalogueElement; // the library's element
        std::function<QString(const QString &)> OptionString;
        std::function<bool(const QString &)> OptionBool;
        std::function<int(const QString &)> OptionInteger;
        std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
        std::function<bool()> StartingUp;
        std::function<bool()> AutoPlayRunning;
        std::function<int()> PlayerFrame;      // the player's current frame
        std::function<int()> SliderPosition;   // the frame slider's position
        // The program's message box; outside text goes in through args (%1).
        std::function<int(const QString &text, const QString &caption, int buttons, const QStringList &args)> Message;
        std::function<void(const TXMLElementHolder *subtree)> ForgetElement;
        std::function<TXMLElement *&()> LastSessionPreview;
        std::function<bool()> LogVisible;
        std::function<bool()> PreviewVisible;
        std::function<bool()> MoviesVisible;
        std::function<int()> CurrentPage;
        std::function<TXMLElement *()> CurrentMovie;
        std::function<void(TXMLElement *, bool Rewind, bool SwitchTo, bool Fade)> SetMovie;
        std::function<void(bool ScrollToEnd)> RefreshSessionLog;
        std::function<void(TXMLElement *location, bool onlyVisiblePart)> RefreshSessionPreview;
        std::function<void()> RefreshPreviewTitle;
        std::function<bool(bool prompt)> SaveUserData;
        // The mark of saves that fail, on the record button: hint says why (empty: no mark).
        std::function<void(const QString &hint)> ShowSaveProblem;
        // "!" values and templates (the catalogue's look-ups), the translator's look-up.
        std::function<QString(const TXMLElement *, const QString &tag, bool translate)> Realize;
        std::function<QString(const QString &)> CheckIndirect;
        std::function<QString(const TXMLElement *, const QString &tag)> IndirectAttribute;
        std::function<QString(const QString &)> ExpandPath;
        std::function<QString()> BasePath;
        // Whether a picture is hidden (its own mark, its catalogue element's or its album's), and
        // the file it shows (the hidden picture for a hidden one).
        std::function<bool(const TXMLElement *item)> PictureHidden;
        std::function<QString(TXMLElement *item)> DisplayImage;
        // The form's session file name (kept with the settings); unset: this object's own.
        std::function<QString &()> SessionFilename;
        // The layered content files and the thumbnail cache (empty: no file, no picture).
        std::function<bool(const QString &file)> ContentFileExists;
        std::function<QByteArray(const QString &file, int maxBytes)> ContentFileHead;
        std::function<QSize(const QString &file)> LoadedPictureSize;
        std::function<QString(const QString &file, QSize size)> ThumbnailFile;
        // Registry values (strings, truths) and their defaults.
        std::function<QString(const QString &)> RegString;
        std::function<void(const QString &, const QString &)> RegSetString;
        std::function<QString(const QString &)> RegDefault;
        std::function<void(const QString &)> RegDelete;
        std::function<bool(const QString &)> RegTruth;
        std::function<void(const QString &, bool)> RegSetTruth;
        std::function<QString()> OverrideSessionReportFolder; // "--REPORTFOLDER="
        // The command line's session title ("--RECORD="): used once, then cleared.
        std::function<QString &()> OverrideSessionName;
        std::function<int()> DebugMode;
        // The forms: title dialog (true: OK), notes window factory, report form, file chooser
        // (save: the save dialog; returns the file chosen, empty when cancelled).
        std::function<bool(TSessionTitleRequest &)> TitleDialog;
        std::function<std::unique_ptr<ISessionNotesWindow>(bool modeless)> NewNotesWindow;
        std::function<void(TSessionReportRequest &)> ReportForm;
        std::function<QString(bool save, const QString &start)> ChooseSessionFile;
    };

    // action: the action list's aSessionRecord.
    explicit TSessionRecord(QAction *action);
    ~TSessionRecord();
    TSessionRecord(const TSessionRecord &) = delete;
    TSessionRecord &operator=(const TSessionRecord &) = delete;

    THost Host;
    QAction *aSessionRecord = nullptr;
    // The record (RECORDING); null until the user data is loaded.
    TXMLElement *SessionRecordXML() const { return Host.Record ? Host.Record() : nullptr; }

    // ---- Fields ----
    std::unique_ptr<TXMLElement> potentialSessionEntry;
    int PotentialPlayPosition = 0;
    std::unique_ptr<TXMLElement> tentativeEndSession;
    // The file of the last session save or open.
    QString &sessionFilename() { return Host.SessionFilename ? Host.SessionFilename() : fSessionFilename; }
    int sessionSelectedRow = 0;
    std::unique_ptr<ISessionNotesWindow> formSessionNotes;
    bool fNotesModeless = true;

    bool Recording() const;

    // ---- Time stamps and formats ----
    QString getDateTimeFormat(TDateTimeFormatStyle style) const;
    void StampSessionEntry(TXMLElement *element, const QString &format, const TXMLElement *source = nullptr) const;
    QString FormatXMLTimeStamp(const TXMLElement *element) const;
    static void MaskHiddenSessionEntry(TXMLElement *entry);
    // The value masking gives an attribute ("Hidden Image" for DISPLAYNAME, ...); null for one it
    // leaves alone.
    static QString MaskedAttribute(const QString &tag);
    // The text of an UNHIDDEN entry made attributes again.
    static void UnmaskSessionEntry(TXMLElement *entry);

    // ---- Entries ----
    // SetMovie with SwitchTo: the entry of the item shown (pending or appended).
    void NewSessionEntry(TXMLElement *mXML);
    // A frame report of the player: the pending entry is appended once the movie moved.
    void CommitPendingSessionEntry();
    // Whether two items count as the same entry.
    static bool SameEntry(const TXMLElement *a, const TXMLElement *b);

    // ---- Sessions ----
    TXMLElement *GetTentativeEndSession();
    bool AddSessionStartMarker(TXMLElement *before, bool cancelMode);
    void AddSessionEndMarker(TXMLElement *after);
    bool EditSessionTitle(TXMLElement *xmlS, bool dialogAnyway, bool forceToScreen, TSessionNameMode mode);
    void MarkSessionUnSaved(TXMLElement *element);
    int PrevIndexOfTag(const QString &tag, int from) const;
    int NextIndexOfTag(const QString &tag, int from) const;
    void aSessionRecordExecute();
    void CheckSessionRecordState();
    // Closing the program: a running recording gets its END (true when one was added).
    bool EndRecordingForClose();
    // Drops the last element of the record (the END of a close that did not happen).
    void DropLastElement();
    // The record reaches the disk through the user file's unprompted save: at once after a START or
    // an END, within a few seconds after committed entries, so that a crash or a power cut loses
    // at most the last seconds of a session.
    void SaveRecordNow();
    void SaveRecordSoon();
    bool RecordSavePending() const;
    static constexpr int kRecordSaveDelayMs = 3000;
    // A save that may not ask could not write the user file (reason: the system's words). The user
    // is told once for each cause, from the event loop (the session goes on), and the record
    // button carries a mark until a save succeeds.
    void SaveFailed(const QString &fileName, const QString &reason);
    void SaveSucceeded();
    bool SaveProblem() const { return fSaveProblem; }

    // ---- Log commands (SessionCommands.cpp) ----
    // The element of the selected row (row r shows the element at r - 1); null when none.
    TXMLElement *SelectedElement() const;
    // Row kind: 0 item outside a session, 1 END, 2 item inside a session, 3 START; -1 none.
    int RowKind(const TXMLElement *element) const;
    // The log commands act only while the log shows, and redraw it afterwards.
    bool LogShows() const;
    void RedrawLog();
    // Mark Start or Mark End on the selected row, the user data saved first.
    void MarkSelected(bool start);
    void aSessionStartExecute();
    void aSessionEndExecute();
    void aSessionInsertExecute();
    void aSessionDeleteExecute();
    void aSessionLogClearExecute();
    void aSessionSaveExecute() {}

    // ---- Session files (SessionFiles.cpp) ----
    // True when the file was written (a failure is told).
    bool SaveSession();
    bool SaveSessionAs();
    bool OpenSession();
    // Writes the record to file (0600); false with the reason in error.
    bool WriteSessionFile(const QString &file, QString &error);
    bool OpenSessionFile(const QString &file);

    // ---- Notes (SessionNotes.cpp) ----
    void EditSessionNotes(TXMLElement *xmlS, bool onlyIfVisible);
    int SessionNotesCallback(int result);
    QString NotesFromXML(TXMLElement *xml, const QString &tag, bool allowUser);
    void aSessionNotesExecute();
    // Accepts and frees the notes window (Clear Session Now, Open).
    void CloseNotesWindow();
    // Frees the notes window (its mode changed, the form closes): a visible one hands its edits
    // over first (result mrIgnore).
    void FreeNotesWindow();
    // Accepts what a visible notes window holds unsaved (before the user data is saved on closing).
    void AcceptPendingNotes();

    // ---- Report (SessionReport.cpp) ----
    // A new free element holding clones of the report's range (null when the record is empty).
    std::unique_ptr<TXMLElement> ReportRange(int startIndex);
    void aSessionReportExecute();
    QString GetReportImageFileName(TXMLElement *xmlE, QSize maxSize, bool usePredefinedThumbnail);
    QSize fileSizeFromName(const QString &file) const;

private:
    void AppendEntry(std::unique_ptr<TXMLElement> entry);
    void FollowSelectedRow();
    TXMLElement *Child(int index) const;
    int ChildCount() const;
    int IndexOf(const TXMLElement *element) const;
    TXMLElement *NearestMarker(int index, int step) const;
    bool AskRemoveSession(TXMLElement *marker);
    void RemoveSession(TXMLElement *marker);
    void MarkStartOn(TXMLElement *element);
    void MarkEndOn(TXMLElement *element);
    void FreeChild(TXMLElement *child);
    void MoveChildTo(TXMLElement *child, int index);
    TXMLElement *NotesTarget(TXMLElement *xml, bool create);
    // An attribute as the catalogue itself gives it (the element's own without a catalogue
    // element), not through the user's overlay.
    QString CatalogueAttribute(const TXMLElement *xml, const TXMLElement *catalogue, const QString &tag) const;
    bool PictureHidden(const TXMLElement *xml) const { return xml && Host.PictureHidden && Host.PictureHidden(xml); }
    QString Option(const QString &name) const;
    bool OptionOn(const QString &name) const;
    QDateTime Now() const;

    QString fSessionFilename;
    std::unique_ptr<QTimer> fSaveTimer;
    bool fClosing = false; // the close saves the record itself
    bool fSaveProblem = false;
    QStringList fToldSaveCauses;
    std::unique_ptr<QObject> fNoticeContext; // the notices waiting for the event loop go with it
};

// Reduces size to fit inside max, keeping its proportions (truncated); true when it changed.
bool FitInside(QSize &size, QSize max);
// The pixel size from a picture's header bytes (".jpg"/".jpeg" baseline or extended frame, ".gif",
// ".png"); invalid when the header is incomplete, does not match or needs decoding.
QSize PictureSizeFromHeader(const QString &extension, const QByteArray &head);
