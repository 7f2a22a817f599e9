#include "UserData.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "PlacedFile.h"
#include "QuilImageFiles.h"
#include "SaveLeftovers.h"
#include "Stream.h"
#include "TextFile.h"
#include "TimeStamp.h"
#include "UnsavedData.h"
#include "XML.h"
#include "XMLDiff.h"

namespace {

bool ParseNumber(const QString &text, qint64 &value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

// An entry's "TIMESTAMP"; 0 when missing or not a number.
qint64 TimestampOf(const TXMLElement *entry)
{
    const int i = entry->IndexOfAttribute(u"TIMESTAMP");
    if (i < 0)
        return 0;
    bool ok = false;
    const qint64 value = QStringView(entry->Attributes()[i]).mid(10).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The overlay's order key of a note: tag + "\" + "Name" with ASCII letters in upper case, kept in
// one text for all notes (compared over and over, tens of thousands of separate strings would be
// as many cache misses).
struct TNoteKey {
    size_t at;
    size_t size;
    TXMLElement *note;
    int index;
};

QString DiskName(const QString &name)
{
    return ResolveDiskPath(name);
}

bool ContentExists(const QString &name)
{
    if (GlobalImageFiles)
        return GlobalImageFiles->FileExists(name);
    return QFileInfo(DiskName(name)).isFile();
}

void ReadContentXML(TXML &xml, const QString &name)
{
    if (GlobalImageFiles)
        XMLFromImageFiles(xml, name);
    else
        xml.XMLFromFile(DiskName(name));
}

} // namespace

TUserData::TUserData(TDataFolders &folders, TUserDataHost &host) : Folders(folders), Host(host) {}

QString TUserData::Numbered(QString text)
{
    // The translation tables keep the printf "%s"; the box takes %1, %2 as plain text.
    for (int n = 1; text.contains(QStringLiteral("%s")); ++n)
        text.replace(text.indexOf(QStringLiteral("%s")), 2, QStringLiteral("%") + QString::number(n));
    return text;
}

TUserData::~TUserData()
{
    // The section pointers point into the documents: they go first, then the free elements.
    ClearFields();
}

void TUserData::ClearFields()
{
    PlendoXML = MoviesXML = PredefinedImagesXML = MovieGroupsXML = ImageGroupsXML = nullptr;
    PresentationsXML = AllPresentationsXML = FeaturesXML = nilMovieXML = nilSequenceXML = nullptr;
    UserPlendoXML = SequencesXML = AlbumsXML = SessionRecordXML = SessionConfigXML = nullptr;
    userNotesXML = SearchSummaryXML = nullptr;
    fOwnSequences.reset();
    fOwnAlbums.reset();
    fOwnRecord.reset();
    fOwnSessionConfig.reset();
    fOwnSearchSummary.reset();
    userXML.reset();
    mainXML.reset();
}

void TUserData::LogContentFile(const QString &fileName, bool layered)
{
    if (!logMVIonRead || !LoggingOn())
        return;
    if (!layered) {
        LogTextFile(DiskName(fileName));
        return;
    }
    QStringList lines;
    if (LoadStringsFromImageFiles(lines, fileName))
        WriteLogLines(lines);
}

void TUserData::TellNotUsable(const QString &fileName, const QString &error)
{
    Host.Message(Numbered(Host.Translate(QStringLiteral("The data file %s cannot be used.\r\n%s\r\n\r\n"
                                                        "It is left as it is, and this session's changes are not saved to it."))),
                 Host.Translate(QStringLiteral("Data file not usable")), 0, {NativePath(fileName), error});
}

void TUserData::ReadDataFile(TXML &xml, const QString &disk)
{
    TPlacedFile file = ReadPlacedFile(disk);
    if (file.status != TPlacedStatus::Ok)
        throw EFOpenError(file.error);
    xml.XMLFromBytes(file.bytes);
}

void TUserData::TellDamaged(const QString &fileName, const QString &error, const QString &keptAs)
{
    QString detail = error;
    if (!keptAs.isEmpty())
        detail += kCRLF + keptAs;
    Host.Message(Numbered(Host.Translate(QStringLiteral("The data file %s cannot be read.\r\n%s"))),
                 Host.Translate(QStringLiteral("Damaged data file")), 0, {NativePath(fileName), detail});
}

// ---- Loading ----

bool TUserData::ReadCatalogue()
{
    if (!mainXML)
        mainXML = std::make_unique<TXML>();
    const QString &file = Folders.baseFilename;
    if (!ContentExists(file))
        return false;
    WriteLog(QStringLiteral("Loading XML: ") + NativePath(file));
    LogContentFile(file, GlobalImageFiles != nullptr);
    try {
        ReadContentXML(*mainXML, file);
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("Cannot read ") + file + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TUserData::MergeFurtherCatalogueFiles()
{
    const QString folder = ExtractFilePath(Folders.baseFilename);
    const QString baseName = ExtractFileName(Folders.baseFilename);
    QStringList names;
    auto add = [&](const QString &name) {
        // Container entries of subfolders match the mask too; only this folder's files count.
        if (name.contains(u'\\') || name.contains(u'/') || AsciiEqualText(name, baseName))
            return;
        for (const QString &known : names)
            if (AsciiEqualText(known, name))
                return;
        names << name;
    };
    const QString mask = folder + QStringLiteral("*.zav");
    TSearchRec SR;
    if (GlobalImageFiles) {
        for (int rc = GlobalImageFiles->FindFirst(mask, faNormal, SR); rc == 0; rc = GlobalImageFiles->FindNext(SR))
            add(SR.Name);
        GlobalImageFiles->FindClose(SR);
    } else {
        TNativeFileSystem &disk = NativeFileSystem();
        for (int rc = disk.FindFirst(DiskName(mask), faNormal, SR); rc == 0; rc = disk.FindNext(SR))
            add(SR.Name);
        disk.FindClose(SR);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return AsciiCompareText(a, b) < 0; });
    for (const QString &name : names) {
        const QString file = folder + name;
        WriteLog(QStringLiteral("Merging ZAV: ") + NativePath(file));
        LogContentFile(file, GlobalImageFiles != nullptr);
        try {
            MergeXMLFileInto(mainXML, file);
        } catch (const std::exception &e) {
            // Product data is never renamed: the next content update replaces it.
            WriteLog(QStringLiteral("Cannot merge ") + file + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            TellDamaged(file, QString::fromUtf8(e.what()), QString());
        }
    }
    mainXML->XMLStripSchema();
}

void TUserData::LoadUserFile()
{
    userXML = std::make_unique<TXML>();
    const QString &name = Folders.userFilename;
    const QString disk = DiskName(name);
    // What saves cut short left (the user file, the statistics, the set-aside files, ...).
    RemoveSaveLeftovers();
    bool seed = true;
    TPlacedFile file = ReadPlacedFile(disk);
    if (file.status == TPlacedStatus::Ok) {
        WriteLog(QStringLiteral("Loading User file: ") + name);
        LogContentFile(name, false);
        try {
            userXML->XMLFromBytes(file.bytes);
            seed = false;
        } catch (const std::exception &e) {
            const QString error = QString::fromUtf8(e.what());
            userXML = std::make_unique<TXML>();
            const QString bad = KeepAsBadFile(disk);
            if (bad.isEmpty()) {
                // Written over, it would be lost: this run keeps its hands off it.
                fUserFileProtected = true;
                WriteLog(QStringLiteral("Cannot read the user file ") + name + QStringLiteral(": ") + error +
                         QStringLiteral("; it cannot be kept aside and will not be written"));
            } else {
                WriteLog(QStringLiteral("Cannot read the user file ") + name + QStringLiteral(": ") + error +
                         QStringLiteral("; kept as ") + bad);
            }
            TellDamaged(name, error, bad);
        }
    } else if (file.status != TPlacedStatus::Missing) {
        // A folder, a device or a file this program cannot read is nobody's damaged data file: it is
        // neither renamed nor written over.
        fUserFileProtected = true;
        WriteLog(QStringLiteral("Cannot use the user file ") + name + QStringLiteral(": ") + file.error +
                 QStringLiteral("; it is left as it is and will not be written"));
        TellNotUsable(name, file.error);
    }
    if (seed && PlendoXML) {
        if (TXMLElement *defaults = PlendoXML->FirstElement(QStringLiteral("USERDEFAULT"))) {
            std::unique_ptr<TXMLElement> copy = defaults->Clone();
            copy->SetName(kPlendo);
            userXML->AddElement(std::move(copy));
        }
    }
    UserPlendoXML = userXML->FirstElement(kPlendo);
    if (!UserPlendoXML)
        UserPlendoXML = userXML->NewElement(kPlendo);
}

void TUserData::NumberAlbums()
{
    const QString seqName = QStringLiteral("SEQ");
    qint64 next = 0;
    QList<TXMLElement *> unnumbered;
    for (TXMLElement *album : AlbumsXML->Elements()) {
        if (album->GetAttribute(QStringLiteral("FOLDER")).isEmpty())
            continue;
        qint64 seq = -1;
        if (!ParseNumber(album->GetAttribute(seqName), seq)) {
            seq = -1;
            unnumbered << album;
        }
        next = std::max(next, seq + 1);
    }
    next = std::max<qint64>(next, 1);
    for (TXMLElement *album : unnumbered)
        album->SetAttribute(seqName, QString::number(next++));
}

void TUserData::LogLoaded()
{
    if (!LoggingOn())
        return;
    // Written straight as bytes: a catalogue of tens of thousands of items as a list of lines
    // costs more than the rest of its copy.
    WriteLogBytes("XML as loaded:\r\n" + mainXML->XMLAsBytes() + "XML ends.\r\n");
    WriteLogBytes("UserXML as loaded:\r\n" + userXML->XMLAsBytes() + "UserXML ends.\r\n");
}

TTryAgain TUserData::LoadXML()
{
    // 1-2: the product data.
    if (!ReadCatalogue()) {
        ClearFields();
        return taFatal;
    }
    // 3: further product data.
    if (!Folders.baseXMLOnly)
        MergeFurtherCatalogueFiles();
    // 4: sections and product configuration.
    PlendoXML = mainXML->FirstElement(kPlendo);
    if (PlendoXML) {
        Host.ApplyProductConfiguration(PlendoXML);
        MoviesXML = PlendoXML->FirstElement(QStringLiteral("MOVIES"));
        PredefinedImagesXML = PlendoXML->FirstElement(QStringLiteral("IMAGES"));
        MovieGroupsXML = PlendoXML->FirstElement(QStringLiteral("MOVIEGROUPS"));
        ImageGroupsXML = PlendoXML->FirstElement(QStringLiteral("IMAGEGROUPS"));
        PresentationsXML = GetOrCreateElement(PlendoXML, QStringLiteral("PRESENTATIONS"));
        AllPresentationsXML = PresentationsXML;
        FeaturesXML = PlendoXML->FirstElement(QStringLiteral("FEATURES"));
        bddFeatureName.clear();
        if (FeaturesXML)
            for (const TXMLElement *feature : FeaturesXML->Elements())
                if (AsciiEqualText(feature->Name(), u"FEATURE"))
                    bddFeatureName << feature->GetAttribute(kName);
    }
    // 5: a catalogue without its core sections cannot be used.
    if (!PlendoXML || !MoviesXML || !MovieGroupsXML || MoviesXML->ElementCount() == 0) {
        ClearFields();
        return taFatal;
    }
    // 6
    nilMovieXML = EnsureNamedElementLast(MoviesXML, QStringLiteral("MOVIE"), QStringLiteral("nil Movie"));
    nilSequenceXML = EnsureNamedElementLast(PresentationsXML, QStringLiteral("PRESENTATIONS"),
                                            QStringLiteral("nil Presentation"));
    fOwnSearchSummary = std::make_unique<TXMLElement>(QStringLiteral("MARKER"));
    SearchSummaryXML = fOwnSearchSummary.get();
    // 7: the user file, and what a close could not write into it.
    if (!userXML)
        LoadUserFile();
    else if (!(UserPlendoXML = userXML->FirstElement(kPlendo)))
        UserPlendoXML = userXML->NewElement(kPlendo);
    MergeSetAsideFiles();
    // 8-9: shared file and merge files. A shared write left for a later save stays pending in
    // every run until such a save settles it, whether or not this run reaches the shared file.
    ReadSharedPendingMark();
    if (Host.OptionBool(QStringLiteral("SharedDAD")))
        LoadSharedFile();
    MergeMergeFiles();
    // The user's presentations and albums are differences to the catalogue's, stored in that very
    // markup: they keep it until they are merged below.
    for (TXMLElement *section : UserPlendoXML->Elements())
        if (!AsciiEqualText(section->Name(), u"SEQUENCES") && !AsciiEqualText(section->Name(), u"ALBUMS"))
            section->XMLStripSchema();
    for (int i = UserPlendoXML->ElementCount() - 1; i >= 0; --i)
        if (UserPlendoXML->GetElement(i)->Name().startsWith(u"plendo:"))
            UserPlendoXML->DeleteElement(UserPlendoXML->GetElement(i));
    // 10-11: the user's presentations and albums over the product's.
    fOwnSequences = std::make_unique<TXMLElement>(QStringLiteral("SEQUENCES"));
    SequencesXML = fOwnSequences.get();
    SequencesXML->SetAttribute(QStringLiteral("Text"), QStringLiteral("%seqpath%%\\LOCALE%\\%NAME%.html"));
    SequencesXML->XMLFromMerge(GetOrCreateElement(PlendoXML, QStringLiteral("SEQUENCES")),
                               GetOrCreateElement(UserPlendoXML, QStringLiteral("SEQUENCES")));
    SequencesXML->XMLStripSchema();
    fOwnAlbums = std::make_unique<TXMLElement>(QStringLiteral("ALBUMS"));
    AlbumsXML = fOwnAlbums.get();
    AlbumsXML->XMLFromMerge(GetOrCreateElement(PlendoXML, QStringLiteral("ALBUMS")),
                            GetOrCreateElement(UserPlendoXML, QStringLiteral("ALBUMS")));
    AlbumsXML->XMLStripSchema();
    if (AlbumsXML->GetAttribute(QStringLiteral("SEARCH")).isEmpty())
        AlbumsXML->SetAttribute(QStringLiteral("SEARCH"), QStringLiteral("%SHORTDISPLAYNAME%;"));
    // 12: the session record.
    SessionRecordXML = UserPlendoXML->FirstElement(QStringLiteral("RECORDING"));
    if (SessionRecordXML) {
        PruneByTimestamp(SessionRecordXML, SessionCutOff());
    } else {
        fOwnRecord = std::make_unique<TXMLElement>(QStringLiteral("RECORDING"));
        SessionRecordXML = fOwnRecord.get();
    }
    BalanceSessionMarkers(SessionRecordXML);
    // 13-14: report settings and the notes overlay.
    SessionConfigXML = UserPlendoXML->FirstElement(QStringLiteral("SESSIONCONFIG"));
    if (!SessionConfigXML) {
        fOwnSessionConfig = std::make_unique<TXMLElement>(QStringLiteral("SESSIONCONFIG"));
        SessionConfigXML = fOwnSessionConfig.get();
    }
    userNotesXML = GetOrCreateElement(UserPlendoXML, QStringLiteral("USERNOTES"));
    if (Folders.resetUpdated)
        for (TXMLElement *note : userNotesXML->Elements())
            note->clearAttribute(QStringLiteral("ISUPDATE"));
    // 15-16
    NumberAlbums();
    for (TXMLElement *sequence : SequencesXML->Elements())
        if (AsciiEqualText(sequence->Name(), u"SEQUENCE"))
            RemoveDanglingReferences(sequence);
    RemoveDanglingReferences(SessionRecordXML);
    // 17: the merge files go only once their content is on disk.
    if (!fMergeFiles.isEmpty()) {
        if (SaveXML(false))
            DeleteMergeFiles();
        else
            WriteLog(QStringLiteral("The merged user data could not be saved; the merge files stay"));
    }
    // 18-19
    LogLoaded();
    // The search keywords wait for the window (their only reader is the search box's completion).
    fSearchCompleteList.clear();
    fSearchTree = 0;
    fSearchAt = 0;
    fSearchSorted = 0;
    return taSuccess;
}

bool TUserData::PrepareSearchStep(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (fSearchTree < 2) {
        TXMLElementHolder *tree = fSearchTree == 0 ? static_cast<TXMLElementHolder *>(mainXML.get()) : AlbumsXML;
        const int left = ms < 0 ? -1 : std::max(0, ms - int(clock.elapsed()));
        fSearchAt = tree ? Host.PrepareSearchPart(tree, fSearchCompleteList, fSearchAt, left) : -1;
        // What this step added is sorted on its own and merged into the sorted part (stable, so
        // that of two spellings the first met stays).
        const auto less = [](const QString &a, const QString &b) { return AsciiCompareText(a, b) < 0; };
        const auto sorted = fSearchCompleteList.begin() + fSearchSorted;
        std::stable_sort(sorted, fSearchCompleteList.end(), less);
        std::inplace_merge(fSearchCompleteList.begin(), sorted, fSearchCompleteList.end(), less);
        fSearchSorted = fSearchCompleteList.size();
        if (fSearchAt < 0) {
            fSearchAt = 0;
            ++fSearchTree;
        }
        if (ms >= 0 && clock.elapsed() >= ms)
            break;
    }
    if (fSearchTree < 2)
        return false;
    if (fSearchTree == 2) {
        fSearchCompleteList.erase(std::unique(fSearchCompleteList.begin(), fSearchCompleteList.end(),
                                              [](const QString &a, const QString &b) { return AsciiEqualText(a, b); }),
                                  fSearchCompleteList.end());
        fSearchTree = 3;
    }
    return true;
}

const QStringList &TUserData::SearchCompleteList()
{
    PrepareSearchStep(-1);
    return fSearchCompleteList;
}

// ---- Saving ----

qint64 TUserData::SessionCutOff()
{
    const QDate today = Now().toLocalTime().date();
    const int age = Host.OptionInteger(QStringLiteral("SessionAge"));
    return DateTimeToTimeStampValue(QDateTime(today.addDays(-age), QTime(0, 0)));
}

bool TUserData::SaveXML(bool prompt)
{
    if (!userXML || !PlendoXML || !UserPlendoXML) {
        WriteLog(QStringLiteral("Nothing loaded: the user file is not written"));
        return false;
    }
    if (fUserFileProtected) {
        WriteLog(QStringLiteral("The user file ") + Folders.userFilename +
                 QStringLiteral(" could not be read at start and is not written"));
        return false;
    }
    // 1-5: the user document.
    TXML doc;
    TXMLElement *root = doc.NewElement(kPlendo);
    if (fSharedWritePending)
        root->SetAttribute(kSharedPending, QString::number(sharedDADRevision));
    if (!fTakenIn.isEmpty())
        root->SetAttribute(kTakenIn, fTakenIn.join(u' '));
    for (const auto &[tag, merged] : {std::pair{QStringLiteral("SEQUENCES"), SequencesXML},
                                      std::pair{QStringLiteral("ALBUMS"), AlbumsXML}}) {
        auto diff = std::make_unique<TXMLElement>(tag);
        diff->XMLFromDiff(PlendoXML->FirstElement(tag), merged);
        if (diff->ElementCount() > 0)
            root->AddElement(std::move(diff));
    }
    // The record and the overlay go out as they stand, listed by the document without being copied
    // (tens of thousands of notes): only the entries past the age limit are left out.
    TXMLElement *record = root->NewElement(QStringLiteral("RECORDING"));
    record->Attributes() = SessionRecordXML->Attributes();
    record->SetValue(SessionRecordXML->Value());
    const qint64 cutOff = SessionCutOff();
    for (TXMLElement *entry : SessionRecordXML->Elements())
        if (TimestampOf(entry) >= cutOff)
            record->AddForeignElement(entry);
    std::unique_ptr<TXMLElement> config = SessionConfigXML->Clone();
    config->SetName(QStringLiteral("SESSIONCONFIG"));
    root->AddElement(std::move(config));
    OrderNotesOverlay(userNotesXML);
    root->AddForeignElement(userNotesXML);
    // 6: what the shared file held as far as this workstation knows.
    const bool shared = Host.OptionBool(QStringLiteral("SharedDAD"));
    std::unique_ptr<TXML> previous = shared ? PreviousSharedContent() : nullptr;
    const bool wasPending = fSharedWritePending;
    // Changed shared sections go into the user file marked as pending from the first write on: the
    // shared write may wait for another workstation's (and a close may be killed meanwhile), and a
    // shared folder that cannot be reached now would otherwise be loaded over them at the next start.
    const QString sharedName = shared && !wasPending ? getSharedDADFilename() : QString();
    const bool sharedElsewhere = sharedName.isEmpty() ? !Host.OptionString(QStringLiteral("SharedDADFile")).trimmed().isEmpty()
                                                      : !SameDiskFile(sharedName, Folders.userFilename);
    if (shared && !wasPending && sharedElsewhere) {
        const std::unique_ptr<TXML> next = BuildSharedXML(root);
        const TXMLElement *before = previous->FirstElement(kPlendo);
        if (!before || !IdenticalElements(before, next->FirstElement(kPlendo), true)) {
            fSharedWritePending = true;
            root->SetAttribute(kSharedPending, QString::number(sharedDADRevision));
        }
    }
    // 7: the user file, readable by its user only.
    const QString disk = DiskName(Folders.userFilename);
    if (QFileInfo(disk).isFile() && !QFileInfo(disk).isSymLink())
        QFile::setPermissions(disk, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    fGaveUp = false;
    if (!WriteXMLFile(doc, Folders.userFilename, prompt) || fGaveUp) {
        fSharedWritePending = wasPending;
        // The document keeps its pending mark: the next start leaves the shared write to a save
        // that can ask, as it would after this write.
        if (fSetAsideOnFailure || (fGaveUp && fSetAsideOnGivingUp))
            return SetAside(doc);
        if (fGaveUp)
            return true;
        if (!prompt)
            Host.SaveFailed(Folders.userFilename, fLastWriteError);
        return false;
    }
    QFile::setPermissions(DiskName(Folders.userFilename), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // What the merge files brought is on disk now.
    if (!fMergeFiles.isEmpty())
        DeleteMergeFiles();
    Host.Saved();
    // 8
    if (!shared)
        return true;
    // The shared file's steps ask the user and may write the user file again afterwards: while a box
    // is open the record and the overlay may change, so the document keeps copies from here on.
    doc.CopyForeignElements();
    return WriteSharedFile(doc, previous.get(), prompt, wasPending);
}

bool TUserData::SetAside(TXML &doc)
{
    QString error;
    const unsaved::TKept kept = unsaved::Write(doc, DiskName(Folders.userFilename), error);
    fSetAsideFile = kept.path;
    fSetAsideUntilLogout = kept.untilLogout;
    if (kept.path.isEmpty()) {
        WriteLog(QStringLiteral("The unsaved user data could not be kept anywhere: ") + error);
        return false;
    }
    WriteLog(QStringLiteral("The unsaved user data is kept in ") + kept.path + QStringLiteral(" for the next start"));
    if (kept.untilLogout)
        WriteLog(QStringLiteral("No other folder took it: ") + kept.path +
                 QStringLiteral(" lies in the runtime folder, which the end of the log-in session empties"));
    return true;
}

bool TUserData::SaveOrSetAside()
{
    fSetAsideFile.clear();
    fSetAsideUntilLogout = false;
    fSetAsideOnFailure = true;
    const bool saved = SaveXML(false);
    fSetAsideOnFailure = false;
    return saved;
}

bool TUserData::SaveOnUserClose()
{
    fSetAsideFile.clear();
    fSetAsideUntilLogout = false;
    fSetAsideOnGivingUp = true;
    const bool saved = SaveXML(true);
    fSetAsideOnGivingUp = false;
    if (fSetAsideFile.isEmpty()) {
        if (saved || !fGaveUp)
            return saved;
        // Given up, and no folder took the data either: the user decides, knowing it is lost.
        const int answer = Host.Message(
            Numbered(Host.Translate(QStringLiteral("Your changes could not be saved to\r\n%s\r\nnor kept anywhere else for "
                                                   "the next start.\r\n\r\nClose Plendo and lose them?"))),
            Host.Translate(QStringLiteral("Cannot save file")), kYesNo, {DiskName(Folders.userFilename)});
        return answer == kResultYes;
    }
    const QString text =
        fSetAsideUntilLogout
            ? QStringLiteral("Your changes could not be saved to\r\n%s\r\n\r\nThey are kept in\r\n%s\r\nuntil you log "
                             "out: start Plendo again before then, once the folder can be written, and they will be "
                             "restored.")
            : QStringLiteral("Your changes could not be saved to\r\n%s\r\n\r\nThey are kept in\r\n%s\r\nand will be "
                             "restored the next time Plendo starts.");
    Host.Message(Numbered(Host.Translate(text)), Host.Translate(QStringLiteral("Unsaved changes kept")), 0,
                 {DiskName(Folders.userFilename), fSetAsideFile});
    return true;
}

bool TUserData::WriteXMLFile(TXML &doc, const QString &fileName, bool prompt)
{
    for (;;) {
        try {
            doc.XMLToFile(DiskName(fileName));
            return true;
        } catch (const std::exception &e) {
            fLastWriteError = QString::fromUtf8(e.what());
            WriteLog(QStringLiteral("Cannot save file ") + fileName + QStringLiteral(": ") + fLastWriteError);
        }
        if (!prompt)
            return false;
        // The box runs the event loop, which may change the live tree a document lists without owning.
        doc.CopyForeignElements();
        const int answer = AskTryAgain(fileName);
        if (answer == kResultNo) {
            fGaveUp = true;
            return true;
        }
        if (answer == kResultCancel)
            return false;
    }
}

int TUserData::AskTryAgain(const QString &fileName, const QString &reason)
{
    const QString why =
        reason.isEmpty() ? QStringLiteral("Cannot save to %s. Please check disk space and file permissions.") : reason;
    const QString text = Numbered(Host.Translate(why)) + kCRLF + kCRLF + Host.Translate(QStringLiteral("Do you want to try again?"));
    return Host.Message(text, Host.Translate(QStringLiteral("Cannot save file")), kYesNoCancel, {NativePath(fileName)});
}

void TUserData::OrderNotesOverlay(TXMLElement *overlay)
{
    // In the order of the notes' keys, so that files of two workstations compare equal when their
    // notes do; a key seen before keeps its place after the ordered ones. The overlay is in order
    // from the last save but for the notes made since (appended): the ordered run at the front
    // stays, the rest is sorted and merged into it.
    if (!overlay)
        return;
    const TXMLElementList &notes = overlay->Elements();
    std::vector<TNoteKey> keys;
    keys.reserve(notes.size());
    std::u16string text;
    text.reserve(notes.size() * 24);
    const auto append = [&text](QStringView part) {
        const size_t at = text.size();
        text.resize(at + size_t(part.size()));
        for (qsizetype i = 0; i < part.size(); ++i)
            text[at + size_t(i)] = AsciiUpperChar(part.utf16()[i]);
    };
    for (TXMLElement *note : notes) {
        const size_t at = text.size();
        append(note->Name());
        text.push_back(u'\\');
        if (const int i = note->IndexOfAttribute(kName); i >= 0)
            append(QStringView(std::as_const(*note).Attributes()[i]).mid(kName.size() + 1));
        keys.push_back({at, text.size() - at, note, int(keys.size())});
    }
    const std::u16string_view all(text);
    const auto compare = [all](const TNoteKey &a, const TNoteKey &b) {
        return all.substr(a.at, a.size).compare(all.substr(b.at, b.size));
    };
    const auto less = [&compare](const TNoteKey &a, const TNoteKey &b) { return compare(a, b) < 0; };
    size_t ordered = keys.empty() ? 0 : 1;
    while (ordered < keys.size() && less(keys[ordered - 1], keys[ordered]))
        ++ordered;
    if (ordered == keys.size())
        return; // in order, and no key twice
    std::stable_sort(keys.begin() + std::ptrdiff_t(ordered), keys.end(), less);
    std::inplace_merge(keys.begin(), keys.begin() + std::ptrdiff_t(ordered), keys.end(), less);
    // Equal keys now stand together, the earliest first (both steps keep the order of equals).
    std::vector<TXMLElement *> order;
    std::vector<TNoteKey> repeats;
    order.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && compare(keys[i - 1], keys[i]) == 0)
            repeats.push_back(keys[i]);
        else
            order.push_back(keys[i].note);
    }
    std::sort(repeats.begin(), repeats.end(), [](const TNoteKey &a, const TNoteKey &b) { return a.index < b.index; });
    for (const TNoteKey &repeat : repeats)
        order.push_back(repeat.note);
    for (size_t i = 0; i < order.size(); ++i)
        overlay->setElement(int(i), order[i]);
}

// ---- List operations ----

void TUserData::MergeXMLFileInto(std::unique_ptr<TXML> &tree, const QString &file)
{
    TXML patch;
    ReadContentXML(patch, file);
    if (TXMLElement *first = patch.GetElement(0); first && first->Name() == kPlendo)
        first->Attributes().clear();
    auto result = std::make_unique<TXML>();
    XMLMergeTaking(*result, tree.get(), &patch);
    tree = std::move(result);
}

std::unique_ptr<TXMLElement> TUserData::MergeXMLFileElement(const TXMLElement &element, const QString &file,
                                                            const QString &tag)
{
    TXML patch;
    ReadContentXML(patch, file);
    return MergeElementWith(element, patch, tag);
}

std::unique_ptr<TXMLElement> TUserData::MergeElementWith(const TXMLElement &element, TXML &patch, const QString &tag)
{
    const TXMLElement *difference = patch.FirstElement(tag);
    if (!difference)
        return element.Clone();
    auto result = std::make_unique<TXMLElement>(element.Name());
    result->XMLFromMerge(const_cast<TXMLElement *>(&element), difference);
    return result;
}

TXMLElement *TUserData::EnsureNamedElementLast(TXMLElement *list, const QString &attribute, const QString &value)
{
    if (!list)
        return nullptr;
    const int count = list->ElementCount();
    std::vector<TXMLElement *> named;
    for (int i = 0; i < count - 1; ++i)
        if (list->GetElement(i)->GetAttribute(kName) == value)
            named.push_back(list->GetElement(i));
    for (TXMLElement *e : named)
        list->Move(list->IndexOfElement(e), list->ElementCount() - 1);
    if (count > 0) {
        TXMLElement *last = list->GetElement(list->ElementCount() - 1);
        if (last->GetAttribute(kName) == value)
            return last;
    }
    TXMLElement *added = list->NewElement(QStringLiteral("MOVIE"));
    added->SetAttribute(attribute, value);
    return added;
}

void TUserData::BalanceSessionMarkers(TXMLElement *record)
{
    if (!record)
        return;
    // A session cut short (the program killed, the power gone) has no END. It ends at its last
    // element, with that element's time: left open it would swallow the next session, whose START
    // would then be the one to go, with its title and time.
    const auto endBefore = [record](int index) {
        const TXMLElement *last = record->GetElement(index - 1);
        auto end = std::make_unique<TXMLElement>(QStringLiteral("SESSIONMARKER"));
        end->SetAttribute(QStringLiteral("MARKTYPE"), QStringLiteral("END"));
        for (const QString &name : {QStringLiteral("DATES"), QStringLiteral("TIMESTAMP")})
            if (last->hasAttribute(name))
                end->SetAttribute(name, last->GetAttribute(name));
        record->AddElement(std::move(end));
        record->Move(record->ElementCount() - 1, index);
    };
    bool expectStart = true;
    for (int i = 0; i < record->ElementCount();) {
        TXMLElement *child = record->GetElement(i);
        if (AsciiEqualText(child->Name(), u"SESSIONMARKER")) {
            const QString type = child->GetAttribute(QStringLiteral("MARKTYPE"));
            if (type == QLatin1String("START") || type == QLatin1String("END")) {
                const bool isStart = type == QLatin1String("START");
                if (isStart && !expectStart) {
                    // The session before it is still open: it ends here, and this one starts.
                    endBefore(i);
                    i += 2;
                    continue;
                }
                if (!isStart && expectStart) {
                    record->DeleteElement(child);
                    continue;
                }
                expectStart = !isStart;
            }
        }
        ++i;
    }
    if (!expectStart)
        endBefore(record->ElementCount());
}

void TUserData::PruneByTimestamp(TXMLElement *element, qint64 cutOff)
{
    if (!element)
        return;
    for (int i = element->ElementCount() - 1; i >= 0; --i) {
        TXMLElement *child = element->GetElement(i);
        if (TimestampOf(child) < cutOff)
            element->DeleteElement(child);
    }
}

void TUserData::RemoveDanglingReferences(TXMLElement *list)
{
    if (!list)
        return;
    std::vector<TXMLElement *> dangling;
    for (TXMLElement *child : list->Elements()) {
        if (child->GetAttribute(kName).isEmpty())
            continue;
        const TXMLElement *item = IndirectXMLFromXML(child);
        if (!item || item == child)
            dangling.push_back(child);
    }
    for (TXMLElement *child : dangling)
        list->DeleteElement(child);
}

TXMLElement *TUserData::GetOrCreateElement(TXMLElementHolder *holder, const QString &tag)
{
    if (!holder)
        return nullptr;
    if (TXMLElement *e = holder->FirstElement(tag))
        return e;
    return holder->NewElement(tag);
}
