#pragma once
// The catalogue (product data) and the user data: loading and merging every document at start,
// saving the user's part, the shared information file, the merge files, the notes overlay and the
// look-ups that read these trees.
//
// Owner: the main form (one object, GUI thread). The form answers options, product configuration,
// search keywords and message boxes through TUserDataHost, so this unit needs no widgets; the form
// passes its DialogMessage (centred on the screen) as the message box.
//
// Units: UserData.cpp (load, save, the list operations), SharedData.cpp (shared file, merge files,
// overlay), CatalogueLookups.cpp (names and look-ups).
//
// Files: every write goes through TXML::XMLToFile (temporary file renamed into place). The user
// file is made readable by its user only (0600); the shared file is meant for other users: it
// keeps the mode the system gives it, made writable for the group of a folder that group may
// write in, as is its lock. A file that cannot be read is never written over: it is
// kept as "*.bad" and the user is told; a user file that can be neither read nor kept is not
// written at all in this run.
#include <functional>
#include <memory>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include "PathTemplates.h"

class QLockFile;
class TDataFolders;
class TXML;
class TXMLElement;
class TXMLElementHolder;

// Result of LoadXML. taTryAgain is for the creation handler; LoadXML itself never returns it.
enum TTryAgain { taFatal, taSuccess, taTryAgain };

// Modal results and the button set used here (those of the program's message box).
inline constexpr int kYesNoCancel = 3;
inline constexpr int kYesNo = 4;
inline constexpr int kResultCancel = 2;
inline constexpr int kResultYes = 6;
inline constexpr int kResultNo = 7;

// The root element of the catalogue, the user file, the shared file and the merge files.
inline const QString kPlendo = QStringLiteral("PLENDO");

// On the user file's root while a shared-file write waits for a save that can ask: the revision
// the user's own shared sections were based on.
inline const QString kSharedPending = QStringLiteral("SHAREDPENDING");

// On the user file's root (and on a set-aside file's, which is a whole user document): the digests
// of the set-aside files (UnsavedData.h) whose content this document holds and that may still lie
// on disk. A start takes in only a set-aside file that no such list names: one named was taken in
// before, and its deletion failed.
inline const QString kTakenIn = QStringLiteral("TAKENIN");

// What the data needs from the form.
class TUserDataHost {
public:
    virtual ~TUserDataHost() = default;
    // Options of the option model ("SharedDAD", "SharedDADFile", "SharedPresentation",
    // "SharedReportConfig", "SharedNotes", "SessionAge").
    virtual bool OptionBool(const QString &name) = 0;
    virtual QString OptionString(const QString &name) = 0;
    virtual int OptionInteger(const QString &name) = 0;
    // Applies the DEFAULT elements and the current product's STRING elements of the product
    // configuration held by the catalogue root.
    virtual void ApplyProductConfiguration(TXMLElement *plendo) = 0;
    // Adds the search keywords of a tree to list (order and duplicates do not matter).
    virtual void PrepareSearch(TXMLElementHolder *xml, QStringList &list) = 0;
    // The same in steps: from the tree's at-th searched item, those until ms have passed (ms < 0:
    // all); returns where the next step goes on, or -1 once the tree is done.
    virtual int PrepareSearchPart(TXMLElementHolder *xml, QStringList &list, int at, int ms)
    {
        (void)at;
        (void)ms;
        PrepareSearch(xml, list);
        return -1;
    }
    // A modal box centred on the screen; outside text goes in through args (%1, %2). Returns the
    // modal result.
    virtual int Message(const QString &text, const QString &caption, int buttons, const QStringList &args) = 0;
    // A constant text in the user's language.
    virtual QString Translate(const QString &text) { return text; }
    // A save that may not ask could not write the user file; reason: the system's words.
    virtual void SaveFailed(const QString &fileName, const QString &reason)
    {
        (void)fileName;
        (void)reason;
    }
    // The user file was written.
    virtual void Saved() {}
    // The form's hidden rule (the catalogue's and the user's marks): a hidden picture's bytes never
    // go into the shared file.
    virtual bool PictureHidden(const TXMLElement *picture)
    {
        (void)picture;
        return false;
    }
};

