// The shared information file, the merge files and the notes overlay of TUserData.
#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AsciiCase.h"
#include "DataFolders.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "NameIndex.h"
#include "Stream.h"
#include "UserData.h"
#include "XML.h"

namespace {

const QString kPlendo = QStringLiteral("PLENDO");
const QString kName = QStringLiteral("Name");
const QString kRevision = QStringLiteral("REVISION");
const QString kCRLF = QStringLiteral("\r\n");

struct TSharedSection {
    const char *tag;
    const char *option;
};
const TSharedSection kSharedSections[] = {
    {"SEQUENCES", "SharedPresentation"}, {"SESSIONCONFIG", "SharedReportConfig"}, {"USERNOTES", "SharedNotes"}};

int RevisionOf(const TXMLElement *root)
{
    if (!root)
        return 0;
    bool ok = false;
    const int r = root->GetAttribute(kRevision).trimmed().toInt(&ok);
    return ok ? r : 0;
}

// The disk name without a trailing separator.
QString DiskName(const QString &name)
{
    QString p = ResolveDiskPath(name);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

} // namespace

bool TUserData::SameDiskFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString da = DiskName(a);
    const QString db = DiskName(b);
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(da).constData(), &sa) == 0 && ::stat(QFile::encodeName(db).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // One of them does not exist yet: the same name in the same folder is the same file.
    const QFileInfo ia(da);
    const QFileInfo ib(db);
    const QString fa = QFileInfo(ia.absolutePath()).canonicalFilePath();
    const QString fb = QFileInfo(ib.absolutePath()).canonicalFilePath();
    return !fa.isEmpty() && fa == fb && ia.fileName() == ib.fileName();
}

// ---- Shared information file ----

QString TUserData::getSharedDADFilename()
{
    const QString option = Host.OptionString(QStringLiteral("SharedDADFile"));
    if (option.trimmed().isEmpty())
        return {};
    const QString folder = Folders.ExpandPath(option);
    if (!QFileInfo(DiskName(folder)).isDir())
        return {};
    return IncludeTrailingBackslash(folder) + ExtractFileName(Folders.userFilename);
}

std::unique_ptr<TXML> TUserData::BuildSharedXML(const TXMLElement *userRoot)
{
    auto doc = std::make_unique<TXML>();
    TXMLElement *root = doc->NewElement(kPlendo);
    if (!userRoot)
        return doc;
    for (const TSharedSection &s : kSharedSections) {
        if (!Host.OptionBool(QString::fromLatin1(s.option)))
            continue;
        if (TXMLElement *section = const_cast<TXMLElement *>(userRoot)->FirstElement(QString::fromLatin1(s.tag)))
            root->AddElement(section->Clone());
    }
    return doc;
}

void TUserData::ReplaceElementFrom(TXMLElementHolder *target, TXMLElementHolder *source, const QString &tag)
{
    if (!target || !source)
        return;
    TXMLElement *moved = source->FirstElement(tag);
    if (!moved)
        return;
    while (TXMLElement *old = target->FirstElement(tag))
        target->DeleteElement(old);
    source->RemoveElement(moved);
    target->AddElement(moved);
}

