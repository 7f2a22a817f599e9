// Session files ("*.vuv"): the record written to and read from a file of its own, to carry it
// between computers. They hold patient data: readable by their user only.
#include <QAction>
#include <QFileDevice>

#include "AsciiCase.h"
#include "DatePattern.h"
#include "SessionRecord.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "SaveFile.h"
#include "XML.h"

namespace {

constexpr int kOK = 0;

} // namespace

bool TSessionRecord::WriteSessionFile(const QString &file, QString &error)
{
    TXMLElement *record = SessionRecordXML();
    if (!record) {
        error = QStringLiteral("No session record");
        return false;
    }
    StampSessionEntry(record, getDateTimeFormat(dtfsBoth));
    TXML doc;
    TXMLElement *copy = doc.AddElement(record->Clone());
    // The file carries the record to other computers: a hidden picture's entry goes masked, and
    // without what unmasks it on this one (its name and file).
    const QString unhidden = QStringLiteral("UNHIDDEN");
    int masked = 0;
    for (TXMLElement *entry : copy->Elements()) {
        if (!AsciiEqualText(entry->Name(), u"Image"))
            continue;
        if (entry->GetAttribute(unhidden).isEmpty() && PictureHidden(entry))
            MaskHiddenSessionEntry(entry);
        if (!entry->GetAttribute(unhidden).isEmpty()) {
            entry->clearAttribute(unhidden);
            ++masked;
        }
    }
    if (masked > 0)
        WriteLog(QStringLiteral("Session file: ") + QString::number(masked) + QStringLiteral(" hidden pictures written masked"));
    const QByteArray bytes = doc.XMLAsBytes();
    TSaveFile f(ResolveDiskPath(file));
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.Reason();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write never replaces the file.
    if (f.write(bytes) != bytes.size() || !f.Commit()) {
        error = f.Reason();
        return false;
    }
    return true;
}

bool TSessionRecord::SaveSessionAs()
{
    const QString file = Host.ChooseSessionFile ? Host.ChooseSessionFile(true, sessionFilename()) : QString();
    if (file.isEmpty())
        return false;
    QString error;
    if (!WriteSessionFile(file, error)) {
        if (Host.Message)
            Host.Message(QStringLiteral("Cannot save to %1. Please check disk space and file permissions.") +
                             QStringLiteral("\r\n\r\n%2"),
                         QStringLiteral("Cannot save file"), kOK, {file, error});
        return false;
    }
    sessionFilename() = file;
    return true;
}

bool TSessionRecord::SaveSession()
{
    if (sessionFilename().isEmpty())
        return SaveSessionAs();
    QString error;
    if (!WriteSessionFile(sessionFilename(), error)) {
        if (Host.Message)
            Host.Message(QStringLiteral("Cannot save to %1. Please check disk space and file permissions.") +
                             QStringLiteral("\r\n\r\n%2"),
                         QStringLiteral("Cannot save file"), kOK, {sessionFilename(), error});
        return false;
    }
    return true;
}

bool TSessionRecord::OpenSession()
{
    const QString file = Host.ChooseSessionFile ? Host.ChooseSessionFile(false, sessionFilename()) : QString();
    if (file.isEmpty())
        return false;
    return OpenSessionFile(file);
}

bool TSessionRecord::OpenSessionFile(const QString &file)
{
    TXMLElement *record = SessionRecordXML();
    if (!record)
        return false;
    // A file that cannot be read raises before anything changes.
    TXML doc;
    doc.XMLFromFile(ResolveDiskPath(file));
    TXMLElement *opened = doc.FirstElement(QStringLiteral("RECORDING"));
    if (!opened) {
        // Presentation files end in ".vuv" too: the record stays as it is.
        if (Host.Message)
            Host.Message(QStringLiteral("%1 is not a session file."), QStringLiteral("Open session"), kOK, {file});
        return false;
    }
    // What Clear Session Now does before the record goes: the notes window accepted and closed,
    // everything that points into the record forgotten.
    CloseNotesWindow();
    while (record->ElementCount() > 0) {
        TXMLElement *child = record->GetElement(record->ElementCount() - 1);
        if (Host.ForgetElement)
            Host.ForgetElement(child);
        record->DeleteElement(child);
    }
    sessionSelectedRow = 0;
    // The file's record becomes the record: the user data keeps its element, which takes the
    // file's attributes and children.
    record->Attributes() = opened->Attributes();
    while (opened->ElementCount() > 0) {
        TXMLElement *child = opened->GetElement(0);
        opened->RemoveElement(child);
        record->AddElement(child);
    }
    CheckSessionRecordState();
    if (!Recording())
        tentativeEndSession.reset();
    sessionSelectedRow = record->ElementCount();
    sessionFilename() = file;
    if (Host.RefreshSessionLog)
        Host.RefreshSessionLog(true);
    return true;
}