class TUserData {
public:
    TUserData(TDataFolders &folders, TUserDataHost &host);
    ~TUserData();
    TUserData(const TUserData &) = delete;
    TUserData &operator=(const TUserData &) = delete;

    // ---- Documents and sections ----
    std::unique_ptr<TXML> mainXML; // the catalogue
    std::unique_ptr<TXML> userXML; // the user data
    TXMLElement *PlendoXML = nullptr;
    TXMLElement *MoviesXML = nullptr;
    TXMLElement *PredefinedImagesXML = nullptr;
    TXMLElement *MovieGroupsXML = nullptr;
    TXMLElement *ImageGroupsXML = nullptr;
    TXMLElement *PresentationsXML = nullptr;
    TXMLElement *AllPresentationsXML = nullptr;
    TXMLElement *FeaturesXML = nullptr;
    TXMLElement *nilMovieXML = nullptr;
    TXMLElement *nilSequenceXML = nullptr;
    TXMLElement *UserPlendoXML = nullptr;
    TXMLElement *SequencesXML = nullptr;     // merged list (free element owned here)
    TXMLElement *AlbumsXML = nullptr;        // merged list (free element owned here)
    TXMLElement *SessionRecordXML = nullptr; // in the user tree, or a free element owned here
    TXMLElement *SessionConfigXML = nullptr; // likewise
    TXMLElement *userNotesXML = nullptr;     // the notes overlay, in the user tree
    TXMLElement *SearchSummaryXML = nullptr; // free element "MARKER" owned here
    qint64 sharedDADRevision = 0;
    QStringList bddFeatureName;     // the feature-set names, for the form's drop-down

    // ---- Set by the form ----
    bool logMVIonRead = false;
    bool sequenceIsPresentation = false;
    QString localeCode;    // the translator's locale code
    TStringFunction xlate; // the translator's look-up; empty: no translator
    // The clock of the session cut-off (tests fix it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // ---- Loading and saving ----
    TTryAgain LoadXML();
    // The search keywords of the catalogue and the albums, sorted, without duplicates (case
    // ignored; of such the first met stays). A load leaves them to be made: in steps
    // (PrepareSearchStep) once the window shows, and whatever is left at once when asked for first.
    const QStringList &SearchCompleteList();
    // Makes the keywords still to be made for about ms (ms < 0: all); true once all are made.
    bool PrepareSearchStep(int ms);
    // True when the save may count as done. prompt asks the user on errors and conflicts.
    bool SaveXML(bool prompt);
    // Writes doc to fileName. A failure without prompt gives false; with prompt the user chooses:
    // Yes tries again, No gives up (true: the user's choice), Cancel gives up (false).
    bool WriteXMLFile(TXML &doc, const QString &fileName, bool prompt);
    // The save of a close that may not ask (the system's request to end, the hand-over to a second
    // start): when the user file cannot be written, the document goes into a merge file in a folder
    // of the user's elsewhere (UnsavedData.h), which the next start takes in. True when the data is
    // on disk either way.
    bool SaveOrSetAside();
    // The save of a close the user asked for: as SaveXML(true), but when the user gives up on a
    // write that fails ("No" to trying again) the document is set aside as SaveOrSetAside does and
    // the user is told where; when even that fails the user chooses whether to close without it.
    // True when the close may go on.
    bool SaveOnUserClose();
    // The merge file the last SaveOrSetAside or SaveOnUserClose wrote; empty when none.
    QString SetAsideFile() const { return fSetAsideFile; }
    // Whether that file lies in the runtime folder, which the end of the log-in session empties.
    bool SetAsideUntilLogout() const { return fSetAsideUntilLogout; }
    // Merge files merged at the last load that are still waiting for a successful save; the first
    // save that writes the user file deletes them.
    QStringList PendingMergeFiles() const { return fMergeFiles; }
    // Whether this run refuses to write the user file (it could be neither read nor kept aside).
    bool UserFileProtected() const { return fUserFileProtected; }
    // Whether an unprompted save left the shared file for the next prompted save. The mark is kept
    // in the user file (with the revision its sections were based on), so that it outlives the run.
    bool SharedWritePending() const { return fSharedWritePending; }
    // Midnight of today minus "SessionAge" days, as a time stamp value.
    qint64 SessionCutOff();