void TUserData::LoadSharedFile()
{
    const QString name = getSharedDADFilename();
    if (name.isEmpty() || !QFileInfo(DiskName(name)).isFile())
        return;
    WriteLog(QStringLiteral("Loading Shared file: ") + name);
    LogContentFile(name, false);
    TXML shared;
    try {
        shared.XMLFromFile(DiskName(name));
    } catch (const std::exception &e) {
        // Left as it is: the save decides what to do with it.
        WriteLog(QStringLiteral("Cannot read the shared file ") + name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    TXMLElement *root = shared.FirstElement(kPlendo);
    sharedDADRevision = RevisionOf(root);
    if (!root)
        return;
    for (const TSharedSection &s : kSharedSections)
        if (Host.OptionBool(QString::fromLatin1(s.option)))
            ReplaceElementFrom(UserPlendoXML, root, QString::fromLatin1(s.tag));
}

std::unique_ptr<TXML> TUserData::PreviousSharedContent()
{
    TXML onDisk;
    try {
        onDisk.XMLFromFile(DiskName(Folders.userFilename));
    } catch (const std::exception &) {
        return std::make_unique<TXML>();
    }
    return BuildSharedXML(onDisk.FirstElement(kPlendo));
}

bool TUserData::WriteSharedFile(const TXML &written, const TXML *previous, bool prompt)
{
    const QString name = getSharedDADFilename();
    if (name.isEmpty() || SameDiskFile(name, Folders.userFilename))
        return true;
    const QString disk = DiskName(name);
    TXML current;
    if (QFileInfo::exists(disk)) {
        try {
            current.XMLFromFile(disk);
        } catch (const EXMLError &e) {
            // Damaged: kept aside, then replaced.
            const QString bad = KeepAsBadFile(disk);
            if (bad.isEmpty()) {
                WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" is damaged and cannot be kept aside; not written"));
                if (prompt)
                    TellDamaged(name, e.message(), QString());
                return true;
            }
            WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" is damaged; kept as ") + bad);
            if (prompt)
                TellDamaged(name, e.message(), bad);
            current.Clear();
        } catch (const std::exception &e) {
            // Unreadable is not empty: another workstation's work may be in it.
            const QString error = QString::fromUtf8(e.what());
            WriteLog(QStringLiteral("Cannot read the shared file ") + name + QStringLiteral(": ") + error +
                     QStringLiteral("; not written"));
            if (prompt)
                TellDamaged(name, error, QString());
            return true;
        }
    }
    TXMLElement *currentRoot = current.FirstElement(kPlendo);
    const int R = RevisionOf(currentRoot);
    std::unique_ptr<TXML> N = BuildSharedXML(const_cast<TXML &>(written).FirstElement(kPlendo));
    TXMLElement *newRoot = N->FirstElement(kPlendo);
    // The revision is the file's, not its content.
    if (currentRoot) {
        std::unique_ptr<TXMLElement> content = currentRoot->Clone();
        content->clearAttribute(kRevision);
        if (IdenticalElements(content.get(), newRoot, true))
            return true;
    }
    if (sharedDADRevision < R) {
        if (!prompt) {
            WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" has revision ") + QString::number(R) +
                     QStringLiteral(", newer than ") + QString::number(sharedDADRevision) +
                     QStringLiteral(" read here; left for the next save that can ask"));
            fSharedWritePending = true;
            return true;
        }
        const TXMLElement *previousRoot = previous ? const_cast<TXML *>(previous)->FirstElement(kPlendo) : nullptr;
        const bool unchanged = !fSharedWritePending && previousRoot && IdenticalElements(previousRoot, newRoot, true);
        QString text = Numbered(Host.Translate(
            QStringLiteral("The shared information file has been changed by either Plendo running on\r\n"
                           "another computer or another user on this computer.\r\n\r\n"
                           "If you save now, you will overwrite all changes made by the other Plendo session.\r\n"
                           "%s\r\n\r\n"
                           "Do you want to save the file and lose the changes made by the other Plendo session?")));
        QStringList args{Host.Translate(
            unchanged ? QStringLiteral("If you do not save now, the changes made by the other Plendo session will be "
                                       "preserved.\r\nYou have not made any changes in this session.")
                      : QStringLiteral("If you do not save now, you will lose your own changes."))};
        if (Folders.debugMode > 1) {
            TXMLElement difference(kPlendo);
            difference.XMLFromDiff(currentRoot, newRoot);
            text += kCRLF + QStringLiteral("%2");
            args << difference.AsString();
        }
        const int answer =
            Host.Message(text, Host.Translate(QStringLiteral("Shared Information File has been changed")), kYesNoCancel, args);
        if (answer == kResultNo)
            return true;
        if (answer != kResultYes)
            return false;
    }
    const int revision = std::max(R, sharedDADRevision) + 1;
    newRoot->SetAttribute(kRevision, QString::number(revision));
    if (!WriteXMLFile(*N, name, prompt))
        return false;
    sharedDADRevision = revision;
    fSharedWritePending = false;
    return true;
}

// ---- Merge files ----