    // ---- List operations ----
    // Replaces tree by tree merged with the difference in file (read through the layered file
    // set); the merged tree takes over what it keeps of the old one unchanged (a catalogue's
    // thousands of items are not copied). A file that cannot be read or parsed raises and leaves
    // tree as it was.
    static void MergeXMLFileInto(std::unique_ptr<TXML> &tree, const QString &file);
    // A new free element: element merged with file's first element of tag (read from the layered
    // set); element itself when the file has none. Raises like MergeXMLFileInto.
    static std::unique_ptr<TXMLElement> MergeXMLFileElement(const TXMLElement &element, const QString &file,
                                                            const QString &tag);
    static TXMLElement *EnsureNamedElementLast(TXMLElement *list, const QString &attribute, const QString &value);
    // Pairs the START and END markers: a stray END goes; a session still open where the next START
    // or the record's end comes gets an END with the time of its last element.
    static void BalanceSessionMarkers(TXMLElement *record);
    // Deletes every child whose "TIMESTAMP" (missing or non-numeric: 0) is below cutOff.
    static void PruneByTimestamp(TXMLElement *element, qint64 cutOff);
    // Puts the overlay's notes in order of their tag, "\" and "Name" (ignoring ASCII case); a note
    // whose key repeats an earlier one's goes after the ordered ones, in its own order.
    static void OrderNotesOverlay(TXMLElement *overlay);
    void RemoveDanglingReferences(TXMLElement *list);
    static TXMLElement *GetOrCreateElement(TXMLElementHolder *holder, const QString &tag);

    // ---- Shared file, merge files, overlay ----
    QString getSharedDADFilename();
    std::unique_ptr<TXML> BuildSharedXML(const TXMLElement *userRoot);
    void DropHiddenPictureBytes(TXMLElement *element);
    static void ReplaceElementFrom(TXMLElementHolder *target, TXMLElementHolder *source, const QString &tag);
    static TXMLElement *XMLFromParallel(TXMLElement *parallelXML, const TXMLElement *likeMe, bool createIfNotPresent,
                                        int level);
    TXMLElement *IndirectXMLFromXML(const TXMLElement *xml) const;
    QString IndirectAttributeFromXML(const TXMLElement *xml, const QString &tag, int level, bool recheckLocal);
    QString IndirectAttributeFromXMLdefault(const TXMLElement *xml, const QString &tag);
    // IndirectAttributeFromXMLdefault with the item's overlay element (level 0) and catalogue
    // element already found; findCatalogue: none given, it is looked up when the overlay does
    // not answer.
    QString IndirectAttributeFrom(const TXMLElement *xml, const TXMLElement *overlay, const TXMLElement *catalogue,
                                  const QString &tag, bool findCatalogue = false);
    void ResetIsUpdate(const TXMLElement *xml);
    void ResetIsSeqUpdate(const TXMLElement *xml);
    void ResetIsMoved(const TXMLElement *xml);
    // Whether two stored names reach the same file (separators, doubled separators, links).
    static bool SameDiskFile(const QString &a, const QString &b);

    // ---- Names and look-ups ----
    QString DisplayNameFromXML(const TXMLElement *xml);
    static QString getMovieName(const TXMLElement *xml);
    static QString getSequenceName(const TXMLElement *xml);
    TXMLElement *effectiveSequencesXML() const;
    QString effectivetagSequence() const;
    QString effectivetagSequences() const;
    static TXMLElement *LookupXML(const TXMLElement *lookfor, TXMLElementHolder *source);
    TXMLElement *LookupXML(const TXMLElement *lookfor) const;
    TXMLElement *LookupXMLGroup(const TXMLElement *lookfor) const;

private:
    TDataFolders &Folders;
    TUserDataHost &Host;
    std::unique_ptr<TXMLElement> fOwnSequences, fOwnAlbums, fOwnRecord, fOwnSessionConfig, fOwnSearchSummary;
    QStringList fMergeFiles;
    bool fUserFileProtected = false;
    bool fSharedWritePending = false;
    bool fSharedRefusalTold = false;
    bool fSetAsideOnFailure = false;
    bool fSetAsideOnGivingUp = false; // a close the user asked for: "No" sets the data aside
    bool fGaveUp = false;             // the last WriteXMLFile ended with the user's "No"
    QString fSetAsideFile;
    bool fSetAsideUntilLogout = false;
    // The digests of the set-aside files whose content the data holds and that may still be on
    // disk (written as kTakenIn); the set-aside files taken in at this load, by path.
    QStringList fTakenIn;
    QHash<QString, QString> fSetAsideDigests;
    QString fLastWriteError; // the reason the last write of WriteXMLFile failed
    // The search keywords: the trees still to go through (the catalogue, then the albums) and where
    // in the first of them; the sorted part of the list (each step sorts what it added and merges it).
    QStringList fSearchCompleteList;
    int fSearchTree = 2;
    int fSearchAt = 0;
    qsizetype fSearchSorted = 0;