void TUserData::MergeMergeFiles()
{
    QString folder = ExtractFilePath(Folders.userFilename);
    while (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        folder.chop(1);
    WriteLog(QStringLiteral("Checking ") + folder + QStringLiteral("/*.DUV"));
    // In name order, so that two merge files touching one element always end the same way.
    QDir dir(DiskName(folder));
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !AsciiEqualText(entry.suffix(), u"duv"))
            continue;
        const QString path = entry.filePath();
        WriteLog(QStringLiteral("Merging DUV: ") + path);
        LogContentFile(path, false);
        try {
            std::unique_ptr<TXMLElement> merged = MergeXMLFileElement(*UserPlendoXML, path, kPlendo);
            const int at = userXML->IndexOfElement(UserPlendoXML);
            userXML->DeleteElement(UserPlendoXML);
            UserPlendoXML = userXML->AddElement(std::move(merged));
            userXML->Move(userXML->ElementCount() - 1, at);
            fMergeFiles << path;
        } catch (const std::exception &e) {
            const QString error = QString::fromUtf8(e.what());
            const QString bad = KeepAsBadFile(path);
            WriteLog(QStringLiteral("Cannot merge ") + path + QStringLiteral(": ") + error +
                     (bad.isEmpty() ? QStringLiteral("; left in place") : QStringLiteral("; kept as ") + bad));
            TellDamaged(path, error, bad);
        }
    }
}

void TUserData::DeleteMergeFiles()
{
    for (const QString &path : std::as_const(fMergeFiles))
        if (!QFile::remove(path))
            WriteLog(QStringLiteral("Cannot delete ") + path);
    fMergeFiles.clear();
}

// ---- Notes overlay ----

TXMLElement *TUserData::XMLFromParallel(TXMLElement *parallelXML, const TXMLElement *likeMe, bool createIfNotPresent,
                                        int level)
{
    if (!likeMe)
        return nullptr;
    TXMLElement *container = parallelXML;
    if (level > 0) {
        const TXMLElementHolder *owner = likeMe->Owner();
        const TXMLElement *parent = owner ? owner->AsElement() : nullptr;
        container = parent ? XMLFromParallel(parallelXML, parent, createIfNotPresent, level - 1) : nullptr;
    }
    if (!container)
        return nullptr;
    QString key = likeMe->GetAttribute(kName);
    if (key.isEmpty())
        key = likeMe->GetAttribute(QStringLiteral("FILENAME"));
    if (TXMLElement *found = NameIndex::Find(container, likeMe->Name(), key))
        return found;
    return createIfNotPresent ? NameIndex::Append(container, likeMe->Name(), key) : nullptr;
}

TXMLElement *TUserData::IndirectXMLFromXML(const TXMLElement *xml) const
{
    if (!xml)
        return nullptr;
    TXMLElement *list = nullptr;
    if (AsciiEqualText(xml->Name(), u"Image"))
        list = PredefinedImagesXML;
    else if (AsciiEqualText(xml->Name(), u"MOVIE"))
        list = MoviesXML;
    if (!list)
        return nullptr;
    return NameIndex::Find(list, xml->Name(), xml->GetAttribute(kName));
}

QString TUserData::IndirectAttributeFromXML(const TXMLElement *xml, const QString &tag, int level, bool recheckLocal)
{
    if (!xml)
        return {};
    const TXMLElement *overlay = XMLFromParallel(userNotesXML, xml, false, level);
    const TXMLElement *source = nullptr;
    if (overlay) {
        const bool hasChild = std::any_of(overlay->Elements().begin(), overlay->Elements().end(),
                                          [&](const TXMLElement *c) { return AsciiEqualText(c->Name(), tag); });
        if (hasChild || !overlay->GetAttribute(tag).isEmpty())
            source = overlay;
    }
    if (!source)
        source = IndirectXMLFromXML(xml);
    if (!source)
        source = xml;
    QString result = Folders.Realize(tag, source, localeCode, xlate);
    if (recheckLocal && result.isEmpty())
        result = Folders.Realize(tag, xml, localeCode, xlate);
    return result;
}

QString TUserData::IndirectAttributeFromXMLdefault(const TXMLElement *xml, const QString &tag)
{
    return IndirectAttributeFromXML(xml, tag, 0, false);
}

void TUserData::ResetIsUpdate(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 0))
        o->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("NO"));
}

void TUserData::ResetIsSeqUpdate(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 0))
        o->SetAttribute(QStringLiteral("ISSEQUPDATE"), QStringLiteral("NO"));
}

void TUserData::ResetIsMoved(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 1))
        o->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("NO"));
}