    void ClearFields();
    bool ReadCatalogue();
    void MergeFurtherCatalogueFiles();
    void LoadUserFile();
    // Takes over the pending shared write that the user file carries (SHAREDPENDING).
    void ReadSharedPendingMark();
    void LoadSharedFile();
    void MergeMergeFiles();
    // Takes in what a close could not write to the user file (UnsavedData.h), in place of the user
    // file's content, and tells the user. Set-aside files the user file names as taken in
    // (kTakenIn) are deleted instead; one that another set-aside file names is held by that one.
    void MergeSetAsideFiles();
    // Writes doc as a set-aside file (logged, kept in fSetAsideFile); false when no folder took it.
    bool SetAside(TXML &doc);
    // Takes one merge or set-aside file in through takeIn (which throws when it cannot): logged,
    // counted among the files deleted once the merged data is saved; a file that cannot be read is
    // left in place, a damaged one kept as *.bad and the user told. Whether it was taken in.
    bool TakeInFile(const QString &path, const std::function<void()> &takeIn);
    void NumberAlbums();
    void DeleteMergeFiles();
    void LogLoaded();
    // Tells the user that a data file is damaged: name, and what was done (keptAs: its new name).
    void TellDamaged(const QString &fileName, const QString &error, const QString &keptAs);
    std::unique_ptr<TXML> PreviousSharedContent();
    // The name of the shared file this save writes besides the user file; empty when none.
    QString SharedFileToWrite();
    // wasPending: the write was pending before this save (the user's own sections wait in the user file).
    bool WriteSharedFile(TXML &written, const TXML *previous, bool prompt, bool wasPending);
    // The shared file as it is under the lock. False: not to be written (unreadable, or damaged and
    // not kept aside; the lock is released and the user told); result then holds the save's answer.
    // A damaged file kept aside leaves keptNotice (error, new name) to tell once the lock is free.
    bool ReadCurrentShared(const QString &name, TXML &current, bool prompt, bool &result, QLockFile &lock,
                           QStringList &keptNotice);
    // Sets or clears the pending mark, writing the user file again when it changes. False when the
    // user file could not be written with it.
    bool SetSharedWritePending(TXML &written, bool pending);
    // The shared write that this user may not make (reason: the system's words): left pending, as
    // when the lock is busy, and the user told once a run by a save that may ask.
    bool SharedWriteRefused(TXML &written, const QString &name, QString reason, bool prompt);
    // The box of a write that failed: Yes (or anything else) tries again, No and Cancel give up.
    // reason: what went wrong, with %s for the file; the default names disk space and access.
    int AskTryAgain(const QString &fileName, const QString &reason = {});
    // Reads a data file that may have been put in place by someone else (PlacedFile.h); raises
    // EFOpenError when it is no readable regular file within the cap, EXMLError when it does not parse.
    static void ReadDataFile(TXML &xml, const QString &disk);
    // element merged with patch's first element of tag (element itself when there is none).
    static std::unique_ptr<TXMLElement> MergeElementWith(const TXMLElement &element, TXML &patch, const QString &tag);
    // Tells the user that the data file is no file this program can use and is left alone.
    void TellNotUsable(const QString &fileName, const QString &error);
    void LogContentFile(const QString &fileName, bool layered);
    static QString Numbered(QString text);
};
